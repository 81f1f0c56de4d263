/*
 * Builds and runs the options dialog. Its four movable tabs hold the previews of four display
 * styles, the widths of eight grid columns, general switches with a delay, a host and a port, and
 * eight recorder rows of model, type, channel map and audio folder. The constructor builds the
 * pages with design defaults, then Citeste overwrites them from ParamStore for every key that
 * exists. FormShow refreshes the previews and widths from the styles and grid in force. The
 * controls themselves are the live settings: OK copies them into AppContext state, the grid's
 * field definitions and ParamStore in one storeTogether call, while Cancel reloads them. Pickers
 * and modal runs go through replaceable function members.
 */
#include "dialogs/optiuni.h"

#include "core/appcontext.h"
#include "core/logging.h"
#include "dialogs/altesetari.h"
#include "dialogs/deviceid.h"
#include "dialogs/dialogstyle.h"
#include "platform/registry/autostart.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

// Name of the logon autostart entry that OK checks, writes and deletes.
const QString TOptiuni::RunValueName = QStringLiteral("Start Linvaro");

namespace {

// Appends the number directly: key("Font name", 2) gives "Font name2", and key("c", 3) gives "c3".
QString key(const char* base, int n) {
    return QString::fromLatin1(base) + QString::number(n);
}

// Puts a space before the number: deviceKeyName("Name device", 3) gives "Name device 3".
QString deviceKeyName(const char* base, int n) {
    return QString::fromLatin1(base) + QLatin1Char(' ') + QString::number(n);
}

// Replaces the items of a list and selects the index it had before; an index that no longer
// exists leaves the list without a selection.
void refill(QComboBox* box, const QStringList& items) {
    // Example: index 5 with seven new items keeps index 5, while index 5 with three new items
    // gives -1. A list with no selection (-1) stays without one.
    const int index = box->currentIndex();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(index < box->count() ? index : -1);
}

void selectStored(QComboBox* box, int index) {
    // A stored index outside the list, such as 9 for a seven-item list, or a negative one clears
    // the selection instead of picking an item.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

DisplayStyle designStyle(quint32 fontColor, quint32 background) {
    // Every design style uses Tahoma at 11 points; only the text and background colours differ,
    // and both are converted from stored values.
    DisplayStyle s;
    s.font = QFont(QStringLiteral("Tahoma"));
    s.font.setPointSize(11);
    s.fontColor = colorFromStored(fontColor);
    setBackgroundFromStored(s, background);
    return s;
}

// The design state of the previews of styles 1 .. 4, also what "Iniţializare" puts back.
DisplayStyle initialPreview(int i) {
    // Any i other than 2, 3 or 4 gets the design of style 1.
    switch (i) {
    case 2:
        return designStyle(0x00008000, 0x00AEFFAE);
    case 3:
        return designStyle(0x000000FF, 0x00BFBFFF);
    case 4:
        return designStyle(0x00FF0000, 0x00FFE0C4);
    default:
        return designStyle(0x00000000, 0x00E2E2E2);
    }
}

// Column widths set when the page is built, in the order of the column labels. kInitialWidths
// holds what the reset button puts on that page; the two differ in columns 5 to 8.
const int kDesignWidths[8] = {15, 12, 15, 30, 10, 25, 25, 15};
const int kInitialWidths[8] = {15, 12, 15, 30, 15, 20, 20, 12};

// The font picker: the font dialog with a button for the font's colour beside it.
bool chooseFont(QWidget* parent, QFont& font, QColor& color) {
    QDialog tf(parent);
    tf.setObjectName(QStringLiteral("tf"));
    // The font dialog is embedded as a plain child widget without its own buttons, so the outer OK
    // and Cancel decide for both the font and the colour.
    auto* fonts = new QFontDialog(font, &tf);
    fonts->setOptions(QFontDialog::NoButtons);
    fonts->setWindowFlags(Qt::Widget);
    tf.setWindowTitle(fonts->windowTitle());
    auto* colorButton = new QPushButton(QStringLiteral("A"), &tf);
    // The colour is edited in a copy and written back only on OK; the button shows it as its text
    // colour.
    QColor chosen = color;
    const auto showColor = [colorButton, &chosen] {
        colorButton->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-weight: bold; font-size: 16pt; }")
                .arg(chosen.name()));
    };
    showColor();
    // A cancelled colour dialog returns an invalid colour, which leaves the previous choice in
    // place.
    QObject::connect(colorButton, &QPushButton::clicked, &tf, [&] {
        const QColor c = QColorDialog::getColor(chosen, &tf);
        if (c.isValid()) {
            chosen = c;
            showColor();
        }
    });
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &tf);
    QObject::connect(box, &QDialogButtonBox::accepted, &tf, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &tf, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(colorButton);
    bottom->addStretch();
    bottom->addWidget(box);
    auto* layout = new QVBoxLayout(&tf);
    layout->addWidget(fonts);
    layout->addLayout(bottom);
    // On cancel, both font and color are left as they came in.
    if (tf.exec() != QDialog::Accepted)
        return false;
    font = fonts->currentFont();
    color = chosen;
    return true;
}

} // namespace

