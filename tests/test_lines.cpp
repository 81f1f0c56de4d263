/*
 * Drives the lines window and its line dialog through their actions and checks what each one
 * stores in table "Lines" of the main database. The Program fixture supplies the five column
 * titles and reads stored lines back in the same tab-separated form the clipboard uses. Window
 * opens a monitor whose confirmations all answer yes, and it imports by putting text on the
 * clipboard and running Action5. Each test replaces the execLineDialog hook with a lambda that
 * fills and closes the dialog, so no modal loop runs. The lambda's return value is taken as the
 * dialog's result.
 */
#include "support.h"

#include "core/appcontext.h"
#include "dialogs/adaugaline.h"
#include "dialogs/deviceid.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/linesmonitor.h"
#include "platform/db/datasetmodel.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

namespace {

// Each test builds its own Program, so no test sees lines stored by another.
struct Program : support::ProgramFixture {
    Program() {
        auto& mt = ctx->state.MessageText;
        // Slots 24 to 28 hold the titles in column order, C0 to C4. kHeader is these same five
        // joined by tabs, and the import compares its first line against it.
        mt[24] = QStringLiteral("Nume linie");
        mt[25] = QStringLiteral("Număr linie");
        mt[26] = QStringLiteral("Dispozitiv");
        mt[27] = QStringLiteral("Linie dispozitiv");
        mt[28] = QStringLiteral("Trunchi");
    }

    // The main database holds both "Lines" and "Translate", which the tests edit directly.
    db::Database& db() { return ctx->storage.ABSDatabase1; }

    // The stored lines in the order they were added, each as its clipboard line.
    QStringList rows() {
        QStringList out;
        // Ordering by rowid gives insertion order, which is independent of the window's own order
        // by number. A null device or slot becomes an empty field, and a nonzero C4 reads as
        // "True". For example, an import of "Ana\t201" reads back as "Ana\t201\t\t\t".
        const auto all =
            db().select(QStringLiteral("select C0, C1, C2, C3, C4 from \"Lines\" order by rowid"));
        for (const QVariantList& r : all) {
            QStringList f;
            f << r.at(0).toString() << r.at(1).toString();
            f << (r.at(2).isNull() ? QString() : QString::number(r.at(2).toInt()));
            f << (r.at(3).isNull() ? QString() : QString::number(r.at(3).toInt()));
            f << (r.at(4).isNull()  ? QString()
                  : r.at(4).toInt() ? QStringLiteral("True")
                                    : QStringLiteral("False"));
            out << f.join(QLatin1Char('\t'));
        }
        return out;
    }

    // CNP is the per-line key column that the grid hides; the tests check its length and that it
    // is unique.
    QStringList keys() {
        QStringList out;
        for (const QVariantList& r : db().select(QStringLiteral("select CNP from \"Lines\" order by rowid")))
            out << r.at(0).toString();
        return out;
    }
};

const QString kHeader = QStringLiteral("Nume linie\tNumăr linie\tDispozitiv\tLinie dispozitiv\tTrunchi");

// An open lines window whose questions are answered yes.
struct Window {
    TLinesMonitor w;
    // The lambda makes every question pass without a dialog. Tests that need a refusal replace
    // confirm after construction.
    explicit Window(Program& p) : w(*p.ctx) {
        w.confirm = [](const QString&) { return true; };
        w.FormShow();
    }
    // This reads the clipboard as the shown code leaves it, so any confirm or warn override has to
    // be set before the call.
    void import(const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        w.Action5Execute();
    }
};

} // namespace

class TestLines : public QObject {
    Q_OBJECT

private slots:
    void creationCreatesTheTable() {
        Program p;
        // A main database from before table Lines was shipped.
        p.db().dropTable(QStringLiteral("Lines"));
        QVERIFY(!p.db().tableExists(QStringLiteral("Lines")));
        // Constructing the window alone recreates the missing table; showing it is not needed.
        TLinesMonitor w(*p.ctx);
        QVERIFY(p.db().tableExists(QStringLiteral("Lines")));
        w.show(); // showing opens the grid, closing closes it
        QVERIFY(w.ClientDataSet1.active());
        // Five visible columns come from C0 to C4.
        QCOMPARE(w.DataSource1->columnCount(), 5); // CNP is hidden
        w.Action4Execute();
        // Action4 hides the window, and hiding also closes the dataset.
        QVERIFY(!w.isVisible());
        QVERIFY(!w.ClientDataSet1.active());
    }

