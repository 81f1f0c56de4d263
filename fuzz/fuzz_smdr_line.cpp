// One SMDR line: its fields and lengths, and the whole intake of the line into the call log.

#include "fuzz_program.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Program program;
    const QString line = fuzz::text(data, size);
    for (int field = 0; field <= 14; ++field)
        intake::durationSeconds(SmdrIntake::substr(field, line));
    SmdrIntake::VerificaNrTel(SmdrIntake::substr(4, line), SmdrIntake::substr(3, line));
    // A retry offers the same line again, as the dispatcher does.
    if (program.smdr->adaugaapel(line) == IntakeOutcome::Retry)
        program.smdr->adaugaapel(line);
    return 0;
}
