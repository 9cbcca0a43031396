#pragma once
// The drying curve of the schedule shown in the grid: temperature and EMC of the twelve steps
// and the conditioning step as lines on the left axis, the moisture thresholds on a right axis.
// It only draws what it is given; the schedule panel redraws it whenever the grid is filled.
#include "model/ScheduleTable.h"

#include <QtCharts/QChartView>

class QLineSeries;
class QValueAxis;

namespace conf {

class ScheduleChart : public QChartView
{
public:
    explicit ScheduleChart(QWidget* parent = nullptr);

    void setSteps(const std::array<ScheduleTable::Step, ScheduleTable::kSteps>& steps);
    void clearSteps();

    // The drawn points (tests read them back).
    QLineSeries* temperature() const { return m_temperature; }
    QLineSeries* emc() const { return m_emc; }
    QLineSeries* threshold() const { return m_threshold; }

private:
    QLineSeries* m_temperature = nullptr;
    QLineSeries* m_emc = nullptr;
    QLineSeries* m_threshold = nullptr;
    QValueAxis* m_left = nullptr;
    QValueAxis* m_right = nullptr;
};

} // namespace conf
