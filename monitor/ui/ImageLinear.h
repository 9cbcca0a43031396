#pragma once
// The calibration dialogs' sketch of a calibration line: white background, a frame, two axes, a
// rising line with dotted guides from its ends to the axes, and the axis labels.
#include <QLabel>

namespace monitor {

class TImageLinear : public QLabel
{
    Q_OBJECT
public:
    // yLabel at the top of the vertical axis, xLabel at the right end of the horizontal one.
    TImageLinear(const QString& yLabel, const QString& xLabel, QWidget* parent = nullptr);

    QString YLabel() const { return m_y; }
    QString XLabel() const { return m_x; }

private:
    QString m_y;
    QString m_x;
};

} // namespace monitor
