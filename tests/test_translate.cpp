/*
 * Checks the translation editor TTranslate and the TranslationSheet helpers against the
 * "Translate" table, where C0 holds an id and C1 a memo with one text per language, one per line.
 * The static TranslationSheet functions are tested directly: reading one tab-separated line,
 * reading a whole sheet, and appending texts to a memo. The dialog cases pass sheets through the
 * system clipboard. Action2Execute exports, Action1Execute imports a whole table, and
 * Action3Execute adds one language column. Other cases check how the memo follows the grid's
 * current row, how the chosen language is saved and reloaded, and that a rejected or failing
 * import leaves the table and the dialog as they were.
 */
#include "support_mainwindow.h"

#include "core/appcontext.h"
#include "dialogs/optiuni.h"
#include "dialogs/translate.h"
#include "dialogs/translationsheet.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QtTest>

namespace {

using Program = support::ProgramFixture;
using Rows = QList<QVariantList>;

// Ordering by rowid gives a stable row order, so tables read before and after an action compare
// row by row.
Rows translateRows(db::Database& d) {
    return d.select(QStringLiteral("SELECT C0, C1 FROM \"Translate\" ORDER BY rowid"));
}

// Collects the combo's items in display order, to check the language list after each action.
QStringList languageNames(const QComboBox* box) {
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
        names << box->itemText(i);
    return names;
}

// Every import reads its sheet from the clipboard, so the tests place sheets there directly.
void setClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

} // namespace

