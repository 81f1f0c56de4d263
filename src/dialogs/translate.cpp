/*
 * Edits the translation table through a grid of ids, a memo with one line per language for the
 * selected id, and the interface language and right-to-left settings. Tabel1 is the dataset the
 * grid and the memo work on. Each keystroke in the memo goes into the current row, and that change
 * is posted when the row changes, before export or adding languages, and on "Salvează". m_syncing
 * marks changes the code makes itself, so that a grid selection or memo text set from the table is
 * not taken for a user edit. Import, export and adding languages go through TranslationSheet,
 * which works on the database with SQL, so Tabel1 is closed or refreshed around them. A column of
 * labels to the left of the memo names each line after the table's first row and follows the lines
 * as they scroll.
 */
#include "dialogs/translate.h"

#include "core/appcontext.h"
#include "core/logging.h"
#include "dialogs/dialogstyle.h"
#include "platform/db/datasetmodel.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

const QString kLanguage = QStringLiteral("Language");
const QString kRightAlignment = QStringLiteral("Right alignment");
const QString kForceRightToLeft = QStringLiteral("Force right to left");
constexpr quint32 kGridBackground = 0x00F9E9DB;
constexpr quint32 kGridFixed = 0x00DBB899;

// The memo shows its lines with LF; the table keeps them with CR LF.
QString shownText(const QString& stored) {
    // CR LF is replaced before a lone CR. The other order would turn "a\r\nb" into "a\n\nb",
    // leaving an empty line between the two languages.
    QString s = stored;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QString storedText(const QString& shown) {
    QString s = shown;
    // Every line break goes back as CR LF, so a stored lone CR comes back as CR LF once the memo
    // is edited.
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s;
}

} // namespace

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), m_gutter(new QWidget(this)) {
    m_gutter->setObjectName(QStringLiteral("DBMemo1Labels"));
    // Without wrapping, each block is one line, so line k of the memo is block k; lineTop and the
    // labels rely on this.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // A TAB inside a text would split it into two languages in the clipboard sheet.
    setTabChangesFocus(true);
    // updateRequest also fires on scrolling, so the labels follow the lines as they move.
    connect(this, &QPlainTextEdit::updateRequest, this, &TDBMemo::linesMoved);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &TDBMemo::linesMoved);
}

void TDBMemo::setGutterWidth(int width) {
    m_gutterWidth = width;
    // The left viewport margin keeps the text clear of the gutter, which covers that margin from
    // the top of the contents to the bottom.
    setViewportMargins(width, 0, 0, 0);
    const QRect r = contentsRect();
    m_gutter->setGeometry(r.left(), r.top(), width, r.height());
}

int TDBMemo::lineHeight() const {
    return fontMetrics().lineSpacing();
}

int TDBMemo::lineTop(int k) const {
    const QTextBlock last = document()->lastBlock();
    if (k <= last.blockNumber()) {
        const QTextBlock block = document()->findBlockByNumber(k);
        // contentOffset carries the scroll, so a block scrolled above the view gives a negative
        // top. The viewport starts at the same height as the gutter, so the value also serves as
        // the gutter's coordinate.
        return qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    }
    // The last line's box also holds the document's bottom margin; the lines past it follow on
    // at the last line's own pitch.
    const QRectF box = blockBoundingGeometry(last).translated(contentOffset());
    const QTextLayout* layout = last.layout();
    const qreal pitch = layout && layout->lineCount() > 0 ? layout->lineAt(layout->lineCount() - 1).height()
                                                          : qreal(lineHeight());
    return qRound(box.bottom() - document()->documentMargin() + (k - last.blockNumber() - 1) * pitch);
}

void TDBMemo::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    // The contents rect has changed, so the gutter is laid out again at the same width and the
    // labels are placed anew.
    setGutterWidth(m_gutterWidth);
    emit linesMoved();
}

