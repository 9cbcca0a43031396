#pragma once
// Editors of the value column: a pick list for variables with their own item texts, a plain line
// otherwise. Enter and Escape in an editor are reported to the window, which sends or restores.
#include <QStyledItemDelegate>

namespace monitor {

class TProtocol;

class TValueListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TValueListDelegate(const TProtocol& protocol, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // True while a value cell is being edited.
    bool Editing() const { return m_editors > 0; }

Q_SIGNALS:
    // The editor's text is already in the model when this is emitted. row is the variable index.
    void EnterPressed(int row);
    void EscapePressed(int row);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    const TProtocol& m_protocol;
    mutable int m_editors = 0;
};

} // namespace monitor
