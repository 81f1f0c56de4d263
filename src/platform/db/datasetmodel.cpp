/*
 * Presents a dataset as a flat table for Qt views. setDataset ties the model to the dataset's
 * signals. reload, run inside a model reset, rebuilds the list mapping each grid column to a
 * visible field and notes whether a row is being inserted. data reads that pending row from the
 * dataset's current values and every other row from its stored rows.
 */
#include "platform/db/datasetmodel.h"

namespace db {

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

void DatasetModel::setDataset(Dataset* ds) {
    // The old dataset's signals are cut first, so it can no longer reset this model.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    if (m_ds) {
        connect(m_ds, &Dataset::dataChanged, this, &DatasetModel::reload);
        connect(m_ds, &Dataset::activeChanged, this, &DatasetModel::reload);
        connect(m_ds, &Dataset::stateChanged, this, &DatasetModel::stateChanged);
        connect(m_ds, &Dataset::valueChanged, this, &DatasetModel::pendingValuesChanged);
    }
    // Runs for a null dataset as well, leaving no columns and no rows.
    reload();
}

void DatasetModel::reload() {
    beginResetModel();
    m_columns.clear();
    // Fields whose visibility is [yes, no, yes] give m_columns [0, 2], so grid column 1 shows
    // field 2.
    if (m_ds && m_ds->active()) {
        const QList<FieldDef>& fields = m_ds->fieldDefs();
        for (int i = 0; i < fields.size(); ++i)
            if (fields.at(i).visible)
                m_columns.append(i);
    }
    m_inserting = m_ds && m_ds->state() == Dataset::State::Insert;
    endResetModel();
}

// The row being inserted comes and goes with a reset, so a view keeps no current row pointing
// at it and no current row moves to another by itself.
void DatasetModel::stateChanged() {
    // Other state changes leave the grid as it is.
    if (m_inserting != (m_ds && m_ds->state() == Dataset::State::Insert))
        reload();
}

// The row being inserted shows its values as they are set.
void DatasetModel::pendingValuesChanged() {
    const int row = pendingRow();
    // With no visible columns, index(row, -1) would be invalid, so nothing is signalled.
    if (row >= 0 && !m_columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

int DatasetModel::columnOfField(const QString& name) const {
    if (!m_ds)
        return -1;
    // Also -1 when the field exists but is hidden, since its index is not in m_columns.
    return int(m_columns.indexOf(m_ds->fieldIndex(name)));
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_ds || !m_ds->active())
        return 0;
    // With 5 stored records during an insert, rows 0 to 4 are stored and row 5 is pendingRow().
    return m_ds->recordCount() + (m_inserting ? 1 : 0);
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!m_ds || !index.isValid() || index.column() >= m_columns.size())
        return {};
    const int fi = m_columns.at(index.column());
    const FieldDef& f = m_ds->fieldDefs().at(fi);
    // Only evaluated for the display and edit roles.
    const auto value = [&] {
        return index.row() == pendingRow() ? m_ds->value(fi) : m_ds->rowValue(index.row(), fi);
    };
    switch (role) {
    case Qt::DisplayRole:
        return displayText(f, value());
    case Qt::EditRole:
        return value();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(f.alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!m_ds || orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const FieldDef& f = m_ds->fieldDefs().at(m_columns.at(section));
    if (role == Qt::DisplayRole)
        return f.label.isEmpty() ? f.name : f.label;
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace db
