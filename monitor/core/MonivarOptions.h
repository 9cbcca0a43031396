#pragma once
// Monivar's command line: "--help" and "--version" are answered without a window, "--help-page"
// names the page the Help menu opens (found as the running program finds it), any other word
// that starts with '-' is refused, and the remaining words name the ".cli" settings file.
#include <QString>
#include <QStringList>

namespace monitor {

struct TMonivarOptions
{
    enum Action { Run, Help, Version, HelpPage, Error };
    Action action = Run;
    QStringList fileWords; // the settings file name, possibly split at blanks by the shell
    QString error;         // for Error: what was wrong
};

// Reads the arguments after the program name. After "--" every word belongs to the file name.
TMonivarOptions ParseMonivarOptions(const QStringList& arguments);

// Only asks whether the person wants the usage or the version: used on the raw arguments before
// the application object (and with it the display) exists; Run otherwise.
TMonivarOptions::Action EarlyMonivarAction(const QStringList& arguments);

// The usage text printed by "--help" (and after a refused option, on stderr).
QString MonivarUsage();

} // namespace monitor
