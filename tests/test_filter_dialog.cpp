/*
 * Tests the TFiltru filter dialog through its widgets with QtTest. Each slot builds a fresh
 * program fixture, constructs the dialog on its context, sets the calendars, time edits, line
 * edits and kind check boxes, and presses one of the three buttons or a key. It then reads back
 * the dialog result, its visibility, the FilterTypeCondition string and the criteria() snapshot.
 * The data-driven slots take their rows from a matching _data method through QFETCH.
 */
#include "support.h"

#include "core/appcontext.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/filtru.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>
#include <QtTest>

namespace {

using Program = support::ProgramFixture;

// Each check box is checked exactly when its digit appears in the string, so "24" checks only the
// second and fourth boxes and "" unchecks all four.
void setKinds(TFiltru& f, const QString& kinds) {
    f.fcb1->setChecked(kinds.contains('1'));
    f.fcb2->setChecked(kinds.contains('2'));
    f.fcb3->setChecked(kinds.contains('3'));
    f.fcb4->setChecked(kinds.contains('4'));
}

} // namespace

class TestFilterDialog : public QObject {
    Q_OBJECT

private slots:
    // Each kind adds its own c10 terms to the condition: kind 3 gives '3', '6' and '9', and kind 4
    // gives only '0'. With no kind checked the condition is the empty string, not an empty pair of
    // brackets.
    void callKindCondition_data() {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("condition");
        QTest::newRow("internal only") << "3"
                                       << "((c10='3') or (c10='6') or (c10='9'))";
        QTest::newRow("recordings only") << "4"
                                         << "((c10='0'))";
        QTest::newRow("outgoing and recordings") << "24"
                                                 << "((c10='2') or (c10='5') or (c10='8') or (c10='0'))";
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("all four") << "1234"
                                  << "((c10='1') or (c10='4') or (c10='7') or (c10='2') or (c10='5') or "
                                     "(c10='8') or (c10='3') or (c10='6') or (c10='9') or (c10='0'))";
    }
    // The condition is compared both on the dialog field and in the criteria() copy, so the two
    // must be filled alike on accept.
    void callKindCondition() {
        QFETCH(QString, kinds);
        QFETCH(QString, condition);
        Program p;
        TFiltru f(*p.ctx);
        f.show();
        setKinds(f, kinds);
        // Clicking the first button accepts and hides the dialog, which the next two checks
        // confirm.
        QTest::mouseClick(f.AdvSmoothButton1, Qt::LeftButton);
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QVERIFY(!f.isVisible());
        QCOMPARE(f.FilterTypeCondition, condition);
        QCOMPARE(f.criteria().FilterTypeCondition, condition);
    }

    // Enter runs the filter from any edit of the dialog, as a click on "Filtrează" does.
    void enterRunsTheFilter() {
        Program p;
        TFiltru f(*p.ctx);
        f.show();
        // The window must be exposed before key clicks are sent, so the keys reach a shown dialog.
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        setKinds(f, QStringLiteral("2"));
        f.Edit1->setFocus();
        QTest::keyClick(f.Edit1, Qt::Key_Return);
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QVERIFY(!f.isVisible());
        QCOMPARE(f.FilterTypeCondition, QStringLiteral("((c10='2') or (c10='5') or (c10='8'))"));
        // The dialog is shown again and keypad Enter is sent to a time edit, so acceptance is not
        // tied to Return or to the line edits.
        f.show();
        QTest::keyClick(f.dt1, Qt::Key_Enter);
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QVERIFY(!f.isVisible());
    }

    // The dialog is never shown here, so every default below is already set by construction.
    void createdWithDefaults() {
        Program p;
        TFiltru f(*p.ctx);
        QCOMPARE(f.calendar1->selectedDate(), QDate::currentDate());
        QCOMPARE(f.Calendar2->selectedDate(), QDate::currentDate());
        QCOMPARE(f.calendar1->firstDayOfWeek(), Qt::Monday);
        QCOMPARE(f.Calendar2->verticalHeaderFormat(), QCalendarWidget::ISOWeekNumbers);
        QCOMPARE(f.dt1->time(), QTime(0, 0, 0));
        QCOMPARE(f.dt2->time(), QTime(23, 59, 59));
        QCOMPARE(f.dt1->displayFormat(), QStringLiteral("HH:mm:ss"));
        for (QCheckBox* b : {f.fcb1, f.fcb2, f.fcb3, f.fcb4})
            QVERIFY(b->isChecked());
        for (QLineEdit* e : {f.Edit1, f.Edit2, f.Edit3})
            QVERIFY(e->text().isEmpty());
        for (auto* b : {f.AdvSmoothButton1, f.AdvSmoothButton2, f.AdvSmoothButton3})
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(f.FilterTypeCondition.isEmpty());
        // Finding the child by its object name returns the same pointer as the member, which holds
        // only if Edit2 carries that object name.
        QCOMPARE(f.findChild<QLineEdit*>("Edit2"), f.Edit2);
    }

