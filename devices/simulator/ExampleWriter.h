#pragma once
// The example files of examples/ as the simulator's own tables write them today: the
// configurator's parameter descriptions, the monitor's ".var" files per model folder, the RX-88
// and EI-Bisynch descriptions, a code and a language slot file, and the --config example.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace sim {

class ExampleWriter
{
public:
    // Relative path (with "/") -> contents.
    static QMap<QString, QByteArray> files();
    // Writes every file under dir (folders created); false and *error on the first failure.
    static bool write(const QString& dir, QString* error);
    // Model folder name: "TRV-48" for 48, "KD-" + the number otherwise.
    static QString modelName(int model);
};

} // namespace sim
