/*
 * Maintains table Lines in a maximized window. ClientDataSet1 feeds the grid through DataSource1.
 * ClientDataSet2 reads and writes the whole table for the clipboard export and import, so the
 * grid's cursor does not move, and Table1 creates or drops the table itself. Add and edit put
 * ClientDataSet1 into insert or edit mode and leave posting to the shared TAdaugaline dialog,
 * cancelling when it ends any other way. The grid delegate asks cellBackground for each cell's
 * brush, which marks numbers missing from the context's MonitoredLines. Every handler sends
 * database errors to the log instead of passing them on.
 */
#include "dialogs/linesmonitor.h"

#include "core/appcontext.h"
#include "core/keys.h"
#include "core/logging.h"
#include "dialogs/adaugaline.h"
#include "dialogs/dialogstyle.h"
#include "platform/db/datasetmodel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Field names in clipboard column order; during import, value i from parseLine goes to field
// kFields[i].
const char* const kFields[5] = {"C0", "C1", "C2", "C3", "C4"};
// Stored colour value for a number cell whose key is not in MonitoredLines; it goes through
// colorFromStored like the other grid brushes.
constexpr quint32 kUnknownLine = 0x00719FFF;

// Paints the lines grid: its own brushes for the selected row, alternate rows and the numbers
// of lines the intake does not know yet, navy text everywhere.
class LinesGridDelegate : public QStyledItemDelegate {
public:
    // The delegate is parented to the window and keeps a plain pointer to it so it can call
    // cellBackground.
    LinesGridDelegate(TLinesMonitor* owner) : QStyledItemDelegate(owner), m_owner(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        const bool selected = o.state & QStyle::State_Selected;
        painter->fillRect(o.rect, m_owner->cellBackground(index.row(), index.column(), selected));
        // Selection and focus flags are cleared so the base paint does not draw the style's own
        // highlight over the brush filled above; the selected brush from cellBackground still
        // marks the selection.
        o.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // Text is forced to dark blue in every cell, the selected one included.
        o.palette.setColor(QPalette::Text, QColor(Qt::darkBlue));
        QStyledItemDelegate::paint(painter, o, index);
    }

private:
    TLinesMonitor* m_owner;
};

} // namespace

