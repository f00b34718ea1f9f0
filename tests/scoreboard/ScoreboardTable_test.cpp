// The board's table: which cars get a row, how rows are found again, the
// values of the gap and road columns, and the order.

#include "scoreboard/ScoreboardFixture.h"

#include <random>

using ScoreboardTable = ScoreboardFixture;

// The registry order is fixed by position: 96 fields with indexes 0 to 95, then POS and LD as
// codes 96 and 97. Those two can be shown as columns but have no field in the row.
TEST_F(ScoreboardTable, RegistryHasTheFieldsInOrderAndTheTwoExtraCodes)
{
    const auto fields = ScoreboardFields();
    ASSERT_EQ(fields.size(), 96u);
    EXPECT_STREQ(fields[0].Name, "IDX");
    EXPECT_STREQ(fields[3].Name, "Nr");
    EXPECT_STREQ(fields[95].Name, "RegenActive");
    const QStringList codes = ScoreboardCodes();
    EXPECT_EQ(codes.size(), 98);
    EXPECT_EQ(codes.mid(96), QStringList({QStringLiteral("POS"), QStringLiteral("LD")}));
    // Lookup ignores case, and a text that names no field gives -1, so a caller has to test the
    // result before using it as an index.
    EXPECT_EQ(ScoreboardFieldIndex(u"fasttime"), ScoreboardFieldIndex(u"FastTime"));
    EXPECT_EQ(ScoreboardFieldIndex(u"x; DROP TABLE"), -1);
}

// Of six cars two remain. "P1" and "UN5" fall out by their numbers, one car has no number, and "9"
// has rank 0.
TEST_F(ScoreboardTable, SkipRulesKeepPitLaneNumbersUnrankedAndUnselectedCarsOut)
{
    Car(QStringLiteral("7"), 1);
    Car(QStringLiteral("P1"), 2);
    Car(QStringLiteral("UN5"), 3);
    Car(QString(), 4);
    Car(QStringLiteral("9"), 0);
    const int32_t chosen = Car(QStringLiteral("12"), 5);
    Refresh();
    EXPECT_EQ(OrderedNumbers(), QStringList({QStringLiteral("7"), QStringLiteral("12")}));
    // Numbers are padded on the left to three characters, so "7" sorts before "12" even when
    // compared as text.
    EXPECT_EQ(Value(QStringLiteral("7"), "Nr")->S, QStringLiteral("  7"));

    // "Show All Cars" off: only selected cars; a row once made stays until the table is emptied.
    At(chosen).Selected = true;
    // Without this, car 7 would still have its row from the first refresh, although it is not
    // selected.
    Table.Clear();
    const TSbRefreshResult r = Refresh(false);
    EXPECT_FALSE(r.CheckShowAll);
    EXPECT_EQ(OrderedNumbers(), QStringList({QStringLiteral("12")}));
    // CK holds "X" for a selected car.
    EXPECT_EQ(Value(QStringLiteral("12"), "CK")->S, QStringLiteral("X"));
}

// No car is selected, so switching "Show All Cars" off would leave an empty board. The result then
// asks the caller to switch it on again, and stops asking once rows show.
TEST_F(ScoreboardTable, ShowAllIsCheckedAgainWhenNothingShows)
{
    Car(QStringLiteral("7"), 1);
    const TSbRefreshResult r = Refresh(false);
    EXPECT_EQ(Table.rowCount(), 0);
    EXPECT_TRUE(r.CheckShowAll);
    EXPECT_FALSE(Refresh(true).CheckShowAll);
    EXPECT_EQ(Table.rowCount(), 1);
}

TEST_F(ScoreboardTable, RowsAreFoundByNumberAloneInKQ03AndByNumberAndTransponderElsewhere)
{
    for (const char* code : {"KQ03", "KQ04", "R1"}) {
        Table.Clear();
        // Both the table and the cars are emptied for each code, so the row count belongs to one
        // session only.
        LiveCompetitors.setLength(0);
        LiveSessionInfo.SessionCode = QString::fromLatin1(code);
        const int32_t c = Car(QStringLiteral("5"), 1);
        Refresh();
        // Car gave rank 1 the transponder 1001. With the number as key the one row is updated to
        // 4242; otherwise the new transponder makes a second row, and Value finds the older one,
        // which still says 1001.
        At(c).TransponderID = 4242; // a new transponder
        At(c).Laps = 3;
        Refresh();
        const bool numberOnly = QLatin1String(code) != QLatin1String("R1");
        EXPECT_EQ(Table.rowCount(), numberOnly ? 1 : 2) << code;
        EXPECT_EQ(Value(QStringLiteral("5"), "ResultID")->I, numberOnly ? 4242 : 1001) << code;
    }
    // A QualID makes the full key.
    Table.Clear();
    LiveCompetitors.setLength(0);
    const int32_t q = Car(QStringLiteral("5"), 1);
    // The session code is still "R1" from the last pass of the loop. An unchanged QualID finds its
    // row again at the second refresh, while a change from 3 to 4 makes another row.
    At(q).QualID = 3;
    Refresh();
    Refresh();
    EXPECT_EQ(Table.rowCount(), 1);
    At(q).QualID = 4;
    Refresh();
    EXPECT_EQ(Table.rowCount(), 2);
}

