#pragma once
// The clock types of the clock window: one row per item of its "Type" menu,
// in menu order, with the item's name (also its settings key), caption, hint,
// the command that selecting it runs, its place in the tick's priority walk,
// the sample its font is fitted to and the function the tick runs for it.

#include <QString>

#include <array>
#include <cstdint>

class TfrmCustomWindow;

enum class TClockType : uint8_t {
    TimeOfDay, ElapsedTime, SessionTime, TimeToGo, TTGatSF, CurrentTotalLaps, TeamCurrentTotalLaps,
    LapsToGo, TeamLapsToGo, GreenTime, YellowTime, RedTime, CountdownTo, CountDownFrom, PenaltyClock,
    GuaranteedGreenTime, Weather, BioMetric, CurrentFlagTime, PreviousFlagTime, LapTimer,
    LapCountDownTimer, BestLapCountdownTimer, TotalPasses, ManufacturerPoints, TrackCar, MostImproved,
    Fueling, EventName, TrackName, SessionName, Date, PitTimer, PitLaunchTimer,
};
inline constexpr int kClockTypeCount = 34;

// What selecting the item runs.
enum class TClockSelect : uint8_t {
    SetClockType,
    ChecksItself, // Session Time: no handler
    CountdownTo,
    CountDownFrom,
    Penalty,
    GuaranteedGreen,
};

// The sample text the automatic fit measures.
enum class TClockSample : uint8_t {
    Clock,   // "00:00:00"
    LapTime, // "0:00"
    Label,   // the label's own text (20 X when empty)
};

struct TClockTypeRow {
    TClockType Type;
    const char* Item;
    const char* Caption;
    const char* Hint;
    TClockSelect Select;
    int Priority; // 0 first in the tick's walk
    TClockSample Sample;
    // The type's part of the tick; false when its precondition failed (the label stays).
    bool (*Tick)(TfrmCustomWindow& window);
};

const std::array<TClockTypeRow, kClockTypeCount>& ClockTypeTable();
inline const TClockTypeRow& ClockTypeRow(TClockType type)
{
    return ClockTypeTable()[size_t(type)];
}
// The types in the tick's priority order.
const std::array<TClockType, kClockTypeCount>& ClockTypePriority();
// True for the types whose settings keep no type (no target is stored).
bool ClockTypeKeepsNoTarget(TClockType type);

// The flag colours of a track status's first letter; false for any other letter.
bool FlagColors(const QString& trackStatus, int32_t& background, int32_t& text);

// "Whole seconds": a whole number of seconds as "h:mm:ss", "m:ss" or seconds.
QString WholeSecondsText(double seconds);

// The weather line of a session record; the time-of-day offset in hours is the live session's.
QString WeatherText(const struct TSessionInfo& s, int32_t todOffsetHours);

// A time of day read from a text ("2:30 PM", "14:30:05.250", a feed's "*14:30:05"):
// days (0 to below 1), or false.
bool ReadTimeOfDay(const QString& text, double& days);
// The platform's time text of a date-time's time of day ("2:30:00 PM").
QString TimeOfDayText(double dateTime);
// The feed time of day of a session record: its TODText without the first "*".
bool FeedTimeOfDay(const struct TSessionInfo& s, double& days);