TOptiuni::TOptiuni(AppContext& ctx, QWidget* parent) : TFormDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TOptiuni"));
    setWindowTitle(QStringLiteral("Opţiuni"));
    dlgstyle::paintDialog(this);
    resize(419, 445);

    AdvSmoothTabPager1 = new QTabWidget(this);
    AdvSmoothTabPager1->setObjectName(QStringLiteral("AdvSmoothTabPager1"));
    // Tabs can be moved, so the code finds pages by widget pointer (currentWidget, indexOf), never
    // by tab position.
    AdvSmoothTabPager1->setMovable(true);
    AdvSmoothTabPager1->setFocusPolicy(Qt::NoFocus);
    AdvSmoothTabPager1->tabBar()->setFocusPolicy(Qt::NoFocus);
    const auto addPage = [this](QWidget*& page, const char* name, const QString& caption) {
        page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        AdvSmoothTabPager1->addTab(page, caption);
    };
    addPage(page1, "page1", QStringLiteral("Culori"));
    addPage(page2, "page2", QStringLiteral("Coloane"));
    addPage(page3, "page3", QStringLiteral("Diverse"));
    addPage(page4, "page4", QStringLiteral("Înregistratoare"));
    // The pages are built before the buttons and hooks, and Citeste runs last so that stored
    // values replace the design defaults set during building.
    buildColours();
    buildColumns();
    buildMisc();
    buildDevices();

    QHBoxLayout* buttons = dlgstyle::settingsButtons(
        this, AdvSmoothButton1, AdvSmoothButton2, AdvSmoothButton3, &TOptiuni::AdvSmoothButton1Click,
        &TOptiuni::AdvSmoothButton2Click, &TOptiuni::AdvSmoothButton3Click);
    auto* top = new QVBoxLayout(this);
    top->addWidget(AdvSmoothTabPager1, 1);
    top->addLayout(buttons);

    // Each picker returns false when the user cancels and leaves the value unchanged.
    pickFont = [this](QFont& f, QColor& c) { return chooseFont(this, f, c); };
    pickColor = [this](QColor& c) {
        const QColor chosen = QColorDialog::getColor(c, this);
        if (!chosen.isValid())
            return false;
        c = chosen;
        return true;
    };
    pickFolder = [this](const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(this, caption, start, QFileDialog::ShowDirsOnly);
    };
    execModal = [](QDialog& w) { return w.exec(); };

    m_deviceId = new TDeviceID(this);
    // The channel-map dialog stores through ScrieDevices for the device it currently shows and
    // gets the success flag back.
    m_deviceId->store = [this] { return ScrieDevices(m_deviceId->CurrentDeviceNumber); };
    m_alteSetari = new TAlteSetari(ctx, this);

    Citeste();
}

