#pragma once
// The gateway's log: one line per event on stderr, where a service manager (systemd's journal)
// collects it. Frames are logged only at the verbose level.
#include <QString>

namespace gateway {

class GatewayLog
{
public:
    enum class Level { Quiet, Normal, Verbose };
    static void setLevel(Level level);
    static Level level();
    static bool verbose() { return level() == Level::Verbose; }

    static void info(const QString& text);
    static void warning(const QString& text);
    static void error(const QString& text);
    // Only at the verbose level.
    static void frame(const QString& text);

private:
    static void write(const char* tag, const QString& text);
};

} // namespace gateway
