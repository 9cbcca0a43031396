#pragma once
// Runs of memory pages between the controller and the image (read, compare, write), and between
// the image and files (".bin" image files of raw 1024-byte slots, code and language slot files of
// linear contents). Every other transfer calls these loops with its own page range and page size.
#include "engine/ConfState.h"
#include "engine/Operator.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

namespace conf {

class DeviceLink;

class PageTransfers
{
public:
    PageTransfers(ConfState& state, Operator& op);

    void ReadPages(uint16_t imageFirst, uint16_t deviceFirst, uint16_t count, uint16_t size);
    void ComparePages(uint16_t imageFirst, uint16_t deviceFirst, uint16_t count, uint16_t size);
    // Asks first (Yes/No) when some of the pages were never received from a controller or a file;
    // No ends the write before the link is opened, with OperationFailed set.
    void WritePages(uint16_t imageFirst, uint16_t deviceFirst, uint16_t count, uint16_t size);

    // Loads up to count slots from the ".bin" file into the image from slot first on and marks them
    // received; a shorter file loads the slots it holds and says how many. The bytes read (0 when
    // the file cannot be read or is not whole 1024-byte slots, with a message).
    qint64 OpenBlocks(const QString& fileName, uint16_t first, uint16_t count);
    // Saves count slots from first on, keeping the old file as ".BAK" unless told not to; the bytes
    // written (0 on failure, with a message, and the old file untouched).
    qint64 SaveBlocks(const QString& fileName, uint16_t first, uint16_t count, bool keepBackup = true);
    // Loads a slot file (at most 1 MiB) over pages of size data bytes with trailers whose stamp is
    // the file's four bytes at stampPosition.
    bool OpenSlotFile(const QString& fileName, uint16_t first, uint32_t stampPosition, uint32_t length,
                      uint16_t size);
    // Saves length bytes of the slot's pages as a linear file; damaged pages are logged.
    bool SaveSlotFile(const QString& fileName, uint16_t first, uint32_t length, uint16_t size);

    // "KD-520_007_RAVKO.bin" and the like; empty for an unknown model.
    static QString DefaultBinName(unsigned unit, int pbNumber);

    // Waits between sending a page and reading its write answer (ms); the model decides unless
    // replaced (tests and benchmarks shorten it).
    std::function<int(uint16_t imagePage)> writePause;

    // A compare that meets a difference notes it and goes on to the end of the run (the run
    // still fails); otherwise it ends at the first difference.
    bool compareGoesOn = false;

    // What the last page loop did: the image pages it skipped (Ignore), the image pages that
    // differed (compare), and how many pages of its run it got through, skipped ones included.
    const QList<uint16_t>& skippedPages() const { return m_skipped; }
    const QList<uint16_t>& differingPages() const { return m_differing; }
    uint32_t pagesDone() const { return m_pagesDone; }

    // The pause before reconnecting a lost link after failedConnects failed reconnects in a row:
    // none for the first, then 250 ms doubling up to 4 s.
    static int ReconnectPauseMs(int failedConnects);

private:
    enum class Mode { Read, Compare, Write };
    void pageLoop(Mode mode, uint16_t imageFirst, uint16_t deviceFirst, uint16_t count, uint16_t size);
    // Connect and the time-outs of the mode; the failure's fixed log line is the caller's.
    enum class Opened { Ok, NoLink, NoTimeOuts };
    Opened openLink(DeviceLink& link, Mode mode);
    // Sleeps the reconnect pause; false when the person confirmed a break meanwhile.
    bool pauseBeforeReconnect(int failedConnects);
    uint8_t exchangePage(DeviceLink& link, Mode mode, uint16_t img, uint16_t dev, uint16_t size);
    int modelWritePause(uint16_t imagePage) const;

    ConfState& m_state;
    Operator& m_op;
    QList<uint16_t> m_skipped;
    QList<uint16_t> m_differing;
    uint32_t m_pagesDone = 0;
};

} // namespace conf
