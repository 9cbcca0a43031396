#pragma once
// The chart of one drying run drawn with a QPainter (Qt GUI alone, no widgets): the same curves,
// axes, gaps and marks as the history window's chart, into an image. kdtool draws its PNG files
// with it, so it needs neither the widget library nor Qt Charts; a QGuiApplication must exist
// (for the fonts), which may run on the offscreen platform.
#include "common/SafeFile.h"
#include "model/HistoryRun.h"

#include <QImage>
#include <QSize>

namespace conf {

// The run's chart at the size given, on white. An empty run gives the frame and the title only.
QImage DrawHistoryRunPlot(const HistoryRun& run, const QSize& size);

// The chart as a PNG file, written through a temporary file.
common::SafeFile::Result SaveHistoryRunPlot(const HistoryRun& run, const QSize& size, const QString& path);

// An image as a PNG file, written through a temporary file (both charts of a run save so).
common::SafeFile::Result SavePngImage(const QImage& image, const QString& path);

// Where the curves are drawn within an image of the size given (the axes lie around it), and the
// colour of curve c; for callers that look at the drawing.
QRect HistoryRunPlotArea(const HistoryRun& run, const QSize& size);
QColor HistoryRunCurveColor(size_t c);

} // namespace conf
