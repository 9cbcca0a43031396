#include "mainwindow/ParamValueDelegate.h"

#include <QComboBox>
#include <QLineEdit>

namespace conf {

ParamValueDelegate::ParamValueDelegate(std::function<QStringList(int row)> pickList, QObject* parent)
    : QStyledItemDelegate(parent), m_pickList(std::move(pickList))
{}

QWidget* ParamValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    const QStringList choices = m_pickList ? m_pickList(index.row()) : QStringList();
    if (choices.isEmpty())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("PickList"));
    combo->addItems(choices);
    // A choice ends the edit at once, as picking from a list does.
    connect(combo, &QComboBox::activated, this, [this, combo] {
        auto* self = const_cast<ParamValueDelegate*>(this);
        Q_EMIT self->commitData(combo);
        Q_EMIT self->closeEditor(combo);
    });
    return combo;
}

void ParamValueDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ParamValueDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Closing the list without a choice leaves the value as it was.
        if (combo->currentIndex() >= 0 && combo->currentText() != index.data(Qt::EditRole).toString())
            model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    // An unchanged text is no edit: the image and its stamp stay as they are.
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line && line->text() == index.data(Qt::EditRole).toString())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

} // namespace conf
