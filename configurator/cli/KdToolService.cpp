#include "cli/KdToolService.h"

#include "engine/ServiceCommands.h"

#include <QDateTime>

namespace conf {

int RunClock(const KdToolCommand& c)
{
    if (!c.options.arguments.isEmpty())
        return c.usageError(QStringLiteral("clock takes no arguments"));
    ServiceCommands::Clock now;
    if (!c.options.clockAt.isNull()) {
        const QDateTime at = QDateTime::fromString(c.options.clockAt, QStringLiteral("yyyy-MM-dd hh:mm"));
        if (!at.isValid() || at.date().year() < 2000 || at.date().year() > 2099)
            return c.usageError(
                QStringLiteral("--at wants \"YYYY-MM-DD hh:mm\" in the years 2000 ... 2099, not \"") +
                c.options.clockAt + u'"');
        now = [at] { return ClockMoment::from(at); };
    }
    c.adoptModel();
    const bool done = ServiceCommands(c.state, c.op, now).SetClock();
    c.op.flush();
    return done ? 0 : 1;
}

int RunUnlock(const KdToolCommand& c)
{
    if (!c.options.arguments.isEmpty())
        return c.usageError(QStringLiteral("unlock takes no arguments"));
    c.adoptModel();
    const bool done = ServiceCommands(c.state, c.op).Unlock();
    c.op.flush();
    return done ? 0 : 1;
}

} // namespace conf
