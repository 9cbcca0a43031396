#pragma once
// Small history areas built in memory: records of the three formats with their check byte, put
// into the slots of an image.
#include "model/HistoryRecord.h"
#include "model/MemoryImage.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace conf::testing {

using RecordBytes = std::array<uint8_t, HistoryReader::kRecordSize>;

// The check byte that makes 35 and the 66 bytes sum to 0.
inline void Seal(RecordBytes& r)
{
    r[65] = 0;
    r[65] = HistoryChecksum(r.data(), 66);
}

inline void PutWord(RecordBytes& r, int offset, int value)
{
    r[size_t(offset)] = static_cast<uint8_t>((value >> 8) & 0xFF);
    r[size_t(offset) + 1] = static_cast<uint8_t>(value & 0xFF);
}

// 2024-03-05 14:07 in BCD: day, month, year, hour, minute from offset on.
inline void PutDate(RecordBytes& r, int offset)
{
    const uint8_t date[] = {0x05, 0x03, 0x24, 0x14, 0x07};
    for (size_t i = 0; i < sizeof date; ++i)
        r[size_t(offset) + i] = date[i];
}

// A sealed format 0/1 record: kind, cause, batch, 2024-03-05 14:07 (BCD), everything else zero.
inline RecordBytes Record01(uint8_t kind, uint8_t cause = 0, uint16_t batch = 1)
{
    RecordBytes r{};
    r[0] = kind;
    r[1] = cause;
    PutWord(r, 2, batch);
    PutDate(r, 4);
    Seal(r);
    return r;
}

// A sealed format 2 record on 2024-03-05 14:07.
inline RecordBytes Record2(uint8_t kind, uint8_t cause = 0)
{
    RecordBytes r{};
    r[0] = kind;
    r[1] = cause;
    PutDate(r, 2);
    Seal(r);
    return r;
}

inline void PutRecord(MemoryImage& image, uint16_t minHist, int index, const RecordBytes& r)
{
    const auto page = static_cast<uint16_t>(minHist + index / 4);
    for (int i = 0; i < HistoryReader::kRecordSize; ++i)
        image.SetImageByte(page, static_cast<uint16_t>((index % 4) * 66 + i), r[size_t(i)]);
}

} // namespace conf::testing