    void addEditAndDeleteThroughTheLineDialog() {
        Program p;
        Window win(p);
        TLinesMonitor& w = win.w;
        p.ctx->state.MessageText[18] = QStringLiteral("Adaugă");
        p.ctx->state.MessageText[19] = QStringLiteral("Salvează");
        QString caption, button;
        // This scripts the dialog: it shows the dialog, records its caption and button text, fills
        // every field and presses the save button.
        w.execLineDialog = [&](TAdaugaline& d) {
            d.FormShow();
            caption = d.windowTitle();
            button = d.AdvSmoothButton1->text();
            // Single and double quotes in the name and number check that the text is stored
            // verbatim.
            d.DBEdit1->setText(QStringLiteral("Recepţie 'A' \"1\""));
            d.DBEdit2->setText(QStringLiteral("1'01"));
            // Combo indexes are zero-based and are stored one higher, so index 1 becomes device 2
            // and index 29 becomes slot 30, as the expected row shows.
            d.DBComboBox1->setCurrentIndex(1);
            d.DBComboBox2->setCurrentIndex(29);
            d.DBCheckBox1->setChecked(false);
            d.AdvSmoothButton1Click();
            return d.result();
        };
        w.Action1Execute();
        QCOMPARE(caption, QStringLiteral("Adaugă"));
        QCOMPARE(button, QStringLiteral("Salvează"));
        QCOMPARE(p.rows(), QStringList{QStringLiteral("Recepţie 'A' \"1\"\t1'01\t2\t30\tFalse")});
        // A new line gets a 25-character CNP.
        QCOMPARE(p.keys().at(0).size(), 25);

        // Saved untouched, a new line has device 1, slot 1 and is a trunk.
        w.execLineDialog = [](TAdaugaline& d) {
            d.FormShow();
            d.AdvSmoothButton1Click();
            return d.result();
        };
        w.Action1Execute();
        QCOMPARE(p.rows().at(1), QStringLiteral("\t\t1\t1\tTrue"));
        // The grid reloads after an add, so it already counts both lines.
        QCOMPARE(w.ClientDataSet1.recordCount(), 2);

        // Cancelled: nothing stored.
        w.execLineDialog = [](TAdaugaline& d) {
            d.FormShow();
            d.DBEdit1->setText(QStringLiteral("lost"));
            // The second button cancels, and the "lost" name must not reach the table.
            d.AdvSmoothButton2Click();
            return d.result();
        };
        w.Action1Execute();
        QCOMPARE(p.rows().size(), 2);

        // Shown again, the lines come ordered by number (none before "1'01"); only the name changes.
        w.FormShow();
        // The empty number of the second line sorts first, so index 1 is the "1'01" line.
        w.ClientDataSet1.moveTo(1);
        QCOMPARE(w.ClientDataSet1.text(QStringLiteral("C1")), QStringLiteral("1'01"));
        QString loaded;
        w.execLineDialog = [&](TAdaugaline& d) {
            d.FormShow();
            loaded = d.DBEdit1->text();
            d.DBEdit1->setText(QStringLiteral("Recepţie"));
            // This checks that pressing Return in the name field stores the line the same way the
            // save button does.
            QTest::keyClick(d.DBEdit1, Qt::Key_Return); // Enter confirms like "Salvează"
            return d.result();
        };
        w.Action2Execute();
        QCOMPARE(loaded, QStringLiteral("Recepţie 'A' \"1\""));
        QCOMPARE(p.rows().at(0), QStringLiteral("Recepţie\t1'01\t2\t30\tFalse"));

        // A line with a quote in its number is found and deleted like any other.
        w.confirm = [](const QString&) { return false; };
        w.Action3Execute();
        QCOMPARE(p.rows().size(), 2);
        w.confirm = [](const QString&) { return true; };
        // Moving to index 1 selects the "1'01" line again, the one whose number contains a quote.
        w.ClientDataSet1.moveTo(1);
        w.Action3Execute();
        QCOMPARE(p.rows(), QStringList{QStringLiteral("\t\t1\t1\tTrue")});
    }

