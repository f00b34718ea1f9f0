// The bottom axis's point labels: which labels a chart keeps (one per x and
// per text, no box over the last one kept), and the pick that measures only
// the labels past the last box against the plain one that measures all, over
// random axes where many cars share their lap numbers.

#include "analysis/Chart.h"

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <random>

namespace {

using graph::PickPointLabels;
using graph::PickPointLabelsPlain;
using graph::TLabelPoints;

struct TAxisCase {
    const char* Name;
    std::vector<std::pair<double, QString>> Points; // in rising x
    double PixelsPerUnit;
    std::vector<size_t> Kept;
};

TLabelPoints PointsOf(const std::vector<std::pair<double, QString>>& owned)
{
    TLabelPoints points;
    for (const auto& [x, text] : owned)
        points.push_back({x, &text});
    return points;
}

// Ten pixels a character.
double TenEach(const QString& text)
{
    return 10.0 * text.size();
}

TEST(AxisLabels, KeepsOneLabelPerPlaceAndTextWithoutOverlap)
{
    const std::vector<TAxisCase> cases = {
        {"one car's laps far apart", {{1, "1"}, {2, "2"}, {3, "3"}}, 20, {0, 1, 2}},
        {"boxes overlap: every other kept", {{1, "1"}, {2, "2"}, {3, "3"}}, 9, {0, 2}},
        {"cars at one lap: the first label", {{1, "1"}, {1, "A"}, {2, "2"}}, 20, {0, 2}},
        {"a text kept once", {{1, "7"}, {3, "7"}, {5, "5"}}, 20, {0, 2}},
        {"a wide label crowds out the next", {{1, "100"}, {2, "2"}, {4, "4"}}, 10, {0, 2}},
        {"touching boxes both kept", {{0, "ab"}, {2, "cd"}}, 10, {0, 1}},
    };
    for (const TAxisCase& c : cases) {
        const TLabelPoints points = PointsOf(c.Points);
        EXPECT_EQ(PickPointLabelsPlain(points, 0, 0, c.PixelsPerUnit, TenEach), c.Kept) << c.Name;
        EXPECT_EQ(PickPointLabels(points, 0, 0, c.PixelsPerUnit, TenEach), c.Kept) << c.Name;
    }
}

TEST(AxisLabels, PickMeasuringPastTheLastBoxKeepsWhatThePlainPickKeeps)
{
    std::mt19937 random(20261217);
    for (int trial = 0; trial < 400; ++trial) {
        const int cars = std::uniform_int_distribution<int>(1, 60)(random);
        const int laps = std::uniform_int_distribution<int>(1, 300)(random);
        const bool scatter = random() % 3 == 0; // gaps: x anywhere, labels of their own
        std::vector<std::pair<double, QString>> owned;
        for (int car = 0; car < cars; ++car) {
            for (int lap = 1; lap <= laps; ++lap) {
                if (random() % 5 == 0)
                    continue;
                if (scatter) {
                    const double x = std::uniform_real_distribution<double>(-5, 50)(random);
                    owned.push_back({x, QString::number(x, 'f', int(random() % 3))});
                } else {
                    owned.push_back({double(lap), QString::number(lap)});
                }
            }
        }
        std::stable_sort(owned.begin(), owned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const TLabelPoints points = PointsOf(owned);
        // A width of the text alone, zero for some texts.
        const int perChar = std::uniform_int_distribution<int>(0, 14)(random);
        const auto width = [perChar](const QString& text) { return double(qHash(text) % 3 == 0 ? 0 : perChar * text.size()); };
        const double lo = std::uniform_real_distribution<double>(-10, 10)(random);
        const double left = std::uniform_real_distribution<double>(0, 80)(random);
        const double pixelsPerUnit = std::uniform_real_distribution<double>(0.05, 40)(random);
        ASSERT_EQ(PickPointLabels(points, lo, left, pixelsPerUnit, width),
                  PickPointLabelsPlain(points, lo, left, pixelsPerUnit, width))
            << "trial " << trial << ", " << cars << " cars, " << laps << " laps";
    }
}

} // namespace
