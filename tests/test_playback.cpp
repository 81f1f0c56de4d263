/*
 * Tests Playback, the logic behind the play, pause, stop, seek and volume commands: first on a
 * windowless Rig that records what its hooks are told, then through the main window's actions.
 * Each test writes calls into the Records table and their WAV audio into the audio stores, selects
 * a row through the ClientDataSet1 query ordered by CNP, and triggers the Action methods. While a
 * recording plays, Playback keeps a Temp_ file with a .wav suffix in the temp folder. The tests
 * check that this file, the playing id, the timer and the captions are cleared whenever playback
 * ends: by stop, by its natural end, by seeking past the end or by a change of rights.
 */
#include "support_mainwindow.h"
#include "wavetest.h"

#include "core/callrow.h"
#include "core/keys.h"
#include "core/playback.h"
#include "mainwindow/ribbon.h"
#include "platform/audio/outputengines.h"
#include "platform/db/datasetmodel.h"
#include "wave/waveplayers.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// 8 kHz 16-bit mono samples of a soft tone, as the bytes of a WAV file.
QByteArray waveBytes(int ms) {
    TWave w;
    w.BeginRewritePCM(Mono16bit8000Hz);
    // At 8000 samples a second there are 8 samples per millisecond, each of 2 bytes: 1000 ms gives
    // 8000 samples in 16000 bytes. The value (i % 16) * 200 climbs from 0 to 3000 and repeats
    // every 16 samples; ms 0 gives a wave with no samples.
    QByteArray samples(2 * 8 * ms, '\0');
    for (int i = 0; i < 8 * ms; ++i)
        qToLittleEndian<qint16>(qint16((i % 16) * 200), samples.data() + 2 * i);
    w.Write(samples.constData(), samples.size());
    w.EndRewrite();
    return static_cast<QBuffer*>(w.Stream())->buffer();
}

// A RIFF WAVE file of one second in a format that no decoder knows.
QByteArray unknownFormatWave() {
    // Only the format tag is unusual; the other fields describe 8 kHz 16-bit mono, and 16000 data
    // bytes at 16000 bytes per second make one second.
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(0x7777, fmt.data());    // format tag
    qToLittleEndian<quint16>(1, fmt.data() + 2);     // channels
    qToLittleEndian<quint32>(8000, fmt.data() + 4);  // samples per second
    qToLittleEndian<quint32>(16000, fmt.data() + 8); // bytes per second
    qToLittleEndian<quint16>(2, fmt.data() + 12);    // block align
    qToLittleEndian<quint16>(16, fmt.data() + 14);   // bits per sample
    const QByteArray data(16000, '\x11');
    // Each chunk is its four-character id, the body length as a 32-bit little-endian number, then
    // the body; RIFF wraps WAVE and the two inner chunks.
    const auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(body.size()), size.data());
        return QByteArray(id, 4) + size + body;
    };
    return chunk("RIFF", QByteArray("WAVE") + chunk("fmt ", fmt) + chunk("data", data));
}

// An output whose start fails, as a stream that the sound server does not make.
class RefusedEngine : public audio::NullEngine {
public:
    using NullEngine::NullEngine;
    bool start() override { return false; }
};

// A recording id of 14 March 2026, numbered.
QString recordingId(int n) {
    // n is zero-padded to 8 digits after the fixed prefix, so recordingId(7) ends in 00000007.
    return QStringLiteral("20260314100000%1").arg(n, 8, 10, QLatin1Char('0'));
}

// The fields of a Records row that the tests vary; addRecord fixes the rest. A default Row, as in
// add({}), has an empty id and so no recording.
struct Row {
    QString id; // C9, empty for a call without a recording
    // Extension 201 matches the store name Rig::addRecording passes to support::storeAudio.
    QString extension = QStringLiteral("201");
    QString trunk = QStringLiteral("0721");
    // When true, the audio is looked up under the trunk rather than the extension, as
    // trunkRecordingsComeFromTheTrunksStore shows.
    bool trunkRecording = false; // C11
};

