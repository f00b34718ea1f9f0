// The line-crossing record: which lines count as speed traps, the line's list
// of crossings kept in time order, and the session code of the logged row.

#include "FeedTestSupport.h"

#include "feed/CrossingListRoom.h"
#include "feed/FeedRecords.h"
#include "model/SessionDatabase.h"

#include <random>
#include <set>
#include <vector>

namespace {

class LineCrossingRecord : public CourseFeedTest {
protected:
    int Cross(const char* car, const char* line, const char* hexTime, const char* code = "R1.L")
    {
        return Feed(Rec({"$L", "N", "1", code, car, "10", line, "A", hexTime, "G", ""}));
    }
};

} // namespace

// A line counts as a speed trap when the list holds it between two commas:
// not as part of a longer name, nor first in a list without its leading comma.
TEST_F(LineCrossingRecord, SpeedTrapLinesMatchWholeNamesBetweenCommas)
{
    struct Case {
        const char* list;
        const char* line;
        bool trap;
    };
    const Case cases[] = {
        {",SF,SFT,T1,", "T1", true},   {",SF,SFT,T1,", "SF", true},  {",SFT,T2,", "SF", false},
        {",SFT,T2,", "T2", true},      {"T2,SFT,", "T2", false},     {",T2", "T2", false},
        {",XT1,T1X,", "T1", false},    {",T1,", "T2", false},        {"", "T2", true},
        {",T,,T1,", "T1", true},       {",SF,", "PI", false},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.list) + " / " + k.line);
        SpeedTrapLines = QString::fromLatin1(k.list);
        const QByteArray number = QByteArray::number(++n);
        // Later each time, so that the gap to the line's last crossing is not 0.
        const QByteArray time = QByteArray::number(1000 * n, 16);
        ASSERT_GT(Cross(number.constData(), k.line, time.constData()), 0);
        EXPECT_EQ(Car(number.constData()).MinGapOnStraights != 0, k.trap);
    }
}

// Crossings that come late are filed before the later ones, a crossing at the
// same time after those; each keeps its own car, time and line.
TEST_F(LineCrossingRecord, CrossingsOfALineStayInTimeOrder)
{
    Cross("1", "T1", "2710");
    Cross("2", "T1", "2AF8");
    Cross("3", "T1", "2328");
    Cross("4", "T1", "2AF8");
    Cross("5", "T1", "2000");
    const TLineCrossings& line = LineCrossings[GetTimeLineIndex(QStringLiteral("T1"), false)];
    ASSERT_EQ(line.Crossings.length(), 5);
    const char* cars[] = {"5", "3", "1", "2", "4"};
    const int64_t times[] = {0x2000, 0x2328, 0x2710, 0x2AF8, 0x2AF8};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(line.Crossings[i].CarNumber, QString::fromLatin1(cars[i])) << i;
        EXPECT_EQ(line.Crossings[i].ElapsedTime, times[i]) << i;
        EXPECT_EQ(line.Crossings[i].TimeLine, QStringLiteral("T1")) << i;
    }
    // The line's last car is the first to reach its latest time.
    EXPECT_EQ(line.LastCarNumber, QStringLiteral("2"));
}

// The row takes the record's session code when it looks like one, else the
// session's.
TEST_F(LineCrossingRecord, LoggedRowCarriesTheSessionCode)
{
    Cross("7", "T1", "3E8", "Q2.X");
    Cross("8", "T1", "7D0", "none");
    lv::Table& t = *tblLineCrossingLog;
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("7")}));
    EXPECT_EQ(t.asText(u"SessionCode"), QStringLiteral("Q2.X"));
    ASSERT_TRUE(t.locate(u"Number", {QStringLiteral("8")}));
    EXPECT_EQ(t.asText(u"SessionCode"), QStringLiteral("R1.L"));
}

// The team's own car is the first number of the team list, spaces aside.
TEST_F(LineCrossingRecord, OwnCarIsTheFirstTeamNumber)
{
    struct Case {
        const char* team;
        bool own;
    };
    const Case cases[] = {{"7", true},  {" 7 ,8", true}, {"7,", true}, {"8,7", false},
                          {",7", false}, {"77", false},  {"", false}};
    int32_t time = 1000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.team);
        TeamCarNumbers = QString::fromLatin1(k.team);
        OwnCar = TCompetitorInfo {};
        time += 1000;
        ASSERT_GT(Cross("7", "T1", QByteArray::number(time, 16).constData()), 0);
        EXPECT_EQ(OwnCar.CarNumber == QStringLiteral("7"), k.own);
    }
    // The list changed in place names another car.
    TeamCarNumbers = QStringLiteral("8,9");
    TeamCarNumbers.detach();
    Cross("7", "T1", QByteArray::number(time += 1000, 16).constData());
    OwnCar = TCompetitorInfo {};
    TeamCarNumbers[0] = QLatin1Char('7');
    Cross("7", "T1", QByteArray::number(time += 1000, 16).constData());
    EXPECT_EQ(OwnCar.CarNumber, QStringLiteral("7"));
    TeamCarNumbers.clear();
}

