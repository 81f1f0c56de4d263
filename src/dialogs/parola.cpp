/*
 * Builds the login dialog: an icon, a bold prompt, a name box and a masked password box, with
 * "Bine" and "Renunţă" buttons. "Bine", or Return in either box, copies both boxes into LoginName
 * and LoginPassword, sets LoginOk and accepts. "Renunţă" clears LoginOk and rejects. Every show
 * resets those results first.
 */
#include "dialogs/parola.h"

#include "core/appcontext.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/icons.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TParola::TParola(AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TParola"));
    setWindowTitle(QStringLiteral("Autentificare"));
    // Only these hints are set, so no minimize or maximize button is requested.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dlgstyle::paintDialog(this);

    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icons::icon(QStringLiteral("login")).pixmap(48, 48));
    iconLabel->setAlignment(Qt::AlignTop);

    Label3 = new QLabel(QStringLiteral("Introduceţi numele si parola"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    QFont bold = Label3->font();
    bold.setBold(true);
    Label3->setFont(bold);
    Label1 = new QLabel(QStringLiteral("Utilizator"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("Parolă"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    // Password mode masks only what is displayed; text() still returns the typed characters.
    Edit2->setEchoMode(QLineEdit::Password);
    for (QLineEdit* e : {Edit1, Edit2})
        e->setMinimumWidth(220);

    AdvSmoothButton1 = new TAdvSmoothButton(QStringLiteral("Bine"), this);
    AdvSmoothButton1->setObjectName(QStringLiteral("AdvSmoothButton1"));
    AdvSmoothButton2 = new TAdvSmoothButton(QStringLiteral("Renunţă"), this);
    AdvSmoothButton2->setObjectName(QStringLiteral("AdvSmoothButton2"));

    auto* fields = new QGridLayout;
    fields->addWidget(Label3, 0, 0, 1, 2);
    fields->addWidget(Label1, 1, 0);
    fields->addWidget(Edit1, 1, 1);
    fields->addWidget(Label2, 2, 0);
    fields->addWidget(Edit2, 2, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel);
    top->addSpacing(8);
    top->addLayout(fields, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AdvSmoothButton1);
    buttons->addWidget(AdvSmoothButton2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // A fixed-size constraint sizes the dialog to its layout's size hint and stops the user from
    // resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(AdvSmoothButton1, &QPushButton::clicked, this, &TParola::AdvSmoothButton1Click);
    connect(AdvSmoothButton2, &QPushButton::clicked, this, &TParola::AdvSmoothButton2Click);
    // Return in either box submits at once, even with the name box empty; nothing is checked here.
    connect(Edit1, &QLineEdit::returnPressed, this, &TParola::AdvSmoothButton1Click);
    connect(Edit2, &QLineEdit::returnPressed, this, &TParola::AdvSmoothButton1Click);
}

// Until this is called, the Romanian captions set in the constructor stay in place.
void TParola::applyTranslations() {
    setWindowTitle(m_ctx.GetTranslation(QStringLiteral("ID0053")));
    Label3->setText(m_ctx.GetTranslation(QStringLiteral("ID0119")));
    Label1->setText(m_ctx.GetTranslation(QStringLiteral("ID0120")));
    Label2->setText(m_ctx.GetTranslation(QStringLiteral("ID0121")));
    AdvSmoothButton1->setText(m_ctx.GetTranslation(QStringLiteral("ID0041")));
    AdvSmoothButton2->setText(m_ctx.GetTranslation(QStringLiteral("ID0042")));
}

// The boxes keep what was typed the last time; only the results start again.
void TParola::showEvent(QShowEvent* event) {
    // Results are reset on every show, so closing with the title-bar button after an earlier
    // success still leaves LoginOk false.
    LoginOk = false;
    LoginName.clear();
    LoginPassword.clear();
    QDialog::showEvent(event);
    Edit1->setFocus();
}

void TParola::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Each time the window becomes active again, focus returns to the name box, even if the
    // password box had it before.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Edit1->setFocus();
}

void TParola::AdvSmoothButton1Click() {
    LoginOk = true;
    LoginName = Edit1->text();
    LoginPassword = Edit2->text();
    // The results are stored before accept(), so they are already set when the modal exec returns.
    accept();
}

void TParola::AdvSmoothButton2Click() {
    LoginOk = false;
    reject();
}
