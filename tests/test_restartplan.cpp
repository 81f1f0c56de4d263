// The weekly restart plan: loading and storing it, the enable rule, the planned-hour test and the
// minute check on a clock of the test's own; then the window inside the program.

#include "support_mainwindow.h"

#include "dialogs/optiuni.h"
#include "dialogs/restartapp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>

namespace {

// Parses text in the fixed form year-month-day hours:minutes:seconds. Every clock value and stored
// "Last restart" in these tests goes through it, so they all compare exactly.
QDateTime at(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Setting name of a day's tick box. Day 1 is Monday and day 7 is Sunday, as the Sunday row of the
// minute check uses 7.
QString dayKey(int d) {
    return QStringLiteral("Restart Day%1").arg(d);
}

// The hour slot comes first in the text and the day second, so timeKey(2, 1) is "Restart
// Time1Day2". Callers pass the day first.
QString timeKey(int d, int h) {
    return QStringLiteral("Restart Time%1Day%2").arg(h).arg(d);
}

// The plan window on a program folder of its own, on the test's clock; every restart it asks for
// is recorded with its countdown.
struct PlanFixture {
    // Stops the real minute timer, so the check runs only when a test calls TMRestartTimer.
    // Replaces the clock and the launcher with hooks, so a check reads `clock` and a restart only
    // appends its countdown to `restarts`.
    PlanFixture() {
        window = std::make_unique<TRestartApp>(*fx.ctx);
        window->TMRestart->stop();
        window->now = [this] { return clock; };
        window->restartApplication = [this](int seconds) { restarts << seconds; };
    }
    // The settings store of the fixture's own program folder. Both the window and the tests read
    // and write it.
    ParamStore& params() { return fx.ctx->params; }
    // A plan stored as "Setează" stores it: day d ticked with the hours' item indexes.
    void storePlan(bool active, int day, const QList<int>& hours, int delay = 30) {
        // The switch and the delay are always written; the day is written only when day > 0. Slot
        // h holds the list's item index at position h-1, and 0 is the empty entry. With day 0 the
        // hours go under Monday's keys, with no day ticked, which is the "day not ticked" row.
        QVERIFY(params().SetParam_Boolean(QStringLiteral("Restart active"), active));
        QVERIFY(params().SetParam_Integer(QStringLiteral("Restart delay"), delay));
        if (day > 0)
            QVERIFY(params().SetParam_Boolean(dayKey(day), true));
        for (int h = 1; h <= hours.size(); ++h)
            QVERIFY(params().SetParam_Integer(timeKey(qMax(day, 1), h), hours.at(h - 1)));
    }
    // Makes every write of a setting fail, or work again.
    void blockWrites(bool on) {
        // Two triggers abort every insert and update on "Parameters", so each SetParam call fails
        // until blockWrites(false) drops them. The false call drops the triggers that the true
        // call made, so it must follow one.
        db::Database& d = fx.ctx->storage.ABSDatabase1;
        if (on)
            d.execScript(QStringLiteral("CREATE TRIGGER block_insert BEFORE INSERT ON \"Parameters\" BEGIN "
                                        "SELECT RAISE(ABORT, 'blocked'); END;"
                                        "CREATE TRIGGER block_update BEFORE UPDATE ON \"Parameters\" BEGIN "
                                        "SELECT RAISE(ABORT, 'blocked'); END;"));
        else
            d.execScript(QStringLiteral("DROP TRIGGER block_insert; DROP TRIGGER block_update;"));
    }

    // Declared before window: members are destroyed in reverse order, so the window goes before
    // the context it was built on.
    support::ProgramFixture fx;
    std::unique_ptr<TRestartApp> window;
    // What the window's now hook returns. It stays invalid until a test sets it, so tests set it
    // before StartApp and before each tick.
    QDateTime clock;
    // Countdown seconds of each restart the window asked for, in order.
    QList<int> restarts;
};

} // namespace

class TestRestartPlan : public QObject {
    Q_OBJECT

private slots:
    // The minute check over a run of ticks: which of them restart the program. 2024-10-07 is a
    // Monday; item 4 of a list is "03:00:00", item 9 "08:00:00", item 1 "00:00:00".
    void minuteCheck_data() {
        // When false, the plan is stored with the master switch off.
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("day"); // the ticked day, 0: none
        // Item indexes for the day's slots, slot 1 first.
        QTest::addColumn<QList<int>>("hours");
        QTest::addColumn<QString>("lastRestart"); // empty: not stored
        QTest::addColumn<QString>("startedAt");
        // Moments at which the minute check is run, one after another on one window.
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<QList<int>>("restartAt"); // indexes into ticks

        // Turns a list of literals into the QStringList that the ticks column holds.
        const auto ticks = [](std::initializer_list<const char*> l) {
            QStringList out;
            for (const char* t : l)
                out << QString::fromLatin1(t);
            return out;
        };
        // Last restart was the day before and the start is 02:58. The 02:59 tick is before the
        // hour; the 03:00 tick restarts, so index 1 is expected.
        QTest::newRow("Monday 03:00: the first tick at or after it")
            << true << 1 << QList<int>{4} << QStringLiteral("2024-10-06 03:00:00")
            << QStringLiteral("2024-10-07 02:58:00") << ticks({"2024-10-07 02:59:00", "2024-10-07 03:00:00"})
            << QList<int>{1};
        // The program was restarted at Monday 03:00 and started 40 seconds later. Ticks later that
        // hour and that day must not repeat it; only the following Monday's 03:00:40 tick
        // restarts, index 4.
        QTest::newRow("restarted program: not again before next Monday")
            << true << 1 << QList<int>{4} << QStringLiteral("2024-10-07 03:00:00")
            << QStringLiteral("2024-10-07 03:00:40")
            << ticks({"2024-10-07 03:01:40", "2024-10-07 03:59:40", "2024-10-07 04:00:40",
                      "2024-10-07 23:59:40", "2024-10-14 03:00:40"})
            << QList<int>{4};
        // Started twenty minutes into the planned hour with a week-old Last restart: the first
        // tick, 03:21, still restarts.
        QTest::newRow("started 03:20, older Last restart")
            << true << 1 << QList<int>{4} << QStringLiteral("2024-09-30 03:00:00")
            << QStringLiteral("2024-10-07 03:20:00") << ticks({"2024-10-07 03:21:00"}) << QList<int>{0};
        // The same start with no Last restart: 03:21 and 03:59 do not restart, and the planned
        // hour is next taken a week later, index 2.
        QTest::newRow("started 03:20, Last restart missing")
            << true << 1 << QList<int>{4} << QString() << QStringLiteral("2024-10-07 03:20:00")
            << ticks({"2024-10-07 03:21:00", "2024-10-07 03:59:00", "2024-10-14 03:00:00"}) << QList<int>{2};
        // All four slots hold 0, the empty entry, so even the midnight and 03:00 ticks on the
        // ticked day do nothing.
        QTest::newRow("ticked day, empty lists")
            << true << 1 << QList<int>{0, 0, 0, 0} << QStringLiteral("2024-10-06 03:00:00")
            << QStringLiteral("2024-10-06 23:00:00")
            << ticks({"2024-10-07 00:00:00", "2024-10-07 03:00:00", "2024-10-07 23:00:00"}) << QList<int>{};
        QTest::newRow("hours chosen, day not ticked")
            << true << 0 << QList<int>{4} << QStringLiteral("2024-10-06 03:00:00")
            << QStringLiteral("2024-10-06 23:00:00") << ticks({"2024-10-07 03:00:00"}) << QList<int>{};
        // Item 4 stands in slots 1 and 3. The 03:00 tick restarts once, 03:30 in the same hour
        // does not, and item 9 at 08:00 restarts again: indexes 0 and 2.
        QTest::newRow("two hours with the same hour")
            << true << 1 << QList<int>{4, 9, 4, 0} << QStringLiteral("2024-10-06 03:00:00")
            << QStringLiteral("2024-10-07 02:00:00")
            << ticks({"2024-10-07 03:00:00", "2024-10-07 03:30:00", "2024-10-07 08:00:00"})
            << QList<int>{0, 2};
        QTest::newRow("master switch off")
            << false << 1 << QList<int>{4} << QStringLiteral("2024-10-06 03:00:00")
            << QStringLiteral("2024-10-07 02:00:00") << ticks({"2024-10-07 03:00:00"}) << QList<int>{};
        QTest::newRow("planned Monday, ticks on Tuesday")
            << true << 1 << QList<int>{4} << QStringLiteral("2024-10-06 03:00:00")
            << QStringLiteral("2024-10-08 02:00:00") << ticks({"2024-10-08 03:00:00"}) << QList<int>{};
        // Slot 2 of Sunday holds item 1, midnight. The tick five seconds past Sunday midnight
        // restarts; the one on Monday midnight does not, since Monday is not ticked.
        QTest::newRow("Sunday is day 7, midnight is item 1")
            << true << 7 << QList<int>{0, 1} << QStringLiteral("2024-10-12 03:00:00")
            << QStringLiteral("2024-10-12 23:59:00") << ticks({"2024-10-13 00:00:05", "2024-10-14 00:00:05"})
            << QList<int>{0};
        // Indexes 30, -1 and 25 point past either end of the list. No tick restarts, not even at
        // midnight, which item 1 would mean.
        QTest::newRow("stored indexes outside the list")
            << true << 1 << QList<int>{30, -1, 25, 0} << QStringLiteral("2024-10-06 03:00:00")
            << QStringLiteral("2024-10-07 00:00:00") << ticks({"2024-10-07 00:00:00", "2024-10-07 23:00:00"})
            << QList<int>{};
    }
    // Stores the row's plan, optionally a Last restart, then starts the window at startedAt. Each
    // tick moves the clock and runs one check; a tick counts as a restart when `restarts` grew.
    void minuteCheck() {
        QFETCH(bool, active);
        QFETCH(int, day);
        QFETCH(QList<int>, hours);
        QFETCH(QString, lastRestart);
        QFETCH(QString, startedAt);
        QFETCH(QStringList, ticks);
        QFETCH(QList<int>, restartAt);

        PlanFixture f;
        f.storePlan(active, day, hours);
        // An empty column leaves the key absent instead of storing an invalid moment.
        if (!lastRestart.isEmpty())
            QVERIFY(f.params().SetParam_DateTime(QStringLiteral("Last restart"), at(lastRestart.toLatin1())));
        // The clock is set before StartApp because the start moment matters. The two rows that
        // start at 03:20 differ only in Last restart and expect different results.
        f.clock = at(startedAt.toLatin1());
        f.window->StartApp();

        QList<int> restarted;
        for (int i = 0; i < ticks.size(); ++i) {
            f.clock = at(ticks.at(i).toLatin1());
            // Taken before the check so that only this tick's restart is counted.
            const qsizetype before = f.restarts.size();
            f.window->TMRestartTimer();
            if (f.restarts.size() == before)
                continue;
            restarted << i;
            // 30 is storePlan's default delay.
            QCOMPARE(f.restarts.last(), 30);
            // Each restart first stores its own moment as Last restart.
            QCOMPARE(f.params().GetParam_DateTime(QStringLiteral("Last restart"), {}), f.clock);
        }
        QCOMPARE(restarted, restartAt);
    }

