#pragma once
// What the langedit tests share: where pictures go, and sample language text.
#include <QByteArray>
#include <QDir>
#include <QString>

namespace langedittest {

// build/screenshots/<name>, the folder created when missing.
inline QString screenshotPath(const QString& name)
{
    const QString folder =
        QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

// A few lines of a Serbian language file in code page 1250, as translators edit them.
inline QByteArray sampleLanguageFile()
{
    return "; KD-520 jezik: srpski (latinica)\r\n"
           "001 Temperatura su\x9A"
           "enja\r\n"
           "002 Vla\x9Enost drveta\r\n"
           "003 Zadata vrednost\r\n"
           "004 Ventilatori: smer okretanja\r\n"
           "005 Gre\x9Aka senzora \xE8"
           "etiri\r\n"
           "006 Ko\xE8nica klapni\r\n"
           "007 \x8A"
           "ema su\x9A"
           "enja\r\n"
           "008 Faza: zagrevanje\r\n"
           "009 Faza: kondicioniranje\r\n"
           "010 Kraj ciklusa \x96 hla\xF0"
           "enje\r\n"
           "011 Ra\xE8unar \xE6"
           "e ponoviti\r\n"
           "012 \xC8"
           "ekanje na \x8Eicu\r\n";
}

} // namespace langedittest
