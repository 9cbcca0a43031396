#pragma once
// The service commands of the configurator that talk to the controller without touching the
// memory image: setting the controller's clock from the PC clock and raising its access level
// ("Unlock"), each inside a connection of its own; and the summary line of the link settings
// that follows the communication setup.
#include "engine/ConfState.h"
#include "engine/Operator.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace conf {

// The PC's date, time and day of the week as the clock command reads them (Monday 1 ... Sunday 7).
struct ClockMoment
{
    QDate date;
    QTime time;
    int dayOfWeek = 1;
    static ClockMoment from(const QDateTime& at) { return {at.date(), at.time(), at.date().dayOfWeek()}; }
};

class ServiceCommands
{
public:
    // Where "now" comes from: the PC clock unless a caller (a test, kdtool --at) sets another.
    using Clock = std::function<ClockMoment()>;

    ServiceCommands(ConfState& state, Operator& op, Clock now = {});

    // The six clock values for a moment, in the order they are sent: hour, minute, day of the week
    // (Monday 1 ... Sunday 7), day, month, year within the century. Packed BCD, or plain binary
    // for the KD-770.
    static std::array<uint8_t, 6> ClockValues(const ClockMoment& at, bool binary);
    // "Set Time to " and the moment in the locale's short date and long time formats.
    static QString SetTimeLine(const ClockMoment& at);
    // "Setup COM: " with the link the settings name, address, baud, time-out and retrying.
    static QString SetupComLine(const TCommSetup& setup);

    // "Set Clock": the six values, one write exchange each. A failed series asks Cancel/Retry
    // ("Error set time "), Retry starts again from the hour with fresh values; a break asked with
    // Escape ends it after "User break ?". The "Set Time to " line is logged in every case. True
    // when the whole series was confirmed.
    bool SetClock();

    // "Unlock": the service code on the KD-770, the first and then the programmer level code on the
    // other models. True with "Automat unlocked at ..." logged; false with "Error unlock !" shown.
    bool Unlock();

    // The error text of a failed unlock (the dialog's and kdtool's).
    static QString unlockErrorText() { return QStringLiteral("Error unlock !"); }

private:
    ConfState& m_state;
    Operator& m_op;
    Clock m_now;
};

} // namespace conf
