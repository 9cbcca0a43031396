#pragma once
// Believable contents for a simulated controller's memory: schedules in both page formats, two
// code slots with their information records, five language slots and a history ring of several
// drying runs in the model's record format. Deterministic: the same model gives the same bytes.
#include <QByteArray>
#include <QDateTime>

namespace sim {

class ControllerMemory;

class MemoryGenerator
{
public:
    // Memory layout of every model (pages).
    static constexpr int FirstClassic = 10, LastClassic = 39, FirstCondensation = 40, LastCondensation = 69;
    static constexpr int ScheduleCsm = 106, ScheduleLength = 107;
    static constexpr int CodeA = 120, CodeB = 400, CodePages = 256, CodeLength = 65535, CodeInfo = 57312;
    static constexpr int LangLength = 7168, BitmapOffset = 6400;
    static constexpr int FirstHistory = 841, EndHistory = 4095, RecordSize = 66;
    static constexpr int langFirstPage(int slot) { return 680 + (slot - 1) * 32; }

    // History record format of a model: 0 (KD-310), 2 (TRV-48), 1 (all others).
    static int historyFormat(int model);

    static void schedules(ControllerMemory& m, bool newFormat);
    // One schedule page (n counts from 0 over both areas).
    static void schedule(ControllerMemory& m, int page, int n, bool newFormat);
    static QByteArray codeSlot(int model, int slot, int version);
    static QByteArray languageSlot(int model, int slot);
    static void history(ControllerMemory& m, int model, bool wrapped);
    static int historySlots() { return (EndHistory - FirstHistory) * 4; }
};

} // namespace sim
