#include "model/SectionBests.h"

#include "model/Globals.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <random>

namespace {

struct Lap {
    int32_t time;
    const char* trackStatus = "G";
    int32_t gap = 100000;
    const char* lapStatus = "T";
    const char* status = "T";
};

struct SectionBests : ::testing::Test {
    void SetUp() override
    {
        ResetModelState();
        LiveSessionInfo.TimeResolution = 1;
        for (const char* name : {"S1", "S2", "S3"}) {
            TSectionData s;
            s.Name = QString::fromLatin1(name);
            s.SectionType = QStringLiteral("S");
            LiveTrackData.Sections.append(s);
        }
        TSectionData trap;
        trap.Name = QStringLiteral("SPD");
        trap.SectionType = QStringLiteral("T");
        LiveTrackData.Sections.append(trap);
    }
    void TearDown() override { ResetModelState(); }

    // A car whose laps 1.. have the given times in section `section` (other
    // sections get 30000 green).
    static TCompetitorInfo car(const char* number, int32_t section, std::initializer_list<Lap> laps)
    {
        TCompetitorInfo c;
        c.CarNumber = QString::fromLatin1(number);
        c.LapTimes.setLength(int32_t(laps.size()) + 1);
        int32_t n = 1;
        for (const Lap& l : laps) {
            TLapTimes& lap = c.LapTimes[n];
            lap.Lap = n;
            lap.LapStatus = QString::fromLatin1(l.lapStatus);
            lap.Sections.setLength(LiveTrackData.Sections.length());
            for (int32_t i = 0; i < lap.Sections.length(); ++i) {
                TSectionTimes& s = lap.Sections[i];
                s.Lap = n;
                s.SectionTime = i == section ? l.time : 30000;
                s.TrackStatus = i == section ? QString::fromLatin1(l.trackStatus) : QStringLiteral("G");
                s.GapOnTrack = i == section ? l.gap : 100000;
                s.Status = QString::fromLatin1(l.status);
                s.ElapsedTime = n * 1000 + i;
                s.TOD = n * 10000 + i;
            }
            ++n;
        }
        c.CurrentLapNumber = n - 1;
        c.Laps = n - 1;
        return c;
    }
};

// The best time of section i over the car's laps up to its current one, and
// its lap, by a full scan.
std::pair<int64_t, int32_t> scannedBest(const TCompetitorInfo& c, int32_t i)
{
    int64_t best = NoSectionTime();
    int32_t at = 0;
    for (int32_t n = 1; n <= std::min(c.CurrentLapNumber, c.LapTimes.length() - 1); ++n) {
        const TSectionTimes& s = c.LapTimes[n].Sections[i];
        const bool flagOk = s.TrackStatus.isEmpty() || QStringLiteral("CGKWY").contains(s.TrackStatus.front());
        if (s.SectionTime >= 1 && s.SectionTime < best && flagOk) {
            best = s.SectionTime;
            at = n;
        }
    }
    return {best, at};
}

} // namespace

