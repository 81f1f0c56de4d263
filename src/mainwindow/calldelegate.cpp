/*
 * Paints the call-log grid's cells. Two helpers read the current row through the model's dataset.
 * lookOf gathers the row's facts and the selection state, and paintCell turns them into a look
 * using the shared styles. paint draws a copy of the option dressed in that look, then lays a
 * recording icon over the cell when the look asks for one.
 */
#include "mainwindow/calldelegate.h"

#include "core/mainstate.h"
#include "platform/db/datasetmodel.h"

#include <QApplication>
#include <QPainter>

namespace {

// Empty when the view's model is not a db::DatasetModel or has no dataset.
QString rowText(const QModelIndex& index, const char* field) {
    const auto* model = qobject_cast<const db::DatasetModel*>(index.model());
    db::Dataset* ds = model ? model->dataset() : nullptr;
    if (!ds)
        return {};
    return ds->rowValue(index.row(), ds->fieldIndex(QLatin1String(field))).toString();
}

// True only for the column that shows the dataset's field C8.
bool isCallTypeColumn(const QModelIndex& index) {
    const auto* model = qobject_cast<const db::DatasetModel*>(index.model());
    db::Dataset* ds = model ? model->dataset() : nullptr;
    return ds && model->fieldOfColumn(index.column()) == ds->fieldIndex(QStringLiteral("C8"));
}

} // namespace

CallDelegate::CallDelegate(const MainState& styles, QObject* parent)
    : QStyledItemDelegate(parent), m_styles(styles) {}

CellLook CallDelegate::lookOf(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    CellFacts facts;
    // An unset hook counts as off.
    facts.colorsDisplay = ColorsDisplay && ColorsDisplay();
    facts.code = rowText(index, "C10");
    // One-based: the model's first row is number 1.
    facts.rowNumber = index.row() + 1;
    facts.selected = option.state & QStyle::State_Selected;
    facts.callTypeField = isCallTypeColumn(index);
    // The recording fields are read only for the call-type cell; every other cell leaves them
    // empty.
    if (facts.callTypeField) {
        facts.recordingId = rowText(index, "C9");
        facts.playingRecordingId = PlayingRecordingId ? PlayingRecordingId() : QString();
    }
    return paintCell(facts, m_styles, gridCellLook(option.font));
}

// A recording's icon takes the place of the call-type label: the cell shows the icon alone,
// stretched over the whole cell.
void CallDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const CellLook look = lookOf(option, index);
    const QIcon* icon = look.icon == CellLook::Icon::Playing     ? &PlayingIcon
                        : look.icon == CellLook::Icon::Recording ? &RecordingIcon
                                                                 : nullptr;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The look already says how the current cell stands out; the style adds no highlight.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    opt.font = look.font;
    opt.fontMetrics = QFontMetrics(look.font);
    opt.palette.setColor(QPalette::Text, look.fontColor);
    opt.backgroundBrush = look.background;
    if (icon)
        opt.text.clear();
    // The background is filled first so that the style draws over the look's colour.
    painter->fillRect(opt.rect, look.background);
    const QWidget* widget = option.widget;
    // Without a widget, the application's style draws the cell.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // A missing or empty icon, or an empty cell, leaves the cell as the style drew it.
    if (!icon || icon->isNull() || !opt.rect.isValid())
        return;
    icon->paint(painter, opt.rect);
}