    // The countdown handed to the launcher is the delay's text as a number, 10 when it is none.
    void countdownFromTheDelayText_data() {
        // Text typed into the delay control's editor.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");
        QTest::newRow("45") << QStringLiteral("45") << 45;
        QTest::newRow("empty") << QString() << 10;
        QTest::newRow("not a number") << QStringLiteral("x5") << 10;
    }
    // Writes straight into the spin box's line editor, so the countdown is taken from the shown
    // text and not from the box's value. "x5" and empty both give 10.
    void countdownFromTheDelayText() {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        PlanFixture f;
        f.storePlan(true, 1, {4});
        f.clock = at("2024-10-07 02:00:00");
        f.window->StartApp();
        f.window->Restart_time->findChild<QLineEdit*>()->setText(text);
        f.clock = at("2024-10-07 03:00:00");
        f.window->TMRestartTimer();
        QCOMPARE(f.restarts, QList<int>{seconds});
    }

    // The plan has Monday slot 1 = item 4 (03:00:00) and slot 4 = item 15 (14:00:00). Day 2 has
    // slot 1 = item 4 but is not ticked.
    void plannedHourTest_data() {
        QTest::addColumn<int>("ix");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<bool>("planned");
        QTest::newRow("first slot") << 1 << QStringLiteral("03:00:00") << true;
        QTest::newRow("fourth slot") << 1 << QStringLiteral("14:00:00") << true;
        QTest::newRow("hour not planned") << 1 << QStringLiteral("04:00:00") << false;
        // "4:00:00" is a tail of "14:00:00", so part of a planned hour is not enough; the whole
        // text must match.
        QTest::newRow("part of an hour") << 1 << QStringLiteral("4:00:00") << false;
        QTest::newRow("empty text") << 1 << QString() << false;
        QTest::newRow("across two hours") << 1 << QStringLiteral("03:00:00#14:00:00") << false;
        QTest::newRow("day not ticked") << 2 << QStringLiteral("03:00:00") << false;
        // Day numbers outside 1..7 are never planned.
        QTest::newRow("day 0") << 0 << QStringLiteral("03:00:00") << false;
        QTest::newRow("day 8") << 8 << QStringLiteral("03:00:00") << false;
    }
    void plannedHourTest() {
        QFETCH(int, ix);
        QFETCH(QString, hour);
        QFETCH(bool, planned);
        PlanFixture f;
        f.storePlan(true, 1, {4, 0, 0, 15});
        // Gives day 2 an hour without ticking it.
        QVERIFY(f.params().SetParam_Integer(timeKey(2, 1), 4));
        f.window->StartApp();
        // VerificaRestart takes the day number and the hour text.
        QCOMPARE(f.window->VerificaRestart(ix, hour), planned);
    }

