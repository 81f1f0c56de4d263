/*
 * Builds one ribbon group as a frame holding a vertical column: a row of large tool buttons, each
 * bound to its QAction, above a centred caption label. The caption text lives only in the label,
 * so caption() reads back what setCaption wrote.
 */
#include "mainwindow/ribbon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

RibbonGroup::RibbonGroup(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 0);
    column->setSpacing(0);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(2);
    // Stretch 1 gives the button row any extra height.
    column->addLayout(m_buttons, 1);
    m_caption = new QLabel(this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setObjectName(QStringLiteral("RibbonGroupCaption"));
    // Reserves one line of text plus two pixels even while the caption is empty, so groups keep
    // their buttons at the same height.
    m_caption->setMinimumHeight(m_caption->fontMetrics().height() + 2);
    column->addWidget(m_caption);
}

QToolButton* RibbonGroup::addCommand(QAction* action) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumWidth(64);
    m_buttons->addWidget(button);
    return button;
}

void RibbonGroup::setCaption(const QString& caption) {
    m_caption->setText(caption);
}

QString RibbonGroup::caption() const {
    return m_caption->text();
}
