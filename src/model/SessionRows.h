#pragma once

// A car's rows in the session database's Session table (one per car, renewed
// with every standing) and SessionLog table (one per completed lap): the one
// writer of their columns, whichever timing system brought the lap.

#include "model/Records.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lv {
class Table;
}

// The values of the two rows. A value left empty is a column the source does
// not write (the row keeps what it had, or the column's default).
struct TSessionRowFacts {
    QString SessionCode;
    QString Number;
    int32_t TransponderID = 0;
    QString Class;
    int64_t Rank = 0;
    int64_t Laps = 0;
    int64_t ElapsedTime = 0;
    int64_t TOD = 0;
    int64_t LapTime = 0;
    QString LapStatus;
    int64_t FastTime = 0;
    int64_t FastLap = 0;
    int64_t TimeBLeader = 0;
    int64_t LapsBLeader = 0;
    int64_t TimeBPrec = 0;
    int64_t LapsBPrec = 0;
    QString Status;
    QString TrackStatus;
    int64_t StartPosition = 0;
    int64_t PushToPass = 0;
    QString TireType;
    double TimeStamp = 0;
    // Standing columns the bridge's lap objects do not carry.
    std::optional<int64_t> OverallRank, OverallBestTime, PitStops, LastPitLap, LapsLed, GreenFlagStops;
    // The lap record: its brake, throttle, weather and leader lap (none: the
    // car has no record of its current lap yet, and those columns are left).
    const TLapTimes* Lap = nullptr;
    // The car's fuel used in all, written with the lap record.
    double FuelUsed = 0;
    // The leader's lap when the source gives it apart from the lap record.
    std::optional<int64_t> LeaderLap;

    // SessionLog only.
    QString Driver;
    // Push-to-pass and fuel used since the lap before (none on the first lap).
    std::optional<int64_t> DP2P;
    std::optional<double> LapFuelUsed;
    std::optional<int64_t> GapOnTrack, MinimumGap, MinGapOnStraights;
    std::optional<QString> PriorCar;
};

// The facts as the car stands after its lap: its lap record (the one of its
// lap count) and the lap before give the lap's own columns.
TSessionRowFacts SessionRowFactsOf(const TCompetitorInfo& competitor, double timeStamp);

// The car's Session row, found by session, number and transponder or added;
// false when a column could not be set or the row not posted (then nothing is written).
bool WriteSessionRow(lv::Table& session, const TSessionRowFacts& facts);

// A new SessionLog row; false as for WriteSessionRow.
bool AppendSessionLogRow(lv::Table& log, const TSessionRowFacts& facts);
