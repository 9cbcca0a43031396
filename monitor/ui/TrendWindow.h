#pragma once
// The trend view: the ticked numeric variables as lines over a time window (10 min, 1 h, 8 h,
// 24 h), one value axis per unit group, gaps where values were in error or missing. It draws from
// the window's trend model and polls nothing itself.
#include "core/TrendModel.h"

#include <QMap>
#include <QWidget>
#include <functional>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QValueAxis;
class QListWidget;
class QTimer;

namespace monitor {

class TTrendWindow : public QWidget
{
    Q_OBJECT
public:
    TTrendWindow(TTrendModel& trends, const TProtocol& protocol, std::function<qint64()> nowMs,
                 QWidget* parent = nullptr);

    // The numeric enabled variables of the table, in its order, unticked ones kept as they were.
    void FillVariables();
    void SetTicked(const QString& name, bool ticked);
    // Index into "10 min", "1 h", "8 h", "24 h".
    void SetTimeWindow(int index);
    // Draws the ticked variables again (also every second while shown).
    void Redraw();

    QListWidget* Variables() const { return m_list; }
    QChart* Chart() const { return m_chart; }
    // The unit group of a variable: the text of a trailing "[...]" in its name, empty without one.
    static QString UnitGroup(const QString& name);

private:
    TTrendModel& m_trends;
    const TProtocol& m_protocol;
    std::function<qint64()> m_nowMs;
    QListWidget* m_list = nullptr;
    QComboBox* m_window = nullptr;
    QChart* m_chart = nullptr;
    QChartView* m_view = nullptr;
    QTimer* m_timer = nullptr;
    QDateTimeAxis* m_time = nullptr;
    QMap<QString, QValueAxis*> m_axes; // by unit group
};

} // namespace monitor
