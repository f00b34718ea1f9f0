/*
 * Fills the model's global state with one of three fixed sessions, so that a cell writer can be
 * run against known numbers. build() is the way in: it clears the model and the options, then runs
 * the builder for the session asked for. Each builder lays down the track first, appends the cars
 * made by the car functions, and only then sets the display state, the running orders and the team
 * car from them. The builders append to global arrays, so they rely on the reset before them.
 * Competitors are named by their index in LiveCompetitors, from 0, while positions in an order
 * count from 1.
 */
#pragma once
// Small, complete sessions for the cell-writer tests, built straight into the
// model's globals: a race of four cars in two classes with a team car, a
// practice session and an oval qualifying session.

#include "grid/ResultsOptions.h"
#include "model/Globals.h"
#include "util/NumberText.h"

#include <QString>

#include <initializer_list>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace gridtest {

enum class Session { Race, Practice, Qualifying };

// Times are whole milliseconds here, as the track is built with a TimeResolution of 1: 30000 is
// 30.000 s. The flag defaults to green, so only the yellow sections need to name one.
inline TSectionTimes sectionTime(int32_t ticks, const char* flag = "G")
{
    TSectionTimes s;
    s.SectionTime = ticks;
    s.TrackStatus = QString::fromLatin1(flag);
    return s;
}

// Keeps the order given, which must be that of LiveTrackData.Sections: element 0 is S1, 1 the
// speed trap and 2 S3.
inline DynArray<TSectionTimes> sections(std::initializer_list<TSectionTimes> items)
{
    DynArray<TSectionTimes> a;
    for (const TSectionTimes& s : items)
        a.append(s);
    return a;
}

// The caller passes the running total in elapsed; nothing here adds it up or checks it against
// lapTime.
inline TLapTimes lap(int32_t number, int64_t lapTime, int64_t elapsed, const char* flag = "G")
{
    TLapTimes l;
    l.Lap = number;
    l.LapTime = lapTime;
    l.ElapsedTime = elapsed;
    l.TrackStatus = QString::fromLatin1(flag);
    return l;
}

inline TSectionData trackSection(const char* name, double miles, const char* startLine,
                                 const char* type)
{
    TSectionData s;
    s.Name = QString::fromLatin1(name);
    s.Length = miles;
    s.StartLine = QString::fromLatin1(startLine);
    s.SectionType = QString::fromLatin1(type);
    return s;
}

inline TScoreboard entry(int32_t competitor)
{
    TScoreboard s;
    s.CompetitorIndex = competitor;
    return s;
}

// Takes competitor indexes from first place down. {1, 0, 2} gives the elements -1, 1, 0, 2, so
// element 1 is the first position and names competitor 1.
inline void setOrder(TArrayOfScoreboard& order, std::initializer_list<int32_t> competitors)
{
    // Emptied first, so that an order can be set again without the old positions staying in front.
    order.setLength(0);
    order.append(entry(-1)); // element 0 is no position
    for (int32_t c : competitors)
        order.append(entry(c));
}

// These settings are global to the test program and outlive a test. The expected texts are written
// with a decimal point, so a separator left over from an earlier test would break them.
inline void resetOptions()
{
    ResultsOptions = TResultsOptions {};
    ShowMinutes = false;
    SetDecimalSeparator(QChar(u'.'));
}