// Appends a call to Records.
void addRecord(Storage& st, const Row& r, int serial) {
    // The table is created on first use, so a fresh program folder needs no setup.
    if (!st.ABSDatabase1.tableExists(st.Tabel2.tableName()))
        st.Tabel2.createTable();
    st.Tabel2.open();
    st.Tabel2.append();
    st.Tabel2.setValue(QStringLiteral("C1"), QDate(2026, 3, 14));
    // The seconds come from serial % 60, so rows added one after another differ in time.
    st.Tabel2.setValue(QStringLiteral("C2"), QTime(10, 0, serial % 60));
    st.Tabel2.setValue(QStringLiteral("C3"), r.extension);
    st.Tabel2.setValue(QStringLiteral("C4"), QStringLiteral("0740123456"));
    st.Tabel2.setValue(QStringLiteral("C5"), r.trunk);
    st.Tabel2.setValue(QStringLiteral("C8"), QStringLiteral("Intrare"));
    st.Tabel2.setValue(QStringLiteral("C9"), r.id);
    st.Tabel2.setValue(QStringLiteral("C10"), QStringLiteral("1"));
    st.Tabel2.setValue(QStringLiteral("C11"), r.trunkRecording);
    st.Tabel2.setValue(QStringLiteral("C12"), QStringLiteral(".wav"));
    // CNP is serial zero-padded to 25 digits, and the query orders by CNP, so text order matches
    // the order of adding: serial 1 is row 0, serial 2 is row 1.
    st.Tabel2.setValue(QStringLiteral("CNP"), QStringLiteral("%1").arg(serial, 25, 10, QLatin1Char('0')));
    st.Tabel2.post();
    st.Tabel2.close();
}

// Names of the playback temp files in the temp folder; the tests use it to show that none are left
// behind.
QStringList tempFiles(const Storage& st) {
    return QDir(st.TempFolder).entryList({QStringLiteral("Temp_*")}, QDir::Files);
}

// The playback of a program folder without a window: calls in Records, their audio in the audio
// stores, the grid's query on them, and what the hooks were told.
struct Rig {
    // program is declared first so that its context exists before st and pb are bound to it, since
    // members are built in declaration order.
    support::ProgramFixture program;
    Storage& st = program.ctx->storage;
    Playback pb{*program.ctx};
    // Handed to Playback as TMDurata; its becoming active is what playRow waits for.
    QTimer durata;
    PlaybackCommands shown;
    // position and volume start as "unset", so a test can tell a hook that was never called from
    // one that cleared the text.
    QString position = QStringLiteral("unset");
    QString volume = QStringLiteral("unset");
    int repaints = 0;
    int serial = 0;

    Rig() {
        auto& text = program.ctx->state.MessageText;
        // Loads MessageText entries 11 to 13 from the translations ID0140 to ID0142, since 129 +
        // 11 = 140.
        for (int i = 11; i <= 13; ++i)
            text[size_t(i)] =
                program.ctx->GetTranslation(QStringLiteral("ID%1").arg(129 + i, 4, 10, QLatin1Char('0')));
        durata.setInterval(1000);
        pb.TMDurata = &durata;
        pb.ShowCommands = [this](const PlaybackCommands& c) { shown = c; };
        pb.ShowPosition = [this](const QString& t) { position = t; };
        pb.ShowVolume = [this](const QString& t) { volume = t; };
        pb.RepaintGrid = [this] { ++repaints; };
        // Granting rights last makes Playback report the idle commands through ShowCommands, which
        // playPauseResumeStop checks before anything plays.
        pb.rightsChanged(true);
    }

