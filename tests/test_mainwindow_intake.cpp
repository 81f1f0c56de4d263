#include "support_mainwindow.h"
#include "test_intake_fixture.h"

#include "core/callrow.h"
#include "core/intake.h"
#include "core/keys.h"
#include "core/recorderscan.h"
#include "dialogs/errorlog.h"
#include "dialogs/optiuni.h"
#include "platform/db/datasetmodel.h"
#include "platform/socket/wsocket.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QString kDate = QStringLiteral("2024-10-05");

QString smdr(const QString& time, const QString& f3, const QString& f4, const QString& talk,
             const QString& direction, const QString& trunk) {
    return QStringLiteral("^C_SMDR|1@|%1|2@|%2|3@|%3|4@|%4|5@|%5|6@||7@||8@||9@||10@||11@|%6|12@|%7|13@|")
        .arg(kDate, time, f3, f4, talk, direction, trunk);
}

// Rows of Records read through a connection of its own: C3, C10 and C9 of each, in key order.
QStringList recordsOf(const QString& folder) {
    db::Database d;
    d.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
    d.open();
    QStringList out;
    for (const QVariantList& r :
         d.select(QStringLiteral("SELECT C3, C10, C9 FROM \"Records\" ORDER BY CNP"), {}, nullptr))
        out << r.at(0).toString() + QLatin1Char('/') + r.at(1).toString() + QLatin1Char('/') +
                   (r.at(2).toString().isEmpty() ? QStringLiteral("-") : QStringLiteral("id"));
    return out;
}

// Extensions 101 and 102 on device 1, slots 1 and 2, recorded by the device id 1A on B1 and B2.
// The link stays closed: no SMDR line comes in but those the test hands over.
void addRecordedLines(TestProgram& p) {
    p.setup([](db::Database& d, ParamStore& params) {
        params.SetParam_String(QStringLiteral("Port Kavro"), QStringLiteral("0"));
        db::createTable(d, QStringLiteral("Lines"), Storage::linesFields());
        for (int slot : {1, 2}) {
            d.exec(QStringLiteral(
                       "INSERT INTO \"Lines\" (C0, C1, C2, C3, C4, CNP) VALUES ('', ?1, 1, ?2, 0, ?3)"),
                   {QStringLiteral("10%1").arg(slot), slot, keys::CodRec()});
            params.SetParam_String(QStringLiteral("Device1 IDDevice%1").arg(slot), QStringLiteral("1A"));
            params.SetParam_String(QStringLiteral("Device1 IDChannel%1").arg(slot),
                                   QStringLiteral("B%1").arg(slot));
        }
    });
}

} // namespace

