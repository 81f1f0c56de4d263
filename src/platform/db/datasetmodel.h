#pragma once

#include "platform/db/dataset.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace db {

// Feeds a grid from a dataset: one column per visible field, titled by its display label. A row
// being inserted shows as one more row after the last until it is posted or cancelled.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(QObject* parent = nullptr);

    Dataset* dataset() const { return m_ds; }
    void setDataset(Dataset* ds);
    // The field shown in a grid column, -1 when there is none.
    int fieldOfColumn(int column) const {
        return column >= 0 && column < m_columns.size() ? m_columns.at(column) : -1;
    }
    int columnOfField(const QString& name) const;
    // Re-reads the visible columns and the rows.
    void reload();
    // The grid row of the row being inserted, -1 when none is.
    int pendingRow() const { return m_inserting && m_ds ? m_ds->recordCount() : -1; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void stateChanged();
    void pendingValuesChanged();

    QPointer<Dataset> m_ds;
    QList<int> m_columns;
    bool m_inserting = false;
};

} // namespace db
