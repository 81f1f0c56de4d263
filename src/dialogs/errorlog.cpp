/*
 * Shows a read-only, timestamped event log in a window that opens maximized, with one button that
 * clears the log and one that closes the window. Evenimente appends each line, and every change to
 * the text runs Memo1Change, which trims the oldest lines. applyTranslations replaces the fixed
 * title and captions only when the dialog was built with an AppContext.
 */
#include "dialogs/errorlog.h"

#include "core/appcontext.h"
#include "core/paramstore.h"
#include "dialogs/dialogstyle.h"
#include "platform/formats/formats.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

// Delegates to the plain constructor to build the widgets, then stores the context; the translated
// texts appear only after applyTranslations is called.
TErrorLog::TErrorLog(AppContext& ctx, QWidget* parent) : TErrorLog(parent) {
    m_ctx = &ctx;
}

TErrorLog::TErrorLog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TErrorLog"));
    setWindowTitle(QStringLiteral("Evenimente"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The size the window takes when it leaves the maximized state.
    resize(900, 560);
    setWindowState(Qt::WindowMaximized);
    dlgstyle::paintDialog(this);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setBold(true);
    Memo1->setFont(font);
    QPalette p = Memo1->palette();
    p.setColor(QPalette::Base, QColor(0xDC, 0xEA, 0xFA));
    p.setColor(QPalette::Text, QColor(0x00, 0x00, 0x80));
    Memo1->setPalette(p);

    AdvSmoothButton1 = new TAdvSmoothButton(QStringLiteral("Şterge"), this);
    AdvSmoothButton1->setObjectName(QStringLiteral("AdvSmoothButton1"));
    AdvSmoothButton2 = new TAdvSmoothButton(QStringLiteral("Închide"), this);
    AdvSmoothButton2->setObjectName(QStringLiteral("AdvSmoothButton2"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AdvSmoothButton1);
    buttons->addWidget(AdvSmoothButton2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);

    // Every append and every clear ends in Memo1Change, so the line limit holds however the text
    // changed.
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TErrorLog::Memo1Change);
    connect(AdvSmoothButton1, &QPushButton::clicked, this, &TErrorLog::AdvSmoothButton1Click);
    connect(AdvSmoothButton2, &QPushButton::clicked, this, &QDialog::close);
}

void TErrorLog::applyTranslations() {
    if (!m_ctx)
        return;
    setWindowTitle(m_ctx->GetTranslation(QStringLiteral("ID0179")));
    AdvSmoothButton1->setText(m_ctx->GetTranslation(QStringLiteral("ID0184")));
    AdvSmoothButton2->setText(m_ctx->GetTranslation(QStringLiteral("ID0042")));
}

void TErrorLog::Evenimente(const QString& text) {
    ParamStore::FormatDT();
    const QDateTime now = QDateTime::currentDateTime();
    Memo1->appendPlainText(QStringLiteral("[") + fmt::dateText(now.date()) + QLatin1Char(' ') +
                           fmt::timeText(now.time()) + QStringLiteral("] = ") + text);
}

// An empty document still has one block, so this check makes an empty log count 0 instead of 1.
int TErrorLog::lineCount() const {
    return Memo1->document()->isEmpty() ? 0 : Memo1->document()->blockCount();
}

QStringList TErrorLog::lines() const {
    QStringList out;
    if (Memo1->document()->isEmpty())
        return out;
    for (QTextBlock b = Memo1->document()->begin(); b.isValid(); b = b.next())
        out.append(b.text());
    return out;
}

// Removing text emits textChanged again inside this call; m_trimming stops that nested call from
// trimming a second time.
void TErrorLog::Memo1Change() {
    if (m_trimming)
        return;
    const int count = lineCount();
    if (count < TrimAt)
        return;
    m_trimming = true;
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::Start);
    // From the start, moving count - KeepLines blocks selects whole lines with their line breaks:
    // at 250 lines the cursor moves 50 blocks, and removing the selection leaves the newest 200.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count - KeepLines);
    cursor.removeSelectedText();
    m_trimming = false;
}

// Clearing also runs Memo1Change, which finds 0 lines and does nothing.
void TErrorLog::AdvSmoothButton1Click() {
    Memo1->clear();
}
