#include "ui/ValueListModel.h"
#include "core/UCommands.h"

#include <QApplication>
#include <QPalette>

namespace monitor {

TValueListModel::TValueListModel(TProtocol& protocol, QObject* parent)
    : QAbstractTableModel(parent), m_protocol(protocol)
{}

void TValueListModel::Rebuild()
{
    beginResetModel();
    m_values = QStringList();
    for (int i = 0; i < m_protocol.Count; ++i)
        m_values.append(QString());
    endResetModel();
}

QString TValueListModel::ValueText(int row) const
{
    return (row >= 1 && row <= m_values.size()) ? m_values.at(row - 1) : QString();
}

void TValueListModel::SetValueText(int row, const QString& text)
{
    if (row < 1 || row > m_values.size() || m_values.at(row - 1) == text)
        return;
    m_values[row - 1] = text;
    const QModelIndex cell = index(row - 1, 1);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}

void TValueListModel::RedrawNames()
{
    if (!m_values.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_values.size()) - 1, 0), {Qt::BackgroundRole});
}

int TValueListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_values.size());
}

int TValueListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TValueListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_values.size())
        return {};
    const int variable = index.row() + 1;
    if (index.column() == 0) {
        const TCommands& v = m_protocol.Commands[variable];
        switch (role) {
        case Qt::DisplayRole:
            return v.Name;
        case Qt::BackgroundRole: {
            // A disabled variable's name sits on the grey-text colour, an enabled one's on the
            // window's background.
            const QPalette palette = QApplication::palette();
            return v.Enabled ? palette.color(QPalette::Window)
                             : palette.color(QPalette::Disabled, QPalette::WindowText);
        }
        default:
            return {};
        }
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_values.at(index.row());
    return {};
}

bool TValueListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 1 || role != Qt::EditRole)
        return false;
    SetValueText(index.row() + 1, value.toString());
    return true;
}

QVariant TValueListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section == 0 ? QStringLiteral("Par") : QStringLiteral("Value");
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TValueListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 1)
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace monitor