    // The minute check runs from the window's creation, every minute of the program's clock: a
    // real minute unless a test that starts the program asks for a fast clock.
    void minuteTimer_data() {
        QTest::addColumn<int>("clockRate");
        QTest::addColumn<int>("interval");
        // The interval is 60000 ms divided by the rate: rate 1 gives 60000, rate 100 gives 600.
        QTest::newRow("real clock") << 1 << 60000;
        QTest::newRow("test clock 100 times faster") << 100 << 600;
    }
    void minuteTimer() {
        QFETCH(int, clockRate);
        QFETCH(int, interval);
        support::ProgramFixture fx;
        // Set before the window is built, since the timer is already running right after
        // construction, with no StartApp.
        fx.ctx->waitClockRate = clockRate;
        TRestartApp w(*fx.ctx);
        QVERIFY(w.TMRestart->isActive());
        QCOMPARE(w.TMRestart->interval(), interval);
    }

    // The master switch enables the delay, the days and the lists; the lock box stays usable.
    void enableRule() {
        PlanFixture f;
        f.window->StartApp();
        TRestartApp& w = *f.window;
        const auto planControls = [&] {
            QList<QWidget*> all{w.Restart_time};
            for (size_t d = 0; d < 7; ++d) {
                all << w.Ziua[d];
                for (QComboBox* list : w.Restart[d])
                    all << list;
            }
            return all;
        };
        // 1 delay control + 7 day boxes + 7 × 4 hour lists = 36.
        QCOMPARE(planControls().size(), 36);
        for (QWidget* c : planControls())
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
        QVERIFY(w.calculator_lock->isEnabled());

        // One click enables all of them, and a second click disables them again; the lock box is
        // never affected.
        w.Restart_activ->click();
        for (QWidget* c : planControls())
            QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
        w.Restart_activ->click();
        for (QWidget* c : planControls())
            QVERIFY(!c->isEnabled());
        QVERIFY(w.calculator_lock->isEnabled());
    }