namespace linesclip {

// Splits on CR LF, a lone CR or a lone LF, so all three conventions give the same lines. For
// example "a\r\nb\r\n" gives {"a", "b"} because the empty piece after the last break is dropped.
// Only one trailing empty piece is removed, and an empty text gives an empty list.
QStringList splitLines(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<QVariantList> parseLine(const QString& line) {
    // Five invalid QVariants. A field that the line does not reach, or that it gives as empty
    // text, stays invalid, and the import then leaves it unset.
    QVariantList values(5);
    QString s = line;
    // Each pass takes the text up to the next tab. The loop ends after five fields or when the
    // rest runs out, so text after a fifth tab is ignored. Example: "Office\t101\t2\t3\tT" gives
    // {"Office", "101", 2, 3, true}.
    for (int i = 0; i < 5 && !s.isEmpty(); ++i) {
        QString t;
        const int tab = int(s.indexOf(QLatin1Char('\t')));
        if (tab >= 0) {
            t = s.left(tab);
            s = s.mid(tab + 1);
        } else {
            t = s;
            s.clear();
        }
        // Name and number are kept as raw text, untrimmed and possibly empty.
        if (i < 2) {
            values[i] = t;
        } else if (t.isEmpty()) {
            // an empty text leaves the field empty
        } else if (i < 4) {
            bool ok = false;
            // Device and slot are trimmed and read as base-10 integers: " 7 " gives 7, while "7a"
            // rejects the whole line.
            const int n = t.trimmed().toInt(&ok, 10);
            if (!ok)
                return std::nullopt;
            values[i] = n;
        } else if (QStringLiteral("true").startsWith(t, Qt::CaseInsensitive)) {
            // Any case-insensitive leading part of "true" or "false" is accepted. "T", "tr" and
            // "TRUE" give true, "f" gives false, and anything else, such as "yes", rejects the
            // line. The "True" and "False" that exportLine writes therefore read back.
            values[i] = true;
        } else if (QStringLiteral("false").startsWith(t, Qt::CaseInsensitive)) {
            values[i] = false;
        } else {
            return std::nullopt;
        }
    }
    return values;
}

// Builds the TAB-joined line in the order parseLine reads it. A null device, slot or trunk becomes
// empty text, which parseLine turns back into an unset field.
QString exportLine(const db::Dataset& ds) {
    QStringList parts;
    parts << ds.text(QStringLiteral("C0")) << ds.text(QStringLiteral("C1"));
    for (const char* f : {"C2", "C3"}) {
        const QVariant v = ds.value(QString::fromLatin1(f));
        // Integers are written in decimal; for example, slot 3 becomes "3".
        parts << (v.isNull() ? QString() : QString::number(v.toInt()));
    }
    const QVariant trunk = ds.value(QStringLiteral("C4"));
    parts << (trunk.isNull() ? QString() : trunk.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
    return parts.join(QLatin1Char('\t'));
}

} // namespace linesclip

// Default query of both datasets. FormShow and the export return to it, which drops any order
// chosen by a title click.
const QString TLinesMonitor::LinesSql = QStringLiteral("select * from \"Lines\"\r\norder by c1");

QString TLinesMonitor::lineKey(bool trunk, const QString& number) {
    return (trunk ? QStringLiteral("|T") : QStringLiteral("|E")) + number + QLatin1Char('|');
}

TLinesMonitor::TLinesMonitor(AppContext& ctx, QWidget* parent) : TFormDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TLinesMonitor"));
    setWindowTitle(QStringLiteral("Linii înregistrare"));
    dlgstyle::paintDialog(this);
    resize(900, 600);
    setWindowState(Qt::WindowMaximized);

    // Both queries are live on table Lines with the same field definitions and SQL, so either one
    // can append and post rows.
    db::Database& database = ctx.storage.ABSDatabase1;
    for (db::Query* q : {&ClientDataSet1, &ClientDataSet2}) {
        q->setObjectName(q == &ClientDataSet1 ? QStringLiteral("ClientDataSet1")
                                              : QStringLiteral("ClientDataSet2"));
        q->setDatabase(&database);
        q->setFieldDefs(Storage::linesFields());
        q->setRequestLive(true, QStringLiteral("Lines"));
        q->setSql(LinesSql);
    }
    Table1.setObjectName(QStringLiteral("Table1"));
    Table1.setDatabase(&database);
    Table1.setFieldDefs(Storage::linesFields());
    Table1.setTableName(QStringLiteral("Lines"));
    // A row added from the grid starts with device 1, slot 1, trunk on and a new CNP from
    // keys::CodRec. Rows imported through ClientDataSet2 get only the CNP and take the rest from
    // the clipboard.
    ClientDataSet1.onNewRecord = [](db::Dataset& ds) {
        ds.setValue(QStringLiteral("C2"), 1);
        ds.setValue(QStringLiteral("C3"), 1);
        ds.setValue(QStringLiteral("C4"), true);
        ds.setValue(QStringLiteral("CNP"), keys::CodRec());
    };
    ClientDataSet2.onNewRecord = [](db::Dataset& ds) { ds.setValue(QStringLiteral("CNP"), keys::CodRec()); };
    // afterOpen runs on every open, including those after sorting, emptying and FormShow, so the
    // header alignment follows RightAlignment each time.
    ClientDataSet1.afterOpen = [this](db::Dataset&) { ClientDataSet1AfterOpen(); };
    try {
        // The table is created only when the database is connected and Lines is missing; an
        // existing table is left untouched.
        if (database.connected() && !Table1.exists())
            Table1.createTable();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot create the Lines table:" << currentErrorText();
        // the window opens on whatever the database offers
    }

    // Creates one action with a standard style icon, its object name and its handler slot, and
    // stores the pointer in the given member.
    const auto action = [this](QAction*& a, const char* name, const QString& text,
                               QStyle::StandardPixmap icon, void (TLinesMonitor::*handler)()) {
        a = new QAction(style()->standardIcon(icon), text, this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
    };
    action(Action1, "Action1", QStringLiteral("Adaugă linie"), QStyle::SP_FileIcon,
           &TLinesMonitor::Action1Execute);
    action(Action2, "Action2", QStringLiteral("Editează linie"), QStyle::SP_FileDialogDetailedView,
           &TLinesMonitor::Action2Execute);
    action(Action3, "Action3", QStringLiteral("Şterge linie"), QStyle::SP_TrashIcon,
           &TLinesMonitor::Action3Execute);
    action(Action4, "Action4", QStringLiteral("Închide"), QStyle::SP_DialogCloseButton,
           &TLinesMonitor::Action4Execute);
    action(Action5, "Action5", QStringLiteral("Import linii"), QStyle::SP_ArrowDown,
           &TLinesMonitor::Action5Execute);
    action(Action6, "Action6", QStringLiteral("Export linii"), QStyle::SP_ArrowUp,
           &TLinesMonitor::Action6Execute);
    action(Action7, "Action7", QStringLiteral("Şterge toate liniile"), QStyle::SP_DialogDiscardButton,
           &TLinesMonitor::Action7Execute);

    AdvToolBarPager1 = new QTabWidget(this);
    AdvToolBarPager1->setObjectName(QStringLiteral("AdvToolBarPager1"));
    AdvToolBarPager1->setFocusPolicy(Qt::NoFocus);
    AdvPage1 = new QWidget;
    AdvPage1->setObjectName(QStringLiteral("AdvPage1"));
    AdvToolBarPager1->addTab(AdvPage1, QStringLiteral("Adaugă / editează linii"));
    auto* groups = new QHBoxLayout(AdvPage1);
    groups->setContentsMargins(4, 2, 4, 2);
    // Three toolbar groups: row editing, clipboard import and export, and closing. A sunken
    // vertical line follows every group except the last one, which is led by Action4.
    for (const QList<QAction*>& group : {QList<QAction*>{Action1, Action2, Action3, Action7},
                                         QList<QAction*>{Action5, Action6}, QList<QAction*>{Action4}}) {
        auto* bar = new QToolBar(AdvPage1);
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setIconSize(QSize(24, 24));
        bar->addActions(group);
        groups->addWidget(bar);
        if (group.first() != Action4) {
            auto* line = new QFrame(AdvPage1);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            groups->addWidget(line);
        }
    }
    groups->addStretch();
    // The pager is fixed at its natural height so the grid below gets all the extra space.
    AdvToolBarPager1->setFixedHeight(AdvToolBarPager1->sizeHint().height());

    DBGrid1 = dlgstyle::datasetGrid(this, ClientDataSet1, &DataSource1);
    // The delegate fills every cell with the brush that cellBackground returns.
    DBGrid1->setItemDelegate(new LinesGridDelegate(this));
    // Row height is the font height plus 8 pixels.
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 8);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->horizontalHeader()->setDefaultSectionSize(180);
    DBGrid1->setStyleSheet(
        QStringLiteral("QTableView { background-color: %1; color: navy; gridline-color: %2; }"
                       " QHeaderView::section { background-color: %2; color: navy; font-weight: bold;"
                       " border: 1px solid %3; padding: 3px; }"
                       " QHeaderView { background-color: %1; }")
            .arg(colorFromStored(dlgstyle::GridEven).name(), colorFromStored(dlgstyle::GridFixed).name(),
                 colorFromStored(dlgstyle::GridFixed).darker(130).name()));
    // The grid's context menu offers add, edit and delete.
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    DBGrid1->addActions({Action1, Action2, Action3});
    connect(DBGrid1, &QTableView::doubleClicked, this, &TLinesMonitor::DBGrid1DblClick);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TLinesMonitor::DBGrid1TitleClick);
    // A row picked in the grid moves the dataset cursor. recNo is 1-based and grid rows are
    // 0-based, so row 0 is record 1. The check skips the move when the two already agree, which
    // avoids a second move when selectCurrentRow selects the row.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && ClientDataSet1.active() &&
                    current.row() != ClientDataSet1.recNo() - 1)
                    ClientDataSet1.moveTo(current.row());
            });
    // After each model reset, the grid selection is put back on the dataset's current record.
    connect(DataSource1, &QAbstractItemModel::modelReset, this, &TLinesMonitor::selectCurrentRow);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    top->addWidget(AdvToolBarPager1);
    top->addWidget(DBGrid1, 1);

    // One line dialog, created once and bound to ClientDataSet1, serves both add and edit; its
    // title and button text are set each time it is used.
    m_dialog = new TAdaugaline(ctx, this);
    m_dialog->setDataset(&ClientDataSet1);
    // Any answer except Cancel counts as yes.
    confirm = [this](const QString& text) {
        return QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok | QMessageBox::Cancel) !=
               QMessageBox::Cancel;
    };
    execLineDialog = [](TAdaugaline& d) { return d.exec(); };
    warn = [this](const QString& text) { dlgstyle::warn(this, text); };
}