// The track and the session record common to all three sessions: 2 miles,
// three sections (the middle one a speed trap), millisecond timing.
inline void buildTrack()
{
    // Appends to the global section list and class list, so it must run once per reset; a second
    // run would give six sections.
    LiveTrackData.TrackLength = 2.0;
    LiveTrackData.Venue = QStringLiteral("R");
    LiveTrackData.Sections.append(trackSection("S1", 1.0, "SF", "S"));
    LiveTrackData.Sections.append(trackSection("Trap", 0.1, "T1", "ST"));
    LiveTrackData.Sections.append(trackSection("S3", 0.9, "I2", "S"));

    TSessionInfo& s = LiveSessionInfo;
    s.TimeResolution = 1;
    s.NullTime = 3;
    s.TrackLength = 2.0;
    s.TrackStatus = QStringLiteral("G");
    // This is in seconds, while lap, stop and stint times are in milliseconds: a stint begun at
    // 600000 has lasted 400 s by now.
    s.ElapsedSeconds = 1000.0;
    s.StartTime = 36000000; // 10:00:00
    s.LapsToGo = 20;

    OptimalLap.Sections = sections({sectionTime(30000), sectionTime(2000), sectionTime(40000)});
    // The lap time and the sections are separate figures: these sections add up to 74100, not
    // 95000, so a result shows which of the two was read.
    DefaultLap.LapTime = 95000;
    DefaultLap.Sections = sections({sectionTime(31000), sectionTime(2100), sectionTime(41000)});
    ReferenceLap.LapTime = 120000;

    // The place in ClassLeaders is the ClassNr the cars carry: 0 for PRO, 1 for AM. LeaderIndex is
    // an index into LiveCompetitors as the race fills it, so 2 is car "22".
    TClassLeader pro;
    pro.ClassName = QStringLiteral("PRO");
    pro.LeaderIndex = 0;
    TClassLeader am;
    am.ClassName = QStringLiteral("AM");
    am.LeaderIndex = 2;
    ClassLeaders.append(pro);
    ClassLeaders.append(am);
}