    // "Setează" stores every key of the plan; the next start shows the same plan.
    void storeAndLoad() {
        PlanFixture f;
        {
            TRestartApp& w = *f.window;
            w.StartApp();
            // The delay is 30 when no delay is stored.
            QCOMPARE(w.Restart_time->value(), 30);
            w.Restart_activ->click();
            w.Ziua[0]->click();
            w.Ziua[2]->click();
            w.Restart[0][2]->setCurrentIndex(6);
            w.Restart[2][1]->setCurrentIndex(24);
            w.calculator_lock->click();
            w.Restart_time->setValue(45);
            w.show();
            // Clicking "Setează" accepts and hides the window. ReloadOnClose goes false, so the
            // hide does not bring back the old plan.
            w.AdvSmoothButton1->click();
            QCOMPARE(w.result(), int(QDialog::Accepted));
            QVERIFY(!w.isVisible());
            QVERIFY(!w.ReloadOnClose);
            // The edited plan is in force.
            QVERIFY(w.Ziua[2]->isChecked());
        }
        ParamStore& p = f.params();
        // Every day key and all 28 hour keys must be written, unticked days as false and empty
        // slots as 0. The defaults true and -1 differ from what is expected, so a key that was not
        // written fails.
        for (int d = 1; d <= 7; ++d) {
            QVERIFY(p.Param_Exists(dayKey(d)));
            QCOMPARE(p.GetParam_Boolean(dayKey(d), true), d == 1 || d == 3);
            for (int h = 1; h <= 4; ++h) {
                // Only day 1 slot 3 (index 6) and day 3 slot 2 (index 24) are set; every other
                // slot is 0.
                const int expected = d == 1 && h == 3 ? 6 : d == 3 && h == 2 ? 24 : 0;
                QVERIFY(p.Param_Exists(timeKey(d, h)));
                QCOMPARE(p.GetParam_Integer(timeKey(d, h), -1), expected);
            }
        }
        QCOMPARE(p.GetParam_Boolean(QStringLiteral("Workstation lock"), false), true);
        QCOMPARE(p.GetParam_Boolean(QStringLiteral("Restart active"), false), true);
        QCOMPARE(p.GetParam_Integer(QStringLiteral("Restart delay"), 0), 45);

        // A second window on the same context stands for the next start. Its timer is stopped so
        // that no real tick runs.
        TRestartApp next(*f.fx.ctx);
        next.TMRestart->stop();
        next.StartApp();
        QList<int> ticked;
        for (int d = 0; d < 7; ++d)
            if (next.Ziua[size_t(d)]->isChecked())
                ticked << d + 1;
        QCOMPARE(ticked, (QList<int>{1, 3}));
        // Index 6 shows "05:00:00", 24 shows "23:00:00", and index 0 shows an empty entry.
        QCOMPARE(next.Restart[0][2]->currentText(), QStringLiteral("05:00:00"));
        QCOMPARE(next.Restart[2][1]->currentText(), QStringLiteral("23:00:00"));
        QCOMPARE(next.Restart[0][0]->currentText(), QString());
        QVERIFY(next.calculator_lock->isChecked());
        QVERIFY(next.Restart_activ->isChecked());
        // Enabled because the loaded switch is on.
        QVERIFY(next.Ziua[0]->isEnabled());
        QCOMPARE(next.Restart_time->value(), 45);
    }

