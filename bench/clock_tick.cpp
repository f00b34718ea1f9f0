// Measures one tick of 10 floating clock windows of different types (time of
// day, elapsed, time to go, flag totals, current flag time, laps to go, lap
// timer, weather, countdown, current/total laps) over a 60-car race whose
// clock texts change every tick, as the feed's would. Each window ticks every
// 100 ms on the user-interface thread; the reference fits the font afresh on
// every tick (as after a resize). Prints name<TAB>value<TAB>unit.

#include "clocks/CustomWindow.h"
#include "model/Globals.h"
#include "platform/SVATimer.h"
#include "util/TimeFormat.h"

#include <QAction>
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TSessionInfo& S = DisplaySessionInfo;
    S.TimeResolution = LiveSessionInfo.TimeResolution = 10;
    S.NullTime = 4;
    S.RunType = QStringLiteral("R");
    S.TrackStatus = QStringLiteral("G");
    S.SessionDuration = 7200;
    S.FinishAtLap = 200;
    S.LeaderLap = 150;
    S.LapsToGo = 50;
    S.LapsRemainingAtEnd = 48;
    S.AmbientTemp = 77;
    S.TrackTemp = 101;
    S.Humidity = 0.4;
    S.Pressure = 29.9;
    S.WindSpeed = 8;
    S.WindDirection = QStringLiteral("SW");
    LiveCompetitors.setLength(60);
    for (int i = 0; i < 60; ++i) {
        LiveCompetitors[i].CarNumber = QString::number(i + 1);
        LiveCompetitors[i].Rank = i + 1;
        LiveCompetitors[i].StartPosition = 60 - i;
        LiveCompetitors[i].ElapsedTime = int64_t(5400000 - i * 1000) * 10;
        LiveCompetitors[i].Laps = 150;
    }
    DisplayCompetitors = LiveCompetitors;
    DisplayOrder.setLength(61);
    for (int i = 1; i <= 60; ++i)
        DisplayOrder[i].CompetitorIndex = i - 1;
    ProjectedLeaderLapTime = 900000;
    OwnCar = LiveCompetitors[4];
    OwnCarIndex = 4;

    const TClockType types[] = {TClockType::TimeOfDay, TClockType::ElapsedTime, TClockType::TimeToGo,
                                TClockType::GreenTime, TClockType::CurrentFlagTime, TClockType::LapsToGo,
                                TClockType::LapTimer, TClockType::Weather, TClockType::CountdownTo,
                                TClockType::CurrentTotalLaps};
    std::vector<std::unique_ptr<TfrmCustomWindow>> clocks;
    for (int i = 0; i < 10; ++i) {
        auto w = std::make_unique<TfrmCustomWindow>();
        w->setProperty("Tag", i);
        w->TypeItem(types[i])->setChecked(true);
        w->TargetTime = 0.75;
        w->setGeometry(20 + (i % 5) * 300, 40 + (i / 5) * 200, 280, 120);
        w->show();
        w->tmrDisplay->setEnabled(false); // ticked here, not by the timers
        clocks.push_back(std::move(w));
    }
    QCoreApplication::processEvents();

    double now = 5400;
    const auto advance = [&] {
        now += 0.1;
        S.ElapsedSeconds = now;
        S.TODText = FormatTimeValue(false, 4, 14 * 3600 + now);
        S.ElapsedTimeText = FormatTimeValue(true, 4, now);
        S.TimeToGoText = FormatTimeValue(true, 4, 7200 - now);
        S.TimeToGo = 7200 - now;
        S.FlagStartTime = 5000;
    };
    const auto measure = [&](const char* name, bool refit) {
        for (int i = 0; i < 20; ++i) {
            advance();
            for (auto& c : clocks)
                c->tmrDisplayTimer();
        }
        std::vector<double> us;
        for (int i = 0; i < 200; ++i) {
            advance();
            if (refit)
                for (auto& c : clocks)
                    c->FittedHeight = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (auto& c : clocks)
                c->tmrDisplayTimer();
            const auto t1 = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            QCoreApplication::processEvents(); // paint what changed, as the event loop would
        }
        std::sort(us.begin(), us.end());
        double sum = 0;
        for (double v : us)
            sum += v;
        std::printf("%s_mean\t%.4f\tms\n", name, sum / us.size());
        std::printf("%s_median\t%.4f\tms\n", name, us[us.size() / 2]);
        std::printf("%s_p95\t%.4f\tms\n", name, us[us.size() * 95 / 100]);
    };
    measure("clock_tick_10_clocks", false);
    measure("clock_tick_10_clocks_fit_every_tick", true);
    return 0;
}
