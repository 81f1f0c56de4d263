#include "core/smdrjournal.h"

#include "core/logging.h"
#include "platform/files/checkedfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>

#include <optional>

const QString SmdrJournal::JournalFolder = QStringLiteral("Journal") + QDir::separator();
const QString SmdrJournal::JournalFile = QStringLiteral("Smdr.journal");
const QString SmdrJournal::StateFile = QStringLiteral("Smdr.state");
const QString SmdrJournal::HeldFile = QStringLiteral("Smdr.held");
const QString SmdrJournal::BackupSuffix = QStringLiteral(".bak");
const QString SmdrJournal::ReserveFile = QStringLiteral("Smdr.reserve");
const QString SmdrJournal::LegacyFile = QStringLiteral("Pending.smdr");

namespace {

constexpr qint64 kChunk = 1 << 20;
constexpr qint64 kReadAhead = 1 << 16;
constexpr int kWriteEvery = 1000;
// How often the reserve is tried again while it is not held.
constexpr qint64 kReserveRetryMs = 5000;
// A copy of the state or of the held lines is written under this name first.
const QString kNewSuffix = QStringLiteral(".new");

QString encoded(const QString& s) {
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

QString decoded(const QString& s) {
    return QUrl::fromPercentEncoding(s.toLatin1());
}

QByteArray lineBytes(const QString& line) {
    return line.toUtf8() + "\r\n";
}

// The contents of a file; none when it is missing or cannot be read.
std::optional<QByteArray> readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// The check value that ends a copy of the state or of the held lines.
QByteArray checkOf(const QByteArray& body) {
    return QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(16);
}

// A number, a percent-encoded text or a decision as the journal writes them: a field that does
// not come back the same when written again was not written so.
bool numberFrom(const QByteArray& field, qint64& value) {
    bool ok = false;
    value = field.toLongLong(&ok);
    return ok && QByteArray::number(value) == field;
}

bool textFrom(const QByteArray& field, QString& value) {
    value = decoded(QString::fromLatin1(field));
    return encoded(value).toLatin1() == field;
}

bool decisionFrom(const QByteArray& field, SmdrDecision& decision) {
    decision = SmdrDecision::fromText(QString::fromLatin1(field));
    return decision.toText().toLatin1() == field;
}

// The state: position, tab, decision, tab, check value of what comes before the last tab, line
// end. An earlier version wrote it without the check value.
QByteArray stateText(qint64 offset, const SmdrDecision& decision) {
    const QByteArray body = QByteArray::number(offset) + '\t' + decision.toText().toLatin1();
    return body + '\t' + checkOf(body) + '\n';
}

bool stateFrom(const QByteArray& bytes, bool earlierForm, qint64& offset, SmdrDecision& decision) {
    if (!bytes.endsWith('\n') || bytes.count('\n') != 1)
        return false;
    const QList<QByteArray> parts = bytes.chopped(1).split('\t');
    if (parts.size() == 3) {
        if (parts.at(2) != checkOf(bytes.left(bytes.lastIndexOf('\t'))))
            return false;
    } else if (parts.size() != 2 || !earlierForm) {
        return false;
    }
    return numberFrom(parts.at(0), offset) && offset >= 0 && decisionFrom(parts.at(1), decision);
}

// The held lines: one line each, then "#" and the check value of the lines before it. An earlier
// version wrote them without the check line.
QByteArray heldText(const QList<SmdrJournal::Held>& held) {
    QByteArray body;
    for (const SmdrJournal::Held& h : held)
        body += QByteArray::number(h.firstFailed) + '\t' + QByteArray::number(h.lastTried) + '\t' +
                h.decision.toText().toLatin1() + '\t' + encoded(h.line).toLatin1() + "\r\n";
    return body + '#' + checkOf(body) + "\r\n";
}

bool heldLineFrom(const QByteArray& line, SmdrJournal::Held& h) {
    const QList<QByteArray> parts = line.split('\t');
    if (parts.size() != 4 || !numberFrom(parts.at(0), h.firstFailed) ||
        !numberFrom(parts.at(1), h.lastTried) || !decisionFrom(parts.at(2), h.decision) ||
        !textFrom(parts.at(3), h.line))
        return false;
    h.decision.resumed = true;
    return true;
}

// The complete lines of a text (each ended by CR LF) without their ends; a last line without its
// end is left out.
QList<QByteArray> completeLines(const QByteArray& bytes) {
    QList<QByteArray> out;
    qsizetype from = 0;
    qsizetype end = 0;
    while ((end = bytes.indexOf("\r\n", from)) >= 0) {
        out.append(bytes.mid(from, end - from));
        from = end + 2;
    }
    return out;
}

bool heldFrom(const QByteArray& bytes, bool earlierForm, QList<SmdrJournal::Held>& held) {
    held.clear();
    if (!bytes.isEmpty() && !bytes.endsWith("\r\n"))
        return false;
    QList<QByteArray> lines = completeLines(bytes);
    if (!lines.isEmpty() && lines.last().startsWith('#')) {
        if (lines.last() != '#' + checkOf(bytes.left(bytes.size() - lines.last().size() - 2)))
            return false;
        lines.removeLast();
    } else if (!earlierForm) {
        return false;
    }
    for (const QByteArray& line : std::as_const(lines)) {
        SmdrJournal::Held h;
        if (!heldLineFrom(line, h))
            return false;
        held.append(h);
    }
    return true;
}

// What can still be read from a damaged copy: its complete lines that read.
QList<SmdrJournal::Held> heldLinesThatRead(const QByteArray& bytes) {
    QList<SmdrJournal::Held> held;
    for (const QByteArray& line : completeLines(bytes)) {
        SmdrJournal::Held h;
        if (heldLineFrom(line, h))
            held.append(h);
    }
    return held;
}

} // namespace

JournalDisk::~JournalDisk() = default;

JournalDisk& JournalDisk::system() {
    static JournalDisk disk;
    return disk;
}

int JournalDisk::append(const QString& path, const QByteArray& bytes) {
    return checkedfiles::append(path, bytes);
}

int JournalDisk::sync(const QString& path) {
    return checkedfiles::sync(path);
}

int JournalDisk::resize(const QString& path, qint64 size) {
    return checkedfiles::resize(path, size);
}

int JournalDisk::write(const QString& path, const QByteArray& bytes) {
    return checkedfiles::write(path, bytes);
}

int JournalDisk::allocate(const QString& path, qint64 size) {
    return checkedfiles::allocate(path, size);
}

int JournalDisk::replace(const QString& from, const QString& to) {
    return checkedfiles::replace(from, to);
}

int JournalDisk::syncFolder(const QString& folder) {
    return checkedfiles::syncFolder(folder);
}

int JournalDisk::remove(const QString& path) {
    return checkedfiles::remove(path);
}

QString SmdrDecision::toText() const {
    QStringList m;
    for (const auto& [c9, rowid] : matches)
        m << encoded(c9) + QLatin1Char(':') + QString::number(rowid);
    return encoded(key) + QLatin1Char(';') + (decided ? QLatin1Char('1') : QLatin1Char('0')) +
           QLatin1Char(';') + m.join(QLatin1Char(','));
}

SmdrDecision SmdrDecision::fromText(const QString& text) {
    SmdrDecision d;
    const QStringList parts = text.split(QLatin1Char(';'));
    if (parts.size() != 3)
        return d;
    d.key = decoded(parts.at(0));
    d.decided = parts.at(1) == QLatin1String("1");
    const QStringList matches = parts.at(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& m : matches) {
        const qsizetype colon = m.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const qint64 rowid = m.mid(colon + 1).toLongLong(&ok);
        if (colon < 0 || !ok)
            return SmdrDecision{};
        d.matches.append({decoded(m.left(colon)), rowid});
    }
    return d;
}

SmdrJournal::SmdrJournal(JournalDisk& disk) : m_disk(disk) {}

bool SmdrJournal::openTemporary() {
    auto temp = std::make_unique<QTemporaryFile>();
    if (!temp->open())
        return false;
    m_path = temp->fileName();
    m_fileSize = 0;
    m_temp = std::move(temp);
    return true;
}

// Lines the disk still refuses at the end are gone with the program: the log says how many.
SmdrJournal::~SmdrJournal() {
    if (!flush())
        qCWarning(lcIntake).noquote()
            << QStringLiteral(
                   "The program ends with %1 that the journal %2 could not write (%3): they are lost")
                   .arg(countText(m_unwrittenLines, "received line", "received lines"),
                        QDir::toNativeSeparators(m_path), checkedfiles::errorText(m_writeError));
}

bool SmdrJournal::open(const QString& messages) {
    const QString folder = messages + JournalFolder;
    if (folder == m_folder)
        return true;
    // The folder and the rename report through errno alone.
    const auto systemError = [] { return errno != 0 ? errno : EIO; };
    errno = 0;
    if (!QDir().mkpath(folder)) {
        m_openError = systemError();
        return false;
    }
    const QString path = folder + JournalFile;
    const QString legacy = messages + LegacyFile;
    if (QFile::exists(legacy) && !QFile::exists(path)) {
        // The legacy file has the journal's form: it becomes the journal, read from its start.
        QFile::remove(folder + StateFile);
        QFile::remove(folder + StateFile + BackupSuffix);
        errno = 0;
        if (!QFile::rename(legacy, path)) {
            m_openError = systemError();
            return false;
        }
    }
    const QString before = m_path;
    const qint64 beforeOffset = m_offset;
    m_path = path;
    const auto fail = [&](int error, qint64 size) {
        if (size >= 0)
            m_disk.resize(path, size);
        m_path = before;
        m_openError = error;
        return false;
    };
    // The file is made when missing, its name put on the disk with the folder, and one that cannot
    // be written is known here.
    int error = m_disk.append(path, {});
    if (!error)
        error = m_disk.syncFolder(folder);
    if (!error)
        error = endLastLine();
    if (error)
        return fail(error, -1);
    // The state tells a position within the lines found here, not within those added below.
    const qint64 journalSize = QFileInfo(path).size();
    if (QFile::exists(legacy)) {
        // Both exist: the legacy lines join the journal, and the legacy file goes only once
        // they are on disk.
        error = appendTail(legacy, 0);
        if (!error)
            error = endLastLine();
        if (error)
            return fail(error, journalSize);
        QFile::remove(legacy);
    }
    // Lines written to the temporary file follow; a failed copy is taken back, so that the
    // next attempt copies them once.
    const qint64 withLegacy = QFileInfo(path).size();
    if (m_count > 0) {
        if (const int copied = appendTail(before, beforeOffset))
            return fail(copied, withLegacy);
    }
    m_openError = 0;

    m_folder = folder;
    m_temp.reset();
    m_fileSize = QFileInfo(path).size();
    m_headRead = false;
    m_buffer.clear();
    m_bufferStart = 0;
    readState(journalSize);
    // Lines held while the journal had no folder of its own go behind those held on disk.
    const QList<Held> heldBefore = m_held;
    readHeld();
    if (!heldBefore.isEmpty()) {
        m_held += heldBefore;
        writeHeld(m_held);
    }
    countWaiting();
    takeReserve();
    flush();
    return true;
}

// Appends the bytes of a file from offset on to the journal, and puts them on the disk.
int SmdrJournal::appendTail(const QString& from, qint64 offset) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(offset))
        return EIO;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty())
            return EIO;
        if (const int error = withReserve([&] { return m_disk.append(m_path, chunk); }))
            return error;
    }
    return withReserve([&] { return m_disk.sync(m_path); });
}

