/*
 * Everything is computed from loop indexes and a SessionShape, with no clock or random source, so
 * a failing comparison can be reproduced. buildSession writes into the caller's TModelState, and
 * makeCompetitor assembles each car from makeLap, which in turn calls makeSection and
 * makeCrossing. The order inside buildSession matters: sections take their line names from the
 * timing lines, and the telemetry logs take their car numbers from competitors already built. The
 * helpers return by value and share no state.
 */
#pragma once

// A whole session built directly in a model state: track with sections and
// timing lines, session information, competitors with laps (each with its
// section times and line crossings), pit passages, stints, drivers, driver
// ids, fuel-stop laps, embedded best laps, telemetry samples and rings, flag
// periods and name/value pairs. Every value depends on its indexes, so two
// sessions built alike are equal and any shifted byte shows.

#include "model/Globals.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace snapshot_fixture {

// Only the counts scale the session; many field values are fixed. Laps are numbered from 1, so a
// car holds laps + 1 lap entries, and n sections go with n + 1 timing lines and n + 1 crossings
// per lap.
struct SessionShape {
    int32_t cars = 3;
    int32_t laps = 4;
    int32_t sections = 3;
    int32_t telemetrySamples = 2;  // per car, in the car's ring of TelemetryLogs
    bool texts = true;             // fill every text field (else the essential ones)
};

// Neighbouring bytes differ by 7 modulo 256, and since 7 is odd the pattern repeats only after 256
// bytes, so a block read one byte off cannot match. Seed 0x85 gives 0x85, 0x8C, 0x93.
inline void fillBytes(uint8_t* bytes, size_t n, uint8_t seed)
{
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(seed + i * 7);
}

// s counts from 0 while the name counts from 1. Car 1, lap 2, s 1 gives "S2" with SectionTime
// 30024, ElapsedTime 210000 and EntryTime 179976. ElapsedTime does not depend on the car, so cars
// differ here through SectionTime, EntryTime, rank and gap.
inline TSectionTimes makeSection(int32_t car, int32_t lap, int32_t s, const SessionShape& shape)
{
    TSectionTimes t;
    t.Lap = lap;
    t.SectionName = QStringLiteral("S%1").arg(s + 1);
    t.SectionTime = 30000 + car * 17 + lap * 3 + s;
    t.ElapsedTime = lap * 90000 + s * 30000;
    t.TOD = int64_t(36000000) + t.ElapsedTime;
    // Needs SectionTime and ElapsedTime to be set already.
    t.EntryTime = t.ElapsedTime - t.SectionTime;
    t.ExitTime = t.ElapsedTime;
    t.EntryDateTime = 45000.5 + lap * 0.001;
    t.ExitDateTime = 45000.5 + lap * 0.001 + s * 0.0001;
    t.GapOnTrack = -1234 + car;
    // With texts off these fields keep their defaults, which puts empty strings next to filled
    // ones in the same record.
    if (shape.texts) {
        t.PriorCar = QString::number(car + 10);
        t.Status = QStringLiteral("T");
    }
    t.TrackStatus = QStringLiteral("G");
    t.SectionRank = car + 1;
    t.Passes = s % 2;
    t.OTStatus = (lap + s) % 3 == 0;
    t.OTRemain = 200 - lap;
    t.OTUsed = s;
    // Other sections keep the default bytes, so both cases occur. The pit section of car 0 matches
    // too, because makeCompetitor builds it with lap 1 and s 0.
    if (car == 0 && lap == 1 && s == 0)
        fillBytes(t.Reserved85, sizeof t.Reserved85, 0x85);
    return t;
}

// line runs from 0 to shape.sections inclusive. The car number is passed in so that it equals the
// owning competitor's.
inline TCrossingInfo makeCrossing(int32_t car, int32_t lap, int32_t line, const QString& carNumber,
                                  const SessionShape& shape)
{
    TCrossingInfo x;
    x.CarNumber = carNumber;
    x.ElapsedTime = int64_t(lap) * 90000 + line * 30000 + car;
    x.TOD = int64_t(36000000) + x.ElapsedTime;
    x.TrackStatus = QStringLiteral("G");
    x.CrossingStatus = QStringLiteral("T");
    if (shape.texts) {
        x.Source = QStringLiteral("TS");
        x.PriorCar = QString::number(car + 9);
    }
    x.Lap = lap;
    x.TimeToLine = 1500 + line;
    x.OTRemain = 150;
    x.TimeLine = QStringLiteral("T%1").arg(line);
    x.Brake = 1.25 * line;
    x.Throttle = 62.5;
    x.TrackPosition = car + 1;
    x.CrossingDateTime = 45000.5 + lap * 0.001;
    return x;
}