// Gives the car its next lap, with a section entry for every section of the track.
static int32_t startNewLap(TCompetitorInfo& c)
{
    const int32_t lap = c.CurrentLapNumber + 1;
    c.LapTimes.setLength(lap + 1);
    c.LapTimes[lap].Sections.setLength(LiveTrackData.Sections.length());
    for (int32_t k = 0; k < LiveTrackData.Sections.length(); ++k)
        c.LapTimes[lap].Sections[k].Lap = lap;
    c.CurrentLapNumber = lap;
    return lap;
}
TEST_F(SectionBests, BestSectionFiltersAndTies)
{
    struct Case {
        const char* what;
        std::initializer_list<Lap> laps;
        bool tow;
        int32_t best;
        int32_t lap;
    };
    const Case cases[] = {
        {"lowest wins, earlier lap on a tie", {{31000}, {29000}, {29000}}, false, 29000, 2},
        {"red and unflagged-other never count", {{31000}, {20000, "R"}, {21000, "U"}}, false, 31000, 1},
        {"caution, checkered, white and yellow count", {{31000}, {25000, "C"}, {26000, "K"}}, false, 25000, 2},
        {"tow filter drops close-behind times", {{31000}, {25000, "G", 70000}, {26000, "G", 70001}}, true, 26000, 3},
        {"tow filter off keeps them", {{31000}, {25000, "G", 70000}}, false, 25000, 2},
        {"zero and negative are no times", {{0}, {-5}, {32000}}, false, 32000, 3},
    };
    for (const Case& k : cases) {
        SetUp();
        TowFilter = k.tow;
        TCompetitorInfo c = car("7", 1, k.laps);
        UpdateBestSectionTime(c, 1);
        EXPECT_EQ(c.OptimalLap.Sections[1].SectionTime, k.best) << k.what;
        EXPECT_EQ(c.OptimalLap.Sections[1].Lap, k.lap) << k.what;
        EXPECT_EQ(c.OptimalLap.Sections[1].ElapsedTime, k.lap * 1000 + 1) << k.what;
        EXPECT_EQ(OptimalLap.Sections[1].SectionTime, k.best) << k.what;
    }
}

TEST_F(SectionBests, OptimalLapAndTheNoTimeHour)
{
    // Section 2 never has a valid time: its best is the hour and the optimal lap stays 0.
    TCompetitorInfo c = car("7", 2, {{0}, {-1}});
    UpdateBestSectionTime(c, -1);
    EXPECT_EQ(c.OptimalLap.Sections[2].SectionTime, 3600000);
    EXPECT_EQ(c.OptimalLap.Sections[2].Lap, 0);
    EXPECT_EQ(c.OptimalLap.LapTime, 0);
    // The hour never becomes a session best, even while the session has none.
    EXPECT_EQ(OptimalLap.Sections[2].SectionTime, 0);
    EXPECT_TRUE(OptimalLap.Sections[2].SectionName.isEmpty());
    EXPECT_EQ(OptimalLap.LapTime, 0);

    // A car with every section: optimal lap = sum of its "S" bests (the trap is left out).
    TCompetitorInfo d = car("9", 2, {{29500}, {29000}});
    UpdateBestSectionTime(d, -1);
    EXPECT_EQ(d.OptimalLap.LapTime, 30000 + 30000 + 29000);
    EXPECT_EQ(OptimalLap.LapTime, 30000 + 30000 + 29000);
    EXPECT_EQ(OptimalLap.Sections[2].SectionName, QStringLiteral("9"));

    // With a resolution of 10 the hour is 36,000,000 ticks.
    LiveSessionInfo.TimeResolution = 10;
    EXPECT_EQ(NoSectionTime(), 36000000);
}

TEST_F(SectionBests, SessionBestKeepsTheFirstHolderOnATie)
{
    TCompetitorInfo a = car("1", 0, {{28000}});
    TCompetitorInfo b = car("2", 0, {{28000}});
    TCompetitorInfo c = car("3", 0, {{27999}});
    UpdateBestSectionTime(a, 0);
    UpdateBestSectionTime(b, 0);
    EXPECT_EQ(OptimalLap.Sections[0].SectionName, QStringLiteral("1"));
    UpdateBestSectionTime(c, 0);
    EXPECT_EQ(OptimalLap.Sections[0].SectionName, QStringLiteral("3"));
    EXPECT_EQ(OptimalLap.Sections[0].SectionTime, 27999);
    // Out-of-range indexes change nothing.
    UpdateBestSectionTime(c, 99);
    UpdateSessionBestSection(c, -3);
    UpdateRollingSectionTime(c, 42);
}

