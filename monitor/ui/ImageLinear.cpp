#include "ui/ImageLinear.h"

#include <QPainter>
#include <QPixmap>

namespace monitor {

namespace {
constexpr int kSize = 120;
}

TImageLinear::TImageLinear(const QString& yLabel, const QString& xLabel, QWidget* parent)
    : QLabel(parent), m_y(yLabel), m_x(xLabel)
{
    setObjectName(QStringLiteral("ImageLinear"));
    setFixedSize(kSize, kSize);
    QPixmap image(kSize, kSize);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.drawRect(0, 0, kSize - 1, kSize - 1);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    // Axes with their origin inside the frame, room left for the labels.
    const int left = 18, bottom = kSize - 18, right = kSize - 8, top = 16;
    p.drawLine(left, bottom, right, bottom);
    p.drawLine(left, bottom, left, top);
    // The line from the lower-left to the upper-right inner corner, with its two points.
    const QPoint p1(left + 14, bottom - 14), p2(right - 12, top + 12);
    QPen guide(Qt::gray, 1, Qt::DotLine);
    p.setPen(guide);
    p.drawLine(p1, QPoint(p1.x(), bottom));
    p.drawLine(p1, QPoint(left, p1.y()));
    p.drawLine(p2, QPoint(p2.x(), bottom));
    p.drawLine(p2, QPoint(left, p2.y()));
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(p1, p2);
    p.setPen(Qt::black);
    p.drawText(QRect(2, 2, 40, 14), Qt::AlignLeft | Qt::AlignTop, m_y);
    p.drawText(QRect(kSize - 44, bottom + 2, 40, 14), Qt::AlignRight | Qt::AlignTop, m_x);
    p.end();
    setPixmap(image);
}

} // namespace monitor