TEST_F(ScoreboardTable, SentinelsAndStatusOfQualifying)
{
    const int32_t timed = Car(QStringLiteral("1"), 1);
    At(timed).BestLapTime = 900000;
    const int32_t untimed = Car(QStringLiteral("2"), 2, QStringLiteral("IN PIT"));
    At(untimed).QStatus = QStringLiteral("Round 1 / Group A");
    const int32_t third = Car(QStringLiteral("3"), 3);
    At(third).BestLapTime = 950000;
    Refresh(true, false);
    // A best lap of 0 is stored as kNoTime. A plain 0 would sort ahead of real times and put the
    // car without a lap first.
    EXPECT_EQ(Value(QStringLiteral("2"), "FastTime")->I, kNoTime);
    EXPECT_EQ(Value(QStringLiteral("2"), "QRank")->I, kNoRank);
    EXPECT_EQ(Value(QStringLiteral("2"), "OR")->I, kNoRank);
    // In the pits the status gives way to the part of QStatus behind the slash. Car 1 has no
    // QStatus and keeps its own status.
    EXPECT_EQ(Value(QStringLiteral("2"), "Status")->S, QStringLiteral("Group A"));
    EXPECT_EQ(Value(QStringLiteral("1"), "Status")->S, QStringLiteral("Active"));
    // A field nothing writes stays null.
    EXPECT_TRUE(Value(QStringLiteral("1"), "STINT")->Null);

    ASSERT_TRUE(Table.SortByTitle(QStringLiteral("FastTime")));
    // 900000 comes first, 950000 second, and the car without a time last.
    EXPECT_EQ(OrderedNumbers(), QStringList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2")}));
}

TEST_F(ScoreboardTable, PointsAddThePointsOfTheFinishingPositionInARaceOnly)
{
    // The table "Points.txt" P1 to P3 gives: positions 1 to 3 score, 4 is the closing 0, 5 lies beyond.
    PointsTable = {0, 50, 40, 35, 0};
    for (int rank = 1; rank <= 5; ++rank)
        At(Car(QString::number(rank * 10), rank)).DriverPoints = 100;
    const struct {
        const char* runType;
        int expected[5];
    } cases[] = {{"R", {150, 140, 135, 100, 100}}, {"Q", {100, 100, 100, 100, 100}}, {"P", {100, 100, 100, 100, 100}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runType);
        LiveSessionInfo.RunType = QString::fromLatin1(c.runType);
        // Each session type starts from an empty table, so no value of the previous type can
        // remain in a row.
        Table.Clear();
        Refresh();
        for (int rank = 1; rank <= 5; ++rank)
            EXPECT_EQ(Value(QString::number(rank * 10), "PTS")->I, c.expected[rank - 1]) << rank;
    }
    // No table: the driver's points alone.
    LiveSessionInfo.RunType = QStringLiteral("R");
    PointsTable.setLength(0);
    Refresh();
    EXPECT_EQ(Value(QStringLiteral("10"), "PTS")->I, 100);
}

TEST_F(ScoreboardTable, DoubleClickedTitlesToggleDescendAndKeepThePreviousKeySecond)
{
    for (int i = 0; i < 4; ++i) {
        const int32_t c = Car(QString::number(10 + i), i + 1);
        // Cars 10 and 11 have 5 laps, 12 and 13 have 4. The ties make the second sort key visible.
        At(c).Laps = i < 2 ? 5 : 4;
    }
    Refresh(true, false);
    EXPECT_TRUE(Table.SortByTitle(QStringLiteral("POS")));
    // POS is not a field, so its title sorts by P instead.
    EXPECT_EQ(Table.SortField, QStringLiteral("P"));
    EXPECT_TRUE(Table.SortByTitle(QStringLiteral("Laps")));
    EXPECT_EQ(Table.SortField, QStringLiteral("Laps"));
    EXPECT_EQ(Table.PriorSortField, QStringLiteral("P"));
    // Ascending laps put 12 and 13 first, and within equal laps the earlier key P keeps the cars
    // in rank order.
    EXPECT_EQ(OrderedNumbers(), QStringList({"12", "13", "10", "11"}));
    EXPECT_TRUE(Table.SortByTitle(QStringLiteral("Laps")));
    EXPECT_EQ(Table.SortField, QStringLiteral("Laps DESC"));
    EXPECT_EQ(OrderedNumbers(), QStringList({"10", "11", "12", "13"}));
    // A third click on the same title goes back to ascending.
    EXPECT_TRUE(Table.SortByTitle(QStringLiteral("Laps")));
    EXPECT_EQ(Table.SortField, QStringLiteral("Laps"));
    // A title that names no field changes nothing.
    EXPECT_FALSE(Table.SortByTitle(QStringLiteral("Delta %")));
    EXPECT_EQ(Table.SortField, QStringLiteral("Laps"));

    // "Auto Display Mode" puts the automatic key back at each refresh.
    Refresh(true, true);
    EXPECT_EQ(Table.SortField, QStringLiteral("P"));
    EXPECT_EQ(OrderedNumbers(), QStringList({"10", "11", "12", "13"}));
}

TEST_F(ScoreboardTable, GapToNextPassesOverACarThatIsNotActive)
{
    const int32_t a = Car(QStringLiteral("1"), 1);
    const int32_t b = Car(QStringLiteral("2"), 2, QStringLiteral("IN PIT"));
    const int32_t c = Car(QStringLiteral("3"), 3);
    // Three different values, so each result tells whose gap was taken.
    At(a).GapOnTrack = 11;
    At(b).GapOnTrack = 22;
    At(c).GapOnTrack = 33;
    // List 8 is the road order, and the TrackPosition values below give each car its place in it.
    Order(8, {a, b, c});
    At(a).TrackPosition = 1;
    At(b).TrackPosition = 2;
    At(c).TrackPosition = 3;
    Refresh();
    EXPECT_EQ(Value(QStringLiteral("1"), "GapToNext")->I, 11); // the car behind is in the pits: the first car's gap
    EXPECT_EQ(Value(QStringLiteral("2"), "GapToNext")->I, -1); // not Active
    EXPECT_EQ(Value(QStringLiteral("3"), "GapToNext")->I, 11); // the last car: the first on the road
    EXPECT_EQ(Value(QStringLiteral("2"), "GapOnTrack")->I, -1);
}

TEST_F(ScoreboardTable, OvalQualifyingGapsAndSpeeds)
{
    LiveTrackData.IsOval = true;
    LiveSessionInfo.RunType = QStringLiteral("Q");
    const int32_t p = Car(QStringLiteral("1"), 1);
    const int32_t q = Car(QStringLiteral("2"), 2);
    const int32_t none = Car(QStringLiteral("3"), 3);
    At(p).QLaps = 2;
    At(p).QTime = 800000; // 80 s over two laps of 2.5 miles: 225 mph
    At(p).QualifyingRank = 1;
    At(q).QLaps = 2;
    At(q).QTime = 810000;
    At(q).QualifyingRank = 2;
    // The car without a time is in both lists, so its empty gap values come from the missing time
    // and not from a missing place.
    Order(0, {p, q, none});
    Order(1, {p, q, none});
    // Gap2Us is measured against this car: 80 s minus its 81 s gives -1.000 for car 1.
    OwnCarIndex = q;
    At(q).DiffSpeedCache = 4;
    At(none).DiffSpeedCache = 9; // left from before: the car has no speed difference now
    const TSbRefreshResult result = Refresh();
    // The refresh reports the index of the car whose cached speed difference is out of date. Car 2
    // keeps its cached 4, which is what Average shows.
    EXPECT_EQ(result.ClearDiffSpeedCache, std::vector<int32_t>({none}));
    EXPECT_EQ(Value(QStringLiteral("2"), "Average")->I, 4);
    EXPECT_EQ(Value(QStringLiteral("3"), "Average")->I, kNoTime);
    EXPECT_EQ(Value(QStringLiteral("2"), "Diff")->S, QStringLiteral("1.000"));
    EXPECT_EQ(Value(QStringLiteral("2"), "Gap")->S, QStringLiteral("1.000"));
    // Five miles in 81 s are 222.222 mph, which is 2.778 below the 225 mph of car 1.
    EXPECT_EQ(Value(QStringLiteral("2"), "Diff SPD")->S, QStringLiteral("2.778"));
    EXPECT_EQ(Value(QStringLiteral("2"), "Gap SPD")->S, QStringLiteral("2.778"));
    EXPECT_EQ(Value(QStringLiteral("1"), "Gap2Us")->S, QStringLiteral("-1.000"));
    EXPECT_EQ(Value(QStringLiteral("3"), "Diff")->S, QStringLiteral("---"));
    // A missing time difference is written as dashes, a missing speed difference as an empty text.
    EXPECT_EQ(Value(QStringLiteral("3"), "Diff SPD")->S, QString());
    // One lap of 2.5 miles in 80 s is 112.5 mph, and two laps make that 225.
    EXPECT_NEAR(Value(QStringLiteral("1"), "QSpeed")->F, 225.0, 1e-9); // QLaps × the lap speed of the total
}

TEST_F(ScoreboardTable, GreenLapsCountOnlyLapsUnderGreen)
{
    const int32_t c = Car(QStringLiteral("1"), 1);
    TCompetitorInfo& car = At(c);
    // Element 0 stands before lap 1, so the yellow belongs to lap 2. Lap 3 is "G" again but is not
    // counted, because it follows the yellow lap.
    for (const char* s : {"G", "G", "Y", "G", "G", "G"}) {
        TLapTimes lap;
        lap.TrackStatus = QString::fromLatin1(s);
        car.LapTimes.append(lap);
    }
    car.Laps = 5;
    car.LastPitLap = 0;
    // Three laps on this tire set, counted back from lap 5, are laps 3 to 5.
    car.TireSetLaps = 3;
    Refresh();
    EXPECT_EQ(Value(QStringLiteral("1"), "GLSP")->I, 3); // laps 1, 4 and 5
    EXPECT_EQ(Value(QStringLiteral("1"), "LST")->I, 2);  // laps 4 and 5
}

TEST_F(ScoreboardTable, RandomSortsMatchAPlainOrderOfTheRows)
{
    // The fixed seed repeats the same cars on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) {
        const int32_t c = Car(QString::number(i + 1), i + 1);
        // Only five lap counts for 40 cars, so many ties reach the second key and then the
        // insertion number.
        At(c).Laps = int(rng() % 5);
        At(c).BestLapTime = (rng() % 3) ? 900000 + int(rng() % 1000) : 0;
        // A comparison by letter case would put "Beta" before "alpha"; the table has to ignore
        // case.
        At(c).TeamName = (rng() % 2) ? QStringLiteral("alpha") : QStringLiteral("Beta");
    }
    Refresh(true, false);
    const char* keys[] = {"Laps", "FastTime", "Team", "Laps DESC", "Team DESC"};
    for (const char* k1 : keys) {
        for (const char* k2 : keys) {
            // Set directly, because SortByTitle would toggle the direction and move the old key to
            // second place.
            Table.SortField = QString::fromLatin1(k1);
            Table.PriorSortField = QString::fromLatin1(k2);
            Table.Sort();
            // The plain order: compare every neighbouring pair by the two keys and the insertion number.
            for (int k = 1; k < Table.rowCount(); ++k) {
                const TSbRow& a = Table.ordered(k - 1);
                const TSbRow& b = Table.ordered(k);
                int verdict = 0;
                for (const char* key : {k1, k2}) {
                    const TSbSortKey sk = ParseSortKey(QString::fromLatin1(key));
                    const TSbValue& va = a.Values[size_t(sk.Field)];
                    const TSbValue& vb = b.Values[size_t(sk.Field)];
                    // Fields that are not text are compared by their integer value, so a key added
                    // to the list above has to be a text or an integer field.
                    int c = ScoreboardFields()[size_t(sk.Field)].Type == TSbType::Str
                        ? va.S.compare(vb.S, Qt::CaseInsensitive)
                        : (va.I < vb.I ? -1 : va.I > vb.I);
                    // Text comparison may return any positive or negative number; reducing it to a
                    // sign keeps the reversal below simple.
                    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
                    if (sk.Desc)
                        c = -c;
                    if (c != 0) {
                        verdict = c;
                        break;
                    }
                }
                // Equal keys fall back to the insertion number, ascending even when a key is
                // descending. No two rows are therefore equal, and checking neighbours is enough
                // to prove the whole order.
                if (verdict == 0)
                    verdict = a.Idx < b.Idx ? -1 : 1;
                ASSERT_LT(verdict, 0) << k1 << " / " << k2 << " at " << k;
            }
        }
    }
}