    // A line added and cancelled leaves nothing behind for the next "Adaugă" to store with its own.
    void cancelledAddLeavesNoLineForTheNextAdd() {
        Program p;
        Window win(p);
        int shown = 0;
        // The first call cancels and the second saves number 101. A line left over from the
        // cancelled add would show up as a second stored row.
        win.w.execLineDialog = [&](TAdaugaline& d) {
            d.FormShow();
            if (++shown == 1) {
                d.AdvSmoothButton2Click();
            } else {
                d.DBEdit2->setText(QStringLiteral("101"));
                d.AdvSmoothButton1Click();
            }
            return d.result();
        };
        win.w.Action1Execute();
        win.w.Action1Execute();
        QCOMPARE(shown, 2);
        // Only the saved line exists, with the default device 1, slot 1 and trunk.
        QCOMPARE(p.rows(), QStringList{QStringLiteral("\t101\t1\t1\tTrue")});
    }

    void editOnAnEmptyTableAddsALine() {
        Program p;
        Window win(p);
        win.w.execLineDialog = [](TAdaugaline& d) {
            d.FormShow();
            d.DBEdit2->setText(QStringLiteral("23"));
            d.AdvSmoothButton1Click();
            return d.result();
        };
        // The double click only edits an existing row; on an empty grid it opens no dialog.
        win.w.DBGrid1DblClick(); // needs a row: nothing happens
        QCOMPARE(p.rows().size(), 0);
        // Action2 with no current row falls back to adding a line.
        win.w.Action2Execute();
        QCOMPARE(p.rows(), QStringList{QStringLiteral("\t23\t1\t1\tTrue")});
    }

    void lineWithoutValuesEditsWithoutLosingThem() {
        Program p;
        Window win(p);
        // The import stores only a name and a number, leaving device, slot and trunk null.
        win.import(QStringLiteral("Ana\t201\r\n"));
        win.w.execLineDialog = [](TAdaugaline& d) {
            d.FormShow();
            d.DBEdit1->setText(QStringLiteral("Ana Maria"));
            d.AdvSmoothButton1Click();
            return d.result();
        };
        win.w.Action2Execute();
        // Editing only the name keeps the three nulls rather than writing the dialog defaults of
        // 1, 1 and True.
        QCOMPARE(p.rows(), QStringList{QStringLiteral("Ana Maria\t201\t\t\t")});
    }

    void deleteAllRecreatesTheTable() {
        Program p;
        Window win(p);
        win.import(QStringLiteral("A\t1\t1\t1\tTrue\r\nB\t2\t1\t2\tFalse\r\n"));
        // A refused question keeps every line.
        win.w.confirm = [](const QString&) { return false; };
        win.w.Action7Execute();
        QCOMPARE(p.rows().size(), 2);
        win.w.confirm = [](const QString&) { return true; };
        win.w.Action7Execute();
        // After the accepted Action7 the table still exists but is empty, and the grid's dataset
        // is open again on it.
        QVERIFY(p.db().tableExists(QStringLiteral("Lines")));
        QCOMPARE(p.rows().size(), 0);
        QVERIFY(win.w.ClientDataSet1.active());
        QCOMPARE(win.w.DataSource1->rowCount(), 0);
    }

    void exportOfAnEmptyTableIsTheHeaderAlone() {
        Program p;
        Window win(p);
        win.w.Action6Execute();
        // Even with no lines, the export ends its header with CRLF.
        QCOMPARE(QGuiApplication::clipboard()->text(), kHeader + QStringLiteral("\r\n"));
    }