    // Closing without "Setează", whichever way, brings back the stored plan.
    void closeWithoutStoring_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Renunţă") << QStringLiteral("cancel");
        QTest::newRow("close box") << QStringLiteral("close");
        QTest::newRow("Escape") << QStringLiteral("escape");
    }
    void closeWithoutStoring() {
        QFETCH(QString, how);
        PlanFixture f;
        // The stored plan: Monday ticked, slot 1 = 03:00:00, delay 60.
        f.storePlan(true, 1, {4}, 60);
        f.window->StartApp();
        TRestartApp& w = *f.window;
        w.show();
        // While shown, closing reloads the stored plan.
        QVERIFY(w.ReloadOnClose);
        // Every kind of control is changed before closing: two day boxes, a list, the delay and
        // the switch.
        w.Ziua[0]->click();
        w.Ziua[4]->click();
        w.Restart[0][0]->setCurrentIndex(10);
        w.Restart_time->setValue(15);
        w.Restart_activ->click();
        // The how string picks Renunţă, the close box or Escape.
        support::closeDialog(w, w.AdvSmoothButton2, how);
        QVERIFY(!w.isVisible());
        QVERIFY(w.Restart_activ->isChecked());
        QVERIFY(w.Ziua[0]->isChecked());
        QVERIFY(!w.Ziua[4]->isChecked());
        QCOMPARE(w.Restart[0][0]->currentText(), QStringLiteral("03:00:00"));
        QCOMPARE(w.Restart_time->value(), 60);
        // Friday's tick was never written.
        QCOMPARE(f.params().Param_Exists(dayKey(5)), false);
    }

