/*
 * Receives the exchange's SMDR text over NetClient1, cuts it into whole lines with
 * SmdrLineSplitter and appends them to the disk journal PendingSmdrLines. Each data event runs
 * appendReceived. That flushes the journal and calls watchJournal, which pauses reading while
 * lines wait unwritten and keeps JournalTimer retrying until the journal takes them. Close and
 * error events set Timer5 to 30 s, and each tick shows the link state and reopens with the dialog
 * settings when not connected. Texts and status output come only through the hooks.
 */
#include "core/smdrlink.h"

#include "core/logging.h"
#include "platform/files/checkedfiles.h"
#include "platform/socket/wsocket.h"
#include "platform/timers/timers.h"

#include <QTimer>

namespace {

// Cap, in UTF-16 units, on the text that may wait for a line end.
constexpr qsizetype kMaxPartialLine = 65536;

// The exchange's address as the status bar and the log write it: 127.0.0.1:1352.
QString addressText(const QString& host, const QString& port) {
    return host + QLatin1Char(':') + port;
}

} // namespace

// Both timers only get their intervals here and are not started. The host and port set below hold
// until openWithSettings replaces them with the dialog texts.
SmdrLink::SmdrLink(QObject* parent, JournalDisk& disk)
    : QObject(parent), NetClient1(new TNetClient(this)), Timer5(new QTimer(this)), PendingSmdrLines(disk),
      JournalTimer(new QTimer(this)) {
    NetClient1->setObjectName(QStringLiteral("NetClient1"));
    NetClient1->SetHost(QStringLiteral("127.0.0.1"));
    NetClient1->SetPort(QStringLiteral("1379"));
    NetClient1->SetOnError([this](QObject* s, int e, const QString& m) { NetClient1Error(s, e, m); });
    NetClient1->SetOnData([this](QObject* s, int socket) { NetClient1Data(s, socket); });
    NetClient1->SetOnConnect([this](QObject* s, int socket) { NetClient1Connect(s, socket); });
    NetClient1->SetOnClose([this](QObject* s, int socket) { NetClient1Close(s, socket); });

    Timer5->setObjectName(QStringLiteral("Timer5"));
    Timer5->setInterval(timerInterval(10000));
    connect(Timer5, &QTimer::timeout, this, &SmdrLink::Timer5Timer);

    JournalTimer->setObjectName(QStringLiteral("JournalTimer"));
    JournalTimer->setInterval(timerInterval(1000));
    connect(JournalTimer, &QTimer::timeout, this, &SmdrLink::JournalTimerTimer);
    PendingSmdrLines.OnNotice = [this](DiskNotice notice, int error) { notify(notice, error); };
}

// The connection goes first: closing it may still report through the handlers of this object. The
// windows the hooks show in may be gone already.
SmdrLink::~SmdrLink() {
    ShowStatus = nullptr;
    OnDiskNotice = nullptr;
    CloseLink();
    // The client is a child of this object, so the QObject destructor would otherwise delete it
    // after members such as PendingSmdrLines are gone. Deleting it here keeps any late callback of
    // its shutdown on a whole object.
    delete NetClient1;
}

QString SmdrLink::text(const std::function<QString()>& hook) const {
    return hook ? hook() : QString();
}

// Uses what the client holds, the address last opened. showLinkState instead writes the dialog
// texts, which may already differ.
QString SmdrLink::linkAddress() const {
    return addressText(NetClient1->Host(), NetClient1->Port());
}

// The panel reads as the state text, a space and host:port from the dialog. While reading is
// paused it also gets a dash, PausedText and the journal's write error in parentheses.
void SmdrLink::showLinkState(bool connected) {
    const QString state = connected ? text(ConnectedText) : text(NotConnectedText);
    QString shown = state + QLatin1Char(' ') + addressText(text(HostText), text(PortText));
    if (NetClient1->ReadPaused())
        shown += QStringLiteral(" \u2014 ") + text(PausedText) + QStringLiteral(" (") +
                 checkedfiles::errorText(PendingSmdrLines.writeError()) + QLatin1Char(')');
    if (ShowStatus)
        ShowStatus(shown);
}

