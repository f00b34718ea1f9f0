// The line-crossing record: which lines count as speed traps, the line's list
// of crossings kept in time order, and the session code of the logged row.

#include "FeedTestSupport.h"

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
