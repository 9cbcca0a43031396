#include "engine/PageTransfers.h"

#include "common/SafeFile.h"
#include "link/DeviceLink.h"
#include "model/PagePackets.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <algorithm>

namespace conf {

namespace {

QString pageNumber(uint16_t page)
{
    return QString::asprintf("%5u", unsigned(page));
}

QString saveFailureText(const common::SafeFile::Result& r, const QString& fileName)
{
    switch (r.status) {
    case common::SafeFile::Status::BackupDeleteFailed:
        return QStringLiteral("Unable to delete backup file. ") + r.detail;
    case common::SafeFile::Status::BackupCreateFailed:
        return QStringLiteral("Unable to create backup file. ") + r.detail;
    default:
        return QStringLiteral("Unable to write file ") + fileName + QStringLiteral(": ") + r.detail;
    }
}

} // namespace

PageTransfers::PageTransfers(ConfState& state, Operator& op) : m_state(state), m_op(op)
{
    writePause = [this](uint16_t img) { return modelWritePause(img); };
}

int PageTransfers::modelWritePause(uint16_t imagePage) const
{
    if (m_state.Config.Unit != 770)
        return 100;
    const uint16_t step = m_state.BlockSetup.ModCodeBlok;
    return step != 0 && imagePage % step == 0 ? 200 : 5;
}

void PageTransfers::ReadPages(uint16_t imageFirst, uint16_t deviceFirst, uint16_t count, uint16_t size)
{
    pageLoop(Mode::Read, imageFirst, deviceFirst, count, size);
}

void PageTransfers::ComparePages(uint16_t imageFirst, uint16_t deviceFirst, uint16_t count, uint16_t size)
{
    pageLoop(Mode::Compare, imageFirst, deviceFirst, count, size);
}

void PageTransfers::WritePages(uint16_t imageFirst, uint16_t deviceFirst, uint16_t count, uint16_t size)
{
    // Pages the image never received hold erased flash or leftovers: sent unasked, they would
    // overwrite what the controller keeps there (its code slots, say).
    const uint32_t missing = m_state.PageImage.CountNotReceived(imageFirst, count);
    if (missing > 0 &&
        !m_op.AskYesNo(QStringLiteral("%1 of the %2 pages to write (%3 ... %4) were never read from a "
                                      "controller or a file. Write them anyway ?")
                           .arg(missing)
                           .arg(count)
                           .arg(imageFirst)
                           .arg(uint32_t(imageFirst) + count - 1))) {
        m_op.AddLogLine(QStringLiteral("Write EEPROM canceled: ") + QString::number(missing) +
                        QStringLiteral(" pages were never read"));
        m_state.OperationFailed = true;
        return;
    }
    pageLoop(Mode::Write, imageFirst, deviceFirst, count, size);
}

uint8_t PageTransfers::exchangePage(DeviceLink& link, Mode mode, uint16_t img, uint16_t dev, uint16_t size)
{
    MemoryImage& image = m_state.PageImage;
    const TConfig& config = m_state.Config;
    TPacket request;
    if (mode == Mode::Write) {
        image.PageToBuffer(img);
        request = MakePagePacket(image, dev, config.ComPutEE, true, static_cast<uint16_t>(size + 7));
    } else {
        request = MakePagePacket(image, dev, config.ComGetEE, false, 0);
    }
    uint8_t code = link.SendFrame(link.BuildFrame(request));
    if (mode == Mode::Write) {
        // The controller needs the pause to program its flash; it is taken even after a failed send.
        const int pause = writePause ? writePause(img) : modelWritePause(img);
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
        return CheckPageAnswer(answer, image, dev, config.ComPutEE, false, size);
    // Bytes past the page and its trailer stay erased, so slots read from a controller hold
    // nothing left over from an earlier page.
    image.PageBuffer.fill(MemoryImage::kErased);
    return CheckPageAnswer(answer, image, dev, config.ComGetEE, true, size);
}

int PageTransfers::ReconnectPauseMs(int failedConnects)
{
    if (failedConnects <= 0)
        return 0;
    return 250 << std::min(failedConnects - 1, 4); // 250, 500, 1000, 2000, 4000 ms
}

PageTransfers::Opened PageTransfers::openLink(DeviceLink& link, Mode mode)
{
    const TConfig& config = m_state.Config;
    if (!link.Connect())
        return Opened::NoLink;
    const bool timeOutsSet = mode == Mode::Write ? link.SetTimeOuts(config.LenBytePut, config.LenByteGet)
                                                 : link.SetTimeOuts(config.LenByteGet, config.LenBytePut);
    return timeOutsSet ? Opened::Ok : Opened::NoTimeOuts;
}

bool PageTransfers::pauseBeforeReconnect(int failedConnects)
{
    QDeadlineTimer pause(ReconnectPauseMs(failedConnects));
    while (!pause.hasExpired()) {
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(pause.remainingTime(), 50)));
        if (m_op.UserBreak() && m_op.ConfirmBreak())
            return false;
    }
    return true;
}

