/*
 * Drives TFieldEditor, a panel that builds a title, an editor and an optional button for each
 * field of a db::Table, over tables in temporary database files. The panel keeps its settings in
 * string lists such as CampVizibil, TipCamp, XCamp, YCamp and LungimeButon, with one entry per
 * field in Campuri order. setField picks the field that the Cf_ getters and setters act on. Each
 * setter stores into the lists and rebuilds the controls unless Cf_Refresh is off. The tests check
 * the defaults per field kind, the layout per design style, the size limits, and how editors
 * follow the current row and write back into the dataset.
 */
#include "dialogs/fieldeditor.h"
#include "platform/db/database.h"
#include "platform/db/dataset.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

using db::FieldDef;
using db::FieldKind;

namespace {

// A table in a database file of its own, open on its first row.
struct Data {
    // Creates table T in a database file inside a fresh temporary folder, then adds each row with
    // its own open, append, setValue by position and post. The table ends open on its first row,
    // so a panel bound to it shows that row.
    explicit Data(const QList<FieldDef>& fields, const QList<QVariantList>& rows = {}) {
        database.setFileName(dir.filePath(QStringLiteral("data.dbe")));
        database.open();
        table.setDatabase(&database);
        table.setFieldDefs(fields);
        table.setTableName(QStringLiteral("T"));
        if (fields.isEmpty())
            return; // a dataset without fields stays closed
        table.createTable();
        for (const QVariantList& r : rows) {
            table.open();
            table.append();
            for (int i = 0; i < r.size(); ++i)
                table.setValue(fields.at(i).name, r.at(i));
            table.post();
        }
        table.close();
        table.setFieldDefs(fields);
        table.open();
        table.first();
    }
    // The value stored in the file, read through a connection of its own.
    QVariant stored(const QString& column, int rowid) {
        // A second connection to the same file, so the check reads what was posted to the file
        // rather than the table's current row.
        db::Database other;
        other.setFileName(database.fileName());
        other.open();
        // The column name goes into the text and the rowid is bound as ?1; in these tests rowid 1
        // is the first row added.
        return other.scalar(QStringLiteral("SELECT %1 FROM \"T\" WHERE rowid=?1").arg(column), {rowid});
    }

    // Declared first, so the folder is destroyed after the database and table declared below it.
    QTemporaryDir dir;
    db::Database database;
    db::Table table;
};

// Fields "F0" .. of display width 25.
QList<FieldDef> textFields(int n) {
    QList<FieldDef> fields;
    for (int i = 0; i < n; ++i)
        fields << db::field(QStringLiteral("F%1").arg(i), FieldKind::String, 50, QString(), 25);
    return fields;
}

// Finds a control by object name among all descendants, or returns null when the panel made none.
// Names are the lower-case field name followed by titlu, camp or buton.
template <typename T = QWidget> T* control(TFieldEditor& panel, const QString& name) {
    return panel.findChild<T*>(name);
}

// QLineEdit has no mask property; the mask comes from this style hint, which is asked here with
// the edit's own style and options, as QLineEdit itself does.
QChar maskOf(QLineEdit* edit) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    return QChar(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &opt, edit));
}

} // namespace