// Car "1": the race leader, class PRO.
inline TCompetitorInfo leaderCar()
{
    TCompetitorInfo c;
    c.CarNumber = c.CarNo = QStringLiteral("1");
    c.FirstName = QStringLiteral("Ann");
    c.LastName = QStringLiteral("Alpha");
    c.DriverName = QStringLiteral("Ann Alpha");
    c.ClassName = QStringLiteral("PRO");
    c.ClassNr = 0;
    // The blanks and the tab around this text, and the blanks in Sponsor and Engine, let a test
    // tell a trimmed cell from an untrimmed one.
    c.TeamName = QStringLiteral("  Team A\t");
    c.Sponsor = QStringLiteral("Acme ");
    c.Make = QStringLiteral("Zed");
    c.Engine = QStringLiteral(" V8 ");
    c.Chassis = QStringLiteral("C1");
    c.Aero = QStringLiteral("AK");
    c.TireSupplier = QStringLiteral("Tyr");
    c.Status = QStringLiteral("Active");
    c.TrackStatus = QStringLiteral("G");
    c.Selected = true;
    c.Rank = 1;
    c.PreviousRank = 1;
    c.BP = 1;
    c.OverallRank = 0xFFFF;
    c.StartPosition = 3;
    c.LapsLed = 8;
    c.MarkerCode = 4;
    c.DriverPoints = 50;
    c.EntrantPoints = 40;
    c.ChassisPoints = 30;
    c.EnginePoints = 20;
    c.RacePassesTotal = 6;
    c.DriverIdIndex = 1;
    c.DriverIds.append(QStringLiteral("A1"));
    c.DriverIds.append(QStringLiteral("1"));
    c.Laps = 10;
    c.CurrentLapNumber = 11;
    // Must stay in step with the lap table below, where lap 5 is the quickest at 88000, the same
    // as BestLapTime.
    c.FastLap = 5;
    c.LapsToGo = 20;
    c.ElapsedTime = 950000;
    c.LastLapTime = 90000;
    c.BestLapTime = 88000;
    c.OverallBestTime = 87000;
    c.PracticeTime = 89000;
    // Speeds follow from the 2 mile track: 2 miles in 90.000 s is 80.0 mph, and in 88.000 s 81.818
    // mph. Change them together with the lap times.
    c.LastLapSpeed = 80.0;
    c.BestLapSpeed = 81.818;
    c.AverageSpeed = 79.5;
    c.AverageLapTime = 91000;
    c.GapText = QStringLiteral("---");
    c.DiffText = QString();
    c.TrackPosition = 2;
    c.GapOnTrack = 1500;
    c.NonTowLap = 4;
    c.NonTowTime = 88500;
    c.NonTowRank = 1;
    c.LastLapRank = 2;
    c.LiveRank = 1;
    c.ProjectedTime = 87500;
    c.ProjectedPosition = 1;
    c.ProjectedLapPosition = 1;
    c.PitStops = 1;
    c.LastPitLap = 4;
    c.TireSetLaps = 4;
    c.TireType = QStringLiteral("P");
    c.StintNumber = 600000; // stint began at 600 s
    c.PushToPass = 10;
    c.OT_Status = true;
    c.OT_Event = 3;
    c.FuelCapacity = 18.5;
    c.Telemetry.SectionIndex = 1;
    c.Telemetry.LastLine = QStringLiteral("T1");
    c.Telemetry.PctRemain = 57.0;
    c.Telemetry.DeployActive = true;
    c.Telemetry.SteeringChangeCount = 12;
    c.Telemetry.TimeLineIndex = 1;

    // Laps 0 … 11 (11 is the lap in progress); lap 2 ran under yellow.
    static const int64_t times[] = {0, 95000, 99000, 91000, 93000, 88000, 90500, 89500, 91500, 92000, 90000, 0};
    int64_t elapsed = 0;
    // Runs over all twelve entries of times, so that LapTimes[i] is lap i, with lap 0 in front.
    // The running total reaches 919500 at lap 10 and is separate from the 950000 in ElapsedTime,
    // so an expected value depends on which of them a cell reads.
    for (int32_t i = 0; i <= 11; ++i) {
        elapsed += times[i];
        TLapTimes l = lap(i, times[i], elapsed, i == 2 ? "Y" : "G");
        l.LeaderLap = i;
        l.Rank = i == 5 ? 1 : 2;
        l.TireType = i == 3 ? QStringLiteral("A") : QStringLiteral("P");
        l.OTUsed = i == 6 ? 2 : 0;
        // Differs from lap to lap, so a wrong lap shows in the result: lap 10 has 1210.
        l.MinimumGap = 1200 + i;
        l.MinimumGapCar = QStringLiteral("7");
        l.FuelUsed = 3.0 * i;           // litres, cumulative
        // Zero up to the stop on lap 4, then half a gallon a lap: lap 10 has 0.5 * 6 = 3.0.
        l.FuelUsedSincePit = 0.5 * (i > 4 ? i - 4 : 0); // gallons
        l.Sections = sections({sectionTime(30000 + i), sectionTime(2050, i == 2 ? "Y" : "G"),
                               sectionTime(41000)});
        // Element 0 stays at its default and element 1 lies 60 s before the end of the lap: lap 5
        // ends at 466000, so its crossing is at 406000. The team car uses 59 s instead, which
        // keeps the two cars' crossings apart.
        l.Crossings.setLength(2);
        l.Crossings[1].ElapsedTime = elapsed - 60000;
        c.LapTimes.append(l);
    }
    // Replaces the three sections the loop gave the lap in progress with a single one, run under
    // yellow. Code that reads sections 1 or 2 of this lap has to check the length first.
    c.LapTimes[11].Sections = sections({sectionTime(30500, "Y")});
    c.LapTimes[11].SteeringChangeCount = 3;
    // Best lap 5 and its sections; the car's own section bests.
    c.BestLap = c.LapTimes[5];
    // Only the best lap's own sections change. LapTimes[5] keeps 2050 in the speed trap while
    // BestLap has 2000, so the two sources can be told apart.
    c.BestLap.Sections = sections({sectionTime(30005), sectionTime(2000), sectionTime(41000)});
    c.OptimalLap.LapTime = 87000;
    c.OptimalLap.Sections = sections({sectionTime(30000), sectionTime(2000), sectionTime(40500)});
    c.BestRollingLap.LapTime = 89000;
    c.CurrentLap.Sections = sections({sectionTime(30200), sectionTime(2040), sectionTime(41100)});
    c.TelemetryLapB.LapTime = 93000;

    // Fastest laps sorted by time; the last element is never shown.
    for (int32_t i : {0, 11, 5, 7, 10, 6, 3, 8, 9, 4, 1, 2})
        c.FastestLaps.append(c.LapTimes[i]);
    // Sorting puts the laps without a time first.
    c.FastestLaps[0].LapTime = 0;
    // With two laps without a time in front, the nth fastest lap is at element n + 1: the fastest,
    // 88000, at 2 and the third fastest, 90000, at 4.
    c.FastestLaps[1].LapTime = 0;

    TStint first;
    first.StartLap = 1;
    first.EndLap = 4;
    first.TireType = QStringLiteral("A");
    TStint second;
    second.StartLap = 5;
    // An end of 0 goes with the stint still running: it began after the stop on lap 4, and the car
    // is on lap 11.
    second.EndLap = 0;
    c.Stints.append(first);
    c.Stints.append(second);

    TSectionTimes stop;
    // 340 s falls within lap 4, since laps 3 and 4 end at 285 s and 378 s. That agrees with
    // LastPitLap, so move both together.
    stop.EntryTime = 340000;
    stop.SectionTime = 28500;
    c.SectionTimes.append(stop);
    return c;
}