inline TLapTimes makeLap(int32_t car, int32_t lap, const QString& carNumber, const SessionShape& shape)
{
    TLapTimes l;
    l.Rank = car + 1;
    l.Lap = lap;
    // Car 2 on lap 3 gets 90000 + 102 + 21 = 90123. ElapsedTime below is not the sum of these lap
    // times; it advances by exactly 90000 a lap.
    l.LapTime = 90000 + car * 51 + lap * 7;
    l.ElapsedTime = int64_t(lap) * 90000 + car * 100;
    l.TOD = int64_t(36000000) + l.ElapsedTime;
    if (shape.texts) {
        // Car 0 has no difference to show and stays empty. For the others the lap is zero-padded
        // to three digits, so car 2 on lap 7 reads "2.007".
        l.Diff = car == 0 ? QString() : QStringLiteral("%1.%2").arg(car).arg(lap % 1000, 3, 10, QLatin1Char('0'));
        l.Gap = QStringLiteral("0.%1").arg(car * 7);
        l.Driver = QStringLiteral("Driver %1").arg(car);
        l.PriorCar = QString::number(car + 9);
        l.TireType = QStringLiteral("Primary");
        l.WindDirection = QStringLiteral("NNW");
    }
    l.LapStatus = QStringLiteral("T");
    // Yellow falls on laps 5, 15, 25 and so on, so the default shape of 4 laps contains no yellow
    // lap.
    l.TrackStatus = lap % 10 == 5 ? QStringLiteral("Y") : QStringLiteral("G");
    l.GapOnTrack = 2000 + lap;
    l.MinimumGap = 1500;
    l.LeaderLap = lap;
    l.Brake = 12.5;
    l.Throttle = 55.25;
    l.FuelUsed = lap * 0.5;
    l.OTUsedInLap = lap % 4 == 0;
    l.TowLap = lap % 7 == 0;
    l.StintLap = lap % 30;
    l.TrackTemp = 101.5;
    l.AmbTemp = 77.0;
    l.DewPoint = -3.5;
    // The seed wraps at 256, so laps 1 and 257 carry the same bytes.
    fillBytes(l.LapValue, sizeof l.LapValue, uint8_t(lap));
    l.Sections.setLength(shape.sections);
    for (int32_t s = 0; s < shape.sections; ++s)
        l.Sections[s] = makeSection(car, lap, s, shape);
    // One more than the sections, because n sections are bounded by n + 1 lines; the loop below
    // therefore runs with <=.
    l.Crossings.setLength(shape.sections + 1);
    for (int32_t x = 0; x <= shape.sections; ++x)
        l.Crossings[x] = makeCrossing(car, lap, x, carNumber, shape);
    return l;
}

// The car enters only through Distance, so samples of two cars with the same i differ in that
// field alone: car 1, i 2 gives 201.
inline TTelemetryData makeSample(int32_t car, int32_t i)
{
    TTelemetryData t;
    t.HasData = true;
    t.ReceivedAt = 45000.25 + i;
    t.SampleCount = i;
    t.TOD = 36000.0 + i;
    t.Distance = 100.0 * i + car;
    t.Speed = 180.5;
    t.RPM = 11000;
    t.Gear = 6;
    t.Opt1 = QStringLiteral("opt%1").arg(i);
    t.TyreType = QStringLiteral("P");
    t.OTStatus = i % 2 == 1;
    t.ServerStatus = 5;
    t.DeployActive = true;
    t.SectionIndex = -1;
    t.LastLine = QStringLiteral("SF");
    t.Source = QStringLiteral("LoA");
    t.GPSLatitude = 50.4372;
    fillBytes(t.Reserved93, sizeof t.Reserved93, uint8_t(0x93 + i));
    return t;
}