// A file cut in the middle of a line by a crash gets the line end that was lost.
int SmdrJournal::endLastLine() {
    const qint64 size = QFileInfo(m_path).size();
    if (size == 0)
        return 0;
    QFile r(m_path);
    if (!r.open(QIODevice::ReadOnly) || !r.seek(size - 1))
        return EIO;
    if (r.read(1) == "\n")
        return 0;
    return withReserve([&] {
        const int error = m_disk.append(m_path, "\r\n");
        return error ? error : m_disk.sync(m_path);
    });
}

void SmdrJournal::append(const QString& line) {
    // One entry is one line of the file: a line break within it becomes a blank.
    QString flat = line;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_unwritten += lineBytes(flat);
    ++m_unwrittenLines;
}

// The warning goes to the log, and the notice out, once when the lines can no longer be written,
// and once when they can again.
bool SmdrJournal::flush() {
    if (m_unwritten.isEmpty()) {
        retakeReserve();
        return true;
    }
    const qsizetype waiting = m_unwrittenLines;
    int error = 0;
    if (m_path.isEmpty() && !openTemporary())
        error = EIO;
    else
        error = writeUnwritten();
    if (error) {
        if (m_writeError == 0) {
            qCWarning(lcIntake).noquote()
                << QStringLiteral("The journal of received lines %1 cannot be written (%2): %3 %4 in memory")
                       .arg(QDir::toNativeSeparators(m_path), checkedfiles::errorText(error),
                            countText(waiting, "received line", "received lines"),
                            waiting == 1 ? QStringLiteral("waits") : QStringLiteral("wait"));
            notify(DiskNotice::JournalFailing, error);
        }
        m_writeError = error;
        return false;
    }
    if (m_writeError != 0) {
        qCWarning(lcIntake).noquote()
            << QStringLiteral(
                   "The journal of received lines %1 is written again: the %2 that waited %3 in it")
                   .arg(QDir::toNativeSeparators(m_path),
                        countText(waiting, "received line", "received lines"),
                        waiting == 1 ? QStringLiteral("is") : QStringLiteral("are"));
        notify(DiskNotice::JournalWritten);
    }
    m_writeError = 0;
    retakeReserve();
    return true;
}

