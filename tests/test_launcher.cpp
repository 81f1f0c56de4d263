// The launcher's countdown window on a program folder of its own: its command line, the settings
// and texts it reads from the main database, its buttons and timers.

#include "support.h"

#include "core/mainstate.h"
#include "core/paramstore.h"
#include "launcher/launchplan.h"
#include "launcher/startapp.h"
#include "platform/db/database.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Setup = std::function<void(db::Database&, ParamStore&)>;

// A program folder with the shipped main database, changed by setup before the launcher reads it.
struct LauncherFolder {
    // Shipped gives a writable program folder holding the main database; NoDatabase gives a folder
    // without one.
    enum Kind { Shipped, NoDatabase };

    explicit LauncherFolder(Kind kind = Shipped) {
        // The body runs after the members are built, so dir already has its temporary path here.
        folder = kind == Shipped ? support::makeWritableProgramFolder(dir.path())
                                 : support::makeProgramFolder(dir.path(), true, false);
    }
    QString database() const { return folder + QStringLiteral("Data/MainDatabase.dbe"); }
    void setup(const Setup& change) const {
        // Each setup call opens its own connection, which goes out of scope when setup returns,
        // before any launcher is made.
        db::Database d;
        d.setFileName(database());
        d.open();
        ParamStore params(d);
        change(d, params);
    }
    // The launcher on this folder; every program it starts is counted in started.
    std::unique_ptr<TStartApp> launcher(const QStringList& arguments = {}) {
        auto w = std::make_unique<TStartApp>(folder, arguments);
        // The lambda keeps this, so the folder must outlive the window; each test declares the
        // folder before the window so the window is destroyed first.
        w->shellOpen = [this](const QString& program) {
            started << program;
            return true;
        };
        return w;
    }

    // dir is declared first among the data members, so it is destroyed last and the temporary
    // folder is removed together with the struct.
    QTemporaryDir dir;
    QString folder;
    QStringList started;
};

void setInteger(ParamStore& p, const char* key, int value) {
    // A failed QVERIFY here only returns from this helper; it records the failure but does not
    // stop the calling slot.
    QVERIFY(p.SetParam_Integer(QString::fromLatin1(key), value));
}

void setBoolean(ParamStore& p, const char* key, bool value) {
    QVERIFY(p.SetParam_Boolean(QString::fromLatin1(key), value));
}

