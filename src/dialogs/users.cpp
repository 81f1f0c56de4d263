/*
 * Runs the window that maintains table Users: one live query on the table feeds a dataset model
 * shown in a grid, and the same query is bound to a vertical field editor panel and to a
 * navigator. The constructor builds and wires everything, but the query stays closed until
 * FormShow opens it and sets the editor's per-field options. The grid selection and the query's
 * current row follow each other in both directions: picking a grid row posts any pending edit and
 * moves the query, while query moves and model resets reselect the grid row. The first button
 * posts and accepts, the second cancels and rejects.
 */
#include "dialogs/users.h"

#include "core/appcontext.h"
#include "core/keys.h"
#include "core/logging.h"
#include "dialogs/datanavigator.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/fieldeditor.h"
#include "platform/db/datasetmodel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Stored colour values, turned into QColor by colorFromStored: the grid's cell background and its
// header and corner sections, whose border is the second one darkened by darker(130).
constexpr quint32 kGridBackground = 0x00F9E9DB;
constexpr quint32 kGridFixed = 0x00DBB899;
const QColor kNavy(0x00, 0x00, 0x80);
// Paired by index with kLabelIds: applyTranslations gives field kShownFields[i] the translation
// "ID" + kLabelIds[i] padded to four digits, e.g. 31 gives "ID0031". Both arrays must keep the six
// entries its loop expects.
const char* const kShownFields[] = {"C0", "C1", "C2", "C3", "C4", "C5"};
const int kLabelIds[] = {120, 121, 125, 126, 31, 127};

// The pixel size is set only when positive, so the default 0 keeps Tahoma at its default size.
QFont tahoma(int pixelSize = 0) {
    QFont f(QStringLiteral("Tahoma"));
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    return f;
}

// The users grid: the selected row on its own brush in bold, the others alternating by record
// number, navy text everywhere.
class UsersGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The delegate fills the cell itself with rowBackground, passing the 1-based record number row
    // + 1. It then clears Selected and HasFocus so the base paint draws no highlight or focus
    // frame over that fill, and marks the selection by bold text instead.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        const bool selected = o.state & QStyle::State_Selected;
        painter->fillRect(o.rect, TUsers::rowBackground(index.row() + 1, selected));
        o.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        o.palette.setColor(QPalette::Text, kNavy);
        o.font.setBold(selected);
        QStyledItemDelegate::paint(painter, o, index);
    }
};

} // namespace

// Rows come in c0 order, and grid row indexes follow that order.
const QString TUsers::UsersSql = QStringLiteral("Select * from \"Users\" order by c0");

// Every field except CNP gets display width 25; CNP keeps the width the storage gives it.
// applyColumnWidths turns the display width into pixels.
QList<db::FieldDef> TUsers::usersFields() {
    QList<db::FieldDef> fields = Storage::usersFields();
    for (db::FieldDef& f : fields)
        if (f.name != QLatin1String("CNP"))
            f.displayWidth = 25;
    return fields;
}

// Selection wins over parity; otherwise record 1, which is grid row 0, takes GridOdd and record 2
// takes GridEven.
QColor TUsers::rowBackground(int recordNumber, bool selected) {
    if (selected)
        return colorFromStored(dlgstyle::GridSelected);
    return colorFromStored(recordNumber % 2 ? dlgstyle::GridOdd : dlgstyle::GridEven);
}

