#pragma once

#include "core/smdrjournal.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;
class TNetClient;

// Cuts the received text into lines. Lines end with CR LF, LF or CR; a read may end anywhere in
// a line, so the text after the last line end waits for the next read.
class SmdrLineSplitter {
public:
    // The lines that the text completes, oldest first.
    QStringList feed(const QString& received);
    // Forgets the unfinished line (a new connection sends it again whole).
    void reset();

private:
    // The unfinished end of the last read, waiting for the rest of its line.
    QString FPartialLine;
    // The last read ended with CR: an LF at the start of the next one ends no further line.
    bool FSkipLineFeed = false;
};

// The main window's end of the SMDR stream from the Kavro server: the receive-only connection
// NetClient1, the lines received and not yet taken by the dispatcher, and the supervision timer
// Timer5 that shows the link state and reconnects. Everything that belongs to other windows comes
// in through the hooks below; an unset hook reads as an empty text.
class SmdrLink : public QObject {
    Q_OBJECT
public:
    // disk: the writes of the journal PendingSmdrLines.
    explicit SmdrLink(QObject* parent = nullptr, JournalDisk& disk = JournalDisk::system());
    ~SmdrLink() override;

    // Live settings of the options dialog: host (Ed3) and port (Ed2) texts.
    std::function<QString()> HostText;
    std::function<QString()> PortText;
    // The translated "connected" and "not connected" texts (MessageText[2] and [3]).
    std::function<QString()> ConnectedText;
    std::function<QString()> NotConnectedText;
    // The translated text of a paused reading, which follows the link state while the journal
    // takes no writes.
    std::function<QString()> PausedText;
    // Panel 3 of the main window's status bar.
    std::function<void(const QString&)> ShowStatus;
    // Told when the journal of received lines, or the reading of the link, changes what the disk
    // takes (the journal's notices come through it too), with the system's error code of the
    // write that failed.
    std::function<void(DiskNotice, int error)> OnDiskNotice;
    // The intake dispatcher's timer (TMVerifica), pulled forward when data arrives.
    QTimer* TMVerifica = nullptr;

    TNetClient* NetClient1;
    // Design interval 10000 ms, disabled; the start-up step enables it.
    QTimer* Timer5;
    // Whole lines received, oldest first; the dispatcher takes them from the front.
    SmdrJournal PendingSmdrLines;
    // 1000 ms, running while received lines wait in memory to be written to the journal, or
    // while the journal has given up its reserve: each tick tries again, and reading, paused while
    // any line waits, resumes once they are written.
    QTimer* JournalTimer;

    // The start-up step's first connection attempt: with both texts set, and the port not "0".
    void StartLink();
    // The end of the link. The connection is shut down first, so that the system acknowledges
    // nothing more to the exchange; what it had received and the link not yet read then goes to
    // the journal, and the connection closes. While the journal takes no writes, that and the
    // lines waiting in memory are lost, and the journal says how many when it goes.
    void CloseLink();

    void NetClient1Connect(QObject* Sender, int Socket);
    void NetClient1Close(QObject* Sender, int Socket);
    void NetClient1Error(QObject* Sender, int Error, const QString& Msg);
    void NetClient1Data(QObject* Sender, int Socket);
    void Timer5Timer();
    void JournalTimerTimer();

private:
    QString text(const std::function<QString()>& hook) const;
    // The address the connection goes to, as the status bar writes one.
    QString linkAddress() const;
    void showLinkState(bool connected);
    void openWithSettings();
    void appendReceived(const QString& received);
    // Pauses the reading while received lines wait to be written, and retries their writes.
    void watchJournal();
    void notify(DiskNotice notice, int error = 0) const;

    SmdrLineSplitter FSplitter;
};
