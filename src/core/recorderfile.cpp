/*
 * Decides from repeated looks whether a recorder file is finished. ready() keeps each path's size
 * and modification time, together with the moment that state was first seen on a monotonic clock.
 * Any change restarts the count. A file is taken after StableMs of quiet if its RIFF sizes match
 * the bytes on disk, or after UnsettledMs of quiet with no header check. keepOnly() drops entries
 * of files that have left a folder. markHandedOver() and handedOver() remember files already
 * turned into messages, so those are only deleted again while unchanged.
 */
#include "core/recorderfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

RecorderFileWatch::RecorderFileWatch() {
    // The clock runs from construction, so each since value is a time on this one clock.
    m_clock.start();
}

RecorderFileWatch::Seen RecorderFileWatch::look(const QString& path) {
    const QFileInfo fi(path);
    Seen s;
    // A missing path or a directory keeps size -1, which ready() reads as not ready.
    if (fi.isFile()) {
        s.size = fi.size();
        s.modified = fi.lastModified();
    }
    return s;
}

bool RecorderFileWatch::ready(const QString& path) {
    Seen now = look(path);
    if (now.size < 0)
        return false;
    const auto it = m_seen.constFind(path);
    // A new path or a changed size or time restarts the quiet period, so the first look at any
    // file returns false.
    if (it == m_seen.constEnd() || !same(*it, now)) {
        now.since = m_clock.elapsed();
        m_seen.insert(path, now);
        return false;
    }
    const qint64 quiet = m_clock.elapsed() - it->since;
    // Example: since 5000 and now 66000 give a quiet period of 61000, which is at least 60000, so
    // the file is taken without reading its header.
    if (quiet >= UnsettledMs)
        return true;
    // Example: since 5000 and now 6500 give a quiet period of 1500, at least StableMs, so
    // completeWave() decides.
    return quiet >= StableMs && completeWave(path);
}

void RecorderFileWatch::keepOnly(const QString& folder, const QStringList& names) {
    QSet<QString> keep;
    for (const QString& n : names)
        keep.insert(folder + n);
    const QString prefix = folder;
    // Both maps are pruned, so a file that disappears and comes back under the same name is
    // watched from the start.
    for (QHash<QString, Seen>* map : {&m_seen, &m_handedOver}) {
        for (auto it = map->begin(); it != map->end();) {
            // Only direct entries of the folder are dropped: a key with a separator after the
            // prefix belongs to a subfolder and stays.
            if (it.key().startsWith(prefix) && !keep.contains(it.key()) &&
                !it.key().mid(prefix.size()).contains(QDir::separator()))
                it = map->erase(it);
            else
                ++it;
        }
    }
}

void RecorderFileWatch::markHandedOver(const QString& path) {
    m_handedOver.insert(path, look(path));
    m_seen.remove(path);
}

bool RecorderFileWatch::handedOver(const QString& path) const {
    const auto it = m_handedOver.constFind(path);
    // A file that changed since the hand-off counts as a new recording and is no longer treated as
    // handed over.
    return it != m_handedOver.constEnd() && same(*it, look(path));
}

bool RecorderFileWatch::completeWave(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    // The RIFF size counts the bytes after the first 8, so a 1044-byte file needs 1036, and an odd
    // size of 1037 also accepts 1046.
    const qint64 riff = qFromLittleEndian<quint32>(head.constData() + 4);
    // An odd RIFF size is followed by one pad byte.
    if (riff + 8 != size && !((riff & 1) && riff + 9 == size))
        return false;
    qint64 pos = 12;
    // Each chunk is padded to an even length: a chunk of length 5 at position 12 moves the walk to
    // 12 + 8 + 5 + 1 = 26.
    while (pos + 8 <= size) {
        if (!f.seek(pos))
            return false;
        const QByteArray chunk = f.read(8);
        if (chunk.size() < 8)
            return false;
        const qint64 length = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("data"))
            return pos + 8 + length <= size;
        pos += 8 + length + (length & 1);
    }
    return false;
}
