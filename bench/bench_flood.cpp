// Flood figures: the peak memory of a program whose SMDR link receives 100 MB in one go from a
// peer in a second process, once as short lines (about a million) and once as one text without a
// line end. The received lines go to the journal on disk, so the peak stays near the program's
// own size whatever the peer sends.

#include "benchsupport.h"

#include "core/smdrlink.h"
#include "platform/socket/wsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 kFloodBytes = 100LL * 1024 * 1024;

// The peak resident size of this process so far, in MB.
double peakMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The peer: listens, prints its port, sends the flood to the first connection and then one call.
int runPeer(bool lineEnds) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    std::printf("%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    if (!server.waitForNewConnection(60000))
        return 1;
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray chunk;
    if (lineEnds) {
        for (int i = 0; chunk.size() < (1 << 20); ++i)
            chunk += "flood line " + QByteArray::number(i % 1000000).rightJustified(7, '0') + " ....\r\n";
    } else {
        chunk.fill('x', 1 << 20);
    }
    qint64 sent = 0;
    while (sent < kFloodBytes) {
        peer->write(chunk);
        sent += chunk.size();
        while (peer->bytesToWrite() > (4 << 20))
            peer->waitForBytesWritten(60000);
    }
    peer->write("\r\n^C_SMDR|1@|2024-10-05|2@|10:00:00|3@|101|4@|0722|5@|30|11@|1|12@|5|13@|\r\n");
    while (peer->bytesToWrite() > 0 && peer->waitForBytesWritten(60000)) {
    }
    peer->waitForDisconnected(600000);
    return 0;
}

// Receives one flood through the link into a journal; the time it took in s.
double receive(const QString& self, bool lineEnds, const QString& folder) {
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(self,
               {QStringLiteral("--peer"), lineEnds ? QStringLiteral("lines") : QStringLiteral("endless")});
    if (!peer.waitForStarted(30000) || !peer.waitForReadyRead(30000))
        return -1;
    const QString port = QString::fromLatin1(peer.readLine().trimmed());
    SmdrLink link;
    link.PendingSmdrLines.open(folder);
    link.HostText = [] { return QStringLiteral("127.0.0.1"); };
    link.PortText = [port] { return port; };
    QElapsedTimer t;
    t.start();
    link.StartLink();
    // Until the call after the flood has arrived.
    qint64 lastCount = -1;
    while (!t.hasExpired(600000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (link.PendingSmdrLines.size() != lastCount) {
            lastCount = link.PendingSmdrLines.size();
            continue;
        }
        if (link.NetClient1->SocketState() != ssConnected)
            break;
        QFile journal(folder + SmdrJournal::JournalFolder + SmdrJournal::JournalFile);
        if (journal.size() >= kFloodBytes && journal.open(QIODevice::ReadOnly) &&
            journal.seek(journal.size() - 200) && journal.read(200).contains("^C_SMDR"))
            break;
    }
    const double seconds = t.elapsed() / 1000.0;
    link.NetClient1->Close();
    peer.waitForFinished(60000);
    return seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--peer"))
        return runPeer(args.at(2) == QLatin1String("lines"));

    QTemporaryDir dir;
    const double lines = receive(app.applicationFilePath(), true, dir.path() + QStringLiteral("/a/"));
    const double endless = receive(app.applicationFilePath(), false, dir.path() + QStringLiteral("/b/"));
    bench::metric("flood_lines_s", lines, "s");
    bench::metric("flood_endless_s", endless, "s");
    bench::metric("flood_peak_mb", peakMb(), "MB");
    return lines < 0 || endless < 0 ? 1 : 0;
}
