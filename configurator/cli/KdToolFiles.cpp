#include "cli/KdToolFiles.h"

#include "model/MemoryImage.h"

namespace conf {

std::optional<FileShape> ShapeOf(qint64 bytes, uint16_t first, uint16_t count)
{
    if (bytes == qint64(kWholePages) * MemoryImage::kSlotSize)
        return FileShape::Whole;
    if (count > 0 && uint32_t(first) + count <= kWholePages &&
        bytes == qint64(count) * MemoryImage::kSlotSize)
        return FileShape::Range;
    return std::nullopt;
}

QString ShapeMismatchText(const QString& fileName, qint64 bytes, uint16_t first, uint16_t count)
{
    return QStringLiteral("%1 has %2 bytes: it is neither a whole image (%3 bytes, pages 0 ... %4) nor a "
                          "range file of pages %5 ... %6 (%7 bytes)")
        .arg(fileName)
        .arg(bytes)
        .arg(qint64(kWholePages) * MemoryImage::kSlotSize)
        .arg(kWholePages - 1)
        .arg(first)
        .arg(uint32_t(first) + count - 1)
        .arg(qint64(count) * MemoryImage::kSlotSize);
}

QString PageListText(const QList<uint16_t>& pages)
{
    QStringList parts;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        parts << (j == i ? QString::number(pages[i])
                         : QStringLiteral("%1 ... %2").arg(pages[i]).arg(pages[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace conf
