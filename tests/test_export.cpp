/*
 * Exercises the export of recordings from the monitor view and the saving of a single recording.
 * Program builds a program folder with an empty Records table, and records writes call rows into
 * it through Tabel2. audio stores each recording's bytes in the day's audio store. CallViews then
 * opens the view in ClientDataSet1, which CallExport and RecordingSave read. The tests check the
 * exported names, which rows yield a file, the progress and caption callbacks, stopping mid-run,
 * and that an existing file is replaced only by a complete recording.
 */
#include "support.h"

#include "core/appcontext.h"
#include "core/callviews.h"
#include "core/export.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One call row. records writes each member to a column of Tabel2: date C1, time C2, ext C3, number
// C4, trunk C5, id C9, code C10, trunkRecording C11 and fileExt C12. id also names the recording
// in the audio store.
struct Row {
    QString date;
    QString time;
    QString ext;
    QString number;
    QString trunk;
    QString code;
    QString id;
    bool trunkRecording = false;
    QString fileExt = QStringLiteral(".wav");
};

// A program folder with the shipped main database and an empty table Records.
struct Program : support::ProgramFixture {
    // Counter behind each row's CNP, so every row written through one fixture gets a distinct
    // value.
    int serial = 0;

    Program() {
        db::createTable(ctx->storage.ABSDatabase1, QStringLiteral("Records"), Storage::callLogFields());
        ctx->state.MessageText[10] = ctx->GetTranslation(QStringLiteral("ID0139"));
    }
    Storage& st() { return ctx->storage; }

    // Appends all rows within one open of Tabel2 and closes it again, so the view opened later
    // reads them from the table.
    void records(const QList<Row>& rows) {
        st().Tabel2.open();
        for (const Row& r : rows) {
            st().Tabel2.append();
            st().Tabel2.setValue("C1", QDate::fromString(r.date, Qt::ISODate));
            st().Tabel2.setValue("C2", QTime::fromString(r.time, "hh:mm:ss"));
            st().Tabel2.setValue("C3", r.ext);
            st().Tabel2.setValue("C4", r.number);
            st().Tabel2.setValue("C5", r.trunk);
            st().Tabel2.setValue("C9", r.id);
            st().Tabel2.setValue("C10", r.code);
            st().Tabel2.setValue("C11", r.trunkRecording);
            st().Tabel2.setValue("C12", r.fileExt);
            // The serial, zero-padded to 25 digits: the first row gets 24 zeros followed by 1.
            st().Tabel2.setValue("CNP", QStringLiteral("%1").arg(++serial, 25, 10, QLatin1Char('0')));
            st().Tabel2.post();
        }
        st().Tabel2.close();
    }

    // Stores a recording's audio the way the intake does: writer sequence on Tabel3.
    void audio(const QString& id, const QString& line, const QByteArray& bytes) {
        // The day comes from the id's first eight characters, so 2011050309154212345678 is stored
        // under 2011-05-03. line is the extension or trunk folder the store goes under.
        const QDate day = QDate::fromString(id.left(8), QStringLiteral("yyyyMMdd"));
        const QString name = Storage::audioStoreName(day);
        // Points Tabel3 at the store file in that line's folder for the day, named after the day
        // with the .dbe suffix.
        st().pointWriter(st().Tabel3, st().ABSDatabaseLog1,
                         st().dirrecordfile(day.toString(Qt::ISODate), line) + name + ".dbe", name);
        st().Tabel3.append();
        st().Tabel3.setValue(QStringLiteral("C0"), id);
        st().Tabel3.setValue(QStringLiteral("C1"), bytes);
        st().Tabel3.post();
        // Both the table and the log database are closed, so the export opens the store on its
        // own.
        st().Tabel3.close();
        st().ABSDatabaseLog1.close();
    }
};

// A 3004-byte payload: the RIFF header text followed by 3000 copies of fill, so each recording's
// bytes can be told apart.
QByteArray wave(char fill) {
    return QByteArray("RIFF") + QByteArray(3000, fill);
}