class TestTranslate : public QObject {
    Q_OBJECT

private slots:
    // Columns: the line, whether readLine accepts it, and the id and texts it should give. Per the
    // rows below, the first field must contain an upper-case "ID" and a tab must follow it. An
    // empty field after the last tab is dropped, while an empty field between two tabs is kept as
    // a text.
    void readsSheetLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("id and two texts")
            << "ID0001\tDeschide\tLog in" << true << "ID0001" << QStringList{"Deschide", "Log in"};
        QTest::newRow("empty last field is no text")
            << "ID0001\tDeschide\t" << true << "ID0001" << QStringList{"Deschide"};
        QTest::newRow("empty field between tabs is a text")
            << "ID0001\t\tLog in" << true << "ID0001" << QStringList{"", "Log in"};
        QTest::newRow("id and one tab: no text") << "ID0001\t" << true << "ID0001" << QStringList{};
        QTest::newRow("two tabs: one empty text") << "ID0001\t\t" << true << "ID0001" << QStringList{""};
        QTest::newRow("ID anywhere in the first field") << "xID9\ty" << true << "xID9" << QStringList{"y"};
        QTest::newRow("no tab") << "ID0001" << false << "" << QStringList{};
        QTest::newRow("lower-case id") << "id0001\tDeschide" << false << "" << QStringList{};
        QTest::newRow("ID only in a text") << "Titlu\tID" << false << "" << QStringList{};
        QTest::newRow("empty first field") << "\tID0001\tx" << false << "" << QStringList{};
    }
    void readsSheetLines() {
        QFETCH(QString, line);
        QFETCH(bool, taken);
        // readLine returns an empty optional for a rejected line; the id and texts are compared
        // only when it is accepted.
        const auto read = TranslationSheet::readLine(line);
        QCOMPARE(read.has_value(), taken);
        if (!taken)
            return;
        QFETCH(QString, id);
        QFETCH(QStringList, texts);
        QCOMPARE(read->id, id);
        QCOMPARE(read->texts, texts);
    }

    // A sheet is rejected whole when it is empty or its first line is not accepted, for example a
    // header line or a line without a tab. After that first line, lines that are not accepted are
    // skipped. CR LF, LF and bare CR all end a line.
    void readsWholeSheets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("header line first") << "Id\tRomână\tEnglish\r\nID0001\tA\tB\r\n"
                                           << false << QStringList{};
        QTest::newRow("first line without a tab") << "ID0001\r\nID0002\tA\r\n" << false << QStringList{};
        QTest::newRow("empty") << "" << false << QStringList{};
        QTest::newRow("lines without a tab or an id skipped")
            << "ID0001\tA\r\nID0002\r\nTotal\t3\r\nID0003\tC\r\n"
            << true << QStringList{"ID0001", "ID0003"};
        QTest::newRow("LF and CR line breaks, none at the end")
            << "ID0001\tA\nID0002\tB\rID0003\tC" << true << QStringList{"ID0001", "ID0002", "ID0003"};
        QTest::newRow("empty line inside") << "ID0001\tA\r\n\r\nID0002\tB\r\n"
                                           << true << QStringList{"ID0001", "ID0002"};
    }
    void readsWholeSheets() {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(QStringList, ids);
        const auto sheet = TranslationSheet::read(text);
        QCOMPARE(sheet.has_value(), taken);
        if (!taken)
            return;
        QStringList read;
        for (const TranslationSheet::Line& l : *sheet)
            read << l.id;
        QCOMPARE(read, ids);
    }

    // An added language must become the next line of the memo, whatever the memo ends with.
    void addedTextsStartTheirOwnLine_data() {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("result");
        // appendTexts adds each text followed by CR LF. A memo without a final line break gets CR
        // LF first, while an existing LF ending is kept as it is; an empty list returns the memo
        // unchanged.
        QTest::newRow("no line break at the end")
            << "Deschide\r\nOpen" << QStringList{"Start"} << "Deschide\r\nOpen\r\nStart\r\n";
        QTest::newRow("CR LF at the end") << "Deschide\r\nOpen\r\n"
                                          << QStringList{"Start"} << "Deschide\r\nOpen\r\nStart\r\n";
        QTest::newRow("LF at the end") << "Deschide\nOpen\n"
                                       << QStringList{"Start"} << "Deschide\nOpen\nStart\r\n";
        QTest::newRow("empty memo") << "" << QStringList{"Start", "Go"} << "Start\r\nGo\r\n";
        QTest::newRow("nothing added") << "Deschide" << QStringList{} << "Deschide";
    }
    void addedTextsStartTheirOwnLine() {
        QFETCH(QString, memo);
        QFETCH(QStringList, texts);
        QFETCH(QString, result);
        QCOMPARE(TranslationSheet::appendTexts(memo, texts), result);
    }

    // Export then import gives the same table: ids in upper case, each text unchanged; a memo
    // whose last line is empty loses that line, and a row without texts is kept.
    void exportThenImportGivesBackTheTable() {
        // Beyond the fixture's rows, these inserts cover a lower-case id, a bare CR inside a memo
        // with an empty last line, a leading and an inner empty line, and a NULL memo.
        Program p;
        db::Database& d = p.ctx->storage.ABSDatabase1;
        d.exec(QStringLiteral("INSERT INTO \"Translate\" (C0, C1) VALUES (?1, ?2)"),
               {QStringLiteral("ID09ab"), QStringLiteral("x\ry\r\n\r\n")});
        d.exec(QStringLiteral("INSERT INTO \"Translate\" (C0, C1) VALUES (?1, ?2)"),
               {QStringLiteral("ID0998"), QStringLiteral("\r\nun\r\n\r\ndoi")});
        d.exec(QStringLiteral("INSERT INTO \"Translate\" (C0, C1) VALUES (?1, NULL)"),
               {QStringLiteral("ID0999")});
        const Rows before = translateRows(d);

        TTranslate w(*p.ctx);
        w.FormShow();
        w.Action2Execute();
        const QString sheet = QGuiApplication::clipboard()->text();
        // The export begins with the fixture's ID0000 row of language names and gives each line of
        // a memo its own tab-separated field.
        QVERIFY(sheet.startsWith(QStringLiteral("ID0000\tRomână\tEnglish\r\nID0001\tDeschide\tLog in\r\n")));
        // "\r\nun\r\n\r\ndoi" exports as "\t\tun\t\tdoi", because its leading and inner empty
        // lines become empty fields; the NULL memo exports as the id followed by one tab.
        QVERIFY(sheet.endsWith(QStringLiteral("\r\nID0998\t\tun\t\tdoi\r\nID0999\t\r\n")));
        // One CR LF per row means no line break inside a memo reaches the sheet as a row break.
        QCOMPARE(sheet.count(QStringLiteral("\r\n")), before.size());

        // The import reads the same clipboard, which still holds the exported sheet.
        w.Action1Execute();
        const Rows after = translateRows(d);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            // Ids are stored in upper case, so ID09ab comes back as ID09AB.
            QCOMPARE(after[i][0].toString(), before[i][0].toString().toUpper());
            QStringList lines = TranslationSheet::lines(before[i][1].toString());
            // A trailing empty line is expected to vanish, matching the rule that an empty last
            // field is no text.
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            QCOMPARE(TranslationSheet::lines(after[i][1].toString()), lines);
        }
        // Stored memos end each text with CR LF, so this one gains a final break while keeping its
        // leading and inner empty lines.
        QCOMPARE(TranslationSheet(d).memoOf(QStringLiteral("ID0998")),
                 QStringLiteral("\r\nun\r\n\r\ndoi\r\n"));
        QCOMPARE(p.ctx->GetTranslation(QStringLiteral("ID0001")), QStringLiteral("Deschide"));
    }

    // A sheet that is not taken, or an import that fails half-way, leaves every row as it was
    // and the program's texts readable.
    void importThatIsNotCompletedChangesNothing_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("failingRow");
        QTest::newRow("header line") << "Id\tRomână\r\nID0001\tNou\r\n" << false;
        QTest::newRow("first line without a tab") << "ID0001\r\nID0002\tNou\r\n" << false;
        // The first two sheets are rejected whole by the reader. The third one parses, but storing
        // ID0002 fails after ID0000 and ID0001 have been handled.
        QTest::newRow("a row fails to be stored") << "ID0000\tA\r\nID0001\tNou\r\nID0002\tNou\r\n" << true;
    }
    void importThatIsNotCompletedChangesNothing() {
        QFETCH(QString, sheet);
        QFETCH(bool, failingRow);
        Program p;
        db::Database& d = p.ctx->storage.ABSDatabase1;
        // The trigger aborts the insert for ID0002, so the import stops part-way; the checks below
        // still require the table to match its earlier contents.
        if (failingRow)
            d.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Translate\" WHEN NEW.C0='ID0002' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        const Rows before = translateRows(d);
        TTranslate w(*p.ctx);
        w.FormShow();
        setClipboard(sheet);
        w.Action1Execute();
        QCOMPARE(translateRows(d), before);
        QCOMPARE(p.ctx->GetTranslation(QStringLiteral("ID0001")), QStringLiteral("Deschide"));
        // Besides the table, the dialog's record count and language list must not change either.
        QCOMPARE(w.Tabel1.recordCount(), before.size());
        QCOMPARE(languageNames(w.ComboBox1), (QStringList{"Română", "English"}));
    }

    void importShowsTheNewTable() {
        Program p;
        TTranslate w(*p.ctx);
        w.FormShow();
        QString names;
        // Builds a header row naming 27 languages, L1 to L27, each preceded by a tab.
        for (int k = 1; k <= 27; ++k)
            names += QStringLiteral("\tL%1").arg(k);
        // The id0005 row is skipped because its id is lower case, ID00ab is stored upper-cased,
        // and none of the fixture's earlier rows remain.
        setClipboard(QStringLiteral("ID0000") + names +
                     QStringLiteral("\r\nid0005\tignored\r\nID00ab\tA\tB\r\n"));
        w.Action1Execute();
        QCOMPARE(
            translateRows(p.ctx->storage.ABSDatabase1),
            (Rows{{QStringLiteral("ID0000"), TranslationSheet::memo(names.mid(1).split(QLatin1Char('\t')))},
                  {QStringLiteral("ID00AB"), QStringLiteral("A\r\nB\r\n")}}));
        // With 27 languages the combo lists 27 entries, and each label LBk shows the k-th name
        // followed by " :".
        QCOMPARE(w.ComboBox1->count(), 27);
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("LB1"))->text(), QStringLiteral("L1 :"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("LB25"))->text(), QStringLiteral("L25 :"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("LB27"))->text(), QStringLiteral("L27 :"));
        QCOMPARE(w.DBGrid1->model()->rowCount(), 2);

        // A shorter first row gives the labels past its lines their numbers back.
        setClipboard(QStringLiteral("ID0000\tRomână\tEnglish\r\n"));
        // The new header names only two languages, so LB3 to LB27 fall back to their number
        // followed by ". :".
        w.Action1Execute();
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("LB2"))->text(), QStringLiteral("English :"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("LB3"))->text(), QStringLiteral("3. :"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("LB27"))->text(), QStringLiteral("27. :"));
    }

    // The id column's title is flat in the grid's fixed colour, and the labels past the memo's
    // last line keep the pitch of the lines above.
    void titleAndLabelsLook() {
        Program p;
        TTranslate w(*p.ctx);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Samples the header at three heights, three quarters of the way across; the same colour
        // at each height shows the fill is flat.
        QHeaderView* title = w.DBGrid1->horizontalHeader();
        QCOMPARE(title->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
        const QImage image = title->grab().toImage();
        for (int y : {3, image.height() / 2, image.height() - 4})
            QCOMPARE(image.pixelColor(image.width() * 3 / 4, y), QColor(0x99, 0xB8, 0xDB));

        // The current memo has two lines, so LB3 to LB6 lie past its text, yet their spacing must
        // equal the gap between LB1 and LB2.
        QCOMPARE(w.DBMemo1->blockCount(), 2);
        QList<int> tops;
        for (int k = 1; k <= 6; ++k)
            tops << w.findChild<QLabel*>(QStringLiteral("LB%1").arg(k))->y();
        for (int k = 1; k < tops.size(); ++k)
            QCOMPARE(tops.at(k) - tops.at(k - 1), tops.at(1) - tops.at(0));
    }

    // A sheet of two columns adds one language: the listed rows get one more line, "ID0000" the
    // language's name, which the language list shows at once; unknown ids add no row.
    void addingALanguage() {
        Program p;
        db::Database& d = p.ctx->storage.ABSDatabase1;
        // ID0003 gets a two-line memo, so the added language must become its third line.
        d.exec(QStringLiteral("UPDATE \"Translate\" SET C1=?1 WHERE C0='ID0003'"),
               {QStringLiteral("Ieşire\r\nExit\r\n")});
        const Rows before = translateRows(d);
        TTranslate w(*p.ctx);
        w.FormShow();
        QCOMPARE(languageNames(w.ComboBox1), (QStringList{"Română", "English"}));
        setClipboard(
            QStringLiteral("ID0000\tDeutsch\r\nID0001\tAnmelden\r\nID0003\tBeenden\r\nID9999\tNichts\r\n"));
        w.Action3Execute();

        QCOMPARE(languageNames(w.ComboBox1), (QStringList{"Română", "English", "Deutsch"}));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("LB3"))->text(), QStringLiteral("Deutsch :"));
        const Rows after = translateRows(d);
        // ID9999 matches no row, so the row count stays the same.
        QCOMPARE(after.size(), before.size());
        TranslationSheet sheet(d);
        QCOMPARE(TranslationSheet::lines(sheet.memoOf(QStringLiteral("ID0001"))),
                 (QStringList{"Deschide", "Log in", "Anmelden"}));
        QCOMPARE(TranslationSheet::lines(sheet.memoOf(QStringLiteral("ID0003"))),
                 (QStringList{"Ieşire", "Exit", "Beenden"}));
        // ID0002 is not in the sheet, so its memo must stay exactly as it was.
        QCOMPARE(sheet.memoOf(QStringLiteral("ID0002")), before[2][1].toString());
        // Index 2 picks the third line, the added language; ID0002 has no third line, so its
        // lookup is empty.
        p.ctx->tr.LanguageIndex = 2;
        QCOMPARE(p.ctx->GetTranslation(QStringLiteral("ID0001")), QStringLiteral("Anmelden"));
        QCOMPARE(p.ctx->GetTranslation(QStringLiteral("ID0002")), QString());

        // The first line has no id, so the whole sheet is rejected and the table keeps the rows it
        // had after the first addition.
        setClipboard(QStringLiteral("Limba\tDeutsch\r\nID0001\tZweite\r\n"));
        w.Action3Execute();
        QCOMPARE(translateRows(d), after);
    }

    // The memo edits the current row: moving to another row or saving posts the change,
    // cancelling drops it.
    void memoEditsTheCurrentRow_data() {
        QTest::addColumn<int>("ending"); // 0 another row, 1 save, 2 cancel
        QTest::addColumn<bool>("kept");
        QTest::newRow("another row") << 0 << true;
        QTest::newRow("save") << 1 << true;
        QTest::newRow("cancel") << 2 << false;
    }
    void memoEditsTheCurrentRow() {
        QFETCH(int, ending);
        QFETCH(bool, kept);
        Program p;
        TTranslate w(*p.ctx);
        w.FormShow();
        // Row 1 is ID0001, because row 0 is the ID0000 row of language names.
        w.DBGrid1->setCurrentIndex(w.DBGrid1->model()->index(1, 0));
        QCOMPARE(w.DBMemo1->toPlainText(), QStringLiteral("Deschide\nLog in"));
        // The memo shows LF line breaks, while the stored text uses CR LF, as the comparison below
        // shows.
        w.DBMemo1->setPlainText(QStringLiteral("Intră\nSign in"));
        if (ending == 0)
            w.DBGrid1->setCurrentIndex(w.DBGrid1->model()->index(2, 0));
        else if (ending == 1)
            w.AdvSmoothButton1Click();
        else
            w.AdvSmoothButton2Click();
        TranslationSheet sheet(p.ctx->storage.ABSDatabase1);
        QCOMPARE(sheet.memoOf(QStringLiteral("ID0001")),
                 kept ? QStringLiteral("Intră\r\nSign in") : QStringLiteral("Deschide\r\nLog in"));
        // After moving to row 2, the memo must show that row's text, proving it follows the
        // current row.
        if (ending == 0)
            QCOMPARE(w.DBMemo1->toPlainText(), QStringLiteral("Închide\nLog out"));
    }

    // "Personalizare limbă" opens the editor modally; choosing English and saving turns the
    // program English at once, and the choice holds at the next start.
    void savingAnotherLanguageTranslatesTheProgram() {
        TestProgram t;
        t.create();
        t.startUp();
        // The timer handler is run by hand before Action23 is checked as enabled.
        t.main().Timer3Timer();
        QVERIFY(t.main().Action23->isEnabled());
        QCOMPARE(t.main().Action1->text(), QStringLiteral("Deschide"));

        QString shownModally;
        QStringList languages;
        // Action23 opens the dialog modally, so trigger blocks. This zero-delay callback runs
        // inside the modal loop, chooses English, ticks CheckBox1 and clicks Save, which lets
        // trigger return.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TTranslate*>(QApplication::activeModalWidget());
            if (!w)
                return;
            shownModally = w->objectName();
            languages = languageNames(w->ComboBox1);
            w->ComboBox1->setCurrentIndex(1);
            w->CheckBox1->setChecked(true);
            w->AdvSmoothButton1->click();
        });
        t.main().Action23->trigger();
        QCOMPARE(shownModally, QStringLiteral("TTranslate"));
        QCOMPARE(languages, (QStringList{"Română", "English"}));
        QVERIFY(!Forms.Translate->isVisible());

        // The same checks run after the first save and again after a restart, covering the main
        // window, both dialogs, the message table and the alignment flag.
        const auto english = [](TestProgram& p) {
            QCOMPARE(p.main().Action1->text(), QStringLiteral("Log in"));
            QCOMPARE(p.main().Action23->text(), QStringLiteral("Language settings"));
            QCOMPARE(Forms.Translate->windowTitle(), QStringLiteral("Language settings"));
            QCOMPARE(Forms.Translate->AdvSmoothButton1->text(), QStringLiteral("Save"));
            QCOMPARE(Forms.Optiuni->windowTitle(), QStringLiteral("Options"));
            QCOMPARE(p.ctx->state.MessageText[14], QStringLiteral("User:"));
            QVERIFY(p.ctx->state.RightAlignment);
        };
        english(t);
        QCOMPARE(t.main().panelText(2), QStringLiteral("User: Administrator (Administrator)"));
        ParamStore& params = t.ctx->params;
        // The saved parameters hold the language index and the checkbox state; "Force right to
        // left" is read with a default of true, so reading false proves it was written.
        QCOMPARE(params.GetParam_Integer(QStringLiteral("Language"), -1), 1);
        QCOMPARE(params.GetParam_Boolean(QStringLiteral("Right alignment"), false), true);
        QCOMPARE(params.GetParam_Boolean(QStringLiteral("Force right to left"), true), false);

        // The forms and the context are torn down, so the second start-up must restore English
        // from what the first one stored.
        destroyForms();
        t.ctx.reset();
        t.create();
        t.startUp();
        english(t);
        QVERIFY(Forms.Translate->CheckBox1->isChecked());
    }

    // Without a language to choose, saving keeps the language in use instead of emptying every
    // text of the program.
    void savingWithoutLanguagesKeepsTheLanguage() {
        Program p;
        p.ctx->tr.LanguageIndex = 1;
        // Removing ID0000 removes the language names, which leaves the combo empty.
        p.ctx->storage.ABSDatabase1.exec(QStringLiteral("DELETE FROM \"Translate\" WHERE C0='ID0000'"));
        TTranslate w(*p.ctx);
        w.FormShow();
        QCOMPARE(w.ComboBox1->count(), 0);
        // Saving with nothing chosen must keep index 1, both in the context and in the stored
        // parameter, so lookups still return English.
        w.AdvSmoothButton1Click();
        QCOMPARE(p.ctx->tr.LanguageIndex, 1);
        QCOMPARE(p.ctx->params.GetParam_Integer(QStringLiteral("Language"), -1), 1);
        QCOMPARE(p.ctx->GetTranslation(QStringLiteral("ID0001")), QStringLiteral("Log in"));
    }
};

QTEST_MAIN(TestTranslate)
#include "test_translate.moc"
