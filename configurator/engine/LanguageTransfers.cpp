#include "engine/LanguageTransfers.h"

#include "engine/PageTransfers.h"
#include "model/LanguageSlot.h"

namespace conf {

LanguageTransfers::LanguageTransfers(ConfState& state, Operator& op) : m_state(state), m_op(op) {}

QList<int> LanguageTransfers::EnabledSlots(const TConfig& config)
{
    QList<int> numbers;
    for (int n = 1; n <= LanguageSlot::kSlots; ++n) {
        if (LanguageSlot::Enabled(config, n))
            numbers << n;
    }
    return numbers;
}

QString LanguageTransfers::LogText(Mode mode, int n)
{
    const char* verb = mode == Mode::Read ? "Read" : mode == Mode::Compare ? "Compare" : "Write";
    return QLatin1String(verb) + QStringLiteral(" jezik : ") + QString::number(n);
}

bool LanguageTransfers::Run(Mode mode, const QList<int>& numbers)
{
    const TBlockSetup& block = m_state.BlockSetup;
    const uint16_t pages = LanguageSlot::PageCount(block);
    bool allWent = true;
    for (const int n : numbers) {
        const uint16_t first = LanguageSlot::FirstPage(block, n);
        if (first == 0)
            continue;
        m_op.AddLogLine(LogText(mode, n));
        m_state.OperationFailed = false;
        PageTransfers transfers(m_state, m_op);
        if (writePause)
            transfers.writePause = writePause;
        if (mode == Mode::Read)
            transfers.ReadPages(first, first, pages, block.SizeLangBlok);
        else if (mode == Mode::Compare)
            transfers.ComparePages(first, first, pages, block.SizeLangBlok);
        else
            transfers.WritePages(first, first, pages, block.SizeLangBlok);
        if (!m_state.OperationFailed)
            continue;
        allWent = false;
        // A compare difference is a finding, not a request to stop.
        if (mode == Mode::Compare && !transfers.differingPages().isEmpty())
            continue;
        break;
    }
    return allWent;
}

bool LanguageTransfers::Open(const QString& fileName, int n)
{
    const TBlockSetup& block = m_state.BlockSetup;
    const uint16_t first = LanguageSlot::FirstPage(block, n);
    if (first == 0)
        return false;
    return PageTransfers(m_state, m_op).OpenSlotFile(fileName, first, 0, block.LenLang, block.SizeLangBlok);
}

bool LanguageTransfers::Save(const QString& fileName, int n)
{
    const TBlockSetup& block = m_state.BlockSetup;
    const uint16_t first = LanguageSlot::FirstPage(block, n);
    if (first == 0)
        return false;
    return PageTransfers(m_state, m_op).SaveSlotFile(fileName, first, block.LenLang, block.SizeLangBlok);
}

} // namespace conf
