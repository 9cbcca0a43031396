#include "core/MonivarOptions.h"

namespace monitor {

namespace {
bool isHelp(const QString& word)
{
    return word == QLatin1String("--help") || word == QLatin1String("-h") || word == QLatin1String("-?");
}

bool isVersion(const QString& word)
{
    return word == QLatin1String("--version") || word == QLatin1String("-v");
}
} // namespace

TMonivarOptions ParseMonivarOptions(const QStringList& arguments)
{
    TMonivarOptions options;
    bool optionsEnded = false;
    for (const QString& word : arguments) {
        if (optionsEnded || !word.startsWith(u'-') || word == QLatin1String("-")) {
            options.fileWords << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
        } else if (isHelp(word)) {
            options.action = TMonivarOptions::Help;
            return options;
        } else if (isVersion(word)) {
            options.action = TMonivarOptions::Version;
            return options;
        } else if (word == QLatin1String("--help-page")) {
            options.action = TMonivarOptions::HelpPage;
            return options;
        } else {
            options.action = TMonivarOptions::Error;
            options.error = QStringLiteral("unknown option %1").arg(word);
            return options;
        }
    }
    return options;
}

TMonivarOptions::Action EarlyMonivarAction(const QStringList& arguments)
{
    for (const QString& word : arguments) {
        if (word == QLatin1String("--"))
            break;
        if (isHelp(word))
            return TMonivarOptions::Help;
        if (isVersion(word))
            return TMonivarOptions::Version;
    }
    return TMonivarOptions::Run;
}

QString MonivarUsage()
{
    return QStringLiteral(
        "Usage: Monivar [options] [SETTINGS.cli]\n"
        "Polls a controller's variables through kiln-gateway and shows them in a list.\n"
        "\n"
        "  SETTINGS.cli   the settings file (created with defaults when missing); without it\n"
        "                 the program's own name with \".cli\" beside the program (installed:\n"
        "                 in the user's configuration folder, ~/.config/Monivar/)\n"
        "  -h, --help     print this text and end\n"
        "  -v, --version  print the version and end\n"
        "  --help-page    print the help page the Help menu opens and end (exit 1 when it is\n"
        "                 missing)\n"
        "  --             every word after it belongs to the file name\n");
}

} // namespace monitor
