// The whole program with every pop-up kind open, fed a generated race, keeps
// its interface thread free: a short soak at real speed and at a hundred
// times (the long one is bench/soak.cpp). The same program with only its main
// window open, in the same run, is the reference: on a loaded machine both
// slow down alike.

#include "SoakRun.h"
#include "main/MainFixture.h"
#include "model/Globals.h"

#include <algorithm>
#include <cstdio>

namespace {

lv::feedsim::GeneratorOptions Race()
{
    lv::feedsim::GeneratorOptions o;
    o.cars = 30;
    o.sections = 6;
    o.durationHours = 2;
    o.telemetry = true;
    o.telemetryHz = 2;
    o.seed = 63;
    return o;
}

void Print(const char* phase, const soak::GapFigures& f)
{
    std::printf("soak_%s_max_gap\t%.1f\tms\n", phase, f.MaxGapMs);
    std::printf("soak_%s_max_busy_gap\t%.1f\tms\n", phase, f.MaxBusyGapMs);
    std::printf("soak_%s_second_busy_gap\t%.1f\tms\n", phase, f.SecondBusyGapMs);
    std::printf("soak_%s_busy\t%.1f\t%%\n", phase, f.BusyPercent);
    std::printf("soak_%s_gaps_over_50\t%d\tcount\n", phase, f.GapsOver50);
    std::printf("soak_%s_busy_gaps_over_50\t%d\tcount\n", phase, f.BusyGapsOver50);
    std::printf("soak_%s_yardstick\t%.3f\tms\n", phase, f.YardstickMs);
    std::fflush(stdout);
}

struct SoakRun {
    soak::GapFigures Reference;
    soak::GapFigures Soak;
    QStringList Opened;
};

SoakRun Soak(double speed, int referenceMs, int soakMs)
{
    EnsureApp();
    SoakRun run;
    const lv::feedsim::GeneratorOptions race = Race();
    soak::Feed feed(race, speed);
    EXPECT_NE(feed.port(), 0);
    soak::Program program;
    EXPECT_TRUE(program.start(feed, race));
    if (!program.Main)
        return run;
    if (!program.menus().item(QStringLiteral("mnuTelemetryEnabled"))->isChecked())
        program.menus().item(QStringLiteral("mnuTelemetryEnabled"))->trigger();
    EXPECT_TRUE(WaitFor([] { return DisplayCompetitors.length() >= 30; })) << "no race came";
    soak::GapMeter meter;
    meter.start();
    soak::runFor(referenceMs);
    run.Reference = meter.stop();
    for (const soak::Opened& o : program.openEveryWindow())
        run.Opened << o.Item;
    soak::runFor(500);
    soak::SlowEvents slow;
    meter.start();
    soak::runFor(soakMs);
    run.Soak = meter.stop();
    for (const auto& span : slow.Spans)
        std::printf("slow: %s event %d %.1f ms\n", qPrintable(span.Window), span.Type, span.Ms);
    return run;
}

// What the soak must open: every kind the menus offer, the scoreboard twice.
void ExpectEveryKindOpened(const QStringList& opened)
{
    for (const char* item : {"mnuRunningOrder", "mnuTimeCard", "mnuFlagTimes", "mnuTelemetryTable", "mnuAddTelemDisplay",
                             "mnuAddCustom", "mnuMapLegend", "mnuPostPitSettings", "mnuWindowManager"})
        EXPECT_EQ(opened.count(QString::fromLatin1(item)), 1) << item;
    EXPECT_EQ(opened.count(QStringLiteral("mnuAddMap")), 1);
    EXPECT_EQ(opened.count(QStringLiteral("mnuScoreboard")), 2);
}

// A goal holds on a machine where the main window alone stays within half of
// it; on a slower (or busier) one it grows with the reference, and with the
// machine's slowing of the thread between the reference and the soak (other
// work started on the machine meanwhile), which the yardstick measures.
double Allowed(double goal, double reference, const SoakRun& run)
{
    const double slowing
        = run.Reference.YardstickMs > 0 ? std::max(1.0, run.Soak.YardstickMs / run.Reference.YardstickMs) : 1.0;
    return goal * std::max(1.0, reference / (goal / 2)) * slowing;
}

// A shared (virtual) machine that stops the thread's processor now and then
// counts the stop as the thread's processor time: stops of up to about 115 ms
// were seen, none where a profile of the thread had a sample. A window's
// drawing comes back at every tick, so the second longest gap holds the goal,
// and the longest may hold one such stop on top of it.
constexpr double kMachineStopMs = 120;

void ExpectBusyGapsWithin(const SoakRun& run, double goal)
{
    const double allowed = Allowed(goal, run.Reference.SecondBusyGapMs, run);
    EXPECT_LT(run.Soak.SecondBusyGapMs, allowed);
    EXPECT_LT(run.Soak.MaxBusyGapMs, allowed + kMachineStopMs);
}

} // namespace

// The goal is no gap over 50 ms; a gap's busy part (the thread's own work) is
// checked, as a loaded machine adds gaps of its own.
TEST(Soak, EveryWindowOpenAtRealSpeed)
{
    const SoakRun run = Soak(1, 4000, 8000);
    Print("realtime_main_window", run.Reference);
    Print("realtime_every_window", run.Soak);
    ExpectEveryKindOpened(run.Opened);
    ExpectBusyGapsWithin(run, 50);
}

// The goals are no gap over 100 ms and the thread busy under half the time.
TEST(Soak, EveryWindowOpenAtAHundredTimes)
{
    const SoakRun run = Soak(100, 4000, 8000);
    Print("x100_main_window", run.Reference);
    Print("x100_every_window", run.Soak);
    ExpectEveryKindOpened(run.Opened);
    ExpectBusyGapsWithin(run, 100);
    EXPECT_LT(run.Soak.BusyPercent, Allowed(50, run.Reference.BusyPercent, run));
}
