#include "engine/ScheduleTransfers.h"

#include "engine/PageTransfers.h"
#include "link/DeviceLink.h"
#include "model/PagePackets.h"

#include <QList>
#include <QThread>
#include <algorithm>

namespace conf {

namespace {

// The schedule commands carry the page in one byte; 255 is left out as the one-byte range's end.
constexpr uint32_t kFirstUnaddressable = 255;

QString scheduleNumber(uint16_t page)
{
    return QString::asprintf("%5u", unsigned(page));
}

QString startLine(uint16_t page)
{
    return QStringLiteral("Režim : ") + scheduleNumber(page);
}

} // namespace

ScheduleTransfers::ScheduleTransfers(ConfState& state, Operator& op) : m_state(state), m_op(op)
{
    writePause = [] { return 5; };
}

bool ScheduleTransfers::refusedRun(uint16_t first, uint16_t last)
{
    const QString run = QString::number(first) + QStringLiteral(" ... ") + QString::number(last);
    if (first > last) {
        m_op.AddLogLine(QStringLiteral("Error: režimi ") + run +
                        QStringLiteral(" - empty run, nothing sent"));
        m_state.OperationFailed = true;
        return true;
    }
    // A page number of 255 or more would go out as its low byte and address another schedule.
    if (last >= kFirstUnaddressable) {
        m_op.AddLogLine(
            QStringLiteral("Error: režimi ") + run +
            QStringLiteral(" - the schedule commands address pages 0 ... 254 only, nothing sent"));
        m_state.OperationFailed = true;
        return true;
    }
    return false;
}

uint8_t ScheduleTransfers::exchange(DeviceLink& link, Mode mode, uint16_t page)
{
    MemoryImage& image = m_state.PageImage;
    const TConfig& config = m_state.Config;
    const auto h = static_cast<uint8_t>(page);
    TPacket request;
    if (mode == Mode::Write) {
        image.PageToBuffer(page);
        request = MakeAttrPacket(image, config.ComPutRezim, h, true, config.LenRezim);
    } else {
        request = MakeAttrPacket(image, config.ComGetRezim, h, false, 0);
    }
    uint8_t code = link.SendFrame(link.BuildFrame(request));
    if (mode == Mode::Write) {
        // The controller stores the schedule before it answers; the pause is taken even after a
        // failed send.
        const int pause = writePause ? writePause() : 5;
        if (pause > 0)
            QThread::msleep(pause);
    }
    if (code != 0)
        return code;
    TPacket answer;
    code = link.ReceivePacket(answer);
    if (code != 0)
        return code;
    if (mode == Mode::Write)
        return CheckAttrAnswer(answer, image, config.ComPutRezim, h, false, config.LenRezim);
    return CheckAttrAnswer(answer, image, config.ComGetRezim, h, true, config.LenRezim);
}

void ScheduleTransfers::scheduleLoop(Mode mode, uint16_t first, uint16_t last)
{
    if (refusedRun(first, last))
        return;
    TCommSetup& comm = m_state.CommSetup;
    const TConfig& config = m_state.Config;
    MemoryImage& image = m_state.PageImage;
    // Only the schedule's own bytes travel; the answer's check byte and what lies behind it in
    // the staging buffer never reach the image or a comparison.
    const int length = std::min<int>(config.LenRezim, MemoryImage::kSlotSize);

    m_op.ProgressStart(last - first);
    DeviceLink link(comm, m_state.Config, m_state.Carriers);
    if (!link.Connect()) {
        m_op.AddLogLine(QStringLiteral("Error: open com port !"));
        m_state.OperationFailed = true;
        m_op.ProgressEnd();
        return;
    }
    const bool timeOutsSet = mode == Mode::Write ? link.SetTimeOuts(config.LenBytePut, config.LenByteGet)
                                                 : link.SetTimeOuts(config.LenByteGet, config.LenBytePut);
    if (!timeOutsSet) {
        m_op.AddLogLine(QStringLiteral("Error: set time out !"));
        m_state.OperationFailed = true;
        link.Disconnect();
        m_op.ProgressEnd();
        return;
    }

    m_op.AddLogLine(startLine(first));
    uint32_t h = first;
    bool stop = false;
    while (h <= last && !stop) {
        const auto page = static_cast<uint16_t>(h);
        m_op.ReplaceLogTail(scheduleNumber(page), 5);
        const uint8_t code = exchange(link, mode, page);
        bool advance = false;
        if (code == 0) {
            if (mode == Mode::Read) {
                for (int i = 0; i < length; ++i)
                    image.SetImageByte(page, static_cast<uint16_t>(i), image.PageBuffer[i]);
                image.MarkReceived(page);
                m_state.BufferChanged = true;
            } else if (mode == Mode::Compare && length > 0 &&
                       !image.PageEqualsBuffer(page, static_cast<uint16_t>(length - 1))) {
                m_op.AppendToLastLogLine(QStringLiteral(" - razlika na ") + QString::number(page));
                m_state.OperationFailed = true;
                break;
            }
            m_state.OperationFailed = false;
            comm.RetryCount = comm.Retrying;
            advance = true;
        } else {
            --comm.RetryCount; // 8 bits: a Retrying of 0 allows 256 attempts
        }
        if (code != 0 && comm.RetryCount != 0) {
            // Attempts remain: the same schedule again at once, silently.
        } else if (code != 0) {
            comm.RetryCount = comm.Retrying;
            const bool reading = mode != Mode::Write;
            m_op.AppendToLastLogLine((reading ? QStringLiteral(" - error reding režim ")
                                              : QStringLiteral(" - error writting režim ")) +
                                     DeviceLink::CommErrorText(code));
            const Operator::Answer answer = m_op.AskCancelRetryIgnore(
                (reading ? QStringLiteral("Error reding režim ") : QStringLiteral("Error writting režim ")) +
                QString::number(page));
            if (answer == Operator::Answer::Retry) {
                m_op.AddLogLine(startLine(page));
            } else if (answer == Operator::Answer::Ignore) {
                m_op.AddLogLine(startLine(page));
                advance = true;
            } else {
                m_state.OperationFailed = true;
                stop = true;
            }
        }
        if (advance) {
            ++h;
            m_op.ProgressStep();
        }
        if (!stop && m_op.UserBreak() && m_op.ConfirmBreak()) {
            m_state.OperationFailed = true;
            stop = true;
        }
    }
    link.Disconnect();

    if (!m_state.OperationFailed) {
        const QString range = QString::number(first) + QStringLiteral(" ... ") + QString::number(last) +
                              QStringLiteral(" = ") + QString::number(uint32_t(last) - first + 1);
        switch (mode) {
        case Mode::Read:
            m_op.AddLogLine(QStringLiteral("Read režim od ") + range);
            m_op.AppendToLastLogLine(QStringLiteral(" režima"));
            break;
        case Mode::Compare:
            m_op.AddLogLine(QStringLiteral("Compare režim od ") + range);
            m_op.AppendToLastLogLine(QStringLiteral(" režima identično"));
            break;
        case Mode::Write:
            m_op.AddLogLine(QStringLiteral("Write režim od ") + range);
            m_op.AppendToLastLogLine(QStringLiteral(" režima"));
            break;
        }
    }
    m_op.ProgressEnd();
}

void ScheduleTransfers::ReadSchedules(uint16_t first, uint16_t last)
{
    scheduleLoop(Mode::Read, first, last);
}

void ScheduleTransfers::CompareSchedules(uint16_t first, uint16_t last)
{
    scheduleLoop(Mode::Compare, first, last);
}

void ScheduleTransfers::WriteSchedules(uint16_t first, uint16_t last)
{
    if (refusedRun(first, last))
        return;
    // Schedules the image never received hold erased flash: sent unasked, they would overwrite
    // the controller's schedules with nonsense.
    const uint32_t count = uint32_t(last) - first + 1;
    const uint32_t missing = m_state.PageImage.CountNotReceived(first, count);
    if (missing > 0 &&
        !m_op.AskYesNo(QStringLiteral("%1 of the %2 schedules to write (%3 ... %4) were never read from a "
                                      "controller or a file. Write them anyway ?")
                           .arg(missing)
                           .arg(count)
                           .arg(first)
                           .arg(last))) {
        m_op.AddLogLine(QStringLiteral("Write režim canceled: ") + QString::number(missing) +
                        QStringLiteral(" schedules were never read"));
        m_state.OperationFailed = true;
        return;
    }
    scheduleLoop(Mode::Write, first, last);
}

QList<ScheduleTransfers::Area> ScheduleTransfers::areas() const
{
    const TBlockSetup& b = m_state.BlockSetup;
    return {Area{b.MinRCl, b.MaxRCl}, Area{b.MinRCn, b.MaxRCn}};
}

void ScheduleTransfers::areaTransfer(Mode mode, const Area& area)
{
    if (m_state.Config.Unit == 770) {
        switch (mode) {
        case Mode::Read:
            ReadSchedules(area.first, area.last);
            break;
        case Mode::Compare:
            CompareSchedules(area.first, area.last);
            break;
        case Mode::Write:
            WriteSchedules(area.first, area.last);
            break;
        }
        return;
    }
    if (area.first > area.last) {
        refusedRun(area.first, area.last);
        return;
    }
    PageTransfers pages(m_state, m_op);
    if (pageWritePause)
        pages.writePause = pageWritePause;
    const auto count = static_cast<uint16_t>(area.last - area.first + 1);
    const uint16_t size = m_state.BlockSetup.SizeRezimBlok;
    switch (mode) {
    case Mode::Read:
        pages.ReadPages(area.first, area.first, count, size);
        break;
    case Mode::Compare:
        pages.ComparePages(area.first, area.first, count, size);
        break;
    case Mode::Write:
        pages.WritePages(area.first, area.first, count, size);
        break;
    }
}

void ScheduleTransfers::ReadAll()
{
    m_op.AddLogLine(QStringLiteral("Read režimi "));
    m_state.OperationFailed = false;
    for (const Area& a : areas()) {
        areaTransfer(Mode::Read, a);
        if (m_state.OperationFailed)
            return;
    }
}

void ScheduleTransfers::WriteAll()
{
    m_state.OperationFailed = false;
    for (const Area& a : areas()) {
        areaTransfer(Mode::Write, a);
        if (m_state.OperationFailed)
            return;
    }
}

void ScheduleTransfers::ReadOne(uint16_t page)
{
    m_op.AddLogLine(QStringLiteral("Read režim : ") + QString::number(page));
    areaTransfer(Mode::Read, Area{page, page});
}

void ScheduleTransfers::CompareOne(uint16_t page)
{
    areaTransfer(Mode::Compare, Area{page, page});
}

void ScheduleTransfers::WriteOne(uint16_t page)
{
    areaTransfer(Mode::Write, Area{page, page});
}

bool ScheduleTransfers::rangeTransfer(Mode mode, uint16_t first, uint16_t last)
{
    QList<Area> parts;
    for (const Area& a : areas()) {
        const uint16_t from = std::max(first, a.first), to = std::min(last, a.last);
        if (from <= to)
            parts << Area{from, to};
    }
    if (parts.isEmpty()) {
        m_op.AddLogLine(QStringLiteral("Error: no schedule lies on pages ") + QString::number(first) +
                        QStringLiteral(" ... ") + QString::number(last));
        m_state.OperationFailed = true;
        return false;
    }
    m_state.OperationFailed = false;
    for (const Area& a : std::as_const(parts)) {
        areaTransfer(mode, a);
        if (m_state.OperationFailed)
            break;
    }
    return true;
}

bool ScheduleTransfers::ReadRange(uint16_t first, uint16_t last)
{
    return rangeTransfer(Mode::Read, first, last);
}

bool ScheduleTransfers::CompareRange(uint16_t first, uint16_t last)
{
    return rangeTransfer(Mode::Compare, first, last);
}

bool ScheduleTransfers::WriteRange(uint16_t first, uint16_t last)
{
    return rangeTransfer(Mode::Write, first, last);
}

} // namespace conf
