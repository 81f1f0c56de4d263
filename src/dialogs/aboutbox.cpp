/*
 * Builds the about dialog: it reads the web and mail addresses from a text resource and shows the
 * icon, product name and version in navy. Clicking the icon or the first link opens the web
 * address, and the second link starts a mail message to the mail address. Texts in the interface
 * language replace the built-in Romanian ones only when applyTranslations is called.
 */
#include "dialogs/aboutbox.h"

#include "core/appcontext.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/icons.h"
#include "platform/shell/shell.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The resources live in the library; a program must ask for them to be linked in.
static void initResources() {
    Q_INIT_RESOURCE(linvaro);
}

namespace {

const QColor Navy(0x00, 0x00, 0x80);

// The maker's addresses ship with the program as "Web" and "Mail" lines of key TAB value.
void readAddresses(QString& web, QString& mail) {
    initResources();
    QFile f(QStringLiteral(":/linvaro/about.tsv"));
    // A missing resource leaves both addresses as they were, which is empty for a new dialog.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Each line is split at its first tab: the part before it is the key and the rest is the
    // value, both trimmed, so "Web<TAB>x" sets web to "x". Unknown keys are ignored, and a key
    // that repeats keeps its last value.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('\t'), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char('\t'), 1).trimmed();
        if (key == QLatin1String("Web"))
            web = value;
        else if (key == QLatin1String("Mail"))
            mail = value;
    }
}

void paintNavy(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Navy);
    label->setPalette(p);
    // Centred as well, since every label painted navy sits alone in its row of the vertical
    // layout.
    label->setAlignment(Qt::AlignCenter);
}

TClickLabel* linkLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new TClickLabel(text, parent);
    label->setObjectName(name);
    label->setCursor(Qt::PointingHandCursor);
    QFont f = label->font();
    f.setUnderline(true);
    label->setFont(f);
    paintNavy(label);
    return label;
}

} // namespace

TAboutbox::TAboutbox(AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TAboutbox"));
    setWindowTitle(QStringLiteral("Despre ..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dlgstyle::paintDialog(this);
    // Read before the link labels are made, since those take their text from the addresses.
    readAddresses(m_web, m_mail);

    Image1 = new TClickLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(icons::icon(QStringLiteral("app")).pixmap(96, 96));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setCursor(Qt::PointingHandCursor);

    ProductName = new QLabel(QStringLiteral("Linvaro"), this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big(QStringLiteral("Arial Black"));
    big.setPixelSize(24);
    big.setBold(true);
    ProductName->setFont(big);
    paintNavy(ProductName);

    Version = new QLabel(QStringLiteral("Versiunea 2.5"), this);
    Version->setObjectName(QStringLiteral("Version"));
    paintNavy(Version);

    Label1 = linkLabel(m_web, QStringLiteral("Label1"), this);
    Label2 = linkLabel(m_mail, QStringLiteral("Label2"), this);

    AdvSmoothButton1 = new TAdvSmoothButton(QStringLiteral("Bine"), this);
    AdvSmoothButton1->setObjectName(QStringLiteral("AdvSmoothButton1"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AdvSmoothButton1);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 20, 32, 16);
    layout->addWidget(Image1);
    layout->addWidget(ProductName);
    layout->addWidget(Version);
    layout->addSpacing(10);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // The dialog takes the size its contents need and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Image1, &TClickLabel::clicked, this, &TAboutbox::Image1Click);
    // The web address label opens the same page as the icon.
    connect(Label1, &TClickLabel::clicked, this, &TAboutbox::Image1Click);
    connect(Label2, &TClickLabel::clicked, this, &TAboutbox::Label2Click);
    // "Bine" ends with result 1; closing from the title bar rejects instead.
    connect(AdvSmoothButton1, &QPushButton::clicked, this, [this] { done(1); });
}

void TAboutbox::applyTranslations() {
    setWindowTitle(m_ctx.GetTranslation(QStringLiteral("ID0048")));
    // The version number is appended to the translated word, so only the word changes with the
    // language.
    Version->setText(m_ctx.GetTranslation(QStringLiteral("ID0037")) + QStringLiteral(" 2.5"));
    AdvSmoothButton1->setText(m_ctx.GetTranslation(QStringLiteral("ID0041")));
}

void TAboutbox::Image1Click() {
    ShellOpen(m_web, {}, ShowCommand::Hidden);
}

void TAboutbox::Label2Click() {
    ShellOpen(QStringLiteral("mailto:") + m_mail, {}, ShowCommand::Hidden);
}
