#pragma once
// The history window: the records of the image's history area newest first in a grid with the
// kind, end-cause and batch filters, saved as a tab-separated text file, and a second page with the
// chart of one drying run. It never talks to the controller: the history pages are in the image.
#include "model/HistoryRun.h"

#include <QDialog>
#include <QList>
#include <functional>

class QChartView;
class QComboBox;
class QMenu;
class QAction;
class QPushButton;
class QSpinBox;
class QTableView;
class QTabWidget;

namespace conf {

class CheckComboBox;
class HistoryTableModel;
class MemoryImage;

class TFHistory : public QDialog
{
    Q_OBJECT
public:
    explicit TFHistory(QWidget* parent = nullptr);

    // Set by the caller before showing: the image and its history area (pages MinHist up to
    // MaxHist), the record format and the column-width text ("Config", "ColWidths"), which the
    // window rebuilds when it closes.
    const MemoryImage* Image = nullptr;
    uint16_t MinHist = 841;
    uint16_t MaxHist = 4095;
    int Format = 0;
    QString ColWidths;
    // The main window's status list.
    std::function<void(const QString&)> AddLogLine;
    // The save dialogs (a test answers them); empty: the standard dialog. An empty answer cancels.
    std::function<QString(const QString& proposed)> AskSaveFile;
    std::function<QString(const QString& proposed)> AskChartFile;

    QTabWidget* Pages = nullptr;
    QTableView* SG = nullptr;
    HistoryTableModel* SGModel = nullptr;
    QPushButton* BFilter = nullptr;
    CheckComboBox* CBKod = nullptr;
    CheckComboBox* CBTip = nullptr;
    QSpinBox* SETura = nullptr;
    QPushButton* ButtonSave = nullptr;
    QMenu* PMEdit = nullptr;
    QAction* MPrint = nullptr;
    // The chart page.
    QComboBox* CBTura = nullptr;
    QChartView* ChartRun = nullptr;
    QPushButton* BExportChart = nullptr;

    const HistoryRun& shownRun() const;

public Q_SLOTS:
    void FormShow();
    void FormClose();
    void BFilterClick();
    void MPrintClick();
    void ButtonSaveClick();
    void SGHeaderSized(int column, int oldSize, int newSize);
    void CBTuraChange();
    void BExportChartClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void listing(bool filtered);
    void showBox(int icon, const QString& text);
    void fitColumns();
    void placeFilterRow();
    void fillRuns();
    // The chart of the chosen run, drawn when its page is shown: the run is taken from the area
    // when it is first needed and thousands of points cost the list's first screen nothing.
    void drawRunChart();
    QString askFile(const std::function<QString(const QString&)>& ask, const QString& proposed,
                    const QString& filter);

    QWidget* m_filterRow = nullptr;
    bool m_listsFilled = false;
    QList<int> m_widths;
    mutable HistoryRun m_run;
    mutable int m_runToExtract = -1; // the chosen run, not yet taken from the area; -1: m_run holds it
    bool m_chartStale = false;
};

} // namespace conf