TTranslate::TTranslate(AppContext& ctx, QWidget* parent)
    : TFormDialog(parent), m_ctx(ctx), m_sheet(ctx.storage.ABSDatabase1) {
    setObjectName(QStringLiteral("TTranslate"));
    setWindowTitle(QStringLiteral("Personalizare limbă"));
    dlgstyle::paintDialog(this);
    resize(900, 620);

    Tabel1.setObjectName(QStringLiteral("Tabel1"));
    Tabel1.setDatabase(&ctx.storage.ABSDatabase1);
    Tabel1.setFieldDefs(Storage::translateFields());
    Tabel1.setTableName(QStringLiteral("Translate"));

    DBGrid1 = dlgstyle::datasetGrid(this, Tabel1, &DataSource1);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setFixedWidth(170);
    DBGrid1->setStyleSheet(
        QStringLiteral("QTableView { background-color: %1; }"
                       " QHeaderView::section { background-color: %2; color: navy; font-weight: bold;"
                       " border: 1px solid %3; padding: 3px; }"
                       " QTableCornerButton::section { background-color: %2; border: 1px solid %3; }")
            .arg(colorFromStored(kGridBackground).name(), colorFromStored(kGridFixed).name(),
                 colorFromStored(kGridFixed).darker(130).name()));
    // Row changes by the user move the table; changes the code makes with selectRow are filtered
    // out in gridRowChanged by m_syncing.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    gridRowChanged(current.row());
            });
    // After a model reset the grid selects the table's current row again. recNo counts from 1 and
    // grid rows from 0, and m_syncing keeps this selection from moving the table.
    connect(DataSource1, &QAbstractItemModel::modelReset, this, [this] {
        m_syncing = true;
        if (Tabel1.active() && Tabel1.recNo() > 0)
            DBGrid1->selectRow(Tabel1.recNo() - 1);
        m_syncing = false;
    });

    const auto action = [this](QAction*& a, const char* name, const QString& text,
                               void (TTranslate::*handler)()) {
        a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
    };
    action(Action1, "Action1", QStringLiteral("Importa"), &TTranslate::Action1Execute);
    action(Action2, "Action2", QStringLiteral("Exporta"), &TTranslate::Action2Execute);
    action(Action3, "Action3", QStringLiteral("Adauga"), &TTranslate::Action3Execute);

    DBMemo1 = new TDBMemo(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    // The memo's right-click menu holds only Importa, Exporta and Adauga, not the editor's own
    // commands.
    DBMemo1->setContextMenuPolicy(Qt::ActionsContextMenu);
    DBMemo1->addActions({Action1, Action2, Action3});
    // Labels read "1. :" to "25. :" until the lines of the first row are read.
    for (int k = 1; k <= DesignLabels; ++k) {
        auto* label = new QLabel(QStringLiteral("%1. :").arg(k), DBMemo1->gutter());
        label->setObjectName(QStringLiteral("LB%1").arg(k));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        LB.append(label);
    }
    connect(DBMemo1, &QPlainTextEdit::textChanged, this, &TTranslate::memoEdited);
    connect(DBMemo1, &TDBMemo::linesMoved, this, &TTranslate::placeLabels);

    Label1 = new QLabel(QStringLiteral("Limba interfeţei"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMinimumWidth(200);
    CheckBox1 = new QCheckBox(QStringLiteral("Aliniere text la dreapta"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("Fortează scrierea de la dreapta la stănga"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));

    AdvSmoothButton1 = new TAdvSmoothButton(QStringLiteral("Salvează"), this);
    AdvSmoothButton1->setObjectName(QStringLiteral("AdvSmoothButton1"));
    AdvSmoothButton2 = new TAdvSmoothButton(QStringLiteral("Renunţă"), this);
    AdvSmoothButton2->setObjectName(QStringLiteral("AdvSmoothButton2"));
    connect(AdvSmoothButton1, &QPushButton::clicked, this, &TTranslate::AdvSmoothButton1Click);
    connect(AdvSmoothButton2, &QPushButton::clicked, this, &TTranslate::AdvSmoothButton2Click);

    auto* settings = new QVBoxLayout;
    settings->addWidget(Label1);
    settings->addWidget(ComboBox1);
    settings->addSpacing(12);
    settings->addWidget(CheckBox1);
    settings->addWidget(CheckBox2);
    settings->addStretch();
    auto* body = new QHBoxLayout;
    body->addWidget(DBGrid1);
    body->addWidget(DBMemo1, 1);
    body->addLayout(settings);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AdvSmoothButton1);
    buttons->addWidget(AdvSmoothButton2);
    auto* top = new QVBoxLayout(this);
    top->addLayout(body, 1);
    top->addLayout(buttons);

    // The two boxes are read once: between showings they keep what the user left in them.
    ParamStore& params = ctx.params;
    // Only stored values are applied; with no stored value a box stays unchecked, as it starts.
    if (params.Param_Exists(kRightAlignment))
        CheckBox1->setChecked(params.GetParam_Boolean(kRightAlignment, false));
    if (params.Param_Exists(kForceRightToLeft))
        CheckBox2->setChecked(params.GetParam_Boolean(kForceRightToLeft, false));
    placeLabels();
}

TTranslate::~TTranslate() {
    // Tabel1 is a member, so it is destroyed before the base destructor deletes the child model;
    // the model is detached from it first.
    DataSource1->setDataset(nullptr);
}

void TTranslate::FormShow() {
    try {
        // Closing and opening reads the table anew on each showing, and then the first row becomes
        // current.
        Tabel1.close();
        Tabel1.open();
        Tabel1.first();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot open the texts:" << currentErrorText();
        // the grid stays empty
    }
    readLanguages();
    showCurrentRow();
}

void TTranslate::FormClose() {
    // An edit not yet posted is dropped.
    Tabel1.cancel();
    Tabel1.close();
}

void TTranslate::readLanguages() {
    QString names;
    QString first;
    try {
        // Row "ID0000" gives the list's entries, one per line, and the table's first row gives the
        // labels.
        names = m_sheet.memoOf(QStringLiteral("ID0000"));
        first = m_sheet.firstMemo();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot read the language names:" << currentErrorText();
        // no table: no languages, the labels keep their numbers
    }
    ComboBox1->clear();
    ComboBox1->addItems(TranslationSheet::lines(names));
    // An index beyond the list leaves the list with no current entry, which "Salvează" treats as
    // keeping the language in use.
    ComboBox1->setCurrentIndex(m_ctx.tr.LanguageIndex);
    m_firstRowLines = TranslationSheet::lines(first);
    placeLabels();
}

void TTranslate::placeLabels() {
    // Example: a first row of 30 lines and a memo of 3 lines ask for 30 labels. Labels are added
    // but never removed, so their count only grows.
    const int wanted = std::max({int(DesignLabels), int(m_firstRowLines.size()), DBMemo1->blockCount()});
    while (LB.size() < wanted) {
        auto* label = new QLabel(DBMemo1->gutter());
        label->setObjectName(QStringLiteral("LB%1").arg(LB.size() + 1));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        LB.append(label);
    }
    int width = 0;
    for (int k = 0; k < LB.size(); ++k) {
        LB[k]->setText(k < m_firstRowLines.size() ? m_firstRowLines.at(k) + QStringLiteral(" :")
                                                  : QStringLiteral("%1. :").arg(k + 1));
        width = std::max(width, LB[k]->sizeHint().width());
    }
    // 8 pixels of room are added, and the width is capped at 220 so a long name cannot squeeze the
    // memo.
    width = std::min(width + 8, 220);
    // Only a change of width is applied, so repeated placement does not lay the memo out again
    // each time.
    if (DBMemo1->gutterWidth() != width)
        DBMemo1->setGutterWidth(width);
    const int height = DBMemo1->lineHeight();
    const int visible = DBMemo1->gutter()->height();
    for (int k = 0; k < LB.size(); ++k) {
        const int y = DBMemo1->lineTop(k);
        // Each label spans one line's height and ends 4 pixels before the text. Lines past the
        // memo's end still get a place below the last line.
        LB[k]->setGeometry(0, y, width - 4, height);
        // A label is shown while any part of it lies in the gutter: with a height of 16, a label
        // at -10 still shows and one at -16 does not.
        LB[k]->setVisible(y + height > 0 && y < visible);
    }
}

void TTranslate::showCurrentRow() {
    // Without the flag, the selection and the new memo text would call gridRowChanged and
    // memoEdited as if the user had made them.
    m_syncing = true;
    if (Tabel1.active() && Tabel1.recNo() > 0)
        DBGrid1->selectRow(Tabel1.recNo() - 1);
    // With no current row the memo is emptied and made read-only, so typing cannot produce an edit
    // with nowhere to go.
    const bool hasRow = Tabel1.active() && !Tabel1.eof() && Tabel1.recNo() > 0;
    DBMemo1->setPlainText(hasRow ? shownText(Tabel1.text(QStringLiteral("C1"))) : QString());
    DBMemo1->setReadOnly(!hasRow);
    m_syncing = false;
    placeLabels();
}

void TTranslate::memoEdited() {
    if (m_syncing || !Tabel1.active() || Tabel1.recNo() <= 0)
        return;
    try {
        // Each change puts the row in edit mode and writes the whole memo, with CR LF breaks, into
        // C1; it stays unposted until postMemo.
        Tabel1.edit();
        Tabel1.setValue(QStringLiteral("C1"), storedText(DBMemo1->toPlainText()));
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot edit the text:" << currentErrorText();
        // the edit was cancelled
    }
}

bool TTranslate::postMemo(QString* reason) {
    try {
        Tabel1.post();
        return true;
    } catch (const db::DbError& e) {
        qCWarning(lcStorage) << "Cannot store the text:" << e.message();
        if (reason)
            *reason = e.message();
        return false;
    }
}

void TTranslate::gridRowChanged(int row) {
    if (m_syncing || !Tabel1.active())
        return;
    // The change in the row being left is posted before the table moves on.
    postMemo();
    // A grid row past the table's record count leaves the table where it is, and showCurrentRow
    // selects the table's row again.
    if (row < Tabel1.recordCount())
        Tabel1.moveTo(row);
    showCurrentRow();
}

void TTranslate::Action1Execute() {
    Importa();
}

void TTranslate::Action3Execute() {
    Adauga();
}

void TTranslate::Action2Execute() {
    // exportSheet reads the database directly, so the pending change is posted first; when it
    // cannot be posted, the memo shows the table's text again.
    if (!postMemo())
        showCurrentRow();
    try {
        QGuiApplication::clipboard()->setText(m_sheet.exportSheet());
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot copy the texts:" << currentErrorText();
        // nothing is copied
    }
}

// The sheet is read and checked whole before the table changes, and the table is replaced in
// one transaction: a sheet that is not taken or an import that fails leaves it as it was.
void TTranslate::Importa() {
    const QString text = QGuiApplication::clipboard()->text();
    // Text that is not a sheet, as judged by TranslationSheet::read, returns here before anything
    // is closed.
    if (!TranslationSheet::read(text))
        return;
    Storage& s = m_ctx.storage;
    // Both datasets on the table are closed before its rows are replaced, and both are opened
    // again whether or not the import succeeds.
    Tabel1.cancel();
    Tabel1.close();
    s.Traducere.close();
    try {
        m_sheet.importSheet(text);
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot import the texts:" << currentErrorText();
        // the old table is still there
    }
    try {
        s.Traducere.open();
        Tabel1.open();
        Tabel1.first();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot open the texts again:" << currentErrorText();
        // the texts stay empty until the table can be read again
    }
    // Row ID0000 and the first row may differ after the import, so the list and the labels are
    // read again.
    readLanguages();
    showCurrentRow();
}

void TTranslate::Adauga() {
    if (!postMemo())
        showCurrentRow();
    try {
        // The result is false when the clipboard is not a sheet, and the table and the memo then
        // stay as they are.
        if (!m_sheet.addLanguages(QGuiApplication::clipboard()->text()))
            return;
        // The rows were changed through SQL, so the table reads them again for the memo to show.
        Tabel1.refresh();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot add the languages:" << currentErrorText();
        // no row took the new languages
    }
    readLanguages();
    showCurrentRow();
}

// The settings take effect only when the memo's change could be posted; otherwise the window
// stays open with the reason. Once they take effect they hold for the run, and settings that
// cannot be stored keep the window open with the reason.
void TTranslate::AdvSmoothButton1Click() {
    QString failure;
    if (!postMemo(&failure)) {
        showCurrentRow();
        dlgstyle::warn(this, m_ctx.GetTranslation(QStringLiteral("ID0204")), failure);
        return;
    }
    Storage& s = m_ctx.storage;
    try {
        // Traducere is refreshed or opened so that it holds the texts just posted here.
        if (s.Traducere.active())
            s.Traducere.refresh();
        else
            s.Traducere.open();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot open the texts again:" << currentErrorText();
        // every text reads empty until the table opens again
    }
    // With no language chosen (the list is empty or lacks the stored one) the language in use
    // stays: an index of no language would empty every text of the program.
    const int language = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentIndex() : m_ctx.tr.LanguageIndex;
    m_ctx.state.RightAlignment = CheckBox1->isChecked();
    m_ctx.tr.ForceRightToLeft = CheckBox2->isChecked();
    m_ctx.tr.LanguageIndex = language;
    emit languageChanged();
    ParamStore& params = m_ctx.params;
    // storeTogether's result is taken as the failure text, and an empty result counts as all three
    // values stored.
    failure = params.storeTogether([&] {
        params.SetParam_Integer(kLanguage, language);
        params.SetParam_Boolean(kRightAlignment, CheckBox1->isChecked());
        params.SetParam_Boolean(kForceRightToLeft, CheckBox2->isChecked());
    });
    if (!failure.isEmpty()) {
        dlgstyle::warn(this, m_ctx.GetTranslation(QStringLiteral("ID0203")), failure);
        return;
    }
    accept();
}

void TTranslate::AdvSmoothButton2Click() {
    // The unposted memo change is dropped; changes already posted by moving between rows stay in
    // the table.
    Tabel1.cancel();
    reject();
}

void TTranslate::applyTranslations() {
    // Ids are padded to four digits, so T(54) asks for "ID0054".
    const auto T = [this](int id) {
        return m_ctx.GetTranslation(QStringLiteral("ID%1").arg(id, 4, 10, QLatin1Char('0')));
    };
    setWindowTitle(T(54));
    Label1->setText(T(122));
    CheckBox1->setText(T(123));
    CheckBox2->setText(T(124));
    AdvSmoothButton1->setText(T(128));
    AdvSmoothButton2->setText(T(42));
    Action1->setText(T(133));
    Action2->setText(T(134));
    Action3->setText(T(135));
}
