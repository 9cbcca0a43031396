// The trend view opened from the menu on a polling window: the database archive's last hours come
// in at opening, the ticked variables are drawn with gaps, one value axis per unit group.
#include "ui/TrendWindow.h"
#include "MonivarFixture.h"
#include "core/Archive.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QListWidget>
#include <QValueAxis>

using namespace monivartest;

TEST(TrendWindowUnits, UnitGroupIsTheTrailingBracketOfTheName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Temperatura [°C]", "°C"}, {"MC [%] ", "%"}, {"Tura", ""}, {"[x] Faza", ""}};
    for (const auto& [name, unit] : cases)
        EXPECT_EQ(TTrendWindow::UnitGroup(QString::fromUtf8(name)), QString::fromUtf8(unit)) << name;
}

TEST_F(MonivarTest, TrendViewShowsTheArchivedPastAndThePolledValues)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Three hours of archive, one reading every 3 minutes, with half an hour in error.
    const QString db = path("kiln.sqlite");
    TProtocol past;
    ASSERT_TRUE(past.LoadFromText(kMeasureVar));
    const QDateTime now = QDateTime::currentDateTime();
    for (int m = 180; m >= 3; m -= 3) {
        for (int i = 1; i <= past.Count; ++i) {
            TCommands& v = past.Commands[i];
            v.HasValue = true;
            v.HasError = m > 90 && m < 120;
            v.DisplayText =
                i == 3 ? FormatFixed(60.0 - m / 10.0 + std::sin(m / 20.0), 1) : QString::number(100 + m / 30);
        }
        ASSERT_TRUE(Archive(db, past, now.addSecs(-60 * m), nullptr).written);
    }
    openWindow(kMeasureVar, {{"Protocol/XCL", db}, {"Comm/MaxPacket", "10"}});
    ASSERT_TRUE(waitUntil([&] { return allRead(); }));
    window->MTrend->trigger();
    TTrendWindow* trend = window->TrendWindow();
    ASSERT_NE(trend, nullptr);
    QStringList names;
    for (int i = 0; i < trend->Variables()->count(); ++i)
        names << trend->Variables()->item(i)->text();
    // Numeric kinds only: the pick list 'Faza' is not offered.
    EXPECT_EQ(names, (QStringList{"Tip uredjaja", "Verzija", "Temperatura", "Rezim", "Tura"}));
    trend->SetTicked(QStringLiteral("Temperatura"), true);
    trend->SetTicked(QStringLiteral("Tura"), true);
    trend->SetTimeWindow(2); // 8 h
    trend->Redraw();

    // Temperatura: the archive before the error, after it, and the polled values after a gap.
    int temperatureRuns = 0;
    qsizetype temperaturePoints = 0;
    for (QAbstractSeries* s : trend->Chart()->series()) {
        auto* line = qobject_cast<QLineSeries*>(s);
        ASSERT_NE(line, nullptr);
        if (line->name() == QStringLiteral("Temperatura") && line->count() > 0) {
            ++temperatureRuns;
            temperaturePoints += line->count();
        }
    }
    EXPECT_EQ(temperatureRuns, 3);
    EXPECT_GE(temperaturePoints, 50);
    EXPECT_EQ(trend->Chart()->axes(Qt::Vertical).size(), 1); // both without a unit: one group

    trend->resize(900, 500);
    // The chart lays out its axes and legend in posted events: those run before the picture.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QPixmap shot = trend->grab();
    const QString folder =
        QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("monivar_trends.png"));
    EXPECT_TRUE(shot.save(file));
    QLocale::setDefault(QLocale::c());
}