TLinesMonitor::~TLinesMonitor() {
    // ClientDataSet1 and the other members are destroyed right after this body, so the model is
    // detached from the dataset first.
    DataSource1->setDataset(nullptr);
}

void TLinesMonitor::selectCurrentRow() {
    // The selection follows only a browsing dataset whose record number lies within the model's
    // rows. During insert or edit, or with no current record, the grid keeps its selection.
    if (ClientDataSet1.active() && ClientDataSet1.state() == db::Dataset::State::Browse &&
        ClientDataSet1.recNo() > 0 && ClientDataSet1.recNo() <= DataSource1->rowCount())
        DBGrid1->selectRow(ClientDataSet1.recNo() - 1);
}

void TLinesMonitor::FormShow() {
    try {
        // Closing and resetting the SQL restores the default order on every show. It also reopens
        // a grid that a failed sort or emptying left closed.
        ClientDataSet1.close();
        ClientDataSet1.setSql(LinesSql);
        ClientDataSet1.open();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot open the lines:" << currentErrorText();
        // the grid stays empty
    }
}

void TLinesMonitor::FormClose() {
    // Both datasets close with the window; FormShow reopens only ClientDataSet1, and
    // ClientDataSet2 is opened on demand.
    ClientDataSet1.close();
    ClientDataSet2.close();
}

