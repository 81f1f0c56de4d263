// Simulated Kavro server: serves a stream of SMDR lines to one client at a time on 127.0.0.1.
// See --help for the command line.

#include <QByteArrayList>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>

namespace {

// The send buffer asked of the system; it keeps about 4.5 KB.
constexpr int kSendBufferBytes = 2048;

// Parsed command-line values. A total of the qint64 maximum stands for an endless generated
// stream, a dropAfter of 0 turns drops off, and a maxDrops of -1 means no limit on them.
struct Options {
    quint16 port = 0;
    QByteArrayList script; // empty: generated lines
    qint64 total = std::numeric_limits<qint64>::max();
    double rate = 10;
    bool cut = false;
    int dropAfter = 0;
    int maxDrops = -1;
    quint32 seed = 0;
};

// Flushes after every line so that a process reading the pipe sees the port and "done N" at once,
// not when a buffer fills.
void say(FILE* stream, const QByteArray& text) {
    std::fputs(text.constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Each pace tick starts a line, sendPiece writes it in pieces, and checkDrained advances m_next
// once the socket holds none of it. m_next survives reconnects, so the next client resumes where
// the previous one stopped.
class Exchange : public QObject {
public:
    explicit Exchange(Options options) : m_options(std::move(options)), m_random(m_options.seed) {
        connect(&m_server, &QTcpServer::newConnection, this, &Exchange::acceptClient);
        // Examples: rate 10 gives 100 ms, rate 3 gives 333 ms, and rate 2000 gives max(1, 0) = 1
        // ms. Rate 0 gives interval 0, so the timer fires whenever the event loop is idle and the
        // client's reading alone sets the pace.
        const int interval = m_options.rate > 0 ? std::max(1, static_cast<int>(1000.0 / m_options.rate)) : 0;
        m_pace.setInterval(interval);
        connect(&m_pace, &QTimer::timeout, this, &Exchange::startLine);
    }

    // With port 0 the system picks a free port; the port actually bound is printed as the first
    // stdout line for the caller to read.
    bool listen() {
        if (!m_server.listen(QHostAddress::LocalHost, m_options.port))
            return false;
        say(stdout, QByteArray::number(m_server.serverPort()));
        return true;
    }

private:
    // Idle waits for the next tick, Sending has pieces still due, and Draining waits for the
    // socket to empty. Dropping has asked for a disconnect, and startLine ignores ticks until
    // clientGone or a new client resets the phase.
    enum class Phase { Idle, Sending, Draining, Dropping };

    // The line at m_next; a generated one stays the same until it has been sent.
    const QByteArray& currentLine() {
        // m_cachedIndex starts at -1, so the first call always builds a line. The cache matters
        // because makeLine draws random numbers and reads the clock, and a line resent after a
        // drop must keep the same bytes.
        if (m_cachedIndex != m_next) {
            m_cached = makeLine(m_next);
            m_cachedIndex = m_next;
        }
        return m_cached;
    }

    // For a script, index is used unchecked; callers keep it below lineCount. Example for a
    // generated line at index 9: extension "102", direction 9 % 3 + 1 = 1, trunk "02", field 6 =
    // 10. Direction 2 swaps the calling and called parties.
    QByteArray makeLine(qint64 index) {
        if (!m_options.script.isEmpty())
            return m_options.script.at(index);
        static const char* const extensions[] = {"101", "102", "103", "104", "105", "106", "107", "108"};
        const QDateTime now = QDateTime::currentDateTime();
        const QByteArray ext = extensions[index % 8];
        // Eight digits from 20000000 to 99999999 follow "07".
        const QByteArray number = "07" + QByteArray::number(20000000 + (m_random() % 80000000));
        const QByteArray direction = QByteArray::number(index % 3 + 1);
        const QByteArray trunk = "0" + QByteArray::number(index % 4 + 1);
        const QByteArray talk = QByteArray::number(m_random() % 600);
        const bool incoming = direction == "2";
        return "^C_SMDR|1@|" + now.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + "|2@|" +
               now.toString(QStringLiteral("hh:mm:ss")).toLatin1() + "|3@|" + (incoming ? number : ext) +
               "|4@|" + (incoming ? ext : number) + "|5@|" + talk + "|6@|" + QByteArray::number(index + 1) +
               "|7@||8@||9@||10@||11@|" + direction + "|12@|" + trunk + "|13@|";
    }

    qint64 lineCount() const {
        return m_options.script.isEmpty() ? m_options.total : m_options.script.size();
    }

    // Loops until no connection is pending, so only the last of several simultaneous newcomers is
    // kept.
    void acceptClient() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // One client at a time: a newcomer replaces a client that is still held.
            if (m_client) {
                // Cutting this object off from the old socket first keeps its disconnected and
                // bytesWritten signals from reaching clientGone or checkDrained.
                m_client->disconnect(this);
                m_client->abort();
                m_client->deleteLater();
            }
            // Like an exchange that keeps what it could not send, the system holds little of it:
            // a line counts as sent once the system has taken it, and with a small send buffer
            // that is about when the client's system has acknowledged it.
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
            m_client = socket;
            // Raising the generation voids any piece timer still pending for the old socket. The
            // Idle phase makes a half-sent line start over whole, since m_next did not move.
            ++m_generation;
            m_phase = Phase::Idle;
            m_linesOnConnection = 0;
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { clientGone(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, &Exchange::checkDrained);
            // The pace may have stopped while no client was connected, so it is restarted here.
            m_pace.start();
            say(stderr, "connected");
        }
    }

    void clientGone(QTcpSocket* socket) {
        // A socket already replaced by a newcomer was handled in acceptClient.
        if (socket != m_client)
            return;
        socket->deleteLater();
        m_client = nullptr;
        ++m_generation;
        // A line cut by the end of the connection is sent again whole to the next client.
        m_phase = Phase::Idle;
        say(stderr, "disconnected");
    }

    void startLine() {
        // Nothing to do until a client comes: the pace stops (it may run at interval 0).
        if (!m_client || m_next >= lineCount()) {
            m_pace.stop();
            return;
        }
        // A tick during a line does nothing, so the rate is only an upper bound.
        if (m_phase != Phase::Idle)
            return;
        m_line = currentLine() + "\r\n";
        m_offset = 0;
        m_cuts.clear();
        // Example: for an 80-byte line with 2 cuts drawn as 55 and 30, the sorted cuts plus the
        // final 80 give the pieces [0,30), [30,55) and [55,80). Equal cuts give an empty write.
        if (m_options.cut && m_line.size() > 1) {
            const int pieces = 1 + static_cast<int>(m_random() % 3);
            for (int i = 0; i < pieces; ++i)
                m_cuts.append(1 + static_cast<qsizetype>(m_random() % (m_line.size() - 1)));
            std::sort(m_cuts.begin(), m_cuts.end());
        }
        m_cuts.append(m_line.size());
        m_phase = Phase::Sending;
        sendPiece();
    }

    void sendPiece() {
        const qsizetype end = m_cuts.takeFirst();
        m_client->write(m_line.mid(m_offset, end - m_offset));
        m_client->flush();
        m_offset = end;
        if (m_offset < m_line.size()) {
            // Each further piece comes 1 to 5 ms later, unless the connection changed or a drop
            // ended Sending meanwhile.
            const quint64 generation = m_generation;
            QTimer::singleShot(1 + static_cast<int>(m_random() % 5), this, [this, generation] {
                if (generation == m_generation && m_phase == Phase::Sending)
                    sendPiece();
            });
            return;
        }
        // Checked at once: if the system already took every byte, no later bytesWritten may arrive
        // to advance the stream.
        m_phase = Phase::Draining;
        checkDrained();
    }

    // A line counts as sent once all its bytes have gone to the system.
    void checkDrained() {
        // Connected to every bytesWritten, so the phase guard ignores writes made while a line is
        // still in pieces or being dropped.
        if (m_phase != Phase::Draining || !m_client || m_client->bytesToWrite() > 0)
            return;
        m_phase = Phase::Idle;
        ++m_next;
        ++m_linesOnConnection;
        // Printed only once, when m_next first equals the count; an endless stream never prints
        // it.
        if (m_next == lineCount())
            say(stdout, "done " + QByteArray::number(m_next));
        if (m_options.dropAfter > 0 && m_linesOnConnection >= m_options.dropAfter &&
            (m_options.maxDrops < 0 || m_drops < m_options.maxDrops))
            drop();
    }

    void drop() {
        ++m_drops;
        m_phase = Phase::Dropping;
        // With --cut, the client gets part of the next line without its CR LF. m_next does not
        // move, so that line goes whole to the next client.
        if (m_options.cut && m_next < lineCount()) {
            const QByteArray& line = currentLine();
            if (line.size() > 1)
                m_client->write(line.left(1 + static_cast<qsizetype>(m_random() % (line.size() - 1))));
        }
        say(stderr, "dropping after line " + QByteArray::number(m_next));
        // The disconnected signal that follows reaches clientGone, which returns the phase to
        // Idle.
        m_client->disconnectFromHost();
    }

    Options m_options;
    std::mt19937 m_random;
    QTcpServer m_server;
    QTimer m_pace;
    QTcpSocket* m_client = nullptr;
    quint64 m_generation = 0;
    Phase m_phase = Phase::Idle;
    // Index of the next line not yet fully sent, kept across connections.
    qint64 m_next = 0;
    qint64 m_cachedIndex = -1;
    QByteArray m_cached;
    QByteArray m_line;
    qsizetype m_offset = 0;
    QList<qsizetype> m_cuts;
    int m_linesOnConnection = 0;
    int m_drops = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated Kavro server. Listens on 127.0.0.1 and sends SMDR lines, each ended by CR LF, to the\n"
        "client that connects; a new client replaces the one before. The first line on stdout is the\n"
        "port listened on; \"done N\" follows on stdout once all N lines have been sent. Progress goes\n"
        "to stderr.\n"
        "It keeps running after \"done N\", holding its port, until it is stopped (SIGTERM, SIGINT).\n"
        "After a dropped or lost connection the next client gets the rest of the stream: a line sent\n"
        "completely is never sent again, a line cut by the drop is sent again whole. The socket's send\n"
        "buffer is small, so a line counts as sent about when the client's system has it.\n"
        "Generated lines carry the sequence number (1, 2, ...) in field 6, e.g.\n"
        "^C_SMDR|1@|2024-10-05|2@|14:30:12|3@|101|4@|0721555123|5@|45|6@|1|7@||8@||9@||10@||11@|1|12@|01|13@"
        "|");
    parser.addHelpOption();
    parser.addOptions({
        {"port", "Port to listen on; 0 (default) takes a free one.", "n", "0"},
        {"script", "Send the lines of this file in order (one SMDR line per line, bytes as they stand).",
         "file"},
        {"generate", "Send n generated lines; 0 (default) sends without end. Ignored with --script.", "n",
         "0"},
        {"rate", "Lines per second (default 10); 0 sends as fast as the client reads.", "r", "10"},
        {"cut", "Write every line in up to four pieces, cut at random places."},
        {"drop-after",
         "Drop the connection after every n lines sent on it; with --cut, in the middle of "
         "the next line.",
         "n", "0"},
        {"max-drops", "Drop the connection at most k times (default: no limit).", "k", "-1"},
        {"seed", "Seed of the random cuts and generated values (default: from the clock).", "s"},
    });
    parser.process(app);

    Options options;
    bool ok = true;
    // Any number that fails to parse clears ok; all of them are checked together after parsing.
    auto number = [&](const QString& name) {
        bool good = false;
        const qint64 value = parser.value(name).toLongLong(&good);
        ok = ok && good;
        return value;
    };
    const qint64 port = number("port");
    // The range is checked on the qint64, so 70000 is refused instead of wrapping in the cast.
    options.port = static_cast<quint16>(port);
    bool rateOk = false;
    options.rate = parser.value("rate").toDouble(&rateOk);
    ok = ok && rateOk;
    // Zero or a negative count leaves the stream endless.
    if (const qint64 count = number("generate"); count > 0)
        options.total = count;
    options.cut = parser.isSet("cut");
    options.dropAfter = static_cast<int>(number("drop-after"));
    options.maxDrops = static_cast<int>(number("max-drops"));
    // The clock value is truncated to 32 bits.
    options.seed = parser.isSet("seed") ? static_cast<quint32>(number("seed"))
                                        : static_cast<quint32>(QDateTime::currentMSecsSinceEpoch());
    if (!ok || port < 0 || port > 65535 || options.rate < 0) {
        say(stderr, "simexchange: bad number in the command line (see --help)");
        return 2;
    }
    if (parser.isSet("script")) {
        QFile file(parser.value("script"));
        if (!file.open(QIODevice::ReadOnly)) {
            say(stderr, "simexchange: cannot read " + file.fileName().toLocal8Bit());
            return 2;
        }
        QByteArray text = file.readAll();
        // Dropping one final newline keeps a file that ends with one from yielding an empty last
        // line; empty lines inside the file stay and are sent as bare CR LF.
        if (text.endsWith('\n'))
            text.chop(1);
        const QByteArrayList lines = text.isEmpty() ? QByteArrayList() : text.split('\n');
        for (QByteArray line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
            options.script.append(line);
        }
        // Refused here, since a script of zero lines would leave nothing to serve.
        if (options.script.isEmpty()) {
            say(stderr, "simexchange: the script is empty");
            return 2;
        }
    }

    Exchange exchange(options);
    if (!exchange.listen()) {
        say(stderr, "simexchange: cannot listen on 127.0.0.1:" + QByteArray::number(port));
        return 1;
    }
    // Runs until a signal ends the process; the stream's end does not stop it.
    return app.exec();
}
