/*
 * Holds the shared dialog helpers and the behaviour of the styled base classes. TFormDialog hooks
 * FormShow into showing and FormClose into done. TAdvSmoothButton restyles itself from the stored
 * normal and hover colours on entering, leaving and hiding, and when its window is blocked or
 * unblocked; lightIf skips restyles that would change nothing.
 */
#include "dialogs/dialogstyle.h"

#include "core/mainstate.h"
#include "platform/db/datasetmodel.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableView>

namespace dlgstyle {

void paintDialog(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colorFromStored(SkyBlue));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void warn(QWidget* window, const QString& text, const QString& reason) {
    // An empty reason shows the text alone, with no trailing line break.
    QMessageBox::warning(window, window->windowTitle(),
                         reason.isEmpty() ? text : text + QLatin1Char('\n') + reason);
}

QSpinBox* upDown(QWidget* parent, const QString& upDownName, const QString& editName, int min, int max,
                 QLineEdit** edit) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(upDownName);
    spin->setRange(min, max);
    // The spin box's own line edit is renamed so it can be found by editName, and is handed back
    // to the caller.
    QLineEdit* inner = spin->findChild<QLineEdit*>();
    inner->setObjectName(editName);
    *edit = inner;
    return spin;
}

QHBoxLayout* settingsButtons(QWidget* dialog, TAdvSmoothButton*& set, TAdvSmoothButton*& cancel,
                             TAdvSmoothButton*& reset) {
    set = new TAdvSmoothButton(QStringLiteral("Setează"), dialog);
    cancel = new TAdvSmoothButton(QStringLiteral("Renunţă"), dialog);
    reset = new TAdvSmoothButton(QStringLiteral("Iniţializare"), dialog);
    set->setObjectName(QStringLiteral("AdvSmoothButton1"));
    cancel->setObjectName(QStringLiteral("AdvSmoothButton2"));
    reset->setObjectName(QStringLiteral("AdvSmoothButton3"));
    auto* row = new QHBoxLayout;
    row->addWidget(set);
    row->addWidget(cancel);
    row->addStretch();
    row->addWidget(reset);
    return row;
}

// The model takes parent as its QObject parent, so it is destroyed together with the dialog's
// widgets.
QTableView* datasetGrid(QWidget* parent, db::Dataset& dataset, db::DatasetModel** model) {
    *model = new db::DatasetModel(parent);
    (*model)->setObjectName(QStringLiteral("DataSource1"));
    (*model)->setDataset(&dataset);
    auto* grid = new QTableView(parent);
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->setModel(*model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    return grid;
}

} // namespace dlgstyle

void TFormDialog::showEvent(QShowEvent* e) {
    // A window restored by the window system is not shown anew.
    if (!e->spontaneous())
        FormShow();
    // FormShow runs before the base show handling, so the controls are filled first.
    QDialog::showEvent(e);
}

void TFormDialog::done(int r) {
    // QDialog's accept and reject both end in done, so FormClose runs for either, before the base
    // call hides the window.
    FormClose();
    QDialog::done(r);
}

TAdvSmoothButton::TAdvSmoothButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // No focus and no auto-default, so pressing Enter in a dialog does not click one of these
    // buttons by itself.
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setMinimumHeight(30);
    setColor(colorFromStored(dlgstyle::ButtonNormal));
}

void TAdvSmoothButton::setColor(const QColor& c) {
    // The colour is kept so lightIf can tell whether a restyle is needed; the border and the
    // pressed fill share one darker shade.
    m_color = c;
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black; border: 1px solid %2;"
                                 " border-radius: 8px; padding: 4px 14px; }"
                                 " QPushButton:pressed { background-color: %2; }")
                      .arg(c.name(), c.darker(140).name()));
}

void TAdvSmoothButton::enterEvent(QEnterEvent* e) {
    setColor(colorFromStored(dlgstyle::ButtonHover));
    QPushButton::enterEvent(e);
}

void TAdvSmoothButton::leaveEvent(QEvent* e) {
    setColor(colorFromStored(dlgstyle::ButtonNormal));
    QPushButton::leaveEvent(e);
}

// A window that hides sends no leave to the button under the mouse; it opens again unlit.
void TAdvSmoothButton::hideEvent(QHideEvent* e) {
    setColor(colorFromStored(dlgstyle::ButtonNormal));
    QPushButton::hideEvent(e);
}

// A window blocked by a modal one (a picker, a message box) hears no leave either: the button is
// unlit while it is blocked, and lit again afterwards only if the pointer is over it.
bool TAdvSmoothButton::event(QEvent* e) {
    if (e->type() == QEvent::WindowBlocked)
        lightIf(false);
    else if (e->type() == QEvent::WindowUnblocked)
        lightIf(isEnabled() && rect().contains(mapFromGlobal(QCursor::pos())));
    return QPushButton::event(e);
}

void TAdvSmoothButton::lightIf(bool hover) {
    const QColor c = colorFromStored(hover ? dlgstyle::ButtonHover : dlgstyle::ButtonNormal);
    // Setting a style sheet re-polishes the button, so an unchanged colour is left alone.
    if (c != m_color)
        setColor(c);
}

void TClickLabel::mousePressEvent(QMouseEvent* e) {
    // Only the left button emits clicked; every press still reaches QLabel's own handling.
    if (e->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(e);
}
