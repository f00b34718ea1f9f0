// Where a further graph window opens, by table: a title bar aside from the
// one before, past the places other graph windows hold, turning back at the
// screen's edges so that it stays whole on the screen.

#include "analysis/calc/GraphPlace.h"

#include <gtest/gtest.h>

namespace {

struct TCascadeCase {
    const char* Name;
    QRect Previous;
    int Step;
    std::vector<QPoint> Taken;
    QPoint Want;
};

TEST(GraphPlace, CascadesFromThePreviousWindowAndStaysOnTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize frame(549, 546);
    const std::vector<TCascadeCase> cases = {
        {"one title bar down and right", {600, 300, 549, 546}, 25, {{600, 300}}, {625, 325}},
        {"a place another graph holds is stepped over", {600, 300, 549, 546}, 25, {{600, 300}, {625, 325}}, {650, 350}},
        {"past the bottom: up instead", {600, 520, 549, 546}, 25, {{600, 520}}, {625, 495}},
        {"past the right: left instead", {1360, 300, 549, 546}, 25, {{1360, 300}}, {1335, 325}},
        {"in the corner: up and left", {1371, 534, 549, 546}, 25, {{1371, 534}, {1346, 509}}, {1321, 484}},
        {"no title bar measured: still a step", {600, 300, 549, 546}, 0, {{600, 300}}, {601, 301}},
        {"every place taken: it still opens", {0, 0, 549, 546}, 25, {{0, 0}, {25, 25}, {50, 50}}, {75, 75}},
    };
    for (const TCascadeCase& c : cases) {
        const QPoint at = graph::CascadePlace(c.Previous, c.Step, frame, screen, c.Taken);
        EXPECT_EQ(at, c.Want) << c.Name;
        EXPECT_TRUE(screen.contains(QRect(at, frame))) << c.Name;
    }
}

TEST(GraphPlace, AWindowLargerThanTheScreenKeepsItsTitleBarOnIt)
{
    const QRect screen(0, 30, 1366, 738);
    const QPoint at = graph::CascadePlace({100, 100, 800, 900}, 25, {800, 900}, screen, {{100, 100}});
    EXPECT_EQ(at.y(), 30);
    EXPECT_GE(at.x(), 0);
}

} // namespace
