#pragma once
// The controller's drying log: a ring of 66-byte records on the history pages of the image (four
// records per device page, each page in its own 1024-byte image slot), the record layouts of the
// three formats (0 and 1 share one layout and differ in some codes, 2 is the short layout of the
// TRV-48), the newest-first walk over the ring and the display texts of a record. No widgets and
// no device: the history window and kdtool list from here.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace conf {

class MemoryImage;

// The decoded fields of one slot. Date and time bytes are kept as stored (BCD).
struct HistoryRecord
{
    int format = 0;
    uint8_t kind = 0;
    uint8_t cause = 0;
    uint16_t batch = 0;
    uint8_t day = 0, month = 0, year = 0, hour = 0, minute = 0;
    // Formats 0 and 1.
    uint8_t schedule = 0;
    uint8_t thickness = 0;
    uint8_t phase = 0;
    int16_t temperature = 0, setTemperature = 0, emc = 0, setEmc = 0, mc = 0, speed = 0;
    uint8_t status = 0;
    int16_t emc1 = 0, temp1 = 0, emc2 = 0, temp2 = 0; // format 2: Temp 1 and Temp 2 in tenths
    std::array<int16_t, 8> mcs{};
    std::array<uint8_t, 6> probeFlags{};
    uint16_t actuators = 0;
    std::array<int16_t, 4> channels{};
    // Format 2 (setTemperature, temp1, temp2 and status are shared with the fields above).
    uint8_t mode = 0;
    uint8_t regime = 0;
    std::array<uint8_t, 49> undecoded{};
    uint8_t check = 0;
};

// 8-bit sum of 35 and the bytes, negated: 0 when a 66-byte slot checks.
uint8_t HistoryChecksum(const uint8_t* bytes, int count = 66);

// A record is a restart record: kind 5 in format 0, kind 3 in formats 1 and 2.
bool IsRestartRecord(uint8_t kind, int format);

// Texts of the codes; unknown codes give the fallbacks ("", "no code", "semi", "differ").
QString KindText(uint8_t kind, int format);
QString EndCauseText(uint8_t cause, int format);
QString ResetCauseText(uint8_t bits);
QString PhaseText(uint8_t phase);
QString ScheduleText(uint8_t schedule);
QString WoodTypeText(uint8_t schedule);
QString ThicknessText(uint8_t thickness);
// "off", "error", the value with one decimal in the default locale's separator (a trailing "P"
// when not plain), or "wait".
QString ValueText(double value, bool present = true, bool plain = true, bool valid = true,
                  bool error = false);
QString ValveText(bool manual, bool opening, bool closing);
QString SwitchText(bool manual, bool on, bool test);
QString FanText(bool manual, bool left, bool right);
QString ModeText(uint8_t mode);
QString RegimeText(uint8_t regime);

// The display cells of a record, cell 0 (the row number) left empty, and the dates and times that
// were no calendar value (their cells stay empty), worded for the person.
struct HistoryCells
{
    QStringList cells;
    QStringList failures;
};

// The date text of the last row formatted: the records of a run mostly share their date.
struct HistoryDateCache
{
    QLocale locale;
    int key = -1;
    QString text;
};

// The cells of a decoded record (as HistoryReader::HistoryRowCells for its current record), and
// only the dates and times of it that were no calendar value, without formatting the cells.
HistoryCells HistoryRecordCells(const HistoryRecord& record, HistoryDateCache& dates);
QStringList HistoryRecordFailures(const HistoryRecord& record);

class HistoryReader
{
public:
    static constexpr int kRecordSize = 66;
    static constexpr int kRecordsPerPage = 4;

    // The area of device pages minHist ... maxHist - 1 of the image.
    HistoryReader(const MemoryImage& image, uint16_t minHist, uint16_t maxHist);

    int SlotCount() const { return m_slotCount; }
    // Copies the slot's fields into the current record (formats other than 0, 1 and 2 copy only the
    // check byte) and tells whether the slot holds a valid record. Slots outside the area are erased.
    bool DecodeHistoryRecord(int index, int format);
    // Index of the first invalid slot from 0 on; the slot count when every slot is valid.
    int FindHistoryEnd(int format);
    // index - 1, or the last slot of the area for 0.
    int PreviousHistoryIndex(int index) const;
    // The valid records newest first; every slot is visited at most once, so a ring whose slots are
    // all valid ends after the oldest record.
    std::vector<int> NewestFirst(int format);
    // The same walk, calling visit with each slot's index while its record is the current one;
    // returns the number of records visited.
    int WalkNewestFirst(int format, const std::function<void(int)>& visit);

    const HistoryRecord& Current() const { return m_record; }
    // The cells of the current record in its format: 37 for formats 0 and 1, 11 for format 2.
    HistoryCells HistoryRowCells() const;

private:
    void recordBytes(int index, std::array<uint8_t, kRecordSize>& b) const;
    const MemoryImage& m_image;
    uint16_t m_minHist;
    int m_slotCount;
    HistoryRecord m_record;
    mutable HistoryDateCache m_dates;
};

} // namespace conf
