#include "gateway/GatewayOptions.h"
#include "common/IniFile.h"
#include <QFileInfo>

namespace gateway {

namespace {

bool takeValue(const QStringList& args, qsizetype& i, QString* value, QString* error)
{
    const QString arg = args.at(i);
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    if (arg.startsWith(QLatin1String("--")) && eq > 0) {
        *value = arg.mid(eq + 1);
        return true;
    }
    if (i + 1 >= args.size()) {
        *error = QStringLiteral("%1 needs a value").arg(arg);
        return false;
    }
    *value = args.at(++i);
    return true;
}

bool toInt(const QString& name, const QString& text, qint64 min, qint64 max, qint64* out, QString* error)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < min || v > max) {
        *error = QStringLiteral("%1: \"%2\" is not a whole number from %3 to %4")
                     .arg(name, text)
                     .arg(min)
                     .arg(max);
        return false;
    }
    *out = v;
    return true;
}

QString flagName(const QString& arg)
{
    return arg.section(QLatin1Char('='), 0, 0);
}

} // namespace

bool GatewayOptions::isLoopback(const QHostAddress& address)
{
    return address.isLoopback();
}

bool GatewayOptions::parseAddress(const QString& text, QHostAddress* out)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0 || t == QLatin1String("*")) {
        *out = QHostAddress::Any;
        return true;
    }
    if (t.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        *out = QHostAddress::LocalHost;
        return true;
    }
    QHostAddress a;
    if (!a.setAddress(t))
        return false;
    *out = a;
    return true;
}

bool GatewayOptions::parseNetwork(const QString& text, QPair<QHostAddress, int>* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (t.contains(QLatin1Char('/'))) {
        const auto net = QHostAddress::parseSubnet(t);
        if (net.first.isNull() || net.second < 0)
            return false;
        *out = net;
        return true;
    }
    QHostAddress a;
    if (!a.setAddress(t))
        return false;
    *out = {a, a.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
    return true;
}

bool GatewayOptions::applySettingsFile(const QString& path, QStringList* simArgs, QString* error)
{
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("settings file %1 not found").arg(path);
        return false;
    }
    common::IniFile ini(path);
    if (!ini.loadError().isEmpty()) {
        *error = QStringLiteral("settings file %1: %2").arg(path, ini.loadError());
        return false;
    }
    const QString g = QStringLiteral("Gateway");
    const QString where = QStringLiteral("%1 [Gateway] ").arg(path);
    qint64 n = 0;
    auto number = [&](const QString& section, const QString& key, qint64 min, qint64 max, auto&& set) {
        if (!ini.valueExists(section, key))
            return true;
        if (!toInt(QStringLiteral("%1 [%2] %3").arg(path, section, key), ini.readString(section, key), min,
                   max, &n, error))
            return false;
        set(n);
        return true;
    };
    if (ini.valueExists(g, QStringLiteral("Listen")) &&
        !parseAddress(ini.readString(g, QStringLiteral("Listen")), &listen)) {
        *error = where + QStringLiteral("Listen: not an address");
        return false;
    }
    const QString allow = ini.readString(g, QStringLiteral("Allow"));
    for (const QString& net : allow.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QPair<QHostAddress, int> parsed;
        if (!parseNetwork(net, &parsed)) {
            *error = where + QStringLiteral("Allow: \"%1\" is not a network").arg(net.trimmed());
            return false;
        }
        config.allowed.append(parsed);
    }
    serial = ini.readString(g, QStringLiteral("Serial"), serial).trimmed();
    rs485 = ini.readBool(g, QStringLiteral("RS485"), rs485);
    simulate = ini.readBool(g, QStringLiteral("Simulate"), simulate);
    verbose = ini.readBool(g, QStringLiteral("Verbose"), verbose);
    if (!number(g, QStringLiteral("Port"), 0, 65535, [&](qint64 v) { port = quint16(v); }) ||
        !number(g, QStringLiteral("MaxClients"), 1, 1000, [&](qint64 v) { config.maxClients = int(v); }) ||
        !number(g, QStringLiteral("MaxLineBytes"), 256, 1 << 20,
                [&](qint64 v) { config.maxLineBytes = int(v); }) ||
        !number(g, QStringLiteral("MaxQueued"), 1, 10000, [&](qint64 v) { config.maxQueued = int(v); }) ||
        !number(g, QStringLiteral("MaxItemsPerLine"), 1, 1000,
                [&](qint64 v) { config.maxItemsPerLine = int(v); }))
        return false;

    const QString l = QStringLiteral("Line");
    ClientSettings& d = config.defaults;
    if (!number(l, QStringLiteral("MaxTimeOut"), 1, 600000,
                [&](qint64 v) { config.limits.maxTimeOutMs = int(v); }) ||
        !number(l, QStringLiteral("MaxRetries"), 1, 255,
                [&](qint64 v) { config.limits.maxRetries = int(v); }))
        return false;
    const struct
    {
        const char* iniKey;
        const char* itemKey;
    } lineKeys[] = {{"Baud", "BAUD"},      {"Parity", "PARITY"}, {"DataBits", "DATAB"},
                    {"StopBits", "STOPB"}, {"TimeOut", "TOUT"},  {"TransmitTimeOut", "TOUTT"},
                    {"Retries", "RET"}};
    for (const auto& k : lineKeys) {
        const QString key = QLatin1String(k.iniKey);
        if (!ini.valueExists(l, key))
            continue;
        const QByteArray value = ini.readString(l, key).trimmed().toLatin1();
        if (!d.apply({k.itemKey, value}, config.limits)) {
            *error = QStringLiteral("%1 [Line] %2: \"%3\" is not valid")
                         .arg(path, key, QString::fromLatin1(value));
            return false;
        }
    }

    // [Simulator] keys are the simulator's flags; the command line comes after them and wins.
    const struct
    {
        const char* iniKey;
        const char* flag;
    } simKeys[] = {{"Config", "--config"},         {"Model", "--model"},         {"Drop", "--drop"},
                   {"Corrupt", "--corrupt"},       {"Late", "--late"},           {"LateMs", "--late-ms"},
                   {"Noise", "--noise"},           {"Seed", "--seed"},           {"Baud", "--baud"},
                   {"Turnaround", "--turnaround"}, {"TimeScale", "--time-scale"}};
    const QString s = QStringLiteral("Simulator");
    for (const auto& k : simKeys) {
        const QString key = QLatin1String(k.iniKey);
        const QString value = ini.readString(s, key).trimmed();
        if (!value.isEmpty())
            *simArgs << QLatin1String(k.flag) << value;
    }
    return true;
}

