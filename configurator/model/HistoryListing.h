#pragma once
// The history list as the history window shows and saves it: the grid's column titles per record
// format, the kind, end-cause and batch filters, the newest-first listing of the rows (row number
// first), and the saved tab-separated file (title row, one line per record, the grid's empty last
// row). kdtool's history export writes the same file from here.
#include "common/SafeFile.h"
#include "model/HistoryRecord.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

namespace conf {

// The grid always has 37 columns; format 2 titles the first 11.
constexpr int kHistoryColumns = 37;
QStringList HistoryTitles(int format);

// The record format of a controller model (770, 520, 245: 1; 310: 0; 48: 2); other models keep the
// previous format.
int HistoryFormatForModel(unsigned unit, int previous);

// Filters of formats 0 and 1. Item 0 of each list is "sve" (any); kinds 1 to 3 and causes 0 to 4
// follow. Kinds 4 and 5 pass only through "sve"; the cause byte is compared as stored.
struct HistoryFilter
{
    std::array<bool, 4> kinds{false, true, false, false};
    std::array<bool, 6> causes{false, true, false, false, false, false};
    int batch = 0; // 0: any batch

    // "sve" checked in both lists: every record.
    static HistoryFilter All();
    bool Accepts(const HistoryRecord& record) const;
};

struct HistoryList
{
    bool empty = false;        // the newest slot is not valid: "Istorija je prazna !"
    QList<QStringList> rows;   // 37 cells each, the row number in cell 0
    int failureCount = 0;      // dates and times that were no calendar value
    QStringList firstFailures; // the first of them, each followed by "red: " and its row
    static constexpr int kKeptFailures = 10;
};

// The listing: every valid record newest first, through the filter when one is given (formats 0
// and 1), numbered 1, 2, 3 ... over the listed rows.
HistoryList ListHistory(HistoryReader& reader, int format, const HistoryFilter* filter);

// The same listing decoded but not yet formatted: the window formats a row when it is shown, so
// its first screen does not wait for thousands of rows of text. The filter works on the decoded
// records; the failures are those ListHistory reports.
struct HistoryRecordList
{
    bool empty = false;
    std::vector<HistoryRecord> records;
    int failureCount = 0;
    QStringList firstFailures;
};
HistoryRecordList ListHistoryRecords(HistoryReader& reader, int format, const HistoryFilter* filter);
// Row row (0 the newest listed) of a listing as ListHistory gives it: 37 cells, its number first.
QStringList HistoryRowText(const HistoryRecord& record, int row, HistoryDateCache& dates);

// The saved file's bytes: the title row, the rows, one empty row, cells separated by tabs, lines
// ended by CR LF, code page 1250. A cell holding a blank, a control character or a double quote
// is quoted, inner quotes doubled.
QByteArray HistoryFileText(const QStringList& titles, const QList<QStringList>& rows);
// Saves through a temporary file, so that a failed save leaves an earlier file whole.
common::SafeFile::Result SaveHistoryFile(const QString& path, const QStringList& titles,
                                         const QList<QStringList>& rows);
// The column-width text ("Config", "ColWidths"): one decimal width per grid column, each followed
// by a blank. Reading it, a token runs up to the next blank or comma and keeps only its digits; an
// empty token (two separators in a row, or the end of the text) leaves that column's width as it
// is; only the first 255 characters count. An empty text gives each of the first titledColumns
// columns the width 64. Widths are kept within 0 ... kMaxColumnWidth.
constexpr int kMaxColumnWidth = 2000;
void ApplyColumnWidths(const QString& text, QList<int>& widths, int titledColumns);
QString ColumnWidthsText(const QList<int>& widths);

// "Istorija_" + yyyymmdd + "_.txt".
QString ProposedHistoryFileName(const QDate& today);

} // namespace conf
