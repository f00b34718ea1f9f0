// Every column key over a small race, practice and oval qualifying session:
// the texts the writers leave in the cells, markers included.

#include "GridFixture.h"

#include "grid/ColumnKeys.h"

#include <gtest/gtest.h>

#include <set>

using namespace gridtest;

namespace {

using Tweak = void (*)();

// One row of the table: write one column of one car in one session and compare the text. Rows do
// not depend on each other, because writeOne builds the session anew for each, so they can be
// added or moved freely. A title may appear in several rows, to reach its other markers, options
// and empty results.
struct Case {
    // The same title can give different texts by session: Gap SPD for car 7 is empty in the race,
    // 0.918 in practice and 0.442 in qualifying.
    Session session;
    // UTF-16, because some titles hold characters outside ASCII, such as the plus-minus sign. The
    // text must match the registry's key exactly, since EveryKeyAndPatternHasACase looks keys up
    // in the set of titles. A pattern title carries its own argument, as in LAP_5 or TOP_50%.
    const char16_t* title;
    // The car's number, not its position or index; car() turns it into the competitor after the
    // tweak has run.
    const char* car;
    // The whole text, so an empty string is a real expectation: no value may be shown. The numbers
    // in the table agree with one another. A lap of 90.000 s is a speed of 80.000 and one of
    // 88.000 s is 81.818, that is 7200 divided by the seconds, or 131.673 with Metric set. The
    // difference of 2.000 to the fastest lap is 90.000 less 88.000, and TOP_3 is (88.000 + 89.500
    // + 90.000) / 3 = 89.167.
    const char16_t* expected;
    // Changes the built model or the options before the cell is written; null leaves the session
    // as built. A plain function pointer takes lambdas without captures, so a tweak works on the
    // globals and finds cars through car(). Limits are tested this way from both sides: the stint
    // of car 7 is 16:40, or 1000000 ms, so a limit of 900000 gives the marker *, and a limit of
    // 1040000, near but not yet reached, gives /.
    Tweak tweak = nullptr;
};

// Short names for the session column of the table. The constant P is a session, while the string
// u"P" in the column next to it is a title.
constexpr Session R = Session::Race;
constexpr Session P = Session::Practice;
constexpr Session Q = Session::Qualifying;

// Used by writeOne and by the tweaks. The reference points into LiveCompetitors, so it is good
// until the list is built again and must not be kept from one row to the next.
TCompetitorInfo& car(const char* number)
{
    for (TCompetitorInfo& c : LiveCompetitors) {
        if (c.CarNumber == QLatin1String(number))
            return c;
    }
    // ADD_FAILURE records the failure and goes on; FAIL would not compile here, as it needs a
    // function that returns void.
    ADD_FAILURE() << "no car " << number;
    // A reference must be returned even after the failure. The first car serves, which needs a
    // session with at least one car.
    return LiveCompetitors[0];
}

// clang-format off
const Case kCases[] = {
    // identity, position and entry
    {R, u"CK", "1", u"X"},
    {R, u"CK", "7", u""},
    {R, u"P", "1", u"1"},
    {R, u"P", "7", u"*2"},                 // gained two places at its last crossing
    {R, u"P", "22", u"-3"},
    {R, u"P", "7", u"2", [] { LiveSessionInfo.ElapsedSeconds = 1100; }}, // a lap later
    {R, u"PR", "7", u"*4"},
    {R, u"PR", "44", u"0"},                // no previous rank, never "-"
    {R, u"Nr", "7", u"7"},
    {R, u"Nr", "7", u"K7", [] { LiveSessionInfo.TrackStatus = QStringLiteral("U"); }},
    {R, u"Nr", "1", u"1", [] { LiveSessionInfo.TrackStatus = QStringLiteral("C"); }},
    {R, u"Name", "1", u"A Alpha"},
    {R, u"Name", "1", u"Ann Alpha", [] { ResultsOptions.FullName = true; }},
    {R, u"Name", "7", u"Bo Beta / Cy Gamma"}, // a "/" in the last name
    {R, u"Name", "22", u"Delta"},
    {R, u"Name", "44", u"Eve"},
    {R, u"CLASS", "1", u"PRO"},
    {R, u"CLASS", "22", u"AM"},            // from the class list
    {R, u"BP", "1", u"*1"},
    {R, u"BP", "7", u"1"},
    {R, u"OR", "1", u""},                  // 65535
    {R, u"OR", "7", u"5"},
    {R, u"OR", "22", u""},
    {R, u"St", "1", u"3"},
    {R, u"Led", "1", u"8"},
    {R, u"Imp", "1", u"2"},
    {R, u"Imp", "7", u"-1"},
    {R, u"MKR", "1", u"*\u2B9D"},
    {R, u"MKR", "7", u"-\u2B9F"},
    {R, u"MKR", "22", u"3"},
    {R, u"MKR", "44", u""},
    {R, u"Status", "22", u"In Pit"},
    {R, u"Team", "1", u"Team A"},
    {R, u"Sponsor", "1", u"Acme"},
    {R, u"Make", "1", u"Zed"},             // no logo file
    {R, u"Engine", "1", u"V8"},
    {R, u"Chassis", "1", u"C1"},
    {R, u"Aero", "1", u"AK"},
    {R, u"TireSupplier", "1", u"Tyr"},
    {R, u"License", "1", u""},
    {R, u"DriverID", "1", u"1"},
    {R, u"DriverID", "1", u"X9/1", [] { car("1").DriverIds[1] = QStringLiteral("X9"); }},
    {R, u"DriverFL", "1", u"5"},
    {R, u"DriverFL", "7", u""},            // team drivers without a fast lap of their own
    {R, u"DriverFLTime", "1", u"88.000"},
    {R, u"DriverFLTime", "7", u""},
    {R, u"DriverFLTime", "22", u""},       // beyond the lap-time limit
    {R, u"PTS", "1", u"50"},
    {R, u"EntrantPTS", "1", u"40"},
    {R, u"ChassisPTS", "1", u"30"},
    {R, u"EnginePTS", "1", u"20"},
    {R, u"Passes", "1", u"6"},

    // laps, lap times, speeds and lap ranks
    {R, u"FL", "1", u"5"},
    {R, u"Laps", "22", u"9"},
    {R, u"L2G", "1", u"20"},
    {R, u"MaxL", "1", u"30"},
    {R, u"MaxL", "1", u"200", [] { LiveSessionInfo.FinishAtLap = 200; car("1").Laps = 150; car("1").LapsToGo = 80; }},
    {R, u"LapsDown", "22", u"1"},
    {P, u"LapsDown", "22", u"---"},
    {R, u"LD", "22", u"1"},
    {R, u"LD", "22", u"0", [] { ResultsOptions.ExcludeOtherClasses = true; }}, // leads its class
    {R, u"LapTime", "1", u"90.000"},
    {R, u"LastTime", "1", u"1:30.000", [] { ShowMinutes = true; }},
    {R, u"LastTime", "1", u"83.4561", [] { LiveSessionInfo.TimeResolution = 10; LiveSessionInfo.NullTime = 4; ResultsOptions.ResultsPrecision = 4; car("1").LastLapTime = 834561; }},
    {R, u"LastTime", "1", u"83.456", [] { LiveSessionInfo.TimeResolution = 10; LiveSessionInfo.NullTime = 4; car("1").LastLapTime = 834561; }},
    {R, u"FastTime", "1", u"88.000"},
    {R, u"FastTime", "22", u""},           // 3 599 000 ticks
    {R, u"FastTime", "22", u"3598.999", [] { car("22").BestLapTime = 3598999; }},
    {R, u"BestTime", "1", u"87.000"},
    {R, u"PTime", "1", u"89.000"},
    {R, u"\u00B1 FLT", "1", u"2.000"},
    {R, u"\u00B1 FLT", "44", u""},         // no last lap yet
    {R, u"\u00B1 PT", "1", u"1.000"},
    {R, u"Optimal", "1", u"87.000"},
    {R, u"BRollLap", "1", u"89.000"},
    {R, u"BRollLap", "1", u"80.899", [] { ResultsOptions.ShowAsSpeed = true; }},
    {R, u"BRollLap", "7", u""},
    {R, u"RollAvg", "1", u"91.000"},
    {R, u"RollAvg", "1", u"79.121", [] { ResultsOptions.ShowAsSpeed = true; }},
    {R, u"BestSpeed", "1", u"81.818"},
    {R, u"BestSpeed", "1", u"131.673", [] { LiveSessionInfo.Metric = true; }},
    {R, u"LastSpeed", "1", u"80.000"},
    {R, u"Pace", "1", u"90.000"},          // the leader's own last lap
    {R, u"Pace", "7", u"1.000"},
    {R, u"Pace", "1", u"80.000", [] { ResultsOptions.ShowAsSpeed = true; }},
    {R, u"Pace", "7", u"78.250", [] { ResultsOptions.ShowAsSpeed = true; }},
    {R, u"Pace", "7", u"-.---", [] { Scoreboards[0].setLength(1); }},
    {R, u"2ndFTime", "1", u"89.500"},
    {R, u"2ndFTime", "7", u"0.000"},       // too few laps: a zero time
    {R, u"3rdFTime", "1", u"90.000"},
    {R, u"1stFTime", "1", u"88.000"},
    {R, u"LAP_5", "1", u"88.000"},
    {R, u"LAP_0", "1", u"0.000"},
    {R, u"LAP_11", "1", u"0.000"},          // the lap in progress is never shown
    {R, u"LAP_5", "1", u"81.818", [] { ResultsOptions.ShowAsSpeed = true; }},
    {R, u"LRank_5", "1", u"1"},
    {R, u"LRank_11", "1", u""},
    {R, u"TOP_3", "1", u"89.167"},
    {R, u"TOP_3", "7", u""},               // fewer valid laps than asked for
    {R, u"TOP_50%", "1", u"89.800"},
    {R, u"TOP_50%", "1", u"89.500", [] { car("1").Laps = 9; }},  // 4.5 rounds to 4
    {R, u"TOP_50%", "1", u"88.000", [] { car("1").Laps = 0; }},  // at least one lap
    {R, u"NTFLap", "1", u"4"},
    {R, u"NTFLap", "7", u"-"},
    {R, u"NTFTime", "1", u"88.500"},
    {R, u"NTFSpeed", "1", u"81.356"},
    {R, u"NTFSpeed", "7", u"---.---"},
    {R, u"NTR", "1", u"1"},
    {R, u"NTR", "7", u"-"},
    {R, u"LLR", "1", u"2"},
    {R, u"LLR", "7", u"-"},
    {R, u"TopSpeed", "1", u"180.000"},
    {R, u"TopSpeed", "44", u"0.000"},
    {R, u"LastTrap", "1", u"175.610"},
    {R, u"LastTrap", "44", u""},
    {R, u"FTwoA", "1", u"88.000"},
    {R, u"FTwoA", "1", u"90.500", [] { car("1").LapTimes[5].TireType = QStringLiteral("A"); car("1").LapTimes[7].TireType = QStringLiteral("A"); car("1").LapTimes[10].TireType = QStringLiteral("A"); }},
    {R, u"FTwOT", "1", u"90.500(2)"},
    {R, u"FTwOT", "7", u""},
    {R, u"FTwoOT", "1", u"88.000"},
    {R, u"ElapsedTime", "1", u"15:50.000"},
    {R, u"ElapsedTime", "44", u""},
    {R, u"TOD", "1", u"10:15:50.000"},
    {R, u"LTR", "1", u"41"},
    {R, u"LTR", "1", u"**-2", [] { LiveSessionInfo.ElapsedSeconds = 1043; }},  // 2 s overdue
    {R, u"LTR", "1", u"*5", [] { LiveSessionInfo.ElapsedSeconds = 1036; }},    // within 10 % of a lap
    {R, u"LTR", "22", u"40P"},
    {R, u"LTR", "1", u"40", [] { ResultsOptions.LTRMode = 2; }},
    {R, u"LTR", "7", u"43", [] { ResultsOptions.LTRMode = 4; }},               // P1's best lap
    {R, u"LTR", "1", u"43", [] { LiveSessionInfo.TrackStatus = QStringLiteral("Y"); }}, // TelemetryLapB
    {R, u"LTR", "7", u"1:15", [] { LiveSessionInfo.TrackStatus = QStringLiteral("Y"); }}, // ReferenceLap
    {R, u"LTR", "44", u""},

    // gaps and differences
    {R, u"Gap", "7", u"5.000"},
    {R, u"Gap", "22", u"1 L"},
    {R, u"Gap", "44", u"Off-Track"},
    {R, u"CLSGap", "7", u"5.000"},
    {R, u"CLSGap", "22", u""},             // leads its class
    {R, u"CLSGap", "44", u"Off-Track"},
    {P, u"CLSGap", "7", u"1.000"},
    {R, u"Diff", "7", u"5.000"},
    {R, u"Diff", "44", u"Off-Track"},
    {P, u"Diff", "22", u"1 L"},            // not a race in progress: the text
    {R, u"CLSDiff", "7", u"5.000"},
    {R, u"CLSDiff", "44", u"Off-Track"},
    {R, u"Gap SPD", "7", u""},             // races: empty
    {P, u"Gap SPD", "1", u""},             // the leader
    {P, u"Gap SPD", "7", u"0.918"},
    {P, u"Gap SPD", "22", u"8.173"},
    {Q, u"Gap SPD", "7", u"0.442"},
    {R, u"Diff SPD", "7", u""},
    {P, u"Diff SPD", "7", u"0.919"},
    {P, u"Diff SPD", "22", u"9.091"},
    {Q, u"Diff SPD", "7", u"0.442"},
    {R, u"GapOnTrack", "1", u"1.500"},
    {R, u"GapOnTrack", "22", u"In Pit"},
    {R, u"GapToNext", "1", u"0.000"},      // the car behind is in the pits: the first car's gap
    {R, u"GapToNext", "7", u"1.500"},
    {R, u"Gap2Us", "1", u"-5.000"},
    {R, u"Gap2Us", "7", u"0.000"},         // the team car itself
    {R, u"Gap2Us", "22", u"76.000"},       // one lap down but ahead on the road
    {R, u"Gap2Us", "44", u"182.000"},
    {R, u"Gap2Us", "44", u"2 L", [] { ResultsOptions.Gap2UsLaps = true; }},
    {R, u"Gap2Us", "44", u"3 L", [] { ResultsOptions.Gap2UsLaps = true; car("44").ElapsedTime = 960000; }},
    {R, u"Gap2Us", "44", u"-?-", [] { ResultsOptions.Gap2UsCompareElapsedTime = true; }},
    {R, u"Gap2Us", "22", u"47.000", [] { ResultsOptions.Gap2UsCompareElapsedTime = true; }},
    {P, u"Gap2Us", "1", u"-1.000"},
    {R, u"Gap2Us", "1", u"", [] { OwnCarIndex = -1; }},
    {R, u"TrackGap2Us", "1", u"-30.000"},
    {R, u"TrackGap2Us", "1", u"1.500", [] { ResultsOptions.LiveGapOnTrack = true; }},
    {R, u"TrackGap2Us", "7", u"-"},
    {R, u"TrackGap2Us", "22", u"-"},       // in the pits
    {R, u"BehindUs", "1", u"1.500"},
    {R, u"BehindUs", "7", u"-"},
    {R, u"AheadUs", "1", u"89.500"},
    {R, u"AheadUs", "1", u"", [] { OwnCarIndex = -1; }},
    {R, u"L2Pass", "1", u"-86.000"},
    {R, u"L2Pass", "22", u"1.875"},
    {R, u"L2Pass", "7", u"-"},
    {R, u"L2Pass", "1", u"-", [] { OwnCarIndex = -1; OwnCar = TCompetitorInfo {}; }},
    {R, u"Tow FL", "1", u"1.205"},
    {R, u"Tow FL", "1", u"1.205 [7]", [] { ResultsOptions.IncludeTowCar = true; }},
    {R, u"Tow FL", "44", u"N/A"},
    {R, u"Tow LL", "1", u"1.210"},
    {R, u"Tow LL", "1", u"1.210", [] { ShowMinutes = true; }}, // always plain seconds

    // pit stops, stints, tyres, fuel and hybrid
    {R, u"Pits", "22", u"2"},
    {R, u"LPit", "1", u"4"},
    {R, u"LSP", "1", u"6"},
    {R, u"LSP", "7", u"10"},               // never stopped
    {R, u"LSP_MAX", "1", u"6"},
    {R, u"LSP_MAX", "7", u""},
    {R, u"LSP_MAXG", "1", u"8"},
    {R, u"LSP_MAXG", "7", u""},
    {R, u"LSP_LAST", "1", u"4"},
    {R, u"LSP_LAST", "7", u""},
    {R, u"GLSP", "1", u"6"},
    {R, u"GLSP", "1", u"4", [] { LapOrder[7][1].TrackStatus = QStringLiteral("Y"); }}, // leader's flags
    {R, u"GLSP", "7", u"10"},
    {R, u"TCL", "1", u"4"},
    {R, u"LST", "1", u"6"},
    {R, u"LST", "22", u"(9)"},             // no recorded tyre change
    {R, u"Tire", "1", u"P"},
    {R, u"TireLaps", "1", u"6/4/0"},
    {R, u"TSP", "1", u"6:40"},
    {R, u"STINT", "1", u"6:40"},
    {R, u"STINT", "7", u"*16:40", [] { ResultsOptions.StintLimitMs = 900000; }},
    {R, u"STINT", "7", u"/16:40", [] { ResultsOptions.StintLimitMs = 1040000; }},
    {R, u"STINT", "7", u"33:20", [] { ResultsOptions.StintLimitMs = 900000; LiveSessionInfo.ElapsedSeconds = 2000; }}, // not circulating
    {R, u"STINT", "44", u""},
    {R, u"Outing Laps", "1", u"|"},
    {R, u"Outing Laps", "7", u"||"},
    {R, u"Outing Laps", "7", u"||||||||||", [] { SetOutingLapFactor(ResultsOptions, 0); }},
    {R, u"MSP", "1", u"12.000"},
    {R, u"ThisPit", "1", u"28.500"},
    {R, u"ThisPit", "1", u"-28.500-", [] { ResultsOptions.MinimumRequiredTime = 30000; }},
    {R, u"ThisPit", "22", u"15"},
    {R, u"ThisPit", "22", u"-15", [] { ResultsOptions.MinimumRequiredTime = 20000; }},
    {R, u"ThisPit", "7", u"-.---"},
    {R, u"LastPit", "22", u"31.000"},
    {R, u"LastPit", "1", u"-.---"},
    {R, u"MNT", "1", u"*3/12"},
    {R, u"MNT", "7", u"0"},
    {R, u"P2P", "1", u"*3/10"},
    {R, u"P2P", "1", u"*10", [] { car("1").OT_Event = 0; }},
    {R, u"P2P", "7", u"8"},
    {R, u"TMPG", "1", u"2.581"},
    {R, u"TMPG", "22", u""},               // the tank is empty
    {R, u"TMPG", "1", u"91.146", [] { LiveSessionInfo.Metric = true; }},
    {R, u"MPG", "1", u"4.000"},
    {R, u"MPG", "7", u""},
    {R, u"LMPG", "1", u"2.524"},
    {R, u"LMPG", "7", u""},
    {R, u"TotalFuel", "1", u"7.93"},
    {R, u"TotalFuel", "1", u"30.00", [] { LiveSessionInfo.Metric = true; }},
    {R, u"FuelUsed", "1", u"3.00"},
    {R, u"FuelUsed", "22", u"18.50"},
    {R, u"LFuelUsed", "1", u"0.79"},
    {R, u"Hybrid", "1", u"*57"},
    {R, u"Hybrid", "7", u"+*35"},
    {R, u"HybridG", "7", u""},

    // qualifying and projection
    {Q, u"QWU", "1", u"100.000"},
    {Q, u"QWU", "7", u"101.000"},
    {Q, u"QL1", "1", u"90.000"},
    {Q, u"QL1", "1", u"80.000", [] { ResultsOptions.ShowAsSpeed = true; }},
    {Q, u"QL2", "1", u"-"},                // a lap of time 0 in a complete attempt
    {Q, u"QL2", "7", u"90.500"},           // from the lap list during the attempt
    {Q, u"QL3", "1", u"89.000"},
    {Q, u"QL3", "7", u"N/A"},
    {Q, u"QL4", "1", u"91.000"},
    {Q, u"QTotal", "1", u"360.000"},
    {Q, u"QTotal", "1", u"80.000", [] { ResultsOptions.ShowAsSpeed = true; }},
    {Q, u"QLTime", "1", u"90.000"},
    {R, u"QLTime", "1", u"N/A"},
    {Q, u"QSpeed", "7", u"79.558"},
    {R, u"QSpeed", "1", u"N/A"},
    {Q, u"QStatus", "7", u"Qualifying"},
    {Q, u"QLaps", "1", u"4"},
    {Q, u"QRank", "7", u"2"},
    {Q, u"QAttempt", "1", u"1"},
    {Q, u"QDay", "1", u"2"},
    {Q, u"QRank_3", "1", u"1"},
    {Q, u"QRank_4", "1", u"3"},
    {Q, u"QRank_5", "1", u""},
    {Q, u"QTarget", "1", u"89.500"},
    {Q, u"QTarget", "1", u"80.447", [] { ResultsOptions.ShowAsSpeed = true; }},
    {Q, u"QTarget", "7", u"-.----"},       // the car on its attempt itself
    {Q, u"QTarget", "7", u"-.---", [] { ResultsOptions.ShowAsSpeed = true; }},
    {Q, u"QTotal+", "7", u"362.000"},
    {Q, u"QTotal+", "7", u"79.558", [] { ResultsOptions.ShowAsSpeed = true; }},
    {Q, u"QTotal+", "1", u""},
    {R, u"Proj.", "1", u"**87.500"},       // faster than the leader's best
    {R, u"Proj.", "7", u"*88.500"},        // faster than its own best
    {R, u"Proj.", "7", u"91.000", [] { ResultsOptions.HoldTime = 60000; }}, // just crossed the line
    {R, u"Proj.", "7", u"79.121", [] { ResultsOptions.HoldTime = 60000; ResultsOptions.ShowAsSpeed = true; }},
    {R, u"Proj.", "22", u""},
    {R, u"P+", "1", u"1"},
    {R, u"P+", "7", u"3"},
    {R, u"P+", "22", u"*2"},               // in the pit lane with a better projection
    {R, u"P+", "44", u""},
    {Q, u"P+", "1", u"1"},
    {Q, u"P+", "7", u"4"},                 // oval qualifying: the crossing row
    {R, u"PIC+", "7", u"2"},
    {R, u"PIC+", "22", u"1"},
    {R, u"PIC+", "7", u"*1", [] { car("7").ProjectedPosition = 1; car("1").ProjectedPosition = 2; }},
    {R, u"LP+", "7", u"-3"},               // would lose a place
    {R, u"LP+", "22", u""},
    {R, u"LP+", "7", u"*1", [] { car("7").ProjectedLapPosition = 1; }},

    // sections
    {R, u"S1", "1", u"Y30.500"},           // run under yellow in the lap in progress
    {R, u"S1", "7", u"*30.100"},
    {R, u"S3", "1", u"41.000"},            // from the previous lap
    {R, u"S1", "22", u""},
    {R, u"Trap", "1", u"175.610"},         // a speed trap shows a speed
    {R, u"Trap", "7", u"*171.429"},
    {R, u"BL_S1", "1", u"30.005"},
    {R, u"BL_S1", "7", u"*30.100"},
    {R, u"BL_S1", "1", u"", [] { car("1").BestLap.Sections[0].SectionTime = 3600000; }},
    {R, u"BS_Trap", "1", u"**180.000"},
    {R, u"BS_S1", "7", u"*30.100"},
    {R, u"BS_S1", "44", u""},
    {R, u"BLD_S1", "1", u"<30.005>"},      // the reference car's own time
    {R, u"BLD_S1", "7", u"0.095"},
    {R, u"BLD_Trap", "1", u"**<180.000>"},
    {R, u"BLD_Trap", "7", u"-8.571"},
    {R, u"BLD_S1", "44", u""},             // no time, the reference has one
    {R, u"BLD_S1", "44", u"<>", [] { Scoreboards[0].setLength(1); }}, // no reference
    {R, u"BLD_S1", "22", u"<>", [] { ResultsOptions.ExcludeOtherClasses = true; }},
    {R, u"BSD_S3", "7", u"**-0.500"},
    {R, u"BSD_S3", "1", u"<40.500>"},
    {R, u"CurrentSection", "1", u"Trap"},
    {R, u"Section", "7", u"?S3?"},         // the last line is not where S3 starts
    {R, u"Sec", "22", u"N/A"},
    {R, u"LastLine", "1", u"T1"},
    {R, u"Line", "44", u"SF"},
    {R, u"SectionSpeed", "1", u"176.471"},
    {R, u"SecSpd", "7", u"~79.024"},       // expected time only
    {R, u"SecSpd", "22", u"N/A"},

    // titles that are no key
    {R, u"FTime", "1", u""},
    {R, u"LAP_", "1", u""},
    {R, u"TOP_abc", "1", u""},
    {R, u"Nothing", "1", u""},
};
// clang-format on

QString writeOne(const Case& c)
{
    // Build comes first, as the table relies on it to undo the previous row's tweak. For example,
    // the LTR rows that set ElapsedSeconds to 1043 and 1036 are followed by rows that count on the
    // original race clock.
    build(c.session);
    // After the build, which could overwrite the change, and before the binding and the write, so
    // that both see it.
    if (c.tweak)
        c.tweak();
    // Titles that match no key, such as FTime or Nothing, are bound and written like the rest; the
    // table expects an empty text from them.
    const TColumnBinding binding = BindColumn(QStringView(c.title));
    // A new cell per row, so no text from an earlier row can be mistaken for this one's.
    TGridCell cell;
    // The session and the options are passed in, but the text also depends on other globals, as
    // the tweaks to Scoreboards, OwnCarIndex, LapOrder and ShowMinutes show. For instance, Pace of
    // car 7 turns from 1.000 into -.--- when the first scoreboard is cut to one entry.
    WriteCell(binding, cell, car(c.car), LiveSessionInfo, ResultsOptions);
    return cell.Text;
}

} // namespace

