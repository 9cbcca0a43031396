#pragma once
// The schedule area of the main window: the schedule selector (LERezim and its spinner UDRezim),
// the grid StringGridRezim of the schedule shown (edited in place, each Enter stored into the
// image page), the drying curve under it, the grid's popup menu and the File "Schedules" and
// EEPROM "Schedule" menus with their handlers.
#include "mainwindow/PanelHost.h"
#include "model/ScheduleTable.h"

#include <QSpinBox>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTableWidget;

namespace conf {

class ScheduleChart;

// The spinner of the schedule selector: every arrow click (or Up/Down key) is reported with its
// direction, also one that stays on the first or last schedule.
class ScheduleSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;
    std::function<void(bool up)> clicked;
    void stepBy(int steps) override;
};

class SchedulePanel : public QWidget, public ImageView
{
    Q_OBJECT
public:
    SchedulePanel(PanelHost& host, QWidget* parent);

    // Titles, spinner range and position, and the selector's label.
    void PrepareScheduleGrid();
    // The grid (and the chart) from the image page CurrentSchedule.
    void ShowSchedule();
    // Shown only while the settings switch schedules on (called after the feature switches).
    void applyFeatureRule();

    // ImageView
    void refreshFromImage() override;
    void clearView() override;

    // The grid's text of a cell (column, row), as the person sees it.
    QString cellText(int column, int row) const;

    QLabel* LabelRezim = nullptr;
    QLineEdit* LERezim = nullptr;
    ScheduleSpinBox* UDRezim = nullptr;
    QTableWidget* StringGridRezim = nullptr;
    ScheduleChart* ChartRezim = nullptr;
    QMenu* PopupMenuSchedule = nullptr;

public Q_SLOTS:
    // A click on the spinner: next (up) or previous.
    void UDRezimClick(bool up);
    // Enter stores the current cell into the image page, Escape discards what was typed; true
    // when the key was one of the two.
    bool StringGridRezimKeyPress(int key);
    void MOpenScheduleClick();
    void MSaveScheduleClick();
    void MReadScheduleClick();
    void MWriteScheduleClick();
    void PopUpOpenRezimClick();
    void PopUpSaveRezimClick();
    void PopUpReadRezimClick();
    void PopUpCompareRezimClick();
    void PopUpWriteRezimClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void setBusy(bool busy);
    void writeCells();
    QAction* jobAction(QMenu* menu, const char* name, const QString& caption, void (SchedulePanel::*slot)());
    void openSchedules(uint16_t first, uint16_t count);
    void saveSchedules(uint16_t first, uint16_t count);
    void runRead(JobRunner::Job job);
    uint16_t current() const { return m_state.BlockSetup.CurrentSchedule; }

    PanelHost& m_host;
    ConfState& m_state;
    ScheduleTable::Cells m_cells;
    QList<QAction*> m_jobActions;
    QString m_folder; // where schedule files were last opened or saved
};

} // namespace conf