// Car "7": second in the order, first on the road, the team car; class PRO.
inline TCompetitorInfo teamCar()
{
    TCompetitorInfo c;
    c.CarNumber = c.CarNo = QStringLiteral("7");
    c.FirstName = QStringLiteral("Bo");
    c.LastName = QStringLiteral("Beta/Gamma");
    c.DriverName = QStringLiteral("Bo Beta / Cy Gamma");
    c.ClassNr = 0;
    c.Status = QStringLiteral("Active");
    c.TrackStatus = QStringLiteral("K");
    c.Rank = 2;
    c.PreviousRank = 4;
    c.BP = 1;
    c.OverallRank = 5;
    c.StartPosition = 1;
    c.MarkerCode = 5;
    c.Laps = 10;
    c.CurrentLapNumber = 11;
    c.FastLap = 3;
    c.ElapsedTime = 955000;
    c.LastLapTime = 91000;
    c.BestLapTime = 89000;
    c.LastLapSpeed = 79.1;
    c.BestLapSpeed = 80.9;
    c.AverageSpeed = 78.25;
    c.AverageLapTime = 92000;
    // Agrees with the elapsed times: 955000 less the leader's 950000 is 5.000 s.
    c.GapText = QStringLiteral("5.000");
    c.DiffText = QStringLiteral("5.000");
    c.TrackPosition = 1;
    c.GapOnTrack = 0;
    c.Drivers.setLength(2);
    c.Drivers[0].DisplayName = QStringLiteral("Bo Beta");
    c.Drivers[1].DisplayName = QStringLiteral("Cy Gamma");
    c.ProjectedTime = 88500;
    c.ProjectedPosition = 3;
    c.ProjectedLapPosition = 3;
    c.PitStops = 0;
    c.LastPitLap = 0;
    c.TireSetLaps = 0;
    c.StintNumber = 0;
    c.PushToPass = 8;
    c.Telemetry.PctRemain = 35.0;
    c.Telemetry.RegenActive = true;
    c.Telemetry.DeployActive = true;
    c.Telemetry.SectionIndex = 2;
    c.Telemetry.LastLine = QStringLiteral("T1");
    c.Telemetry.TimeLineIndex = 1;
    int64_t elapsed = 0;
    for (int32_t i = 0; i <= 11; ++i) {
        // Laps 0 and 11 have no time, and lap 3 is the quick one, matching FastLap and
        // BestLapTime. The other laps take 95500, lap 10 included, although LastLapTime is 91000,
        // so a cell shows whether it read the lap list or the car's own field.
        const int64_t t = i == 0 || i == 11 ? 0 : (i == 3 ? 89000 : 95500);
        elapsed += t;
        TLapTimes l = lap(i, t, elapsed);
        l.Sections = sections({sectionTime(30100), sectionTime(2100), sectionTime(40000)});
        l.Crossings.setLength(2);
        l.Crossings[1].ElapsedTime = elapsed - 59000;
        c.LapTimes.append(l);
    }
    // Only the sections of the best and optimal laps are filled in; their lap times keep the
    // default.
    c.BestLap.Sections = sections({sectionTime(30100), sectionTime(2100), sectionTime(40000)});
    c.OptimalLap.Sections = sections({sectionTime(30100), sectionTime(2100), sectionTime(40000)});
    return c;
}