void TOptiuni::buildColours() {
    auto* grid = new QGridLayout(page1);
    grid->setHorizontalSpacing(6);
    const char* previewNames[4] = {"Label2", "Label4", "Label6", "Label8"};
    const char* previewTexts[4] = {"Mesagerie", "Intrare", "Ieşire", "Intern"};
    const char* fontNames[4] = {"Label1", "Label3", "Label5", "Label7"};
    const char* fontTexts[4] = {"Tip Font Tabele", "Tip Font Apel Intrare", "Tip Font Apel Ieşire",
                                "Tip Font Apel"};
    const char* backNames[4] = {"Label27", "Label28", "Label29", "Label30"};
    QLabel** previews[4] = {&Label2, &Label4, &Label6, &Label8};
    TClickLabel** fontLabels[4] = {&Label1, &Label3, &Label5, &Label7};
    TClickLabel** backLabels[4] = {&Label27, &Label28, &Label29, &Label30};
    // Style i (1 to 4) uses a pair of rows starting at 2(i-1). The preview spans both rows, the
    // font button and label sit on the first, and the background button and label on the second.
    // Font buttons are SpeedButton1 to 4 and background buttons SpeedButton5 to 8.
    for (int i = 1; i <= 4; ++i) {
        QLabel* preview = new QLabel(QString::fromUtf8(previewTexts[i - 1]), page1);
        preview->setObjectName(QString::fromLatin1(previewNames[i - 1]));
        preview->setAlignment(Qt::AlignCenter);
        preview->setFrameShape(QFrame::Box);
        preview->setMinimumSize(130, 34);
        preview->setAutoFillBackground(true);
        *previews[i - 1] = preview;
        // setPreview finds the label through previewLabel, so the member must be assigned just
        // before this call; the call also records the style's systemBackground flag.
        setPreview(i, initialPreview(i));

        auto* fontButton = new QToolButton(page1);
        fontButton->setObjectName(key("SpeedButton", i));
        fontButton->setText(QStringLiteral(">"));
        SpeedButton[i - 1] = fontButton;
        auto* fontLabel = new TClickLabel(QString::fromUtf8(fontTexts[i - 1]), page1);
        fontLabel->setObjectName(QString::fromLatin1(fontNames[i - 1]));
        *fontLabels[i - 1] = fontLabel;

        auto* backButton = new QToolButton(page1);
        backButton->setObjectName(key("SpeedButton", i + 4));
        backButton->setText(QStringLiteral(">"));
        SpeedButton[i + 3] = backButton;
        auto* backLabel = new TClickLabel(QStringLiteral("Culoare Fundal"), page1);
        backLabel->setObjectName(QString::fromLatin1(backNames[i - 1]));
        *backLabels[i - 1] = backLabel;

        for (QToolButton* b : {fontButton, backButton})
            b->setFocusPolicy(Qt::NoFocus);
        // Clicking either the button or its label opens the same picker.
        connect(fontButton, &QToolButton::clicked, this, [this, i] { pickStyleFont(i); });
        connect(fontLabel, &TClickLabel::clicked, this, [this, i] { pickStyleFont(i); });
        connect(backButton, &QToolButton::clicked, this, [this, i] { pickStyleBackground(i); });
        connect(backLabel, &TClickLabel::clicked, this, [this, i] { pickStyleBackground(i); });

        const int row = (i - 1) * 2;
        grid->addWidget(preview, row, 0, 2, 1);
        grid->addWidget(fontButton, row, 1);
        grid->addWidget(fontLabel, row, 2);
        grid->addWidget(backButton, row + 1, 1);
        grid->addWidget(backLabel, row + 1, 2);
    }
    CheckBox7 = new QCheckBox(QStringLiteral("Afişare culori"), page1);
    CheckBox7->setObjectName(QStringLiteral("CheckBox7"));
    grid->addWidget(CheckBox7, 8, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(9, 1);
}

void TOptiuni::buildColumns() {
    auto* grid = new QGridLayout(page2);
    const char* names[8] = {"Label19", "Label20", "Label21", "Label22",
                            "Label23", "Label32", "Label24", "Label9"};
    const char* texts[8] = {"Data : ",
                            "Ora : ",
                            "Interior : ",
                            "Numar format / CLIP : ",
                            "Trunchi :",
                            "Durata conversatie :",
                            "Durata inregistrare :",
                            "Tip mesaj :"};
    for (int n = 1; n <= 8; ++n) {
        auto* label = new QLabel(QString::fromLatin1(texts[n - 1]), page2);
        label->setObjectName(QString::fromLatin1(names[n - 1]));
        ColumnLabel[n - 1] = label;
        // Each width spin box ranges from 0 to 50, and its attached edit Edit[n-1] is made
        // read-only.
        QSpinBox* upDown = dlgstyle::upDown(page2, key("UpDown", n), key("Edit", n), 0, 50, &Edit[n - 1]);
        Edit[n - 1]->setReadOnly(true);
        upDown->setMinimumWidth(70);
        upDown->setValue(kDesignWidths[n - 1]);
        UpDown[n - 1] = upDown;
        grid->addWidget(label, n - 1, 0);
        grid->addWidget(upDown, n - 1, 1);
    }
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(8, 1);
}

void TOptiuni::buildMisc() {
    const auto box = [this](QCheckBox*& b, const char* name, const QString& text, bool on) {
        b = new QCheckBox(text, page3);
        b->setObjectName(QString::fromLatin1(name));
        b->setChecked(on);
    };
    box(CheckBox1, "CheckBox1", QStringLiteral("Pornire automată"), true);
    box(CheckBox2, "CheckBox2", QStringLiteral("Înregistrare apeluri intrare"), true);
    box(CheckBox3, "CheckBox3", QStringLiteral("Înregistare apeluri ieşire"), true);
    box(CheckBox4, "CheckBox4", QStringLiteral("Înregistrare apeluri interne"), true);
    box(CheckBox5, "CheckBox5", QStringLiteral("Închide aplicaţia cu parolă"), false);
    box(CheckBox6, "CheckBox6", QStringLiteral("Închide aplicaţia in \"Tray Icons\""), false);
    box(CheckBox10, "CheckBox10", QStringLiteral("Pornire aplicaţie in \"Tray Icons\""), false);
    SpinEdit1 = new QSpinBox(page3);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // The delay ranges from 10 to 300 and starts at 30, the same default that Citeste uses.
    SpinEdit1->setRange(10, 300);
    SpinEdit1->setValue(30);

    Label10 = new QLabel(QStringLiteral("Port conectare Kavro"), page3);
    Label10->setObjectName(QStringLiteral("Label10"));
    Ed2 = new QLineEdit(QStringLiteral("1352"), page3);
    Ed2->setObjectName(QStringLiteral("Ed2"));
    // The port edit accepts digits only; empty text is accepted too.
    Ed2->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Ed2));
    Label11 = new QLabel(QStringLiteral("Adresă IP conectare Kavro"), page3);
    Label11->setObjectName(QStringLiteral("Label11"));
    Ed3 = new QLineEdit(QStringLiteral("127.0.0.1"), page3);
    Ed3->setObjectName(QStringLiteral("Ed3"));

    AdvSmoothButton12 = new TAdvSmoothButton(QStringLiteral("Alte setari"), page3);
    AdvSmoothButton12->setObjectName(QStringLiteral("AdvSmoothButton12"));
    AdvSmoothButton13 = new TAdvSmoothButton(QStringLiteral("Repornire aplicatie"), page3);
    AdvSmoothButton13->setObjectName(QStringLiteral("AdvSmoothButton13"));
    connect(AdvSmoothButton12, &QPushButton::clicked, this, &TOptiuni::AdvSmoothButton12Click);
    connect(AdvSmoothButton13, &QPushButton::clicked, this, &TOptiuni::AdvSmoothButton13Click);

    auto* layout = new QVBoxLayout(page3);
    auto* start = new QHBoxLayout;
    start->addWidget(SpinEdit1);
    start->addWidget(CheckBox1, 1);
    layout->addLayout(start);
    for (QCheckBox* b : {CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox10})
        layout->addWidget(b);
    auto* link = new QGridLayout;
    link->addWidget(Label10, 0, 0);
    link->addWidget(Ed2, 0, 1);
    link->addWidget(Label11, 1, 0);
    link->addWidget(Ed3, 1, 1);
    layout->addSpacing(8);
    layout->addLayout(link);
    layout->addStretch();
    auto* more = new QHBoxLayout;
    more->addWidget(AdvSmoothButton12);
    more->addWidget(AdvSmoothButton13);
    layout->addLayout(more);
}

