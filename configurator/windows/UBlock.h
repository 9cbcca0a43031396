#pragma once
// The block range dialog: which device pages an image transfer covers (Start, Count) and, for
// reading and writing the whole memory, where in the image the run lands (Target Start).
#include <QDialog>
#include <cstdint>

class QFormLayout;
class QPushButton;
class QSpinBox;

namespace conf {

struct TBlockSetup;

class TFBlock : public QDialog
{
    Q_OBJECT
public:
    explicit TFBlock(QWidget* parent = nullptr);

    // Start and Count from the block definition, Target Start equal to Start, shown and usable or
    // hidden.
    void preset(uint16_t start, uint16_t count, bool targetEnabled);

    // Places the dialog beside owner, asks, and on OK stores Start and Count into setup and gives
    // Target Start; false (setup unchanged) on Cancel.
    static bool AskRange(QWidget* owner, TBlockSetup& setup, bool withTarget,
                         uint16_t* targetStart = nullptr);

    // Each edit carries its up-down.
    QSpinBox* LEStart;
    QSpinBox* LECount;
    QSpinBox* LETStart;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFormLayout* m_form = nullptr;
};

} // namespace conf
