#pragma once

#include "core/callrow.h"
#include "core/intakesettings.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

class AppContext;
namespace db {
class Table;
}

// What the store decided for one recording: the recording id, and the call record it completes
// or the key of its new entry. It is decided once and kept (also in the message file) while
// the writes wait for storage, so that a retry writes the same rows once.
struct RecordingPlan {
    QString RecordingId;
    QString Key; // CNP of the matched call record, or of the new recording-only entry
    bool Matched = false;
    QString TransferredKeys;
    QString MatchedExtension;
    // Taken over from an earlier attempt: every write first looks whether it is already done.
    bool Resumed = false;
    bool RecordsDone = false;
    bool DayDone = false;
    bool AudioDone = false;
    bool Pack = false;

    bool isSet() const { return RecordingId.size() >= 14 && !Key.isEmpty(); }
    // The date and time of the recording as its id carries them.
    QDate day() const;
    QTime time() const;
};

// Joins a recording to the call record of the same line near the same time in the day's log
// (or adds a recording-only entry) in Records and in the day table, and stores its audio byte
// for byte in the line's audio store of that day.
class RecordingStore {
public:
    RecordingStore(AppContext& ctx, const IntakeSettings& settings) : m_ctx(ctx), m_settings(settings) {}

    // The CNP of the call record of line p3 (kind p6: "E" extension, else trunk) that a recording
    // at p1 p2 lasting p4 of type p5 with the other party p7 belongs to; empty when none. Sets
    // TransferredKeys and MatchedExtension. Throws db::DbError when the day log cannot be read.
    QString cautaapel(const QString& p1, const QString& p2, const QString& p3, const QString& p4,
                      const QString& p5, const QString& p6, const QString& p7);

    // The search and the new ids for one recording (the inputs of SalvareInregistrare).
    RecordingPlan prepare(const QString& p1, const QString& p2, const QString& p3, const QString& p4,
                          const QString& p5, const QString& p6, const QString& p9);

    // Stores one recording: p1 date, p2 time, p3 line, p4 length, p5 other party, p6 type,
    // p7 path of the audio copy, p8 own party, p9 kind ("E" or "T"). An unset plan is prepared
    // here. Retry when storage failed; the plan then says what is still to be written.
    IntakeOutcome SalvareInregistrare(const QString& p1, const QString& p2, const QString& p3,
                                      const QString& p4, const QString& p5, const QString& p6,
                                      const QString& p7, const QString& p8, const QString& p9,
                                      RecordingPlan& plan);

private:
    struct Inputs {
        const QString &p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8, &p9;
    };
    void completeRecords(const Inputs& in, RecordingPlan& plan);
    void completeDay(const Inputs& in, RecordingPlan& plan);
    void completeIn(db::Table& table, const Inputs& in, const RecordingPlan& plan);
    void appendRecords(const Inputs& in, RecordingPlan& plan);
    void appendDay(const Inputs& in, const RecordingPlan& plan);
    void storeAudio(const Inputs& in, const RecordingPlan& plan);
    void packTest(RecordingPlan& plan);

    AppContext& m_ctx;
    const IntakeSettings& m_settings;
};
