/*
 * Drives the main window, TDispecerat, through TestProgram. It covers the folder layouts at start,
 * the start-up step released by TMStart, the settings that step loads, the status-bar clock,
 * translations, which windows each right opens, options applied to the grid, alignment and the
 * grid after login. ModalCloser gets past modal dialogs by rejecting them from a polling timer.
 * gridColumnOf finds a field's view column.
 */
#include "support_mainwindow.h"

#include "dialogs/adaugaline.h"
#include "dialogs/altesetari.h"
#include "dialogs/linesmonitor.h"
#include "dialogs/optiuni.h"
#include "mainwindow/asteptati.h"
#include "mainwindow/ribbon.h"
#include "platform/db/datasetmodel.h"
#include "platform/formats/formats.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>

namespace {

// Closes every dialog other than the login dialog as soon as it is shown modally, and keeps
// the order in which they came.
class ModalCloser {
public:
    // A modal exec() runs its own event loop, and this timer keeps firing inside it. The 10 ms
    // poll can therefore reject the dialog that is blocking the call that opened it.
    ModalCloser() {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // The login dialog is left for LoginAnswer to answer.
            if (!d || d == Forms.Parola || !d->isVisible())
                return;
            shown << d;
            // Records whether the lines window's data set is open while it is shown. The test
            // later checks it is closed after the reject.
            if (d == Forms.LinesMonitor)
                linesOpenWhileShown = Forms.LinesMonitor->ClientDataSet1.active();
            d->reject();
        });
        m_poll.start(10);
    }
    QList<QDialog*> shown;
    bool linesOpenWhileShown = false;

private:
    QTimer m_poll;
};