TEST_F(SectionBests, RollingAverageTruncatesAndDropsOutliers)
{
    LapsToAverage = 3;
    // Oldest to newest; the stored average is 30.5 s.
    TCompetitorInfo c = car("5", 0, {{29000}, {30000}, {31000}, {45000}});
    c.CurrentLap.Sections.setLength(1);
    c.CurrentLap.Sections[0].SectionTime = 30500;
    UpdateRollingSectionTime(c, 0);
    EXPECT_EQ(c.CurrentLap.Sections[0].SectionTime, 35333); // (45000+31000+30000) div 3
    EXPECT_EQ(c.CurrentLap.Sections[0].Lap, c.Laps + 1);
    EXPECT_EQ(c.CurrentLap.Lap, c.Laps + 1);

    // 46.0 s is not below 45.75 s: the next older lap is taken instead.
    TCompetitorInfo d = car("6", 0, {{29000}, {30000}, {31000}, {46000}});
    d.CurrentLap.Sections.setLength(1);
    d.CurrentLap.Sections[0].SectionTime = 30500;
    UpdateRollingSectionTime(d, 0);
    EXPECT_EQ(d.CurrentLap.Sections[0].SectionTime, 30000);

    // A pit lap and a yellow section stay out of the green average.
    TCompetitorInfo e = car("8", 0, {{30000}, {60000, "G", 100000, "P"}, {90000, "Y"}, {31000}});
    UpdateRollingSectionTime(e, 0);
    EXPECT_EQ(e.CurrentLap.Sections[0].SectionTime, 30500);
}

TEST_F(SectionBests, ExpectedTimeFromFileGivesWayToTheFirstLiveAverage)
{
    DefaultLap.Sections.setLength(3);
    for (int32_t i = 0; i < 3; ++i) {
        DefaultLap.Sections[i].SectionName = LiveTrackData.Sections[i].Name;
        DefaultLap.Sections[i].SectionTime = 40000;
        DefaultLap.Sections[i].Lap = -1; // from the default lap file
    }
    TCompetitorInfo c = car("5", 0, {{30000}});
    c.Rank = 4;
    UpdateRollingSectionTime(c, 0);
    EXPECT_EQ(DefaultLap.Sections[0].SectionTime, 30000);
    EXPECT_EQ(DefaultLap.Sections[0].Lap, c.CurrentLapNumber);
    EXPECT_EQ(DefaultLap.LapTime, 30000 + 40000 + 40000);

    // Afterwards only the leader renews it.
    TCompetitorInfo other = car("6", 0, {{32000}});
    other.Rank = 2;
    UpdateRollingSectionTime(other, 0);
    EXPECT_EQ(DefaultLap.Sections[0].SectionTime, 30000);
    other.Rank = 1;
    UpdateRollingSectionTime(other, 0);
    EXPECT_EQ(DefaultLap.Sections[0].SectionTime, 32000);
}

TEST_F(SectionBests, CautionReferenceIsSetOnceFromYellowLaps)
{
    TCompetitorInfo c = car("5", 1, {{30000}, {50000, "Y"}});
    c.Rank = 3;
    UpdateRollingSectionTime(c, 1);
    ASSERT_GE(ReferenceLap.Sections.length(), 2);
    EXPECT_EQ(ReferenceLap.Sections[1].SectionTime, 50000);
    EXPECT_EQ(ReferenceLap.Sections[0].SectionName, QStringLiteral("S1")); // grown entries are named
    EXPECT_TRUE(c.CurrentLap.Sections.isEmpty());                       // no green average under yellow

    TCompetitorInfo leader = car("1", 1, {{52000, "Y"}});
    leader.Rank = 1;
    UpdateRollingSectionTime(leader, 1);
    EXPECT_EQ(ReferenceLap.Sections[1].SectionTime, 50000); // kept once set
}

