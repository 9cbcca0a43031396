// A picture of the window with live values, the settings box and the status bar, for the
// documentation; under Xvfb (QT_QPA_PLATFORM=xcb) it is a real screen's rendering.
#include "MonivarFixture.h"

#include <QPixmap>
#include <QScreen>
#include <QStatusBar>

using namespace monitor;

using namespace monivartest;

TEST_F(MonivarTest, ScreenshotOfTheWindowWithLiveValues)
{
    QByteArray var;
    QFile f(QDir(qEnvironmentVariable("KILN_SOURCE_DIR"))
                .filePath(QStringLiteral("examples/KD-520/KD-Measure.var")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    var = f.readAll();
    openWindow(var, {{"Comm/MaxPacket", "10"},
                     {"Config/Width", "470"},
                     {"Config/Height", "520"},
                     {"Config/ColWidth", "130"},
                     {"Config/Caption", "Monivar"}});
    ASSERT_TRUE(waitUntil([&] { return allRead(); }));
    waitUntil([] { return false; }, 300); // a few more passes, so values change once more
    EXPECT_EQ(window->StatusPanelText(0), "started");
    EXPECT_EQ(window->StatusPanelText(1), "connected");
    const QPixmap shot = window->grab();
    ASSERT_FALSE(shot.isNull());
    const QString folder =
        QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("Monivar.png"));
    EXPECT_TRUE(shot.save(file));
    EXPECT_GT(QFileInfo(file).size(), 1000);
}
