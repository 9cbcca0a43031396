#pragma once
// The rows of a parameter list: a VAR's name on the left, its value as text on the right, whether
// the value is picked from a list, and whether the VAR's last single transfer failed (its name
// cell is then grey). The main list and the compare list each have one.
#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace conf {

class ParamListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Row
    {
        QString key;
        QString value;
        bool pickList = false;
        bool error = false;
    };

    explicit ParamListModel(bool editable, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit by the person: the text is stored and valueEdited tells the owner.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Changes by the program; they do not count as edits.
    void clearRows();
    // Row r (0-based) := row; the list grows to hold it.
    void setRow(int r, const Row& row);
    void setValue(int r, const QString& value);
    void setError(int r, bool error);

    const Row& row(int r) const { return m_rows.at(r); }
    // The first row with this key, -1 when none.
    int findKey(const QString& key) const;

Q_SIGNALS:
    void valueEdited(int row, const QString& text);

private:
    QList<Row> m_rows;
    bool m_editable;
};

} // namespace conf