    // A call whose recording of ms milliseconds is stored under its extension; its row number, or
    // -1 with the test failed when the audio could not be stored.
    int addRecording(int ms) {
        // The id uses serial + 1, the serial that add is about to assign, so every recording gets
        // an id of its own.
        const QString id = recordingId(serial + 1);
        if (!support::storeAudio(st, id, QStringLiteral("201"), waveBytes(ms))) {
            QTest::qFail("The recording's audio could not be stored", __FILE__, __LINE__);
            return -1;
        }
        return add({id});
    }
    int add(const Row& r) {
        addRecord(st, r, ++serial);
        // Rows count from 0 in CNP order, so the call with serial n is row n - 1.
        return serial - 1;
    }
    void select(int row) {
        db::Query& q = st.ClientDataSet1;
        // The query is opened only on the first selection, with SQL ordered by CNP.
        if (!q.active()) {
            q.setSql(QStringLiteral("Select * from \"Records\"\r\nOrder by CNP ASC"));
            q.open();
        }
        q.moveTo(row);
    }
    QString idOf(int row) {
        select(row);
        return st.ClientDataSet1.text(QStringLiteral("C9"));
    }
    // Plays the row and waits for the device's open notification.
    bool playRow(int row) {
        select(row);
        pb.Action5Execute();
        return QTest::qWaitFor([this] { return durata.isActive(); }, 10000);
    }
    TAudioPlayer& player() { return *pb.AudioPlayer1; }
    bool ended() {
        // Waits up to 15 s for the player to become inactive, which stop, natural end and the end
        // seek all lead to.
        return QTest::qWaitFor([this] { return !player().Active(); }, 15000);
    }
    // Pauses and moves to ms, where a paused player stays.
    void pauseAt(quint32 ms) {
        pb.Action19Execute();
        player().SetPosition(ms);
    }
};

// Each triple is play, pause and control, the order toString prints: idle offers only play,
// playing offers pause and control, paused offers play and control, and without rights nothing is
// offered.
constexpr PlaybackCommands kIdle{true, false, false};
constexpr PlaybackCommands kPlaying{false, true, true};
constexpr PlaybackCommands kPaused{true, false, true};
constexpr PlaybackCommands kNone{false, false, false};

} // namespace

namespace QTest {
// Lets QCOMPARE print PlaybackCommands on a mismatch; the text is copied with qstrdup because
// QTest releases it with delete[].
template <> char* toString(const PlaybackCommands& c) {
    return qstrdup(QStringLiteral("play %1 pause %2 control %3")
                       .arg(c.play)
                       .arg(c.pause)
                       .arg(c.control)
                       .toLatin1()
                       .constData());
}
} // namespace QTest

class TestPlayback : public QObject {
    Q_OBJECT
private slots:
    void playPauseResumeStop();
    void naturalEndThenNextRecording();
    void trunkRecordingsComeFromTheTrunksStore();
    void rowsThatPlayNothing_data();
    void rowsThatPlayNothing();
    void seeking_data();
    void seeking();
    void toEndOfAShortRecordingEndsIt();
    void volumeSteps();
    void commandsFollowRights();
    void mainWindow();
};

