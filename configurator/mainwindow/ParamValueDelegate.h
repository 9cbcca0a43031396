#pragma once
// Edits a value cell of the parameter list: a drop-down of the VAR's choice texts for rows that
// pick from a list, a plain line edit for all others.
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

namespace conf {

class ParamValueDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // pickList(row) gives the choice texts of a row (0-based); empty for a plain text row.
    explicit ParamValueDelegate(std::function<QStringList(int row)> pickList, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    std::function<QStringList(int)> m_pickList;
};

} // namespace conf
