/*
 * Tests the intake of recordings in two stages, each driven by calling its timer slot by hand. The
 * scan's TMCautaMesTimer moves a recorder file out of its recorder folder into Messages as an M1_
 * message plus an A1_ audio copy. The dispatcher's TMVerificaTimer then reads those messages into
 * the day's records and the audio store, and removes them. Every test builds a fresh Intake
 * fixture, places files, ticks the timers and checks the files left behind, the message text, the
 * timer intervals and the events logged.
 */
#include "support.h"
#include "test_intake_fixture.h"

#include "core/recorderfile.h"
#include "platform/formats/formats.h"

#include <QProcess>

using fixture::Intake;
using fixture::text;

namespace {

// The day that every message and recorder name below falls on; the day(), audio() and dayLog()
// lookups are keyed by it.
const QDate kDay(2024, 10, 5);

// Only the .msg files, sorted by name, so the audio copies beside them are not counted.
QStringList messageFiles(const Intake& in) {
    return QDir(in.messages()).entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name);
}

// Drops a message with its audio copy into Messages, its lines ended by eol.
[[nodiscard]] bool dropMessage(Intake& in, const QString& name, const QStringList& lines,
                               const QByteArray& audio = {}, const QString& eol = QStringLiteral("\r\n")) {
    return fixture::writeFile(in.messages() + name, (lines.join(eol) + eol).toUtf8()) &&
           (lines.size() < 7 ||
            fixture::writeFile(in.messages() + lines.at(6), audio.isEmpty() ? fixture::wave(1) : audio));
}

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { fmt::applyFixedFormats(); }

    void fileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines"); // line 7 is checked apart; empty: no message
        const QString date = QStringLiteral("2024-10-05");
        const QString time = QStringLiteral("14:30:12");
        QTest::newRow("incoming") << "B-1A-555-101-B1-7-05.10.2024-14.30.12-0A45IN.wav"
                                  << QStringList{date, time, "11AB1", "00:00:45", "101", "555", "", "INC"};
        QTest::newRow("lower case") << "b-1a-555-101-b1-7-05.10.2024-14.30.12-0a45in.wav"
                                    << QStringList{date, time, "11AB1", "00:00:45", "101", "555", "", "INC"};
        // Upper case .WAV and OUT are taken as well, and the 120 of this name gives a length of
        // 00:02:00.
        QTest::newRow("outgoing") << "B-1A-555-101-B1-7-05.10.2024-14.30.12-120OUT.WAV"
                                  << QStringList{date, time, "11AB1", "00:02:00", "555", "101", "", "OUT"};
        // ANONYMOUS leaves the caller's number empty, on whichever side the direction puts the
        // caller.
        QTest::newRow("anonymous caller, incoming")
            << "B-1A-ANONYMOUS-101-B1-7-05.10.2024-14.30.12-0A45IN.wav"
            << QStringList{date, time, "11AB1", "00:00:45", "101", "", "", "INC"};
        QTest::newRow("anonymous caller, outgoing")
            << "B-1A-ANONYMOUS-101-B1-7-05.10.2024-14.30.12-0A45OUT.wav"
            << QStringList{date, time, "11AB1", "00:00:45", "", "101", "", "OUT"};
        // Without IN or OUT the message falls back to INC with a zero length, as it does for a
        // negative length in the next row.
        QTest::newRow("no direction")
            << "B-1A-555-101-B1-7-05.10.2024-14.30.12-xyz.WAV"
            << QStringList{date, time, "11AB1", "00:00:00", "101", "555", "", "INC"};
        QTest::newRow("negative length")
            << "B-1A-555-101-B1-7-05.10.2024-14.30.12--5IN.wav"
            << QStringList{date, time, "11AB1", "00:00:00", "101", "555", "", "INC"};
        // Even a name with too few fields yields a message, with an empty date "--", an empty time
        // "::" and the shorter key 11A.
        QTest::newRow("too few fields")
            << "B-1A-555.wav" << QStringList{"--", "::", "11A", "00:00:00", "", "", "", "INC"};
        // A name that does not match yields no message, but the file is still taken out of the
        // recorder folder (checked before the branch below).
        QTest::newRow("not a recorder name") << "rec1.wav" << QStringList{};
    }
    void fileNames() {
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        Intake in;
        const QByteArray audio = fixture::wave(2, 5);
        QVERIFY(fixture::writeFile(in.recorder() + name, audio));
        in.scan->TMCautaMesTimer(); // the first look at a file only notes it
        QCOMPARE(in.files(in.recorder()).size(), 1);
        // The second tick takes the file, whatever its name.
        in.scan->TMCautaMesTimer();
        QVERIFY(in.files(in.recorder()).isEmpty());
        const QStringList msgs = messageFiles(in);
        if (lines.isEmpty()) {
            QVERIFY(in.files(in.messages()).isEmpty());
            return;
        }
        QCOMPARE(msgs.size(), 1);
        QVERIFY(msgs.first().startsWith(QStringLiteral("M1_")));
        // The 25 characters after "M1_" are the message's key; the audio copy carries the same key
        // after "A1_" and must hold the exact bytes written.
        const QString key = msgs.first().mid(3, 25);
        const QString copy = QStringLiteral("A1_") + key + QStringLiteral(".wav");
        QCOMPARE(fixture::readFile(in.messages() + copy), audio);
        lines[6] = copy;
        QCOMPARE(QString::fromUtf8(fixture::readFile(in.messages() + msgs.first())),
                 lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        // Once the message is written, no recording lines are left pending in the shared state.
        QVERIFY(in.ctx->state.RecordingMessageLines.isEmpty());
    }

    // A file in slot 2, set to another model, stays where it is after three ticks, and no message
    // appears. The dispatcher, idle at 30 s, is brought forward to 100 ms, while the scan's own
    // timer stays at 30 s.
    void otherModelsAreOnlyLookedInto() {
        Intake in;
        in.models[2] = 2;
        QVERIFY(fixture::writeFile(in.recorder(2) + "B-1A-555-101-B1-7-05.10.2024-14.30.12-0A45IN.wav",
                                   fixture::wave(1)));
        QTimer& dispatcher = *in.dispatcher->TMVerifica;
        QCOMPARE(dispatcher.interval(), 30000);
        for (int i = 0; i < 3; ++i)
            in.scan->TMCautaMesTimer();
        QCOMPARE(in.files(in.recorder(2)).size(), 1);
        QVERIFY(in.files(in.messages()).isEmpty());
        QCOMPARE(dispatcher.interval(), 100);
        QCOMPARE(in.scan->TMCautaMes->interval(), 30000);
        // Only an idle dispatcher is pulled forward.
        dispatcher.setInterval(1000);
        // A dispatcher already set to a shorter interval is left as it is.
        in.scan->TMCautaMesTimer();
        QCOMPARE(dispatcher.interval(), 1000);
    }

    // Slot 1 points to a folder that does not exist; slot 3 has model 0 and points at slot 2's
    // folder. Both are passed over: no message appears and both timers stay at their idle 30 s.
    void slotsWithoutFolderOrModelAreSkipped() {
        Intake in;
        in.folders[1] = in.app + QStringLiteral("missing/");
        in.models[3] = 0;
        in.folders[3] = in.recorder(2);
        QVERIFY(fixture::writeFile(in.recorder(2) + "B-1A-5-1-B1-7-05.10.2024-14.30.12-0A45IN.wav",
                                   fixture::wave(1)));
        in.scan->TMCautaMesTimer();
        in.scan->TMCautaMesTimer();
        QCOMPARE(in.scan->TMCautaMes->objectName(), QStringLiteral("TMCautaMes"));
        QCOMPARE(in.scan->TMCautaMes->interval(), 30000);
        QCOMPARE(in.dispatcher->TMVerifica->interval(), 30000);
        QVERIFY(in.files(in.messages()).isEmpty());
    }

    // The first tick only notes the three files, but it already sets the scan to 100 ms. Each
    // later tick takes exactly one file: after the second tick 2 are left and 1 message exists.
    // When none are left, the scan falls back to 30 s.
    void oneFilePerTick() {
        Intake in;
        for (int i = 1; i <= 3; ++i)
            QVERIFY(fixture::writeFile(
                in.recorder() + QStringLiteral("B-1A-555-101-B1-%1-05.10.2024-14.30.1%1-0A45IN.wav").arg(i),
                fixture::wave(1)));
        in.scan->TMCautaMesTimer();
        QCOMPARE(in.scan->TMCautaMes->interval(), 100);
        for (int left : {2, 1, 0}) {
            in.scan->TMCautaMesTimer();
            QCOMPARE(in.files(in.recorder()).size(), left);
            QCOMPARE(messageFiles(in).size(), 3 - left);
            QCOMPARE(in.scan->TMCautaMes->interval(), left > 0 ? 100 : 30000);
        }
    }

    // A recorder still writing: nothing is taken until the file is finished, and then all of it.
    void slowlyWrittenFileIsTakenWhenComplete() {
        Intake in;
        in.scan->Watch.StableMs = 1000;
        QProcess recorder;
        support::ownHelper(recorder, QStringLiteral("simrecorder"), support::HelperOutput::ReadOutput);
        recorder.start(
            QStringLiteral(LINVARO_TOOLS_DIR "/simrecorder"),
            {"--folder", in.recorder(), "--seconds", "6", "--slow", "3", "--start", "2024-10-05 10:00:00"});
        QVERIFY(recorder.waitForStarted());
        // Counts the ticks made while the helper still ran and a file was there, yet no message
        // appeared. At least one is required, which proves a half-written file was declined.
        int declinedWhileWriting = 0;
        QElapsedTimer waited;
        waited.start();
        while (messageFiles(in).isEmpty() && waited.elapsed() < 60000) {
            const bool writing =
                recorder.state() != QProcess::NotRunning && !in.files(in.recorder()).isEmpty();
            in.scan->TMCautaMesTimer();
            if (writing && messageFiles(in).isEmpty())
                ++declinedWhileWriting;
            QTest::qWait(100);
        }
        if (recorder.state() != QProcess::NotRunning)
            QVERIFY(recorder.waitForFinished(30000));
        QCOMPARE(recorder.exitCode(), 0);
        QVERIFY(declinedWhileWriting > 0);
        // The helper prints the name of the file it wrote.
        const QString written = QString::fromLocal8Bit(recorder.readAllStandardOutput()).trimmed();
        QVERIFY(written.endsWith(QStringLiteral("IN.WAV")));
        const QStringList copies = QDir(in.messages()).entryList({QStringLiteral("*.wav")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        const QByteArray copy = fixture::readFile(in.messages() + copies.first());
        // A 44-byte header plus 16000 bytes for each of the 6 seconds asked for, 96044 bytes: the
        // whole recording was copied, not a prefix of it.
        QCOMPARE(copy.size(), 44 + 6 * 16000);
        QVERIFY(RecorderFileWatch::completeWave(in.messages() + copies.first()));
        QVERIFY(in.files(in.recorder()).isEmpty());
    }

    // In the 44-byte header of fixture::wave, bytes 4 to 7 hold the RIFF size and bytes 40 to 43
    // the data size. The rows zero both sizes, set the data size to the largest positive 32-bit
    // value, or insert a 12-byte LIST chunk ahead of the data chunk.
    void completeWave_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("complete");
        const QByteArray full = fixture::wave(1);
        QByteArray sizesZero = full;
        sizesZero.replace(4, 4, QByteArray(4, '\0'));
        sizesZero.replace(40, 4, QByteArray(4, '\0'));
        QByteArray riffOnly = full;
        riffOnly.replace(40, 4, QByteArray("\xff\xff\xff\x7f", 4));
        QByteArray withList = full;
        withList.insert(36, QByteArray("LIST\x04\0\0\0abcd", 12));
        char riff[4];
        // The RIFF size is rewritten as the new length minus 8, so the file stays consistent. A
        // complete result then shows that the check finds the data chunk after the LIST chunk, not
        // at a fixed offset.
        qToLittleEndian<quint32>(quint32(withList.size() - 8), riff);
        withList.replace(4, 4, QByteArray(riff, 4));
        QTest::newRow("complete") << full << true;
        QTest::newRow("sizes not yet written") << sizesZero << false;
        // Cut 100 bytes short, so the header promises more data than the file holds.
        QTest::newRow("data still arriving") << full.left(full.size() - 100) << false;
        QTest::newRow("data size beyond the file") << riffOnly << false;
        QTest::newRow("a chunk before the data") << withList << true;
        QTest::newRow("not a wave") << QByteArray("hello, this is not a recording") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void completeWave() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, complete);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.wav"));
        QVERIFY(fixture::writeFile(path, bytes));
        QCOMPARE(RecorderFileWatch::completeWave(path), complete);
    }

    // The file has a RIFF header with zero sizes and 500 filler bytes, so it never passes as a
    // complete wave. Two ticks leave it in place; it is taken only after it stays unchanged, with
    // UnsettledMs set to 300 here.
    void aFileThatNeverLooksCompleteIsTakenOnceItStaysTheSame() {
        Intake in;
        in.scan->Watch.UnsettledMs = 300;
        QVERIFY(fixture::writeFile(in.recorder() + "B-1A-555-101-B1-7-05.10.2024-14.30.12-0A45IN.wav",
                                   QByteArray("RIFF\0\0\0\0WAVE", 12) + QByteArray(500, 'x')));
        in.scan->TMCautaMesTimer();
        in.scan->TMCautaMesTimer();
        QCOMPARE(in.files(in.recorder()).size(), 1);
        // The comma expression ticks the scan on every try of the wait.
        QTRY_VERIFY_WITH_TIMEOUT((in.scan->TMCautaMesTimer(), in.files(in.recorder()).isEmpty()), 30000);
        QCOMPARE(messageFiles(in).size(), 1);
    }

    void failedCopyKeepsTheRecording() {
        Intake in;
        const QString name = "B-1A-555-101-B1-7-05.10.2024-14.30.12-0A45IN.wav";
        QVERIFY(fixture::writeFile(in.recorder() + name, fixture::wave(1)));
        QVERIFY(QDir(in.messages()).removeRecursively());
        // A plain file named Messages stands where the folder should be, so copying into it fails.
        QVERIFY(fixture::writeFile(in.app + "Messages", "a file where the folder should be"));
        in.scan->TMCautaMesTimer();
        in.scan->TMCautaMesTimer();
        QCOMPARE(in.files(in.recorder()), QStringList{name});
        // After the failure the scan backs off to 120 s, keeps the recording, and logs one event
        // naming the file.
        QCOMPARE(in.scan->TMCautaMes->interval(), 120000);
        QCOMPARE(in.events.size(), 1);
        QVERIFY(in.events.first().contains(name));

        QVERIFY(QFile::remove(in.app + "Messages"));
        // Once the obstacle is removed, a single further tick takes the recording, which was
        // already noted, and leaves one message in Messages.
        in.scan->TMCautaMesTimer();
        QVERIFY(in.files(in.recorder()).isEmpty());
        QCOMPARE(messageFiles(in).size(), 1);
    }

    // A recorder file that cannot be read holds the scan back and is tried again at every tick, 120 s
    // apart; the events window tells once which file it is and why, so that it can be mended.
    void unreadableFileIsToldOnce_data() {
        QTest::addColumn<QString>("target"); // the recorder file is a link to it
        QTest::addColumn<QString>("reason");
        // The kernel's setting that only takes writes: even root may not open it to read.
        QTest::newRow("cannot be opened") << "/proc/sys/vm/drop_caches"
                                          << "Permission denied";
        // The loopback's link speed, which it has none of: it opens, and then the read fails. Its size,
        // a page, is what the copy falls short of.
        QTest::newRow("opens, then fails to read") << "/sys/class/net/lo/speed"
                                                   << "Invalid argument";
    }
    void unreadableFileIsToldOnce() {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        Intake in;
        in.scan->Watch.UnsettledMs = 0;
        const QString path = in.recorder() + "B-1A-555-101-B1-7-05.10.2024-14.30.12-0A45IN.wav";
        QFile probe(target);
        char byte = 0;
        // The test needs a target that exists but cannot be read. Where it can be read, or is
        // missing, the row is skipped.
        if (!QFileInfo(target).isFile() || (probe.open(QIODevice::ReadOnly) && probe.read(&byte, 1) >= 0))
            QSKIP(qPrintable(target + " is missing or can be read here"));
        // The recorder file name is a symbolic link, so every attempt to read it reaches the
        // target.
        QVERIFY(QFile::link(target, path));
        for (int i = 0; i < 4; ++i)
            in.scan->TMCautaMesTimer();
        QCOMPARE(in.scan->TMCautaMes->interval(), 120000);
        const QString notTaken = "Recording not taken from the recorder folder, will retry : " + path;
        // Over four ticks, the retry line is logged every time, while the line giving the reason
        // appears only once, second in the list.
        QCOMPARE(in.events,
                 (QStringList{notTaken, "The recorder file cannot be read : " + path + " (" + reason + ")",
                              notTaken, notTaken}));

        QVERIFY(QFile::remove(path));
        QVERIFY(fixture::writeFile(path, fixture::wave(1)));
        in.scan->TMCautaMesTimer();
        in.scan->TMCautaMesTimer();
        QVERIFY(in.files(in.recorder()).isEmpty());
        QCOMPARE(messageFiles(in).size(), 1);
        // The good file is taken without adding any event: the count stays at the four above.
        QCOMPARE(in.events.size(), 4);
    }

    void shortMessageTakesTheDefaults_data() {
        QTest::addColumn<QString>("eol");
        QTest::addColumn<int>("minimum");
        QTest::newRow("CR LF, stored") << "\r\n" << 0;
        QTest::newRow("LF, stored") << "\n" << 0;
        QTest::newRow("CR, stored") << "\r" << 0;
        QTest::newRow("shorter than the minimum") << "\r\n" << 5;
    }
    // The message has only three lines (date, time and key), ended by each kind of line break in
    // turn.
    void shortMessageTakesTheDefaults() {
        QFETCH(QString, eol);
        QFETCH(int, minimum);
        Intake in;
        // The minimum recording time is set to the row's seconds. With 5, the defaulted length of
        // 00:00:00 falls short: nothing is stored and nothing is logged. With 0, one record is
        // stored.
        in.ctx->state.match.MinRecordingTime = QTime(0, 0).addSecs(minimum);
        QVERIFY(dropMessage(in, "M1_x.msg", {"2024-10-05", "10:00:00", "11AB1"}, {}, eol));
        in.dispatcher->TMVerificaTimer();
        // The message is removed from Messages whether or not it was stored.
        QVERIFY(in.files(in.messages()).isEmpty());
        const auto day = in.day(kDay);
        if (minimum > 0) {
            QVERIFY(day.isEmpty());
            QVERIFY(in.events.isEmpty());
            return;
        }
        QCOMPARE(day.size(), 1);
        QCOMPARE(text(day.first(), "C7"), QStringLiteral("00:00:00"));
        QCOMPARE(text(day.first(), "C8"), QStringLiteral("Recording"));
        QCOMPARE(text(day.first(), "C10"), QStringLiteral("0"));
        // No audio copy was named: the audio store holds the id with no audio.
        QCOMPARE(in.audio(kDay, "101").size(), 1);
    }

    void channelKeyNamesTheLine_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("audioLine");
        QTest::addColumn<QString>("c3");
        QTest::addColumn<QString>("c5");
        QTest::addColumn<int>("c11");
        QTest::newRow("extension E101") << "11AB1"
                                        << "101"
                                        << "101"
                                        << "" << 0;
        // A lower-case key still finds its line.
        QTest::newRow("trunk T0721, any case") << "11ab2"
                                               << "0721"
                                               << "555"
                                               << "0721" << 1;
        QTest::newRow("trunk numbered E1") << "11AB3"
                                           << "E1"
                                           << "555"
                                           << "E1" << 1;
    }
    void channelKeyNamesTheLine() {
        QFETCH(QString, key);
        QFETCH(QString, audioLine);
        QFETCH(QString, c3);
        QFETCH(QString, c5);
        QFETCH(int, c11);
        // Three lines for the fixture; the two given true, 0721 and E1, are the rows expected with
        // C11 set to 1 and the number 555 in C3.
        Intake in({{QStringLiteral("101"), false, 1, 1},
                   {QStringLiteral("0721"), true, 1, 2},
                   {QStringLiteral("E1"), true, 1, 3}});
        const QByteArray audio = fixture::wave(1, 3);
        QVERIFY(dropMessage(in, "M1_x.msg",
                            {"2024-10-05", "10:00:00", key, "00:00:40", "555", "0722", "A1_x.wav", "OUT"},
                            audio));
        in.dispatcher->TMVerificaTimer();
        const auto day = in.day(kDay);
        QCOMPARE(day.size(), 1);
        QCOMPARE(text(day.first(), "C3"), c3);
        QCOMPARE(text(day.first(), "C5"), c5);
        QCOMPARE(day.first().value("C11").toInt(), c11);
        QCOMPARE(text(day.first(), "C10"), QStringLiteral("5"));
        const auto stored = in.audio(kDay, audioLine);
        QCOMPARE(stored.size(), 1);
        // The audio copy's bytes come back unchanged from the audio store, under the line that the
        // key names.
        QCOMPARE(stored.first().value("C1").toByteArray(), audio);
        QVERIFY(in.files(in.messages()).isEmpty());
    }

    // The key 19XY names no line. The result is a single "ignored" event, no day log file, and the
    // message removed.
    void unknownChannelStoresNothing() {
        Intake in;
        QVERIFY(
            dropMessage(in, "M1_x.msg",
                        {"2024-10-05", "10:00:00", "19XY", "00:00:40", "555", "0722", "A1_x.wav", "INC"}));
        in.dispatcher->TMVerificaTimer();
        QCOMPARE(in.events, QStringList{QStringLiteral("Recording ignored, line not recorded : 19XY")});
        QVERIFY(!QFileInfo::exists(in.dayLog(kDay)));
        QVERIFY(in.files(in.messages()).isEmpty());
    }

    // With the fixture's minimum, a length of 00:00:05 is stored and logs one event; 00:00:04
    // stores nothing and logs nothing.
    void minimumRecordingTime_data() {
        QTest::addColumn<QString>("length");
        QTest::addColumn<bool>("stored");
        QTest::newRow("as long as the minimum") << "00:00:05" << true;
        QTest::newRow("a second shorter") << "00:00:04" << false;
    }
    void minimumRecordingTime() {
        QFETCH(QString, length);
        QFETCH(bool, stored);
        Intake in;
        QVERIFY(dropMessage(in, "M1_x.msg",
                            {"2024-10-05", "10:00:00", "11AB1", length, "101", "555", "A1_x.wav", "INC"}));
        in.dispatcher->TMVerificaTimer();
        QCOMPARE(in.day(kDay).size(), stored ? 1 : 0);
        QCOMPARE(in.events.size(), stored ? 1 : 0);
        QVERIFY(in.files(in.messages()).isEmpty());
    }

    // The message names its audio as ../keep.wav, a path outside Messages. The file there must
    // survive, and the record is still stored.
    void audioCopyStaysInsideMessages() {
        Intake in;
        const QString outside = in.app + "keep.wav";
        QVERIFY(fixture::writeFile(outside, fixture::wave(1)));
        QVERIFY(
            dropMessage(in, "M1_x.msg",
                        {"2024-10-05", "10:00:00", "11AB1", "00:00:30", "101", "555", "../keep.wav", "INC"}));
        in.dispatcher->TMVerificaTimer();
        QVERIFY(QFile::exists(outside));
        QCOMPARE(in.day(kDay).size(), 1);
    }
};

LINVARO_TEST_MAIN(TestRecorder)
#include "test_recorder.moc"