    void exportThenImportDuplicatesEveryLine() {
        Program p;
        Window win(p);
        // The three lines cover a name with double quotes, a name with a single quote and a line
        // with only a number.
        win.import(QStringLiteral(
            "Intrare \"Sud\"\t23\t2\t5\tFalse\r\nO'Brien\t101\t1\t1\tTrue\r\n\t102\t\t\t\r\n"));
        win.w.Action6Execute();
        // The export follows the grid's text order by number ("101", "102", "23"), not the import
        // order.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 kHeader + QStringLiteral("\r\nO'Brien\t101\t1\t1\tTrue\r\n\t102\t\t\t\r\n"
                                          "Intrare \"Sud\"\t23\t2\t5\tFalse\r\n"));
        // Re-importing the export appends copies. The header line is dropped because it matches
        // kHeader.
        win.w.Action5Execute();
        const QStringList rows = p.rows();
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.mid(3),
                 (QStringList{QStringLiteral("O'Brien\t101\t1\t1\tTrue"), QStringLiteral("\t102\t\t\t"),
                              QStringLiteral("Intrare \"Sud\"\t23\t2\t5\tFalse")}));
        const QStringList keys = p.keys();
        // Each copy gets a fresh CNP, so six lines give six distinct keys.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 6);
        QCOMPARE(win.w.DataSource1->rowCount(), 6);
    }

    // A line number that could lead a path out of its folder is refused with a message, and
    // the dialog stays open until the number is mended.
    void lineDialogRefusesNumbersThatAreNoPathPart_data() {
        QTest::addColumn<QString>("number");
        QTest::newRow("slash") << "x/../../outside";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("two dots") << "..";
        QTest::newRow("control character") << QStringLiteral("10\u00011");
        QTest::newRow("line break") << "10\n1";
    }
    // The first save with a refused number must warn once and leave the result at 0, so the dialog
    // stays open. The second save with "1.01" shows that dots inside a number are accepted.
    void lineDialogRefusesNumbersThatAreNoPathPart() {
        QFETCH(QString, number);
        Program p;
        Window win(p);
        QStringList warned;
        int result = -1;
        win.w.execLineDialog = [&](TAdaugaline& d) {
            d.warn = [&](const QString& text) { warned << text; };
            d.FormShow();
            d.DBEdit2->setText(number);
            d.AdvSmoothButton1Click();
            result = d.result();
            d.DBEdit2->setText(QStringLiteral("1.01"));
            d.AdvSmoothButton1Click();
            return d.result();
        };
        win.w.Action1Execute();
        // The warning text is the translation of ID0201 alone.
        QCOMPARE(warned, QStringList{p.ctx->GetTranslation(QStringLiteral("ID0201"))});
        QCOMPARE(result, 0);
        QCOMPARE(p.rows(), QStringList{QStringLiteral("\t1.01\t1\t1\tTrue")});
    }

    // The import stores the other lines and names the refused numbers in one message.
    void importRefusesNumbersThatAreNoPathPart() {
        Program p;
        Window win(p);
        QStringList warned;
        // warn collects the import's message instead of showing it.
        win.w.warn = [&](const QString& text) { warned << text; };
        // Line C is "..", line D ends in a control character and line E holds a backslash. Only
        // line B is clean.
        win.import(QStringLiteral("A\tx/../../outside\t1\t1\tTrue\r\nB\t2\t1\t2\tTrue\r\nC\t..\r\n"
                                  "D\t3\u0007\r\nE\t4\\5\r\n"));
        QCOMPARE(p.rows(), QStringList{QStringLiteral("B\t2\t1\t2\tTrue")});
        QCOMPARE(warned.size(), 1);
        // Refused numbers follow the translated text, one per line. Slashes, backslashes and
        // control characters are shown as "_", so "x/../../outside" appears as "x_.._.._outside".
        QCOMPARE(warned.first(), p.ctx->GetTranslation(QStringLiteral("ID0201")) +
                                     QStringLiteral("\nx_.._.._outside\n..\n3_\n4_5"));
        // An import with no refused number sends no message.
        win.import(QStringLiteral("F\t6\r\n"));
        QCOMPARE(warned.size(), 1);
    }

    void import_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("name and number only") << "Ana\t201" << QStringList{"Ana\t201\t\t\t"};
        // A blank line is stored as a line with every field empty. In "B", the trunk field "f"
        // reads as False.
        QTest::newRow("blank line between two lines")
            << "A\t1\t2\t3\tTrue\r\n\r\nB\t2\t1\t1\tf\r\n"
            << QStringList{"A\t1\t2\t3\tTrue", "\t\t\t\t", "B\t2\t1\t1\tFalse"};
        QTest::newRow("six fields keep five") << "A\t1\t2\t3\tFalse\textra\r\n"
                                              << QStringList{"A\t1\t2\t3\tFalse"};
        // The trunk accepts any case-insensitive leading part of True or False. Bare LF line ends
        // are accepted too.
        QTest::newRow("trunk by any leading part") << "A\t1\t1\t1\ttR\nB\t2\t1\t1\tFAL\n"
                                                   << QStringList{"A\t1\t1\t1\tTrue", "B\t2\t1\t1\tFalse"};
        QTest::newRow("header of this language dropped") << kHeader + "\r\nA\t1\t1\t1\tTrue\r\n"
                                                         << QStringList{"A\t1\t1\t1\tTrue"};
        // A header that does not match kHeader is read as data, and then nothing at all is stored.
        QTest::newRow("header of another language stops the import")
            << "Line name\tLine number\tDevice\tSlot\tTrunk\r\nA\t1\t1\t1\tTrue\r\n"
            << QStringList{};
        // A non-numeric slot ends the import at that line, keeping only the lines already read.
        QTest::newRow("bad slot keeps the lines before it")
            << "A\t1\t1\t1\tTrue\r\nB\t2\t1\tx\tTrue\r\nC\t3\t1\t1\tTrue\r\n"
            << QStringList{"A\t1\t1\t1\tTrue"};
        // "yes" is no leading part of True or False, so the only line is refused.
        QTest::newRow("bad trunk") << "A\t1\t1\t1\tyes\r\n" << QStringList{};
        QTest::newRow("empty clipboard") << "" << QStringList{};
        // A name shaped like SQL is stored as plain text, and the table survives.
        QTest::newRow("name with quotes") << "x'); drop table \"Lines\"; --\t'1\"\r\n"
                                          << QStringList{"x'); drop table \"Lines\"; --\t'1\"\t\t\t"};
    }

    void import() {
        QFETCH(QString, clipboard);
        QFETCH(QStringList, stored);
        Program p;
        Window win(p);
        win.import(clipboard);
        QCOMPARE(p.rows(), stored);
        QCOMPARE(win.w.DataSource1->rowCount(), stored.size());
        // The second dataset, used by the import, is closed again afterwards.
        QVERIFY(!win.w.ClientDataSet2.active());
    }

    // A language without the column titles: the first line is a line like any other, and only the
    // header that the export writes then (empty titles) is dropped.
    void importWithoutTitlesKeepsTheFirstLine_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("first line kept") << "A\t1\t1\t1\tTrue\r\nB\t2\t1\t1\tFalse\r\n"
                                         << QStringList{"A\t1\t1\t1\tTrue", "B\t2\t1\t1\tFalse"};
        QTest::newRow("empty header dropped") << "\t\t\t\t\r\nA\t1\t1\t1\tTrue\r\n"
                                              << QStringList{"A\t1\t1\t1\tTrue"};
    }

    void importWithoutTitlesKeepsTheFirstLine() {
        QFETCH(QString, clipboard);
        QFETCH(QStringList, stored);
        Program p;
        // Emptying slots 24 to 28 empties kHeader's counterpart too, so the expected header
        // becomes four tabs.
        for (int i = 24; i <= 28; ++i)
            p.ctx->state.MessageText[size_t(i)].clear();
        Window win(p);
        win.import(clipboard);
        QCOMPARE(p.rows(), stored);
    }

    void importAskedAndRefusedStoresNothing() {
        Program p;
        Window win(p);
        QString question;
        // Refusing the question must store nothing, and the lambda keeps the text that was asked.
        win.w.confirm = [&](const QString& q) {
            question = q;
            return false;
        };
        p.ctx->state.MessageText[23] = QStringLiteral("Import?");
        p.ctx->state.MessageText[29] = QStringLiteral("Format: ");
        win.import(QStringLiteral("A\t1\t1\t1\tTrue\r\n"));
        QCOMPARE(p.rows().size(), 0);
        // The question is slot 23, a newline, then slot 29 followed by the five titles separated
        // by three spaces.
        QCOMPARE(question, QStringLiteral("Import?\nFormat: Nume linie   Număr linie   Dispozitiv   "
                                          "Linie dispozitiv   Trunchi"));
    }

    void titleClickSortsAscendingThenDescending() {
        Program p;
        Window win(p);
        // Slots 7, 30 and 2 sort differently as numbers than as text.
        win.import(QStringLiteral("A\t1\t1\t7\tTrue\r\nB\t2\t1\t30\tTrue\r\nC\t3\t1\t2\tTrue\r\n"));
        TLinesMonitor& w = win.w;
        const auto slotOrder = [&] {
            QStringList out;
            for (int r = 0; r < w.DataSource1->rowCount(); ++r)
                out << w.ClientDataSet1.rowValue(r, w.ClientDataSet1.fieldIndex(QStringLiteral("C3")))
                           .toString();
            return out;
        };
        const int column = w.DataSource1->columnOfField(QStringLiteral("C3"));
        w.DBGrid1TitleClick(column);
        // The first click sorts C3 ascending as numbers, giving 2, 7, 30, and the order is written
        // into the dataset's SQL.
        QCOMPARE(slotOrder(), (QStringList{"2", "7", "30"}));
        QVERIFY(w.ClientDataSet1.sql().endsWith(QStringLiteral("order by C3 ASC")));
        // Emitting the header signal reaches the same handler, and a second click on the same
        // column reverses the order.
        w.DBGrid1->horizontalHeader()->sectionClicked(column);
        QCOMPARE(slotOrder(), (QStringList{"30", "7", "2"}));
        // Clicking another column starts ascending again, so row A comes first by name.
        w.DBGrid1TitleClick(w.DataSource1->columnOfField(QStringLiteral("C0")));
        QCOMPARE(w.ClientDataSet1.text(QStringLiteral("C0")), QStringLiteral("A"));
    }

    void cellColoursMarkLinesUnknownToTheIntake() {
        Program p;
        // Known lines are written "|" + "T" for a trunk or "E" otherwise + the number, matching
        // what LineLists builds below.
        p.ctx->state.lines.MonitoredLines = QStringLiteral("|T101|E23|");
        Window win(p);
        win.import(QStringLiteral(
            "a\t101\t1\t1\tTrue\r\nb\t23\t1\t2\tFalse\r\nc\t23\t1\t3\tTrue\r\nd\t24\t1\t4\tFalse\r\n"));
        TLinesMonitor& w = win.w;
        const int number = w.DataSource1->columnOfField(QStringLiteral("C1"));
        const int name = w.DataSource1->columnOfField(QStringLiteral("C0"));
        // Ordered by number: 101, 23 (extension), 23 (trunk), 24.
        QCOMPARE(w.cellBackground(0, number, false), colorFromStored(0x00EDDAC9));
        QCOMPARE(w.cellBackground(1, number, false), colorFromStored(0x00F5EBE2));
        QCOMPARE(w.cellBackground(2, number, false), colorFromStored(0x00719FFF)); // |T23| is unknown
        QCOMPARE(w.cellBackground(3, number, false), colorFromStored(0x00719FFF));
        // Only the number cell is marked; the name in the same row keeps the even-row colour.
        QCOMPARE(w.cellBackground(2, name, false), colorFromStored(0x00EDDAC9));
        // A selected cell takes its own colour even when the number is unknown.
        QCOMPARE(w.cellBackground(2, number, true), colorFromStored(0x00A9EBFE));

        // Below the last row the indicator column shows the grid's own colour.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QHeaderView* indicator = w.DBGrid1->verticalHeader();
        // Four rows must leave free space under the last one so that the bottom strip can be
        // sampled.
        QVERIFY(indicator->length() < indicator->height() - 10);
        const QImage side = indicator->grab().toImage();
        QCOMPARE(side.pixelColor(side.width() / 2, side.height() - 5), colorFromStored(dlgstyle::GridEven));
    }

    void translationsSetLabelsFormatsAndAlignment() {
        Program p;
        db::Database& d = p.db();
        // Each pair is written fresh into "Translate", with the id in C0 and the text in C1.
        const QList<QPair<QString, QString>> texts = {{"ID0073", "Dispozitiv"},   {"ID0080", "Linia"},
                                                      {"ID0075", "Nume"},         {"ID0051", "Linii"},
                                                      {"ID0068", "Adaugă linie"}, {"ID0043", "Nume linie:"}};
        for (const auto& [id, text] : texts) {
            d.exec(QStringLiteral("delete from \"Translate\" where c0=?1"), {id});
            d.exec(QStringLiteral("insert into \"Translate\" (C0, C1) values (?1, ?2)"), {id, text});
        }
        // Without an ID0069 row, Action2's text ends up empty.
        d.exec(QStringLiteral("delete from \"Translate\" where c0=?1"), {QStringLiteral("ID0069")});
        p.ctx->state.RightAlignment = true;
        Window win(p);
        win.import(QStringLiteral("a\t101\t3\t12\tTrue\r\n"));
        TLinesMonitor& w = win.w;
        w.applyTranslations();
        w.lineDialog()->applyTranslations();
        QCOMPARE(w.windowTitle(), QStringLiteral("Linii"));
        QCOMPARE(w.DataSource1->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nume"));
        // Device and slot cells show the translated word before the stored value, for example
        // "Dispozitiv" + " " + "3".
        QCOMPARE(
            w.DataSource1->index(0, w.DataSource1->columnOfField(QStringLiteral("C2"))).data().toString(),
            QStringLiteral("Dispozitiv 3"));
        QCOMPARE(
            w.DataSource1->index(0, w.DataSource1->columnOfField(QStringLiteral("C3"))).data().toString(),
            QStringLiteral("Linia 12"));
        // RightAlignment aligns both the cells and the header to the right.
        QVERIFY(w.DataSource1->index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight);
        QVERIFY(w.DBGrid1->horizontalHeader()->defaultAlignment() & Qt::AlignRight);
        QCOMPARE(w.Action1->text(), QStringLiteral("Adaugă linie"));
        QCOMPARE(w.Action2->text(), QString()); // a missing text empties its control
        QCOMPARE(w.lineDialog()->Label1->text(), QStringLiteral("Nume linie:"));
        // ID0068 gives both Action1's text and the dialog's caption.
        QCOMPARE(w.lineDialog()->windowTitle(), QStringLiteral("Adaugă linie"));
    }

    // The start-up step builds the recorded-line list and the channel keys from what this
    // window and the channel map stored.
    void startUpListsFromStoredLinesAndMaps() {
        Program p;
        {
            Window win(p);
            win.import(QStringLiteral("Trunchi 1\t101\t1\t3\tTrue\r\nTrunchi 2\t102\t2\t5\tTrue\r\n"
                                      "Birou\t23\t2\t6\tFalse\r\nFax\t24\t3\t1\tFalse\r\n"));
        }
        ParamStore& s = p.ctx->params;
        // The preset lists a device value and a channel value for each slot, at indexes 2k-2 and
        // 2k-1.
        const QStringList analog = devicemap::preset(3, 1);
        for (int k = 1; k <= devicemap::Slots; ++k) {
            s.SetParam_String(devicemap::deviceKey(1, k), analog.at(2 * k - 2));
            s.SetParam_String(devicemap::channelKey(1, k), analog.at(2 * k - 1));
        }
        // Device 2 gets both keys on slot 5 but only a channel key on slot 6, and device 3 gets
        // none.
        s.SetParam_String(devicemap::deviceKey(2, 5), QStringLiteral("1A"));
        s.SetParam_String(devicemap::channelKey(2, 5), QStringLiteral("B5"));
        s.SetParam_String(devicemap::channelKey(2, 6), QStringLiteral("B6"));

        LineLists lists;
        lists.build(p.ctx->storage.QrCasute, s);
        QCOMPARE(lists.MonitoredLines, QStringLiteral("|T101|T102|E23|E24|"));
        QCOMPARE(lists.ChannelLines, (QStringList{"T101", "T102", "E23", "E24"}));
        // The keys follow the lines. A slot with both keys gives device number, device key and
        // channel key joined ("2" + "1A" + "B5"). A slot with only a channel key gives that key,
        // and a slot with neither gives an empty key.
        QCOMPARE(lists.ChannelKeys, (QStringList{"11CB1", "21AB5", "B6", ""}));

        Program empty;
        // Only creating the window is needed, because that creates the empty table.
        TLinesMonitor created(*empty.ctx);
        LineLists none;
        none.build(empty.ctx->storage.QrCasute, empty.ctx->params);
        // With no lines, the list is the single separator and both lists are empty.
        QCOMPARE(none.MonitoredLines, QStringLiteral("|"));
        QVERIFY(none.ChannelKeys.isEmpty());
        QVERIFY(none.ChannelLines.isEmpty());
    }
};

QTEST_MAIN(TestLines)
#include "test_lines.moc"
