#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class QTemporaryFile;

// What the intake decided for one SMDR line before writing anything: the key of a row it adds
// and the recording rows it completes. It is kept with the line, so that taking the line again,
// also after a crash, writes the same rows and never a second one.
struct SmdrDecision {
    QString key;                               // CNP of the row the line adds
    bool resumed = false;                      // an earlier attempt may have written some of the rows
    bool decided = false;                      // the search has run and matches holds its result
    QList<std::pair<QString, qint64>> matches; // C9 and day-table rowid of each completed recording

    // One line of text without tabs or line breaks, and back.
    QString toText() const;
    static SmdrDecision fromText(const QString& text);
};

// What the journal of received lines, and the link that reads into it, tell the operator: each
// change is told once, when it happens, with the system's error code of the write that failed
// (0 for the changes back to normal).
enum class DiskNotice {
    JournalFailing,   // received lines cannot be written to the journal
    JournalWritten,   // they are written again
    ReadingPaused,    // the link stops reading: the exchange keeps its lines
    ReadingResumed,   // the link reads again
    ReserveGivenUp,   // the journal's reserve of disk space is given up, or cannot be taken
    ReserveTakenBack, // the disk has room again and the reserve is taken back
};

// The writes of the journal's files, each returning 0 when done or the system's error code of
// the step that failed. The journal checks every one of them; tests put failing ones in place.
class JournalDisk {
public:
    virtual ~JournalDisk();
    // The file system's own writes.
    static JournalDisk& system();

    // Appends to the file (made when missing); a write cut short is taken back.
    virtual int append(const QString& path, const QByteArray& bytes);
    // Puts what was appended on the disk.
    virtual int sync(const QString& path);
    virtual int resize(const QString& path, qint64 size);
    // Writes the whole file and puts it on the disk.
    virtual int write(const QString& path, const QByteArray& bytes);
    // Has the file take size bytes of disk space.
    virtual int allocate(const QString& path, qint64 size);
    // Renames from to to, in place of the file to.
    virtual int replace(const QString& from, const QString& to);
    // Puts the names made, renamed or removed in the folder on the disk.
    virtual int syncFolder(const QString& folder);
    virtual int remove(const QString& path);
};

// The SMDR lines received and not yet stored, kept on disk in the folder Journal of Messages:
// every line is appended to Smdr.journal as it arrives and put on the disk once per read, so
// memory stays small whatever the peer sends and a killed program loses no line it had received.
// The dispatcher takes the lines from the front; the position of the first waiting line and the
// decision taken for it live in Smdr.state. Lines whose storage failed wait in Smdr.held for a
// later attempt. Smdr.state and Smdr.held are each kept twice (the second copy with BackupSuffix
// added), each copy ending with a check value, so that a copy that is damaged or cut is known and
// the other one serves. A copy is written under a name of its own, read back, and only then takes
// the place of the old one; the second copy is written only once the first is whole.
// The journal keeps Smdr.reserve, ReserveBytes of disk space of its own: when a write finds the
// disk full it gives that space up, so that the lines and the state still reach the disk, and it
// takes the space again once the disk has room for it twice over. Lines that cannot be written
// (the reserve used up, a file that cannot be written at all) wait in memory and are written at
// the next flush(); the reader of the link stops while any wait, so that no more than one read
// is ever held in memory only. Before open() the lines go into a temporary file of the journal's
// own.
class SmdrJournal {
public:
    static const QString JournalFolder;
    static const QString JournalFile;
    static const QString StateFile;
    static const QString HeldFile;
    static const QString BackupSuffix;
    static const QString ReserveFile;
    // The file in Messages in which an earlier version kept the waiting lines when it closed.
    static const QString LegacyFile;
    // About 80,000 SMDR lines.
    static constexpr qint64 ReserveBytes = 8 << 20;

    // A line whose storage failed, with its decision and its clock times in ms.
    struct Held {
        QString line;
        SmdrDecision decision;
        qint64 firstFailed = 0;
        qint64 lastTried = 0;
    };

    explicit SmdrJournal(JournalDisk& disk = JournalDisk::system());
    // Writes the lines that wait in memory, when the disk takes them.
    ~SmdrJournal();
    SmdrJournal(const SmdrJournal&) = delete;
    SmdrJournal& operator=(const SmdrJournal&) = delete;