// The file holds exactly the lines written before, so that a line is never in it twice: what a
// failed write left behind is cut off first. After the file was emptied, its position goes on
// disk before new lines do; an old position would otherwise fall among them.
int SmdrJournal::writeUnwritten() {
    return withReserve([&] {
        if (m_stateBehind) {
            if (const int error = saveBoth(m_folder + StateFile, stateText(m_offset, m_headDecision)))
                return error;
            m_stateBehind = false;
        }
        if (QFileInfo(m_path).size() > m_fileSize)
            if (const int error = m_disk.resize(m_path, m_fileSize))
                return error;
        if (const int error = m_disk.append(m_path, m_unwritten))
            return error;
        if (const int error = m_disk.sync(m_path)) {
            m_disk.resize(m_path, m_fileSize);
            return error;
        }
        m_fileSize += m_unwritten.size();
        m_count += m_unwrittenLines;
        m_unwritten.clear();
        m_unwrittenLines = 0;
        return 0;
    });
}

int SmdrJournal::withReserve(const std::function<int()>& write) {
    int error = write();
    if (checkedfiles::isNoSpace(error) && m_reserveHeld) {
        dropReserve(m_folder + ReserveFile);
        error = write();
    }
    return error;
}

bool SmdrJournal::giveUpReserve(const QString& messages) {
    const QString path = messages + JournalFolder + ReserveFile;
    if (!QFileInfo::exists(path))
        return false;
    dropReserve(path);
    return !QFileInfo::exists(path);
}

