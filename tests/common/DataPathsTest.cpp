// Data files found from the program's own folder: beside it (build tree) or in
// ../share/kiln-suite/ (installed), whatever folder the whole tree was moved to.
#include "common/DataPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

struct Layout
{
    const char* name;
    const char* program;  // folder of the program below the root
    const char* present;  // the file that exists below the root ("" none)
    const char* expected; // what findDataFile() answers, below the root
};

class DataPaths : public ::testing::TestWithParam<Layout>
{};

TEST_P(DataPaths, FindsTheFileFromTheProgramsFolder)
{
    const Layout& l = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir().mkpath(root.filePath(l.program));
    if (*l.present)
        touch(root.filePath(l.present));
    EXPECT_EQ(common::findDataFile(root.filePath(l.program), QStringLiteral("help/Monivar.htm")),
              root.filePath(l.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DataPaths,
    ::testing::Values(Layout{"installed", "usr/bin", "usr/share/kiln-suite/help/Monivar.htm",
                             "usr/share/kiln-suite/help/Monivar.htm"},
                      Layout{"other_prefix", "opt/kiln/bin", "opt/kiln/share/kiln-suite/help/Monivar.htm",
                             "opt/kiln/share/kiln-suite/help/Monivar.htm"},
                      Layout{"build_tree", "build/monitor/ui", "build/monitor/ui/help/Monivar.htm",
                             "build/monitor/ui/help/Monivar.htm"},
                      Layout{"beside_wins", "usr/bin", "usr/bin/help/Monivar.htm",
                             "usr/bin/help/Monivar.htm"},
                      // Missing: the installed place, which a message about the missing page names.
                      Layout{"missing", "usr/bin", "", "usr/share/kiln-suite/help/Monivar.htm"}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

} // namespace