    // The controls keep their values between showings; "Filtrează" stores the range, even one
    // whose last day is before its first.
    void confirmStoresRangeAndKeepsControls() {
        Program p;
        TFiltru f(*p.ctx);
        f.show();
        f.calendar1->setSelectedDate(QDate(2024, 3, 6));
        f.Calendar2->setSelectedDate(QDate(2024, 3, 4));
        f.dt1->setTime(QTime(8, 0, 0));
        f.dt2->setTime(QTime(17, 0, 0));
        f.Edit1->setText("201");
        f.Edit2->setText("555");
        f.Edit3->setText("T05");
        setKinds(f, "1");
        QTest::mouseClick(f.AdvSmoothButton1, Qt::LeftButton);
        QCOMPARE(f.result(), int(QDialog::Accepted));
        // The dates come back unswapped: from 6 March to 4 March stays in that order in both date
        // pairs.
        const FilterCriteria c = f.criteria();
        QCOMPARE(c.FilterFromDate, QDate(2024, 3, 6));
        QCOMPARE(c.FilterToDate, QDate(2024, 3, 4));
        QCOMPARE(c.firstDay, QDate(2024, 3, 6));
        QCOMPARE(c.lastDay, QDate(2024, 3, 4));
        QCOMPARE(c.timeFrom, QTime(8, 0, 0));
        QCOMPARE(c.timeTo, QTime(17, 0, 0));
        QCOMPARE(c.extension, QStringLiteral("201"));
        QCOMPARE(c.number, QStringLiteral("555"));
        QCOMPARE(c.trunk, QStringLiteral("T05"));

        // Shown again and closed: the condition is cleared, the range and the controls stay.
        f.show();
        // Showing the dialog again empties the condition, while the edits keep their text.
        QVERIFY(f.FilterTypeCondition.isEmpty());
        QVERIFY(f.Edit1->isEnabled());
        QCOMPARE(f.Edit1->text(), QStringLiteral("201"));
        QCOMPARE(f.dt1->time(), QTime(8, 0, 0));
        QVERIFY(!f.fcb2->isChecked());
        f.calendar1->setSelectedDate(QDate(2024, 1, 1));
        // The second button rejects the dialog. FilterFromDate keeps 2024-03-06 although the
        // calendar now shows 1 January, so dates are stored only on accept.
        QTest::mouseClick(f.AdvSmoothButton2, Qt::LeftButton);
        QCOMPARE(f.result(), int(QDialog::Rejected));
        QVERIFY(f.FilterTypeCondition.isEmpty());
        QCOMPARE(f.FilterFromDate, QDate(2024, 3, 6));
    }

    void extensionOfTheUserIsLocked() {
        Program p;
        // The extension is set before the dialog is constructed and shown, and showing it copies
        // the extension into Edit1.
        p.ctx->state.CurrentExtension = "204";
        TFiltru f(*p.ctx);
        f.show();
        QCOMPARE(f.Edit1->text(), QStringLiteral("204"));
        QVERIFY(!f.Edit1->isEnabled());
        // A disabled edit takes no key input, so typing "9" leaves "204".
        QTest::keyClicks(f.Edit1, "9");
        QCOMPARE(f.Edit1->text(), QStringLiteral("204"));

        // setText ignores the disabled state, so Edit1 briefly holds "999" until the reset below.
        f.Edit1->setText("999");
        f.Edit2->setText("555");
        f.dt1->setTime(QTime(9, 0, 0));
        f.calendar1->setSelectedDate(QDate(2020, 1, 1));
        setKinds(f, "");
        // The third button resets the controls without closing the dialog. Edit1 returns to the
        // locked extension, and the other controls return to their construction defaults,
        // including the checked kind boxes.
        QTest::mouseClick(f.AdvSmoothButton3, Qt::LeftButton);
        QVERIFY(f.isVisible());
        QCOMPARE(f.Edit1->text(), QStringLiteral("204"));
        QVERIFY(!f.Edit1->isEnabled());
        QVERIFY(f.Edit2->text().isEmpty());
        QCOMPARE(f.dt1->time(), QTime(0, 0, 0));
        QCOMPARE(f.calendar1->selectedDate(), QDate::currentDate());
        QVERIFY(f.fcb3->isChecked());

        // Logged out: the edit is free again and reset empties it.
        p.ctx->state.CurrentExtension.clear();
        // Hiding and showing the dialog again makes it read the now-empty extension, which frees
        // Edit1 so the reset can empty it.
        f.hide();
        f.show();
        QVERIFY(f.Edit1->isEnabled());
        QTest::mouseClick(f.AdvSmoothButton3, Qt::LeftButton);
        QVERIFY(f.Edit1->text().isEmpty());
        QVERIFY(f.Edit1->isEnabled());
    }

    void translations_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("fromDate");
        QTest::addColumn<QString>("confirm");
        QTest::newRow("romanian") << 0 << "Filtrare"
                                  << "De la data"
                                  << "Filtrează";
        QTest::newRow("english") << 1 << "Filter"
                                 << "From date"
                                 << "Filter";
        // Language index 7 has no texts, so the caption, label and button all come out empty.
        QTest::newRow("missing language") << 7 << ""
                                          << ""
                                          << "";
    }
    void translations() {
        QFETCH(int, language);
        QFETCH(QString, caption);
        QFETCH(QString, fromDate);
        QFETCH(QString, confirm);
        Program p;
        p.ctx->tr.LanguageIndex = language;
        TFiltru f(*p.ctx);
        // The language index is set on the context before construction, and the texts are applied
        // explicitly here.
        f.applyTranslations();
        QCOMPARE(f.windowTitle(), caption);
        QCOMPARE(f.Label1->text(), fromDate);
        QCOMPARE(f.AdvSmoothButton1->text(), confirm);
    }
};

// Q_OBJECT in a .cpp file needs the moc include below, and QTEST_MAIN supplies main().
QTEST_MAIN(TestFilterDialog)
#include "test_filter_dialog.moc"