// An empty host or port leaves the client untouched. Port "0" stores both settings but opens
// nothing.
void SmdrLink::openWithSettings() {
    const QString port = text(PortText);
    const QString host = text(HostText);
    if (port.isEmpty() || host.isEmpty())
        return;
    NetClient1->SetPort(port);
    NetClient1->SetHost(host);
    if (port != QLatin1String("0"))
        NetClient1->Open();
}

// A failing open is logged and swallowed, so the start-up step goes on without a link.
void SmdrLink::StartLink() {
    try {
        openWithSettings();
    } catch (...) {
        qCWarning(lcLink).noquote() << "Cannot connect to the exchange at" << linkAddress() << "-"
                                    << currentErrorText();
    }
}

void SmdrLink::CloseLink() {
    // Stopped first, so that no tick reopens the connection while it is shut down.
    Timer5->stop();
    try {
        // Only lines completed by this last text reach the journal; a tail with no line end stays
        // in FSplitter. A failure is logged, and the connection still closes.
        for (const QString& line : FSplitter.feed(NetClient1->EndReceiving()))
            PendingSmdrLines.append(line);
        PendingSmdrLines.flush();
    } catch (...) {
        qCWarning(lcLink) << "Cannot take the lines received at the end:" << currentErrorText();
    }
    JournalTimer->stop();
    NetClient1->Close();
}

void SmdrLink::NetClient1Connect(QObject*, int) {
    try {
        // A line cut by the end of an earlier connection is sent again whole by the server.
        FSplitter.reset();
        showLinkState(true);
    } catch (...) {
        qCWarning(lcLink) << "Cannot show the new connection:" << currentErrorText();
    }
}

// Only a connection that stood closes; a refused attempt reports an error alone.
void SmdrLink::NetClient1Close(QObject*, int) {
    qCWarning(lcLink).noquote() << "The link to the exchange at" << linkAddress() << "was lost";
    try {
        showLinkState(false);
        // 30 s until the next supervision tick, which finds the socket not connected and reopens
        // it.
        setIntervalRule(*Timer5, 30000);
    } catch (...) {
        qCWarning(lcLink) << "Cannot handle the closed connection:" << currentErrorText();
    }
}

void SmdrLink::NetClient1Error(QObject*, int Error, const QString& Msg) {
    qCInfo(lcLink).noquote() << "Socket error on the link to the exchange at" << linkAddress() << "-" << Error
                             << Msg;
    try {
        // The same 30 s retry as for a lost connection. The status panel keeps its text.
        setIntervalRule(*Timer5, 30000);
    } catch (...) {
        qCWarning(lcLink) << "Cannot schedule the next connection:" << currentErrorText();
    }
}

void SmdrLink::NetClient1Data(QObject*, int) {
    try {
        appendReceived(NetClient1->Read());
        // A dispatcher timer at 30 s or more is pulled to 1 s so the new lines are taken soon; a
        // shorter interval is left alone.
        if (TMVerifica && TMVerifica->interval() >= timerInterval(30000))
            setIntervalRule(*TMVerifica, 1000);
    } catch (...) {
        qCWarning(lcLink) << "Cannot take the received lines:" << currentErrorText();
    }
}

void SmdrLineSplitter::reset() {
    FPartialLine.clear();
    FSkipLineFeed = false;
}

