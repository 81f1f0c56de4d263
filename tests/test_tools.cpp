/*
 * Launches the two helper tools as child processes and checks what they produce. One tool is a
 * simulated exchange that serves delimited call lines over TCP. The other is a simulated recorder
 * that writes WAV files. Each case starts a tool from toolPath after registering it with
 * support::ownHelper, then checks its exit code, its printed text, the files it wrote, or the
 * lines an SmdrLink received from it. The exchange cases must call startExchange first, to learn
 * the port from the tool's first output line, and then receiveLines, which connects a link to that
 * port. Every wait is bounded by kWait, so a hung tool fails the case instead of blocking the run.
 */
#include "support.h"

#include "core/smdrlink.h"
#include "platform/socket/wsocket.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// Timeout in milliseconds (30 s) shared by every process start, read, finish and polling loop
// below.
constexpr int kWait = 30000;

// LINVARO_TOOLS_DIR is a string literal, so it joins "/" at compile time and the tool name is
// appended at run time.
QString toolPath(const QString& name) {
    return QStringLiteral(LINVARO_TOOLS_DIR "/") + name;
}

// Starts the simulated exchange and reads the port it announces on its first line.
quint16 startExchange(QProcess& process, const QStringList& arguments) {
    support::ownHelper(process, QStringLiteral("simexchange"), support::HelperOutput::Read);
    process.start(toolPath(QStringLiteral("simexchange")), arguments);
    // A port of 0 means failure, and every caller checks for it.
    if (!process.waitForStarted(kWait))
        return 0;
    // One readyRead can deliver part of a line, so the loop keeps waiting until a whole line is
    // buffered or a wait times out.
    while (!process.canReadLine() && process.waitForReadyRead(kWait)) {
    }
    // toUInt gives 0 for empty or non-numeric text, so a timeout or a garbled first line also
    // returns the failure value.
    return static_cast<quint16>(process.readLine().trimmed().toUInt());
}

// Runs the link against 127.0.0.1:port, reconnecting by hand whenever the exchange drops it,
// until count lines are pending.
QStringList receiveLines(quint16 port, int count) {
    SmdrLink link;
    // The link gets its host and port through these callables; the port is captured by value, so
    // the lambda stays valid after this function returns.
    link.HostText = [] { return QStringLiteral("127.0.0.1"); };
    link.PortText = [port] { return QString::number(port); };
    link.StartLink();
    QElapsedTimer clock;
    clock.start();
    // Polls every 5 ms while the event loop runs, so the link's socket can deliver data between
    // checks.
    while (link.PendingSmdrLines.size() < count && !clock.hasExpired(kWait)) {
        QTest::qWait(5);
        // Calling the timer handler directly means the test does not wait for the link's own timer
        // interval after each drop.
        if (link.NetClient1->SocketState() == ssClosed)
            link.Timer5Timer();
    }
    // Returns whatever arrived, even after a timeout, so callers compare the size to find a short
    // delivery.
    return link.PendingSmdrLines.lines();
}

