// The drying-run chart drawn with Qt GUI alone (kdtool's PNG): curves where their values are,
// broken where a value is missing, marks across the plot, and no widget library in kdtool.
#include "chart/HistoryRunPlot.h"
#include "support/KilnPrograms.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace conf;

namespace {

bool near(QRgb a, const QColor& b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue()) <=
           tolerance;
}

// Rows of column x within the plot area whose pixel has the colour given.
int rowsOfColour(const QImage& image, const QRect& plot, int x, const QColor& colour)
{
    int rows = 0;
    for (int y = plot.top() + 1; y < plot.bottom(); ++y)
        rows += near(image.pixel(x, y), colour) ? 1 : 0;
    return rows;
}

// Ten records ten minutes apart: a temperature at 55 with no value at the sixth, a fan speed on
// its own axis, an exception in the middle of the fourth interval.
HistoryRun SampleRun()
{
    HistoryRun run;
    run.format = 0;
    run.tura = 7;
    const QDateTime start(QDate(2026, 2, 3), QTime(8, 0));
    HistoryRunCurve temp{QStringLiteral("Temp"), false, {}}, fan{QStringLiteral("Fan"), true, {}};
    for (int i = 0; i < 10; ++i) {
        run.times.push_back(start.addSecs(600 * i));
        temp.values.push_back(i == 5 ? std::nullopt : std::optional<double>(55));
        fan.values.push_back(40);
    }
    run.curves = {temp, fan};
    run.marks.push_back({start.addSecs(600 * 3 + 300), false, QStringLiteral("Exception")});
    return run;
}

} // namespace

TEST(HistoryRunPlot, CurvesBreakAtMissingValuesAndMarksCrossThePlot)
{
    const HistoryRun run = SampleRun();
    const QSize size(1200, 700);
    const QImage image = DrawHistoryRunPlot(run, size);
    ASSERT_EQ(image.size(), size);
    const QString folder =
        QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(QStringLiteral("history_plot.png")));

    const QRect plot = HistoryRunPlotArea(run, size);
    ASSERT_TRUE(QRect(QPoint(0, 0), size).contains(plot));
    ASSERT_GT(plot.width(), size.width() / 2);
    ASSERT_GT(plot.height(), size.height() / 2);
    const QColor tempColour = HistoryRunCurveColor(0);
    auto columnAt = [&](double interval) { return plot.left() + int(plot.width() * interval / 9); };

    // Between records with values the temperature is drawn, once per column.
    for (const double at : {0.5, 2.5, 7.5}) {
        EXPECT_GE(rowsOfColour(image, plot, columnAt(at), tempColour), 1) << at;
        EXPECT_LE(rowsOfColour(image, plot, columnAt(at), tempColour), 4) << at;
    }
    // Around the missing sixth value (intervals 4-5 and 5-6) the line is broken.
    for (const double at : {4.5, 5.5})
        EXPECT_EQ(rowsOfColour(image, plot, columnAt(at), tempColour), 0) << at;
    // The temperature lies at 55 on the value axis (0 to 60), the fan speed at 40 on its own axis
    // (0 to 50, a line of room above the highest speed).
    const int x = columnAt(1.5);
    int tempRow = -1, fanRow = -1;
    for (int y = plot.top() + 1; y < plot.bottom(); ++y) {
        if (tempRow < 0 && near(image.pixel(x, y), tempColour, 10))
            tempRow = y;
        if (fanRow < 0 && near(image.pixel(x, y), HistoryRunCurveColor(1), 10))
            fanRow = y;
    }
    ASSERT_GE(tempRow, 0);
    ASSERT_GE(fanRow, 0);
    EXPECT_NEAR(tempRow, plot.bottom() - plot.height() * 55.0 / 60, 3);
    EXPECT_NEAR(fanRow, plot.bottom() - plot.height() * 40.0 / 50, 3);

    // The exception is a red line across the whole plot.
    int markRows = 0;
    const int markX = int(plot.left() + plot.width() * 3.5 / 9);
    for (int dx = -1; dx <= 1; ++dx)
        markRows = std::max(markRows, rowsOfColour(image, plot, markX + dx, QColor(230, 0, 0)));
    EXPECT_GT(markRows, plot.height() * 9 / 10);

    // An empty run still draws its frame, on white, at the size asked.
    const QImage empty = DrawHistoryRunPlot(HistoryRun{}, QSize(400, 300));
    EXPECT_EQ(empty.size(), QSize(400, 300));
    EXPECT_EQ(empty.pixel(0, 0), qRgb(255, 255, 255));
}

TEST(HistoryRunPlot, KdtoolNeedsNoWidgetLibrary)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {kilntest::builtProgram("configurator/cli/kdtool")});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    ASSERT_TRUE(libraries.contains("libQt6Core")) << libraries.constData();
    for (const char* library : {"libQt6Widgets", "libQt6Charts", "libQt6OpenGLWidgets"})
        EXPECT_FALSE(libraries.contains(library)) << library << " is linked:\n" << libraries.constData();
}
