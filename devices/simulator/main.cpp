// kiln-sim: simulated kiln controllers on a serial port or a pseudo-terminal.
#include "simulator/ExampleWriter.h"
#include "simulator/SimBus.h"
#include "simulator/SimLine.h"

#include <QCoreApplication>
#include <QTextStream>
#include <csignal>

using namespace sim;

namespace {

QString usage()
{
    return QStringLiteral(
               "Usage: kiln-sim (--pty | --serial PORT) [options]\n"
               "       kiln-sim --write-examples DIR\n"
               "\n"
               "Simulated kiln controllers on one RS-485 line: controllers in the maker's frame protocol, a\n"
               "master unit relaying to controllers behind it, the RX-88 I/O board and an EI-Bisynch\n"
               "instrument, with faults on demand.\n"
               "\n"
               "  --pty               serve the bus on a pseudo-terminal; the first line printed is its "
               "path\n"
               "  --serial PORT       serve the bus on a serial port (8 data bits, even parity, 1 stop bit;\n"
               "                      at the --baud rate, 57600 when --baud is 0)\n"
               "  --write-examples DIR  write the example files (descriptions, .var files, slot files,\n"
               "                      the --config example) under DIR and exit\n"
               "  --help              this text\n") +
           sim::simOptionsHelp();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    QStringList rest;
    QString error;
    sim::SimOptions options;
    if (!sim::parseSimOptions(app.arguments().mid(1), options, &error, &rest)) {
        err << "kiln-sim: " << error << "\n";
        return 2;
    }
    bool pty = false;
    QString serial, examples;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString& a = rest.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << usage();
            return 0;
        } else if (a == QLatin1String("--pty")) {
            pty = true;
        } else if (a == QLatin1String("--serial") && i + 1 < rest.size()) {
            serial = rest.at(++i);
        } else if (a == QLatin1String("--write-examples") && i + 1 < rest.size()) {
            examples = rest.at(++i);
        } else {
            err << "kiln-sim: unknown or incomplete argument " << a << "\n\n" << usage();
            return 2;
        }
    }
    if (!examples.isEmpty()) {
        if (!sim::ExampleWriter::write(examples, &error)) {
            err << "kiln-sim: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (pty == !serial.isEmpty()) {
        err << "kiln-sim: give exactly one of --pty and --serial PORT\n\n" << usage();
        return 2;
    }
    sim::SimBus bus(options);
    if (!bus.configOk()) {
        err << "kiln-sim: " << bus.configError() << "\n";
        return 2;
    }
    sim::SimLine line(bus);
    if (pty) {
        QString path;
        if (!line.openPty(&path, &error)) {
            err << "kiln-sim: " << error << "\n";
            return 1;
        }
        out << path << "\n";
        out.flush();
    } else if (!line.openSerial(serial, options.baud, &error)) {
        err << "kiln-sim: " << error << "\n";
        return 1;
    }
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