// car counts from 0 and the car number from 1, so car 0 is "1". CarNumber is set first because
// CarNo, MapLabel and every crossing copy it.
inline TCompetitorInfo makeCompetitor(int32_t car, const SessionShape& shape)
{
    TCompetitorInfo c;
    c.CarNumber = QString::number(car + 1);
    c.CarNo = c.CarNumber;
    c.TransponderID = car == 0 ? -1 : 1000 + car;
    fillBytes(c.Reserved12, sizeof c.Reserved12, uint8_t(car));
    // Accented letters take one UTF-16 unit but two UTF-8 bytes, so mixing up character and byte
    // counts shows in the result.
    c.FirstName = QStringLiteral("Zoë");
    c.LastName = QStringLiteral("Ná%1").arg(car);
    c.DriverName = c.FirstName + QLatin1Char(' ') + c.LastName;
    c.LapStatus = QStringLiteral("T");
    c.Make = QStringLiteral("Make");
    if (shape.texts) {
        c.LastLapRecordText = QStringLiteral("$L|%1|...").arg(car);
        c.HomeTown = QStringLiteral("Göteborg");
        // The emoji lies outside the basic plane and takes two QChars, which tests that surrogate
        // pairs stay together.
        c.TeamName = QStringLiteral("Team \U0001F3C1 %1").arg(car);
        c.Sponsor = QStringLiteral("Sponsor");
        c.ClassName = car % 2 ? QStringLiteral("GTD") : QStringLiteral("GTP");
        c.Status = QStringLiteral("Active");
        c.GapText = QStringLiteral("1 L");
    }
    TTeamDriver d1;
    d1.DisplayName = c.DriverName;
    d1.Nationality = QStringLiteral("SWE");
    fillBytes(d1.Reserved40, sizeof d1.Reserved40, 0x40);
    TTeamDriver d2;
    d2.DisplayName = QStringLiteral("Second %1").arg(car);
    c.Drivers = {d1, d2};
    // The empty middle entry must keep its place; dropping it would move the third id to index 1.
    c.DriverIds = {QStringLiteral("D%1a").arg(car), QString(), QStringLiteral("D%1b").arg(car)};
    c.ClassNr = car % 2;
    c.Rank = car + 1;
    c.Laps = shape.laps;
    c.FastLap = 2;
    c.ElapsedTime = int64_t(shape.laps) * 90000 + car;
    c.LastLapTime = 90123;
    // The summary times are set on their own, not taken from the laps below: car 0 has 89999 here,
    // while its lap 2 has a LapTime of 90014.
    c.BestLapTime = 89999 - car;
    c.PitStops = 1;
    c.LastLapSpeed = 143.7;
    c.OffTrack = car == 2;
    c.IsRookie = car == 1;
    c.OverallBestTime = -1;
    c.MarkerCode = -1;
    c.StintNumber = -1;
    c.FuelEconomyGreen = 3.25;
    c.FuelEconomyYellow = 7.0;
    c.FuelCapacity = 18.5;
    c.FuelStopLaps = {30, 60, 90};
    c.CurrentLapNumber = shape.laps + 1;
    c.CarColor = 0x00FF8800 + car;
    c.GraphColor = -1;
    c.ProjectedTime = -1;
    c.TireType = QStringLiteral("P");
    c.QStatus = QStringLiteral("Q");
    c.MapLabel = c.CarNumber;
    c.DriverIdIndex = 0;
    fillBytes(c.Reserved5998, sizeof c.Reserved5998, 0x59);

    // LapTimes: index = lap number, lap 0 is the start.
    c.LapTimes.setLength(shape.laps + 1);
    // Starts at 1, leaving entry 0 as setLength made it.
    for (int32_t lap = 1; lap <= shape.laps; ++lap)
        c.LapTimes[lap] = makeLap(car, lap, c.CarNumber, shape);
    // Lap 2 exists only from two laps up. In shorter sessions the best, optimal, fastest and
    // qualifying laps stay at their defaults.
    if (shape.laps >= 2) {
        c.BestLap = c.LapTimes[2];
        // The optimal lap keeps section times of its own.
        c.OptimalLap = c.LapTimes[1];
        c.OptimalLap.Sections = c.LapTimes[1].Sections.copy();
        c.FastestLaps = {c.LapTimes[2], c.LapTimes[1]};
        c.QualifyingLaps = {c.LapTimes[1]};
    }
    // The lap after the last finished one, in step with CurrentLapNumber. Its sections are sized
    // but not filled.
    c.CurrentLap.Lap = shape.laps + 1;
    c.CurrentLap.Sections.setLength(shape.sections);
    c.BestLapVsLeader.Diff = QStringLiteral("-0.123");

    // Reuses the times of the first section of lap 1; only the name and status are changed.
    TSectionTimes pit = makeSection(car, 1, 0, shape);
    pit.SectionName = QStringLiteral("PIT");
    pit.Status = QStringLiteral("P");
    c.SectionTimes = {pit};

    TStint first;
    first.TransponderID = c.TransponderID;
    first.DriverName = d1.DisplayName;
    first.StartLap = 1;
    // Integer division splits the laps: with 4 laps the first stint covers 1 to 2 and the second
    // starts at 3. The second is a copy of the first, so fields not reassigned below, such as
    // AvgLapTime and TireType, are the same in both.
    first.EndLap = shape.laps / 2;
    first.StartTOD = 0.5;
    first.AvgLapTime = 90.123;
    first.TireType = QStringLiteral("Primary");
    TStint second = first;
    second.DriverName = d2.DisplayName;
    second.StartLap = first.EndLap + 1;
    second.EndLap = 0;
    c.Stints = {first, second};

    c.Telemetry = makeSample(car, 0);
    // Set after the copy, so this sample differs from sample 0 in the car's log by this one text,
    // again a surrogate pair.
    c.Telemetry.Opt4 = QStringLiteral("\U0001D11E");
    c.TelemetryLapA.Driver = QStringLiteral("ref");
    return c;
}

