#pragma once
// A drop-down list with a check box per item: a click on an item ticks or clears it and leaves the
// list open, so several items can be checked in one go.
#include <QComboBox>

namespace conf {

class CheckComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit CheckComboBox(QWidget* parent = nullptr);

    void addCheckItem(const QString& text, bool checked);
    bool isChecked(int index) const;
    void setChecked(int index, bool checked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace conf