void TestPlayback::playPauseResumeStop() {
    Rig r;
    const int first = r.addRecording(8000);
    const int second = r.addRecording(8000);
    const int none = r.add({});
    QCOMPARE(r.shown, kIdle);

    QVERIFY(r.playRow(first));
    const QString firstId = r.idOf(first);
    QCOMPARE(r.pb.PlayingRecordingId, firstId);
    QCOMPARE(r.shown, kPlaying);
    QVERIFY(r.repaints >= 1);
    // While playing, the temp file lives in TempFolder with the Temp_ prefix and a .wav suffix.
    const QString temp = r.pb.PlaybackTempFile;
    QVERIFY(temp.startsWith(r.st.TempFolder + QStringLiteral("Temp_")));
    QVERIFY(temp.endsWith(QStringLiteral(".wav")));
    QVERIFY(QFile::exists(temp));
    // Only the first digit of the seconds is fixed, since the position may already have moved; the
    // 8 s recording shows a duration of 00:00:08, and the volume starts at 50 %.
    QVERIFY2(r.position.startsWith(QStringLiteral("Poziţie: 00:00:0")), qPrintable(r.position));
    QVERIFY2(r.position.endsWith(QStringLiteral(" / Durată: 00:00:08")), qPrintable(r.position));
    QCOMPARE(r.volume, QStringLiteral("Volum: 50 %"));

    QVERIFY(QTest::qWaitFor([&] { return r.player().Position() >= 300; }, 5000));
    r.pb.Action19Execute();
    QCOMPARE(r.shown, kPaused);
    const quint32 pausedAt = r.player().Position();
    QVERIFY(wavetest::anotherPlayerPlayed(300));
    // The paused position must be unchanged after the wait in anotherPlayerPlayed.
    QCOMPARE(r.player().Position(), pausedAt);

    // A row without a recording does nothing, also while a recording is paused.
    r.select(none);
    r.pb.Action5Execute();
    QVERIFY(r.player().Paused());
    QCOMPARE(r.shown, kPaused);

    // Another row's play resumes the paused recording; the other one is not loaded.
    r.select(second);
    r.pb.Action5Execute();
    QVERIFY(!r.player().Paused());
    QCOMPARE(r.shown, kPlaying);
    QCOMPARE(r.pb.PlayingRecordingId, firstId);
    QCOMPARE(r.pb.PlaybackTempFile, temp);
    QCOMPARE(tempFiles(r.st).size(), 1);
    // Resuming continues from pausedAt, not from 0, and the position must then advance by more
    // than 100 ms.
    QVERIFY(r.player().Position() >= pausedAt);
    QVERIFY(QTest::qWaitFor([&] { return r.player().Position() > pausedAt + 100; }, 5000));

    const int repaints = r.repaints;
    // After stop every trace is gone: the temp file is deleted, both ids are emptied, the captions
    // are set to empty strings rather than left "unset", the timer stops, the wave is unloaded and
    // the grid is repainted again.
    r.pb.Action9Execute();
    QVERIFY(r.ended());
    QVERIFY(!QFile::exists(temp));
    QVERIFY(r.pb.PlaybackTempFile.isEmpty());
    QVERIFY(r.pb.PlayingRecordingId.isEmpty());
    QCOMPARE(r.shown, kIdle);
    QCOMPARE(r.position, QString());
    QCOMPARE(r.volume, QString());
    QVERIFY(!r.durata.isActive());
    QVERIFY(!r.player().Paused());
    QVERIFY(r.player().Wave()->Empty());
    QVERIFY(r.repaints > repaints);
}

// The end of the data is handled as a stop; the next recording gets a file of its own.
void TestPlayback::naturalEndThenNextRecording() {
    Rig r;
    const int first = r.addRecording(1200);
    const int second = r.addRecording(1200);
    // Recordings of 1.2 s reach their natural end well within the 15 s that ended waits.
    QVERIFY(r.playRow(first));
    const QString firstTemp = r.pb.PlaybackTempFile;
    QVERIFY(r.ended());
    QVERIFY(!QFile::exists(firstTemp));
    QVERIFY(r.pb.PlayingRecordingId.isEmpty());
    QCOMPARE(r.shown, kIdle);
    QCOMPARE(r.position, QString());
    QVERIFY(!r.durata.isActive());

    QVERIFY(r.playRow(second));
    QCOMPARE(r.pb.PlayingRecordingId, r.idOf(second));
    QVERIFY(r.pb.PlaybackTempFile != firstTemp);
    // Only the second recording's temp file exists, so the first one's was removed at its own end.
    QCOMPARE(tempFiles(r.st), QStringList{QFileInfo(r.pb.PlaybackTempFile).fileName()});
    QVERIFY(r.ended());
    QVERIFY(tempFiles(r.st).isEmpty());
}

void TestPlayback::trunkRecordingsComeFromTheTrunksStore() {
    Rig r;
    const QString id = recordingId(7);
    // The audio is stored only under trunk 0721, not under extension 201.
    QVERIFY(support::storeAudio(r.st, id, QStringLiteral("0721"), waveBytes(2000)));
    const int byExtension = r.add({id, QStringLiteral("201"), QStringLiteral("0721"), false});
    const int byTrunk = r.add({id, QStringLiteral("201"), QStringLiteral("0721"), true});

    // Marked as an extension recording, this row finds nothing under 201 and does not play; the
    // row with the same id marked as a trunk recording does.
    r.select(byExtension);
    r.pb.Action5Execute();
    QVERIFY(!r.player().Active());
    QVERIFY(r.playRow(byTrunk));
    QCOMPARE(r.pb.PlayingRecordingId, id);
    r.pb.Action9Execute();
    QVERIFY(r.ended());
}

