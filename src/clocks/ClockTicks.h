#pragma once
// The clock types' parts of the tick (the rows' functions of ClockTypes.h)
// and what they share: the resolution fallback, tick-to-seconds conversion,
// the first-placed car and the team car. S is the display copy of the
// session, L the live record; neither is written.

#include "clocks/CustomWindow.h"
#include "model/Globals.h"

#include <QString>

#include <cstdint>

// The time formatter as the clock types write it: FTV(compact, decimals, seconds).
QString FTV(bool compact, int decimals, double seconds);

struct TClockTicks {
    // S's time resolution, 1 when the record holds 0 (kept local: the status grid owns the field).
    static int32_t Res() { return DisplaySessionInfo.TimeResolution != 0 ? DisplaySessionInfo.TimeResolution : 1; }
    static int32_t LRes() { return LiveSessionInfo.TimeResolution != 0 ? LiveSessionInfo.TimeResolution : 1; }
    static double s(double ticks) { return ticks / 1000.0 / Res(); }
    static double sL(double ticks) { return ticks / 1000.0 / LRes(); }
    // The first letter of a track status, or 0.
    static char16_t Flag(const QString& status) { return status.isEmpty() ? char16_t(0) : status.front().unicode(); }
    static bool InRace() { return DisplaySessionInfo.RunType == QLatin1String("R"); }
    static bool HasTeamCar() { return !OwnCar.CarNumber.isEmpty(); }
    // The competitor in first place of the display order, or null.
    static const TCompetitorInfo* P1();
    // The team car's best out-lap section time (ticks), or 0 when there is none.
    static int32_t OutLapSection();
    static void ApplyFlag(TfrmCustomWindow& w, const QString& status);

    // ---- the simpler types
    static bool TimeOfDay(TfrmCustomWindow& w);
    static bool ElapsedTime(TfrmCustomWindow& w);
    static bool SessionTime(TfrmCustomWindow& w);
    static bool TimeToGo(TfrmCustomWindow& w);
    static bool GreenTime(TfrmCustomWindow& w);
    static bool YellowTime(TfrmCustomWindow& w);
    static bool RedTime(TfrmCustomWindow& w);
    static bool Weather(TfrmCustomWindow& w);
    static bool BioMetric(TfrmCustomWindow& w);
    static bool CurrentFlagTime(TfrmCustomWindow& w);
    static bool PreviousFlagTime(TfrmCustomWindow& w);
    static bool LapTimer(TfrmCustomWindow& w);
    static bool LapCountDownTimer(TfrmCustomWindow& w);
    static bool BestLapCountdownTimer(TfrmCustomWindow& w);
    static bool TotalPasses(TfrmCustomWindow& w);
    static bool ManufacturerPoints(TfrmCustomWindow& w);
    static bool TrackCar(TfrmCustomWindow& w);
    static bool MostImproved(TfrmCustomWindow& w);
    static bool EventName(TfrmCustomWindow& w);
    static bool TrackName(TfrmCustomWindow& w);
    static bool SessionName(TfrmCustomWindow& w);
    static bool Date(TfrmCustomWindow& w);

    // ---- lap and finish projections
    static bool LapsToGo(TfrmCustomWindow& w);
    static bool TeamLapsToGo(TfrmCustomWindow& w);
    static bool TTGatSF(TfrmCustomWindow& w);
    static bool CurrentTotalLaps(TfrmCustomWindow& w);
    static bool TeamCurrentTotalLaps(TfrmCustomWindow& w);

    // ---- timers armed by hand
    static bool Countdown(TfrmCustomWindow& w);
    static bool Penalty(TfrmCustomWindow& w);
    static bool GuaranteedGreen(TfrmCustomWindow& w);
    static bool Fueling(TfrmCustomWindow& w);
    static bool PitTimer(TfrmCustomWindow& w);
    static bool PitLaunchTimer(TfrmCustomWindow& w);

private:
    static bool FlagTotal(TfrmCustomWindow& w, double total, char16_t letter, bool laps);
};