// Car "22": one lap down, in the pit lane, class AM.
inline TCompetitorInfo pitCar()
{
    TCompetitorInfo c;
    c.CarNumber = c.CarNo = QStringLiteral("22");
    c.LastName = QStringLiteral(" Delta ");
    c.ClassNr = 1;
    c.Status = QStringLiteral("In Pit");
    c.Rank = 3;
    c.PreviousRank = 2;
    c.Laps = 9;
    c.CurrentLapNumber = 10;
    c.ElapsedTime = 940000;
    c.LastLapTime = 100000;
    c.BestLapTime = 3599000; // one second short of an hour: never shown
    c.AverageLapTime = 100000;
    c.GapText = QStringLiteral("1 L");
    c.DiffText = QStringLiteral("1 L");
    c.LapsBLeader = 1;
    c.TrackPosition = 3;
    c.GapOnTrack = 4000;
    c.ProjectedPosition = 2;
    c.PitStops = 2;
    c.LastPitLap = 9;
    c.TireSetLaps = 0;
    c.StintNumber = 990000;
    c.MarkerCode = 3;
    c.FuelCapacity = 18.5;
    // Lap i ends at i times 100 s, so lap 9 ends at 900000. The list goes up to CurrentLapNumber,
    // one past the nine laps counted in Laps.
    for (int32_t i = 0; i <= 10; ++i)
        c.LapTimes.append(lap(i, i == 0 ? 0 : 100000, 100000 * int64_t(i)));
    c.LapTimes[9].FuelUsedSincePit = 18.5; // the tank is empty
    TSectionTimes earlier;
    earlier.EntryTime = 500000;
    earlier.SectionTime = 31000;
    TSectionTimes now;
    now.EntryTime = 985000;
    // A stop without a duration is the one in progress: entered at 985 s, it has lasted 15 s at
    // the session's 1000 s. The earlier stop took 31 s.
    now.SectionTime = 0;
    c.SectionTimes.append(earlier);
    c.SectionTimes.append(now);
    // Not an index into the track's sections, so code that looks up the section has to test for
    // it.
    c.Telemetry.SectionIndex = -1;
    return c;
}

// Car "44": off the track, class AM.
inline TCompetitorInfo offTrackCar()
{
    TCompetitorInfo c;
    c.CarNumber = c.CarNo = QStringLiteral("44");
    c.FirstName = QStringLiteral("Eve");
    c.ClassNr = 1;
    c.Status = QStringLiteral("Off-Track");
    c.Rank = 4;
    c.PreviousRank = 0;
    c.Laps = 8;
    // No lap times, best time or last name are set for this car although it has eight laps, so
    // cells meet missing data here.
    c.ElapsedTime = -1;
    c.TrackPosition = 4;
    c.GapText = QStringLiteral("2 L");
    c.MarkerCode = 0;
    c.Telemetry.SectionIndex = 0;
    c.Telemetry.LastLine = QStringLiteral("SF");
    return c;
}

inline void buildRace()
{
    buildTrack();
    LiveSessionInfo.RunType = QStringLiteral("R");
    LiveSessionInfo.SessionState = QStringLiteral("In Progress");
    LiveSessionInfo.FinishAtLap = 30;
    LiveCompetitors.append(leaderCar());
    LiveCompetitors.append(teamCar());
    LiveCompetitors.append(pitCar());
    LiveCompetitors.append(offTrackCar());
    // Comes after the appends and the session fields above, as the display state is assigned whole
    // from the live state.
    DisplayCompetitors = LiveCompetitors;
    DisplaySessionInfo = LiveSessionInfo;
    setOrder(Scoreboards[0], {0, 1, 2, 3});
    setOrder(Scoreboards[8], {1, 0, 2, 3}); // on the road: 7, 1, 22, 44
    // OwnCarIndex and OwnCar must name the same car, here car "7".
    OwnCarIndex = 1;
    OwnCar = LiveCompetitors[1];
    // Leader laps 0 … 11: lap 2 ran under yellow, lap 3 restarted green.
    LapOrder.setLength(12);
    // Only the leader's entry, element 1, is filled for each lap; element 0 is no position, as in
    // the scoreboards.
    for (int32_t i = 0; i < 12; ++i) {
        LapOrder[i].setLength(2);
        LapOrder[i][1].CarNumber = QStringLiteral("1");
        LapOrder[i][1].TrackStatus = i == 2 ? QStringLiteral("Y") : QStringLiteral("G");
    }
}