    // Takes the journal of the Messages folder messages (a path ending with a separator),
    // creating it when missing. Lines received before go after the ones it holds; a legacy file's
    // lines join it. False when the journal cannot be written: the lines then stay in the
    // temporary file, and openError() tells why.
    bool open(const QString& messages);
    // The system's error code of the last open() that failed; 0 after one that succeeded.
    int openError() const { return m_openError; }
    // True once the journal is in its folder; false while the lines go to the temporary file.
    bool isOpen() const { return !m_folder.isEmpty(); }

    // Appends one received line (a line break within it becomes a blank); flush() puts what was
    // appended on the disk, and is true when no line waits in memory.
    void append(const QString& line);
    bool flush();
    SmdrJournal& operator<<(const QString& line);

    // The lines on disk that wait for the dispatcher.
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // The waiting lines on disk, oldest first (read from the file).
    QStringList lines() const;
    // The lines received that wait in memory to be written.
    qsizetype unwritten() const { return m_unwrittenLines; }
    // The system's error code of the last write of the lines that failed; 0 once they are written.
    int writeError() const { return m_writeError; }
    // True while the journal holds its reserve of disk space.
    bool hasReserve() const { return m_reserveHeld; }
    // Gives up the reserve of the journal of the Messages folder messages, whether or not it is
    // open, so that its space serves whatever else the program must write. True when there was
    // one; the journal takes it again once the disk has room. Only a disk that is full needs it:
    // its space serves no other failure.
    bool giveUpReserve(const QString& messages);

    // Told of each change of what the disk takes; unset, nothing is told.
    std::function<void(DiskNotice, int error)> OnNotice;

    // The oldest waiting line and the decision kept for it (empty when none was kept).
    QString head();
    SmdrDecision headDecision() const { return m_headDecision; }
    // Keeps the decision for the oldest line; false when it could not be written.
    bool keepHeadDecision(const SmdrDecision& decision);
    // The system's error code of the last write of the decision and position, or of the held
    // lines; 0 when it succeeded.
    int keepError() const { return m_keepError; }
    // The oldest line is done.
    void takeFirst();
    // Moves the oldest line to the held lines; false when that could not be written, and the
    // line then stays first.
    bool holdHead(const SmdrDecision& decision, qint64 now);

    const QList<Held>& held() const { return m_held; }
    // Replaces or removes held line i; false when the held file could not be written.
    bool updateHeld(qsizetype i, const Held& h);
    // Replaces held line i and puts it behind the other held lines.
    bool requeueHeld(qsizetype i, const Held& h);
    bool removeHeld(qsizetype i);

private:
    bool openTemporary();
    int writeUnwritten();
    // Runs a write again once the reserve is given up when it found the disk full.
    int withReserve(const std::function<int()>& write);
    void takeReserve();
    void retakeReserve();
    void dropReserve(const QString& path);
    void notify(DiskNotice notice, int error = 0) const;
    int appendTail(const QString& from, qint64 offset);
    int endLastLine();
    int saveCopy(const QString& path, const QByteArray& bytes);
    int saveBoth(const QString& path, const QByteArray& bytes);
    // Both read the copy that serves and write both copies again when they differ from it.
    void readState(qint64 journalSize);
    void readHeld();
    bool writeState(qint64 offset, const SmdrDecision& decision);
    bool writeHeld(const QList<Held>& held);
    void countWaiting();
    bool readHeadLine();
    bool dropEmptyFile();

    JournalDisk& m_disk;
    QString m_folder;                       // the journal's folder; empty while the temporary file is used
    std::unique_ptr<QTemporaryFile> m_temp; // made at the first line when open() has not come first
    QString m_path;                         // the file of the lines
    qint64 m_fileSize = 0;                  // what the file holds, all of it written and synced
    QByteArray m_unwritten;                 // lines received and not yet written
    qsizetype m_unwrittenLines = 0;
    int m_writeError = 0; // the error of the last attempt to write the lines, 0 when it succeeded
    int m_openError = 0;
    int m_keepError = 0;
    bool m_stateBehind = false; // the file was emptied and the position 0 is not yet on disk
    bool m_reserveHeld = false;
    bool m_reserveLost = false; // the reserve was given up or could not be taken, and told so
    QElapsedTimer m_reserveTried;
    qint64 m_offset = 0;
    qsizetype m_count = 0;
    bool m_headRead = false;
    QString m_head;
    qint64 m_headEnd = 0;
    QByteArray m_buffer; // read ahead from m_bufferStart
    qint64 m_bufferStart = 0;
    int m_takenSinceWrite = 0;
    SmdrDecision m_headDecision;
    QList<Held> m_held;
};
