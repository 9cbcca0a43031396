#pragma once
// The history grid's rows as a table model: the column titles in the header, one row per listed
// record and the grid's empty last row below them. Replaced whole by each listing, so a full area
// of 13,016 records lists without a row being inserted one by one.
#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace conf {

class HistoryTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setTitles(const QStringList& titles);
    void setRows(QList<QStringList> rows);
    const QStringList& titles() const { return m_titles; }
    const QList<QStringList>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_titles;
    QList<QStringList> m_rows;
};

} // namespace conf