void TOptiuni::buildDevices() {
    auto* grid = new QGridLayout(page4);
    grid->setHorizontalSpacing(4);
    for (int n = 1; n <= 8; ++n) {
        auto* dev = new QLabel(QStringLiteral("Device %1").arg(n), page4);
        dev->setObjectName(key("Lbdev", n));
        auto* model = new QComboBox(page4);
        model->setObjectName(key("CmDev", n));
        // The model list starts with one placeholder item and no selection; Citeste and
        // applyTranslations replace its items with the translated model names.
        model->addItem(QStringLiteral("No device"));
        model->setCurrentIndex(-1);
        auto* tip = new QLabel(QStringLiteral("Type"), page4);
        tip->setObjectName(key("Lbtip", n));
        auto* type = new QComboBox(page4);
        type->setObjectName(key("CmTip", n));
        type->addItems({QStringLiteral("ISDN PRA"), QStringLiteral("ISDN BRA"), QStringLiteral("Analog"),
                        QStringLiteral("IP")});
        // The type defaults to index 2, the third of the four types.
        type->setCurrentIndex(2);
        auto* map = new QToolButton(page4);
        // Map buttons are named SpeedButton9 to 16, continuing after the colours page, and folder
        // buttons are named AdvSmoothButton4 to 11.
        map->setObjectName(key("SpeedButton", n + 8));
        map->setText(QStringLiteral("..."));
        map->setFocusPolicy(Qt::NoFocus);
        auto* folder = new TAdvSmoothButton(QStringLiteral("Fişiere audio"), page4);
        folder->setObjectName(key("AdvSmoothButton", n + 3));
        Lbdev[n - 1] = dev;
        CmDev[n - 1] = model;
        Lbtip[n - 1] = tip;
        CmTip[n - 1] = type;
        DeviceMapButton[n - 1] = map;
        FolderButton[n - 1] = folder;
        // The lambdas capture the 1-based device number n.
        connect(map, &QToolButton::clicked, this, [this, n] { openDeviceMap(n); });
        connect(folder, &QPushButton::clicked, this, [this, n] { pickDeviceFolder(n); });
        grid->addWidget(dev, n - 1, 0);
        grid->addWidget(model, n - 1, 1);
        grid->addWidget(tip, n - 1, 2);
        grid->addWidget(type, n - 1, 3);
        grid->addWidget(map, n - 1, 4);
        grid->addWidget(folder, n - 1, 5);
    }
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(8, 1);
}