void SmdrJournal::dropReserve(const QString& path) {
    m_reserveHeld = false;
    m_reserveTried.start();
    m_disk.remove(path);
    if (m_reserveLost)
        return;
    m_reserveLost = true;
    qCWarning(lcIntake).noquote()
        << QStringLiteral(
               "The journal of received lines has given up its reserve of %2 MB in %1, whose disk is "
               "full; it takes it back once %3 MB are free there")
               .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()))
               .arg(ReserveBytes >> 20)
               .arg(2 * ReserveBytes >> 20);
    notify(DiskNotice::ReserveGivenUp, ENOSPC);
}

void SmdrJournal::takeReserve() {
    if (m_folder.isEmpty())
        return;
    m_reserveTried.start();
    const QString path = m_folder + ReserveFile;
    // A reserve made anew needs room for it twice over, so that taking it does not fill the disk
    // again; the one kept from an earlier run is the program's own already.
    const bool kept = QFileInfo(path).size() >= ReserveBytes;
    const bool room = kept || QStorageInfo(m_folder).bytesAvailable() >= 2 * ReserveBytes;
    int error = room ? m_disk.allocate(path, ReserveBytes) : ENOSPC;
    if (!error)
        error = m_disk.syncFolder(m_folder);
    m_reserveHeld = error == 0;
    if (checkedfiles::isNoSpace(error)) {
        dropReserve(path);
    } else if (error) {
        // Space is not what failed: a whole reserve stays the program's own, to give up when the
        // disk fills.
        m_reserveHeld = QFileInfo(path).size() >= ReserveBytes;
    } else if (m_reserveLost) {
        m_reserveLost = false;
        qCWarning(lcIntake).noquote()
            << QStringLiteral("The journal of received lines took back its reserve %1")
                   .arg(QDir::toNativeSeparators(path));
        notify(DiskNotice::ReserveTakenBack);
    }
}

