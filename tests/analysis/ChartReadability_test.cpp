// What a user reads on a graph window 1000 pixels wide, opened by PopUps >
// "Add Graph": the time-of-day labels of a lap-time chart drawn whole, and
// the track-temperature line laid over thirty cars standing out from the
// chart's background, white and in "Dark Mode".

#include "GraphWindowFixture.h"

#include "analysis/calc/DriveTimes.h"
#include "model/DisplayTick.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"

#include <QTest>

namespace {

class ChartReadability : public GraphWindowTest {
protected:
    // The program offline with a graph window 1000 pixels wide, shown.
    void Open()
    {
        ASSERT_TRUE(OpenOffline());
        LiveSessionInfo.TimeResolution = 1;
        G->resize(1000, 600);
        G->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(G));
    }

    // `cars` cars that each run `laps` laps of a minute from 14:00 on.
    static QStringList Cars(int cars, int laps)
    {
        QStringList numbers;
        for (int n = 1; n <= cars; ++n) {
            const QString number = QString::number(n);
            TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(number, -1, true)];
            c.LapTimes.setLength(laps + 1);
            for (int lap = 1; lap <= laps; ++lap) {
                TLapTimes& l = c.LapTimes[lap];
                l.Lap = lap;
                l.LapTime = 60000 + n * 37 + lap * 11;
                l.TOD = int64_t(14 * 3600 + lap * 60) * 1000 + n * 500;
                l.ElapsedTime = int64_t(lap * 60) * 1000;
                l.GapOnTrack = 100000;
            }
            c.Laps = laps;
            numbers << number;
        }
        PublishDisplaySet();
        return numbers;
    }

    // The lap-time chart of those cars against the time of day, through its menu items.
    void LapTimesByTimeOfDay(const QStringList& cars)
    {
        G->menus().setChecked("mnuCustomCarList", true);
        G->CarList = cars;
        G->menus().item("mnuLapTimeAnalysis")->trigger();
        G->menus().item("mnuvsTimeOfDay")->trigger();
        QCoreApplication::processEvents();
    }
};

TEST_F(ChartReadability, TimeOfDayLabelsAreDrawnWhole)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Spans of a race and window widths where the labels' share of the axis
    // came out a little narrower than a slanted "h:mm:ss" needs.
    const struct {
        int Laps;
        int Width;
    } cases[] = {{70, 975}, {70, 1000}, {96, 1275}, {200, 1325}, {135, 475}, {291, 850}, {20, 1000}, {240, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Laps) + " laps, " + std::to_string(c.Width) + " pixels");
        G->resize(c.Width, 600);
        LapTimesByTimeOfDay(Cars(3, c.Laps));
        const graph::TChart& chart = *G->dbcLapTimes;
        ASSERT_EQ(chart.shownBottomLabelsAngle(), 45);
        QStringList wanted;
        for (const auto& [text, x] : chart.shownBottomLabels())
            wanted << text;
        const QStringList drawn = chart.drawnBottomLabels();
        ASSERT_GE(drawn.size(), 3) << wanted.join(u' ').toStdString();
        // Each drawn as the chart asked, none shortened ("14:05:..." or "14:05:…").
        EXPECT_EQ(drawn, wanted);
    }
}

TEST_F(ChartReadability, TrackTemperatureLineStandsOutOnWhiteAndInDarkMode)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(dbWeather) << "no weather database offline";
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(dbWeather->exec(QStringLiteral("INSERT INTO Weather (TOD, AmbientTemp, TrackTemp, Pressure, Humidity, "
                                                   "WindSpeed) VALUES (?, ?, ?, ?, ?, ?)"),
                                    {LiveSessionInfo.SessionDate + (14 * 60 + 10 * k) / 1440.0, 21.0, 30.0 + k, 1010.0, 0.4, 3}));
    }
    G->menus().setChecked("mnuTrackTemp", true);
    // Thirty cars put the line at the palette's pale yellow.
    LapTimesByTimeOfDay(Cars(30, 20));
    const graph::TChart& chart = *G->dbcLapTimes;
    ASSERT_EQ(chart.seriesCount(), 31);
    ASSERT_EQ(chart.series(30).Title, QStringLiteral("Track Temp"));
    ASSERT_FALSE(chart.series(30).Points.empty());
    const auto contrast = [&](TColor back) {
        const QColor c = chart.shownColor(30);
        return ColorContrastRatio(RGBToColor(c.red(), c.green(), c.blue()), back);
    };
    EXPECT_GE(contrast(chart.BackColor), 3.0);
    G->menus().item("mnuDarkMode")->trigger();
    ASSERT_EQ(chart.BackColor, clBlack);
    EXPECT_GE(contrast(chart.BackColor), 3.0);
}

} // namespace