    // A store that cannot be written stops at the failed key and leaves the window open.
    void failedStoreKeepsTheWindowOpen() {
        // The store starts empty, so "Restart active" is absent until a save writes it.
        PlanFixture f;
        f.window->StartApp();
        f.window->show();
        f.window->Restart_activ->click();
        f.blockWrites(true);
        f.window->AdvSmoothButton1->click();
        QVERIFY(f.window->isVisible());
        // "Restart active" is the key that fails, and it is still absent: nothing of the save
        // reached the store.
        QVERIFY(!f.params().Param_Exists(QStringLiteral("Restart active")));
    }

    // Without "Last restart" stored, a restart would be repeated by the restarted program in the
    // same hour: it waits until the moment can be stored.
    void restartWaitsUntilItsMomentIsStored() {
        // Monday 03:00 is planned and the last restart was the day before, so the 03:00 tick is
        // due.
        PlanFixture f;
        f.storePlan(true, 1, {4});
        QVERIFY(f.params().SetParam_DateTime(QStringLiteral("Last restart"), at("2024-10-06 03:00:00")));
        f.clock = at("2024-10-07 02:00:00");
        f.window->StartApp();
        f.blockWrites(true);
        f.clock = at("2024-10-07 03:00:00");
        // Last restart cannot be written, so no restart is asked for.
        f.window->TMRestartTimer();
        QVERIFY(f.restarts.isEmpty());
        f.blockWrites(false);
        f.clock = at("2024-10-07 03:01:00");
        // With writes back, the 03:01 tick in the same hour restarts and stores 03:01 as its
        // moment.
        f.window->TMRestartTimer();
        QCOMPARE(f.restarts, QList<int>{30});
        QCOMPARE(f.params().GetParam_DateTime(QStringLiteral("Last restart"), {}), f.clock);
    }

