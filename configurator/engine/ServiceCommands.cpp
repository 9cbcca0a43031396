#include "engine/ServiceCommands.h"

#include "engine/ParamTransfers.h"
#include "link/DeviceLink.h"
#include "model/MemoryImage.h"

#include <QLocale>

namespace conf {

namespace {

// Frame lengths, in characters, of a value exchange: the answer and the request.
constexpr uint32_t kValueAnswerChars = 13;
constexpr uint32_t kValueRequestChars = 13;
// Pause between a value request and its answer; values go as 16 bits.
constexpr int kValuePauseMs = 10;
constexpr uint8_t kValueSize = 2;

constexpr uint8_t kUnlockCommand = 64;
constexpr uint8_t kUnlockAttribute = 21;
constexpr uint8_t kProgrammerAttribute = 11;
constexpr uint8_t kServiceCommand = 112;
constexpr uint8_t kServiceAttribute = 14;

constexpr int kClockValues = 6;
// The month (attribute 4) moves no progress step: six values, five steps.
constexpr uint8_t kClockNoStep = 4;

bool isBigModel(const TConfig& config)
{
    return config.Unit == 770;
}

} // namespace

ServiceCommands::ServiceCommands(ConfState& state, Operator& op, Clock now)
    : m_state(state), m_op(op),
      m_now(now ? std::move(now) : Clock([] { return ClockMoment::from(QDateTime::currentDateTime()); }))
{}

std::array<uint8_t, 6> ServiceCommands::ClockValues(const ClockMoment& at, bool binary)
{
    const QDate d = at.date;
    const QTime t = at.time;
    const std::array<uint8_t, 6> plain = {
        static_cast<uint8_t>(t.hour()),     static_cast<uint8_t>(t.minute()),
        static_cast<uint8_t>(at.dayOfWeek), static_cast<uint8_t>(d.day()),
        static_cast<uint8_t>(d.month()),    static_cast<uint8_t>(((d.year() - 2000) % 100 + 100) % 100)};
    if (binary)
        return plain;
    std::array<uint8_t, 6> bcd{};
    for (int i = 0; i < kClockValues; ++i)
        bcd[i] = ByteToBCD(plain[i]);
    return bcd;
}

QString ServiceCommands::SetTimeLine(const ClockMoment& at)
{
    const QLocale locale;
    return QStringLiteral("Set Time to ") + locale.toString(at.date, QLocale::ShortFormat) + u' ' +
           locale.toString(at.time, QLocale::LongFormat);
}

QString ServiceCommands::SetupComLine(const TCommSetup& s)
{
    const QString where = s.Type == 1 ? s.TCPHost + u':' + s.TCPPort : s.COMPort;
    return QStringLiteral("Setup COM: ") + where + QStringLiteral(" address unit:") +
           QString::number(s.Address) + QStringLiteral(" baud:") + s.Baud + QStringLiteral(" timeout:") +
           QString::number(s.TimeOut) + QStringLiteral(" retrying:") + QString::number(s.Retrying);
}

bool ServiceCommands::SetClock()
{
    m_op.ProgressStart(kClockValues);
    DeviceLink link(m_state.CommSetup, m_state.Config, m_state.Carriers);
    bool done = false;
    if (link.Connect() && link.SetTimeOuts(kValueAnswerChars, kValueRequestChars)) {
        ParamTransfers values(m_state, m_op);
        const bool binary = isBigModel(m_state.Config);
        const uint8_t command = m_state.Config.ComTimePC;
        for (;;) {
            const std::array<uint8_t, 6> v = ClockValues(m_now(), binary);
            bool series = true;
            for (uint8_t a = 0; a < kClockValues && series; ++a) {
                series = values.WriteValueExchange(link, command, a, v[a], v[a], kValuePauseMs, kValueSize);
                if (series && a != kClockNoStep)
                    m_op.ProgressStep();
            }
            if (series) {
                done = true;
                break;
            }
            const QString error = QStringLiteral("Error set time ");
            m_op.AddLogLine(error);
            if (m_op.AskCancelRetry(error) != Operator::Answer::Retry)
                break;
            if (m_op.UserBreak() && m_op.ConfirmBreak())
                break;
        }
        link.Disconnect();
    } else if (!link.lastError().isEmpty()) {
        m_op.TellCause(link.lastError());
    }
    m_op.AddLogLine(SetTimeLine(m_now()));
    m_op.ProgressEnd();
    m_state.OperationFailed = !done;
    return done;
}

bool ServiceCommands::Unlock()
{
    DeviceLink link(m_state.CommSetup, m_state.Config, m_state.Carriers);
    bool done = false;
    if (link.Connect() && link.SetTimeOuts(kValueAnswerChars, kValueRequestChars)) {
        ParamTransfers values(m_state, m_op);
        const TUnlockCodes& codes = m_state.UnlockCodes;
        const auto send = [&](uint8_t command, uint8_t attribute, uint16_t code) {
            return values.WriteValueExchange(link, command, attribute, code, code, kValuePauseMs, kValueSize);
        };
        if (isBigModel(m_state.Config)) {
            done = send(kServiceCommand, kServiceAttribute, codes.ServiceCode);
            if (done)
                m_op.AddLogLine(QStringLiteral("Automat unlocked at service level "));
        } else {
            done = send(kUnlockCommand, kUnlockAttribute, codes.UnlockCode) &&
                   send(kUnlockCommand, kProgrammerAttribute, codes.ProgrammerCode);
            if (done)
                m_op.AddLogLine(QStringLiteral("Automat unlocked at programmer level "));
        }
        link.Disconnect();
    } else if (!link.lastError().isEmpty()) {
        m_op.TellCause(link.lastError());
    }
    // A link that did not open is a failed unlock too: the person is told, not left guessing.
    if (!done)
        m_op.ShowMessage(unlockErrorText(), Operator::MessageKind::Error);
    m_state.OperationFailed = !done;
    return done;
}

} // namespace conf