// Each crossing goes to the car of its own number, however many numbers the
// field has and in whatever order they come (numbers that share a slot of the
// kept number texts included).
TEST_F(LineCrossingRecord, EveryNumberOfALargeFieldFindsItsOwnCar)
{
    std::vector<QByteArray> numbers;
    for (int i = 0; i < 700; ++i)
        numbers.push_back(QByteArray::number(i * 37 % 1000 + 1));
    std::mt19937 rng(5);
    std::set<QByteArray> seen;
    int32_t time = 1000;
    for (int step = 0; step < 3000; ++step) {
        const QByteArray& number = numbers[rng() % numbers.size()];
        time += 10;
        ASSERT_GT(Cross(number.constData(), "T1", QByteArray::number(time, 16).constData()), 0);
        seen.insert(number);
        ASSERT_EQ(LiveCompetitors.length(), int32_t(seen.size())) << step;
        const TLineCrossings& line = LineCrossings[GetTimeLineIndex(QStringLiteral("T1"), false)];
        ASSERT_EQ(line.Crossings.last().CarNumber, QString::fromLatin1(number)) << step;
        ASSERT_EQ(Car(number.constData()).LineCrossingTime, time) << step;
    }
}

// The room a full list gets: the count so far scaled by the session's length
// over the time (or the laps) run, with half again as margin; nothing before
// the rate can be told, nor when doubling gives as much.
TEST(CrossingListRoom, ProjectsTheSessionsCountFromItsRateSoFar)
{
    struct Case {
        int32_t length;
        double elapsed, timeToGo;
        int32_t leaderLap, lapsToGo;
        int32_t room;
    };
    const Case cases[] = {
        {256, 900, 85500, 0, 0, 256 * 96 * 3 / 2},   // a 24-hour race a quarter of an hour in
        {255, 900, 85500, 0, 0, 0},                  // too few crossings yet
        {256, 200, 85500, 0, 0, 0},                  // too little time run
        {256, 200, 85500, 10, 90, 256 * 10 * 3 / 2}, // then the laps tell
        {256, 1000, 0, 0, 0, 0},                     // no end known
        {1024, 3000, 1000, 0, 0, 0},                 // doubling gives more
        {256, 300, 1e9, 0, 0, 256 * 512},            // held to a multiple of the count
        {1 << 20, 3600, 3600 * 23, 0, 0, 4'000'000}, // and to the bridge's largest
        {4096, 3600, 7200, 0, 0, 4096 * 3 * 3 / 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        EXPECT_EQ(CrossingListRoom(k.length, k.elapsed, k.timeToGo, k.leaderLap, k.lapsToGo), k.room);
    }
}

// Lists given their room ahead hold the same crossings in the same order as
// lists that double, with late crossings filed among them at random; a list
// given its room moves once, where a doubling one moves at each doubling.
TEST_F(LineCrossingRecord, ListsGivenRoomAheadHoldWhatDoublingListsHold)
{
    struct Kept {
        QString car;
        int64_t elapsed;
        int32_t lap;
        bool operator==(const Kept&) const = default;
    };
    const char* lines[] = {"SF", "T1", "T2"};
    const auto run = [&](bool ahead, int* moves) {
        ReserveCrossingListsAhead = ahead;
        LiveSessionInfo.ElapsedSeconds = 1000;
        LiveSessionInfo.TimeToGo = 9000;
        std::mt19937 rng(63);
        int32_t time = 100000;
        const void* seen[3] = {};
        *moves = 0;
        for (int step = 0; step < 6000; ++step) {
            time += int32_t(rng() % 400);
            const int32_t late = rng() % 8 == 0 ? int32_t(rng() % 3000) : 0;
            const QByteArray car = QByteArray::number(int(rng() % 30) + 1);
            const int line = int(rng() % 3);
            Cross(car.constData(), lines[line], QByteArray::number(time - late, 16).constData());
            const auto& list = std::as_const(LineCrossings)[GetTimeLineIndex(QString::fromLatin1(lines[line]), false)].Crossings;
            // The move from the 256th crossing on gives the room (or doubles).
            if (list.length() > 257 && list.data() != seen[line])
                ++*moves;
            seen[line] = list.data();
        }
        std::vector<std::vector<Kept>> kept;
        for (const char* name : lines) {
            kept.emplace_back();
            for (const TCrossingInfo& x : std::as_const(LineCrossings)[GetTimeLineIndex(QString::fromLatin1(name), false)].Crossings)
                kept.back().push_back({x.CarNumber, x.ElapsedTime, x.Lap});
        }
        ReserveCrossingListsAhead = true;
        return kept;
    };
    int movesAhead = 0;
    int movesDoubling = 0;
    const auto ahead = run(true, &movesAhead);
    TearDown();
    SetUp();
    const auto doubling = run(false, &movesDoubling);
    ASSERT_EQ(ahead.size(), doubling.size());
    for (size_t i = 0; i < ahead.size(); ++i) {
        ASSERT_GT(ahead[i].size(), 1500u);
        EXPECT_TRUE(ahead[i] == doubling[i]) << lines[i];
    }
    EXPECT_EQ(movesAhead, 0);
    EXPECT_GE(movesDoubling, 3);
}