// Empty when the file cannot be opened, so a missing file differs from any wave.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Plain files only, sorted by name, so comparisons with name lists do not depend on directory
// order.
QStringList files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    // A name is date_time_extension_number_trunk_direction plus the row's file extension. Spaces,
    // plus signs, brackets and dashes leave the number, and an underscore stays. Trunk T05 gives
    // 05. Code 7 or 1 gives IN, 0 gives REC, 5 gives OUT and 9 gives INT; an empty code, 10 or a
    // letter gives CALL.
    void exportName_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("fileExt");
        QTest::addColumn<QString>("name");
        QTest::newRow("incoming") << "555 123"
                                  << "7"
                                  << ".wav"
                                  << "20110503_091542_201_555123_05_IN.wav";
        QTest::newRow("empty number") << ""
                                      << "7"
                                      << ".wav"
                                      << "20110503_091542_201__05_IN.wav";
        QTest::newRow("recording") << "555"
                                   << "0"
                                   << ".wav"
                                   << "20110503_091542_201_555_05_REC.wav";
        QTest::newRow("outgoing") << "+40 (21) 555-01"
                                  << "5"
                                  << ".wav"
                                  << "20110503_091542_201_402155501_05_OUT.wav";
        QTest::newRow("internal") << "202"
                                  << "9"
                                  << ".gsm"
                                  << "20110503_091542_201_202_05_INT.gsm";
        QTest::newRow("empty code") << "555"
                                    << ""
                                    << ".wav"
                                    << "20110503_091542_201_555_05_CALL.wav";
        QTest::newRow("code 10") << "555"
                                 << "10"
                                 << ".wav"
                                 << "20110503_091542_201_555_05_CALL.wav";
        QTest::newRow("code letter") << "555"
                                     << "A"
                                     << ".wav"
                                     << "20110503_091542_201_555_05_CALL.wav";
        QTest::newRow("underscore kept") << "55_5"
                                         << "1"
                                         << ".wav"
                                         << "20110503_091542_201_55_5_05_IN.wav";
    }
    void exportName() {
        QFETCH(QString, number);
        QFETCH(QString, code);
        QFETCH(QString, fileExt);
        QFETCH(QString, name);
        Program p;
        const QString id = "2011050309154212345678";
        p.records({{"2011-05-03", "09:15:42", "201", number, "T05", code, id, false, fileExt}});
        p.audio(id, "201", wave('a'));
        CallViews views(*p.ctx);
        views.openMonitor();
        // exportBaseName reads the view's current row, here its only one, and leaves out the file
        // extension.
        QCOMPARE(exportBaseName(p.st().ClientDataSet1) + fileExt, name);

        QTemporaryDir out;
        CallExport exporter(*p.ctx);
        // run returns how many files it wrote.
        QCOMPARE(exporter.run(p.st().ClientDataSet1, out.path()), 1);
        QCOMPARE(files(out.path()), QStringList{name});
        QCOMPARE(contents(out.filePath(name)), wave('a'));
    }

    // Rows without audio, a trunk recording without its trunk and a recording missing from its
    // store write nothing; the export goes on to the last row in the view's order.
    void exportOfAView() {
        Program p;
        const QString d = "2024-06-01";
        const QString a = "2024060110000011111111", c = "2024060110020033333333",
                      e = "2024060110030044444444", f = "2024060110040055555555";
        // Only a and e give files. Row a has audio under its extension, and the second row has no
        // id. Row c is a trunk recording with an empty trunk, though its audio sits under 203. Row
        // e is a trunk recording stored under its trunk, T07. Row f has code 0 and no stored
        // audio.
        p.records({{d, "10:00:00", "201", "111", "T05", "1", a},
                   {d, "10:01:00", "202", "222", "T05", "2", ""},
                   {d, "10:02:00", "203", "333", "", "1", c, true},
                   {d, "10:03:00", "204", "444", "T07", "3", e, true},
                   {d, "10:04:00", "205", "555", "T05", "0", f}});
        p.audio(a, "201", wave('a'));
        p.audio(c, "203", wave('c')); // stored under the extension, but the row names the trunk
        p.audio(e, "T07", wave('e'));
        CallViews views(*p.ctx);
        views.openMonitor();

        QStringList captions, progress;
        CallExport exporter(*p.ctx);
        exporter.onCaption = [&](const QString& t) { captions << t; };
        // The export reports running for each row and has stopped by the time it sends the final
        // empty text.
        exporter.onProgress = [&](const QString& t) {
            progress << t;
            QCOMPARE(exporter.running(), !t.isEmpty());
        };
        QTemporaryDir out;
        QCOMPARE(exporter.caption(), QStringLiteral("Exportă"));
        // A folder given with a trailing slash works the same as one without.
        QCOMPARE(exporter.run(p.st().ClientDataSet1, out.path() + '/'), 2);
        QCOMPARE(files(out.path()),
                 QStringList({"20240601_100000_201_111_05_IN.wav", "20240601_100300_204_444_07_INT.wav"}));
        QCOMPARE(contents(out.filePath("20240601_100300_204_444_07_INT.wav")), wave('e'));
        // The caption turns to Stop for the run and back again at its end. Progress counts every
        // row, written or not, and then clears with an empty text.
        QCOMPARE(captions, QStringList({"Stop", "Exportă"}));
        QCOMPARE(progress, QStringList({"Înregistrare 1/5", "Înregistrare 2/5", "Înregistrare 3/5",
                                        "Înregistrare 4/5", "Înregistrare 5/5", ""}));
        QVERIFY(!exporter.running());
        // The cursor is left on the last row walked, the fifth.
        QCOMPARE(p.st().ClientDataSet1.recNo(), 5);

        // The same view sorted the other way is walked in that order.
        views.sortBy("C1");
        progress.clear();
        QTemporaryDir again;
        QCOMPARE(exporter.run(p.st().ClientDataSet1, again.path()), 2);
        // The walk ends on the row with extension 201, so in this order that row comes last.
        QCOMPARE(p.st().ClientDataSet1.text("C3"), QStringLiteral("201"));

        // A folder that cannot be written: every row fails and the export still ends normally.
        QCOMPARE(exporter.run(p.st().ClientDataSet1, out.filePath("missing/folder")), 0);
        QVERIFY(!QFileInfo::exists(out.filePath("missing")));
        QCOMPARE(progress.last(), QString());
    }

    void emptyView() {
        Program p;
        CallViews views(*p.ctx);
        views.openMonitor();
        CallExport exporter(*p.ctx);
        QStringList captions;
        exporter.onCaption = [&](const QString& t) { captions << t; };
        QTemporaryDir out;
        // With no rows nothing is written, and the caption is still put back.
        QCOMPARE(exporter.run(p.st().ClientDataSet1, out.path()), 0);
        QVERIFY(files(out.path()).isEmpty());
        QCOMPARE(captions.last(), QStringLiteral("Exportă"));
    }

    // A second click while the export runs stops it after the row being written.
    void stopRequest() {
        Program p;
        QList<Row> rows;
        for (int i = 0; i < 6; ++i) {
            // Both %1 take i, giving ids such as 2024060210000012345670 for i = 0. All of them
            // fall on 2024-06-02 and are stored under extension 201.
            const QString id = QStringLiteral("20240602100%1001234567%1").arg(i);
            rows << Row{
                "2024-06-02", QStringLiteral("10:0%1:00").arg(i), "201", QString::number(i), "", "1", id};
            p.audio(id, "201", wave(char('a' + i)));
        }
        p.records(rows);
        CallViews views(*p.ctx);
        views.openMonitor();
        CallExport exporter(*p.ctx);
        // Asked while nothing runs, the request returns false and sets no stop flag.
        QVERIFY(!exporter.requestStopIfRunning());
        QVERIFY(!p.ctx->state.ExportStopRequested);
        QStringList progress;
        bool stopAnswer = false;
        exporter.onProgress = [&](const QString& t) {
            progress << t;
            // Queued, so the request runs from the event loop while the export is busy, after the
            // third row is reported. It arrives only because the export lets queued calls run
            // between rows.
            if (t.endsWith(QLatin1String(" 3/6")))
                QMetaObject::invokeMethod(
                    this, [&] { stopAnswer = exporter.requestStopIfRunning(); }, Qt::QueuedConnection);
        };
        QTemporaryDir out;
        // Three rows are written before the stop takes effect. Progress holds 1/6, 2/6 and 3/6
        // plus the empty closing text, the flag is cleared and the caption is restored.
        QCOMPARE(exporter.run(p.st().ClientDataSet1, out.path()), 3);
        QVERIFY(stopAnswer);
        QCOMPARE(files(out.path()).size(), 3);
        QCOMPARE(progress.last(), QString());
        QCOMPARE(progress.size(), 4);
        QVERIFY(!exporter.running());
        QVERIFY(!p.ctx->state.ExportStopRequested);
        QCOMPARE(exporter.caption(), QStringLiteral("Exportă"));

        // The next export runs to the end.
        exporter.onProgress = nullptr;
        QTemporaryDir all;
        // The stop does not carry over: the next run writes all six rows.
        QCOMPARE(exporter.run(p.st().ClientDataSet1, all.path()), 6);
    }

    // A typed name gets the row's extension appended unless it already ends with it, in any letter
    // case, so call.mp3 becomes call.mp3.wav. The dialog filter is 1 for .wav and 2 for .gsm.
    void save_data() {
        QTest::addColumn<QString>("fileExt");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("filter");
        QTest::newRow("name without extension") << ".wav"
                                                << "call"
                                                << "call.wav" << 1;
        QTest::newRow("name with extension") << ".wav"
                                             << "call.wav"
                                             << "call.wav" << 1;
        QTest::newRow("extension in capitals") << ".wav"
                                               << "call.WAV"
                                               << "call.WAV" << 1;
        QTest::newRow("other extension typed") << ".wav"
                                               << "call.mp3"
                                               << "call.mp3.wav" << 1;
        QTest::newRow("not a wave") << ".gsm"
                                    << "call"
                                    << "call.gsm" << 2;
    }
    void save() {
        QFETCH(QString, fileExt);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(int, filter);
        Program p;
        const QString id = "2024060310000012345678";
        p.records({{"2024-06-03", "10:00:00", "201", "555", "T05", "1", id, false, fileExt}});
        p.audio(id, "201", wave('s'));
        CallViews views(*p.ctx);
        views.openMonitor();
        const RowAudio audio = rowAudio(p.st().ClientDataSet1);
        QVERIFY(audio.present());
        QCOMPARE(RecordingSave::filterIndex(audio.ext), filter);

        RecordingSave saver;
        // The dialog starts in the home folder and moves to the folder of the last save; cancelled
        // sends it back home.
        QCOMPARE(saver.initialFolder(), QDir::homePath() + '/');
        QTemporaryDir out;
        const QString chosen = out.filePath(typed);
        // save returns the path it wrote.
        QCOMPARE(saver.save(p.st(), audio, chosen), out.filePath(written));
        QCOMPARE(files(out.path()), QStringList{written});
        QCOMPARE(contents(out.filePath(written)), wave('s'));
        QCOMPARE(saver.initialFolder(), out.path() + '/');
        saver.cancelled();
        QCOMPARE(saver.initialFolder(), QDir::homePath() + '/');
    }

    // An existing file is replaced only by a complete recording: a row whose audio store is
    // missing leaves the file there as it was, for the export and for the save alike.
    void existingFileIsReplacedOnlyWhenComplete() {
        Program p;
        const QString d = "2024-06-04";
        const QString missing = "2024060410000011111111", stored = "2024060410010022222222";
        // missing has no audio store; stored has one under 202.
        p.records({{d, "10:00:00", "201", "111", "T05", "1", missing},
                   {d, "10:01:00", "202", "222", "T05", "2", stored}});
        p.audio(stored, "202", wave('n'));
        CallViews views(*p.ctx);
        views.openMonitor();
        QTemporaryDir out;
        const QStringList names = {"20240604_100000_201_111_05_IN.wav", "20240604_100100_202_222_05_OUT.wav",
                                   "call.wav"};
        // Files of the user already sit under both export names and under the save name.
        for (const QString& name : names) {
            QFile f(out.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own file");
        }

        CallExport exporter(*p.ctx);
        QCOMPARE(exporter.run(p.st().ClientDataSet1, out.path()), 1);
        // The row without a store leaves the user's file as it was; the other row overwrites its
        // file.
        QCOMPARE(contents(out.filePath(names[0])), QByteArray("the user's own file"));
        QCOMPARE(contents(out.filePath(names[1])), wave('n'));

        p.st().ClientDataSet1.first();
        const RowAudio audio = rowAudio(p.st().ClientDataSet1);
        QCOMPARE(audio.id, missing);
        RecordingSave saver;
        QVERIFY(saver.save(p.st(), audio, out.filePath("call")).isEmpty());
        QCOMPARE(contents(out.filePath("call.wav")), QByteArray("the user's own file"));
        // No other file is left in the folder.
        QCOMPARE(files(out.path()), names);
    }

    void saveOfARowWithoutAudio() {
        Program p;
        const QString id = "2024060310000012345678";
        // A trunk recording with no trunk has no audio for the row, even though bytes are stored
        // under 201.
        p.records({{"2024-06-03", "10:00:00", "201", "555", "", "1", id, true}});
        p.audio(id, "201", wave('s'));
        CallViews views(*p.ctx);
        views.openMonitor();
        const RowAudio audio = rowAudio(p.st().ClientDataSet1);
        QVERIFY(!audio.present());
        RecordingSave saver;
        QTemporaryDir out;
        // save writes nothing and returns an empty path.
        QVERIFY(saver.save(p.st(), audio, out.filePath("call")).isEmpty());
        QVERIFY(files(out.path()).isEmpty());
    }
};

QTEST_MAIN(TestExport)
#include "test_export.moc"
