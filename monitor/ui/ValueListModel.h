#pragma once
// The monitor's two-column list ("Par", "Value") over the variable table: one row per variable,
// the name from the table and the value text kept here, as the operator sees and edits it.
#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

namespace monitor {

class TProtocol;
struct TLiveState;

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

    // The ages of the readings: a value the polling has not renewed for longer than it keeps
    // values current is drawn in the grey of disabled text, its tooltip saying how old it is.
    void SetReadingAges(const TLiveState* live, std::function<qint64()> nowMs);
    // Looks at the ages again (once a second): only cells that turned grey or back are drawn
    // again.
    void RefreshAges();
    // Variable row has just answered: its cell is current.
    void MarkCurrent(int row);
    // The value cell of variable row is drawn as a reading that is no longer current.
    bool IsStale(int row) const;
    // "read 13 s ago" (minutes past 2 minutes, hours past 2 hours).
    static QString AgeText(qint64 ageMs);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TProtocol& m_protocol;
    QStringList m_values; // element 0 is variable 1
    const TLiveState* m_live = nullptr;
    std::function<qint64()> m_nowMs;
    std::vector<bool> m_stale; // as last drawn; element 0 is variable 1
    bool staleAt(int row, qint64 nowMs) const;
    void setStale(int row, bool stale);
};

} // namespace monitor