void TestPlayback::rowsThatPlayNothing_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("stored"); // audio stored under the id; null: nothing stored
    QTest::addColumn<QString>("storedId");  // the id the store holds instead, when set
    QTest::addColumn<QString>("output");    // "null", or "no server" (real sound asked for), or "refused"
    QTest::addColumn<QString>("logged");    // the device error that the log must give, when set

    const QString id = recordingId(1);
    const QString null = QStringLiteral("null");
    QTest::newRow("no recording id") << QString() << QByteArray() << QString() << null << QString();
    QTest::newRow("no audio store") << id << QByteArray() << QString() << null << QString();
    // The store exists but holds a different id, so the lookup misses.
    QTest::newRow("store without the recording")
        << id << waveBytes(1000) << recordingId(2) << null << QString();
    QTest::newRow("not a wave") << id << QByteArray("RIFF but nothing more than text") << QString() << null
                                << QString();
    // QByteArray("") is empty but not null, so an empty file is stored, unlike the null arrays of
    // the first two rows.
    QTest::newRow("empty file") << id << QByteArray("") << QString() << null << QString();
    QTest::newRow("wave without data") << id << waveBytes(0) << QString() << null << QString();
    QTest::newRow("format the device cannot play")
        << id << unknownFormatWave() << QString() << null << QString();
    QTest::newRow("no sound server") << id << waveBytes(1000) << QString() << QStringLiteral("no server")
                                     << QStringLiteral("No audio output is available.");
    QTest::newRow("output that does not start")
        << id << waveBytes(1000) << QString() << QStringLiteral("refused")
        << QStringLiteral("The audio output device is in use or could not be opened.");
}

// Nothing plays, the commands stay and no temporary file is left; with no sound server, or an
// output that does not start, the device error is logged.
void TestPlayback::rowsThatPlayNothing() {
    QFETCH(QString, id);
    QFETCH(QByteArray, stored);
    QFETCH(QString, storedId);
    QFETCH(QString, output);
    QFETCH(QString, logged);
    QTemporaryDir nowhere;
    QVERIFY(nowhere.isValid());
    // The environment is saved before it is changed and put back by the guard; a PULSE_SERVER that
    // was not set is unset again rather than set to empty.
    const QByteArray audio = qgetenv("LINVARO_AUDIO");
    const QByteArray server = qgetenv("PULSE_SERVER");
    auto restore = qScopeGuard([&] {
        qputenv("LINVARO_AUDIO", audio);
        if (server.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", server);
    });
    // Declared after restore, this guard runs first and puts back the default engine maker.
    auto usualOutput = qScopeGuard([] { audio::setEngineMaker(nullptr); });
    if (output == QStringLiteral("no server")) {
        qunsetenv("LINVARO_AUDIO");
        // Points the sound server at a socket path in an empty temporary folder, where no server
        // listens.
        qputenv("PULSE_SERVER", "unix:" + nowhere.filePath(QStringLiteral("native")).toLocal8Bit());
    } else if (output == QStringLiteral("refused")) {
        // Every output made during this row is a RefusedEngine, whose start fails.
        audio::setEngineMaker([](qint64 bytesPerSecond, int frameBytes) {
            return std::make_unique<RefusedEngine>(bytesPerSecond, frameBytes);
        });
    }
    // The warning must start with "Cannot play recording" and contain the expected device error;
    // the expectation is set before anything plays.
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot play recording .*") +
                                                              QRegularExpression::escape(logged)));
    Rig r;
    // A null stored array means nothing is stored at all.
    if (!stored.isNull())
        QVERIFY(support::storeAudio(r.st, storedId.isEmpty() ? id : storedId, QStringLiteral("201"), stored));
    const int row = r.add({id});
    const int repaints = r.repaints;

    r.select(row);
    r.pb.Action5Execute();
    QVERIFY(wavetest::deviceReportsDelivered());
    QVERIFY(!r.player().Active());
    QVERIFY(r.pb.PlaybackTempFile.isEmpty());
    QVERIFY(r.pb.PlayingRecordingId.isEmpty());
    QVERIFY(tempFiles(r.st).isEmpty());
    QVERIFY(r.player().Wave()->Empty());
    QCOMPARE(r.shown, kIdle);
    // A position still "unset" and an unchanged repaint count show that no hook reported a
    // playback.
    QCOMPARE(r.position, QStringLiteral("unset"));
    QCOMPARE(r.repaints, repaints);
}

