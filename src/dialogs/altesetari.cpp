/*
 * Edits the matching settings in a dialog: five sliders, an up-down for the monitor rows, two
 * check boxes and a digit-error list. FormShow loads them from the parameter store. The first
 * button stores them all in one go, reloads the match settings from the store and passes the
 * monitor row count to storage. The second button reloads the controls and rejects. The third sets
 * the built-in defaults without storing them, and the constructor starts the controls at those
 * defaults too.
 */
#include "dialogs/altesetari.h"

#include "core/appcontext.h"
#include "dialogs/dialogstyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Parameter names in the store; FormShow and the save must use the same text for each setting.
const QString kSearchP = QStringLiteral("Search P");
const QString kSearchM = QStringLiteral("Search M");
const QString kMinConversation = QStringLiteral("Minim conversation time");
const QString kMinRecording = QStringLiteral("Minim recording time");
const QString kSearchFactor = QStringLiteral("Search factor");
const QString kDigitsError = QStringLiteral("Digits error");
const QString kCheckDigits = QStringLiteral("Check digits");
const QString kMultipleRecords = QStringLiteral("Multiple records");
const QString kMonitorRows = QStringLiteral("Monitor rows");

} // namespace

TAlteSetari::TAlteSetari(AppContext& ctx, QWidget* parent) : TFormDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TAlteSetari"));
    setWindowTitle(QStringLiteral("Alte setări"));
    dlgstyle::paintDialog(this);
    resize(396, 587);

    auto* top = new QVBoxLayout(this);
    top->setSpacing(6);
    // Builds a caption, a slider and a label that follows the slider's value through valueChanged,
    // and adds them to the column.
    const auto addSlider = [&](QLabel*& caption, const char* captionName, const QString& captionText,
                               QSlider*& s, const char* name, int min, int max, int value,
                               const QString& valueFormat) {
        // caption is a reference, so the dialog's own label field is set.
        caption = new QLabel(captionText, this);
        caption->setObjectName(QString::fromLatin1(captionName));
        s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(min, max);
        s->setValue(value);
        auto* shown = new QLabel(this);
        shown->setMinimumWidth(60);
        // valueFormat is copied into the lambda because the local format strings are gone when the
        // slider later moves; "%1 sec." with 120 shows "120 sec.".
        const auto show = [shown, valueFormat](int v) { shown->setText(QString(valueFormat).arg(v)); };
        // Called once by hand because setValue ran before the connection, so no signal reached the
        // label.
        show(value);
        // The label is the receiver, so the connection ends when the label is destroyed.
        connect(s, &QSlider::valueChanged, shown, show);
        auto* row = new QHBoxLayout;
        row->addWidget(s, 1);
        row->addWidget(shown);
        top->addWidget(caption);
        top->addLayout(row);
        top->addSpacing(6);
    };
    const QString seconds = QStringLiteral("%1 sec.");
    const QString plain = QStringLiteral("%1");
    addSlider(Label1, "Label1", QStringLiteral("Căutare mesaj +"), AdvTrackBar1, "AdvTrackBar1", 60, 300, 120,
              seconds);
    addSlider(Label2, "Label2", QStringLiteral("Căutare mesaj -"), AdvTrackBar2, "AdvTrackBar2", 60, 300, 120,
              seconds);
    addSlider(Label6, "Label6", QStringLiteral("Divizor căutare"), AdvTrackBar5, "AdvTrackBar5", 2, 6, 4,
              plain);
    addSlider(Label4, "Label4", QStringLiteral("Durată minimă înregistrare"), AdvTrackBar3, "AdvTrackBar3", 0,
              60, 5, seconds);
    addSlider(Label5, "Label5", QStringLiteral("Durată minimă convorbire"), AdvTrackBar4, "AdvTrackBar4", 0,
              60, 5, seconds);

    auto* grid = new QGridLayout;
    Label3 = new QLabel(QStringLiteral("Număr înregistrări monitor : "), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    UpDown1 = dlgstyle::upDown(this, QStringLiteral("UpDown1"), QStringLiteral("Edit1"), 1, 1000, &Edit1);
    UpDown1->setValue(200);
    // Only digits can be typed, so a minus sign or letters never reach the up-down.
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit1));
    grid->addWidget(Label3, 0, 0);
    grid->addWidget(UpDown1, 0, 1);

    CheckBox1 = new QCheckBox(QStringLiteral("Înregistrări transferate"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Both boxes start checked, matching the defaults that the third button restores.
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(QStringLiteral("Verificare CLIP / Numar format"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setChecked(true);
    grid->addWidget(CheckBox1, 1, 0, 1, 2);
    grid->addWidget(CheckBox2, 2, 0, 1, 2);

    Label7 = new QLabel(QStringLiteral("Eroare digiţi : "), this);
    Label7->setObjectName(QStringLiteral("Label7"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The index equals the digit count, 0 to 6, so the index is stored as it is.
    for (int i = 0; i <= 6; ++i)
        ComboBox1->addItem(QString::number(i));
    // Index 2, two digits, is also the default that the third button restores.
    ComboBox1->setCurrentIndex(2);
    grid->addWidget(Label7, 3, 0);
    grid->addWidget(ComboBox1, 3, 1);
    top->addLayout(grid);
    top->addStretch();

    top->addLayout(dlgstyle::settingsButtons(
        this, AdvSmoothButton1, AdvSmoothButton2, AdvSmoothButton3, &TAlteSetari::AdvSmoothButton1Click,
        &TAlteSetari::AdvSmoothButton2Click, &TAlteSetari::AdvSmoothButton3Click));
}

void TAlteSetari::FormShow() {
    ParamStore& p = m_ctx.params;
    // A slider (and the up-down) shows a stored value outside its range at the nearer end.
    AdvTrackBar1->setValue(p.GetParam_Integer(kSearchP, 180));
    AdvTrackBar2->setValue(p.GetParam_Integer(kSearchM, 180));
    AdvTrackBar3->setValue(p.GetParam_Integer(kMinConversation, 5));
    AdvTrackBar4->setValue(p.GetParam_Integer(kMinRecording, 5));
    AdvTrackBar5->setValue(p.GetParam_Integer(kSearchFactor, 4));
    // Clamped by hand because an index outside the list would clear the selection: a stored 9
    // shows as 6, and a -1 as 0.
    ComboBox1->setCurrentIndex(qBound(0, p.GetParam_Integer(kDigitsError, 2), ComboBox1->count() - 1));
    CheckBox2->setChecked(p.GetParam_Boolean(kCheckDigits, false));
    CheckBox1->setChecked(p.GetParam_Boolean(kMultipleRecords, false));
    UpDown1->setValue(p.GetParam_Integer(kMonitorRows, 200));
}

void TAlteSetari::AdvSmoothButton1Click() {
    ParamStore& p = m_ctx.params;
    // A typed number not yet taken by the up-down counts as it is shown.
    UpDown1->interpretText();
    // All nine values are set inside one storeTogether call; its answer is empty when they were
    // stored, otherwise it is the reason shown below.
    const QString failure = p.storeTogether([&] {
        p.SetParam_Integer(kSearchP, AdvTrackBar1->value());
        p.SetParam_Integer(kSearchM, AdvTrackBar2->value());
        p.SetParam_Integer(kMinConversation, AdvTrackBar3->value());
        p.SetParam_Integer(kMinRecording, AdvTrackBar4->value());
        p.SetParam_Integer(kSearchFactor, AdvTrackBar5->value());
        p.SetParam_Integer(kDigitsError, ComboBox1->currentIndex());
        p.SetParam_Boolean(kCheckDigits, CheckBox2->isChecked());
        p.SetParam_Boolean(kMultipleRecords, CheckBox1->isChecked());
        p.SetParam_Integer(kMonitorRows, UpDown1->value());
    });

    // Reloaded even after a failure, so the match settings follow whatever the store now holds.
    m_ctx.state.match.load(p);
    // Table Records is trimmed by the same number of rows.
    m_ctx.storage.MonitorRows = m_ctx.state.match.MonitorRows;
    // Settings that could not be stored keep the window open with the reason.
    if (!failure.isEmpty()) {
        dlgstyle::warn(this, m_ctx.GetTranslation(QStringLiteral("ID0203")), failure);
        return;
    }
    // The dialog is accepted only when the values were stored.
    accept();
}

void TAlteSetari::AdvSmoothButton2Click() {
    // Resets the controls from the store so that abandoned edits are not left in them.
    FormShow();
    reject();
}

void TAlteSetari::AdvSmoothButton3Click() {
    // Only the controls change; the defaults are stored when the first button is pressed.
    AdvTrackBar1->setValue(120);
    AdvTrackBar2->setValue(120);
    AdvTrackBar5->setValue(4);
    AdvTrackBar3->setValue(5);
    AdvTrackBar4->setValue(5);
    UpDown1->setValue(200);
    CheckBox1->setChecked(true);
    CheckBox2->setChecked(true);
    ComboBox1->setCurrentIndex(2);
}

void TAlteSetari::applyTranslations() {
    const auto T = [this](const char* id) { return m_ctx.GetTranslation(QString::fromLatin1(id)); };
    setWindowTitle(T("ID0167"));
    Label1->setText(T("ID0185"));
    Label2->setText(T("ID0186"));
    Label3->setText(T("ID0187"));
    Label4->setText(T("ID0189"));
    Label5->setText(T("ID0190"));
    Label6->setText(T("ID0191"));
    Label7->setText(T("ID0193"));
    CheckBox2->setText(T("ID0192"));
    CheckBox1->setText(T("ID0188"));
    AdvSmoothButton1->setText(T("ID0117"));
    AdvSmoothButton2->setText(T("ID0042"));
    AdvSmoothButton3->setText(T("ID0118"));
}
