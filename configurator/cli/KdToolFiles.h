#pragma once
// The two shapes of the image files of kdtool's page commands, as the file rules of the model tell
// them apart by their size: a whole image (4096 slots of
// 1024 bytes, page p in slot p) and a range file (exactly the slots of its run, the run's first
// page in slot 0). A file of any other size is neither and is refused before the first request.
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace conf {

enum class FileShape { Whole, Range };

constexpr uint32_t kWholePages = 4096;

// The shape of a file of bytes for the run first ... first + count - 1; nothing when the size
// fits neither. A run of the whole memory is both, and is called whole.
std::optional<FileShape> ShapeOf(qint64 bytes, uint16_t first, uint16_t count);

// Why a file of bytes cannot serve the run, naming both shapes it could have had.
QString ShapeMismatchText(const QString& fileName, qint64 bytes, uint16_t first, uint16_t count);

// Pages as a short list: runs of consecutive pages as "first ... last" ("5, 40 ... 45, 97").
QString PageListText(const QList<uint16_t>& pages);

} // namespace conf