// The seek that each seeking row applies: Action10, Action11, Action17 or Action18 in that order.
enum Seek { Forward, Back, ToStart, ToEnd };

void TestPlayback::seeking_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("seek");
    QTest::addColumn<int>("to");

    // Forward moves 5 s only in the 45 s row of the 60 s recording; from 50 s, from 57 s, or on an
    // 8 s recording it stays where it was.
    QTest::newRow("forward on 8 s") << 8000 << 0 << int(Forward) << 0;
    QTest::newRow("forward at 45 s") << 60000 << 45000 << int(Forward) << 50000;
    QTest::newRow("forward at 50 s") << 60000 << 50000 << int(Forward) << 50000;
    QTest::newRow("forward at 57 s") << 60000 << 57000 << int(Forward) << 57000;
    // Back moves 5 s from 10.5 s, giving 5.5 s, but stays at 10 s and at 3 s.
    QTest::newRow("back at 10 s") << 60000 << 10000 << int(Back) << 10000;
    QTest::newRow("back at 10.5 s") << 60000 << 10500 << int(Back) << 5500;
    QTest::newRow("back at 3 s") << 8000 << 3000 << int(Back) << 3000;
    QTest::newRow("to start") << 60000 << 30000 << int(ToStart) << 0;
    // To end lands 5 s before the end: 60000 - 5000 = 55000, 8000 - 5000 = 3000 and 5000 - 5000 =
    // 0.
    QTest::newRow("to end of 60 s") << 60000 << 10000 << int(ToEnd) << 55000;
    QTest::newRow("to end of 8 s") << 8000 << 0 << int(ToEnd) << 3000;
    QTest::newRow("to end of 5 s") << 5000 << 2000 << int(ToEnd) << 0;
}

// Seeks on a paused player, whose position stands still, and rewrites the position line only.
void TestPlayback::seeking() {
    QFETCH(int, length);
    QFETCH(int, from);
    QFETCH(int, seek);
    QFETCH(int, to);
    Rig r;
    QVERIFY(r.playRow(r.addRecording(length)));
    r.pauseAt(quint32(from));
    QCOMPARE(r.player().Position(), quint32(from));
    // volume is cleared so the last checks can show that seeking did not rewrite the volume line.
    r.volume.clear();

    switch (Seek(seek)) {
    case Forward:
        r.pb.Action10Execute();
        break;
    case Back:
        r.pb.Action11Execute();
        break;
    case ToStart:
        r.pb.Action17Execute();
        break;
    case ToEnd:
        r.pb.Action18Execute();
        break;
    }
    QCOMPARE(r.player().Position(), quint32(to));
    QVERIFY(r.player().Paused());
    // The position line is rebuilt from the target and the length with keys::Calculeazadurata.
    QCOMPARE(r.position, QStringLiteral("Poziţie: %1 / Durată: %2")
                             .arg(keys::Calculeazadurata(to), keys::Calculeazadurata(length)));
    QCOMPARE(r.volume, QString());
    QCOMPARE(r.shown, kPaused);
}

