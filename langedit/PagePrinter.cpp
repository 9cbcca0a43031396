#include "langedit/PagePrinter.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace langedit {

QFont printableFont(const QFont& font)
{
    QFont f = font;
    if (f.pointSizeF() <= 0 && f.pixelSize() > 0)
        f.setPointSizeF(f.pixelSize() * 72.0 / 96.0);
    return f;
}

PageMetrics pageMetrics(const QPaintDevice& device, const QFont& font)
{
    PageMetrics m;
    m.width = device.width();
    m.height = device.height();
    const double points = printableFont(font).pointSizeF();
    m.lineHeight = std::max(1, int(std::lround(points * device.logicalDpiY() / 72.0)));
    return m;
}

QList<PageSpan> paginate(qsizetype lineCount, const PageMetrics& metrics)
{
    const int h = std::max(1, metrics.lineHeight);
    QList<PageSpan> pages{PageSpan{0, 0}};
    qint64 y = 3 * qint64(h);
    for (qsizetype i = 0; i < lineCount; ++i) {
        ++pages.last().count;
        y += h;
        if (y >= metrics.height) {
            pages.append(PageSpan{i + 1, 0});
            y = 3 * qint64(h);
        }
    }
    return pages;
}

void drawPage(QPainter& painter, const PageMetrics& metrics, const QFont& font, int pageNumber,
              const QStringList& lines, const PageSpan& span)
{
    const QFont f = printableFont(font);
    painter.setFont(f);
    const QFontMetricsF fm(f, painter.device());
    const QString header = QStringLiteral("Page ") + QString::number(pageNumber);
    painter.drawText(QPointF(metrics.width - fm.horizontalAdvance(header), fm.ascent()), header);
    const int h = std::max(1, metrics.lineHeight);
    const int x = metrics.width / 12;
    qint64 y = 3 * qint64(h);
    const qsizetype end = std::min(span.first + span.count, lines.size());
    for (qsizetype i = std::max<qsizetype>(0, span.first); i < end; ++i) {
        painter.drawText(QPointF(x, y + fm.ascent()), lines.at(i));
        y += h;
    }
}

int printText(QPagedPaintDevice& device, const QFont& font, const QStringList& lines)
{
    QPainter painter;
    if (!painter.begin(&device))
        return -1;
    const PageMetrics metrics = pageMetrics(device, font);
    const QList<PageSpan> pages = paginate(lines.size(), metrics);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0 && !device.newPage()) {
            painter.end();
            return -1;
        }
        drawPage(painter, metrics, font, int(p + 1), lines, pages.at(p));
    }
    return painter.end() ? int(pages.size()) : -1;
}

QFont defaultTextFont()
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPointSize(10);
    return f;
}

} // namespace langedit
