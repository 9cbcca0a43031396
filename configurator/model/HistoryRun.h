#pragma once
// One drying run of the history area as curves over time: the records of one batch ("Tura"), oldest
// first, with temperature, set temperature, EMC, set EMC, MC and the fan speed (format 2: set
// temperature, Temp 1 and Temp 2), a value in "error" a gap and not a zero; exception and restart
// records marked on the time axis. The history window's chart and kdtool's chart draw from here.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace conf {

class HistoryReader;

struct HistoryRunCurve
{
    QString name;
    bool fanAxis = false;                      // drawn against the fan speed's own axis
    std::vector<std::optional<double>> values; // one per time of the run; empty: a gap
};

struct HistoryRunMark
{
    QDateTime time;
    bool restart = false; // otherwise an exception record
    QString text;         // the kind and the cause as the grid shows them
};

struct HistoryRun
{
    int format = 0;
    int tura = 0;
    std::vector<QDateTime> times; // oldest first
    std::vector<HistoryRunCurve> curves;
    std::vector<HistoryRunMark> marks;
    bool isEmpty() const { return times.empty(); }
};

// The batch numbers of the records of formats 0 and 1, newest run first, each once; empty for
// format 2, whose records carry no batch.
QList<int> HistoryRunNumbers(HistoryReader& reader, int format);

// The records of batch tura (format 2: every record). A restart record belongs to the run when its
// time lies within the run's first and last record; it breaks every curve there. Records whose date
// or time is no calendar value cannot be placed and are left out.
HistoryRun ExtractHistoryRun(HistoryReader& reader, int format, int tura);

} // namespace conf
