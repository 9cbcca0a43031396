#pragma once
// The history grid's rows as a table model: the column titles in the header, one row per listed
// record and the grid's empty last row below them. Replaced whole by each listing, so a full area
// of 13,016 records lists without a row being inserted one by one. The records are kept decoded
// and a row's text is made when the view asks for it (the rows on screen), kept for the rows
// asked for lately.
#include "model/HistoryRecord.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QList>
#include <QStringList>
#include <vector>

namespace conf {

class HistoryTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setTitles(const QStringList& titles);
    // Rows as text (tests, and lists that are not records).
    void setRows(QList<QStringList> rows);
    // The listed records, newest first, each shown with its number.
    void setRecords(std::vector<HistoryRecord> records);
    const QStringList& titles() const { return m_titles; }
    // Every row's text, as saved: made now for records not shown yet.
    QList<QStringList> rows() const;
    int listedRows() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const QStringList& rowText(int row) const;

    QStringList m_titles;
    QList<QStringList> m_rows;
    std::vector<HistoryRecord> m_records;
    mutable QCache<int, QStringList> m_shown{4096};
    mutable HistoryDateCache m_dates;
};

} // namespace conf
