#pragma once
// Printing the text: pages with a "Page N" header at the top right, one text line after another
// from three line heights down, no wrapping and no bottom margin. One page is drawn by drawPage
// on any paint device, so the printer, a PDF file and a picture of a page come out the same.
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QPaintDevice;
class QPagedPaintDevice;
class QPainter;

namespace langedit {

// W, H and h of the layout, in pixels of the device printed on.
struct PageMetrics
{
    int width = 0;      // W
    int height = 0;     // H
    int lineHeight = 1; // h: the font's height in the device's pixels
};

// The lines of one page: [first, first + count).
struct PageSpan
{
    qsizetype first = 0;
    qsizetype count = 0;
    bool operator==(const PageSpan&) const = default;
};

// The text font at its printed size on a device: h is the height of the font the device actually
// gives, measured at the device's resolution and rounded up (a font given in pixels counts them
// at 96 dpi).
PageMetrics pageMetrics(const QPaintDevice& device, const QFont& font);

// Which lines each page carries. A line starts at y = 3h and each next one h lower; a line is put
// on a page only where it ends above the page edge (y + h <= H), so none is cut. After a line when
// the next one would not fit a new page starts, even when no line is left for it. A page lower
// than 4h still carries one line. An empty text is one page with only its header.
QList<PageSpan> paginate(qsizetype lineCount, const PageMetrics& metrics);

// "Page " + number, right-aligned at the top edge, then the page's lines at x = W div 12.
void drawPage(QPainter& painter, const PageMetrics& metrics, const QFont& font, int pageNumber,
              const QStringList& lines, const PageSpan& span);

// Prints every page on a device that is already set up (printer or PDF writer). The number of
// pages printed, or -1 when the device could not be painted on.
int printText(QPagedPaintDevice& device, const QFont& font, const QStringList& lines);

// The text area's font at start: "Courier New" of 10 points when the system has it or a font with
// the same advances in its place, otherwise another fixed-pitch font of the system at 10 points.
QFont defaultTextFont();

// True when the font the system gives for it is fixed-pitch: flagged so and every character
// measured as wide as the next.
bool isFixedPitch(const QFont& font);
// The preferred font when it is fixed-pitch, otherwise a fixed-pitch family of the system at the
// same size (the preferred one itself when the system has none).
QFont fixedPitchFont(const QFont& preferred);

// The font with a point size, as printing needs it (a pixel size counts at 96 dpi).
QFont printableFont(const QFont& font);

} // namespace langedit