// Builds the session into state (its session members).
inline void buildSession(TModelState& state, const SessionShape& shape = {})
{
    // Members are assigned in place and nothing is cleared first. Fields not named here keep what
    // the state held, so two builds are equal only if both states started out equal.
    TTrackData& t = state.LiveTrackData;
    fillBytes(t.Reserved0, sizeof t.Reserved0, 0xA0);
    t.MessageNumber = 7;
    t.TimeZoneOffset = -5;
    t.TrackName = QStringLiteral("Road Course");
    t.Venue = QStringLiteral("R");
    t.TrackLength = 3.56;
    t.TrackLengthMeters = 3.56 * 1609.344;
    // Both counts must agree with the length given to Sections below.
    t.SectionCount = shape.sections;
    t.SSections = shape.sections;
    t.ControlLine = QStringLiteral("SF");
    t.PitControlLine = QStringLiteral("SFP");
    t.StartLine = QStringLiteral("SF");
    t.MinPlausibleLapTime = 51264;
    t.OutLap = QStringLiteral("L3");
    t.InLap = QStringLiteral("L4");
    t.OutLapSectionIndex = -1;
    t.InLapSectionIndex = -1;
    t.IsOval = false;
    t.SectionTimesValid = true;
    t.TrackRecordText = QStringLiteral("$T|Road Course|R|3.56");
    // The lines lie within the lap, as a feed's track puts them, so that the
    // track built from them keeps the sections in this order.
    const double spacing = std::min(1000.0, t.TrackLengthMeters / (shape.sections + 1));
    t.TimeLines.setLength(shape.sections + 1);
    for (int32_t i = 0; i <= shape.sections; ++i) {
        TTimeLine& line = t.TimeLines[i];
        line.Name = i == 0 ? QStringLiteral("SF") : QStringLiteral("T%1").arg(i);
        // With 3 sections the spacing is capped at 1000, giving lines at 0, 1000, 2000 and 3000.
        // With 10 sections it is 5729.26 / 11, about 520.8, and the last line still lies inside
        // the lap.
        line.LapDistance = i * spacing;
        line.Live = true;
        line.IsInPit = false;
        line.TrackTemp = 99.5;
        line.ZorvikLoopIndex = i;
        line.ZorvikLoopName = QStringLiteral("Loop%1").arg(i);
    }
    t.Sections.setLength(shape.sections);
    for (int32_t i = 0; i < shape.sections; ++i) {
        TSectionData& s = t.Sections[i];
        s.Name = QStringLiteral("S%1").arg(i + 1);
        s.Alias = QStringLiteral("Sector %1").arg(i + 1);
        // An equal share of TrackLength, in that field's unit; the distances below follow the line
        // spacing instead.
        s.Length = 3.56 / shape.sections;
        s.StartDistance = i * spacing;
        s.LapDistance = (i + 1) * spacing;
        s.StartLine = t.TimeLines[i].Name;
        // The last section closes the lap at SF. With 3 sections, S3 runs from T2 to SF, and no
        // section ends at T3.
        s.EndLine = i + 1 < shape.sections ? t.TimeLines[i + 1].Name : QStringLiteral("SF");
        s.X = 10 * i;
        s.Y = -10 * i;
        s.Usable = true;
        s.SectionType = QStringLiteral("S");
    }
    TSectionData pitSection;
    pitSection.Name = QStringLiteral("T1");
    pitSection.SectionType = QStringLiteral("T");
    t.ExtraSections = {pitSection};

    TSessionInfo& s = state.LiveSessionInfo;
    s.SessionName = QStringLiteral("Race – Round 3");
    s.SessionCode = QStringLiteral("R1");
    s.EventName = QStringLiteral("Endurance 24");
    s.TrackStatus = QStringLiteral("G");
    s.PreviousTrackStatus = QStringLiteral("Y");
    s.Series = QStringLiteral("Series");
    s.RunType = QStringLiteral("R");
    s.SessionState = QStringLiteral("In Progress");
    s.LeaderLap = shape.laps;
    // Grows with the lap count: 700 laps give 86400 seconds, and 4 laps about 493.7.
    s.ElapsedSeconds = 86400.0 * shape.laps / 700;
    s.TimeToGo = 123.5;
    s.TrackLength = 3.56;
    // The same base that the laps add to ElapsedTime for their TOD, so TOD minus StartTime gives a
    // lap's elapsed time.
    s.StartTime = 36000000;
    s.PitLaneStatus = u'C';
    s.TimeResolution = 1;
    s.NullTime = 3;
    s.TODTicks = 72000000;
    s.WindDirection = QStringLiteral("SSE");
    s.FirstCarChecker = -1;
    s.ReferenceLapA.Lap = 3;
    s.ReferenceLapA.Sections.setLength(shape.sections);
    fillBytes(s.Reserved985, sizeof s.Reserved985, 0x98);
    TValuePair points;
    points.Name = QStringLiteral("Make A");
    points.Value = 42;
    s.Values = {points};

    state.LiveCompetitors.setLength(shape.cars);
    for (int32_t car = 0; car < shape.cars; ++car)
        state.LiveCompetitors[car] = makeCompetitor(car, shape);

    TFlagInfo green;
    green.Id = 1;
    green.TrackStatus = QStringLiteral("G");
    green.AverageSpeed = 120.5;
    // Copied from green, so AverageSpeed is the same in both periods.
    TFlagInfo yellow = green;
    yellow.Id = 2;
    yellow.TrackStatus = QStringLiteral("Y");
    yellow.StartTime = 5400000;
    yellow.NumYellows = 1;
    state.FlagList = {green, yellow};

    // Log i belongs to competitor i, so LiveCompetitors must already be filled when the car
    // numbers are read.
    state.TelemetryLogs.setLength(shape.cars);
    for (int32_t car = 0; car < shape.cars; ++car) {
        ArrayOfTelemetryData& log = state.TelemetryLogs[car];
        log.CarNumber = state.LiveCompetitors[car].CarNumber;
        log.Samples.setLength(shape.telemetrySamples);
        for (int32_t i = 0; i < shape.telemetrySamples; ++i)
            log.Samples[i] = makeSample(car, i);
        // Equal to the length of Samples, so each ring is exactly full and has not wrapped.
        log.Count = shape.telemetrySamples;
    }
}

} // namespace snapshot_fixture