// The best kept up to date lap by lap must be the one a scan of every lap finds,
// whatever the order of the writes: new laps, corrections of old laps (faster or
// slower, also of the best lap itself), flag and gap changes and tow settings.
TEST_F(SectionBests, BestKeptLapByLapEqualsAFullScan)
{
    TCompetitorInfo c = car("7", 0, {{40000}});
    std::mt19937 random(11);
    auto pick = [&random](int32_t from, int32_t to) {
        return std::uniform_int_distribution<int32_t>(from, to)(random);
    };
    const char* flags[] = {"G", "G", "G", "Y", "R", "U", "K", ""};
    auto reference = [&c](int32_t i) {
        int64_t best = NoSectionTime();
        int32_t at = 0;
        for (int32_t n = 1; n <= std::min(c.CurrentLapNumber, c.LapTimes.length() - 1); ++n) {
            const TSectionTimes& s = c.LapTimes[n].Sections[i];
            const bool flagOk = s.TrackStatus.isEmpty() || QStringLiteral("CGKWY").contains(s.TrackStatus.front());
            if (s.SectionTime >= 1 && s.SectionTime < best && flagOk && !(TowFilter && s.GapOnTrack <= MinimumCleanGap)) {
                best = s.SectionTime;
                at = n;
            }
        }
        return std::pair<int64_t, int32_t>(best, at);
    };
    MinimumCleanGap = 1500;
    for (int step = 0; step < 4000; ++step) {
        const int32_t i = pick(0, 2);
        int32_t lap = 0;
        const int what = pick(0, 9);
        if (what < 3 || c.CurrentLapNumber < 2) {
            lap = startNewLap(c);
        } else if (what < 7) {
            lap = pick(std::max(1, c.CurrentLapNumber - 2), c.CurrentLapNumber);
        } else {
            lap = pick(1, c.CurrentLapNumber);
        }
        if (what == 9 && pick(0, 3) == 0)
            TowFilter = !TowFilter;
        TSectionTimes& s = c.LapTimes[lap].Sections[i];
        s.SectionTime = pick(0, 20) == 0 ? 0 : pick(28000, 32000);
        s.TrackStatus = QString::fromLatin1(flags[pick(0, 7)]);
        s.GapOnTrack = pick(500, 3000);
        s.ElapsedTime = lap * 1000 + i;
        UpdateBestSectionTime(c, i, lap);
        const auto [best, at] = reference(i);
        ASSERT_EQ(c.OptimalLap.Sections[i].SectionTime, best) << "step " << step;
        if (at > 0) {
            ASSERT_EQ(c.OptimalLap.Sections[i].Lap, at) << "step " << step;
        }
    }
    TowFilter = false;
}

// The same for cars of LiveCompetitors, whose kept bests are found by their
// index: several cars written in turn, cars added (the array moves), a car
// renumbered, and the best of a car's section read back with its lap's times.
TEST_F(SectionBests, BestKeptForLiveCarsEqualsAFullScan)
{
    std::mt19937 random(5);
    auto pick = [&random](int32_t from, int32_t to) {
        return std::uniform_int_distribution<int32_t>(from, to)(random);
    };
    LiveCompetitors.setLength(0);
    LiveCompetitors.append(car("1", 0, {{40000}}));
    LiveCompetitors.append(car("2", 1, {{40000}}));
    const char* flags[] = {"G", "G", "G", "Y", "R", "K", ""};
    const auto reference = scannedBest;
    for (int step = 0; step < 6000; ++step) {
        const int event = pick(0, 199);
        if (event == 0) {
            LiveCompetitors.append(car(std::to_string(100 + step).c_str(), 2, {{35000}}));
            continue;
        }
        const int32_t index = pick(0, LiveCompetitors.length() - 1);
        if (event == 1) {
            // A renumbered car is another car: its kept bests are not trusted.
            LiveCompetitors[index].CarNumber = QString::number(1000 + step);
            continue;
        }
        TCompetitorInfo& c = LiveCompetitors[index];
        const int32_t i = pick(0, 2);
        int32_t lap = 0;
        const int what = pick(0, 9);
        if (what < 3 || c.CurrentLapNumber < 2) {
            lap = startNewLap(c);
        } else if (what < 8) {
            lap = pick(std::max(1, c.CurrentLapNumber - 2), c.CurrentLapNumber);
        } else {
            lap = pick(1, c.CurrentLapNumber);
        }
        TSectionTimes& s = c.LapTimes[lap].Sections[i];
        s.SectionTime = pick(0, 20) == 0 ? 0 : pick(28000, 32000);
        s.TrackStatus = QString::fromLatin1(flags[pick(0, 6)]);
        s.ElapsedTime = lap * 1000 + i + pick(0, 1) * 500000;
        s.TOD = lap * 10000 + i;
        UpdateBestSectionTime(c, i, lap);
        const auto [best, at] = reference(c, i);
        const TSectionTimes& stored = c.OptimalLap.Sections[i];
        ASSERT_EQ(stored.SectionTime, best) << "step " << step;
        if (at > 0) {
            ASSERT_EQ(stored.Lap, at) << "step " << step;
            ASSERT_EQ(stored.ElapsedTime, c.LapTimes[at].Sections[i].ElapsedTime) << "step " << step;
            ASSERT_EQ(stored.TOD, c.LapTimes[at].Sections[i].TOD) << "step " << step;
        }
    }
}

