// Arbitrary bytes as a settings file: reading every section and key and writing the text back
// must never crash, and what was written must read back the same: the same text, no damage, the
// same sections and values.
#include "common/IniFile.h"

#include <cstdint>
#include <cstdlib>

using namespace common;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.loadFromData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const QString& section : ini.sections()) {
        for (const QString& key : ini.keys(section)) {
            ini.readInteger(section, key, 0);
            ini.readBool(section, key, false);
            ini.writeString(section, key + QStringLiteral("_copy"), ini.readString(section, key));
        }
    }
    const QByteArray once = ini.toData();
    IniFile again;
    again.loadFromData(once);
    if (again.toData() != once || again.isDamaged() || again.sections() != ini.sections())
        abort();
    for (const QString& section : ini.sections())
        for (const QString& key : ini.keys(section))
            if (again.readString(section, key) != ini.readString(section, key))
                abort();
    return 0;
}