// Reads a little-endian header field; at + 4 must not exceed bytes.size(), and callers ensure this
// before reading.
quint32 le32(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint16 le16(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

class TestTools : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the tool, its arguments, the expected exit code and a substring expected in
    // the combined output. Exit code 2 marks rejected arguments, where the output names --help or
    // gives an error phrase.
    void commandLines_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("exchange help") << "simexchange" << QStringList{"--help"} << 0 << "--drop-after";
        // Checks the closing sentence of the help text, so a help message cut short fails even
        // when its start is correct.
        QTest::newRow("exchange help, its end")
            << "simexchange" << QStringList{"--help"} << 0
            << "keeps running after \"done N\", holding its port, until it is stopped";
        QTest::newRow("exchange bad rate") << "simexchange" << QStringList{"--rate", "fast"} << 2 << "--help";
        QTest::newRow("exchange missing script")
            << "simexchange" << QStringList{"--script", "/nonexistent/lines.txt"} << 2 << "cannot read";
        QTest::newRow("recorder help") << "simrecorder" << QStringList{"--help"} << 0 << "--slow";
        QTest::newRow("recorder without folder") << "simrecorder" << QStringList{} << 2 << "--help";
        QTest::newRow("recorder bad direction")
            << "simrecorder" << QStringList{"--folder", "/tmp", "--direction", "up"} << 2 << "--help";
    }

    void commandLines() {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QProcess process;
        support::ownHelper(process, tool, support::HelperOutput::Read);
        process.start(toolPath(tool), arguments);
        QVERIFY(process.waitForFinished(kWait));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        // The output and error streams are joined because help and error text may go to either
        // one; on failure the whole text is printed through QVERIFY2.
        const QString text =
            QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(text.contains(output), qPrintable(text));
    }

    void exchangeResumesAfterDrops() {
        QProcess exchange;
        // 40 generated lines at rate 0 with a drop after 7; the seed fixes the generated content.
        // The 5 drops expected below are consistent with a cut at 7, 14, 21, 28 and 35 lines, and
        // none after the final line.
        const quint16 port = startExchange(
            exchange, {"--generate", "40", "--rate", "0", "--cut", "--drop-after", "7", "--seed", "5"});
        QVERIFY(port != 0);
        const QStringList lines = receiveLines(port, 40);
        QCOMPARE(lines.size(), 40);
        // Fields 1@ to 13@ must appear in order, 7@ to 10@ must be empty, and 11@ must be 1, 2 or
        // 3. Group 1 captures field 6, which must count 1, 2, 3 and so on, so a line lost or
        // repeated across a reconnect breaks the sequence.
        const QRegularExpression form(QStringLiteral(
            "^\\^C_SMDR\\|1@\\|\\d{4}-\\d\\d-\\d\\d\\|2@\\|\\d\\d:\\d\\d:\\d\\d\\|3@\\|\\d+\\|4@\\|\\d+\\|5@"
            "\\|\\d+"
            "\\|6@\\|(\\d+)\\|7@\\|\\|8@\\|\\|9@\\|\\|10@\\|\\|11@\\|[123]\\|12@\\|\\d+\\|13@\\|$"));
        for (int i = 0; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = form.match(lines.at(i));
            QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
            QCOMPARE(match.captured(1).toInt(), i + 1);
        }
        QByteArray output;
        // Each readAll consumes what it reads, so the output is collected across retries until
        // "done 40" appears.
        QTRY_VERIFY_WITH_TIMEOUT((output += exchange.readAllStandardOutput()).contains("done 40"), kWait);
        // The exchange keeps running and holding its port after it finishes, so it must be killed.
        exchange.kill();
        exchange.waitForFinished(kWait);
        // The error stream is read only after the process has ended, so every drop message has
        // arrived.
        QCOMPARE(exchange.readAllStandardError().count("dropping"), 5);
    }

    void exchangeSendsAScript() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile script(dir.filePath(QStringLiteral("lines.txt")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script holds a line ending in CR LF, an empty line, and a line with two bytes above
        // 0x7F that ends in a bare LF.
        script.write("^C_SMDR|1@|2024-10-05|2@|14:30:12|3@|101|\r\n\n^C_SMDR|3@|\xe2\xee|4@|\n");
        script.close();
        QProcess exchange;
        const quint16 port = startExchange(exchange, {"--script", script.fileName(), "--rate", "0"});
        QVERIFY(port != 0);
        // Expected results: the CR is stripped, the empty line is kept as a pending line, and each
        // high byte becomes one Latin-1 character.
        QCOMPARE(receiveLines(port, 3), QStringList({"^C_SMDR|1@|2024-10-05|2@|14:30:12|3@|101|", "",
                                                     QString::fromLatin1("^C_SMDR|3@|\xe2\xee|4@|")}));
        exchange.kill();
        exchange.waitForFinished(kWait);
    }

    void recorderWritesNamedRecordings() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("Rec1"));
        QProcess recorder;
        support::ownHelper(recorder, QStringLiteral("simrecorder"), support::HelperOutput::ReadOutput);
        // Two recordings of one second each. The expected names carry the calling text, a counter
        // of 1 and 2, the start time (two seconds later for the second file), and OUT from
        // --direction out.
        recorder.start(toolPath(QStringLiteral("simrecorder")),
                       {"--folder", folder, "--count", "2", "--seconds", "1", "--start",
                        "2024-10-05 14:30:12", "--calling", "ANONYMOUS", "--direction", "out"});
        QVERIFY(recorder.waitForFinished(kWait));
        QCOMPARE(recorder.exitCode(), 0);
        const QStringList names = {"B-1A-ANONYMOUS-101-B1-1-05.10.2024-14.30.12-0A1OUT.WAV",
                                   "B-1A-ANONYMOUS-101-B1-2-05.10.2024-14.30.14-0A1OUT.WAV"};
        // Sorting by name keeps the comparison independent of directory order.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), names);
        const QStringList printed =
            QString::fromLocal8Bit(recorder.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(printed, QStringList({QDir(folder).filePath(names[0]), QDir(folder).filePath(names[1])}));

        QFile file(QDir(folder).filePath(names[0]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray wave = file.readAll();
        // A 44-byte header plus 16000 data bytes, which is 1 s × 8000 samples/s × 2 bytes per
        // 16-bit mono sample.
        QCOMPARE(wave.size(), 44 + 16000);
        QCOMPARE(wave.left(4), QByteArray("RIFF"));
        // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes
        // plus the data.
        QCOMPARE(le32(wave, 4), 36u + 16000u);
        QCOMPARE(wave.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(le16(wave, 20), 1); // PCM
        QCOMPARE(le16(wave, 22), 1); // mono
        QCOMPARE(le32(wave, 24), 8000u);
        QCOMPARE(le16(wave, 34), 16);
        QCOMPARE(wave.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(wave, 40), 16000u);
        // Fewer than half the data bytes may be zero, so a file of silence fails.
        QVERIFY(wave.mid(44).count('\0') < 16000 / 2);
    }

    // A slow recorder leaves a file that grows and has no sizes in its header until it is done.
    void recorderWritesSlowly() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess recorder;
        support::ownHelper(recorder, QStringLiteral("simrecorder"), support::HelperOutput::ReadOutput);
        recorder.start(toolPath(QStringLiteral("simrecorder")),
                       {"--folder", dir.path(), "--seconds", "2", "--slow", "5", "--direction", "in"});
        QVERIFY(recorder.waitForStarted(kWait));
        QString path;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList found = QDir(dir.path()).entryList(QDir::Files);
                if (!found.isEmpty())
                    path = dir.filePath(found.first());
                return !path.isEmpty();
            },
            kWait));
        // --direction in gives the IN suffix, next to the OUT suffix seen in the other case.
        QVERIFY(path.endsWith(QStringLiteral("-0A2IN.WAV")));
        QFile file(path);
        // Waits for a whole header before reading size fields from it.
        QVERIFY(QTest::qWaitFor([&] { return file.size() >= 44; }, kWait));
        bool sawUnfinished = false;
        // Reopens the file on each pass, so every read sees what the recorder has written so far.
        while (recorder.state() != QProcess::NotRunning) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray header = file.read(44);
            file.close();
            // The size check guards le32; a data size of 0 in a full header shows the header was
            // read before it was completed.
            sawUnfinished = sawUnfinished || (header.size() == 44 && le32(header, 40) == 0);
            QTest::qWait(50);
        }
        QVERIFY(sawUnfinished);
        QCOMPARE(recorder.exitCode(), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray wave = file.readAll();
        // Two seconds give 32000 data bytes, and the final header must hold the real sizes.
        QCOMPARE(wave.size(), 44 + 32000);
        QCOMPARE(le32(wave, 40), 32000u);
        QCOMPARE(le32(wave, 4), 36u + 32000u);
    }
};

LINVARO_TEST_MAIN(TestTools)
#include "test_tools.moc"