// Example: the read "A\r" gives ["A"] and sets FSkipLineFeed, because the CR ended the read. The
// next read "\nB\nC" skips its LF, gives ["B"] and keeps "C" waiting. Empty lines are passed on,
// so "A\r\r" gives "A" and then an empty line.
QStringList SmdrLineSplitter::feed(const QString& received) {
    QStringList lines;
    qsizetype start = 0;
    if (FSkipLineFeed && !received.isEmpty() && received.front() == QLatin1Char('\n'))
        start = 1;
    // Any non-empty read clears the flag, so it only applies to the first character after a read
    // that ended in CR. An empty read keeps it.
    if (!received.isEmpty())
        FSkipLineFeed = false;
    for (qsizetype i = start; i < received.size(); ++i) {
        const QChar c = received.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        FPartialLine += QStringView(received).sliced(start, i - start);
        lines.append(FPartialLine);
        FPartialLine.clear();
        if (c == QLatin1Char('\r')) {
            if (i + 1 < received.size() && received.at(i + 1) == QLatin1Char('\n'))
                ++i;
            else if (i + 1 == received.size())
                FSkipLineFeed = true;
        }
        start = i + 1;
    }
    FPartialLine += QStringView(received).sliced(start);
    // A peer that never ends a line must not grow the wait without bound: far beyond any SMDR
    // line, the text goes on as a line of its own, as a cut line would.
    if (FPartialLine.size() > kMaxPartialLine) {
        // The whole waiting text, 65537 units or more, becomes one line. A later line end then
        // closes only what follows it.
        lines.append(FPartialLine);
        FPartialLine.clear();
    }
    return lines;
}

// Only whole lines go to PendingSmdrLines, on disk once per read.
void SmdrLink::appendReceived(const QString& received) {
    const QStringList lines = FSplitter.feed(received);
    for (const QString& line : lines)
        PendingSmdrLines.append(line);
    // One flush per read, after all its lines. watchJournal then runs even when the read completed
    // no line.
    PendingSmdrLines.flush();
    watchJournal();
}

// Reading stops as soon as a received line cannot be written, so that no more than the read that
// brought it waits in memory: the exchange keeps the rest until the journal takes the lines.
void SmdrLink::watchJournal() {
    const qsizetype waiting = PendingSmdrLines.unwritten();
    const bool pause = waiting > 0;
    // Acts only on a change, so each pause and each resume is logged, notified and shown once.
    if (pause != NetClient1->ReadPaused()) {
        NetClient1->SetReadPaused(pause);
        const int error = PendingSmdrLines.writeError();
        if (pause)
            qCWarning(lcIntake).noquote()
                << QStringLiteral("Reading from the exchange at %1 is paused until the journal takes what "
                                  "waits in memory (%2; %3); the exchange keeps the rest")
                       .arg(linkAddress(), countText(waiting, "received line", "received lines"),
                            checkedfiles::errorText(error));
        else
            qCWarning(lcIntake).noquote()
                << QStringLiteral("Reading from the exchange at %1 goes on").arg(linkAddress());
        notify(pause ? DiskNotice::ReadingPaused : DiskNotice::ReadingResumed, pause ? error : 0);
        showLinkState(NetClient1->SocketState() == ssConnected);
    }
    // The retry timer stops only when nothing waits and the journal either holds its reserve or is
    // closed; otherwise it keeps running.
    if (waiting == 0 && (PendingSmdrLines.hasReserve() || !PendingSmdrLines.isOpen()))
        JournalTimer->stop();
    else if (!JournalTimer->isActive())
        JournalTimer->start();
}

void SmdrLink::notify(DiskNotice notice, int error) const {
    if (OnDiskNotice)
        OnDiskNotice(notice, error);
}

// Each tick tries the waiting writes again. watchJournal then resumes reading and stops this timer
// once nothing is unwritten.
void SmdrLink::JournalTimerTimer() {
    try {
        PendingSmdrLines.flush();
        watchJournal();
    } catch (...) {
        qCWarning(lcLink) << "Cannot write the received lines:" << currentErrorText();
    }
}

void SmdrLink::Timer5Timer() {
    // Two separate try blocks, so a failure to show the state does not stop the reconnect.
    try {
        showLinkState(NetClient1->SocketState() == ssConnected);
    } catch (...) {
        qCWarning(lcLink) << "Cannot show the state of the connection:" << currentErrorText();
    }
    try {
        setIntervalRule(*Timer5, 60000);
        if (NetClient1->SocketState() != ssConnected) {
            // The client is closed before openWithSettings reads the dialog texts again, so a
            // changed host or port is used on this attempt.
            NetClient1->Close();
            openWithSettings();
        }
    } catch (...) {
        qCWarning(lcLink) << "Cannot reconnect to the exchange:" << currentErrorText();
    }
}
