// The command-line flags shared by kiln-sim and the gateway's simulated backend.
#include "simulator/SimBus.h"

namespace sim {

namespace {

bool takeValue(const QStringList& args, qsizetype& i, const QString& flag, QString* value, QString* error)
{
    const QString& arg = args.at(i);
    if (arg.startsWith(flag + QLatin1Char('='))) {
        *value = arg.mid(flag.size() + 1);
        return true;
    }
    if (i + 1 >= args.size()) {
        *error = QStringLiteral("%1 needs a value").arg(flag);
        return false;
    }
    *value = args.at(++i);
    return true;
}

bool toProbability(const QString& flag, const QString& text, double* out, QString* error)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(v >= 0.0 && v <= 1.0)) {
        *error = QStringLiteral("%1: \"%2\" is not a probability between 0 and 1").arg(flag, text);
        return false;
    }
    *out = v;
    return true;
}

bool toInt(const QString& flag, const QString& text, qint64 min, qint64 max, qint64* out, QString* error)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < min || v > max) {
        *error = QStringLiteral("%1: \"%2\" is not a whole number from %3 to %4")
                     .arg(flag, text)
                     .arg(min)
                     .arg(max);
        return false;
    }
    *out = v;
    return true;
}

bool flagIs(const QString& arg, const char* flag)
{
    const QLatin1String f(flag);
    return arg == f || arg.startsWith(QString(f) + QLatin1Char('='));
}

} // namespace

bool parseSimOptions(const QStringList& args, SimOptions& out, QString* error, QStringList* rest)
{
    QString dummy;
    QString* err = error ? error : &dummy;
    SimOptions o = out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        QString value;
        qint64 n = 0;
        if (flagIs(arg, "--drop") || flagIs(arg, "--corrupt") || flagIs(arg, "--late") ||
            flagIs(arg, "--noise")) {
            const QString flag = arg.section(QLatin1Char('='), 0, 0);
            double* target = flag == QLatin1String("--drop")      ? &o.drop
                             : flag == QLatin1String("--corrupt") ? &o.corrupt
                             : flag == QLatin1String("--late")    ? &o.late
                                                                  : &o.noise;
            if (!takeValue(args, i, flag, &value, err) || !toProbability(flag, value, target, err))
                return false;
        } else if (flagIs(arg, "--seed")) {
            if (!takeValue(args, i, QStringLiteral("--seed"), &value, err) ||
                !toInt(QStringLiteral("--seed"), value, 0, 0xFFFFFFFFLL, &n, err))
                return false;
            o.seed = static_cast<quint32>(n);
        } else if (flagIs(arg, "--baud")) {
            if (!takeValue(args, i, QStringLiteral("--baud"), &value, err) ||
                !toInt(QStringLiteral("--baud"), value, 0, 4000000, &n, err))
                return false;
            o.baud = static_cast<int>(n);
        } else if (flagIs(arg, "--late-ms")) {
            if (!takeValue(args, i, QStringLiteral("--late-ms"), &value, err) ||
                !toInt(QStringLiteral("--late-ms"), value, 0, 600000, &n, err))
                return false;
            o.lateMs = static_cast<int>(n);
        } else if (flagIs(arg, "--turnaround")) {
            if (!takeValue(args, i, QStringLiteral("--turnaround"), &value, err) ||
                !toInt(QStringLiteral("--turnaround"), value, 0, 10000, &n, err))
                return false;
            o.turnaroundMs = static_cast<int>(n);
        } else if (flagIs(arg, "--model")) {
            if (!takeValue(args, i, QStringLiteral("--model"), &value, err) ||
                !toInt(QStringLiteral("--model"), value, 0, 65535, &n, err))
                return false;
            if (n != 48 && n != 135 && n != 160 && n != 245 && n != 310 && n != 520 && n != 770) {
                *err = QStringLiteral("--model: %1 is not one of 48, 135, 160, 245, 310, 520, 770").arg(n);
                return false;
            }
            o.model = static_cast<int>(n);
        } else if (flagIs(arg, "--time-scale")) {
            if (!takeValue(args, i, QStringLiteral("--time-scale"), &value, err))
                return false;
            bool ok = false;
            const double v = value.toDouble(&ok);
            if (!ok || !(v >= 0 && v <= 1e6)) {
                *err = QStringLiteral("--time-scale: \"%1\" is not a number from 0 to 1000000").arg(value);
                return false;
            }
            o.timeScale = v;
        } else if (flagIs(arg, "--config")) {
            if (!takeValue(args, i, QStringLiteral("--config"), &value, err))
                return false;
            o.config = value;
        } else if (arg == QLatin1String("--silent-errors")) {
            o.silentOnError = true;
        } else if (arg == QLatin1String("--wrapped-history")) {
            o.wrappedHistory = true;
        } else if (rest) {
            rest->append(arg);
        }
    }
    out = o;
    return true;
}

QString simOptionsHelp()
{
    return QStringLiteral(
        "  --config FILE       INI file naming the devices on the bus (see examples/kiln-sim.ini);\n"
        "                      without it: a KD-520 controller at address 1, an RX-88 board at 2\n"
        "  --model N           model of the default bus's controller: 48, 135, 160, 245, 310, 520, 770\n"
        "  --wrapped-history   the default controller's history ring has wrapped round\n"
        "  --drop P            probability 0..1 that an answer is dropped\n"
        "  --corrupt P         probability 0..1 that one character of an answer is changed\n"
        "  --late P            probability 0..1 that an answer comes late (see --late-ms)\n"
        "  --late-ms MS        how late a late answer comes, in milliseconds (default 1500)\n"
        "  --noise P           probability 0..1 of a few bytes of line noise before an answer\n"
        "  --seed N            seed of the fault draws; the same seed gives the same faults (default 1)\n"
        "  --baud N            line-time model: 11 bits per character at N baud plus the turnaround;\n"
        "                      0 (default) answers at once\n"
        "  --turnaround MS     with --baud: time from the end of a request to the answer (default 3)\n"
        "  --silent-errors     refused requests (bad check byte, unknown command, bad value) get no\n"
        "                      answer instead of a device error code\n"
        "  --time-scale X      simulated seconds per real second for the moving kiln values\n"
        "                      (default 60; 0 freezes them)\n");
}

} // namespace sim