bool GatewayOptions::parse(const QStringList& args, QString* error)
{
    QString dummy;
    QString* err = error ? error : &dummy;
    QStringList simArgs;
    // The settings file comes first wherever --settings stands.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (flagName(args.at(i)) == QLatin1String("--settings")) {
            if (!takeValue(args, i, &settingsFile, err))
                return false;
        }
    }
    if (!settingsFile.isEmpty() && !applySettingsFile(settingsFile, &simArgs, err))
        return false;

    QStringList rest;
    if (!sim::parseSimOptions(simArgs + args, sim, err, &rest))
        return false;
    const bool simFlagsGiven = rest.size() != args.size();
    bool ok = true;
    bool cliSimulate = false, cliSerial = false;
    qint64 n = 0;
    for (qsizetype i = 0; i < rest.size() && ok; ++i) {
        const QString arg = rest.at(i);
        const QString flag = flagName(arg);
        QString value;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            help = true;
        } else if (arg == QLatin1String("--version")) {
            version = true;
        } else if (arg == QLatin1String("--verbose") || arg == QLatin1String("-v")) {
            verbose = true;
        } else if (arg == QLatin1String("--quiet")) {
            quiet = true;
        } else if (arg == QLatin1String("--simulate")) {
            simulate = true;
            cliSimulate = true;
            serial.clear(); // a port named in the settings file gives way
        } else if (arg == QLatin1String("--rs485")) {
            rs485 = true;
        } else if (flag == QLatin1String("--settings")) {
            ok = takeValue(rest, i, &value, err); // taken above
        } else if (flag == QLatin1String("--serial")) {
            ok = takeValue(rest, i, &serial, err);
            simulate = false; // Simulate=1 of the settings file gives way
            cliSerial = true;
        } else if (flag == QLatin1String("--port")) {
            ok = takeValue(rest, i, &value, err) && toInt(flag, value, 0, 65535, &n, err);
            if (ok)
                port = quint16(n);
        } else if (flag == QLatin1String("--listen")) {
            ok = takeValue(rest, i, &value, err);
            if (ok && !parseAddress(value, &listen)) {
                *err = QStringLiteral("--listen: \"%1\" is not an IP address").arg(value);
                ok = false;
            }
        } else if (flag == QLatin1String("--allow")) {
            ok = takeValue(rest, i, &value, err);
            for (const QString& net : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                QPair<QHostAddress, int> parsed;
                if (!ok || !parseNetwork(net, &parsed)) {
                    *err = QStringLiteral("--allow: \"%1\" is not an address or network").arg(net);
                    ok = false;
                    break;
                }
                config.allowed.append(parsed);
            }
        } else if (flag == QLatin1String("--max-clients")) {
            ok = takeValue(rest, i, &value, err) && toInt(flag, value, 1, 1000, &n, err);
            if (ok)
                config.maxClients = int(n);
        } else if (flag == QLatin1String("--max-line")) {
            ok = takeValue(rest, i, &value, err) && toInt(flag, value, 256, 1 << 20, &n, err);
            if (ok)
                config.maxLineBytes = int(n);
        } else if (flag == QLatin1String("--max-queue")) {
            ok = takeValue(rest, i, &value, err) && toInt(flag, value, 1, 10000, &n, err);
            if (ok)
                config.maxQueued = int(n);
        } else {
            *err = QStringLiteral("unknown argument \"%1\" (see --help)").arg(arg);
            ok = false;
        }
    }
    if (!ok)
        return false;
    if (help || version)
        return true;
    if ((cliSimulate && cliSerial) || (simulate && !serial.isEmpty())) {
        *err = QStringLiteral("choose one bus: --serial PORT or --simulate, not both");
        return false;
    }
    if (!simulate && serial.isEmpty()) {
        *err = QStringLiteral("no bus: give --serial PORT or --simulate");
        return false;
    }
    if (!simulate && simFlagsGiven) {
        *err = QStringLiteral("the simulator's flags need --simulate");
        return false;
    }
    return true;
}