class TestMainWindowIntake : public QObject {
    Q_OBJECT

private slots:
    // The road of one call through the main window's own members: the recorder folder and the
    // device model of the options, the scan, the dispatcher, the SMDR intake, the Monitor view
    // and the events window.
    void oneCallThroughTheMainWindow() {
        TestProgram p;
        addRecordedLines(p);
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        w.Timer3Timer();
        QVERIFY(w.Action22->isChecked());
        QCOMPARE(w.gridModel->rowCount(), 0);
        // Records comes with the indexes the searches and trims use.
        QVERIFY(p.ctx->storage.ABSDatabase1
                    .scalar(QStringLiteral(
                                "SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name=?1"),
                            {QStringLiteral("Records")})
                    .toInt() > 0);

        const QString recorder = p.dir.path() + QStringLiteral("/rec1/");
        QVERIFY(QDir().mkpath(recorder));
        const QString name = QStringLiteral("B-1A-555-101-B1-1-05.10.2024-10.00.00-0A20IN.WAV");
        {
            QFile f(recorder + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fixture::wave(20, 5));
        }
        w.recorderScan->Watch.StableMs = 0;
        // A folder without a device model is not looked into.
        Forms.Optiuni->RecorderFolders[0] = recorder;
        w.TMCautaMesTimer();
        w.TMCautaMesTimer();
        QVERIFY(QFile::exists(recorder + name));
        QCOMPARE(w.TMVerifica->interval(), 30000);

        Forms.Optiuni->CmDev[0]->setCurrentIndex(1);
        for (int i = 0; i < 5 && QFile::exists(recorder + name); ++i)
            w.TMCautaMesTimer();
        QVERIFY(!QFile::exists(recorder + name));
        // The scan wakes the dispatcher.
        QCOMPARE(w.TMVerifica->interval(), 100);
        w.TMVerificaTimer();
        QCOMPARE(recordsOf(p.folder), QStringList{QStringLiteral("101/4/id")});
        QCOMPARE(QDir(p.ctx->storage.MessagesFolder).entryList(QDir::Files), QStringList());
        // The Monitor view shows the new row as its current one.
        QCOMPARE(w.gridModel->rowCount(), 1);
        QCOMPARE(w.DBGrid1->currentIndex().row(), 0);

        w.link->PendingSmdrLines << smdr(QStringLiteral("10:00:05"), QStringLiteral("555"),
                                         QStringLiteral("101"), QStringLiteral("15"), QStringLiteral("2"),
                                         QStringLiteral("5"));
        w.TMVerificaTimer();
        QCOMPARE(recordsOf(p.folder), QStringList{QStringLiteral("101/7/id")});
        const QStringList events = Forms.ErrorLog->lines();
        QCOMPARE(events.size(), 2);
        QVERIFY2(events.at(0).endsWith(p.ctx->state.MessageText[30] + QStringLiteral(" : 101")),
                 qPrintable(events.at(0)));
        QVERIFY2(events.at(1).endsWith(p.ctx->state.MessageText[32] + QStringLiteral(" : 5 (101)")),
                 qPrintable(events.at(1)));

        // The logging switches are read as they stand: an outgoing call is dropped while its
        // switch is off and taken once it is on again.
        const QString outgoing =
            smdr(QStringLiteral("11:00:00"), QStringLiteral("102"), QStringLiteral("0722"),
                 QStringLiteral("30"), QStringLiteral("1"), QStringLiteral("5"));
        Forms.Optiuni->CheckBox3->setChecked(false);
        w.link->PendingSmdrLines << outgoing;
        w.TMVerificaTimer();
        QCOMPARE(recordsOf(p.folder).size(), 1);
        Forms.Optiuni->CheckBox3->setChecked(true);
        // With the Monitor view off the grid is left as it is.
        w.Action22->setChecked(false);
        w.link->PendingSmdrLines << outgoing;
        w.TMVerificaTimer();
        QCOMPARE(recordsOf(p.folder), (QStringList{QStringLiteral("101/7/id"), QStringLiteral("102/2/-")}));
        QCOMPARE(w.gridModel->rowCount(), 1);
    }

    // SMDR lines received and not yet taken when the program closes are taken at the next start,
    // first and in their order, and only once; so are the lines an earlier version kept in its
    // file at its close.
    void pendingLinesWaitForTheNextStart() {
        TestProgram p;
        addRecordedLines(p);
        const QStringList lines = {
            smdr(QStringLiteral("09:00:00"), QStringLiteral("101"), QStringLiteral("0721"),
                 QStringLiteral("30"), QStringLiteral("1"), QStringLiteral("5")),
            smdr(QStringLiteral("09:10:00"), QStringLiteral("102"), QStringLiteral("0722"),
                 QStringLiteral("30"), QStringLiteral("1"), QStringLiteral("5"))};
        const QString messages = p.folder + QStringLiteral("Messages/");
        const QString legacy = messages + SmdrJournal::LegacyFile;
        QVERIFY(QDir().mkpath(messages));
        QVERIFY(fixture::writeFile(legacy, (lines.at(0) + QStringLiteral("\r\n")).toUtf8()));

        // A run that ends before its dispatcher took anything keeps what it received.
        p.create();
        p.startUp();
        QVERIFY(!QFile::exists(legacy));
        p.main().link->PendingSmdrLines << lines.at(1);
        p.main().close();
        destroyForms();

        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        QCOMPARE(w.link->PendingSmdrLines.lines(), lines);
        QCOMPARE(w.TMVerifica->interval(), 1000);
        w.TMVerificaTimer();
        w.TMVerificaTimer();
        QCOMPARE(recordsOf(p.folder), (QStringList{QStringLiteral("101/2/-"), QStringLiteral("102/2/-")}));
        QVERIFY(w.link->PendingSmdrLines.isEmpty());
        w.close();
        destroyForms();

        p.create();
        QVERIFY(p.main().link->PendingSmdrLines.isEmpty());
    }