void PageTransfers::pageLoop(Mode mode, uint16_t imageFirst, uint16_t deviceFirst, uint16_t count,
                             uint16_t size)
{
    TCommSetup& comm = m_state.CommSetup;
    MemoryImage& image = m_state.PageImage;
    m_skipped.clear();
    m_differing.clear();
    m_pagesDone = 0;

    m_op.ProgressStart(count);
    DeviceLink link(comm, m_state.Config, m_state.Carriers);
    if (const Opened opened = openLink(link, mode); opened != Opened::Ok) {
        m_op.AddLogLine(opened == Opened::NoLink ? OpenComPortErrorText() : SetTimeOutErrorText());
        if (!link.lastError().isEmpty())
            m_op.TellCause(link.lastError());
        m_state.OperationFailed = true;
        link.Disconnect();
        m_op.ProgressEnd();
        return;
    }

    m_op.AddLogLine(QStringLiteral("Page : ") + pageNumber(deviceFirst));
    uint32_t img = imageFirst;
    uint32_t dev = deviceFirst;
    const uint32_t devEnd = uint32_t(deviceFirst) + count;
    bool stop = false;
    int rounds = 0;         // times in a row the page failed after its attempts on an open link
    int failedConnects = 0; // reconnects of a lost link that failed in a row
    while (dev < devEnd && !stop) {
        m_op.ReplaceLogTail(pageNumber(static_cast<uint16_t>(dev)), 5);
        uint8_t code = LinkCode::Transmit;
        bool exchanged = true;
        if (!link.isConnected()) {
            // The connection was lost (the gateway restarted, say): open it again before the page
            // is tried again, after a pause that grows with every reconnect that failed.
            if (!pauseBeforeReconnect(failedConnects)) {
                m_state.OperationFailed = true;
                break;
            }
            exchanged = openLink(link, mode) == Opened::Ok;
            failedConnects = exchanged ? 0 : failedConnects + 1;
        }
        if (exchanged)
            code = exchangePage(link, mode, static_cast<uint16_t>(img), static_cast<uint16_t>(dev), size);
        // Attempts on a link that is gone fail at once: the question comes without them.
        const bool lost = code != 0 && !link.isConnected();
        bool advance = false;
        if (code == 0) {
            if (mode == Mode::Read) {
                image.BufferToPage(static_cast<uint16_t>(img));
                image.MarkReceived(static_cast<uint16_t>(img));
                m_state.BufferChanged = true;
            } else if (mode == Mode::Compare &&
                       !image.PageEqualsBuffer(static_cast<uint16_t>(img), static_cast<uint16_t>(size + 7))) {
                m_op.AppendToLastLogLine(QStringLiteral(" - razlika na ") + QString::number(img));
                m_differing.append(static_cast<uint16_t>(img));
                if (!compareGoesOn) {
                    m_state.OperationFailed = true;
                    break;
                }
                if (dev + 1 < devEnd)
                    m_op.AddLogLine(QStringLiteral("Page : ") + pageNumber(static_cast<uint16_t>(dev + 1)));
            }
            m_state.OperationFailed = false;
            comm.RetryCount = comm.Retrying;
            rounds = 0;
            advance = true;
        } else if (!lost) {
            --comm.RetryCount; // 8 bits: a Retrying of 0 allows 256 attempts
        }
        if (code != 0 && !lost && comm.RetryCount != 0) {
            // Attempts remain: the same page again at once, silently.
        } else if (code != 0) {
            comm.RetryCount = comm.Retrying;
            if (exchanged)
                ++rounds;
            const bool reading = mode != Mode::Write;
            m_op.AppendToLastLogLine((reading ? QStringLiteral(" - error reding page ")
                                              : QStringLiteral(" - error writting page ")) +
                                     DeviceLink::CommErrorText(code));
            Operator::PageFailure failure;
            failure.page = static_cast<uint16_t>(reading ? img : dev);
            failure.code = code;
            failure.rounds = rounds;
            failure.linkLost = lost;
            failure.failedConnects = failedConnects;
            failure.cause = link.lastError();
            const Operator::Answer answer = m_op.AskPageFailure(
                (reading ? QStringLiteral("Error reding page ") : QStringLiteral("Error writting page ")) +
                    QString::number(failure.page),
                failure);
            if (answer == Operator::Answer::Retry) {
                m_op.AddLogLine(QStringLiteral("Page : ") + pageNumber(static_cast<uint16_t>(dev)));
            } else if (answer == Operator::Answer::Ignore) {
                m_op.AddLogLine(QStringLiteral("Page : ") + pageNumber(static_cast<uint16_t>(dev)));
                m_skipped.append(static_cast<uint16_t>(img));
                rounds = 0;
                advance = true;
            } else {
                m_state.OperationFailed = true;
                stop = true;
            }
        }
        if (advance) {
            ++dev;
            ++img;
            m_op.ProgressStep();
        }
        if (!stop && m_op.UserBreak() && m_op.ConfirmBreak()) {
            m_state.OperationFailed = true;
            stop = true;
        }
    }
    link.Disconnect();
    m_pagesDone = dev - deviceFirst;
    if (!m_differing.isEmpty())
        m_state.OperationFailed = true;

    if (!m_state.OperationFailed) {
        // The summary counts the device pages of the run: with a target start other than the
        // image start, counting from the image start would give a wrong number of pages.
        const QString range = QString::number(deviceFirst) + QStringLiteral(" ... ") +
                              QString::number(qint64(dev) - 1) + QStringLiteral(" = ") +
                              QString::number(dev - deviceFirst);
        switch (mode) {
        case Mode::Read:
            m_op.AddLogLine(QStringLiteral("Read EEPROM od ") + range + QStringLiteral(" stranica"));
            break;
        case Mode::Compare:
            m_op.AddLogLine(QStringLiteral("Compare EEPROM od ") + range);
            m_op.AppendToLastLogLine(QStringLiteral(" stranica identično"));
            break;
        case Mode::Write:
            m_op.AddLogLine(QStringLiteral("Write EEPROM od ") + range + QStringLiteral(" stranica"));
            break;
        }
    }
    m_op.ProgressEnd();
}

