#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

// Tells when a recorder has finished a file. A recorder writes while the call lasts and the
// scan may see the file at any moment: a file is taken only when its size and modification time
// have stayed the same for StableMs and its RIFF header accounts for exactly the bytes on disk,
// or, for a file whose header never settles, when it has stayed the same for UnsettledMs.
class RecorderFileWatch {
public:
    RecorderFileWatch();

    int StableMs = 1000;
    int UnsettledMs = 60000;

    // Looks at the file now; true when it may be taken.
    bool ready(const QString& path);
    // Forgets every file of the folder that is not in names.
    void keepOnly(const QString& folder, const QStringList& names);
    void forget(const QString& path) { m_seen.remove(path); }

    // A file that was handed over but could not be deleted: it is not handed over a second time
    // while it stays as it was, only deleted again.
    void markHandedOver(const QString& path);
    bool handedOver(const QString& path) const;

    // True when the file is a RIFF WAVE whose sizes match the file: the RIFF size covers the whole
    // file and the data chunk lies inside it.
    static bool completeWave(const QString& path);

private:
    struct Seen {
        qint64 size = -1;
        QDateTime modified;
        qint64 since = 0; // ms on the watch's clock when this state was first seen
    };
    static bool same(const Seen& a, const Seen& b) { return a.size == b.size && a.modified == b.modified; }
    static Seen look(const QString& path);

    QElapsedTimer m_clock;
    QHash<QString, Seen> m_seen;
    QHash<QString, Seen> m_handedOver;
};
