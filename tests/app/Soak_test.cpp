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
    std::printf("soak_%s_busy\t%.1f\t%%\n", phase, f.BusyPercent);
    std::printf("soak_%s_gaps_over_50\t%d\tcount\n", phase, f.GapsOver50);
    std::printf("soak_%s_busy_gaps_over_50\t%d\tcount\n", phase, f.BusyGapsOver50);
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
    if (!program.item(QStringLiteral("mnuTelemetryEnabled"))->isChecked())
        program.item(QStringLiteral("mnuTelemetryEnabled"))->trigger();
    EXPECT_TRUE(WaitFor([] { return DisplayCompetitors.length() >= 30; }, 20000)) << "no race came";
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
// it; on a slower (or busier) one it grows with the reference.
double Allowed(double goal, double reference)
{
    return goal * std::max(1.0, reference / (goal / 2));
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
    EXPECT_LT(run.Soak.MaxBusyGapMs, Allowed(50, run.Reference.MaxBusyGapMs));
}

// The goals are no gap over 100 ms and the thread busy under half the time.
TEST(Soak, EveryWindowOpenAtAHundredTimes)
{
    const SoakRun run = Soak(100, 4000, 8000);
    Print("x100_main_window", run.Reference);
    Print("x100_every_window", run.Soak);
    ExpectEveryKindOpened(run.Opened);
    EXPECT_LT(run.Soak.MaxBusyGapMs, Allowed(100, run.Reference.MaxBusyGapMs));
    EXPECT_LT(run.Soak.BusyPercent, Allowed(50, run.Reference.BusyPercent));
}
