/*
 * Builds nine navigator buttons, each with a glyph painted in code and a style sheet shaded from
 * the stored button colours, and sends every click through BtnClick to the dataset set by
 * setDataSource. updateButtons decides which buttons are enabled from the dataset's active flag,
 * state, record count and record number. It runs after construction, after each data-source
 * change, after each handled click and on four dataset signals.
 */
#include "dialogs/datanavigator.h"

#include "core/logging.h"
#include "core/mainstate.h"
#include "dialogs/dialogstyle.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// Indexed by Button value, so this order must follow the enum; each entry becomes its button's
// object name.
const char* const kNames[] = {"nbFirst",  "nbPrior", "nbNext",   "nbLast",   "nbInsert",
                              "nbDelete", "nbPost",  "nbCancel", "nbRefresh"};

// The glyph of a button, drawn in navy on a transparent 20 x 20 square.
QIcon glyph(TDBNavigator::Button b) {
    // The pixmap is twice the icon size and the painter scales by 2, so glyphs are drawn in 20 x
    // 20 coordinates.
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    const QColor navy(0x00, 0x00, 0x80);
    // Fills a triangle pointing to (tip, 10) from a vertical base at x = base, y 4 to 16: Prior's
    // triangle(5, 14) points left, Next's triangle(15, 6) points right.
    const auto triangle = [&](qreal tip, qreal base) {
        QPainterPath path;
        path.moveTo(tip, 10);
        path.lineTo(base, 4);
        path.lineTo(base, 16);
        path.closeSubpath();
        p.fillPath(path, navy);
    };
    const QPen line(navy, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (b) {
    case TDBNavigator::nbFirst:
        p.fillRect(QRectF(4, 4, 2.5, 12), navy);
        triangle(7, 15);
        break;
    case TDBNavigator::nbPrior:
        triangle(5, 14);
        break;
    case TDBNavigator::nbNext:
        triangle(15, 6);
        break;
    case TDBNavigator::nbLast:
        triangle(13, 5);
        p.fillRect(QRectF(13.5, 4, 2.5, 12), navy);
        break;
    case TDBNavigator::nbInsert:
        p.setPen(line);
        p.drawLine(QPointF(10, 4), QPointF(10, 16));
        p.drawLine(QPointF(4, 10), QPointF(16, 10));
        break;
    case TDBNavigator::nbDelete:
        p.setPen(line);
        p.drawLine(QPointF(4, 10), QPointF(16, 10));
        break;
    case TDBNavigator::nbPost:
        p.setPen(line);
        p.drawPolyline(QPolygonF({QPointF(4, 10), QPointF(8.5, 15), QPointF(16, 5)}));
        break;
    case TDBNavigator::nbCancel:
        p.setPen(line);
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
        break;
    case TDBNavigator::nbRefresh: {
        p.setPen(QPen(navy, 2.2, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree: the arc starts at 60 degrees and spans 290,
        // leaving a gap at the upper right beside the arrow head.
        p.drawArc(QRectF(4, 4, 12, 12), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(10, 1.5);
        head.lineTo(15, 4.5);
        head.lineTo(10, 7.5);
        head.closeSubpath();
        p.fillPath(head, navy);
        break;
    }
    }
    p.end();
    return QIcon(pm);
}

} // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(2);
    const QColor normal = colorFromStored(dlgstyle::ButtonNormal);
    const QColor hover = colorFromStored(dlgstyle::ButtonHover);
    // Border and pressed background share the darkest shade (%3); disabled buttons use paler
    // shades of the normal colour.
    const QString look =
        QStringLiteral(
            "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2);"
            " border: 1px solid %3; border-radius: 4px; }"
            " QPushButton:hover { background: %4; }"
            " QPushButton:pressed { background: %3; }"
            " QPushButton:disabled { background: %5; border-color: %6; }")
            .arg(normal.lighter(135).name(), normal.name(), normal.darker(140).name(), hover.name(),
                 normal.lighter(170).name(), normal.lighter(120).name());
    for (int b = nbFirst; b <= nbRefresh; ++b) {
        auto* button = new QPushButton(this);
        button->setObjectName(QLatin1String(kNames[b]));
        button->setIcon(glyph(Button(b)));
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(40, 30);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(look);
        connect(button, &QPushButton::clicked, this, [this, b] { BtnClick(Button(b)); });
        row->addWidget(button);
        m_buttons[b] = button;
    }
    row->addStretch();
    // The default asker shows the window's title and treats only Ok as consent to delete.
    confirm = [this](const QString& question) {
        return QMessageBox::question(this, window()->windowTitle(), question,
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    // With no data source yet, every button starts disabled.
    updateButtons();
}

void TDBNavigator::setDataSource(db::Dataset* ds) {
    // Cuts the old dataset's connections so it no longer refreshes these buttons.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    if (ds) {
        for (auto signal :
             {&db::Dataset::currentChanged, &db::Dataset::dataChanged, &db::Dataset::stateChanged})
            connect(ds, signal, this, &TDBNavigator::updateButtons);
        connect(ds, &db::Dataset::activeChanged, this, &TDBNavigator::updateButtons);
    }
    updateButtons();
}

void TDBNavigator::updateButtons() {
    // m_ds is a QPointer, so a dataset destroyed elsewhere reads as null and the whole row turns
    // off.
    const bool active = m_ds && m_ds->active();
    const bool editing =
        active && (m_ds->state() == db::Dataset::State::Edit || m_ds->state() == db::Dataset::State::Insert);
    const int count = active ? m_ds->recordCount() : 0;
    const int at = active ? m_ds->recNo() : 0;
    // At record 1 of 5, First and Prior are off and Next and Last on; at 5 of 5 it is the reverse.
    // Delete stays on while rows exist or a change is pending.
    m_buttons[nbFirst]->setEnabled(at > 1);
    m_buttons[nbPrior]->setEnabled(at > 1);
    m_buttons[nbNext]->setEnabled(active && at < count);
    m_buttons[nbLast]->setEnabled(active && at < count);
    m_buttons[nbInsert]->setEnabled(active);
    m_buttons[nbDelete]->setEnabled(count > 0 || editing);
    m_buttons[nbPost]->setEnabled(editing);
    m_buttons[nbCancel]->setEnabled(editing);
    m_buttons[nbRefresh]->setEnabled(active);
}

void TDBNavigator::BtnClick(Button b) {
    if (!m_ds)
        return;
    db::Dataset& ds = *m_ds;
    try {
        switch (b) {
        case nbFirst:
            ds.first();
            break;
        case nbPrior:
            ds.prior();
            break;
        case nbNext:
            ds.next();
            break;
        case nbLast:
            ds.last();
            break;
        case nbInsert:
            // When set, the callback replaces the append entirely.
            if (OnBtnInsert)
                OnBtnInsert();
            else
                ds.append();
            break;
        case nbDelete:
            if (confirm(DeleteQuestion))
                ds.remove();
            break;
        case nbPost:
            ds.post();
            break;
        case nbCancel:
            ds.cancel();
            break;
        case nbRefresh:
            // Any pending change is posted before the data is re-read.
            ds.post();
            ds.refresh();
            break;
        }
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Navigator button" << int(b) << "failed:" << currentErrorText();
        // the dataset has cancelled its pending change
    }
    updateButtons();
}