// Each mismatch is reported and the loop goes on, so one run shows the full list of rows affected
// by an edit to a writer.
TEST(CellWriters, EveryCaseGivesItsText)
{
    for (const Case& c : kCases) {
        // Puts title, car and session into each failure message, as the rows have no name of their
        // own. Rows that differ just in their tweak share the same trace; the expected text in the
        // message helps to tell them apart.
        SCOPED_TRACE(QString::fromUtf16(c.title).toStdString() + " car " + c.car + " session "
                     + std::to_string(int(c.session)));
        // The number of decimals counts too. With TimeResolution 10 a last lap of 834561 is
        // 83.4561 s: ResultsPrecision 4 shows it in full, the fixture's own precision shows
        // 83.456. Limits are exact as well: a best lap of 3598999 gives 3598.999, while 3599000
        // gives an empty text.
        EXPECT_EQ(writeOne(c), QString::fromUtf16(c.expected));
    }
    // The last row leaves its session in the globals, and later tests in the same program would
    // start from it. The checks above are EXPECTs, so this line is reached after failures too.
    ResetModelState();
}

// Keeps the table complete. A key or pattern added to the registry without a row in kCases fails
// here, with its name in the message, even though EveryCaseGivesItsText would still pass.
TEST(CellWriters, EveryKeyAndPatternHasACase)
{
    std::set<QString> titles;
    std::set<int> patterns;
    for (const Case& c : kCases) {
        titles.insert(QString::fromUtf16(c.title));
        // Built before binding as in writeOne, but the tweak is not run: what is collected here is
        // the title and the kind of pattern, not a text.
        build(c.session);
        const TColumnBinding b = BindColumn(QStringView(c.title));
        // For a pattern title such as LAP_5 the kind is what counts, not the number after the
        // marker.
        if (b.IsPattern)
            patterns.insert(int(b.Pattern));
    }
    // Compared by the key's own text, so a row that reaches the same writer under another title
    // does not cover this key.
    for (const TColumnKey& key : ColumnKeys())
        EXPECT_TRUE(titles.count(key.Key.toString())) << key.Key.toString().toStdString();
    // Patterns have no fixed title to look up, so they are matched by kind; the marker names the
    // uncovered one in the message.
    for (const TColumnPattern& p : ColumnPatterns())
        EXPECT_TRUE(patterns.count(int(p.Kind))) << p.Marker.toString().toStdString();
    ResetModelState();
}
