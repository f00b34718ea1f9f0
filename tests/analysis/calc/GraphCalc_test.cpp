// The graph window's rules without a window: the car prompts, the car sets,
// the titles and dispatch of a pass, the weather axis titles and the chart
// data as clipboard and CSV text.

#include "analysis/calc/GraphCalc.h"
#include "analysis/calc/GraphMenu.h"
#include "analysis/calc/WeatherReadings.h"

#include "util/NumberText.h"

#include <QSet>

#include <gtest/gtest.h>

#include <random>

namespace {

// Holds the decimal separator at '.' while a test's local variable lives and calls
// RefreshDecimalSeparator on leaving, also when an ASSERT returns early. Declare it before the
// first call that reads or writes a fraction, or texts such as "1.5" and "81.500" depend on the
// separator in force.
struct DecimalPoint {
    DecimalPoint() { SetDecimalSeparator(u'.'); }
    ~DecimalPoint() { RefreshDecimalSeparator(); }
};

// Neighbouring separators give no empty entries, so "3,,44" is two cars, and the cars stay in the
// order typed rather than sorted. An answer of separators alone gives an empty list.
TEST(GraphCalc, CustomCarListAnswerSplitsAtBlanksAndCommas)
{
    EXPECT_EQ(graph::ParseCarListAnswer(QStringLiteral("12, 7 3,,44")),
              (QStringList{QStringLiteral("12"), QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("44")}));
    EXPECT_TRUE(graph::ParseCarListAnswer(QStringLiteral(" , ,")).isEmpty());
}

// A hyphen alone does not end the car number: "12-G1.5" is cut to "12", but "12-Lap" comes back
// whole.
TEST(GraphCalc, CarOfSeriesTitle)
{
    EXPECT_EQ(graph::CarOfSeriesTitle(QStringLiteral("12 Smith")), QStringLiteral("12"));
    EXPECT_EQ(graph::CarOfSeriesTitle(QStringLiteral("12-G1.5")), QStringLiteral("12"));
    EXPECT_EQ(graph::CarOfSeriesTitle(QStringLiteral("12-Lap")), QStringLiteral("12-Lap"));
}

// The answer for car 12 edits the list in place, and the return value tells whether the answer was
// usable. "L" and the empty answer count as usable although neither is a number; "abc" returns
// false and leaves the list as it was.
TEST(GraphCalc, VirtualCarAnswers)
{
    DecimalPoint dp;
    struct Case {
        const char* Answer;
        QStringList Before;
        QStringList After;
        bool Number;
    };
    // The bare "L" has no car number before it, so no answer for car 12 may remove it, and it
    // sorts behind the numbered entries.
    const QStringList start{QStringLiteral("12G2"), QStringLiteral("7G1"), QStringLiteral("L")};
    // The lists come back sorted as text: "12G1.5" goes before "12G2", and "12L" between "12G2"
    // and "7G1". An answer of 0 or an empty one takes the car's entries out, in the fifth row both
    // "12L" and "12G3", while "7G1" stays.
    const Case cases[] = {
        {"L", start, {"12G2", "12L", "7G1", "L"}, true},
        {"1.5", start, {"12G1.5", "12G2", "7G1", "L"}, true},
        {"abc", start, {"12G2", "7G1", "L"}, false},
        {"0", start, {"7G1", "L"}, true},
        {"", {"12L", "12G3", "7G1"}, {"7G1"}, true},
        {"2", start, {"12G2", "12G2", "7G1", "L"}, true}, // the list keeps duplicates
    };
    for (const Case& c : cases) {
        QStringList list = c.Before;
        EXPECT_EQ(graph::ApplyVirtualCarAnswer(list, QStringLiteral("12"), QString::fromLatin1(c.Answer)), c.Number) << c.Answer;
        EXPECT_EQ(list, c.After) << c.Answer;
    }
}

// BuildCarList returns the set it really used, which can differ from the one checked: a custom
// list without entries and "my class" without an own car both fall back to the selected cars.
TEST(GraphCalc, CarSetsInTheirOrder)
{
    ArrayOfCompetitors cars;
    cars.setLength(5);
    const char* numbers[] = {"1", "2", "3", "4", "99"};
    const char* classes[] = {"GTP", "", "safety", "GTD", "Safety"};
    for (int i = 0; i < 5; ++i) {
        cars[i].CarNumber = QString::fromLatin1(numbers[i]);
        cars[i].ClassName = QString::fromLatin1(classes[i]);
        // Car 4 alone is in class 1, the class of the own car, so the "my class" row must give
        // just that car.
        cars[i].ClassNr = i == 3 ? 1 : 0;
        cars[i].Status = i < 2 ? QStringLiteral("Active") : QStringLiteral("Pit");
        cars[i].Selected = i == 3;
    }
    TCompetitorInfo own;
    own.CarNumber = QStringLiteral("4");
    own.ClassNr = 1;
    TCompetitorInfo noOwn;

    struct Case {
        graph::TCarSetChecks Checks;
        QStringList Before;
        const TCompetitorInfo* Own;
        graph::TCarSet Set;
        QStringList After;
    };
    // All cars leaves out car 2, which has no class name, and car 99 of class "Safety", but keeps
    // car 3, whose "safety" differs in case. Cars on track goes by the status "Active" and so does
    // take car 2.
    const Case cases[] = {
        {{.CustomCarList = true}, {"44", "7"}, &own, graph::TCarSet::Custom, {"44", "7"}},
        {{.CustomCarList = true}, {}, &own, graph::TCarSet::Selected, {"4"}},
        {{.AllCars = true}, {"44"}, &own, graph::TCarSet::AllCars, {"1", "3", "4"}},
        {{.MyClass = true}, {}, &own, graph::TCarSet::MyClass, {"4"}},
        {{.MyClass = true}, {}, &noOwn, graph::TCarSet::Selected, {"4"}},
        {{.CarsOnTrack = true}, {}, &own, graph::TCarSet::OnTrack, {"1", "2"}},
        {{}, {"1"}, &own, graph::TCarSet::Selected, {"4"}},
    };
    for (const Case& c : cases) {
        // The list goes in with its earlier content, because the custom set keeps it while the
        // other sets replace it: "44" is gone after all cars.
        QStringList list = c.Before;
        EXPECT_EQ(graph::BuildCarList(c.Checks, cars, *c.Own, 2, list), c.Set);
        EXPECT_EQ(list, c.After);
    }
}

TEST(GraphCalc, TitlesAndDispatchByTable)
{
    // Builds the menu's check state from the item names given. The lambda holds its own copy of
    // the set, since the local one is gone when the predicate is called, and it compares text, not
    // pointers.
    const auto checks = [](std::initializer_list<const char*> on) {
        QSet<QString> set;
        for (const char* n : on)
            set.insert(QString::fromLatin1(n));
        return graph::TChecked([set](const char* n) { return set.contains(QString::fromLatin1(n)); });
    };
    // Lap time analysis has its own text for a missing car choice, the weather needs no cars and
    // keeps its plain title, and section analysis gets the general sentence.
    EXPECT_EQ(graph::TitleWithoutCars(checks({"mnuLapTimeAnalysis"})), QStringLiteral("Lap Time Analysis - no cars selected."));
    EXPECT_EQ(graph::TitleWithoutCars(checks({"mnuWeather"})), QStringLiteral("Weather"));
    EXPECT_EQ(graph::TitleWithoutCars(checks({"mnuSectionAnalysis"})), QStringLiteral("No cars selected."));

    // A negative row means that nothing is drawn. It must be tested before the cast to size_t,
    // which would turn it into a huge index.
    const auto builder = [](int row) { return row < 0 ? QString() : QString::fromLatin1(graph::DispatchRows()[size_t(row)].Builder); };
    struct Case {
        std::initializer_list<const char*> On;
        const char* RunType;
        const char* Builder;
    };
    // The run type and the x axis item take part in the choice: the gap analysis has a builder in
    // "R" but none in "P", and the lap time analysis changes its builder between mnuvsLSP and
    // mnuVsLap.
    const Case cases[] = {
        {{"mnuGapAnalysis"}, "R", "DrawGapAnalysis"},
        {{"mnuGapAnalysis"}, "P", ""},
        {{"mnuGapToClassLeaderAnalysis"}, "R", "DrawGapToLeaderAnalysis"},
        {{"mnuLapTimeAnalysis", "mnuvsLSP"}, "R", "DrawLapTimeVsLapsSincePit"},
        {{"mnuLapTimeAnalysis", "mnuVsLap"}, "R", "DrawLapTimeAnalysis"},
        {{"mnuWeather", "mnuvsTimeOfDay"}, "R", ""},
        {{"mnuTelemetry"}, "P", "DrawTelemetry"},
        {{}, "R", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(builder(graph::DispatchRow(checks(c.On), QString::fromLatin1(c.RunType))), QString::fromLatin1(c.Builder));
    EXPECT_EQ(graph::DispatchRows().size(), 16u);
}

// The weather lines keep within the time a chart's own points cover: a
// reading with a date by its date-time (another day's reading at the same
// time of day is none of the chart's), one without by its time of day. A
// chart of the weather alone takes every reading; a chart of laps with no
// point yet, none.
TEST(GraphCalc, WeatherReadingsWithinTheChartsOwnTime)
{
    const int32_t day = 45458; // 2024-06-15
    // The points are not in order, so the span must come from their smallest and largest value,
    // not from the first and last element.
    const graph::TChartTimeSpan laps = graph::ChartTimeSpan({0.63, 0.61, 0.66}, day);
    EXPECT_DOUBLE_EQ(laps.First, 0.61);
    EXPECT_DOUBLE_EQ(laps.Last, 0.66);
    // With day 0 the span knows only times of day, so yesterday's reading at 0.62 lies inside it
    // but outside the dated span.
    const graph::TChartTimeSpan undated = graph::ChartTimeSpan({0.61, 0.66}, 0);
    const struct {
        // The whole part is the date and the fraction the time of day. The bounds belong to the
        // span, as 0.61 shows; that edge is tested without a date because adding 45458 rounds the
        // fraction.
        double TOD;
        bool InLaps;
        bool InUndated;
    } cases[] = {
        {day + 0.62, true, true},    {day + 0.611, true, true},    {day + 0.659, true, true},
        {day + 0.60, false, false},  {day + 0.67, false, false},   {day - 1 + 0.62, false, true},
        {0.61, true, true},          {0.70, false, false},
    };
    for (const auto& c : cases) {
        graph::TWeatherReading r;
        r.TOD = c.TOD;
        EXPECT_EQ(graph::InChartTimeSpan(r, laps), c.InLaps) << c.TOD;
        EXPECT_EQ(graph::InChartTimeSpan(r, undated), c.InUndated) << c.TOD;
        EXPECT_TRUE(graph::InChartTimeSpan(r, graph::TChartTimeSpan())) << c.TOD;
        EXPECT_FALSE(graph::InChartTimeSpan(r, graph::ChartTimeSpan({}, day))) << c.TOD;
    }
}

TEST(GraphCalc, WeatherSuffixAddedOnce)
{
    const auto channels = graph::WeatherChannels();
    QString right = QStringLiteral("Weather");
    // The second pass meets suffixes that are already in the title and must add nothing. Without
    // that check the axis title would grow with each redraw.
    for (int pass = 0; pass < 2; ++pass) {
        for (const graph::TWeatherChannel& c : channels) {
            if (c.RightAxis)
                right = graph::WeatherAxisTitle(right, c);
        }
    }
    EXPECT_EQ(right, QStringLiteral("Weather (Atmospheric Pressure) (Wind Speed) (Humidity %)"));
    // An empty title takes the suffix without a leading blank.
    EXPECT_EQ(graph::WeatherAxisTitle(QString(), channels[0]), QStringLiteral("(Ambient Temperature)"));
    EXPECT_EQ(channels[4].Factor, 100);
}

// Two series of unequal length that share X 0 to 2, so the rows at 3 and 4 have a point of the
// second series only. The value 79.1234 has more decimals than the clipboard test asks for and
// shows the rounding.
std::vector<graph::TSeriesData> threeAndFive()
{
    return {{QStringLiteral("12"), {0, 1, 2}, {81.5, 80.25, 79}},
            {QStringLiteral("7"), {0, 1, 2, 3, 4}, {82, 81, 80, 79.1234, 78}}};
}

TEST(GraphCalc, ExportOfThreeAndFivePoints)
{
    DecimalPoint dp;
    // A missing point is written as one blank, so the columns stay aligned, and each row ends with
    // a separator before its line end. Clipboard rows end in a carriage return alone, CSV rows in
    // carriage return and line feed.
    EXPECT_EQ(graph::ChartDataClipboardText(threeAndFive(), 3),
              QStringLiteral("#\t\"12\"\t\"7\"\t\r"
                             "0\t81.500\t82.000\t\r"
                             "1\t80.250\t81.000\t\r"
                             "2\t79.000\t80.000\t\r"
                             "3\t \t79.123\t\r"
                             "4\t \t78.000\t\r"));
    EXPECT_EQ(graph::ChartDataCsvText(threeAndFive(), 4),
              QStringLiteral("#,\"12\",\"7\",\r\n"
                             "0,81.5000,82.0000,\r\n"
                             "1,80.2500,81.0000,\r\n"
                             "2,79.0000,80.0000,\r\n"
                             "3, ,79.1234,\r\n"
                             "4, ,78.0000,\r\n"));
    // Without series there is no text at all, not even the "#" heading.
    EXPECT_TRUE(graph::ChartDataCsvText({}, 3).isEmpty());
    EXPECT_TRUE(graph::ChartDataClipboardText({}, 3).isEmpty());
}

// Every point has its row, named by its X: a lap chart from lap 1, a time-of-day
// chart (days) by the time, a lap-distance chart at fractional X, two points at one X.
TEST(GraphCalc, ExportRowHoldsThePointOfItsX)
{
    DecimalPoint dp;
    const std::vector<graph::TSeriesData> laps{{QStringLiteral("3"), {1, 2, 3}, {90, 91, 92}}};
    EXPECT_EQ(graph::ChartDataCsvText(laps, 3), QStringLiteral("#,\"3\",\r\n1,90.000,\r\n2,91.000,\r\n3,92.000,\r\n"));
    // The last field marks X as a time of day in days: 0.6 of 24 hours is 14:24, and 1/86400 is
    // one second more.
    const std::vector<graph::TSeriesData> tod{{QStringLiteral("W"), {0.5, 0.6, 0.6 + 1.0 / 86400}, {20, 21, 22}, true}};
    EXPECT_EQ(graph::ChartDataCsvText(tod, 3),
              QStringLiteral("#,\"W\",\r\n12:00:00.000,20.000,\r\n14:24:00.000,21.000,\r\n14:24:01.000,22.000,\r\n"));
    // Each row takes at most one point from a series. Car 7 has two points at 0.5 and so gets two
    // rows; car 9's single point there goes into the first, and the second leaves its cell blank.
    const std::vector<graph::TSeriesData> distance{{QStringLiteral("7"), {0.25, 0.5, 0.5, 1.75}, {1, 2, 3, 4}},
                                                   {QStringLiteral("9"), {0.5}, {5}}};
    EXPECT_EQ(graph::ChartDataCsvText(distance, 3),
              QStringLiteral("#,\"7\",\"9\",\r\n0.25,1.000, ,\r\n0.5,2.000,5.000,\r\n0.5,3.000, ,\r\n1.75,4.000, ,\r\n"));
}

// Compares the export with ChartDataCsvTextPlain as the reference, over charts of none to four
// series with none to eleven points each. The fixed seed repeats the same charts on each run, so a
// reported round can be found again.
TEST(GraphCalc, ExportMatchesThePlainRowsOnRandomCharts)
{
    DecimalPoint dp;
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<graph::TSeriesData> series(size_t(rng() % 5));
        for (graph::TSeriesData& s : series) {
            s.Title = QString::number(rng() % 100);
            const int n = int(rng() % 12);
            for (int i = 0; i < n; ++i) {
                // X runs from -2.5 to 17 in half steps, unsorted and with repeats. The cast to int
                // comes before the subtraction, because the generator's unsigned value would wrap
                // below zero.
                s.X.push_back(double(int(rng() % 40) - 5) / 2.0);
                s.Y.push_back(double(rng() % 100000) / 100.0);
            }
        }
        ASSERT_EQ(graph::ChartDataCsvText(series, 3), graph::ChartDataCsvTextPlain(series, 3)) << round;
    }
}

TEST(GraphCalc, ItemsShownForTheWeatherTypeKeepTheirOwn)
{
    const auto checked = [](const char* n) { return qstrcmp(n, "mnuWeather") == 0 || qstrcmp(n, "mnuvsTimeOfDay") == 0; };
    // Two sets are needed because an item can be listed as hidden or be absent from the list:
    // mnuMaxLaps is to be hidden, while mnuVsLap is left as it stands.
    QSet<QString> shown, listed;
    for (const graph::TShownItem& s : graph::ItemsShownForType(checked, QString())) {
        listed.insert(QString::fromLatin1(s.Name));
        if (s.Shown)
            shown.insert(QString::fromLatin1(s.Name));
    }
    EXPECT_EQ(shown, (QSet<QString>{QStringLiteral("mnuvsTimeOfDay"), QStringLiteral("mnuvsElapsedTime")}));
    EXPECT_FALSE(listed.contains(QStringLiteral("mnuVsLap"))); // kept as it is
    EXPECT_TRUE(listed.contains(QStringLiteral("mnuMaxLaps")));
}

} // namespace
