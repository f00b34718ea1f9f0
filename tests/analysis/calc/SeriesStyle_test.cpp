// Series styling and mouse rules by table: colour, point styles, legend
// rows, label thinning and the value-axis zoom.

#include "analysis/calc/SeriesStyle.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(SeriesStyle, ColourOfACar)
{
    std::vector<int32_t> colors;
    for (int i = 0; i < 10; ++i)
        colors.push_back(0x100 + i);
    const TColor def = 0x777777;
    TCompetitorInfo car;
    car.GraphColor = -1;
    car.CarColor = def;
    car.TransponderID = 23;
    EXPECT_EQ(graph::SeriesColorOf(car, colors, def), 0x103);
    car.GraphColor = 0x55;
    EXPECT_EQ(graph::SeriesColorOf(car, colors, def), 0x55);
    car.GraphColor = -1;
    car.CarColor = 0x1234;
    EXPECT_EQ(graph::SeriesColorOf(car, colors, def), 0x1234);
    // No list, or no transponder number: the car's colour (the fast line keeps its own).
    car.CarColor = def;
    EXPECT_EQ(graph::SeriesColorOf(car, {}, def), def);
    car.TransponderID = -4;
    EXPECT_EQ(graph::SeriesColorOf(car, colors, def), def);
    EXPECT_EQ(graph::SeriesColorOf(car, colors, def, true), std::nullopt);
}

TEST(SeriesStyle, PointStyles)
{
    using S = graph::TPointStyle;
    const S order[] = {S::Circle, S::Triangle, S::DownTriangle, S::LeftTriangle, S::RightTriangle,
                       S::Diamond, S::Rectangle, S::Hexagon, S::Donut};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(graph::PointStyleForIndex(i), order[i % 9]) << i;
    EXPECT_EQ(graph::PointStyleForShape(0), S::Rectangle);
    EXPECT_EQ(graph::PointStyleForShape(10), S::LeftTriangle);
    EXPECT_EQ(graph::PointStyleForShape(99), S::Circle);
}

TEST(SeriesStyle, LegendRowsAndLabels)
{
    EXPECT_EQ(graph::LegendRow(100, 100, 60, 3), 0);
    EXPECT_EQ(graph::LegendRow(139, 100, 60, 3), 1);
    EXPECT_EQ(graph::LegendRow(159, 100, 60, 3), 2);
    EXPECT_EQ(graph::LegendRow(99, 100, 60, 3), -1);
    EXPECT_EQ(graph::LegendRow(100, 100, 60, 0), -1);

    // Labels 40 px wide every 30 px: every other one stays, in the axis' order.
    std::vector<graph::TLabelBox> labels;
    for (int i = 0; i < 5; ++i)
        labels.push_back({30.0 * i, 40});
    EXPECT_EQ(graph::KeptLabels(labels), (std::vector<bool>{true, false, true, false, true}));
}

TEST(SeriesStyle, WheelZoomAroundTheCursor)
{
    const graph::TRange r{0, 100};
    // Cursor in the top tenth: only the minimum moves.
    const graph::TRange top = graph::ZoomAround(r, 105, 100, 200, true);
    EXPECT_EQ(top.Max, 100);
    EXPECT_GT(top.Min, 0);
    // In the middle both ends come in by a twentieth of the range; backward they go out.
    const graph::TRange mid = graph::ZoomAround(r, 200, 100, 200, true);
    EXPECT_DOUBLE_EQ(mid.Min, 5);
    EXPECT_DOUBLE_EQ(mid.Max, 95);
    const graph::TRange out = graph::ZoomAround(r, 200, 100, 200, false);
    EXPECT_DOUBLE_EQ(out.Min, -5);
    EXPECT_DOUBLE_EQ(out.Max, 105);
}

// A reference car whose lap 12 is under caution: a band over laps 11 to 13.
TEST(SeriesStyle, CautionBandsOnTheLapAxis)
{
    const auto bands = [](double min, double max, std::initializer_list<int> yellow) {
        std::vector<std::pair<double, double>> out;
        for (const graph::TBand& b : graph::LapBands(min, max, [&](int lap) {
                 return std::find(yellow.begin(), yellow.end(), lap) != yellow.end();
             }))
            out.emplace_back(b.From, b.To);
        return out;
    };
    using V = std::vector<std::pair<double, double>>;
    EXPECT_EQ(bands(0.6, 30.2, {12}), (V{{11, 13}}));
    EXPECT_EQ(bands(1, 30, {1, 30}), (V{{1, 2}, {29, 30}}));
    EXPECT_EQ(bands(1, 30, {}), V{});
}

TEST(SeriesStyle, CautionBandsOnATimeAxisRunFromTheLeaderBeforeToTheLeaderAfter)
{
    // Lap k's leader ends it at 100 × k; lap 3 has no leader.
    const auto leaderX = [](int lap) -> std::optional<double> {
        if (lap == 3)
            return std::nullopt;
        return 100.0 * lap;
    };
    const auto bands = [&](int laps, std::initializer_list<int> yellow) {
        std::vector<std::pair<double, double>> out;
        for (const graph::TBand& b : graph::TimeBands(laps, leaderX, [&](int lap) {
                 return std::find(yellow.begin(), yellow.end(), lap) != yellow.end();
             }))
            out.emplace_back(b.From, b.To);
        return out;
    };
    using V = std::vector<std::pair<double, double>>;
    EXPECT_EQ(bands(10, {6}), (V{{500, 700}}));
    // Lap 1 starts from lap 0's leader; laps past laps − 2 and laps next to lap 3 draw none.
    EXPECT_EQ(bands(10, {1, 2, 4, 8, 9}), (V{{0, 200}, {700, 900}}));
    EXPECT_EQ(bands(2, {1}), V{});
}

} // namespace
