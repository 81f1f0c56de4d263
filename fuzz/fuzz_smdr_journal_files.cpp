// The journal's files as a new run finds them: the input is cut at NUL bytes into the journal,
// Smdr.state, its second copy, Smdr.held and its second copy (a part that is not there is a
// file that is not there). Whatever they hold, the journal opens at the start of one of its
// lines, the waiting lines are the journal's last lines, and a second run finds the same lines,
// held lines and decision, also after a decision has been kept.

#include "core/smdrjournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList heldText(const SmdrJournal& j) {
    QStringList out;
    for (const SmdrJournal::Held& h : j.held())
        out << QString::number(h.firstFailed) + QLatin1Char(' ') + QString::number(h.lastTried) +
                   QLatin1Char(' ') + h.decision.toText() + QLatin1Char(' ') + h.line;
    return out;
}

// The same lines, held lines and decision in a journal opened anew.
void sameAfterReopen(const QString& messages, const SmdrJournal& before) {
    SmdrJournal again;
    if (!again.open(messages) || again.lines() != before.lines() || heldText(again) != heldText(before) ||
        again.headDecision().toText() != before.headDecision().toText())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString messages = dir.path() + QLatin1Char('/');
    const QString folder = messages + SmdrJournal::JournalFolder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString names[] = {SmdrJournal::JournalFile, SmdrJournal::StateFile,
                             SmdrJournal::StateFile + SmdrJournal::BackupSuffix, SmdrJournal::HeldFile,
                             SmdrJournal::HeldFile + SmdrJournal::BackupSuffix};
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    for (qsizetype i = 0; i < parts.size() && i < 5; ++i) {
        QFile f(folder + names[i]);
        if (!f.open(QIODevice::WriteOnly) || f.write(parts.at(i)) != parts.at(i).size())
            __builtin_trap();
    }

    SmdrJournal journal;
    if (!journal.open(messages))
        __builtin_trap();
    const QStringList lines = journal.lines();
    if (lines.size() != journal.size())
        __builtin_trap();
    QList<QByteArray> all = readFile(folder + SmdrJournal::JournalFile).split('\n');
    all.removeLast();
    if (lines.size() > all.size())
        __builtin_trap();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = all.at(all.size() - lines.size() + i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (QString::fromUtf8(line) != lines.at(i))
            __builtin_trap();
    }
    if (!lines.isEmpty() && journal.head() != lines.first())
        __builtin_trap();
    sameAfterReopen(messages, journal);

    if (!lines.isEmpty()) {
        SmdrDecision decision;
        decision.key = QStringLiteral("key;\t\r\n%");
        decision.decided = true;
        decision.matches.append({QStringLiteral("c9:,"), 7});
        if (!journal.keepHeadDecision(decision))
            __builtin_trap();
        sameAfterReopen(messages, journal);
    }
    return 0;
}