    // In the program: the window exists from the start with its minute timer, the start-up step
    // loads the plan, its captions follow the language, and the options dialog shows it modally.
    void inTheProgram_data() {
        QTest::addColumn<int>("language");
        // Listed in the same order as the `shown` list below.
        QTest::addColumn<QStringList>("captions"); // window, switch, lock, heading, Monday, Sunday, buttons
        QTest::newRow("Romanian") << 0
                                  << QStringList{QStringLiteral("Repornire aplicatie"),
                                                 QStringLiteral("Restartare aplicatie activa"),
                                                 QStringLiteral("Blocare calculator"),
                                                 QStringLiteral("Programare restartare aplicaţie"),
                                                 QStringLiteral("Luni"),
                                                 QStringLiteral("Duminică"),
                                                 QStringLiteral("Setează"),
                                                 QStringLiteral("Renunţă")};
        QTest::newRow("English") << 1
                                 << QStringList{QStringLiteral("Application restart"),
                                                QStringLiteral("Scheduled restart enabled"),
                                                QStringLiteral("Lock workstation"),
                                                QStringLiteral("Restart schedule"),
                                                QStringLiteral("Monday"),
                                                QStringLiteral("Sunday"),
                                                QStringLiteral("Save"),
                                                QStringLiteral("Cancel")};
    }
    void inTheProgram() {
        QFETCH(int, language);
        QFETCH(QStringList, captions);
        // A whole program whose settings are written in setup before it is built.
        TestProgram p;
        p.setup([&](db::Database&, ParamStore& params) {
            params.SetParam_Integer(QStringLiteral("Language"), language);
            params.SetParam_Boolean(QStringLiteral("Restart active"), true);
            params.SetParam_Boolean(dayKey(2), true);
            // Day 2, slot 1 = item 13, shown as "12:00:00".
            params.SetParam_Integer(timeKey(2, 1), 13);
        });
        p.create();
        TRestartApp* w = Forms.RestartApp;
        QVERIFY(w);
        QVERIFY(w->TMRestart->isActive());
        // A minute on the test program's fast clock.
        QCOMPARE(w->TMRestart->interval(), 600);
        // Built but not started, the window shows none of the stored plan yet.
        QVERIFY(!w->Restart_activ->isChecked());
        // The start-up step is what loads the plan.
        p.startUp();
        QVERIFY(w->Restart_activ->isChecked());
        QVERIFY(w->Ziua[1]->isChecked());
        QCOMPARE(w->Restart[1][0]->currentText(), QStringLiteral("12:00:00"));

        const QStringList shown{w->windowTitle(),
                                w->Restart_activ->text(),
                                w->calculator_lock->text(),
                                w->Label1->text(),
                                w->Ziua[0]->text(),
                                w->Ziua[6]->text(),
                                w->AdvSmoothButton1->text(),
                                w->AdvSmoothButton2->text()};
        QCOMPARE(shown, captions);

        bool modal = false;
        // Runs inside the modal loop that the options button starts. It records whether the plan
        // window is the modal one, then presses Renunţă so the loop ends and the call returns.
        QTimer::singleShot(0, w, [&] {
            modal = QApplication::activeModalWidget() == w;
            w->AdvSmoothButton2->click();
        });
        Forms.Optiuni->AdvSmoothButton13Click();
        QVERIFY(modal);
        QVERIFY(!w->isVisible());
    }

    // A planned hour restarts through the main window: it closes without any question.
    void plannedHourClosesTheMainWindow() {
        // Monday slot 1 = 03:00 and a Last restart a day earlier, so the check at 03:00:30 is due.
        TestProgram p;
        p.setup([](db::Database&, ParamStore& params) {
            params.SetParam_Boolean(QStringLiteral("Restart active"), true);
            params.SetParam_Boolean(dayKey(1), true);
            params.SetParam_Integer(timeKey(1, 1), 4);
            params.SetParam_DateTime(QStringLiteral("Last restart"), at("2024-10-06 03:00:00"));
        });
        p.create();
        p.startUp();
        Forms.Optiuni->CheckBox5->setChecked(true);
        QSignalSpy closed(&p.main(), &TDispecerat::closed);
        // Only the clock is replaced; the restart hook is left in place, so the program's own
        // restart path runs.
        Forms.RestartApp->now = [] { return at("2024-10-07 03:00:30"); };
        Forms.RestartApp->TMRestartTimer();
        QCOMPARE(closed.count(), 1);
        // Besides the close signal, the program's state must record the close as forced.
        QVERIFY(p.ctx->state.ForceClose);
        QCOMPARE(p.ctx->params.GetParam_DateTime(QStringLiteral("Last restart"), {}),
                 at("2024-10-07 03:00:30"));
    }
};

QTEST_MAIN(TestRestartPlan)
#include "test_restartplan.moc"
