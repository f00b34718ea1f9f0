#pragma once
// The Pit Stops page's arithmetic without widgets: the fuel-economy converter
// that runs when a fuel field is left, and the pit-window calculator behind
// "Calc". Each takes the texts and values the page reads and gives back the
// texts to write, the values to store and where it ended early; the page only
// reads its fields, asks the questions and writes the results.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Litres per US gallon, km per mile, and mpg <-> L/100 km (either way).
inline constexpr double LitresPerGallon = 3.7854118;
inline constexpr double KmPerMile = 1.609344;
inline constexpr double MpgLitresFactor = 235.21458432752723;

// ---- the fuel-economy converter

// The eleven fuel fields whose leaving runs the converter.
enum class TFuelField : unsigned char {
    EconomyG,    // edtFuelEconomy_G
    EconomyY,    // edtFuelEconomy_Y
    PerLapG,     // edtPerLap_G
    PerLapY,     // edtPerLap_Y
    PerTankG,    // edtPerTank_G
    PerTankY,    // edtPerTank_Y
    Capacity,    // edtCapacity
    TrackLength, // edtFuelEconomyTrackLength
    TotalLaps,   // edtTotalLaps
    PaceLaps,    // edtPaceLaps
    YellowLaps,  // edtYellowLaps
};
inline constexpr int kFuelFieldCount = 11;
// The field's caption in messages ("Race Laps").
QString FuelFieldCaption(TFuelField field);

struct TFuelEconomyInput {
    TFuelField Sender = TFuelField::EconomyG;
    std::array<QString, kFuelFieldCount> Texts; // by TFuelField
    bool Changed = false;                       // an economy, per-lap or per-tank field was edited
    bool Metric = false;
    int32_t FinishAtLap = 0; // the session's, before this run
    int32_t PaceLaps = 0;
};

struct TFuelEconomyResult {
    // An early end: the message (empty for none) and the field that gets the focus.
    QString Message;
    std::optional<TFuelField> Focus;
    // Every step ran: the changed flag clears and the fuel table is saved.
    bool Completed = false;
    // Values to store, in US units (miles, gallons, mpg); unset: not reached.
    std::optional<double> TrackLength;
    std::optional<int32_t> FinishAtLap;
    std::optional<int32_t> PaceLaps;
    std::optional<double> Capacity;
    double GreenEconomy = 0;
    double YellowEconomy = 0;
    // Field texts to write, in order, and the stops text ("3.9 stops").
    std::vector<std::pair<TFuelField, QString>> Writes;
    std::optional<QString> StopsText;
};

TFuelEconomyResult ConvertFuelEconomy(const TFuelEconomyInput& in);

// ---- the pit-window calculator

// The input boxes it may ask, in the order it asks them.
enum class TPitPrompt : unsigned char { TrackLength, Capacity, GreenEconomy, YellowEconomy, Duration, RaceLaps, GreenLapTime };
inline constexpr int kPitPromptCount = 7;

// The fields it reads, writes or gives the focus.
enum class TPitField : unsigned char {
    TrackLength,   // edtFuelEconomyTrackLength
    Capacity,      // edtCapacity
    EconomyG,      // edtFuelEconomy_G
    EconomyY,      // edtFuelEconomy_Y
    Duration,      // edtRaceDuration
    TotalLaps,     // edtTotalLaps
    GreenLapTime,  // edtGreenLapTime
    YellowLapTime, // edtYellowLapTime
    YellowLaps,    // edtYellowLaps
    PitTime,       // edtPitTime
    StopsRequired, // txtStopsRequired
    ETAGreen,      // labETAGreen
    ETAYellow,     // labETAYellow
    TotalLapsWithYellow, // labTotalLapswYellow
};

struct TPitWindowInput {
    // The fields' texts.
    QString Capacity, EconomyG, EconomyY, Duration, GreenLapTime, YellowLapTime, YellowLaps, TotalLaps, PitTime;
    double TrackLength = 0; // the session's, miles
    int32_t PaceLaps = 0;   // the session's
    int32_t TimeResolution = 1;
    bool Metric = false;
    // The answers given so far, by TPitPrompt (a cancelled box answers its default).
    std::array<std::optional<QString>, kPitPromptCount> Answers;
};

struct TPitQuestion {
    TPitPrompt Id;
    QString Caption, Prompt, Default;
};

struct TPitWindowResult {
    // A question still to ask: its answer goes into Answers and the calculation
    // runs again from the start; nothing else of this result counts then.
    std::optional<TPitQuestion> Ask;
    // Texts to write, in order.
    std::vector<std::pair<TPitField, QString>> Writes;
    // Values to store (US units, time units); unset: not reached.
    std::optional<double> TrackLength;
    std::optional<double> Capacity;
    std::optional<int32_t> PitStopTime;
    std::optional<int32_t> FinishAtLap;
    // An early end: the message (empty for none) and the field that gets the focus.
    QString Message;
    std::optional<TPitField> Focus;
    // The race laps l and stops s of the green plan, for a reader of the figures.
    int32_t Laps = 0;
    double Stops = 0;
};

TPitWindowResult CalculatePitWindows(const TPitWindowInput& in);

// The page's number formats: fixed with at most `precision` significant digits
// and exactly `decimals` decimals (12.34 at 2 and 1 is "12.0"); and the general
// format, the shortest text of up to 15 significant digits.
QString FuelFixedText(double value, int precision, int decimals);
QString FuelGeneralText(double value);

// The team car's average-lap override from its box: a text with ":" is a time
// (whole milliseconds × resolution), any other seconds × 1000 × resolution
// rounded (halves to even); none for a text that is neither or out of range.
std::optional<int32_t> OverrideTicksFromText(const QString& text, int32_t timeResolution);