    // A journal that cannot be opened in Messages (here a plain file stands where its folder
    // goes) holds the start-up step: nothing is read from the exchange, the window says why and
    // for which folder, and the step starts by itself once the journal can be opened.
    void startWaitsForItsJournal() {
        TestProgram p;
        const QString messages = p.folder + QStringLiteral("Messages/");
        const QString blocker = messages + SmdrJournal::JournalFolder.chopped(1);
        QVERIFY(QDir().mkpath(messages));
        QVERIFY(fixture::writeFile(blocker, "not a folder"));
        p.create();
        // Once for the reason, whatever the number of tries.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("journal of received lines cannot be opened: .*Journal.*: File "
                                             "exists; the start-up waits for the program folder"));
        p.startUp();
        TDispecerat& w = p.main();
        QVERIFY(!p.ctx->state.StartDone);
        QVERIFY(!w.link->PendingSmdrLines.isOpen());
        QCOMPARE(w.link->NetClient1->SocketState(), ssClosed);
        QVERIFY(!w.link->Timer5->isActive());
        QVERIFY(w.StartRetry->isActive());
        QCOMPARE(w.StartRetry->interval(), 30000);
        QVERIFY(w.StartupNotice->isVisible());
        QVERIFY2(
            w.StartupNotice->text().startsWith(QStringLiteral("Registrul de apeluri nu poate porni: ")) &&
                w.StartupNotice->text().contains(QDir::toNativeSeparators(messages + "Journal/") +
                                                 QStringLiteral(": File exists")) &&
                w.StartupNotice->text().contains(QDir::toNativeSeparators(p.folder)),
            qPrintable(w.StartupNotice->text()));
        QVERIFY(!w.Action13->isEnabled());

        w.StartRetry->stop();
        w.TMStartTimer();
        QVERIFY(!p.ctx->state.StartDone);

        QVERIFY(QFile::remove(blocker));
        w.StartRetry->stop();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The start-up goes on: the program folder"));
        w.TMStartTimer();
        QVERIFY(p.ctx->state.StartDone);
        QVERIFY(w.link->PendingSmdrLines.isOpen());
        QVERIFY(!w.StartupNotice->isVisible());
        QVERIFY(w.Timer3->isActive());
        QVERIFY(w.link->Timer5->isActive());
        QVERIFY(QFileInfo(messages + SmdrJournal::JournalFolder + SmdrJournal::JournalFile).isFile());
    }

    // While the journal takes no writes the link stops reading, and the status bar says so after
    // the link's state, with the reason; it shows the plain state again once reading resumes.
    void statusBarShowsAPausedLink() {
        TestProgram p;
        QTcpServer exchange;
        QVERIFY(exchange.listen(QHostAddress::LocalHost));
        p.setup([&](db::Database&, ParamStore& params) {
            params.SetParam_String(QStringLiteral("Port Kavro"), QString::number(exchange.serverPort()));
            params.SetParam_String(QStringLiteral("Kavro IP address"), QStringLiteral("127.0.0.1"));
        });
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        QVERIFY2(support::waitFor([&] { return exchange.hasPendingConnections(); }, 20000), "no connection");
        QTcpSocket* peer = exchange.nextPendingConnection();
        const QString connected =
            QStringLiteral("Conectat la 127.0.0.1:") + QString::number(exchange.serverPort());
        QVERIFY2(support::waitFor([&] { return w.panelText(3) == connected; }, 20000),
                 qPrintable(w.panelText(3)));

        // A folder where the empty journal's file goes: its writes fail.
        const QString journal =
            p.folder + QStringLiteral("Messages/") + SmdrJournal::JournalFolder + SmdrJournal::JournalFile;
        QVERIFY(QFile::remove(journal));
        QVERIFY(QDir().mkpath(journal));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("journal of received lines .* cannot be written"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Reading from the exchange .* is paused"));
        peer->write((smdr("10:00:00", "101", "0722555", "30", "1", "5") + QStringLiteral("\r\n")).toLatin1());
        const QString paused =
            connected + QStringLiteral(" \u2014 citire oprit\u0103: discul dosarului programului nu "
                                       "prime\u015fte scrieri (Is a directory)");
        QVERIFY2(support::waitFor([&] { return w.panelText(3) == paused; }, 20000),
                 qPrintable(w.panelText(3)));
        // At the window's default width (0.85 of a 1280 px screen) the panel is too narrow for the
        // whole text; its tooltip holds it, the reason included.
        w.setWindowState(Qt::WindowNoState);
        w.resize(1088, 816);
        const auto* panel = w.findChild<QLabel*>(QStringLiteral("StatusPanel3"));
        QVERIFY(panel);
        QCOMPARE(panel->toolTip(), paused);

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("journal of received lines .* is written again"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Reading from the exchange .* goes on"));
        QVERIFY(QDir(journal).removeRecursively());
        QVERIFY2(support::waitFor([&] { return w.panelText(3) == connected; }, 20000),
                 qPrintable(w.panelText(3)));
        QCOMPARE(panel->toolTip(), connected);
        QCOMPARE(w.link->PendingSmdrLines.size(), 1);
    }
};

QTEST_MAIN(TestMainWindowIntake)
#include "test_mainwindow_intake.moc"