void SmdrJournal::retakeReserve() {
    if (m_reserveHeld || m_folder.isEmpty() ||
        (m_reserveTried.isValid() && !m_reserveTried.hasExpired(kReserveRetryMs)))
        return;
    takeReserve();
}

void SmdrJournal::notify(DiskNotice notice, int error) const {
    if (OnNotice)
        OnNotice(notice, error);
}

SmdrJournal& SmdrJournal::operator<<(const QString& line) {
    append(line);
    flush();
    return *this;
}

QStringList SmdrJournal::lines() const {
    QStringList out;
    if (m_count == 0)
        return out;
    QFile r(m_path);
    if (!r.open(QIODevice::ReadOnly) || !r.seek(m_offset))
        return out;
    while (!r.atEnd()) {
        QByteArray line = r.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        out << QString::fromUtf8(line);
    }
    return out;
}

bool SmdrJournal::readHeadLine() {
    if (m_headRead)
        return true;
    if (m_count == 0)
        return false;
    // Lines are served from a buffer read ahead of the position; it is read again when the line
    // does not end inside it.
    qsizetype from = m_offset - m_bufferStart;
    qsizetype end = from >= 0 && from < m_buffer.size() ? m_buffer.indexOf('\n', from) : -1;
    if (end < 0) {
        QFile r(m_path);
        if (!r.open(QIODevice::ReadOnly) || !r.seek(m_offset))
            return false;
        m_buffer.clear();
        m_bufferStart = m_offset;
        from = 0;
        while (end < 0 && !r.atEnd()) {
            const qsizetype before = m_buffer.size();
            m_buffer += r.read(kReadAhead);
            end = m_buffer.indexOf('\n', before);
        }
        if (end < 0)
            return false;
    }
    m_headEnd = m_bufferStart + end + 1;
    QByteArray bytes = m_buffer.mid(from, end - from);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    m_head = QString::fromUtf8(bytes);
    m_headRead = true;
    return true;
}

QString SmdrJournal::head() {
    return readHeadLine() ? m_head : QString();
}

bool SmdrJournal::keepHeadDecision(const SmdrDecision& decision) {
    if (!writeState(m_offset, decision))
        return false;
    m_headDecision = decision;
    return true;
}

// The position is written when it matters: with a decision, which a line that writes rows
// always has, and when the file starts again. In between it is written now and then only to
// shorten what a new run reads again; a line read again without a decision has written nothing.
void SmdrJournal::takeFirst() {
    if (!readHeadLine())
        return;
    const bool decided = !m_headDecision.key.isEmpty();
    m_offset = m_headEnd;
    --m_count;
    m_headRead = false;
    m_headDecision = {};
    if (dropEmptyFile() || decided || ++m_takenSinceWrite >= kWriteEvery) {
        m_takenSinceWrite = 0;
        if (!writeState(m_offset, {}) && m_offset == 0)
            m_stateBehind = true;
    }
}

// A journal whose lines are all taken starts again from an empty file. Should the program stop
// before the new position is written, the old position lies beyond the end and reads as 0.
bool SmdrJournal::dropEmptyFile() {
    if (m_count != 0 || m_path.isEmpty() || m_disk.resize(m_path, 0) != 0)
        return false;
    m_fileSize = 0;
    m_offset = 0;
    m_buffer.clear();
    m_bufferStart = 0;
    return true;
}

// The decision goes with the line first, so that whichever copy a new run finds after a stop in
// between carries the same key.
bool SmdrJournal::holdHead(const SmdrDecision& decision, qint64 now) {
    if (!readHeadLine() || !keepHeadDecision(decision))
        return false;
    QList<Held> held = m_held;
    held.append({m_head, decision, now, now});
    if (!writeHeld(held))
        return false;
    m_held = held;
    takeFirst();
    return true;
}

bool SmdrJournal::updateHeld(qsizetype i, const Held& h) {
    QList<Held> held = m_held;
    held[i] = h;
    if (!writeHeld(held))
        return false;
    m_held = held;
    return true;
}