qint64 PageTransfers::OpenBlocks(const QString& fileName, uint16_t first, uint16_t count)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_op.ShowMessage(QStringLiteral("Unable to open file ") + fileName + QStringLiteral(": ") +
                             file.errorString(),
                         Operator::MessageKind::Error);
        return 0;
    }
    // An image file is whole 1024-byte slots; anything else (a text file picked by mistake) would
    // put bytes from nowhere into the image.
    if (file.size() % MemoryImage::kSlotSize != 0) {
        m_op.ShowMessage(QStringLiteral("File ") + fileName + QStringLiteral(" is not an image: its ") +
                             QString::number(file.size()) + QStringLiteral(" bytes are not whole pages of ") +
                             QString::number(MemoryImage::kSlotSize) + QStringLiteral(" bytes."),
                         Operator::MessageKind::Error);
        return 0;
    }
    // Read completely before anything reaches the image, so a failing read changes nothing.
    const QByteArray data = file.read(qint64(count) * MemoryImage::kSlotSize);
    if (file.error() != QFileDevice::NoError) {
        m_op.ShowMessage(QStringLiteral("Unable to read file ") + fileName + QStringLiteral(": ") +
                             file.errorString(),
                         Operator::MessageKind::Error);
        return 0;
    }
    MemoryImage& image = m_state.PageImage;
    const uint32_t room = uint32_t(MemoryImage::kPages) - std::min<uint32_t>(first, MemoryImage::kPages);
    const uint32_t pages =
        std::min<uint32_t>(static_cast<uint32_t>(data.size() / MemoryImage::kSlotSize), room);
    for (uint32_t i = 0; i < pages; ++i)
        image.SetSlotBytes(static_cast<uint16_t>(first + i),
                           data.mid(qsizetype(i) * MemoryImage::kSlotSize, MemoryImage::kSlotSize));
    image.MarkReceived(first, pages);
    m_op.AddLogLine(QStringLiteral("Open file ") + fileName + QStringLiteral(" from ") +
                    QString::number(first) + QStringLiteral(" len ") + QString::number(count) +
                    QStringLiteral(" blocks = ") + QString::number(data.size()) + QStringLiteral(" bytes"));
    if (pages < count)
        m_op.AddLogLine(QStringLiteral("     only ") + QString::number(pages) + QStringLiteral(" of ") +
                        QString::number(count) + QStringLiteral(" pages loaded"));
    if (pages > 0)
        m_state.BufferChanged = true;
    return data.size();
}

