// A drying run out of the history area: its records oldest first as curves, gaps where a value
// was in error or the kiln restarted, exceptions and restarts marked.
#include "model/HistoryRun.h"
#include "HistoryImages.h"

#include <gtest/gtest.h>

using namespace conf;
using namespace conf::testing;

namespace {

constexpr uint16_t kMin = 841;
constexpr uint16_t kMax = 846;

// A format 0/1 record of batch at 2024-03-05 hh:00 with its temperatures and status flags.
RecordBytes Measured(uint8_t kind, uint16_t batch, int hour, int temperature, uint8_t status = 0)
{
    RecordBytes r = Record01(kind, 0, batch);
    r[7] = static_cast<uint8_t>((hour / 10) << 4 | (hour % 10));
    r[8] = 0;
    PutWord(r, 12, temperature);
    PutWord(r, 14, 500);  // set temperature 50.0
    PutWord(r, 16, 120);  // EMC 12.0
    PutWord(r, 18, -110); // set EMC 11.0, set by hand
    PutWord(r, 20, 455);  // MC 45.5
    PutWord(r, 22, 800);  // fan 80.0
    r[24] = status;
    Seal(r);
    return r;
}

std::vector<std::optional<double>> values(const HistoryRun& run, const char* name)
{
    for (const HistoryRunCurve& c : run.curves) {
        if (c.name == QLatin1String(name))
            return c.values;
    }
    return {};
}

} // namespace

TEST(HistoryRun, CurvesGapsAndMarks)
{
    MemoryImage image;
    // Oldest first: run 7 from 10:00 to 15:00 with a restart at 12:00, a temperature error at
    // 13:00 and an exception at 14:00; then run 8 at 16:00; a restart of 17:00 lies outside run 7.
    PutRecord(image, kMin, 0, Measured(1, 7, 10, 451));
    PutRecord(image, kMin, 1, Measured(1, 7, 11, 462));
    RecordBytes restart = Record01(3, 0x02, 0);
    restart[7] = 0x12;
    restart[8] = 0;
    Seal(restart);
    PutRecord(image, kMin, 2, restart);
    PutRecord(image, kMin, 3, Measured(1, 7, 13, 999, 0x80));
    PutRecord(image, kMin, 4, Measured(2, 7, 14, 480));
    PutRecord(image, kMin, 5, Measured(1, 7, 15, 490));
    PutRecord(image, kMin, 6, Measured(1, 8, 16, 300));
    RecordBytes late = restart;
    late[7] = 0x17;
    Seal(late);
    PutRecord(image, kMin, 7, late);
    HistoryReader reader(image, kMin, kMax);

    EXPECT_EQ(HistoryRunNumbers(reader, 1), (QList<int>{8, 7}));
    const HistoryRun run = ExtractHistoryRun(reader, 1, 7);
    ASSERT_EQ(run.times.size(), 6u);
    EXPECT_EQ(run.times.front(), QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    EXPECT_EQ(run.times[2], QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    EXPECT_EQ(run.times.back(), QDateTime(QDate(2024, 3, 5), QTime(15, 0)));
    using V = std::vector<std::optional<double>>;
    // The restart breaks every curve; the error is a gap, not a zero nor 99.9.
    EXPECT_EQ(values(run, "Temperature"), (V{45.1, 46.2, std::nullopt, std::nullopt, 48.0, 49.0}));
    EXPECT_EQ(values(run, "Set EMC"), (V{11.0, 11.0, std::nullopt, 11.0, 11.0, 11.0}));
    EXPECT_EQ(values(run, "MC"), (V{45.5, 45.5, std::nullopt, 45.5, 45.5, 45.5}));
    ASSERT_EQ(run.curves.size(), 6u);
    EXPECT_TRUE(run.curves.back().fanAxis);
    EXPECT_EQ(run.curves.back().name, QStringLiteral("Fan"));
    ASSERT_EQ(run.marks.size(), 2u);
    EXPECT_TRUE(run.marks[0].restart);
    EXPECT_EQ(run.marks[0].time, run.times[2]);
    EXPECT_EQ(run.marks[0].text, QStringLiteral("Restart: Power on"));
    EXPECT_FALSE(run.marks[1].restart);
    EXPECT_EQ(run.marks[1].time, run.times[4]);

    EXPECT_EQ(ExtractHistoryRun(reader, 1, 8).times.size(), 1u);
    EXPECT_TRUE(ExtractHistoryRun(reader, 1, 99).isEmpty());
    EXPECT_TRUE(ExtractHistoryRun(reader, 1, 99).marks.empty());
}

TEST(HistoryRun, FormatTwoDrawsEveryRecord)
{
    MemoryImage image;
    RecordBytes a = Record2(1);
    PutWord(a, 9, 600);
    PutWord(a, 11, 581);
    PutWord(a, 13, 570);
    a[15] = 0x02; // Temp 2 in error
    Seal(a);
    PutRecord(image, kMin, 0, a);
    PutRecord(image, kMin, 1, Record2(3, 0x08));
    HistoryReader reader(image, kMin, kMax);
    EXPECT_TRUE(HistoryRunNumbers(reader, 2).isEmpty());
    const HistoryRun run = ExtractHistoryRun(reader, 2, 0);
    ASSERT_EQ(run.curves.size(), 3u);
    EXPECT_EQ(run.curves[1].name, QStringLiteral("Temp 1"));
    using V = std::vector<std::optional<double>>;
    EXPECT_EQ(run.curves[0].values, (V{60.0, std::nullopt}));
    EXPECT_EQ(run.curves[1].values, (V{58.1, std::nullopt}));
    EXPECT_EQ(run.curves[2].values, (V{std::nullopt, std::nullopt}));
    ASSERT_EQ(run.marks.size(), 1u);
    EXPECT_TRUE(run.marks[0].restart);
}