// ---------------------------------------------------------------- live settings

QString TOptiuni::kavroHost() const {
    return Ed3->text();
}

QString TOptiuni::kavroPort() const {
    return Ed2->text();
}

bool TOptiuni::logIncoming() const {
    return CheckBox2->isChecked();
}

bool TOptiuni::logOutgoing() const {
    return CheckBox3->isChecked();
}

bool TOptiuni::logInternal() const {
    return CheckBox4->isChecked();
}

bool TOptiuni::closeWithPassword() const {
    return CheckBox5->isChecked();
}

bool TOptiuni::closeInTray() const {
    return CheckBox6->isChecked();
}

bool TOptiuni::startInTray() const {
    return CheckBox10->isChecked();
}

bool TOptiuni::colorsDisplay() const {
    return CheckBox7->isChecked();
}

bool TOptiuni::automaticStart() const {
    return CheckBox1->isChecked();
}

int TOptiuni::delay() const {
    return SpinEdit1->value();
}

int TOptiuni::DeviceModel(int n) const {
    // n is 1-based. Outside 1 to 8 the result is -1, the same as for a list with no selection.
    return n >= 1 && n <= 8 ? CmDev[n - 1]->currentIndex() : -1;
}

int TOptiuni::DeviceType(int n) const {
    return n >= 1 && n <= 8 ? CmTip[n - 1]->currentIndex() : -1;
}

// ---------------------------------------------------------------- previews

QLabel* TOptiuni::previewLabel(int i) const {
    // Any i other than 2, 3 or 4 maps to Label2, the preview of style 1.
    switch (i) {
    case 2:
        return Label4;
    case 3:
        return Label6;
    case 4:
        return Label8;
    default:
        return Label2;
    }
}

DisplayStyle TOptiuni::preview(int i) const {
    const QLabel* l = previewLabel(i);
    // Font and colours are read back from the label, and the systemBackground flag from
    // m_systemBackground, so i must lie in 1 to 4.
    return {l->font(), l->palette().color(QPalette::WindowText), l->palette().color(QPalette::Window),
            m_systemBackground[i - 1]};
}

void TOptiuni::setPreview(int i, const DisplayStyle& s) {
    QLabel* l = previewLabel(i);
    l->setFont(s.font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, s.fontColor);
    p.setColor(QPalette::Window, s.background);
    l->setPalette(p);
    // A palette holds only a colour, so whether the background follows the system is kept
    // separately for preview and backgroundToStored.
    m_systemBackground[i - 1] = s.systemBackground;
}

void TOptiuni::previewsFromStyles() {
    // Shows the styles in force and discards unsaved changes made in the previews.
    for (int i = 1; i <= 4; ++i)
        setPreview(i, m_ctx.state.style(i));
}

void TOptiuni::widthsFromGrid() {
    const db::Query& grid = m_ctx.storage.ClientDataSet1;
    for (int n = 1; n <= 8; ++n) {
        // Column n matches the main grid's field "c" followed by n; if the grid lacks that field,
        // its spin box keeps its value.
        const int f = grid.fieldIndex(key("c", n));
        if (f >= 0)
            UpDown[n - 1]->setValue(grid.fieldDefs().at(f).displayWidth);
    }
}

// ---------------------------------------------------------------- handlers

void TOptiuni::FormShow() {
    // Each show starts on the colours page, with previews and widths taken from what is in force.
    AdvSmoothTabPager1->setCurrentWidget(page1);
    previewsFromStyles();
    widthsFromGrid();
}