bool SmdrJournal::requeueHeld(qsizetype i, const Held& h) {
    QList<Held> held = m_held;
    held.removeAt(i);
    held.append(h);
    if (!writeHeld(held))
        return false;
    m_held = held;
    return true;
}

bool SmdrJournal::removeHeld(qsizetype i) {
    QList<Held> held = m_held;
    held.removeAt(i);
    if (!writeHeld(held))
        return false;
    m_held = held;
    return true;
}

// The first copy that reads whole and names the start of a line of the journal serves; when none
// does, the journal is read from its start. A first copy in an earlier version's form serves when
// there is no second one.
void SmdrJournal::readState(qint64 journalSize) {
    const QString path = m_folder + StateFile;
    const std::optional<QByteArray> first = readBytes(path);
    const std::optional<QByteArray> second = readBytes(path + BackupSuffix);
    qint64 offset = 0;
    SmdrDecision decision;
    const auto serves = [&](const std::optional<QByteArray>& bytes, bool earlierForm) {
        if (!bytes || !stateFrom(*bytes, earlierForm, offset, decision) || offset > journalSize)
            return false;
        if (offset == 0)
            return true;
        QFile r(m_path);
        return r.open(QIODevice::ReadOnly) && r.seek(offset - 1) && r.read(1) == "\n";
    };
    if (!serves(first, !second) && !serves(second, false)) {
        offset = 0;
        decision = {};
    }
    m_offset = offset;
    m_headDecision = decision;
    m_headDecision.resumed = !m_headDecision.key.isEmpty();
    const QByteArray text = stateText(offset, decision);
    if ((first || second) && (first != text || second != text))
        writeState(offset, decision);
}

bool SmdrJournal::writeState(qint64 offset, const SmdrDecision& decision) {
    if (m_folder.isEmpty())
        return true;
    m_keepError = saveBoth(m_folder + StateFile, stateText(offset, decision));
    if (m_keepError != 0)
        return false;
    m_stateBehind = false;
    return true;
}

// A copy is written under a name of its own and read back; only a copy that reads back as it was
// meant, size and check value alike, takes the place of the old one. The folder goes on the disk
// after the rename: else a power cut could bring the old copy back.
int SmdrJournal::saveCopy(const QString& path, const QByteArray& bytes) {
    const QString next = path + kNewSuffix;
    int error = withReserve([&] { return m_disk.write(next, bytes); });
    if (!error && readBytes(next) != bytes)
        error = EIO;
    if (!error)
        error = m_disk.replace(next, path);
    if (!error)
        error = m_disk.syncFolder(m_folder);
    if (error)
        m_disk.remove(next);
    return error;
}

// The second copy is written only once the first is whole, so that one of them always is.
int SmdrJournal::saveBoth(const QString& path, const QByteArray& bytes) {
    const int error = saveCopy(path, bytes);
    return error ? error : saveCopy(path + BackupSuffix, bytes);
}

// As the state; when neither copy reads whole, the complete lines that read are taken from the
// copy that has more of them.
void SmdrJournal::readHeld() {
    const QString path = m_folder + HeldFile;
    const std::optional<QByteArray> first = readBytes(path);
    const std::optional<QByteArray> second = readBytes(path + BackupSuffix);
    QList<Held> held;
    if (!(first && heldFrom(*first, !second, held)) && !(second && heldFrom(*second, false, held))) {
        held = heldLinesThatRead(first.value_or(QByteArray()));
        const QList<Held> other = heldLinesThatRead(second.value_or(QByteArray()));
        if (other.size() > held.size())
            held = other;
    }
    m_held = held;
    const QByteArray text = heldText(held);
    if ((first || second) && (first != text || second != text))
        writeHeld(held);
}

bool SmdrJournal::writeHeld(const QList<Held>& held) {
    if (m_folder.isEmpty())
        return true;
    m_keepError = saveBoth(m_folder + HeldFile, heldText(held));
    return m_keepError == 0;
}

void SmdrJournal::countWaiting() {
    m_count = 0;
    QFile r(m_path);
    if (!r.open(QIODevice::ReadOnly) || !r.seek(m_offset))
        return;
    while (!r.atEnd()) {
        const QByteArray chunk = r.read(kChunk);
        if (chunk.isEmpty())
            return;
        m_count += chunk.count('\n');
    }
}
