#pragma once
// What a file of each memory area may be, decided once for every command that reads or writes one:
// the shapes a file of the area can have (told apart by its size) and where the area's pages lie in
// each. A whole image holds page p in slot p (4096 slots of 1024 bytes); an area file holds exactly
// the area's page slots, its first page in slot 0; a slot file holds a code or language slot's
// linear contents (the pages' data bytes one after the other, without trailers). A file that fits
// no shape of its area is refused before the first request, naming the shapes it could have had.
#include "link/LinkSettings.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace conf {

struct AreaFile
{
    QString what;       // "a schedules file", "a code file" ...
    uint16_t first = 0; // the area's pages: first ... first + count - 1
    uint16_t count = 0;
    uint16_t pageSize = 256; // data bytes of a page
    bool wholeImage = true;  // a whole image is accepted (read at the area's own pages)
    bool pagesFile = true;   // a file of exactly the area's page slots is accepted
    // A slot file of linear contents: its size lies in linearMin ... linearMax (0 ... 0: none); it
    // is laid over the pages with its stamp at stampPosition, length bytes in all.
    qint64 linearMin = 0;
    qint64 linearMax = 0;
    uint32_t stampPosition = 0;
    uint32_t length = 0;
};

enum class FileKind { WholeImage, AreaPages, Linear };

namespace FileShapes {

constexpr uint32_t kWholePages = 4096;
constexpr qint64 kWholeBytes = qint64(kWholePages) * 1024;

// The areas.
AreaFile Image();
AreaFile Range(uint16_t first, uint16_t count);
AreaFile Parameters(const TBlockSetup& b);
AreaFile ParameterBlock(const TBlockSetup& b, uint16_t block);
AreaFile Schedules(const TBlockSetup& b);
// Schedules first ... last: a file of exactly those page slots, or a whole image.
AreaFile ScheduleRange(uint16_t first, uint16_t last);
// Code slot 1 (A) or 2 (B): a code file as saved for the model (LenCode - 15 bytes on the KD-770,
// LenCode - 315 on the others) up to LenCode bytes, or a whole image.
AreaFile Code(const TBlockSetup& b, unsigned unit, int slot);
// Language slot 1 ... 5: a slot file of LenLang bytes, a file of the slot's page slots, or a whole
// image.
AreaFile Language(const TBlockSetup& b, int slot);
AreaFile History(const TBlockSetup& b);

// The bytes a code file of the model has when saved.
uint32_t SavedCodeLength(const TBlockSetup& b, unsigned unit);

// The shape of a file of bytes for the area; nothing when it fits none.
std::optional<FileKind> Classify(const AreaFile& area, qint64 bytes);
// The shapes the area accepts, in words ("a whole image (4194304 bytes) or a schedules file of
// pages 10 ... 69 (61440 bytes)").
QString Accepted(const AreaFile& area);
// Why a file of bytes cannot be one of the area's files.
QString MismatchText(const AreaFile& area, const QString& fileName, qint64 bytes);

} // namespace FileShapes

} // namespace conf