// The crossings keep their own best in the same place and write laps of the
// section between two section records: what they tell the kept best must keep
// it equal to a full scan, and a stored best changed without telling (or more
// laps written than are remembered) must lead to a full scan.
TEST_F(SectionBests, BestKeptThroughCrossingWritesEqualsAFullScan)
{
    std::mt19937 random(23);
    auto pick = [&random](int32_t from, int32_t to) {
        return std::uniform_int_distribution<int32_t>(from, to)(random);
    };
    LiveCompetitors.setLength(0);
    LiveCompetitors.append(car("4", 0, {{40000}, {39000}}));
    const char* flags[] = {"G", "G", "G", "Y", "R", "K", "C", ""};
    const auto reference = scannedBest;
    auto write = [&](TCompetitorInfo& c, int32_t lap, int32_t i) {
        TSectionTimes& s = c.LapTimes[lap].Sections[i];
        s.SectionTime = pick(0, 15) == 0 ? 0 : pick(27000, 32000);
        s.TrackStatus = QString::fromLatin1(flags[pick(0, 7)]);
        s.ElapsedTime = lap * 1000 + i;
    };
    int32_t fullScansForced = 0;
    for (int step = 0; step < 8000; ++step) {
        TCompetitorInfo& c = LiveCompetitors[0];
        const int32_t i = pick(0, 2);
        // Some crossings first: each writes a lap (mostly recent, sometimes
        // old) and lowers the stored best by its own rule, as the crossings do.
        const int32_t crossings = pick(0, 9) < 7 ? pick(0, 2) : pick(3, 7);
        for (int32_t n = 0; n < crossings; ++n) {
            if (c.CurrentLapNumber < 2)
                break;
            const int32_t lap = pick(0, 3) == 0 ? pick(1, c.CurrentLapNumber)
                                                : pick(std::max(1, c.CurrentLapNumber - 1), c.CurrentLapNumber);
            const int32_t before = c.OptimalLap.Sections.length() > i ? c.OptimalLap.Sections[i].SectionTime : 0;
            write(c, lap, i);
            const TSectionTimes& s = c.LapTimes[lap].Sections[i];
            if (c.OptimalLap.Sections.length() > i && s.SectionTime >= 1 && !s.TrackStatus.isEmpty()
                && QStringLiteral("GKWY").contains(s.TrackStatus.front())
                && (before == 0 || s.SectionTime < before))
                c.OptimalLap.Sections[i].SectionTime = s.SectionTime;
            NoteSectionWritten(c, i, lap, before);
        }
        if (pick(0, 49) == 0 && c.OptimalLap.Sections.length() > i && c.CurrentLapNumber >= 1) {
            // Another writer that rewrites an old lap and clears the stored
            // best without telling, as a realignment of the sections does.
            TSectionTimes& old = c.LapTimes[pick(1, c.CurrentLapNumber)].Sections[i];
            old.SectionTime = 26000 - step; // a new best that only a full scan finds
            old.TrackStatus = QStringLiteral("G");
            c.OptimalLap.Sections[i].SectionTime = 0;
            ++fullScansForced;
        }
        // Then the section record of the lap being timed.
        const int32_t lap = pick(0, 3) == 0 || c.CurrentLapNumber < 2 ? startNewLap(c) : c.CurrentLapNumber;
        write(c, lap, i);
        UpdateBestSectionTime(c, i, lap);
        const auto [best, at] = reference(c, i);
        ASSERT_EQ(c.OptimalLap.Sections[i].SectionTime, best) << "step " << step;
        if (at > 0) {
            ASSERT_EQ(c.OptimalLap.Sections[i].Lap, at) << "step " << step;
        }
    }
    EXPECT_GT(fullScansForced, 50);
}

