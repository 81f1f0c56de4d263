#pragma once

#include "core/recordingstore.h"

#include <QString>
#include <QStringList>

// The hand-off file of one recording in Messages: eight lines (date, time, channel key, length,
// own party, other party, audio copy, type), each ended by CR LF. A file that waits for storage
// also carries what the store decided for it, after the eight lines.
struct RecordingMessage {
    QString date;
    QString time;
    QString line;
    QString length = QStringLiteral("00:00:00");
    QString own;
    QString other;
    QString audio;
    QString type = QStringLiteral("CALL");
    RecordingPlan plan; // set only on a file that waits for storage

    // The eight lines as written.
    QStringList lines() const;

    // The content of a file: lines ended by CR LF, CR or LF; missing lines take their defaults.
    static RecordingMessage parse(const QByteArray& bytes);
    // Reads a file as parse() does; false when the file cannot be read.
    static bool read(const QString& path, RecordingMessage& out);
    // True when the file carries a decision whose recording id does not hold a valid date and
    // time: no path may be built from it.
    bool badPlan() const;
    // Writes the file in one step: a reader finds the old or the new content, never a part.
    bool write(const QString& path) const;
};
