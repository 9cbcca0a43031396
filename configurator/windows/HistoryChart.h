#pragma once
// The chart of one drying run (Qt Charts): the run's curves against a time axis, the fan speed on
// an axis of its own on the right, gaps where a value was in error or the kiln restarted, and a
// vertical line at every exception (red) and restart (black, dashed). The history window shows it
// and saves it; kdtool draws the same chart without widgets (chart/HistoryRunPlot.h).
#include "common/SafeFile.h"
#include "model/HistoryRun.h"

#include <QSize>

class QChart;

namespace conf {

// A new chart of the run; the caller owns it. An empty run gives an empty chart with its title.
QChart* BuildHistoryRunChart(const HistoryRun& run);

// Draws the run's chart at the size given into a PNG file, written through a temporary file.
common::SafeFile::Result SaveHistoryRunChart(const HistoryRun& run, const QSize& size, const QString& path);

} // namespace conf