// Every section of every car at once (a realignment's walk over the laps)
// against the plain one-section-at-a-time scans: random tracks and laps, lap
// section lists shorter and longer than the track, no times, the hour, ties,
// flags and the tow filter, current laps outside the laps, stored bests left
// over. The cars' bests, the session's bests and optimal laps, the count of
// session changes and what section records then find must all be the same.
TEST_F(SectionBests, EveryBestAtOnceEqualsThePlainScans)
{
    const char* types[] = {"S", "S", "L", "SP", "T", "C", "P"};
    const char* flags[] = {"G", "G", "Y", "R", "K", "C", "W", "", "U"};
    for (int trial = 0; trial < 300; ++trial) {
        // The whole state from the trial's seed, so both runs start alike.
        auto build = [&](std::mt19937& random) {
            auto pick = [&random](int32_t from, int32_t to) {
                return std::uniform_int_distribution<int32_t>(from, to)(random);
            };
            ResetModelState();
            LiveSessionInfo.TimeResolution = pick(0, 3) == 0 ? 10 : 1;
            const int64_t hour = NoSectionTime();
            TowFilter = pick(0, 2) == 0;
            MinimumCleanGap = pick(0, 3000);
            const int32_t sectionCount = pick(0, 6);
            for (int32_t i = 0; i < sectionCount; ++i) {
                TSectionData s;
                s.Name = QStringLiteral("S%1").arg(i);
                s.SectionType = QString::fromLatin1(types[pick(0, 6)]);
                LiveTrackData.Sections.append(s);
            }
            auto someTime = [&]() -> int32_t {
                switch (pick(0, 9)) {
                case 0: return 0;
                case 1: return -pick(1, 5);
                case 2: return int32_t(hour);
                case 3: return int32_t(hour) + 1;
                case 4: return 1;
                default: return 28000 + 250 * pick(0, 8); // ties are common
                }
            };
            OptimalLap.Sections.setLength(pick(0, sectionCount + 1));
            for (TSectionTimes& s : OptimalLap.Sections)
                s.SectionTime = pick(0, 1) ? 0 : someTime();
            OptimalLap.LapTime = pick(0, 100000);
            const int32_t cars = pick(1, 4);
            for (int32_t k = 0; k < cars; ++k) {
                TCompetitorInfo c;
                c.CarNumber = QString::number(pick(1, 3)); // a number twice at times
                c.LapTimes.setLength(pick(0, 14));
                c.CurrentLapNumber = pick(-1, c.LapTimes.length() + 2);
                for (int32_t n = 0; n < c.LapTimes.length(); ++n) {
                    TLapTimes& lap = c.LapTimes[n];
                    lap.Sections.setLength(pick(0, 3) == 0 ? pick(0, sectionCount + 2) : sectionCount);
                    for (int32_t i = 0; i < lap.Sections.length(); ++i) {
                        TSectionTimes& s = lap.Sections[i];
                        s.Lap = pick(0, 4) == 0 ? pick(0, 99) : n;
                        s.SectionTime = someTime();
                        s.TrackStatus = QString::fromLatin1(flags[pick(0, 8)]);
                        s.GapOnTrack = pick(0, 4000);
                        s.ElapsedTime = pick(0, 1000000);
                        s.TOD = pick(0, 1000000);
                    }
                }
                c.OptimalLap.Sections.setLength(pick(0, sectionCount + 1));
                for (TSectionTimes& s : c.OptimalLap.Sections) {
                    s.SectionTime = pick(0, 1) ? 0 : someTime();
                    s.Lap = pick(0, 20);
                    s.ElapsedTime = pick(0, 1000);
                }
                c.OptimalLap.LapTime = pick(0, 100000);
                LiveCompetitors.append(c);
            }
        };
        auto state = [](QStringList& out) {
            auto list = [&out](const QString& who, const TLapTimes& lap) {
                out << QStringLiteral("%1 optimal %2, %3 sections").arg(who).arg(lap.LapTime).arg(lap.Sections.length());
                for (int32_t i = 0; i < lap.Sections.length(); ++i) {
                    const TSectionTimes& s = lap.Sections[i];
                    out << QStringLiteral("%1 s%2: %3 lap %4 at %5 tod %6 by '%7'")
                               .arg(who).arg(i).arg(s.SectionTime).arg(s.Lap).arg(s.ElapsedTime).arg(s.TOD)
                               .arg(s.SectionName);
                }
            };
            list(QStringLiteral("session"), OptimalLap);
            for (int32_t k = 0; k < LiveCompetitors.length(); ++k)
                list(QStringLiteral("car %1").arg(k), LiveCompetitors[k].OptimalLap);
        };
        auto run = [&](bool fast) {
            std::mt19937 random(uint32_t(1000 + trial));
            auto pick = [&random](int32_t from, int32_t to) {
                return std::uniform_int_distribution<int32_t>(from, to)(random);
            };
            build(random);
            for (const TCompetitorInfo& c : std::as_const(LiveCompetitors))
                ForgetSectionScans(c);
            const uint64_t before = SessionBestSectionsVersion();
            for (int32_t k = 0; k < LiveCompetitors.length(); ++k) {
                if (fast)
                    UpdateBestSectionTime(LiveCompetitors[k], -1);
                else
                    UpdateBestSectionTimesPlain(LiveCompetitors[k]);
            }
            QStringList out;
            out << QStringLiteral("session changes %1").arg(SessionBestSectionsVersion() - before);
            state(out);
            // Section records afterwards trust what the walk kept.
            const int32_t sectionCount = LiveTrackData.Sections.length();
            for (int step = 0; step < 12 && sectionCount > 0; ++step) {
                TCompetitorInfo& c = LiveCompetitors[pick(0, LiveCompetitors.length() - 1)];
                const int32_t i = pick(0, sectionCount - 1);
                const int32_t lastLap = std::min(c.CurrentLapNumber, c.LapTimes.length() - 1);
                if (lastLap < 1)
                    continue;
                const int32_t lap = pick(std::max(1, lastLap - 3), lastLap);
                DynArray<TSectionTimes>& list = c.LapTimes[lap].Sections;
                if (list.length() <= i)
                    continue;
                list[i].SectionTime = pick(0, 8) == 0 ? 0 : 27000 + 250 * pick(0, 8);
                list[i].TrackStatus = QString::fromLatin1(flags[pick(0, 8)]);
                UpdateBestSectionTime(c, i, lap);
                out << QStringLiteral("step %1").arg(step);
                state(out);
            }
            return out;
        };
        const QStringList plain = run(false);
        const QStringList fast = run(true);
        ASSERT_EQ(fast.size(), plain.size()) << "trial " << trial;
        for (qsizetype k = 0; k < plain.size(); ++k)
            ASSERT_EQ(fast[k].toStdString(), plain[k].toStdString()) << "trial " << trial << ", line " << k;
    }
}