void TOptiuni::Citeste() {
    ParamStore& p = m_ctx.params;
    const auto readBox = [&p](const char* name, QCheckBox* box, bool def) {
        const QString k = QString::fromLatin1(name);
        // A control changes only when its key exists, so a missing key keeps the control's current
        // value, not the default given here.
        if (p.Param_Exists(k))
            box->setChecked(p.GetParam_Boolean(k, def));
    };
    const auto readText = [&p](const char* name, QLineEdit* edit, const char* def) {
        const QString k = QString::fromLatin1(name);
        if (p.Param_Exists(k))
            edit->setText(p.GetParam_String(k, QString::fromLatin1(def)));
    };
    readBox("Automatic", CheckBox1, true);
    if (p.Param_Exists(QStringLiteral("Delay")))
        SpinEdit1->setValue(p.GetParam_Integer(QStringLiteral("Delay"), 30));
    readBox("Incoming", CheckBox2, true);
    readBox("Outgoing", CheckBox3, true);
    readBox("Intern", CheckBox4, true);
    readBox("Close with pass", CheckBox5, false);
    readBox("Close in Tray", CheckBox6, false);
    readBox("Start in Tray", CheckBox10, false);
    readBox("Colors display", CheckBox7, true);
    readText("Port Kavro", Ed2, "1352");
    readText("Kavro IP address", Ed3, "127.0.0.1");

    QStringList models;
    // The seven model names are translations ID0107 to ID0113. Every model list is refilled before
    // the stored indexes are selected, so those indexes point into these names.
    for (int id = 107; id <= 113; ++id)
        models << m_ctx.GetTranslation(QStringLiteral("ID0%1").arg(id));
    for (QComboBox* box : CmDev)
        refill(box, models);

    for (int n = 1; n <= 8; ++n) {
        const QString k = deviceKeyName("Name device", n);
        if (p.Param_Exists(k))
            selectStored(CmDev[n - 1], p.GetParam_Integer(k, 0));
    }
    for (int n = 1; n <= 8; ++n) {
        const QString k = deviceKeyName("Type device", n);
        if (p.Param_Exists(k))
            selectStored(CmTip[n - 1], p.GetParam_Integer(k, 0));
    }
    for (int n = 1; n <= 8; ++n) {
        const QString k = deviceKeyName("Audio files device", n);
        if (p.Param_Exists(k))
            RecorderFolders[n - 1] = p.GetParam_String(
                k, QDir::toNativeSeparators(QDir::rootPath() + QStringLiteral("Device%1/").arg(n)));
    }
}

void TOptiuni::AdvSmoothButton1Click() {
    // The controls are live settings: what they show is applied whether or not it can be stored.
    // Options that cannot be stored keep the dialog open with the reason; whatever else fails on
    // the way, the dialog is closed.
    QString failure;
    try {
        // Styles and widths take effect before anything is stored, so they apply even when storing
        // fails.
        for (int i = 1; i <= 4; ++i)
            m_ctx.state.style(i) = preview(i);
        db::Query& grid = m_ctx.storage.ClientDataSet1;
        for (int n = 1; n <= 8; ++n) {
            const int f = grid.fieldIndex(key("c", n));
            if (f >= 0)
                grid.fieldDefs()[f].displayWidth = UpDown[n - 1]->value();
        }
        // The grid settings hook runs only when it is set, and only after all widths are written.
        if (m_ctx.applyGridSettings)
            m_ctx.applyGridSettings();

        // Commits any text typed into the delay box before its value is read.
        SpinEdit1->interpretText();
        ParamStore& p = m_ctx.params;
        // All parameters are written in one storeTogether call, whose returned text is empty on
        // success. Font and background colours are stored as integers through colorToStored and
        // backgroundToStored.
        failure = p.storeTogether([&] {
            for (int i = 1; i <= 4; ++i) {
                const DisplayStyle s = preview(i);
                p.SetParam_String(key("Font name", i), s.font.family());
                p.SetParam_Integer(key("Font size", i), s.font.pointSize());
                p.SetParam_Integer(key("Font color", i), int(colorToStored(s.fontColor)));
                p.SetParam_Boolean(key("Font bold", i), s.font.bold());
                p.SetParam_Boolean(key("Font italic", i), s.font.italic());
                p.SetParam_Integer(key("Background color", i), int(backgroundToStored(s)));
            }
            for (int n = 1; n <= 8; ++n)
                p.SetParam_Integer(key("Field", n), UpDown[n - 1]->value());
            p.SetParam_Boolean(QStringLiteral("Automatic"), CheckBox1->isChecked());
            p.SetParam_Boolean(QStringLiteral("Incoming"), CheckBox2->isChecked());
            p.SetParam_Boolean(QStringLiteral("Outgoing"), CheckBox3->isChecked());
            p.SetParam_Boolean(QStringLiteral("Intern"), CheckBox4->isChecked());
            p.SetParam_Boolean(QStringLiteral("Close with pass"), CheckBox5->isChecked());
            p.SetParam_Boolean(QStringLiteral("Close in Tray"), CheckBox6->isChecked());
            p.SetParam_Boolean(QStringLiteral("Start in Tray"), CheckBox10->isChecked());
            p.SetParam_Boolean(QStringLiteral("Colors display"), CheckBox7->isChecked());
            p.SetParam_Integer(QStringLiteral("Delay"), SpinEdit1->value());
            for (int n = 1; n <= 8; ++n)
                p.SetParam_Integer(deviceKeyName("Name device", n), CmDev[n - 1]->currentIndex());
            for (int n = 1; n <= 8; ++n)
                p.SetParam_Integer(deviceKeyName("Type device", n), CmTip[n - 1]->currentIndex());
            for (int n = 1; n <= 8; ++n)
                p.SetParam_String(deviceKeyName("Audio files device", n), RecorderFolders[n - 1]);
            p.SetParam_String(QStringLiteral("Port Kavro"), Ed2->text());
            p.SetParam_String(QStringLiteral("Kavro IP address"), Ed3->text());
        });
        ParamStore::FormatDT();

        // An existing logon entry is left as it is, wherever it points.
        if (CheckBox1->isChecked()) {
            // A written entry points at the application folder plus "Start"; turning automatic
            // start off deletes any entry of that name.
            if (!autostartEntryExists(RunValueName))
                writeAutostartEntry(RunValueName, m_ctx.storage.AppFolder + QStringLiteral("Start"));
        } else if (autostartEntryExists(RunValueName)) {
            deleteAutostartEntry(RunValueName);
        }
    } catch (const std::exception&) {
        qCWarning(lcUi) << "Cannot apply the options:" << currentErrorText();
        // what was applied and stored so far stays
    }
    if (!failure.isEmpty()) {
        // The reason appears under the translated heading ID0203.
        dlgstyle::warn(this, m_ctx.GetTranslation(QStringLiteral("ID0203")), failure);
        return;
    }
    accept();
}