void sendMouse(QWidget* target, QEvent::Type type, const QPoint& global) {
    const QPointF local = target->mapFromGlobal(global);
    // The right button is used to show that dragging is not tied to the left one; on release the
    // buttons state is NoButton because the released button is no longer held.
    QMouseEvent e(type, local, QPointF(global), Qt::RightButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

} // namespace

class TestLauncher : public QObject {
    Q_OBJECT

private slots:
    // The countdown comes from the restart command line, else from "Delay"; "Automatic" off
    // ends the launcher at once unless a restart asks for a countdown.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("automatic"); // -1: not stored
        QTest::addColumn<int>("delay");     // -1: not stored
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("countdown");

        const QStringList none;
        const auto args = [](const char* a, const char* b) {
            return QStringList{QString::fromLatin1(a), QString::fromLatin1(b)};
        };
        // A RESTART count wins over the stored "Delay" of 300 and keeps the launcher running even
        // with "Automatic" off.
        QTest::newRow("RESTART 45, Automatic off")
            << args("RESTART", "45") << 0 << 300 << true << false << 45;
        // These rows suggest the restart count is kept within 10 to 90, and that a count that is
        // not a number gives 30.
        QTest::newRow("RESTART 5") << args("RESTART", "5") << -1 << -1 << true << false << 10;
        QTest::newRow("RESTART 200") << args("RESTART", "200") << -1 << -1 << true << false << 90;
        QTest::newRow("RESTART x") << args("RESTART", "x") << -1 << -1 << true << false << 30;
        QTest::newRow("RESTART without a database")
            << args("RESTART", "45") << -1 << -1 << false << false << 45;
        // Only the upper-case word counts as a restart, so with "Automatic" off the launcher ends.
        QTest::newRow("restart 45 in lower case, Automatic off")
            << args("restart", "45") << 0 << -1 << true << true << 120;
        QTest::newRow("RESTART without a number, Automatic off")
            << QStringList{QStringLiteral("RESTART")} << 0 << -1 << true << true << 120;
        // The stored "Delay" is used as it is: 300 stays 300, with no upper limit of 90.
        QTest::newRow("no command line, Delay 300") << none << 1 << 300 << true << false << 300;
        QTest::newRow("no command line, Delay 20") << none << -1 << 20 << true << false << 20;
        // Without "Delay", or without the main database, the countdown is 120.
        QTest::newRow("no command line, no Delay") << none << 1 << -1 << true << false << 120;
        QTest::newRow("no main database") << none << -1 << -1 << false << false << 120;
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, automatic);
        QFETCH(int, delay);
        QFETCH(bool, withDatabase);
        QFETCH(bool, ends);
        QFETCH(int, countdown);

        LauncherFolder f(withDatabase ? LauncherFolder::Shipped : LauncherFolder::NoDatabase);
        if (withDatabase)
            f.setup([&](db::Database&, ParamStore& p) {
                if (automatic >= 0)
                    setBoolean(p, "Automatic", automatic == 1);
                if (delay >= 0)
                    setInteger(p, "Delay", delay);
            });
        auto w = f.launcher(arguments);
        QCOMPARE(w->TerminateRequested, ends);
        if (ends)
            return;
        // At construction the bar stands at zero out of the countdown, and nothing has been
        // started yet.
        QCOMPARE(w->progres->maximum(), countdown);
        QCOMPARE(w->progres->value(), 0);
        QCOMPARE(w->progres->format(), QStringLiteral("0%"));
        QVERIFY(f.started.isEmpty());
    }

    void transparency_data() {
        QTest::addColumn<int>("t");
        QTest::addColumn<int>("blend");
        const int table[] = {255, 244, 234, 224, 213, 202, 192, 182, 171, 160, 150};
        for (int t = 0; t <= 10; ++t)
            QTest::addRow("t=%d", t) << t << table[t];
        // Values of t outside 0 to 10 are clamped to the ends of the table.
        QTest::newRow("below 0") << -4 << 255;
        QTest::newRow("above 10") << 25 << 150;
    }
    void transparency() {
        QFETCH(int, t);
        QFETCH(int, blend);
        QCOMPARE(launchplan::blendValue(t), blend);
    }

    // The window's opacity is the blend value of the stored "Transparent", of 2 without it.
    void windowOpacity_data() {
        QTest::addColumn<int>("stored"); // -1: not stored
        QTest::addColumn<int>("blend");
        // Without a stored value the blend is the table's entry for 2; a stored 12 is above 10, so
        // it gets the entry for 10.
        QTest::newRow("not stored") << -1 << 234;
        QTest::newRow("7") << 7 << 182;
        QTest::newRow("12") << 12 << 150;
    }
    void windowOpacity() {
        QFETCH(int, stored);
        QFETCH(int, blend);
        LauncherFolder f;
        if (stored >= 0)
            f.setup([&](db::Database&, ParamStore& p) { setInteger(p, "Transparent", stored); });
        auto w = f.launcher();
        QCOMPARE(qRound(w->windowOpacity() * 255), blend);
    }

    void placement_data() {
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<int>("workAreaHeight");
        QTest::addColumn<QPoint>("topLeft");
        // The rows fit x = (screenWidth − 400) / 2 − 1 and y = (workAreaHeight − 66) / 2 in
        // integer arithmetic; for 1023 × 738 that gives 623 / 2 = 311, minus 1 is 310, and (738 −
        // 66) / 2 = 336.
        QTest::newRow("1024 x 738") << 1024 << 738 << QPoint(311, 336);
        QTest::newRow("1023 x 738") << 1023 << 738 << QPoint(310, 336);
        QTest::newRow("1280 x 1024") << 1280 << 1024 << QPoint(439, 479);
        QTest::newRow("narrower than the window") << 300 << 60 << QPoint(-51, -3);
    }
    void placement() {
        QFETCH(int, screenWidth);
        QFETCH(int, workAreaHeight);
        QFETCH(QPoint, topLeft);
        QCOMPARE(launchplan::placement(screenWidth, workAreaHeight, 66), topLeft);
    }

    void windowDesign() {
        LauncherFolder f;
        auto w = f.launcher();
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w->size(), QSize(400, 66));
        const QScreen* screen = w->screen();
        // The window is placed on the screen it belongs to, using that screen's full width and the
        // height of its work area.
        QCOMPARE(w->pos(),
                 launchplan::placement(screen->geometry().width(), screen->availableGeometry().height(), 66));
        QCOMPARE(w->progres->geometry(), QRect(0, 0, 400, 35));
        QCOMPARE(w->AdvSmoothLabel1->geometry(), QRect(148, 39, 252, 25));
        QCOMPARE(w->AdvSmoothLabel1->font().pixelSize(), 16);
        const int lefts[] = {6, 37, 68, 116};
        int i = 0;
        for (TStartButton* b :
             {w->AdvSmoothButton1, w->AdvSmoothButton2, w->AdvSmoothButton3, w->AdvSmoothButton4}) {
            QCOMPARE(b->geometry(), QRect(lefts[i++], 36, 25, 25));
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
            QCOMPARE(b->color(), colorFromStored(14922381));
            // Entering a button switches it to its hover colour, and leaving it restores the
            // normal colour.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(b, &enter);
            QCOMPARE(b->color(), colorFromStored(4760831));
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(b, &leave);
            QCOMPARE(b->color(), colorFromStored(14922381));
        }
        QCOMPARE(w->Timer1->interval(), 1000);
        QCOMPARE(w->Timer2->interval(), 1000);
        QCOMPARE(w->Timer3->interval(), 10000);
        // The countdown timer stays off until the window is shown.
        QVERIFY(!w->Timer1->isActive());
    }

    // The hints and the label come from table Translate in the stored language; without the main
    // database every text is empty.
    void texts_data() {
        QTest::addColumn<int>("language");      // -1: no main database
        QTest::addColumn<QStringList>("texts"); // hints 1 to 4, label, hint while paused
        QTest::newRow("Romanian") << 0
                                  << QStringList{
                                         QStringLiteral("Porneşte acum"),   QStringLiteral("Pauză"),
                                         QStringLiteral("Închide"),         QStringLiteral("Ascunde"),
                                         QStringLiteral("Pornire Linvaro"), QStringLiteral("Continuă")};
        QTest::newRow("English") << 1 << QStringList{QStringLiteral("Start now"),
                                                     QStringLiteral("Pause"),
                                                     QStringLiteral("Close"),
                                                     QStringLiteral("Hide"),
                                                     QStringLiteral("Starting Linvaro"),
                                                     QStringLiteral("Resume")};
        // Without the main database the launcher still builds, but all six texts are empty.
        QTest::newRow("no main database") << -1 << QStringList(6, QString());
    }
    void texts() {
        QFETCH(int, language);
        QFETCH(QStringList, texts);
        LauncherFolder f(language < 0 ? LauncherFolder::NoDatabase : LauncherFolder::Shipped);
        if (language >= 0)
            f.setup([&](db::Database&, ParamStore& p) { setInteger(p, "Language", language); });
        auto w = f.launcher();
        w->show();
        QVERIFY(w->Timer1->isActive());
        const QStringList shown{w->AdvSmoothButton1->toolTip(), w->AdvSmoothButton2->toolTip(),
                                w->AdvSmoothButton3->toolTip(), w->AdvSmoothButton4->toolTip(),
                                w->AdvSmoothLabel1->text()};
        QCOMPARE(shown, texts.mid(0, 5));
        // Clicking the second button pauses the countdown and swaps its hint for the resume text.
        w->AdvSmoothButton2->click();
        QCOMPARE(w->AdvSmoothButton2->toolTip(), texts.at(5));
    }

    // The launcher opens the main database only to read it: a missing file is not created, a
    // missing table of settings is not created, and a damaged file is left as it is.
    void readsWithoutWriting_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("without settings table") << QStringLiteral("no table");
        QTest::newRow("damaged") << QStringLiteral("damaged");
    }
    void readsWithoutWriting() {
        QFETCH(QString, state);
        LauncherFolder f(state == QLatin1String("missing") ? LauncherFolder::NoDatabase
                                                           : LauncherFolder::Shipped);
        if (state == QLatin1String("no table"))
            f.setup([](db::Database& d, ParamStore&) { d.dropTable(ParamStore::TableName); });
        if (state == QLatin1String("damaged")) {
            QFile file(f.database());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 8192 bytes of 'x' stand in for a file that cannot be read as a database.
            file.write(QByteArray(8192, 'x'));
        }
        // The file's bytes are kept so the check after the launcher has closed can prove nothing
        // was written.
        QByteArray before;
        if (QFile file(f.database()); file.open(QIODevice::ReadOnly))
            before = file.readAll();

        {
            // The inner block destroys the window, and with it the launcher's hold on the
            // database, before the files are checked.
            auto w = f.launcher({QStringLiteral("RESTART"), QStringLiteral("20")});
            w->show();
            // With a damaged file the opacity is 255 instead of the 234 used when no "Transparent"
            // value is read.
            QCOMPARE(qRound(w->windowOpacity() * 255), state == QLatin1String("damaged") ? 255 : 234);
            QCOMPARE(w->AdvSmoothLabel1->text().isEmpty(), state != QLatin1String("no table"));
            // A damaged file ends the creation block before the command line is read.
            QCOMPARE(w->progres->maximum(), state == QLatin1String("damaged") ? 120 : 20);
            w->close();
        }

        QCOMPARE(QFile::exists(f.database()), state != QLatin1String("missing"));
        if (state == QLatin1String("no table")) {
            db::Database d;
            d.setFileName(f.database());
            d.open();
            QVERIFY(!d.tableExists(ParamStore::TableName));
        } else if (state == QLatin1String("damaged")) {
            QFile file(f.database());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
            // No other file may appear beside the damaged database, so the launcher left nothing
            // behind in Data.
            QCOMPARE(QDir(f.folder + QStringLiteral("Data")).entryList(QDir::Files),
                     QStringList{QStringLiteral("MainDatabase.dbe")});
        }
    }

    // Each second moves the bar one step; the last starts linvaro of the launcher's folder, and a
    // second later the window closes.
    void countdownStartsTheProgram() {
        LauncherFolder f;
        auto w = f.launcher({QStringLiteral("RESTART"), QStringLiteral("12")});
        QSignalSpy closed(w.get(), &TStartApp::closed);
        w->show();
        // Calling the timer slot directly runs each tick at once instead of waiting a second for
        // it.
        for (int i = 1; i < 12; ++i)
            w->Timer1Timer();
        QCOMPARE(w->progres->value(), 11);
        // After 11 of 12 ticks the bar shows 11 / 12 ≈ 91.7%, which is displayed rounded as 92%.
        QCOMPARE(w->progres->format(), QStringLiteral("92%"));
        QVERIFY(f.started.isEmpty());
        QVERIFY(w->Timer1->isActive());

        // The twelfth tick reaches 100%, starts linvaro, stops the countdown timer and starts the
        // one-second close timer.
        w->Timer1Timer();
        QCOMPARE(w->progres->format(), QStringLiteral("100%"));
        QCOMPARE(f.started, QStringList{f.folder + QStringLiteral("linvaro")});
        QVERIFY(!w->Timer1->isActive());
        QVERIFY(w->Timer2->isActive());
        QCOMPARE(closed.count(), 0);
        // The window emits closed and hides only when the close timer fires.
        w->Timer2Timer();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w->isVisible());
    }

    // Start now in the last second starts linvaro once, whether the countdown's last tick comes
    // before the click or after it; nothing pauses or counts on afterwards.
    void startNowInTheLastSecondStartsOnce_data() {
        QTest::addColumn<bool>("tickFirst");
        QTest::newRow("click, then the last tick") << false;
        QTest::newRow("last tick, then click") << true;
    }
    void startNowInTheLastSecondStartsOnce() {
        QFETCH(bool, tickFirst);
        LauncherFolder f;
        auto w = f.launcher({QStringLiteral("RESTART"), QStringLiteral("10")});
        w->show();
        // Nine ticks out of ten leave the countdown in its last second with nothing started.
        for (int i = 1; i < 10; ++i)
            w->Timer1Timer();
        QVERIFY(f.started.isEmpty());
        if (tickFirst)
            w->Timer1Timer();
        w->AdvSmoothButton1->click();
        if (!tickFirst)
            w->Timer1Timer();
        // A pause click after the start must not restart the countdown timer or start the pause
        // timer.
        w->AdvSmoothButton2->click();
        QVERIFY(!w->Timer1->isActive());
        QVERIFY(!w->Timer3->isActive());
        QVERIFY(w->Timer2->isActive());
        QCOMPARE(f.started.size(), 1);
    }

    // Pause stops the countdown for 10 s at most; "continue" or the end of the pause go on from
    // where it stood.
    void pauseEndsAfterTenSeconds() {
        LauncherFolder f;
        auto w = f.launcher({QStringLiteral("RESTART"), QStringLiteral("30")});
        w->show();
        w->Timer1Timer();
        w->AdvSmoothButton2->click();
        QVERIFY(!w->Timer1->isActive());
        QVERIFY(w->Timer3->isActive());
        QCOMPARE(w->AdvSmoothButton2->toolTip(), QStringLiteral("Continuă"));

        // Firing the pause timer by hand ends the pause, restarts the countdown and restores the
        // pause hint.
        w->Timer3Timer();
        QVERIFY(w->Timer1->isActive());
        QVERIFY(!w->Timer3->isActive());
        QCOMPARE(w->AdvSmoothButton2->toolTip(), QStringLiteral("Pauză"));
        // The bar is still at 1, the value from the single tick before the pause.
        QCOMPARE(w->progres->value(), 1);

        // Pausing and resuming by hand ends in the same state as a pause that ran out by itself.
        w->AdvSmoothButton2->click();
        w->AdvSmoothButton2->click();
        QVERIFY(w->Timer1->isActive());
        QVERIFY(!w->Timer3->isActive());
        QCOMPARE(w->AdvSmoothButton2->toolTip(), QStringLiteral("Pauză"));
        QVERIFY(f.started.isEmpty());
    }

    // The pause ends by its own timer.
    void pauseEndsByItself() {
        LauncherFolder f;
        auto w = f.launcher({QStringLiteral("RESTART"), QStringLiteral("90")});
        w->show();
        // Shortening the pause timer to 50 ms lets its real timeout fire within the test.
        w->Timer3->setInterval(50);
        w->AdvSmoothButton2->click();
        // QTRY_VERIFY_WITH_TIMEOUT keeps processing events until the countdown timer is running
        // again, for up to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(w->Timer1->isActive(), 20000);
        QVERIFY(!w->Timer3->isActive());
    }

    // Hidden, the countdown goes on, starts linvaro and closes the launcher.
    void hiddenCountdownGoesOn() {
        LauncherFolder f;
        auto w = f.launcher({QStringLiteral("RESTART"), QStringLiteral("10")});
        QSignalSpy closed(w.get(), &TStartApp::closed);
        w->show();
        // The fourth button hides the window but leaves the countdown timer running.
        w->AdvSmoothButton4->click();
        QVERIFY(!w->isVisible());
        QVERIFY(w->Timer1->isActive());
        // Ten ticks complete the ten-second countdown, so linvaro starts once.
        for (int i = 0; i < 10; ++i)
            w->Timer1Timer();
        QCOMPARE(f.started.size(), 1);
        w->Timer2Timer();
        QCOMPARE(closed.count(), 1);
    }

    // Close ends the launcher without starting anything.
    void closeStartsNothing() {
        LauncherFolder f;
        auto w = f.launcher();
        QSignalSpy closed(w.get(), &TStartApp::closed);
        w->show();
        // The third button emits closed and hides the window at once, without waiting for any
        // timer.
        w->AdvSmoothButton3->click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w->isVisible());
        QVERIFY(f.started.isEmpty());
    }

    // Pressing any mouse button on the progress bar and moving drags the window along.
    void dragByTheProgressBar() {
        LauncherFolder f;
        auto w = f.launcher();
        w->show();
        w->move(100, 200);
        // The window is moved to (100, 200) first, so the press point is grabbed at a known place.
        const QPoint grab = w->mapToGlobal(QPoint(50, 10));
        sendMouse(w->progres, QEvent::MouseButtonPress, grab);
        QVERIFY(w->DragActive);
        // Moving by (30, −40) moves the window from (100, 200) to (130, 160).
        sendMouse(w->progres, QEvent::MouseMove, grab + QPoint(30, -40));
        QCOMPARE(w->pos(), QPoint(130, 160));
        sendMouse(w->progres, QEvent::MouseButtonRelease, grab + QPoint(30, -40));
        QVERIFY(!w->DragActive);
        // After the release, further moves leave the window where it stands.
        sendMouse(w->progres, QEvent::MouseMove, grab + QPoint(90, 90));
        QCOMPARE(w->pos(), QPoint(130, 160));
    }
};

QTEST_MAIN(TestLauncher)
#include "test_launcher.moc"