// The last 5 s of a shorter recording lie before its start: it is moved to its end and playback
// ends there as at the natural end, paused or not.
void TestPlayback::toEndOfAShortRecordingEndsIt() {
    Rig r;
    // For 3000 ms, 5 s before the end would be -2000 ms, before the start.
    QVERIFY(r.playRow(r.addRecording(3000)));
    r.pauseAt(1000);
    const QString temp = r.pb.PlaybackTempFile;
    r.pb.Action18Execute();
    QVERIFY(r.ended());
    QVERIFY(!QFile::exists(temp));
    QCOMPARE(r.shown, kIdle);
    // The player is left at position 0.
    QCOMPARE(r.player().Position(), quint32(0));
}

// Volume and seeking act on a recording that plays.
void TestPlayback::volumeSteps() {
    Rig r;
    const int row = r.addRecording(8000);
    // While nothing plays, neither the volume nor the place where the next recording starts moves.
    r.pb.Action20Execute();
    r.pb.Action18Execute();
    r.pb.Action10Execute();
    // Action20 raised no volume and the to-end and forward presses moved nothing while idle.
    QCOMPARE(r.player().Volume(), quint16(50));
    QCOMPARE(r.player().Position(), quint32(0));
    QCOMPARE(r.volume, QStringLiteral("unset"));
    QCOMPARE(r.position, QStringLiteral("unset"));

    QVERIFY(r.playRow(row));
    // The presses made while idle did not carry over, since playback starts before 5 s.
    QVERIFY(r.player().Position() < 5000);
    r.pb.Action19Execute();
    const QString position = r.position;
    // The volume rises in steps of 10 from 50 and stops at 100; the repeated 100 checks the cap.
    for (int expected : {60, 70, 80, 90, 100, 100}) {
        r.pb.Action20Execute();
        QCOMPARE(r.player().Volume(), quint16(expected));
        QCOMPARE(r.volume, QStringLiteral("Volum: %1 %").arg(expected));
    }
    // It falls in steps of 10 down to 0 and stays there; the position line does not change
    // meanwhile.
    for (int expected : {90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 0}) {
        r.pb.Action21Execute();
        QCOMPARE(r.player().Volume(), quint16(expected));
        QCOMPARE(r.volume, QStringLiteral("Volum: %1 %").arg(expected));
    }
    QCOMPARE(r.position, position);
    r.pb.Action9Execute();
    QVERIFY(r.ended());
}

// Without playback rights nothing plays; a change of rights stops playback before it returns.
void TestPlayback::commandsFollowRights() {
    Rig r;
    const int row = r.addRecording(8000);
    // Without rights every command is disabled and play does nothing, not even creating a temp
    // file.
    r.pb.rightsChanged(false);
    QCOMPARE(r.shown, kNone);
    QCOMPARE(r.pb.commands(), kNone);
    r.select(row);
    r.pb.Action5Execute();
    QVERIFY(!r.player().Active());
    QVERIFY(tempFiles(r.st).isEmpty());

    r.pb.rightsChanged(true);
    QCOMPARE(r.shown, kIdle);
    QVERIFY(r.playRow(row));
    QCOMPARE(r.pb.commands(), kPlaying);
    r.pb.Action19Execute();
    QCOMPARE(r.pb.commands(), kPaused);
    const QString temp = r.pb.PlaybackTempFile;

    // Taking rights away while paused stops playback, deletes the temp file and clears the id and
    // the position line.
    r.pb.rightsChanged(false);
    QVERIFY(!r.player().Active());
    QVERIFY(!QFile::exists(temp));
    QVERIFY(r.pb.PlayingRecordingId.isEmpty());
    QCOMPARE(r.position, QString());
    QCOMPARE(r.shown, kNone);

    // The same user keeps the right: playback still stops.
    r.pb.rightsChanged(true);
    QVERIFY(r.playRow(row));
    r.pb.rightsChanged(true);
    QVERIFY(!r.player().Active());
    QCOMPARE(r.shown, kIdle);
}

