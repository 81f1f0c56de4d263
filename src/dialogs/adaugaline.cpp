/*
 * Edits one lines-table row in a dialog. FormShow copies the row's name, number, device, slot and
 * trunk into the controls and remembers them. "Salvează" checks the number, writes back only the
 * controls that changed and posts the row. A failed post shows the reason and puts the row back
 * into insert or edit mode so the user can try again. Enter confirms like "Salvează", while
 * closing or "Renunţă" ends with result 2 without touching the row.
 */
#include "dialogs/adaugaline.h"

#include "core/appcontext.h"
#include "core/keys.h"
#include "core/logging.h"
#include "dialogs/dialogstyle.h"
#include "platform/db/dataset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TAdaugaline::TAdaugaline(AppContext& ctx, QWidget* parent) : TFormDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TAdaugaline"));
    setWindowTitle(QStringLiteral("Adaugă linie"));
    dlgstyle::paintDialog(this);

    const auto label = [this](QLabel*& l, const char* name, const QString& text) {
        l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
    };
    label(Label1, "Label1", QStringLiteral("Nume linie:"));
    label(Label2, "Label2", QStringLiteral("Număr linie:"));
    label(Label3, "Label3", QStringLiteral("Număr dispozitiv:"));
    label(Label4, "Label4", QStringLiteral("Linie dispozitiv:"));
    label(Label5, "Label5", QStringLiteral("Trunchi:"));
    DBEdit1 = new QLineEdit(this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setMaxLength(50);
    DBEdit2 = new QLineEdit(this);
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit2->setMaxLength(15);
    DBComboBox1 = new QComboBox(this);
    DBComboBox1->setObjectName(QStringLiteral("DBComboBox1"));
    // Index i stands for device i + 1, since C2 stores 1 to 8.
    for (int i = 1; i <= 8; ++i)
        DBComboBox1->addItem(QString::number(i));
    DBComboBox2 = new QComboBox(this);
    DBComboBox2->setObjectName(QStringLiteral("DBComboBox2"));
    for (int i = 1; i <= 30; ++i)
        DBComboBox2->addItem(QString::number(i));
    DBCheckBox1 = new QCheckBox(this);
    DBCheckBox1->setObjectName(QStringLiteral("DBCheckBox1"));
    // A row without a trunk value shows the box greyed; the first click leaves that state.
    connect(DBCheckBox1, &QCheckBox::clicked, DBCheckBox1, [this] { DBCheckBox1->setTristate(false); });

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(DBEdit1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(DBEdit2, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(DBComboBox1, 2, 1);
    grid->addWidget(Label4, 3, 0);
    grid->addWidget(DBComboBox2, 3, 1);
    grid->addWidget(Label5, 4, 0);
    grid->addWidget(DBCheckBox1, 4, 1);
    grid->setColumnMinimumWidth(1, 220);

    AdvSmoothButton1 = new TAdvSmoothButton(QStringLiteral("Salvează"), this);
    AdvSmoothButton1->setObjectName(QStringLiteral("AdvSmoothButton1"));
    AdvSmoothButton2 = new TAdvSmoothButton(QStringLiteral("Renunţă"), this);
    AdvSmoothButton2->setObjectName(QStringLiteral("AdvSmoothButton2"));
    connect(AdvSmoothButton1, &QPushButton::clicked, this, &TAdaugaline::AdvSmoothButton1Click);
    connect(AdvSmoothButton2, &QPushButton::clicked, this, &TAdaugaline::AdvSmoothButton2Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AdvSmoothButton1);
    buttons->addWidget(AdvSmoothButton2);

    warn = [this](const QString& text) { dlgstyle::warn(this, text); };

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(10);
    top->addLayout(buttons);
}

// The check state is kept as an int so it compares directly with the value taken from the row.
TAdaugaline::Shown TAdaugaline::current() const {
    return {DBEdit1->text(), DBEdit2->text(), DBComboBox1->currentIndex(), DBComboBox2->currentIndex(),
            int(DBCheckBox1->checkState())};
}

TAdaugaline::Shown TAdaugaline::inRow() const {
    const auto index = [this](const char* f, int count) {
        const QVariant v = m_ds->value(QString::fromLatin1(f));
        // Stored numbers start at 1 and combo indexes at 0, so C2 = 3 gives index 2. Null, 0, or a
        // number beyond the list, such as C3 = 31, gives -1, which leaves the combo with no
        // selection.
        const int i = v.isNull() ? -1 : v.toInt() - 1;
        return i >= 0 && i < count ? i : -1;
    };
    const QVariant trunk = m_ds->value(QStringLiteral("C4"));
    return {m_ds->text(QStringLiteral("C0")), m_ds->text(QStringLiteral("C1")),
            index("C2", DBComboBox1->count()), index("C3", DBComboBox2->count()),
            int(trunk.isNull() ? Qt::PartiallyChecked : (trunk.toBool() ? Qt::Checked : Qt::Unchecked))};
}

void TAdaugaline::FormShow() {
    // Without a dataset the controls keep what they show, and m_loaded still records it, so saving
    // writes nothing.
    if (m_ds) {
        const Shown row = inRow();
        DBEdit1->setText(row.name);
        DBEdit2->setText(row.number);
        DBComboBox1->setCurrentIndex(row.device);
        DBComboBox2->setCurrentIndex(row.slot);
        // Tristate is allowed only for a null trunk; otherwise a click would cycle through the
        // greyed state.
        DBCheckBox1->setTristate(row.trunk == Qt::PartiallyChecked);
        DBCheckBox1->setCheckState(Qt::CheckState(row.trunk));
    }
    // Taken from the controls, not the row, so a value the controls cannot show (such as a device
    // outside 1 to 8) counts as unchanged unless the user picks another.
    m_loaded = current();
    DBEdit1->setFocus();
}

void TAdaugaline::AdvSmoothButton1Click() {
    // Checked before anything is written, so a refused number leaves the row as it was and the
    // dialog open.
    if (!keys::safeLineNumber(DBEdit2->text())) {
        warn(m_ctx.GetTranslation(QStringLiteral("ID0201")));
        DBEdit2->setFocus();
        return;
    }
    // Like data-aware controls, only what the user changed is written into the row.
    if (m_ds) {
        // Noted before posting, since a failed post cancels the row and its state no longer tells
        // whether it was new.
        const bool inserting = m_ds->state() == db::Dataset::State::Insert;
        try {
            const Shown now = current();
            if (now.name != m_loaded.name)
                m_ds->setValue(QStringLiteral("C0"), now.name);
            if (now.number != m_loaded.number)
                m_ds->setValue(QStringLiteral("C1"), now.number);
            if (now.device != m_loaded.device)
                m_ds->setValue(QStringLiteral("C2"), now.device >= 0 ? QVariant(now.device + 1) : QVariant());
            if (now.slot != m_loaded.slot)
                m_ds->setValue(QStringLiteral("C3"), now.slot >= 0 ? QVariant(now.slot + 1) : QVariant());
            // The greyed state is never written, so a null trunk stays null until the box is
            // clicked.
            if (now.trunk != m_loaded.trunk && now.trunk != Qt::PartiallyChecked)
                m_ds->setValue(QStringLiteral("C4"), now.trunk == Qt::Checked);
        } catch (const db::DbError&) {
            qCInfo(lcStorage) << "The line is not being edited, nothing is saved:" << currentErrorText();
            // the row is not being edited: there is nothing to save
            done(ResultCancel);
            return;
        }
        try {
            m_ds->post();
        } catch (const db::DbError& e) {
            qCWarning(lcStorage) << "Cannot store the line:" << e.message();
            warn(m_ctx.GetTranslation(QStringLiteral("ID0204")) + QLatin1Char('\n') + e.message());
            editAgain(inserting);
            return;
        }
    }
    done(ResultSave);
}

// The failed post cancelled the row: it is taken up again, and the next "Salvează" writes every
// control that differs from it.
void TAdaugaline::editAgain(bool inserting) {
    try {
        if (inserting)
            m_ds->append();
        else
            m_ds->edit();
        // For an appended row this reads the new row's defaults, not the values whose post failed.
        m_loaded = inRow();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "The line cannot be edited again:" << currentErrorText();
        // the next "Salvează" finds no row being edited and closes the dialog
    }
}

void TAdaugaline::AdvSmoothButton2Click() {
    done(ResultCancel);
}

// Escape and the close button give result 2 like "Renunţă", not QDialog's rejected 0, so the
// caller sees one cancel result.
void TAdaugaline::reject() {
    done(ResultCancel);
}

void TAdaugaline::keyPressEvent(QKeyEvent* e) {
    // Handled here before QDialog's own key handling, which would press a default button; other
    // keys go on to it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        AdvSmoothButton1Click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TAdaugaline::applyTranslations() {
    const auto T = [this](const char* id) { return m_ctx.GetTranslation(QString::fromLatin1(id)); };
    Label1->setText(T("ID0043"));
    Label2->setText(T("ID0044"));
    Label3->setText(T("ID0045"));
    Label4->setText(T("ID0046"));
    Label5->setText(T("ID0049"));
    AdvSmoothButton1->setText(T("ID0015"));
    AdvSmoothButton2->setText(T("ID0042"));
    setWindowTitle(T("ID0068"));
}