qint64 PageTransfers::SaveBlocks(const QString& fileName, uint16_t first, uint16_t count, bool keepBackup)
{
    QByteArray data;
    data.reserve(qsizetype(count) * MemoryImage::kSlotSize);
    for (uint32_t i = 0; i < count; ++i)
        data += m_state.PageImage.SlotBytes(static_cast<uint16_t>(first + i));
    const common::SafeFile::Result r = common::SafeFile::save(fileName, data, keepBackup);
    if (!r.ok()) {
        m_op.ShowMessage(saveFailureText(r, fileName), Operator::MessageKind::Error);
        return 0;
    }
    m_op.AddLogLine(QStringLiteral("Save file ") + fileName + QStringLiteral(" from ") +
                    QString::number(first) + QStringLiteral(" len ") + QString::number(count) +
                    QStringLiteral(" blocks = ") + QString::number(data.size()) + QStringLiteral(" bytes"));
    return data.size();
}

bool PageTransfers::OpenSlotFile(const QString& fileName, uint16_t first, uint32_t stampPosition,
                                 uint32_t length, uint16_t size)
{
    QFile file(fileName);
    if (!file.exists()) {
        m_op.AddLogLine(QStringLiteral("Error open file ") + fileName);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_op.ShowMessage(QStringLiteral("Unable to open file ") + fileName + QStringLiteral(": ") +
                             file.errorString(),
                         Operator::MessageKind::Error);
        return false;
    }
    const QByteArray data = file.read(MemoryImage::kLinearSize);
    if (file.error() != QFileDevice::NoError) {
        m_op.ShowMessage(QStringLiteral("Unable to read file ") + fileName + QStringLiteral(": ") +
                             file.errorString(),
                         Operator::MessageKind::Error);
        return false;
    }
    MemoryImage& image = m_state.PageImage;
    // A stamp position past the end of the file reads erased flash, not an earlier file's bytes.
    std::fill(image.LinearBuffer.begin(), image.LinearBuffer.end(), MemoryImage::kErased);
    std::copy(data.begin(), data.end(), image.LinearBuffer.begin());
    m_state.BufferChanged = true;
    image.LinearToPages(first, stampPosition, static_cast<uint32_t>(data.size()), length, size);
    if (size > 0)
        image.MarkReceived(first, (length + size - 1) / size);
    m_op.AddLogLine(QStringLiteral("Open file ") + fileName + QStringLiteral(" from ") +
                    QString::number(first) + QStringLiteral(" block = ") + QString::number(data.size()) +
                    QStringLiteral(" bytes"));
    if (length < uint32_t(data.size()))
        m_op.AddLogLine(QStringLiteral("     truncate to ") + QString::number(length) +
                        QStringLiteral(" bytes"));
    return true;
}

bool PageTransfers::SaveSlotFile(const QString& fileName, uint16_t first, uint32_t length, uint16_t size)
{
    MemoryImage& image = m_state.PageImage;
    const uint32_t limit = std::min<uint32_t>(length, MemoryImage::kLinearSize);
    uint32_t position = 0;
    for (uint32_t page = first; position < limit && page < MemoryImage::kPages && size > 0; ++page) {
        if (image.PageToLinear(static_cast<uint16_t>(page), position, size))
            m_op.AddLogLine(QStringLiteral("page error csm") + QString::number(page));
    }
    const QByteArray data(reinterpret_cast<const char*>(image.LinearBuffer.data()), limit);
    const common::SafeFile::Result r = common::SafeFile::save(fileName, data, true);
    if (!r.ok()) {
        m_op.ShowMessage(saveFailureText(r, fileName), Operator::MessageKind::Error);
        return false;
    }
    m_op.AddLogLine(QStringLiteral("Save file ") + fileName + QStringLiteral(" from ") +
                    QString::number(first) + QStringLiteral(" block = ") + QString::number(data.size()) +
                    QStringLiteral(" bytes"));
    return true;
}

QString PageTransfers::DefaultBinName(unsigned unit, int pbNumber)
{
    QString prefix;
    switch (unit) {
    case 48:
        prefix = QStringLiteral("TRV-48_");
        break;
    case 135:
    case 160:
    case 245:
    case 310:
    case 520:
    case 770:
        prefix = QStringLiteral("KD-%1_").arg(unit);
        break;
    default:
        return {};
    }
    return prefix + QString::asprintf("%.3d", pbNumber) + QStringLiteral("_RAVKO.bin");
}

} // namespace conf