// The commands, captions and icon of the main window, and the stop when the user logs out.
void TestPlayback::mainWindow() {
    TestProgram p;
    {
        // Records and audio are written through a separate Storage on the program folder, which is
        // closed again before the program is created.
        Storage st(p.folder);
        st.ABSDatabase1.open();
        QVERIFY(support::storeAudio(st, recordingId(1), QStringLiteral("201"), waveBytes(8000)));
        addRecord(st, {recordingId(1)}, 1);
        addRecord(st, {QString()}, 2);
        st.ABSDatabase1.close();
    }
    p.create();
    p.startUp();
    TDispecerat& w = p.main();
    w.Timer3Timer();
    QCOMPARE(w.context().state.CurrentRights, QStringLiteral("Administrator"));
    auto* player = w.findChild<TAudioPlayer*>(QStringLiteral("AudioPlayer1"));
    QVERIFY(player);
    // The player is created with only woSetVolume among its options and starts at volume 50.
    QCOMPARE(player->Options(), TWaveOutOptions(woSetVolume));
    QCOMPARE(player->Volume(), quint16(50));
    // Play is also offered in the grid's popup menu.
    QVERIFY(w.AdvPopupMenu1->actions().contains(w.Action5));

    const QList<QAction*> control = {w.Action9,  w.Action10, w.Action11, w.Action17,
                                     w.Action18, w.Action20, w.Action21};
    // Checks Action5 against play, Action19 against pause and the seven other actions against
    // control, mirroring PlaybackCommands.
    const auto enabled = [&](bool play, bool pause, bool others) {
        bool ok = w.Action5->isEnabled() == play && w.Action19->isEnabled() == pause;
        for (QAction* a : control)
            ok = ok && a->isEnabled() == others;
        return ok;
    };
    QVERIFY(enabled(true, false, false));

    // Row 0 is the call with a recording (serial 1); its C8 cell is made current before play.
    const int c8 = w.gridModel->columnOfField(QStringLiteral("C8"));
    w.DBGrid1->setCurrentIndex(w.gridModel->index(0, c8));
    w.Action5->trigger();
    QTRY_VERIFY(w.TMDurata->isActive());
    QVERIFY(player->Active());
    QVERIFY(enabled(false, true, true));
    QCOMPARE(w.playback->PlayingRecordingId, recordingId(1));
    QCOMPARE(w.PlayingRecordingId(), recordingId(1));
    QVERIFY(w.AdvToolBar3->caption().endsWith(QStringLiteral(" / Durată: 00:00:08")));
    QCOMPARE(w.AdvToolBar4->caption(), QStringLiteral("Volum: 50 %"));
    // The caption timer moves the position on.
    QTRY_VERIFY_WITH_TIMEOUT(w.AdvToolBar3->caption().startsWith(QStringLiteral("Poziţie: 00:00:0")) &&
                                 !w.AdvToolBar3->caption().startsWith(QStringLiteral("Poziţie: 00:00:00")),
                             5000);

    // Pausing enables play and keeps the other controls, and the volume can still be raised from
    // 50 to 60 %.
    w.Action19->trigger();
    QVERIFY(enabled(true, false, true));
    w.Action20->trigger();
    QCOMPARE(w.AdvToolBar4->caption(), QStringLiteral("Volum: 60 %"));
    const QString temp = w.playback->PlaybackTempFile;
    QVERIFY(QFile::exists(temp));

    // Logging out stops playback before Activare returns.
    w.Action2->trigger();
    QVERIFY(!player->Active());
    QVERIFY(!QFile::exists(temp));
    QVERIFY(enabled(false, false, false));
    QCOMPARE(w.AdvToolBar3->caption(), QString());
    QCOMPARE(w.AdvToolBar4->caption(), QString());
    QVERIFY(!w.TMDurata->isActive());
    QCOMPARE(w.PlayingRecordingId(), QString());
    // Play while logged out does nothing.
    w.Action5->trigger();
    QVERIFY(!player->Active());

    // Calling Activare with these arguments brings back the idle commands.
    w.Activare(false, false, true);
    QVERIFY(enabled(true, false, false));
}

QTEST_MAIN(TestPlayback)
#include "test_playback.moc"