QString GatewayOptions::help_text()
{
    QString text = QStringLiteral(
        "Usage: kiln-gateway (--serial PORT | --simulate) [options]\n"
        "\n"
        "TCP line service in front of the kiln controller bus. Clients (ConfKDX, Monivar, kdtool)\n"
        "send one line per request; requests of all clients take turns on the bus.\n"
        "\n"
        "Bus:\n"
        "  --serial PORT       the RS-485 adapter, e.g. /dev/ttyUSB0 or COM3; opened on the first\n"
        "                      request and again after it was unplugged\n"
        "  --rs485             let the driver switch the RS-485 transmitter on RTS (Linux);\n"
        "                      not needed for adapters with automatic direction control\n"
        "  --simulate          a built-in bus of simulated controllers instead of a port\n"
        "\n"
        "Network:\n"
        "  --port N            TCP port (default 9099; 0 takes a free one)\n"
        "  --listen ADDRESS    address to listen on (default 127.0.0.1, this machine only);\n"
        "                      0.0.0.0 or any: every network of the machine, see README\n"
        "  --allow NET[,NET]   accept clients only from these addresses or networks\n"
        "                      (192.168.10.0/24, 10.1.2.3); default: everyone who reaches the port\n"
        "\n"
        "Limits:\n"
        "  --max-clients N     connections at once (default 16)\n"
        "  --max-line N        bytes in one request line (default 8192)\n"
        "  --max-queue N       requests of all clients waiting for the bus (default 64)\n"
        "\n"
        "Other:\n"
        "  --settings FILE     read these settings from an INI file first (see\n"
        "                      examples/kiln-gateway.ini); flags given here win\n"
        "  --verbose, -v       log every line and frame\n"
        "  --quiet             log errors only\n"
        "  --version           print the version\n"
        "  --help, -h          this text\n");
    text += QStringLiteral("\nSimulated bus (with --simulate; the same flags as kiln-sim):\n") +
            sim::simOptionsHelp();
    return text;
}

} // namespace gateway