inline void buildPractice()
{
    buildTrack();
    LiveSessionInfo.RunType = QStringLiteral("P");
    LiveSessionInfo.SessionState = QStringLiteral("In Progress");
    TCompetitorInfo a = leaderCar();
    TCompetitorInfo b = teamCar();
    TCompetitorInfo c = pitCar();
    // Replaces the time that is never shown with a real one: 2 miles in 99.000 s is 72.727 mph.
    // The changes are made before the car joins LiveCompetitors.
    c.BestLapTime = 99000;
    c.BestLapSpeed = 72.727;
    c.Status = QStringLiteral("Off-Track");
    LiveCompetitors.append(a);
    LiveCompetitors.append(b);
    LiveCompetitors.append(c);
    DisplayCompetitors = LiveCompetitors;
    DisplaySessionInfo = LiveSessionInfo;
    setOrder(Scoreboards[0], {0, 1, 2});
    setOrder(Scoreboards[8], {1, 0, 2});
    OwnCarIndex = 1;
    OwnCar = LiveCompetitors[1];
}

// Oval qualifying with four-lap attempts.
inline void buildQualifying()
{
    buildTrack();
    // Must follow buildTrack(), which sets the venue to "R".
    LiveTrackData.Venue = QStringLiteral("O");
    LiveTrackData.IsOval = true;
    LiveSessionInfo.RunType = QStringLiteral("Q");
    LiveSessionInfo.SessionState = QStringLiteral("In Progress");
    LiveSessionInfo.QLaps = 4;

    // Car "1": a complete attempt (warm-up and four timed laps).
    TCompetitorInfo done = leaderCar();
    done.QLaps = 4;
    done.QTime = 360000;
    done.QualifyingRank = 1;
    done.QStatus = QStringLiteral("Complete");
    done.QAttempt = 1;
    done.QDay = 2;
    done.ProjectedQTotal = 0;
    done.QualifyingLaps.setLength(0);
    // The first time is the warm-up lap. One of the four after it has no time, so the laps listed
    // add up to 270000, while QTime is 360000, or four laps at 90 s.
    for (int64_t t : {100000, 90000, 0, 89000, 91000}) {
        TLapTimes l;
        l.LapTime = t;
        l.Rank = t == 89000 ? 1 : 3;
        done.QualifyingLaps.append(l);
    }
    // Car "7": on its attempt, two timed laps run.
    TCompetitorInfo running = teamCar();
    running.QLaps = 2;
    // Two laps at 90500 make 181000, and four at the same pace give the projected 362000.
    running.QTime = 181000;
    running.QualifyingRank = 2;
    running.QStatus = QStringLiteral("Qualifying");
    running.ProjectedQTotal = 362000;
    running.LiveRank = 0;
    running.LineCrossingRowNo = 4;
    // Cuts the team car's twelve laps down to the warm-up and the two timed laps, in step with
    // QLaps.
    running.LapTimes.setLength(3);
    running.LapTimes[0].LapTime = 101000;
    running.LapTimes[1].LapTime = 90500;
    running.LapTimes[2].LapTime = 90500;
    LiveCompetitors.append(done);
    LiveCompetitors.append(running);
    DisplayCompetitors = LiveCompetitors;
    DisplaySessionInfo = LiveSessionInfo;
    setOrder(Scoreboards[0], {0, 1});
    setOrder(Scoreboards[1], {0, 1});
    setOrder(Scoreboards[8], {1, 0});
    // Has to be set after resetOptions(), which puts every option back to its default; build()
    // keeps that order.
    ResultsOptions.CurrentQualifierIndex = 1;
    // No team car in this session, so cells that compare with one have nothing to compare to.
    OwnCarIndex = -1;
}

// Can be called again at any time, since both resets come first. Without ResetModelState() a
// second race would have eight cars, with the orders naming just the first four.
inline void build(Session s)
{
    ResetModelState();
    resetOptions();
    switch (s) {
    case Session::Race:
        buildRace();
        break;
    case Session::Practice:
        buildPractice();
        break;
    case Session::Qualifying:
        buildQualifying();
        break;
    }
}

} // namespace gridtest
