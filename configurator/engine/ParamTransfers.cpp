#include "engine/ParamTransfers.h"

#include "engine/PageTransfers.h"
#include "engine/ParamValues.h"
#include "link/DeviceLink.h"
#include "model/PagePackets.h"

#include <QThread>

namespace conf {

namespace {

// A VAR with this command byte cannot be read or written singly.
constexpr uint8_t kNotSingly = 255;

// Expected frame lengths (characters, answer first) of the single-value exchanges.
constexpr uint32_t kReadAnswerChars = 9, kReadRequestChars = 17;
constexpr uint32_t kWriteChars = 13;

// A failed echo check: the controller stored something else than was sent.
constexpr uint8_t kEchoDiffers = LinkCode::Protocol;

QString number5(unsigned n)
{
    return QString::asprintf("%5u", n);
}

} // namespace

ParamTransfers::ParamTransfers(ConfState& state, Operator& op) : m_state(state), m_op(op) {}

bool ParamTransfers::ReadValueExchange(DeviceLink& link, uint8_t command, uint8_t attribute, uint32_t& value)
{
    const TPacket request = MakeValuePacket(TPacket{}, command, attribute, 0);
    TPacket answer;
    uint32_t received = 0;
    const DeviceLink::ExchangeResult r = link.Exchange(
        request, answer, [&](const TPacket& a) { return ParseValueAnswer(a, received, command, attribute); });
    if (r.code != LinkCode::Ok)
        return false;
    value = received;
    return true;
}

bool ParamTransfers::WriteValueExchange(DeviceLink& link, uint8_t command, uint8_t attribute, uint32_t value,
                                        uint32_t expected, int pause, uint8_t size)
{
    TCommSetup& comm = m_state.CommSetup;
    TPacket templ;
    templ.Len = size == 4 ? 4 : 2;
    const TPacket request = MakeValuePacket(templ, command, attribute, value);
    // The answer carries the value in the width it was sent: a negative 16-bit value comes back
    // as its low 16 bits.
    const uint32_t mask = size == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    const QByteArray frame = link.BuildFrame(request);
    comm.RetryCount = comm.Retrying;
    for (;;) {
        uint8_t code = link.SendFrame(frame);
        if (pause > 0)
            QThread::msleep(pause);
        TPacket answer;
        if (code == LinkCode::Ok)
            code = link.ReceivePacket(answer);
        uint32_t echoed = 0;
        if (code == LinkCode::Ok)
            code = ParseValueAnswer(answer, echoed, command, attribute);
        if (code == LinkCode::Ok && (echoed & mask) != (expected & mask))
            code = kEchoDiffers;
        if (code == LinkCode::Ok) {
            comm.RetryCount = comm.Retrying;
            return true;
        }
        // 8 bits wide on purpose: a Retrying of 0 wraps here and allows 256 attempts.
        --comm.RetryCount;
        if (comm.RetryCount == 0) {
            comm.RetryCount = comm.Retrying;
            return false;
        }
    }
}

bool ParamTransfers::ReadVar(DeviceLink& link, TNoCommands index, bool toBuffer)
{
    TProtocol& protocol = m_state.Protocol;
    TCommands& var = protocol.item(index);
    uint32_t value = 0;
    if (!ReadValueExchange(link, var.Command, var.Attribute, value)) {
        var.Error = true;
        return false;
    }
    if (toBuffer)
        protocol.SetBufferValue(index, static_cast<int32_t>(value));
    else
        protocol.SetImageValue(index, static_cast<int32_t>(value));
    var.Error = false;
    return true;
}

bool ParamTransfers::WriteVar(DeviceLink& link, TNoCommands index, int32_t value)
{
    TCommands& var = m_state.Protocol.item(index);
    const auto v = static_cast<uint32_t>(value);
    const bool ok = WriteValueExchange(link, var.Command, var.Attribute, v, v, 0, var.Size);
    var.Error = !ok;
    return ok;
}

uint32_t ParamTransfers::readBlock(DeviceLink& link, uint16_t block, Target target)
{
    TCommSetup& comm = m_state.CommSetup;
    if (!comm.Connected || !link.SetTimeOuts(kReadAnswerChars, kReadRequestChars))
        return 0;
    TProtocol& protocol = m_state.Protocol;
    uint32_t covered = 0;
    int k = 0;
    const TNoCommands section = protocol.SectionItem(block, 0);
    if (section >= 1) {
        m_op.AddLogLine(QStringLiteral("Param : ") + number5(section));
        for (k = 1;; ++k) {
            const TNoCommands i = protocol.SectionItem(block, k);
            if (i < 1)
                break;
            m_op.ReplaceLogTail(number5(i), 5);
            const TCommands& var = protocol.item(i);
            if (var.Command != kNotSingly && ReadVar(link, i, target == Target::Buffer))
                covered = uint32_t(var.Offset) + var.Size;
            m_op.ProgressStep();
            m_state.BufferChanged = true;
            comm.RetryCount = comm.Retrying;
            if (m_op.UserBreak() && m_op.ConfirmBreak()) {
                m_state.OperationFailed = true;
                m_userBreak = true;
                ++k; // one past the last VAR visited
                break;
            }
        }
    }
    m_op.AddLogLine(QStringLiteral("Read page: ") + QString::number(block) + QStringLiteral(" params :") +
                    QString::number(k));
    return covered;
}

void ParamTransfers::ReadBlockSingly(DeviceLink& link, uint16_t block)
{
    // A block whose values came from the controller counts as received, so that writing it back
    // by command is not taken for a write of pages from nowhere.
    if (readBlock(link, block, Target::Image) > 0)
        m_state.PageImage.MarkReceived(block);
}

uint32_t ParamTransfers::ReadBlockSinglyToBuffer(DeviceLink& link, uint16_t block)
{
    return readBlock(link, block, Target::Buffer);
}

void ParamTransfers::ReadBlocksSingly(uint16_t first, uint16_t last)
{
    m_op.ProgressStart(m_state.Protocol.count);
    DeviceLink link(m_state.CommSetup, m_state.Config, m_state.Carriers);
    m_userBreak = false;
    if (link.Connect()) {
        for (uint32_t b = first; b <= last && !m_userBreak; ++b)
            ReadBlockSingly(link, static_cast<uint16_t>(b));
        link.Disconnect();
    } else {
        m_state.OperationFailed = true;
    }
    m_op.ProgressEnd();
}

uint32_t ParamTransfers::ReadBlocksSinglyToBuffer(uint16_t first, uint16_t last)
{
    m_op.ProgressStart(m_state.Protocol.count);
    DeviceLink link(m_state.CommSetup, m_state.Config, m_state.Carriers);
    m_userBreak = false;
    uint32_t length = 0;
    if (link.Connect()) {
        for (uint32_t b = first; b <= last && !m_userBreak; ++b)
            length = ReadBlockSinglyToBuffer(link, static_cast<uint16_t>(b));
        link.Disconnect();
    } else {
        m_state.OperationFailed = true;
    }
    m_op.ProgressEnd();
    return length;
}

void ParamTransfers::CompareBlockSingly()
{
    CompareBlockSingly(m_state.BlockSetup.CurrentBlock);
}

void ParamTransfers::CompareBlockSingly(uint16_t block)
{
    // Bytes that are not read singly (gaps, "Head", "csm", texts, failed VARs) keep the image's
    // values, so only what the controller answered can differ.
    m_state.PageImage.PageToBuffer(block);
    const uint32_t length = ReadBlocksSinglyToBuffer(block, block);
    const QString head = QStringLiteral("Compare EEPROM ") + QString::number(block);
    if (length == 0) {
        m_op.AddLogLine(head);
        m_op.AppendToLastLogLine(QStringLiteral(" blok - nečitljiv"));
    } else if (m_state.PageImage.PageEqualsBuffer(block, static_cast<uint16_t>(length - 1))) {
        m_op.AddLogLine(head);
        m_op.AppendToLastLogLine(QStringLiteral(" blok - identično"));
    } else {
        m_op.AddLogLine(head + QStringLiteral(" blok - razlika"));
        m_state.OperationFailed = true;
    }
}

void ParamTransfers::ClearAllErrors()
{
    const TBlockSetup& b = m_state.BlockSetup;
    for (uint32_t p = b.MinP; p <= b.MaxP; ++p)
        m_state.Protocol.ClearSectionErrors(static_cast<uint16_t>(p));
}

Outcome ParamTransfers::ReadAllByCommand()
{
    const TBlockSetup& b = m_state.BlockSetup;
    m_op.AddLogLine(QStringLiteral("Read parametri : blok komandom"));
    const Outcome outcome =
        PageTransfers(m_state, m_op)
            .ReadPages(b.MinP, b.MinP, static_cast<uint16_t>(b.MaxP - b.MinP + 1), b.SizeParamBlok);
    ClearAllErrors();
    return outcome;
}

void ParamTransfers::ReadAllSingly()
{
    const TBlockSetup& b = m_state.BlockSetup;
    m_op.AddLogLine(QStringLiteral("Read parametri : pojedinačnom komandom"));
    ReadBlocksSingly(b.MinP, b.MaxP);
    if (m_state.Config.Unit != 770) {
        for (uint32_t p = b.MinP; p <= b.MaxP; ++p)
            m_state.Protocol.StampPage(static_cast<uint16_t>(p));
    }
}

Outcome ParamTransfers::WriteAllByCommand()
{
    const TBlockSetup& b = m_state.BlockSetup;
    m_op.AddLogLine(QStringLiteral("Write parametri : blok komandom"));
    return PageTransfers(m_state, m_op)
        .WritePages(b.MinP, b.MinP, static_cast<uint16_t>(b.MaxP - b.MinP + 1), b.SizeParamBlok);
}

Outcome ParamTransfers::ReadBlockByCommand(uint16_t block)
{
    m_op.AddLogLine(QStringLiteral("Read parametri : blok komandom"));
    const Outcome outcome =
        PageTransfers(m_state, m_op).ReadPages(block, block, 1, m_state.BlockSetup.SizeParamBlok);
    m_state.Protocol.ClearSectionErrors(block);
    return outcome;
}

void ParamTransfers::ReadBlockOneByOne(uint16_t block)
{
    m_op.AddLogLine(QStringLiteral("Read parametri : pojedinačnom komandom"));
    ReadBlocksSingly(block, block);
    if (m_state.Config.Unit != 770)
        m_state.Protocol.StampPage(block);
}

Outcome ParamTransfers::WriteBlockByCommand(uint16_t block)
{
    return PageTransfers(m_state, m_op).WritePages(block, block, 1, m_state.BlockSetup.SizeParamBlok);
}

void ParamTransfers::CompareBlock(uint16_t block)
{
    if (m_state.Config.Unit == 770) {
        CompareBlockSingly(block);
    } else {
        PageTransfers(m_state, m_op).ComparePages(block, block, 1, m_state.BlockSetup.SizeParamBlok);
    }
}

QString ParamTransfers::ReadCurrentParam(uint16_t block, int row, const QString& key)
{
    TProtocol& protocol = m_state.Protocol;
    const TNoCommands i = row >= 1 ? protocol.SectionItem(block, row) : 0;
    if (i < 1)
        return {};
    if (protocol.item(i).Command == kNotSingly) {
        m_op.AddLogLine(QStringLiteral("Read param : ") + key + QStringLiteral("nije čitljiv parametar"));
        return {};
    }
    DeviceLink link(m_state.CommSetup, m_state.Config, m_state.Carriers);
    QString text;
    if (link.Connect() && link.SetTimeOuts(kReadAnswerChars, kReadRequestChars)) {
        const bool read = ReadVar(link, i, false);
        text = read ? protocol.ValueToText(i, protocol.ImageValue(i)) : QStringLiteral("error");
        m_state.BufferChanged = m_state.BufferChanged || read;
        m_op.AddLogLine(QStringLiteral("Read param : ") + key + QStringLiteral(" = ") + text);
        protocol.StampPage(block);
    }
    link.Disconnect();
    return text;
}

bool ParamTransfers::MayWriteSingly(uint16_t block) const
{
    return block < 3 || m_state.Config.Unit == 770;
}

bool ParamTransfers::WriteCurrentParam(uint16_t block, int row, const QString& key, const QString& valueText)
{
    if (!MayWriteSingly(block)) {
        m_op.AddLogLine(QStringLiteral("Calib i Stat parametri ne mogu da se šalju pojedinačno !"));
        return false;
    }
    TProtocol& protocol = m_state.Protocol;
    const TNoCommands i = row >= 1 ? protocol.SectionItem(block, row) : 0;
    if (i < 1 || valueText.isEmpty())
        return false;
    // A text that is no value of this VAR, or one its field cannot hold, never reaches the
    // controller: it would store 0 or the wrapped number.
    const ParamValue checked = ValueFromText(protocol, i, valueText);
    if (!checked.ok()) {
        m_op.AddLogLine(QStringLiteral("Send param : ") + key + QStringLiteral(" = ") + valueText +
                        QLatin1Char(' ') + checked.refusal);
        return false;
    }
    const int32_t v = checked.value;
    DeviceLink link(m_state.CommSetup, m_state.Config, m_state.Carriers);
    bool sent = false;
    if (link.Connect() && link.SetTimeOuts(kWriteChars, kWriteChars)) {
        sent = WriteVar(link, i, v);
        if (sent)
            m_op.AddLogLine(QStringLiteral("Send param : ") + key + QStringLiteral(" = ") + valueText +
                            QStringLiteral(" ; ") + QString::number(static_cast<uint32_t>(v)));
        else
            m_op.AddLogLine(QStringLiteral("Send param : ") + key + QStringLiteral(" error "));
    }
    link.Disconnect();
    return sent;
}

} // namespace conf