void TLinesMonitor::ClientDataSet1AfterOpen() {
    DBGrid1->horizontalHeader()->setDefaultAlignment(
        (m_ctx.state.RightAlignment ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

QColor TLinesMonitor::cellBackground(int row, int column, bool selected) {
    // A selected cell takes the selection brush before any other rule is checked.
    if (selected)
        return colorFromStored(dlgstyle::GridSelected);
    const int field = DataSource1->fieldOfColumn(column);
    db::Query& ds = ClientDataSet1;
    // Only the number column, field C1, is checked. The row's trunk flag and number form its key,
    // and a key that is absent from MonitoredLines gets the kUnknownLine brush.
    if (field >= 0 && field == ds.fieldIndex(QStringLiteral("C1"))) {
        const QString key = lineKey(ds.rowValue(row, ds.fieldIndex(QStringLiteral("C4"))).toBool(),
                                    ds.rowValue(row, field).toString());
        if (!m_ctx.state.lines.MonitoredLines.contains(key))
            return colorFromStored(kUnknownLine);
    }
    // Other cells alternate by row: row 0 counts as row 1 and gets GridOdd, and row 1 gets
    // GridEven.
    return colorFromStored((row + 1) % 2 ? dlgstyle::GridOdd : dlgstyle::GridEven);
}

void TLinesMonitor::finishRow() {
    // The dialog posts the row itself when it is saved; any other result cancels the pending
    // insert or edit.
    if (execLineDialog(*m_dialog) != TAdaugaline::ResultSave)
        ClientDataSet1.cancel();
}

void TLinesMonitor::Action1Execute() {
    if (!ClientDataSet1.active())
        return;
    try {
        // Title and button texts come from the current MessageText table, so they follow the
        // language in force.
        m_dialog->setWindowTitle(m_ctx.state.MessageText[18]);
        m_dialog->AdvSmoothButton1->setText(m_ctx.state.MessageText[19]);
        // append puts the dataset into insert mode with the onNewRecord defaults before the dialog
        // shows them.
        ClientDataSet1.append();
        finishRow();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot add the line:" << currentErrorText();
        // After a failure no half-made row remains, because the insert is cancelled.
        ClientDataSet1.cancel();
    }
}

void TLinesMonitor::Action2Execute() {
    if (!ClientDataSet1.active())
        return;
    try {
        m_dialog->setWindowTitle(m_ctx.state.MessageText[20]);
        m_dialog->AdvSmoothButton1->setText(m_ctx.state.MessageText[21]);
        // With no rows there is nothing to edit, so the command adds a row instead, but with the
        // edit texts.
        if (ClientDataSet1.recordCount() == 0)
            ClientDataSet1.append();
        else
            ClientDataSet1.edit();
        finishRow();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot change the line:" << currentErrorText();
        ClientDataSet1.cancel();
    }
}

void TLinesMonitor::Action3Execute() {
    if (!ClientDataSet1.active())
        return;
    try {
        // The current row is removed only after the user confirms.
        if (confirm(m_ctx.state.MessageText[22]))
            ClientDataSet1.remove();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot delete the line:" << currentErrorText();
        // nothing was deleted
    }
}

void TLinesMonitor::Action4Execute() {
    close();
}

void TLinesMonitor::Action7Execute() {
    const auto& mt = m_ctx.state.MessageText;
    // Both message texts, one per line, form a single question; declining leaves the table as it
    // is.
    if (!confirm(mt[16] + QLatin1Char('\n') + mt[17]))
        return;
    try {
        // The grid's dataset is closed before the table is dropped and re-created inside one
        // transaction. If any step throws, ClientDataSet1 stays closed until FormShow reopens it.
        ClientDataSet1.close();
        {
            db::Transaction tx(m_ctx.storage.ABSDatabase1);
            Table1.deleteTable();
            Table1.createTable();
            tx.commit();
        }
        ClientDataSet1.open();
        ClientDataSet1.refresh();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot empty the Lines table:" << currentErrorText();
        // the table is left as the engine left it
    }
}

void TLinesMonitor::Action6Execute() {
    if (!ClientDataSet1.active())
        return;
    const auto& mt = m_ctx.state.MessageText;
    const QString eol = QStringLiteral("\r\n");
    try {
        // The first line holds the five column titles from MessageText 24 to 28, the same text
        // Action5 recognizes as a header. Every line, the last one included, ends with CR LF.
        QString buffer = QStringList{mt[24], mt[25], mt[26], mt[27], mt[28]}.join(QLatin1Char('\t')) + eol;
        // The export reads through ClientDataSet2 in the default order, so the grid's cursor and
        // sort stay as they are.
        ClientDataSet2.close();
        ClientDataSet2.setSql(LinesSql);
        ClientDataSet2.open();
        for (ClientDataSet2.first(); !ClientDataSet2.eof(); ClientDataSet2.next())
            buffer += linesclip::exportLine(ClientDataSet2) + eol;
        ClientDataSet2.close();
        // The clipboard changes only after every row has been read; after an error nothing is
        // copied.
        QGuiApplication::clipboard()->setText(buffer);
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot copy the lines:" << currentErrorText();
        ClientDataSet2.close();
    }
}

void TLinesMonitor::Action5Execute() {
    if (!ClientDataSet1.active())
        return;
    const auto& mt = m_ctx.state.MessageText;
    const QString blanks = QStringLiteral("   ");
    // The question lists the five column titles separated by three spaces.
    if (!confirm(mt[23] + QLatin1Char('\n') + mt[29] + mt[24] + blanks + mt[25] + blanks + mt[26] + blanks +
                 mt[27] + blanks + mt[28]))
        return;
    QStringList lines = linesclip::splitLines(QGuiApplication::clipboard()->text());
    QStringList refused;
    // Without a text for the first title every line with a tab would pass for the header; only
    // the header that the export writes then does.
    const QString header = QStringList{mt[24], mt[25], mt[26], mt[27], mt[28]}.join(QLatin1Char('\t'));
    // Only the first line is tested as a header and removed when it is recognized; every other
    // line is read as data.
    if (!lines.isEmpty() &&
        (mt[24].isEmpty() ? lines.first() == header : lines.first().contains(mt[24] + QLatin1Char('\t'))))
        lines.removeFirst();
    try {
        // One transaction for the whole import; the lines before a line that cannot be read
        // are stored all the same.
        db::Transaction tx(m_ctx.storage.ABSDatabase1);
        try {
            // A line that parseLine rejects ends the import there, and the lines after it are not
            // read.
            for (const QString& line : std::as_const(lines)) {
                const std::optional<QVariantList> values = linesclip::parseLine(line);
                if (!values)
                    break;
                // A number that could lead a path out of its folder is not stored.
                if (!keys::safeLineNumber(values->at(1).toString())) {
                    refused << values->at(1).toString();
                    continue;
                }
                // ClientDataSet2 is opened at the first line to be stored, so a clipboard with no
                // storable line never opens it.
                if (!ClientDataSet2.active()) {
                    ClientDataSet2.setSql(LinesSql);
                    ClientDataSet2.open();
                }
                ClientDataSet2.append();
                // Only the fields that the line gives are set; an unset device, slot or trunk
                // keeps whatever the new row already holds.
                for (int i = 0; i < 5; ++i)
                    if (values->at(i).isValid())
                        ClientDataSet2.setValue(QString::fromLatin1(kFields[i]), values->at(i));
                ClientDataSet2.post();
            }
        } catch (const db::DbError&) {
            qCWarning(lcStorage) << "The import of lines stopped at a line that cannot be stored:"
                                 << currentErrorText();
            // The row that failed to post is cancelled, and the commit below keeps the rows stored
            // before it.
            ClientDataSet2.cancel();
        }
        tx.commit();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot import the lines:" << currentErrorText();
        // nothing more can be stored
    }
    // ClientDataSet2 is closed whatever happened, and the grid is refreshed so it shows the
    // imported rows.
    ClientDataSet2.close();
    try {
        ClientDataSet1.refresh();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot refresh the lines:" << currentErrorText();
        // the grid keeps what it showed
    }
    if (!refused.isEmpty()) {
        // Each refused number is shown through keys::linePathPart, one per line, after the
        // translated message.
        for (QString& number : refused)
            number = keys::linePathPart(number);
        warn(m_ctx.GetTranslation(QStringLiteral("ID0201")) + QLatin1Char('\n') +
             refused.join(QLatin1Char('\n')));
    }
}

void TLinesMonitor::DBGrid1DblClick() {
    // Double-clicking edits the current row only when there is one; on an empty table it does
    // nothing.
    if (ClientDataSet1.active() && ClientDataSet1.recordCount() >= 1)
        Action2Execute();
}

void TLinesMonitor::DBGrid1TitleClick(int column) {
    // A column that maps to no field (field < 0) is ignored.
    const int field = DataSource1->fieldOfColumn(column);
    if (field < 0)
        return;
    const QString name = ClientDataSet1.fieldDefs().at(field).name;
    const QString previous = ClientDataSet1.sql();
    try {
        ClientDataSet1.close();
        // The order toggles by a text search in the current SQL. If the SQL holds "C2 ASC",
        // clicking C2 sorts descending. Any other SQL, the default "order by c1" included, gives
        // ascending, so clicking a different column always starts ascending.
        const QString order = previous.contains(name + QStringLiteral(" ASC")) ? QStringLiteral(" DESC")
                                                                               : QStringLiteral(" ASC");
        ClientDataSet1.setSql(QStringLiteral("select * from \"Lines\"\r\norder by ") + name + order);
        ClientDataSet1.open();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot sort the lines by" << name << "-" << currentErrorText();
        // the grid stays closed until the window is shown again
    }
}

void TLinesMonitor::applyTranslations() {
    const auto T = [this](int id) {
        // Translation keys are "ID" followed by the number padded to four digits: 51 gives
        // "ID0051".
        return m_ctx.GetTranslation(QStringLiteral("ID%1").arg(id, 4, 10, QLatin1Char('0')));
    };
    setWindowTitle(T(51));
    const std::pair<QAction*, int> captions[] = {{Action1, 68}, {Action2, 69}, {Action3, 70}, {Action4, 67},
                                                 {Action5, 71}, {Action6, 72}, {Action7, 144}};
    for (const auto& [a, id] : captions)
        a->setText(T(id));
    AdvToolBarPager1->setTabText(AdvToolBarPager1->indexOf(AdvPage1), T(74));
    QList<db::FieldDef>& fields = ClientDataSet1.fieldDefs();
    const Qt::Alignment align = m_ctx.state.RightAlignment ? Qt::AlignRight : Qt::AlignLeft;
    // Fields C0 to C4 take labels 75 to 79 in that order, and all five take the alignment chosen
    // by RightAlignment.
    for (int i = 0; i < 5; ++i) {
        db::FieldDef& f = fields[ClientDataSet1.fieldIndex(QString::fromLatin1(kFields[i]))];
        f.label = T(75 + i);
        f.alignment = align;
    }
    // Device and slot cells use a display format made of a translated word followed by " 0".
    fields[ClientDataSet1.fieldIndex(QStringLiteral("C2"))].displayFormat = T(73) + QStringLiteral(" 0");
    fields[ClientDataSet1.fieldIndex(QStringLiteral("C3"))].displayFormat = T(80) + QStringLiteral(" 0");
    // The model reloads so the grid shows the new labels and formats. The header alignment is
    // reapplied only for an open dataset, as afterOpen would do it.
    DataSource1->reload();
    if (ClientDataSet1.active())
        ClientDataSet1AfterOpen();
}