TUsers::TUsers(AppContext& ctx, QWidget* parent) : TFormDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TUsers"));
    setWindowTitle(QStringLiteral("Utilizatori"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    dlgstyle::paintDialog(this);
    resize(900, 600);
    setWindowState(Qt::WindowMaximized);

    ClientDataSet1.setObjectName(QStringLiteral("ClientDataSet1"));
    ClientDataSet1.setDatabase(&ctx.storage.ABSDatabase1);
    ClientDataSet1.setFieldDefs(usersFields());
    // The query is made live against table Users so the grid and the panel can edit it. It is
    // closed before the SQL is set and is opened only in FormShow.
    ClientDataSet1.setRequestLive(true, QStringLiteral("Users"));
    ClientDataSet1.close();
    ClientDataSet1.setSql(UsersSql);
    ClientDataSet1.onNewRecord = [this](db::Dataset&) { ClientDataSet1NewRecord(); };
    ClientDataSet1.afterOpen = [this](db::Dataset&) { ClientDataSet1AfterOpen(); };

    QPalette navyText;
    navyText.setColor(QPalette::WindowText, kNavy);
    navyText.setColor(QPalette::Text, kNavy);
    navyText.setColor(QPalette::ButtonText, kNavy);

    FieldEditor1 = new TFieldEditor(this);
    FieldEditor1->setObjectName(QStringLiteral("FieldEditor1"));
    FieldEditor1->setFixedWidth(209);
    QFont panelFont = tahoma();
    panelFont.setBold(true);
    FieldEditor1->setFont(panelFont);
    FieldEditor1->setPalette(navyText);
    // Without auto fill the editor's scroll area lets the dialog's painted background show
    // through.
    FieldEditor1->viewport()->setAutoFillBackground(false);
    FieldEditor1->widget()->setAutoFillBackground(false);
    FieldEditor1->setDesignMode(TFieldEditor::Automatic);
    FieldEditor1->setDesignStile(TFieldEditor::Vertical);
    FieldEditor1->setMaxFieldHor(200);
    FieldEditor1->setMaxFieldVer(200);
    FieldEditor1->setPasswordChar(QLatin1Char('*'));
    FieldEditor1->setScrollBarField(TFieldEditor::ssBoth);
    FieldEditor1->setTitleAlign(Qt::AlignLeft);
    QFont titleFont = tahoma(11);
    titleFont.setBold(true);
    titleFont.setUnderline(true);
    FieldEditor1->setTitleFont(titleFont);

    DBGrid1 = dlgstyle::datasetGrid(this, ClientDataSet1, &DataSource1);
    DBGrid1->setFont(tahoma());
    DBGrid1->setItemDelegate(new UsersGridDelegate(DBGrid1));
    // Row height is the font height plus 8 pixels.
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 8);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    // %1 is the cell background, %2 the header and corner colour, %3 their border.
    DBGrid1->setStyleSheet(
        QStringLiteral("QTableView { background-color: %1; color: navy; gridline-color: %2; }"
                       " QHeaderView::section { background-color: %2; color: navy; border: 1px solid %3;"
                       " padding: 3px; }"
                       " QTableCornerButton::section { background-color: %2; border: 1px solid %3; }"
                       " QHeaderView { background-color: %1; }")
            .arg(colorFromStored(kGridBackground).name(), colorFromStored(kGridFixed).name(),
                 colorFromStored(kGridFixed).darker(130).name()));
    // Grid to query: an invalid index or a closed query is ignored. The early return covers the
    // pending insert row and the row that is already current (recNo counts from 1, hence the - 1)
    // outside Insert state, which is what selectCurrentRow selects, so its selection never
    // re-posts or moves the query. Any other row posts a pending edit or insert first; a failed
    // post is only logged before the move.
    connect(
        DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) {
            if (!current.isValid() || !ClientDataSet1.active())
                return;
            const int row = current.row();
            const bool pending = ClientDataSet1.state() != db::Dataset::State::Browse;
            if (row == DataSource1->pendingRow() ||
                (row == ClientDataSet1.recNo() - 1 && ClientDataSet1.state() != db::Dataset::State::Insert))
                return;
            // Moving to another row posts the pending one; a failed post was cancelled.
            try {
                if (pending)
                    ClientDataSet1.post();
            } catch (const db::DbError&) {
                qCWarning(lcStorage) << "Cannot store the user row:" << currentErrorText();
            }
            ClientDataSet1.moveTo(row);
        });
    // A reset model gets its column widths again and the query's current row is selected anew.
    connect(DataSource1, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnWidths();
        selectCurrentRow();
    });
    connect(&ClientDataSet1, &db::Dataset::currentChanged, this, &TUsers::selectCurrentRow);

    DBNavigator1 = new TDBNavigator(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setDataSource(&ClientDataSet1);
    // The navigator's insert button runs DBNavigator1BtnInsert instead of its own insert.
    DBNavigator1->OnBtnInsert = [this] { DBNavigator1BtnInsert(); };

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    AdvSmoothButton1 = new TAdvSmoothButton(QStringLiteral("Setează"), Panel1);
    AdvSmoothButton1->setObjectName(QStringLiteral("AdvSmoothButton1"));
    AdvSmoothButton2 = new TAdvSmoothButton(QStringLiteral("Renunţă"), Panel1);
    AdvSmoothButton2->setObjectName(QStringLiteral("AdvSmoothButton2"));
    connect(AdvSmoothButton1, &QPushButton::clicked, this, &TUsers::AdvSmoothButton1Click);
    connect(AdvSmoothButton2, &QPushButton::clicked, this, &TUsers::AdvSmoothButton2Click);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->addStretch();
    buttons->addWidget(AdvSmoothButton1);
    buttons->addWidget(AdvSmoothButton2);

    auto* body = new QHBoxLayout;
    body->addWidget(FieldEditor1);
    body->addWidget(DBGrid1, 1);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    top->addLayout(body, 1);
    top->addWidget(DBNavigator1);
    top->addWidget(Panel1);
}

// The query is a member and is destroyed before the base widget deletes its children, so the
// navigator, the editor and the model are detached from it here first.
TUsers::~TUsers() {
    DBNavigator1->setDataSource(nullptr);
    FieldEditor1->setDataSource(nullptr);
    DataSource1->setDataset(nullptr);
}