// Compares the model's field for each column with the field's index in ClientDataSet1. Returns -1
// when no column shows the field.
int gridColumnOf(TDispecerat& w, const QString& field) {
    const db::Query& q = w.context().storage.ClientDataSet1;
    for (int c = 0; c < w.gridModel->columnCount(); ++c)
        if (w.gridModel->fieldOfColumn(c) == q.fieldIndex(field))
            return c;
    return -1;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // The early start-up ends at its first failure; the window still shows and the start-up
    // step and the login step run on what there is. Without a main database the start-up step
    // waits for one, and says so.
    void earlyStartUpFailures_data() {
        QTest::addColumn<int>("folder");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("translations");
        QTest::addColumn<bool>("loggedIn");
        // Columns: whether the database connects, whether Translate opened, and whether the login
        // tick logs someone in. Without Translate the program still connects and logs the
        // Administrator in. Without Data nothing follows.
        QTest::newRow("shipped folder") << int(TestProgram::Shipped) << true << true << true;
        QTest::newRow("no folder Data") << int(TestProgram::NoData) << false << false << false;
        QTest::newRow("no main database") << int(TestProgram::NoMainDatabase) << true << false << false;
        QTest::newRow("no table Translate") << int(TestProgram::NoTranslate) << true << false << true;
    }
    void earlyStartUpFailures() {
        QFETCH(int, folder);
        QFETCH(bool, connected);
        QFETCH(bool, translations);
        QFETCH(bool, loggedIn);
        // The folder layout comes through an int column and is cast back to TestProgram::Folder.
        TestProgram p{TestProgram::Folder(folder)};
        p.create();
        Storage& s = p.ctx->storage;
        QCOMPARE(s.ABSDatabase1.connected(), connected);
        QCOMPARE(s.Traducere.active(), translations);
        // The folders come after the translations: a failure before them leaves them out.
        for (const QString& f : {s.RecordsFolder, s.MessagesFolder, s.TempFolder})
            QCOMPARE(QDir(f).exists(), translations);
        // The program never creates the folder Data.
        QCOMPARE(QDir(s.DataFolder).exists(), folder != TestProgram::NoData);
        // In this row the main database file is still there at the Data path after create().
        if (folder == TestProgram::NoMainDatabase)
            QVERIFY(QFile::exists(s.DataFolder + QStringLiteral("MainDatabase.dbe")));

        p.startUp();
        QVERIFY(p.main().isVisible());
        // StartDone follows the connection, and the start-up notice shows exactly when there is
        // none.
        QCOMPARE(p.ctx->state.StartDone, connected);
        QCOMPARE(p.main().StartupNotice->isVisible(), !connected);
        p.main().Timer3Timer();
        QCOMPARE(p.ctx->state.CurrentRights != QLatin1String("Fara drepturi"), loggedIn);
        QCOMPARE(p.main().DBGrid1->isVisible(), loggedIn);
        // A step that waits has applied no translations: the design caption stays.
        QCOMPARE(p.main().windowTitle(), translations || !connected ? QStringLiteral("Linvaro") : QString());
    }

    void startUpStepReleasedByTheFirstIdleMoment() {
        TestProgram p;
        p.create();
        TDispecerat& w = p.main();
        // TMStart is not active before the window is shown, and a direct tick does nothing.
        QVERIFY(!w.TMStart->isActive());
        w.TMStartTimer(); // not shown, never idle: nothing
        QVERIFY(!p.ctx->state.StartDone);
        w.show();
        QVERIFY(w.TMStart->isActive());
        // QTRY runs the event loop for up to 20 s, so the idle moment after show() can release the
        // start-up step.
        QTRY_VERIFY_WITH_TIMEOUT(p.ctx->state.StartDone, 20000);
        QVERIFY(!w.TMStart->isActive());
        // A later activation ticks once and switches the timer off again.
        p.ctx->state.StartDone = true;
        w.TMStart->start();
        w.TMStartTimer();
        QVERIFY(!w.TMStart->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(p.ctx->state.CurrentRights == QLatin1String("Administrator"), 20000);
    }

    void startUpStepLoadsTheStoredSettings() {
        TestProgram p;
        p.setup([](db::Database& d, ParamStore& params) {
            // A main database from before table Records was shipped: the start-up step makes it.
            d.dropTable(QStringLiteral("Records"));
            db::createTable(d, QStringLiteral("Lines"), Storage::linesFields());
            // Each line gives number, device (C2), slot (C3), trunk flag (C4) and a key in CNP.
            // The expected lists put the trunks of device 1 first as T101 and T102, then E23.
            const auto line = [&](const QString& number, int device, int slot, bool trunk, int key) {
                d.exec(QStringLiteral(
                           "INSERT INTO \"Lines\" (C0, C1, C2, C3, C4, CNP) VALUES ('', ?1, ?2, ?3, ?4, ?5)"),
                       {number, device, slot, trunk, QString::number(key)});
            };
            line(QStringLiteral("23"), 2, 5, false, 1);
            line(QStringLiteral("101"), 1, 1, true, 2);
            line(QStringLiteral("102"), 1, 2, true, 3);
            params.SetParam_String(QStringLiteral("Device2 IDDevice5"), QStringLiteral("1A"));
            params.SetParam_String(QStringLiteral("Device2 IDChannel5"), QStringLiteral("B5"));
            params.SetParam_String(QStringLiteral("Device1 IDChannel2"), QStringLiteral("C2"));
            params.SetParam_Integer(QStringLiteral("Font size1"), 14);
            params.SetParam_Boolean(QStringLiteral("Font bold1"), true);
            params.SetParam_Integer(QStringLiteral("Background color2"), 0x00336699);
            params.SetParam_Integer(QStringLiteral("Field4"), 40);
            params.SetParam_Integer(QStringLiteral("Search P"), 90);
            params.SetParam_Boolean(QStringLiteral("Multiple records"), false);
            params.SetParam_Integer(QStringLiteral("Monitor rows"), 50);
            params.SetParam_String(QStringLiteral("Kavro IP address"), QStringLiteral("10.1.2.3"));
            params.SetParam_String(QStringLiteral("Port Kavro"), QStringLiteral("0"));
        });
        p.create();
        Storage& s = p.ctx->storage;
        // After the step only Other_Temp_1.wav and keep.wav remain. Both files whose names start
        // with "Temp_" are removed, whatever their extension.
        for (const char* name : {"Temp_1234.wav", "Temp_9.tmp", "keep.wav", "Other_Temp_1.wav"}) {
            QFile f(s.TempFolder + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(!s.ABSDatabase1.tableExists(QStringLiteral("Records")));

        // IdleSeen is set by hand so the direct TMStartTimer call runs the step at once.
        p.ctx->state.IdleSeen = true;
        p.main().show();
        p.main().TMStartTimer();
        TDispecerat& w = p.main();
        const MainState& st = p.ctx->state;

        QCOMPARE(QDir(s.TempFolder).entryList(QDir::Files, QDir::Name),
                 QStringList({QStringLiteral("Other_Temp_1.wav"), QStringLiteral("keep.wav")}));
        QVERIFY(s.ABSDatabase1.tableExists(QStringLiteral("Records")));
        QVERIFY(s.ClientDataSet1.active());
        QCOMPARE(st.lines.MonitoredLines, QStringLiteral("|T101|T102|E23|"));
        QCOMPARE(st.lines.ChannelLines,
                 QStringList({QStringLiteral("T101"), QStringLiteral("T102"), QStringLiteral("E23")}));
        QCOMPARE(st.lines.ChannelKeys,
                 QStringList({QString(), QStringLiteral("C2"), QStringLiteral("21AB5")}));
        QCOMPARE(st.MessageStyle.font.pointSize(), 14);
        QVERIFY(st.MessageStyle.font.bold());
        QCOMPARE(st.IncomingStyle.background, QColor(0x99, 0x66, 0x33));
        // No outgoing colour is stored, so the style keeps red.
        QCOMPARE(st.OutgoingStyle.background, QColor(0xFF, 0x00, 0x00));
        QCOMPARE(w.DBGrid1->font().pointSize(), 14);
        QCOMPARE(s.ClientDataSet1.field(QStringLiteral("C4")).displayWidth, 40);
        // Field4 set C4's width to 40. C5 has no stored width and keeps 15.
        QCOMPARE(s.ClientDataSet1.field(QStringLiteral("C5")).displayWidth, 15);
        QCOMPARE(st.match.SearchWindowPlus, QTime(0, 1, 30));
        QCOMPARE(st.match.SearchWindowPlusSlice, QTime(0, 0, 22));
        QCOMPARE(st.match.SearchWindowPlusDoubleSlice, QTime(0, 0, 45));
        QCOMPARE(st.match.SearchWindowMinus, QTime(0, 3, 0));
        QVERIFY(!st.match.MultipleRecords);
        QCOMPARE(st.match.MonitorRows, 50);
        QCOMPARE(s.MonitorRows, 50);
        QCOMPARE(w.panelText(3), QStringLiteral("Neconectat la 10.1.2.3:0"));
        for (QTimer* t : {w.TMVerifica, w.TMCautaMes, w.Timer3, w.link->Timer5})
            QVERIFY2(t->isActive(), qPrintable(t->objectName()));
        QCOMPARE(w.link->Timer5->interval(), 10000);
        // The link reads the options' host and port as they stand.
        Forms.Optiuni->Ed3->setText(QStringLiteral("10.9.9.9"));
        Forms.Optiuni->Ed2->setText(QStringLiteral("4000"));
        QCOMPARE(w.link->HostText(), QStringLiteral("10.9.9.9"));
        QCOMPARE(w.link->PortText(), QStringLiteral("4000"));
    }

    // The clock runs from the moment the window exists: through the single-instance wait (the
    // real one, long enough for several seconds to show), with the empty slot before the texts
    // until the start-up step has filled them.
    void clockPanels() {
        TestProgram p;
        p.waitClockRate = 1;
        QSet<QString> timesDuringWait;
        QTimer watch;
        // The wait dialog is a modal TAsteptati whose parent is the main window. Each poll stores
        // panel 1's text unless it is still the bare "Ora:".
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* wait = qobject_cast<TAsteptati*>(QApplication::activeModalWidget());
            auto* main = wait ? qobject_cast<TDispecerat*>(wait->parentWidget()) : nullptr;
            if (main && main->panelText(1) != QLatin1String("Ora:"))
                timesDuringWait << main->panelText(1);
        });
        watch.start(10);
        p.create();
        watch.stop();
        const QString seen = QStringList(timesDuringWait.values()).join(u'|');
        // At least two distinct times prove the clock ticked during the wait. Each must be a blank
        // followed by hh:mm:ss.
        QVERIFY2(timesDuringWait.size() >= 2, qPrintable(seen));
        const QRegularExpression blankAndTime(QStringLiteral("^ \\d\\d:\\d\\d:\\d\\d$"));
        for (const QString& t : std::as_const(timesDuringWait))
            QVERIFY2(blankAndTime.match(t).hasMatch(), qPrintable(seen));
        TDispecerat& w = p.main();
        QVERIFY(w.panelText(0).startsWith(QLatin1Char(' ')));
        p.startUp();
        w.Timer2Timer();
        const QDateTime now = QDateTime::currentDateTime();
        const QString date = w.panelText(0);
        const QString time = w.panelText(1);
        // The date from five seconds earlier is also accepted, in case midnight passed between
        // Timer2Timer and currentDateTime().
        QVERIFY2(date == QStringLiteral("Data: ") + fmt::dateText(now.date()) ||
                     date == QStringLiteral("Data: ") + fmt::dateText(now.addSecs(-5).date()),
                 qPrintable(date));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^Ora: (\\d\\d:\\d\\d:\\d\\d)$")).match(time);
        QVERIFY2(m.hasMatch(), qPrintable(time));
        const QTime shown = *fmt::parseTime(m.captured(1));
        // A difference of 86395 s or more is the same five-second gap seen across midnight.
        QVERIFY(qAbs(shown.secsTo(now.time())) <= 5 || qAbs(shown.secsTo(now.time())) >= 86395);
    }

    void translationLookup_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<QString>("caption");
        QTest::newRow("language 0") << 0 << false << QStringLiteral("Deschide");
        QTest::newRow("language 1") << 1 << false << QStringLiteral("Open");
        // ID0001 is rewritten with three lines, indexes 0 to 2. Index 3 and index -1 both give an
        // empty caption. Right to left reverses "Open" into "nepO".
        QTest::newRow("language 3, no such line") << 3 << false << QString();
        QTest::newRow("language -1") << -1 << false << QString();
        QTest::newRow("language 1, right to left") << 1 << true << QStringLiteral("nepO");
    }
    void translationLookup() {
        QFETCH(int, language);
        QFETCH(bool, rightToLeft);
        QFETCH(QString, caption);
        TestProgram p;
        p.setup([&](db::Database& d, ParamStore& params) {
            d.exec(QStringLiteral("UPDATE \"Translate\" SET C1=?1 WHERE C0='ID0001'"),
                   {QStringLiteral("Deschide\r\nOpen\r\nStart")});
            d.exec(QStringLiteral("DELETE FROM \"Translate\" WHERE C0='ID0183'"));
            params.SetParam_Integer(QStringLiteral("Language"), language);
            params.SetParam_Boolean(QStringLiteral("Force right to left"), rightToLeft);
        });
        p.create();
        QCOMPARE(p.ctx->tr.LanguageIndex, language);
        p.startUp();
        QCOMPARE(p.main().Action1->text(), caption);
        QCOMPARE(p.main().GetTranslation(QStringLiteral("ID0001")), caption);
        // A missing id empties what it feeds; the slots past 33 stay empty.
        QCOMPARE(p.ctx->state.MessageText[33], QString());
        QCOMPARE(p.ctx->state.MessageText[34], QString());
        QCOMPARE(TDispecerat::DreaptaStanga(QStringLiteral("abc")), QStringLiteral("cba"));
    }

    // The whole interface follows the language line: Romanian, and English with "Language" 1.
    void captionsInBothShippedLanguages_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Romanian") << 0
                                  << QStringList{QStringLiteral("Ieşire"),
                                                 QStringLiteral("Autentificare"),
                                                 QStringLiteral("Afişare"),
                                                 QStringLiteral("Data"),
                                                 QStringLiteral("Data:"),
                                                 QStringLiteral("Utilizator: "),
                                                 QStringLiteral("Opţiuni"),
                                                 QStringLiteral("Culori"),
                                                 QStringLiteral("Setează"),
                                                 QStringLiteral("Alte setări"),
                                                 QStringLiteral("Linii înregistrare"),
                                                 QStringLiteral("Nume linie:")};
        QTest::newRow("English") << 1 << QStringList{QStringLiteral("Exit"),
                                                     QStringLiteral("Login"),
                                                     QStringLiteral("View"),
                                                     QStringLiteral("Date"),
                                                     QStringLiteral("Date:"),
                                                     QStringLiteral("User: "),
                                                     QStringLiteral("Options"),
                                                     QStringLiteral("Colours"),
                                                     QStringLiteral("Save"),
                                                     QStringLiteral("Other settings"),
                                                     QStringLiteral("Recording lines"),
                                                     QStringLiteral("Line name:")};
    }
    void captionsInBothShippedLanguages() {
        QFETCH(int, language);
        QFETCH(QStringList, expected);
        TestProgram p;
        p.setup([&](db::Database&, ParamStore& params) {
            params.SetParam_Integer(QStringLiteral("Language"), language);
        });
        p.create();
        p.startUp();
        // The tick logs in the shipped Administrator, so panel 2 starts with the language's "user"
        // caption.
        p.main().Timer3Timer();
        TDispecerat& w = p.main();
        QCOMPARE(w.Action3->text(), expected.at(0));
        QCOMPARE(w.AdvToolBarPager1->tabText(0), expected.at(1));
        QCOMPARE(w.AdvToolBar2->caption(), expected.at(2));
        QCOMPARE(w.gridModel->headerData(0, Qt::Horizontal).toString(), expected.at(3));
        QCOMPARE(p.ctx->state.MessageText[0], expected.at(4));
        QVERIFY2(w.panelText(2).startsWith(expected.at(5)), qPrintable(w.panelText(2)));
        // The tray tooltip is the same in both languages.
        QCOMPARE(w.TrayIcon1->toolTip(), QStringLiteral("Linvaro"));
        // The popup menu's last action carries the same caption as Action3.
        QCOMPARE(w.AdvPopupMenu2->actions().last()->text(), expected.at(0));
        // The windows the main window opens follow the same language.
        TOptiuni& o = *Forms.Optiuni;
        QCOMPARE(o.windowTitle(), expected.at(6));
        QCOMPARE(o.AdvSmoothTabPager1->tabText(o.AdvSmoothTabPager1->indexOf(o.page1)), expected.at(7));
        QCOMPARE(o.AdvSmoothButton1->text(), expected.at(8));
        QCOMPARE(Forms.AlteSetari->windowTitle(), expected.at(9));
        QCOMPARE(Forms.LinesMonitor->windowTitle(), expected.at(10));
        QCOMPARE(Forms.Adaugaline->Label1->text(), expected.at(11));
    }

    // "Opţiuni" and "Linii înregistrare" open their windows for an Administrator or a Supervisor;
    // a User has neither.
    void settingsWindowsFollowTheRights() {
        TestProgram p;
        p.addUser(QStringLiteral("ion"), QStringLiteral("1"), QStringLiteral("User"), QStringLiteral("Ion"));
        p.create();
        // The Forms globals are the very windows the options and lines windows open, so their
        // captions are read straight from Forms.
        QCOMPARE(Forms.DeviceID, Forms.Optiuni->deviceWindow());
        QCOMPARE(Forms.AlteSetari, Forms.Optiuni->otherSettingsWindow());
        QCOMPARE(Forms.Adaugaline, Forms.LinesMonitor->lineDialog());
        p.startUp();
        TDispecerat& w = p.main();
        // Both commands are disabled until the tick logs the shipped Administrator in.
        QVERIFY(!w.Action13->isEnabled());
        QVERIFY(!w.Action4->isEnabled());
        w.Timer3Timer();
        QCOMPARE(p.ctx->state.CurrentRights, QStringLiteral("Administrator"));
        QVERIFY(w.Action13->isEnabled());
        QVERIFY(w.Action4->isEnabled());

        ModalCloser closer;
        w.Action13->trigger();
        w.Action4->trigger();
        // Action13 opens the options and Action4 the lines monitor, in that order. The lines data
        // set is open only while its window is shown.
        QCOMPARE(closer.shown, (QList<QDialog*>{Forms.Optiuni, Forms.LinesMonitor}));
        QVERIFY(closer.linesOpenWhileShown);
        QVERIFY(!Forms.LinesMonitor->ClientDataSet1.active());

        w.Action2->trigger();
        {
            LoginAnswer login(QStringLiteral("ion"), QStringLiteral("1"));
            w.Action1->trigger();
        }
        QCOMPARE(p.ctx->state.CurrentRights, QStringLiteral("User"));
        QVERIFY(!w.Action13->isEnabled());
        QVERIFY(!w.Action4->isEnabled());
        w.Action13->trigger();
        w.Action4->trigger();
        // As a User neither command opens anything, so the list still holds the two earlier
        // dialogs.
        QCOMPARE(closer.shown.size(), 2);
    }

    // "Setează" in the options gives the grid the new widths at once, and style 1's font only at
    // the next start; the grid's colours follow "Afişare culori" as it stands.
    void optionsApplyToTheGridAtOnce() {
        TestProgram p;
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        w.Timer3Timer();
        const int c4 = gridColumnOf(w, QStringLiteral("C4"));
        QVERIFY(c4 >= 0);
        const int before = w.DBGrid1->columnWidth(c4);

        TOptiuni& o = *Forms.Optiuni;
        o.FormShow();
        // UpDown[3] is the width control that "Setează" turns into C4's column width.
        QCOMPARE(o.UpDown[3]->value(), 32); // the design width: no "Field4" stored
        DisplayStyle table = o.preview(1);
        table.font = QFont(QStringLiteral("DejaVu Sans Mono"));
        table.font.setPointSize(16);
        o.setPreview(1, table);
        o.UpDown[3]->setValue(50);
        // "Setează" writes the font into MessageStyle and widens C4 to at least 50 average
        // characters of the grid's font. The grid's own font stays unchanged.
        o.AdvSmoothButton1Click();

        // The grid keeps its own font until the next start; the widths change at once.
        const QFont gridFont = w.DBGrid1->font();
        QVERIFY(gridFont.family() != QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(w.context().state.MessageStyle.font.pointSize(), 16);
        const int after = w.DBGrid1->columnWidth(c4);
        QVERIFY2(after > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QVERIFY(after >= 50 * QFontMetrics(w.DBGrid1->font()).averageCharWidth());
        // A re-read of the grid keeps the widths and the font.
        w.Activare(true, true, true);
        QCOMPARE(w.DBGrid1->columnWidth(c4), after);
        QCOMPARE(w.DBGrid1->font(), gridFont);

        // colorsDisplay() reads CheckBox7 each time it is called, so it follows the box with no
        // "Setează".
        o.CheckBox7->setChecked(true);
        QVERIFY(w.liveOptions.colorsDisplay());
        o.CheckBox7->setChecked(false);
        QVERIFY(!w.liveOptions.colorsDisplay());
    }

    void rightAlignmentOfTheGrid() {
        TestProgram p;
        p.setup([](db::Database&, ParamStore& params) {
            params.SetParam_Boolean(QStringLiteral("Right alignment"), true);
        });
        p.create();
        p.startUp();
        // With "Right alignment" stored, SchimbaLimba sets C1 and C7 to right alignment and the
        // header follows.
        p.main().SchimbaLimba();
        const db::Query& q = p.ctx->storage.ClientDataSet1;
        QCOMPARE(q.field(QStringLiteral("C1")).alignment, Qt::AlignRight);
        QCOMPARE(q.field(QStringLiteral("C7")).alignment, Qt::AlignRight);
        QVERIFY(p.main().DBGrid1->horizontalHeader()->defaultAlignment() & Qt::AlignRight);
    }

    void gridShowsTheRecentCallsAfterLogin() {
        TestProgram p;
        p.setup([](db::Database& d, ParamStore&) {
            db::createTable(d, QStringLiteral("Records"), Storage::callLogFields());
            for (int i = 0; i < 3; ++i)
                d.exec(QStringLiteral("INSERT INTO \"Records\" (C1, C2, C3, C4, CNP) VALUES "
                                      "('2026-01-02', '10:00:0%1', '2%1', '0720', '2026010210000%1')")
                           .arg(i));
        });
        p.create();
        p.startUp();
        TDispecerat& w = p.main();
        QVERIFY(!w.DBGrid1->isVisible());
        w.Timer3Timer();
        QVERIFY(w.DBGrid1->isVisible());
        QVERIFY(w.DBGrid1->isEnabled());
        QCOMPARE(w.gridModel->rowCount(), 3);
        // After the login tick all three records are shown and the cursor rests on the last one.
        QCOMPARE(p.ctx->storage.ClientDataSet1.recNo(), 3);
        QCOMPARE(w.panelText(2), QStringLiteral("Utilizator: Administrator (Administrator)"));
        QVERIFY(w.Action22->isChecked());
        QVERIFY(!w.Action16->isChecked());
        // Column 3 is laid out wider than column 1.
        QVERIFY(w.DBGrid1->columnWidth(3) > w.DBGrid1->columnWidth(1));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