class TestFieldEditor : public QObject {
    Q_OBJECT

private slots:
    // Every per-field list starts from the field's kind, width and flags.
    void defaultsByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("displayWidth");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("maxVer");
        // CampVizibil ButonVizibil NumeButon TipCamp XCamp YCamp
        QTest::addColumn<QString>("expected");
        // Text widths run six pixels per display character: 25 gives 150, 19 gives 114 and 10
        // gives 60, while 30 is held at 155 and 0 gives 60. Type codes read 0 for text, 7 for
        // Boolean, 5 for memo and 4 for blob. Memos and blobs hide the editor and show a button.
        // Their height follows the vertical bound: for a memo 200 gives 182 and 203 gives 96, and
        // for a blob 120 gives 102.
        QTest::newRow("text, width 25")
            << int(FieldKind::String) << 25 << true << 200 << "true false Edit 0 150 21";
        QTest::newRow("text, width 30")
            << int(FieldKind::String) << 30 << true << 200 << "true false Edit 0 155 21";
        QTest::newRow("text without a display width")
            << int(FieldKind::String) << 0 << true << 200 << "true false Edit 0 60 21";
        QTest::newRow("integer") << int(FieldKind::Integer) << 10 << true << 200 << "true false Edit 0 60 21";
        QTest::newRow("date and time")
            << int(FieldKind::DateTime) << 19 << true << 200 << "true false Edit 0 114 21";
        QTest::newRow("Boolean") << int(FieldKind::Boolean) << 25 << true << 200
                                 << "true false Edit 7 150 21";
        QTest::newRow("memo, 185 x 182")
            << int(FieldKind::Memo) << 0 << true << 200 << "false true Memo 5 185 182";
        QTest::newRow("memo in a tall bound")
            << int(FieldKind::Memo) << 0 << true << 203 << "false true Memo 5 185 96";
        QTest::newRow("blob") << int(FieldKind::Blob) << 0 << true << 200 << "false true Memo 4 105 105";
        QTest::newRow("blob in a low bound")
            << int(FieldKind::Blob) << 0 << true << 120 << "false true Memo 4 105 102";
        QTest::newRow("hidden text") << int(FieldKind::String) << 25 << false << 200
                                     << "false false Edit 0 150 21";
        QTest::newRow("hidden memo") << int(FieldKind::Memo) << 0 << false << 200
                                     << "false false Memo 5 185 182";
    }
    void defaultsByKind() {
        QFETCH(int, kind);
        QFETCH(int, displayWidth);
        QFETCH(bool, visible);
        QFETCH(int, maxVer);
        QFETCH(QString, expected);
        // The first field carries the kind under test. The second has no title, showing that
        // TitluCamp falls back to the field name and that NumaiCitire follows each field's
        // readOnly flag.
        FieldDef f = db::field(QStringLiteral("Nume"), FieldKind(kind), 0, QStringLiteral("Titlu"),
                               displayWidth, visible);
        f.readOnly = true;
        Data d({f, db::field(QStringLiteral("CNP"), FieldKind::String, 25)});
        TFieldEditor panel;
        panel.setMaxFieldVer(maxVer);
        panel.setDataSource(&d.table);
        // Campuri holds the field names in lower case, in the dataset's order.
        QCOMPARE(panel.Campuri, (QStringList{QStringLiteral("nume"), QStringLiteral("cnp")}));
        // The lists hold strings, so the six values are compared as one space-joined line, in the
        // order of the column's comment.
        const QStringList got{panel.CampVizibil.at(0), panel.ButonVizibil.at(0), panel.NumeButon.at(0),
                              panel.TipCamp.at(0),     panel.XCamp.at(0),        panel.YCamp.at(0)};
        QCOMPARE(got.join(QLatin1Char(' ')), expected);
        QCOMPARE(panel.CampParola.at(0), QStringLiteral("false"));
        QCOMPARE(panel.LungimeButon.at(0), QStringLiteral("40"));
        QCOMPARE(panel.NumaiCitire, (QStringList{QStringLiteral("true"), QStringLiteral("false")}));
        QCOMPARE(panel.ListaFixa.at(0), QStringLiteral("false"));
        QCOMPARE(panel.TitluCamp, (QStringList{QStringLiteral("Titlu"), QStringLiteral("CNP")}));
        // A single blank is the empty items entry.
        QCOMPARE(panel.ItemsCamp.at(0), QStringLiteral(" "));
    }

    void emptyDatasetGivesAnEmptyPanel() {
        // With no fields the dataset stays closed, and the panel makes no list entries and no
        // widgets.
        Data d({});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        QVERIFY(panel.Campuri.isEmpty());
        QVERIFY(panel.widget()->findChildren<QWidget*>().isEmpty());
    }

    // Where each field's title lands, by layout style; a title is 13 high, 5 above its editor,
    // and each 21-pixel editor is followed by 10 pixels.
    void layout_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fields");
        QTest::addColumn<int>("hidden"); // a field that is not visible, -1: none
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QList<QPoint>>("titles"); // where the titles of the checked fields are
        using I = QList<int>;
        using P = QList<QPoint>;
        // Each field takes 49 pixels down: 13 for the title, 5 of gap, 21 for the editor and 10
        // after it, so field 8 sits at 10 + 8 × 49 = 402. Field 9 would sit at 451, with its
        // editor ending at 490, past the 480-pixel height. It therefore starts a new column at
        // 170, which is 10 + 150 + 10.
        QTest::newRow("vertical, a new column at the tenth field")
            << int(TFieldEditor::Vertical) << QSize(600, 480) << 12 << -1 << I{0, 1, 2, 8, 9, 10}
            << P{{10, 10}, {10, 59}, {10, 108}, {10, 402}, {170, 10}, {170, 59}};
        // The second field is hidden, so the third takes its place at 59.
        QTest::newRow("vertical, a hidden field takes no place")
            << int(TFieldEditor::Vertical) << QSize(600, 480) << 4 << 1 << I{0, 2, 3}
            << P{{10, 10}, {10, 59}, {10, 108}};
        // At a width of 500 the third field moves to a second row, at y 59.
        QTest::newRow("horizontal wraps at the panel's width")
            << int(TFieldEditor::Horizontal) << QSize(500, 480) << 4 << -1 << I{0, 1, 2, 3}
            << P{{10, 10}, {170, 10}, {10, 59}, {170, 59}};
        // These styles never wrap. Field 11 sits at 10 + 11 × 49 = 549, below the panel's height.
        // In HorizontalOnly, field 3 sits at 490, past the width.
        QTest::newRow("vertical only never wraps") << int(TFieldEditor::VerticalOnly) << QSize(600, 480) << 12
                                                   << -1 << I{9, 11} << P{{10, 451}, {10, 549}};
        QTest::newRow("horizontal only never wraps") << int(TFieldEditor::HorizontalOnly) << QSize(500, 480)
                                                     << 4 << -1 << I{2, 3} << P{{330, 10}, {490, 10}};
    }
    void layout() {
        QFETCH(int, style);
        QFETCH(QSize, size);
        QFETCH(int, fields);
        QFETCH(int, hidden);
        QFETCH(QList<int>, checked);
        QFETCH(QList<QPoint>, titles);
        QList<FieldDef> defs = textFields(fields);
        // Set before the data is built, so the hidden flag is part of the table's field
        // definitions.
        if (hidden >= 0)
            defs[hidden].visible = false;
        Data d(defs);
        TFieldEditor panel;
        panel.resize(size);
        panel.setDesignStile(TFieldEditor::TDesignStile(style));
        panel.setDataSource(&d.table);
        for (int k = 0; k < checked.size(); ++k) {
            // Control names use the lower-case field name even though the definitions say F0.
            const QString f = QStringLiteral("f%1").arg(checked.at(k));
            auto* title = control<QLabel>(panel, f + QStringLiteral("titlu"));
            QVERIFY2(title, qPrintable(f));
            QCOMPARE(title->geometry(), QRect(titles.at(k), QSize(150, 13)));
            // The editor sits 18 below its title: the title's 13 plus the 5-pixel gap.
            QCOMPARE(control(panel, f + QStringLiteral("camp"))->geometry(),
                     QRect(titles.at(k) + QPoint(0, 18), QSize(150, 21)));
        }
        if (hidden >= 0) {
            const QString f = QStringLiteral("f%1").arg(hidden);
            // A hidden field gets none of its three controls.
            for (const char* suffix : {"titlu", "camp", "buton"})
                QVERIFY(!control(panel, f + QLatin1String(suffix)));
        }
    }

    // A memo shown with its button: the editor by the kind rule, the button beside it.
    void memoWithItsButton() {
        Data d({db::field(QStringLiteral("Note"), FieldKind::Memo)}, {{QStringLiteral("line 1\tx\nline 2")}});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        // Field lookup ignores case: NOTE finds Note.
        panel.setField(QStringLiteral("NOTE"));
        // A memo's editor is hidden by default, so it is shown here.
        panel.setCf_VisibleField(true);
        auto* memo = control<QPlainTextEdit>(panel, QStringLiteral("notecamp"));
        QVERIFY(memo);
        // The title sits at 10,10 and the editor 18 below it, at the memo size of 185 × 182.
        QCOMPARE(memo->geometry(), QRect(10, 28, 185, 182));
        QCOMPARE(memo->toPlainText(), QStringLiteral("line 1\tx\nline 2"));
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        // Tab is typed into the memo instead of moving focus, and lines are not wrapped, so the
        // text keeps its tab and line break.
        QVERIFY(!memo->tabChangesFocus());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // ssHorizontal moves the always-on bar from vertical to horizontal.
        panel.setScrollBarField(TFieldEditor::ssHorizontal);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        auto* button = control<QPushButton>(panel, QStringLiteral("notebuton"));
        // The button sits 5 pixels right of the memo, at 10 + 185 + 5 = 200, with the default
        // width 40 and a height of 21.
        QCOMPARE(button->geometry(), QRect(200, 28, 40, 21));
        QCOMPARE(button->text(), QStringLiteral("Memo"));
    }

    // Items are packed with @@ after each one. Text after the last @@ is dropped, a lone blank
    // means no items, and @@ alone is one empty item.
    void itemsOfAField_data() {
        QTest::addColumn<QString>("packed");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("a blank") << " " << QStringList();
        QTest::newRow("one item and a rest") << "a@@b" << QStringList{"a"};
        QTest::newRow("two items") << "a@@b@@" << QStringList{"a", "b"};
        QTest::newRow("an empty item") << "@@" << QStringList{""};
    }
    void itemsOfAField() {
        QFETCH(QString, packed);
        QFETCH(QStringList, items);
        Data d(textFields(1));
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        // The lists are assigned directly, and the combo box is built by RefreshField, since
        // assigning a list rebuilds nothing.
        panel.ItemsCamp = {packed};
        panel.TipCamp = {QString::number(TFieldEditor::ft_ComboBox)};
        panel.setField(QStringLiteral("f0"));
        QCOMPARE(panel.Cf_Items(), items);
        panel.RefreshField();
        auto* combo = control<QComboBox>(panel, QStringLiteral("f0camp"));
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        QCOMPARE(shown, items);

        // setCf_Items packs the list back, with @@ after each item, and refreshes the combo box at
        // once.
        panel.setCf_Items({QStringLiteral("x"), QStringLiteral("y")});
        QCOMPARE(panel.ItemsCamp.at(0), QStringLiteral("x@@y@@"));
        QCOMPARE(combo->count(), 2);
    }

    void passwordMask_data() {
        QTest::addColumn<QChar>("given");
        QTest::addColumn<QChar>("mask");
        // A null character falls back to * as the mask.
        QTest::newRow("null character") << QChar() << QChar(QLatin1Char('*'));
        QTest::newRow("a character of its own") << QChar(QLatin1Char('#')) << QChar(QLatin1Char('#'));
    }
    void passwordMask() {
        QFETCH(QChar, given);
        QFETCH(QChar, mask);
        Data d(textFields(2), {{QStringLiteral("ion"), QStringLiteral("secret")}});
        TFieldEditor panel;
        panel.setPasswordChar(given);
        QCOMPARE(panel.PasswordChar(), mask);
        panel.setDataSource(&d.table);
        panel.setField(QStringLiteral("f1"));
        // Only the current field, f1, is masked; f0 keeps normal echo.
        panel.setCf_PasswordField(true);
        auto* edit = control<QLineEdit>(panel, QStringLiteral("f1camp"));
        QCOMPARE(edit->text(), QStringLiteral("secret"));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(maskOf(edit), mask);
        QCOMPARE(control<QLineEdit>(panel, QStringLiteral("f0camp"))->echoMode(), QLineEdit::Normal);
        panel.setCf_PasswordField(false);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    }

    // A name that is no field gives the defaults and changes no list.
    void fieldThatIsNoFieldResetsTheSettings() {
        Data d(textFields(1));
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        panel.setField(QStringLiteral("f0"));
        panel.setCf_ReadOnly(true);
        panel.setCf_PasswordField(true);
        panel.setCf_Items({QStringLiteral("a")});
        // A width read before the switch, to show that the switch resets it.
        QCOMPARE(panel.Cf_WidthField(), 150);
        // With no field of that name the getters give these defaults. Button and field both read
        // visible, unlike the list defaults for a text field.
        panel.setField(QStringLiteral("nothing"));
        QCOMPARE(panel.Cf_NameButton(), QStringLiteral("Edit"));
        QVERIFY(!panel.Cf_PasswordField());
        QVERIFY(!panel.Cf_ReadOnly());
        QVERIFY(panel.Cf_VisibleButton());
        QVERIFY(panel.Cf_VisibleField());
        QCOMPARE(panel.Cf_WidthButton(), 40);
        QCOMPARE(panel.Cf_WidthField(), 0);
        QCOMPARE(panel.Cf_HeightField(), 0);
        QCOMPARE(panel.Cf_TypeEdit(), TFieldEditor::ft_Edit);
        QVERIFY(panel.Cf_Items().isEmpty());

        // Setters then change only what the getters read: no list entry moves and f0's editor
        // stays.
        const QStringList before = panel.XCamp + panel.TipCamp + panel.CampVizibil;
        panel.setCf_WidthField(300);
        panel.setCf_TypeEdit(TFieldEditor::ft_Memo);
        panel.setCf_VisibleField(false);
        QCOMPARE(panel.Cf_WidthField(), 300);
        QCOMPARE(panel.XCamp + panel.TipCamp + panel.CampVizibil, before);
        QVERIFY(control(panel, QStringLiteral("f0camp")));
    }

    // The size rules of the Cf_ properties, for a text field of display width 25.
    void sizeRules_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected"); // LungimeButon XCamp YCamp
        // The button width is capped at 45, the editor width at 155 and a height at 182. Choosing
        // a kind sets its size: list box 121 × 112, radio group and rich text 185 × 182, image 105
        // × 105 and check box 150 × 21.
        QTest::newRow("button within the bound") << "WidthButton" << 45 << "45 150 21";
        QTest::newRow("button beyond the bound") << "WidthButton" << 100 << "45 150 21";
        QTest::newRow("editor beyond the bound") << "WidthField" << 300 << "40 155 21";
        QTest::newRow("editor height beyond the bound") << "HeightField" << 190 << "40 150 182";
        QTest::newRow("editor height within") << "HeightField" << 182 << "40 150 182";
        QTest::newRow("list box") << "TypeEdit" << int(TFieldEditor::ft_ListBox) << "40 121 112";
        QTest::newRow("radio group") << "TypeEdit" << int(TFieldEditor::ft_RadioGroup) << "40 185 182";
        QTest::newRow("image") << "TypeEdit" << int(TFieldEditor::ft_Graphic) << "40 105 105";
        QTest::newRow("rich text") << "TypeEdit" << int(TFieldEditor::ft_RichText) << "40 185 182";
        QTest::newRow("check box") << "TypeEdit" << int(TFieldEditor::ft_Boolean) << "40 150 21";
    }
    void sizeRules() {
        QFETCH(QString, property);
        QFETCH(int, value);
        QFETCH(QString, expected);
        Data d(textFields(1), {{QStringLiteral("a")}});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        panel.setField(QStringLiteral("f0"));
        if (property == QLatin1String("WidthButton"))
            panel.setCf_WidthButton(value);
        else if (property == QLatin1String("WidthField"))
            panel.setCf_WidthField(value);
        else if (property == QLatin1String("HeightField"))
            panel.setCf_HeightField(value);
        else
            panel.setCf_TypeEdit(TFieldEditor::TTypeEdit(value));
        // The lists, the getters and the built editor must all agree.
        QCOMPARE(QStringList({panel.LungimeButon.at(0), panel.XCamp.at(0), panel.YCamp.at(0)}).join(' '),
                 expected);
        QCOMPARE(QStringList({QString::number(panel.Cf_WidthButton()), QString::number(panel.Cf_WidthField()),
                              QString::number(panel.Cf_HeightField())})
                     .join(' '),
                 expected);
        QCOMPARE(control(panel, QStringLiteral("f0camp"))->size(),
                 QSize(panel.XCamp.at(0).toInt(), panel.YCamp.at(0).toInt()));
    }

    // With Cf_Refresh off the controls stay as they are until it is switched on again.
    void refreshIsBatched() {
        Data d(textFields(2), {{QStringLiteral("a"), QStringLiteral("b")}});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        QPointer<QWidget> first = control(panel, QStringLiteral("f0camp"));
        panel.setCf_Refresh(false);
        panel.setField(QStringLiteral("f0"));
        panel.setCf_VisibleField(false);
        // The title text changes at once on the existing label, though no control is rebuilt.
        panel.setCf_TitleField(QStringLiteral("Nou"));
        QCOMPARE(control(panel, QStringLiteral("f0camp")), first.data());
        QCOMPARE(control<QLabel>(panel, QStringLiteral("f0titlu"))->text(), QStringLiteral("Nou"));
        panel.setField(QStringLiteral("f1"));
        // No button exists for f1 yet while refreshing is off.
        panel.setCf_VisibleButton(true);
        QVERIFY(!control(panel, QStringLiteral("f1buton")));
        // Turning refreshing on applies the pending changes in one rebuild. f0, now hidden, loses
        // its title and editor, and f1's button appears. f1's title moves up to 10,10, since the
        // hidden field takes no place.
        panel.setCf_Refresh(true);
        QVERIFY(!control(panel, QStringLiteral("f0titlu")));
        QVERIFY(!control(panel, QStringLiteral("f0camp")));
        // The old editor is hidden and no longer found by name, but it lives until deferred
        // deletes run.
        QVERIFY(first && first->isHidden());
        QVERIFY(control(panel, QStringLiteral("f1buton")));
        QCOMPARE(control<QLabel>(panel, QStringLiteral("f1titlu"))->pos(), QPoint(10, 10));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
    }

    // A kind assigned through the lists takes effect at the next rebuild; until then the
    // settings of that kind leave the editor of the old kind alone.
    void kindChangedThroughTheLists() {
        Data d(textFields(1), {{QStringLiteral("b")}});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        // Assigned directly into the list: the editor stays a line edit until RefreshField.
        panel.TipCamp = {QString::number(TFieldEditor::ft_ListBox)};
        panel.setField(QStringLiteral("f0"));
        panel.setCf_Items({QStringLiteral("a"), QStringLiteral("b")});
        panel.setCf_FixList(true);
        panel.setCf_ReadOnly(true);
        auto* edit = control<QLineEdit>(panel, QStringLiteral("f0camp"));
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("b"));
        panel.RefreshField();
        auto* list = control<QListWidget>(panel, QStringLiteral("f0camp"));
        QVERIFY(list);
        QCOMPARE(list->count(), 2);
        // After the rebuild, the list box shows both items and selects b, the row's value.
        QCOMPARE(list->currentRow(), 1);
    }

    // Read-only editors keep the row as it is, the check box included.
    void readOnlyEditors() {
        Data d({db::field(QStringLiteral("Name"), FieldKind::String, 20, QString(), 10),
                db::field(QStringLiteral("Remote"), FieldKind::Boolean, 0, QStringLiteral("Remote"), 5)},
               {{QStringLiteral("ion"), false}});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        for (const QString& f : {QStringLiteral("name"), QStringLiteral("remote")}) {
            panel.setField(f);
            // Each setField makes the named field current, so both fields end read-only.
            panel.setCf_ReadOnly(true);
        }
        QVERIFY(control<QLineEdit>(panel, QStringLiteral("namecamp"))->isReadOnly());
        auto* box = control<QCheckBox>(panel, QStringLiteral("remotecamp"));
        QCOMPARE(box->text(), QStringLiteral("Remote"));
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        QVERIFY(!box->isChecked());
        // The read-only box ignores the click, and the dataset stays in Browse.
        QCOMPARE(d.table.state(), db::Dataset::State::Browse);
        // remote is still the current field, so this clears only its flag.
        panel.setCf_ReadOnly(false);
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        QVERIFY(box->isChecked());
        // The click writes into the row and puts the dataset in Edit.
        QCOMPARE(d.table.state(), db::Dataset::State::Edit);
        QCOMPARE(d.table.value(QStringLiteral("Remote")), QVariant(true));
    }

    // The field buttons fire the events of their field's kind.
    void buttonEventsByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("events");
        QTest::newRow("text") << int(FieldKind::String) << "Edit";
        QTest::newRow("integer") << int(FieldKind::Integer) << "Edit";
        QTest::newRow("float") << int(FieldKind::Float) << "Edit";
        QTest::newRow("Boolean") << int(FieldKind::Boolean) << "Edit";
        QTest::newRow("date") << int(FieldKind::Date) << "Date";
        QTest::newRow("time") << int(FieldKind::Time) << "Time";
        QTest::newRow("date and time") << int(FieldKind::DateTime) << "Date Time";
        QTest::newRow("memo") << int(FieldKind::Memo) << "Memo";
        // A date-and-time field fires OnDate and then OnTime, a memo fires OnMemo and a blob fires
        // OnGraphic; text, numbers and Booleans fire OnEdit.
        QTest::newRow("blob") << int(FieldKind::Blob) << "Graphic";
    }
    void buttonEventsByKind() {
        QFETCH(int, kind);
        QFETCH(QString, events);
        Data d({db::field(QStringLiteral("V"), FieldKind(kind), 0, QString(), 10)});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        QStringList fired;
        QObject* sender = nullptr;
        const auto record = [&](const QString& name) {
            // Each handler records its name and checks that it gets the table and the lower-case
            // field name; the button arrives as the sender.
            return [&, name](QObject* s, db::Dataset* ds, const QString& field) {
                fired << name;
                sender = s;
                QCOMPARE(ds, &d.table);
                QCOMPARE(field, QStringLiteral("v"));
            };
        };
        panel.OnEdit = record(QStringLiteral("Edit"));
        panel.OnDate = record(QStringLiteral("Date"));
        panel.OnTime = record(QStringLiteral("Time"));
        panel.OnMemo = record(QStringLiteral("Memo"));
        panel.OnGraphic = record(QStringLiteral("Graphic"));
        panel.setField(QStringLiteral("v"));
        // For most of these kinds the button is hidden by default, so it is shown here.
        panel.setCf_VisibleButton(true);
        auto* button = control<QPushButton>(panel, QStringLiteral("vbuton"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(fired.join(QLatin1Char(' ')), events);
        QCOMPARE(sender, button);
    }

    // An event handler may change the settings, which rebuilds the button it was fired by.
    void buttonRebuiltByItsOwnEvent() {
        Data d(textFields(1));
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        panel.setField(QStringLiteral("f0"));
        panel.setCf_VisibleButton(true);
        int clicks = 0;
        panel.OnEdit = [&](QObject*, db::Dataset*, const QString&) {
            ++clicks;
            // Changing the settings inside the handler rebuilds the button that is still handling
            // its click.
            panel.setCf_NameButton(QStringLiteral("Again"));
            panel.setCf_WidthButton(30);
        };
        QTest::mouseClick(control(panel, QStringLiteral("f0buton")), Qt::LeftButton);
        // Runs the deferred delete of the replaced button before the button is looked up again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* button = control<QPushButton>(panel, QStringLiteral("f0buton"));
        QCOMPARE(button->text(), QStringLiteral("Again"));
        // 30 is within the button's cap of 45.
        QCOMPARE(button->width(), 30);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
    }

    // The editors follow the current row; typing puts the row in edit, and the posted value is
    // in the file. Typing into an empty table starts a row; cancelling shows the row again.
    void editsFollowTheCurrentRow() {
        // Rowid 1 holds ion and rowid 2 holds maria.
        Data d(textFields(2),
               {{QStringLiteral("ion"), QStringLiteral("a")}, {QStringLiteral("maria"), QString()}});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        auto* name = control<QLineEdit>(panel, QStringLiteral("f0camp"));
        QCOMPARE(name->text(), QStringLiteral("ion"));
        d.table.next();
        QCOMPARE(name->text(), QStringLiteral("maria"));
        // Typing adds to the shown text and puts the dataset in Edit.
        QTest::keyClicks(name, QStringLiteral(" pop"));
        QCOMPARE(d.table.state(), db::Dataset::State::Edit);
        QCOMPARE(name->text(), QStringLiteral("maria pop"));
        d.table.post();
        QCOMPARE(d.stored(QStringLiteral("F0"), 2), QVariant(QStringLiteral("maria pop")));
        QCOMPARE(d.stored(QStringLiteral("F0"), 1), QVariant(QStringLiteral("ion")));

        QTest::keyClicks(name, QStringLiteral("xyz"));
        // Cancel drops the typed xyz, and the editor shows the posted value again.
        d.table.cancel();
        QCOMPARE(name->text(), QStringLiteral("maria pop"));
        d.table.first();
        QCOMPARE(name->text(), QStringLiteral("ion"));
        QCOMPARE(control<QLineEdit>(panel, QStringLiteral("f1camp"))->text(), QStringLiteral("a"));

        Data empty(textFields(1));
        TFieldEditor other;
        other.setDataSource(&empty.table);
        // Typing into an empty table starts an insert; posting it stores the first row.
        QTest::keyClicks(control(other, QStringLiteral("f0camp")), QStringLiteral("nou"));
        QCOMPARE(empty.table.state(), db::Dataset::State::Insert);
        empty.table.post();
        QCOMPARE(empty.stored(QStringLiteral("F0"), 1), QVariant(QStringLiteral("nou")));
    }

    // Every kind of editor shows the current row's value and writes what the user changes.
    void eachKindOfEditor_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QString>("written"); // empty: the editor only shows the value
        QTest::newRow("combo box, typed") << int(TFieldEditor::ft_ComboBox) << false << "bx";
        QTest::newRow("combo box, fixed list") << int(TFieldEditor::ft_ComboBox) << true << "c";
        QTest::newRow("list box") << int(TFieldEditor::ft_ListBox) << false << "c";
        QTest::newRow("radio group") << int(TFieldEditor::ft_RadioGroup) << false << "c";
        QTest::newRow("rich text") << int(TFieldEditor::ft_RichText) << false << "bx";
        // The tag ending in memo makes the field a memo, so the rich text is stored as HTML.
        QTest::newRow("rich text in a memo") << int(TFieldEditor::ft_RichText) << false << "bx";
        QTest::newRow("label") << int(TFieldEditor::ft_Text) << false << "";
    }
    void eachKindOfEditor() {
        QFETCH(int, kind);
        QFETCH(bool, fixed);
        QFETCH(QString, written);
        QList<FieldDef> fields = textFields(1);
        const bool memo = QByteArray(QTest::currentDataTag()).endsWith("memo");
        if (memo)
            fields[0].kind = FieldKind::Memo;
        Data d(fields, {{QStringLiteral("b")}});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        // Refreshing is held off, so the kind, visibility, fixed flag and items take effect in one
        // rebuild.
        panel.setCf_Refresh(false);
        panel.setField(QStringLiteral("f0"));
        panel.setCf_TypeEdit(TFieldEditor::TTypeEdit(kind));
        panel.setCf_VisibleField(true);
        panel.setCf_FixList(fixed);
        panel.setCf_Items({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        panel.setCf_Refresh(true);
        QWidget* editor = control(panel, QStringLiteral("f0camp"));
        QVERIFY(editor);
        switch (kind) {
        case TFieldEditor::ft_ComboBox: {
            auto* combo = static_cast<QComboBox*>(editor);
            QCOMPARE(combo->isEditable(), !fixed);
            QCOMPARE(combo->currentText(), QStringLiteral("b"));
            // A fixed list is not editable, so the down key moves from b to c; an open list takes
            // x typed after b.
            if (fixed)
                QTest::keyClick(combo, Qt::Key_Down);
            else
                QTest::keyClicks(combo->lineEdit(), QStringLiteral("x"));
            break;
        }
        case TFieldEditor::ft_ListBox: {
            auto* list = static_cast<QListWidget*>(editor);
            QCOMPARE(list->currentItem()->text(), QStringLiteral("b"));
            // Clicks the third item, c.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(2)).center());
            break;
        }
        case TFieldEditor::ft_RadioGroup: {
            const QList<QRadioButton*> buttons = editor->findChildren<QRadioButton*>();
            QCOMPARE(buttons.size(), 3);
            QVERIFY(buttons.at(1)->isChecked());
            // Clicked 5 pixels from the left edge of the third button, c.
            QTest::mouseClick(buttons.at(2), Qt::LeftButton, {}, QPoint(5, buttons.at(2)->height() / 2));
            break;
        }
        case TFieldEditor::ft_RichText: {
            auto* rich = static_cast<QTextEdit*>(editor);
            QCOMPARE(rich->toPlainText(), QStringLiteral("b"));
            // The cursor moves to the end, so x follows b.
            rich->moveCursor(QTextCursor::End);
            QTest::keyClicks(rich, QStringLiteral("x"));
            break;
        }
        default:
            QCOMPARE(static_cast<QLabel*>(editor)->text(), QStringLiteral("b"));
            break;
        }
        // A label only shows the value, so the dataset stays in Browse.
        if (written.isEmpty()) {
            QCOMPARE(d.table.state(), db::Dataset::State::Browse);
            return;
        }
        QCOMPARE(d.table.state(), db::Dataset::State::Edit);
        const QString value = d.table.text(QStringLiteral("F0"));
        if (memo) {
            // In a memo, rich text is stored as HTML whose plain text is the typed value.
            QVERIFY(Qt::mightBeRichText(value));
            QTextDocument doc;
            doc.setHtml(value);
            QCOMPARE(doc.toPlainText(), written);
        } else {
            QCOMPARE(value, written);
        }
    }

    // An image field shows its picture stretched over the editor.
    void imageShowsThePicture() {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        // Four pixels each way, all red, saved as PNG bytes into the blob field.
        picture.save(&buffer, "PNG");
        Data d({db::field(QStringLiteral("Pic"), FieldKind::Blob)}, {{png}});
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        panel.setField(QStringLiteral("pic"));
        // Blob editors are hidden by default.
        panel.setCf_VisibleField(true);
        auto* image = control<QLabel>(panel, QStringLiteral("piccamp"));
        QCOMPARE(image->size(), QSize(105, 105));
        QVERIFY(image->hasScaledContents());
        // The picture is stretched to 105 × 105, so any pixel inside it is red.
        QCOMPARE(image->pixmap().toImage().pixelColor(1, 1), QColor(Qt::red));
    }

    // Manual: the controls are looked up under the panel's parent; without one, under the panel.
    void manualDesignMode() {
        Data d(textFields(1), {{QStringLiteral("a")}});
        QWidget parent;
        auto* panel = new TFieldEditor(&parent);
        panel->setDataSource(&d.table);
        panel->setDesignMode(TFieldEditor::Manual);
        // Whichever way the mode is switched, there is one editor under the parent, never a second
        // copy.
        QCOMPARE(parent.findChildren<QLineEdit*>(QStringLiteral("f0camp")).size(), 1);
        panel->setDesignMode(TFieldEditor::Automatic);
        QCOMPARE(parent.findChildren<QLineEdit*>(QStringLiteral("f0camp")).size(), 1);

        TFieldEditor alone;
        alone.setDataSource(&d.table);
        alone.setDesignMode(TFieldEditor::Manual);
        // Without a parent the lookup falls back to the panel, and a rebuild still leaves one
        // editor.
        alone.RefreshField();
        QCOMPARE(alone.findChildren<QLineEdit*>(QStringLiteral("f0camp")).size(), 1);
    }

    // Over a closed dataset the editors show their field names and take no typing.
    void closedDatasetIsNotEdited() {
        Data d(textFields(1), {{QStringLiteral("ion")}});
        d.table.close();
        TFieldEditor panel;
        panel.setDataSource(&d.table);
        auto* edit = control<QLineEdit>(panel, QStringLiteral("f0camp"));
        // The field name stands in the editor while the dataset is closed.
        QCOMPARE(edit->text(), QStringLiteral("f0"));
        QTest::keyClicks(edit, QStringLiteral("x"));
        // Typing does not open the dataset.
        QVERIFY(!d.table.active());
        d.table.open();
        QCOMPARE(edit->text(), QStringLiteral("ion"));
        d.table.close();
        // Closing a dataset that was open clears the editor instead of showing the name.
        QCOMPARE(edit->text(), QString());
    }
};

QTEST_MAIN(TestFieldEditor)
#include "test_fieldeditor.moc"
