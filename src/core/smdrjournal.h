#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class QFile;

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

// The SMDR lines received and not yet stored, kept on disk in the folder Journal of Messages:
// every line is appended to Smdr.journal as it arrives and flushed once per read, so memory stays small
// whatever the peer sends and a killed program loses no line it had received. The dispatcher
// takes the lines from the front; the position of the first waiting line and the decision taken
// for it live in Smdr.state. Lines whose storage failed wait in Smdr.held for a later attempt.
// Smdr.state and Smdr.held are each kept twice (the second copy with BackupSuffix added), each copy
// ending with a check value, so that a copy that is damaged or cut is known and the other one
// serves. Before open() the lines go into a temporary file of the journal's own.
class SmdrJournal {
public:
    static const QString JournalFolder;
    static const QString JournalFile;
    static const QString StateFile;
    static const QString HeldFile;
    static const QString BackupSuffix;
    // The file in Messages in which an earlier version kept the waiting lines when it closed.
    static const QString LegacyFile;

    // A line whose storage failed, with its decision and its clock times in ms.
    struct Held {
        QString line;
        SmdrDecision decision;
        qint64 firstFailed = 0;
        qint64 lastTried = 0;
    };

    SmdrJournal();
    ~SmdrJournal();
    SmdrJournal(const SmdrJournal&) = delete;
    SmdrJournal& operator=(const SmdrJournal&) = delete;

    // Takes the journal of the Messages folder messages (a path ending with a separator),
    // creating it when missing. Lines received before go after the ones it holds; a legacy file's
    // lines join it. False when the journal cannot be written: the lines then stay in the
    // temporary file.
    bool open(const QString& messages);
    // True once the journal is in its folder; false while the lines go to the temporary file.
    bool isOpen() const { return !m_folder.isEmpty(); }

    // Appends one received line (a line break within it becomes a blank); flush() hands what was
    // appended to the file system.
    void append(const QString& line);
    void flush();
    SmdrJournal& operator<<(const QString& line);

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // The waiting lines, oldest first (read from the file).
    QStringList lines() const;

    // The oldest waiting line and the decision kept for it (empty when none was kept).
    QString head();
    SmdrDecision headDecision() const { return m_headDecision; }
    // Keeps the decision for the oldest line; false when it could not be written.
    bool keepHeadDecision(const SmdrDecision& decision);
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
    // Both read the copy that serves and write both copies again when they differ from it.
    void readState(qint64 journalSize);
    void readHeld();
    bool writeState(qint64 offset, const SmdrDecision& decision);
    bool writeHeld(const QList<Held>& held);
    void countWaiting();
    bool readHeadLine();
    bool dropEmptyFile();

    QString m_folder;              // the journal's folder; empty while the temporary file is used
    std::unique_ptr<QFile> m_file; // made at the first line when open() has not come first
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
