#pragma once

#include "core/callviewspaint.h"

#include <QIcon>
#include <QStyledItemDelegate>

#include <functional>

struct MainState;

// Draws the cells of the call-log grid by the painting rules: the current cell light yellow in
// bold navy, the rows in their display styles ("Colors display" on) or in alternating blues, and
// the recording icons over the call-type cell. The grid's model is a db::DatasetModel over a
// dataset with the CallLogEntry fields.
class CallDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    CallDelegate(const MainState& styles, QObject* parent = nullptr);

    // Read at every cell; unset hooks read as off and as no recording playing.
    std::function<bool()> ColorsDisplay;
    std::function<QString()> PlayingRecordingId;
    QIcon RecordingIcon;
    QIcon PlayingIcon;

    // How a cell is drawn: the grid's font comes from the option, the rest from its row.
    CellLook lookOf(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    const MainState& m_styles;
};