void TOptiuni::AdvSmoothButton2Click() {
    // Cancel undoes edits by reloading the previews and widths from what is in force and the other
    // controls from stored parameters, then closes.
    previewsFromStyles();
    widthsFromGrid();
    Citeste();
    reject();
}

void TOptiuni::AdvSmoothButton3Click() {
    // Only the controls of the current page are reset, and nothing is stored until OK; the
    // recorders page has no reset.
    QWidget* page = AdvSmoothTabPager1->currentWidget();
    if (page == page1) {
        for (int i = 1; i <= 4; ++i)
            setPreview(i, initialPreview(i));
        CheckBox7->setChecked(true);
    } else if (page == page2) {
        for (int n = 0; n < 8; ++n)
            UpDown[n]->setValue(kInitialWidths[n]);
    } else if (page == page3) {
        // Boxes 1 to 4 go on and 5 and 6 off; the delay returns to 30, and the port and host
        // return to their build values.
        for (QCheckBox* b : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
            b->setChecked(true);
        CheckBox5->setChecked(false);
        CheckBox6->setChecked(false);
        SpinEdit1->setValue(30);
        Ed2->setText(QStringLiteral("1352"));
        Ed3->setText(QStringLiteral("127.0.0.1"));
    }
}

void TOptiuni::AdvSmoothButton12Click() {
    execModal(*m_alteSetari);
}

void TOptiuni::AdvSmoothButton13Click() {
    // The restart dialog runs only when m_restart has been set.
    if (m_restart)
        execModal(*m_restart);
}

void TOptiuni::pickStyleFont(int i) {
    DisplayStyle s = preview(i);
    // The picker edits a copy of the style, and the preview changes only when the picker returns
    // true.
    if (pickFont(s.font, s.fontColor))
        setPreview(i, s);
}

void TOptiuni::pickStyleBackground(int i) {
    DisplayStyle s = preview(i);
    if (pickColor(s.background)) {
        // An explicitly picked colour replaces the system background, so the flag is cleared.
        s.systemBackground = false;
        setPreview(i, s);
    }
}

void TOptiuni::pickDeviceFolder(int n) {
    QString& folder = RecorderFolders[n - 1];
    // An empty folder opens the picker at the file system root.
    const QString start = folder.isEmpty() ? QDir::rootPath() : folder;
    const QString caption =
        m_ctx.GetTranslation(QStringLiteral("ID0106")) + QLatin1Char(' ') + QString::number(n);
    QString chosen = pickFolder(caption, start);
    // A cancelled picker returns empty text and leaves the folder as it was.
    if (chosen.isEmpty())
        return;
    chosen = QDir::toNativeSeparators(chosen);
    // Stored folders always end in a separator; on Windows, a chosen C:/rec becomes C:\rec\.
    if (!chosen.endsWith(QDir::separator()))
        chosen += QDir::separator();
    folder = chosen;
}

// ---------------------------------------------------------------- channel maps

void TOptiuni::openDeviceMap(int n) {
    // Model index 0 (the first model name) or no selection (-1) opens no map.
    if (DeviceModel(n) <= 0)
        return;
    m_deviceId->setWindowTitle(Lbdev[n - 1]->text());
    m_deviceId->CurrentDeviceNumber = n;
    // The dialog's device type is 1-based, so type index 2 gives 3.
    m_deviceId->CurrentDeviceType = CmTip[n - 1]->currentIndex() + 1;
    // Clearing first means a slot with no stored key shows empty text instead of values left from
    // another device.
    StergeID();
    CitesteDevices(n);
    execModal(*m_deviceId);
}

void TOptiuni::StergeID() {
    m_deviceId->setTexts({});
}

void TOptiuni::CitesteDevices(int N) {
    ParamStore& p = m_ctx.params;
    // Slot k uses edit 2k-2 for the device and 2k-1 for the channel: slot 1 is Edit[0] and
    // Edit[1], and slot 3 is Edit[4] and Edit[5].
    for (int k = 1; k <= devicemap::Slots; ++k) {
        const QString dk = devicemap::deviceKey(N, k);
        if (p.Param_Exists(dk))
            m_deviceId->Edit[2 * k - 2]->setText(p.GetParam_String(dk, QString()));
        const QString ck = devicemap::channelKey(N, k);
        if (p.Param_Exists(ck))
            m_deviceId->Edit[2 * k - 1]->setText(p.GetParam_String(ck, QString()));
    }
}

bool TOptiuni::ScrieDevices(int N) {
    ParamStore& p = m_ctx.params;
    // Every slot is written in one storeTogether call, empty edits included.
    const QString failure = p.storeTogether([&] {
        for (int k = 1; k <= devicemap::Slots; ++k) {
            p.SetParam_String(devicemap::deviceKey(N, k), m_deviceId->Edit[2 * k - 2]->text());
            p.SetParam_String(devicemap::channelKey(N, k), m_deviceId->Edit[2 * k - 1]->text());
        }
    });
    if (failure.isEmpty())
        return true;
    // The warning is parented to the map dialog, and false goes back through the store hook.
    dlgstyle::warn(m_deviceId, m_ctx.GetTranslation(QStringLiteral("ID0203")), failure);
    return false;
}

// ---------------------------------------------------------------- translations

void TOptiuni::applyTranslations() {
    const auto T = [this](int id) {
        // Keys are "ID" followed by the number padded to four digits: 52 gives "ID0052".
        return m_ctx.GetTranslation(QStringLiteral("ID%1").arg(id, 4, 10, QLatin1Char('0')));
    };
    setWindowTitle(T(52));
    QWidget* pages[4] = {page1, page2, page3, page4};
    // Tab texts are set per page through indexOf, because the tabs may have been moved.
    for (int i = 0; i < 4; ++i)
        AdvSmoothTabPager1->setTabText(AdvSmoothTabPager1->indexOf(pages[i]), T(81 + i));
    Label2->setText(T(85));
    Label4->setText(T(86));
    Label6->setText(T(87));
    Label8->setText(T(88));
    Label1->setText(T(89));
    Label27->setText(T(90));
    Label3->setText(T(91));
    Label28->setText(T(90));
    Label5->setText(T(92));
    Label29->setText(T(90));
    Label7->setText(T(93));
    Label30->setText(T(90));
    CheckBox7->setText(T(94));
    // Label19, Label20, Label21, Label22, Label23, Label32, Label24, Label9
    for (int n = 0; n < 8; ++n)
        ColumnLabel[n]->setText(T(29 + n));
    QCheckBox* boxes[6] = {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6};
    for (int i = 0; i < 6; ++i)
        boxes[i]->setText(T(95 + i));
    CheckBox10->setText(T(101));
    Label10->setText(T(103));
    Label11->setText(T(104));
    for (int n = 1; n <= 8; ++n) {
        // Device and type labels take a translated word followed by the 1-based device number.
        Lbdev[n - 1]->setText(T(73) + QLatin1Char(' ') + QString::number(n));
        Lbtip[n - 1]->setText(T(102) + QLatin1Char(' ') + QString::number(n));
        FolderButton[n - 1]->setText(T(105));
    }
    AdvSmoothButton12->setText(T(167));
    AdvSmoothButton13->setText(T(168));
    AdvSmoothButton1->setText(T(117));
    AdvSmoothButton2->setText(T(42));
    AdvSmoothButton3->setText(T(118));

    QStringList models;
    for (int id = 107; id <= 113; ++id)
        models << T(id);
    const QStringList types = {T(64), T(65), T(165), T(166)};
    for (int n = 0; n < 8; ++n) {
        // refill keeps each list's selected index, so a language change keeps the chosen model and
        // type.
        refill(CmDev[n], models);
        refill(CmTip[n], types);
    }
}
