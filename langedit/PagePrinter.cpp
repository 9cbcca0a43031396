#include "langedit/PagePrinter.h"

#include <QFontDatabase>
#include <QFontInfo>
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
    // The font fontconfig (or the printer driver) actually gives, measured at the device's
    // resolution: its height may exceed its point size, and some fonts declare a line spacing
    // smaller than their height, so a line takes whichever of the two is larger.
    const QFontMetricsF fm(printableFont(font), &device);
    m.lineHeight = std::max(1, int(std::ceil(std::max(fm.height(), fm.lineSpacing()) - 1e-9)));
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
        // The next line would reach below the page edge: it starts the next page, so no printed
        // line is ever cut at the bottom.
        if (y + h > metrics.height) {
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

bool isFixedPitch(const QFont& font)
{
    if (!QFontInfo(font).fixedPitch())
        return false;
    // The flag alone is not enough (a font may carry it wrongly): every character must also be
    // as wide as the next.
    const QFontMetricsF fm(font);
    const double width = fm.horizontalAdvance(QLatin1Char('M'));
    for (const QChar c : QStringLiteral("il.W0 šČ"))
        if (std::abs(fm.horizontalAdvance(c) - width) > 0.01)
            return false;
    return width > 0;
}

QFont fixedPitchFont(const QFont& preferred)
{
    if (isFixedPitch(preferred))
        return preferred;
    const auto sized = [&](const QString& family) {
        QFont f = preferred;
        f.setFamilies({family});
        f.setStyleHint(QFont::TypeWriter);
        f.setFixedPitch(true);
        return f;
    };
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QStringList candidates{system.family(),
                           QStringLiteral("DejaVu Sans Mono"),
                           QStringLiteral("Liberation Mono"),
                           QStringLiteral("Noto Mono"),
                           QStringLiteral("Nimbus Mono PS"),
                           QStringLiteral("Courier")};
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family))
            candidates.append(family);
    for (const QString& family : std::as_const(candidates)) {
        if (const QFont f = sized(family); isFixedPitch(f))
            return f;
    }
    return preferred; // no fixed-pitch font on the system at all
}

QFont defaultTextFont()
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPointSize(10);
    return fixedPitchFont(f);
}

} // namespace langedit
