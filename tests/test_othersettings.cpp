/*
 * Drives the other-settings dialog TAlteSetari against a fresh program context from the support
 * fixture. Each test checks what FormShow puts into the sliders, spin box, edit, check boxes and
 * combo, and what AdvSmoothButton1Click writes to the parameter store and to the live
 * MatchSettings. Every test builds its own Program, so the store starts with none of these keys
 * unless the test seeds them before making the dialog. The window tests derive a slice and a
 * double slice from seconds and factor, rounding halves to even. The last test fills the Translate
 * table and checks the captions that applyTranslations picks for the language index.
 */
#include "support.h"

#include "core/appcontext.h"
#include "dialogs/altesetari.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

namespace {

using Program = support::ProgramFixture;

// A text that is not in hh:mm:ss form yields an invalid QTime, so a compare against it fails
// instead of passing quietly.
QTime t(const QString& s) {
    return QTime::fromString(s, QStringLiteral("hh:mm:ss"));
}

// These are the nine keys that one accept must create when none existed; the first test checks
// Param_Exists for each.
const char* const kKeys[9] = {
    "Search P",     "Search M",     "Minim conversation time", "Minim recording time", "Search factor",
    "Digits error", "Check digits", "Multiple records",        "Monitor rows"};

} // namespace

class TestOtherSettings : public QObject {
    Q_OBJECT

private slots:
    // With an empty store, FormShow shows fallback values: 180 s windows, factor 4, 5 s minimums,
    // 200 rows, combo index 2 and both boxes off. Accepting writes every one back. For the
    // windows, 180 s gives a full window of 00:03:00, a slice of 180 / 4 = 45 s and a double slice
    // of 90 s.
    void withoutKeysShowsAndStoresTheMissingKeyValues() {
        Program p;
        TAlteSetari w(*p.ctx);
        w.FormShow();
        QCOMPARE(w.AdvTrackBar1->value(), 180);
        QCOMPARE(w.AdvTrackBar2->value(), 180);
        QCOMPARE(w.AdvTrackBar5->value(), 4);
        QCOMPARE(w.AdvTrackBar3->value(), 5);
        QCOMPARE(w.AdvTrackBar4->value(), 5);
        QCOMPARE(w.UpDown1->value(), 200);
        QCOMPARE(w.Edit1->text(), QStringLiteral("200"));
        QVERIFY(!w.CheckBox1->isChecked());
        QVERIFY(!w.CheckBox2->isChecked());
        // The combo index is what gets stored as "Digits error": index 2 here is read back as 2,
        // and index 6 in a later test gives DigitsError 6.
        QCOMPARE(w.ComboBox1->currentIndex(), 2);

        w.AdvSmoothButton1Click();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        ParamStore& s = p.ctx->params;
        for (const char* k : kKeys)
            QVERIFY2(s.Param_Exists(QString::fromLatin1(k)), k);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Search P"), 0), 180);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Search M"), 0), 180);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Search factor"), 0), 4);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Minim conversation time"), 0), 5);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Minim recording time"), 0), 5);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Digits error"), 0), 2);
        // The default passed is true, so a missing key would read true; reading false shows that
        // false was written.
        QCOMPARE(s.GetParam_Boolean(QStringLiteral("Check digits"), true), false);
        QCOMPARE(s.GetParam_Boolean(QStringLiteral("Multiple records"), true), false);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Monitor rows"), 0), 200);

        const MatchSettings& m = p.ctx->state.match;
        QCOMPARE(m.SearchWindowPlus, t("00:03:00"));
        QCOMPARE(m.SearchWindowPlusSlice, t("00:00:45"));
        QCOMPARE(m.SearchWindowPlusDoubleSlice, t("00:01:30"));
        QCOMPARE(m.MultipleRecords, false);
    }

    // Each row gives the full window, then seconds / factor and 2 * seconds / factor with halves
    // rounded to even. For example, 150 / 4 = 37.5 becomes 38 and 300 / 4 = 75 s; 130 / 4 = 32.5
    // becomes 32, with 65 s.
    void windowsRoundHalvesToEven_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("factor");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("slice");
        QTest::addColumn<QString>("doubleSlice");
        QTest::newRow("150 / 4: 37.5 up to 38") << 150 << 4 << "00:02:30"
                                                << "00:00:38"
                                                << "00:01:15";
        QTest::newRow("130 / 4: 32.5 down to 32") << 130 << 4 << "00:02:10"
                                                  << "00:00:32"
                                                  << "00:01:05";
        QTest::newRow("90 / 4: 22.5 down to 22") << 90 << 4 << "00:01:30"
                                                 << "00:00:22"
                                                 << "00:00:45";
        QTest::newRow("120 / 4") << 120 << 4 << "00:02:00"
                                 << "00:00:30"
                                 << "00:01:00";
        QTest::newRow("61 / 2: 30.5 down to 30") << 61 << 2 << "00:01:01"
                                                 << "00:00:30"
                                                 << "00:01:01";
        // 299 / 6 = 49.83 is not a half, so it rounds to 50; the double slice is 598 / 6 = 99.67,
        // which rounds to 100 s, or 00:01:40.
        QTest::newRow("299 / 6: 49.83") << 299 << 6 << "00:04:59"
                                        << "00:00:50"
                                        << "00:01:40";
        // 63 / 6 = 10.5 goes down to the even 10, while 126 / 6 = 21 is exact, so the double slice
        // is not simply twice the rounded slice.
        QTest::newRow("63 / 6: 10.5 down to 10, 21") << 63 << 6 << "00:01:03"
                                                     << "00:00:10"
                                                     << "00:00:21";
    }

    // Both the plus and minus sliders get the same seconds, so each minus field must equal its
    // plus field, and the factor must be copied into SearchFactor.
    void windowsRoundHalvesToEven() {
        QFETCH(int, seconds);
        QFETCH(int, factor);
        QFETCH(QString, full);
        QFETCH(QString, slice);
        QFETCH(QString, doubleSlice);
        Program p;
        TAlteSetari w(*p.ctx);
        w.FormShow();
        w.AdvTrackBar1->setValue(seconds);
        w.AdvTrackBar2->setValue(seconds);
        w.AdvTrackBar5->setValue(factor);
        w.AdvSmoothButton1Click();
        const MatchSettings& m = p.ctx->state.match;
        QCOMPARE(m.SearchFactor, factor);
        QCOMPARE(m.SearchWindowPlus, t(full));
        QCOMPARE(m.SearchWindowPlusSlice, t(slice));
        QCOMPARE(m.SearchWindowPlusDoubleSlice, t(doubleSlice));
        QCOMPARE(m.SearchWindowMinus, t(full));
        QCOMPARE(m.SearchWindowMinusSlice, t(slice));
        QCOMPARE(m.SearchWindowMinusDoubleSlice, t(doubleSlice));
    }

    // The reload the dialog runs falls back to fixed windows when they cannot be computed.
    void windowsThatCannotBeComputedTakeTheFailureValues_data() {
        // A factor of 0 leaves nothing to divide by, and 86400 s is a full day, which no QTime can
        // hold.
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("factor");
        QTest::newRow("divisor 0") << 120 << 0;
        QTest::newRow("a day or more") << 86400 << 4;
    }

    // Skips the dialog and calls MatchSettings::load on seeded keys. Both cases end on 2 min, 30 s
    // and 1 min, the same values that 120 / 4 would give.
    void windowsThatCannotBeComputedTakeTheFailureValues() {
        QFETCH(int, seconds);
        QFETCH(int, factor);
        Program p;
        p.ctx->params.SetParam_Integer(QStringLiteral("Search factor"), factor);
        p.ctx->params.SetParam_Integer(QStringLiteral("Search P"), seconds);
        p.ctx->params.SetParam_Integer(QStringLiteral("Search M"), seconds);
        MatchSettings& m = p.ctx->state.match;
        // Presetting 4 minutes makes sure the expected values come from load and are not left over
        // from the fixture.
        m.SearchWindowPlus = m.SearchWindowMinus = t("00:04:00");
        m.load(p.ctx->params);
        QCOMPARE(m.SearchWindowPlus, t("00:02:00"));
        QCOMPARE(m.SearchWindowPlusSlice, t("00:00:30"));
        QCOMPARE(m.SearchWindowPlusDoubleSlice, t("00:01:00"));
        QCOMPARE(m.SearchWindowMinus, t("00:02:00"));
        QCOMPARE(m.SearchWindowMinusSlice, t("00:00:30"));
        QCOMPARE(m.SearchWindowMinusDoubleSlice, t("00:01:00"));
    }

    // Slider 3 set to 10 and slider 4 left at its shown 5 give MinConversationTime 10 s and
    // MinRecordingTime 5 s, and "Minim conversation time" is stored as 10.
    void minimumSlidersSetTalkAndRecordingTimesCrosswise() {
        Program p;
        TAlteSetari w(*p.ctx);
        w.FormShow();
        // The slider under "Durată minimă înregistrare" is the minimum talk time of the intake.
        w.AdvTrackBar3->setValue(10);
        w.AdvSmoothButton1Click();
        QCOMPARE(p.ctx->state.match.MinConversationTime, t("00:00:10"));
        QCOMPARE(p.ctx->state.match.MinRecordingTime, t("00:00:05"));
        QCOMPARE(p.ctx->params.GetParam_Integer(QStringLiteral("Minim conversation time"), 0), 10);
        QCOMPARE(w.Label4->text(), QStringLiteral("Durată minimă înregistrare"));
    }

    // Moves every control away from its shown value, then checks that the accept reaches
    // MatchSettings and also storage.MonitorRows.
    void everySettingReachesTheMainWindow() {
        Program p;
        TAlteSetari w(*p.ctx);
        w.FormShow();
        // Zero is allowed here and yields a minimum recording time of 00:00:00.
        w.AdvTrackBar4->setValue(0);
        w.UpDown1->setValue(750);
        w.CheckBox1->setChecked(true);
        w.CheckBox2->setChecked(true);
        w.ComboBox1->setCurrentIndex(6);
        w.AdvSmoothButton1Click();
        const MatchSettings& m = p.ctx->state.match;
        QCOMPARE(m.MinRecordingTime, t("00:00:00"));
        QCOMPARE(m.MonitorRows, 750);
        QCOMPARE(p.ctx->storage.MonitorRows, 750);
        QCOMPARE(m.MultipleRecords, true);
        QCOMPARE(m.CheckDigits, true);
        QCOMPARE(m.DigitsError, 6);

        // A number typed into the monitor-rows edit counts as it is shown.
        w.FormShow();
        w.Edit1->selectAll();
        QTest::keyClicks(w.Edit1, QStringLiteral("321"));
        w.AdvSmoothButton1Click();
        QCOMPARE(p.ctx->params.GetParam_Integer(QStringLiteral("Monitor rows"), 0), 321);
    }

    // Stored values outside a control's range show at its nearer end: Search P 1000 shows as 300,
    // Search M 10 as 60, factor 9 as 6, rows 5000 as 1000, and digits error 9 as the last combo
    // index, 6.
    void storedValuesOutsideTheRangesShowAtTheNearerEnd() {
        Program p;
        ParamStore& s = p.ctx->params;
        s.SetParam_Integer(QStringLiteral("Search P"), 1000);
        s.SetParam_Integer(QStringLiteral("Search M"), 10);
        s.SetParam_Integer(QStringLiteral("Search factor"), 9);
        s.SetParam_Integer(QStringLiteral("Monitor rows"), 5000);
        s.SetParam_Integer(QStringLiteral("Digits error"), 9);
        TAlteSetari w(*p.ctx);
        w.FormShow();
        QCOMPARE(w.AdvTrackBar1->value(), 300);
        QCOMPARE(w.AdvTrackBar2->value(), 60);
        QCOMPARE(w.AdvTrackBar5->value(), 6);
        QCOMPARE(w.UpDown1->value(), 1000);
        QCOMPARE(w.ComboBox1->currentIndex(), 6);
    }

    // Button 3 loads initialisation values (120 s windows, both boxes checked), which differ from
    // the fallbacks for missing keys. Button 2 then rejects without writing: Search P keeps 250,
    // Search M is never created, and a new dialog shows 250 beside the 180 fallback.
    void initialisationThenCancelStoresNothing() {
        Program p;
        p.ctx->params.SetParam_Integer(QStringLiteral("Search P"), 250);
        // The copy is taken before the dialog exists, so any change to the match windows made by
        // the reset or the cancel would show in the later compare.
        const MatchSettings before = p.ctx->state.match;
        TAlteSetari w(*p.ctx);
        w.FormShow();
        w.AdvSmoothButton3Click();
        QCOMPARE(w.AdvTrackBar1->value(), 120);
        QCOMPARE(w.AdvTrackBar2->value(), 120);
        QCOMPARE(w.AdvTrackBar5->value(), 4);
        QCOMPARE(w.AdvTrackBar3->value(), 5);
        QCOMPARE(w.AdvTrackBar4->value(), 5);
        QCOMPARE(w.UpDown1->value(), 200);
        QVERIFY(w.CheckBox1->isChecked());
        QVERIFY(w.CheckBox2->isChecked());
        QCOMPARE(w.ComboBox1->currentIndex(), 2);
        w.AdvSmoothButton2Click();
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QCOMPARE(p.ctx->params.GetParam_Integer(QStringLiteral("Search P"), 0), 250);
        QVERIFY(!p.ctx->params.Param_Exists(QStringLiteral("Search M")));
        QCOMPARE(p.ctx->state.match.SearchWindowPlus, before.SearchWindowPlus);
        TAlteSetari next(*p.ctx);
        next.FormShow();
        QCOMPARE(next.AdvTrackBar1->value(), 250);
        QCOMPARE(next.AdvTrackBar2->value(), 180);
    }

    // Old rows for the IDs are deleted first so the inserts are the only rows for them. ID0192
    // gets no new row. Each C1 holds one caption per language, split at CRLF, and LanguageIndex 1
    // picks the second.
    void translationsReplaceEveryCaption() {
        Program p;
        db::Database& d = p.ctx->storage.ABSDatabase1;
        for (const char* id : {"ID0185", "ID0167", "ID0192"})
            d.exec(QStringLiteral("delete from \"Translate\" where c0=?1"), {QString::fromLatin1(id)});
        d.exec(QStringLiteral("insert into \"Translate\" (C0, C1) values (?1, ?2), (?3, ?4)"),
               {QStringLiteral("ID0185"), QStringLiteral("Caut +\r\nSearch +"), QStringLiteral("ID0167"),
                QStringLiteral("Alte\r\nOther settings")});
        p.ctx->tr.LanguageIndex = 1;
        TAlteSetari w(*p.ctx);
        w.applyTranslations();
        QCOMPARE(w.Label1->text(), QStringLiteral("Search +"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Other settings"));
        QCOMPARE(w.CheckBox2->text(), QString()); // a missing text empties its control
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is defined in
// this source file.
QTEST_MAIN(TestOtherSettings)
#include "test_othersettings.moc"