// The panel's password editor is masked and the type is picked from the three names only.
void TUsers::FormShow() {
    // The query is opened and positioned on its first row before the editor is bound to it.
    // Refresh is switched off while the per-field options are set and back on afterwards, and the
    // query is then refreshed.
    try {
        ClientDataSet1.open();
        ClientDataSet1.first();
        FieldEditor1->setDataSource(&ClientDataSet1);
        FieldEditor1->setCf_Refresh(false);
        FieldEditor1->setField(QStringLiteral("c1"));
        FieldEditor1->setCf_PasswordField(true);
        FieldEditor1->setCf_VisibleField(true);
        FieldEditor1->setField(QStringLiteral("c2"));
        FieldEditor1->setCf_TypeEdit(TFieldEditor::ft_ComboBox);
        FieldEditor1->setCf_FixList(true);
        // Cleared first so a second FormShow does not repeat the three names.
        UserTypes.clear();
        UserTypes << QStringLiteral("Administrator") << QStringLiteral("Supervisor")
                  << QStringLiteral("User");
        FieldEditor1->setCf_Items(UserTypes);
        FieldEditor1->setCf_Refresh(true);
        ClientDataSet1.refresh();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot read the users:" << currentErrorText();
        // the window shows what could be read
    }
}

void TUsers::FormClose() {
    // Unposted changes are discarded before the query closes.
    ClientDataSet1.cancel();
    ClientDataSet1.close();
}

void TUsers::DBNavigator1BtnInsert() {
    try {
        // Focus goes to the panel before the new row is appended and put in edit state.
        FieldEditor1->setFocus();
        ClientDataSet1.append();
        ClientDataSet1.edit();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot add a user row:" << currentErrorText();
        // no row was added
    }
}

// "Setează": a post that fails has been cancelled, and the window stays open with the reason.
void TUsers::AdvSmoothButton1Click() {
    try {
        // Only a query in Edit or Insert state is posted; in Browse the dialog is accepted at
        // once. The warning title is translation ID0204 and the text is the error message.
        if (ClientDataSet1.state() != db::Dataset::State::Browse)
            ClientDataSet1.post();
    } catch (const db::DbError& e) {
        qCWarning(lcStorage) << "Cannot store the user row:" << e.message();
        dlgstyle::warn(this, m_ctx.GetTranslation(QStringLiteral("ID0204")), e.message());
        return;
    }
    accept();
}

void TUsers::AdvSmoothButton2Click() {
    // Any unposted change is dropped before the dialog is rejected.
    ClientDataSet1.cancel();
    reject();
}

// A new user gets a record key and nothing else.
void TUsers::ClientDataSet1NewRecord() {
    // keys::CodRec() supplies the CNP value of each appended row.
    ClientDataSet1.setValue(QStringLiteral("CNP"), keys::CodRec());
}

void TUsers::ClientDataSet1AfterOpen() {
    // The header alignment follows the RightAlignment setting on every open, so a changed setting
    // shows after reopening.
    DBGrid1->horizontalHeader()->setDefaultAlignment(
        (m_ctx.state.RightAlignment ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

// The grid follows the query: the row being inserted while there is one, else the current row.
void TUsers::selectCurrentRow() {
    // pendingRow is -1 unless a row is being inserted; otherwise the current row is recNo - 1. The
    // range check skips, for example, an empty query whose recNo 0 gives row -1.
    if (!ClientDataSet1.active())
        return;
    const int row = DataSource1->pendingRow() >= 0 ? DataSource1->pendingRow() : ClientDataSet1.recNo() - 1;
    if (row >= 0 && row < DataSource1->rowCount())
        DBGrid1->selectRow(row);
}

// A column is as wide as its field's display width in average characters, and never narrower
// than its title.
void TUsers::applyColumnWidths() {
    // fieldOfColumn maps a grid column to its field index, since columns and fields need not line
    // up. Example: display width 25 with an average character width of 7 gives 183 pixels, but a
    // title 200 pixels wide makes the column 216.
    const QFontMetrics data(DBGrid1->font());
    const QFontMetrics title(DBGrid1->horizontalHeader()->font());
    for (int c = 0; c < DataSource1->columnCount(); ++c) {
        const db::FieldDef& f = ClientDataSet1.fieldDefs().at(DataSource1->fieldOfColumn(c));
        DBGrid1->setColumnWidth(
            c, qMax(f.displayWidth * data.averageCharWidth() + 8, title.horizontalAdvance(f.label) + 16));
    }
}

void TUsers::applyTranslations() {
    // T pads the number to four digits: 55 gives "ID0055".
    const auto T = [this](int id) {
        return m_ctx.GetTranslation(QStringLiteral("ID%1").arg(id, 4, 10, QLatin1Char('0')));
    };
    setWindowTitle(T(55));
    // Labels and alignment are written into the query's field definitions and the model is
    // reloaded so the headers take them up. The header alignment is reapplied only on an open
    // query, because ClientDataSet1AfterOpen does it on the next open anyway.
    QList<db::FieldDef>& fields = ClientDataSet1.fieldDefs();
    const Qt::Alignment align = m_ctx.state.RightAlignment ? Qt::AlignRight : Qt::AlignLeft;
    for (int i = 0; i < 6; ++i) {
        db::FieldDef& f = fields[ClientDataSet1.fieldIndex(QLatin1String(kShownFields[i]))];
        f.label = T(kLabelIds[i]);
        f.alignment = align;
    }
    DataSource1->reload();
    if (ClientDataSet1.active())
        ClientDataSet1AfterOpen();
    AdvSmoothButton1->setText(T(128));
    AdvSmoothButton2->setText(T(42));
    DBNavigator1->DeleteQuestion = T(197);
}
