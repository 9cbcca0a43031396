#pragma once
// The monitor's two-column list ("Par", "Value") over the variable table: one row per variable,
// the name from the table and the value text kept here, as the operator sees and edits it.
#include <QAbstractTableModel>
#include <QStringList>

namespace monitor {

class TProtocol;

class TValueListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TValueListModel(TProtocol& protocol, QObject* parent = nullptr);

    // One row per variable 1..Count, every value empty.
    void Rebuild();
    // Value text of variable row (1-based); empty outside the list.
    QString ValueText(int row) const;
    // Changes the text; views hear of it only when it differs.
    void SetValueText(int row, const QString& text);
    // The name cells are drawn again (a variable was enabled or disabled).
    void RedrawNames();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TProtocol& m_protocol;
    QStringList m_values; // element 0 is variable 1
};

} // namespace monitor
