// The session's start typed in the status grid's "[1] Session Start Time" box
// falls on the session's own day, not this computer's: against a feed dated
// years back the Session clock stays the feed's session time when the box is
// confirmed as offered, and a typed start moves it by just the time typed.

#include "RaceFixture.h"

#include "main/SessionCommands.h"
#include "support/WaitFor.h"
#include "util/DateTime.h"
#include "util/TimeFormat.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <deque>

namespace {

// A time of the status grid in seconds ("s", "m:ss" or "h:mm:ss"); none for a
// negative time or one in days.
std::optional<double> ClockSeconds(const QString& text)
{
    static const QRegularExpression clock(QStringLiteral("^\\d+(:\\d\\d){0,2}$"));
    if (!clock.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double seconds = ParseTimeText(text, &ok);
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

class SessionStartDate : public RaceTest {
protected:
    // The status grid's cell: row 0 the titles, row 1 the values.
    QString Cell(int col, int row) const
    {
        return W->sgdSessionStatus->model()->index(row, col).data().toString();
    }

    // The user's double-click on a cell of the status grid.
    void DoubleClick(int col, int row)
    {
        QTableView* grid = W->sgdSessionStatus;
        const QPoint at = grid->visualRect(grid->model()->index(row, col)).center();
        ASSERT_TRUE(grid->isVisible() && grid->viewport()->rect().contains(at));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    }

    // A click on the Elapsed/Session title turns the clock; until it shows the session's.
    void ShowSessionClock()
    {
        QTableView* grid = W->sgdSessionStatus;
        const QPoint at = grid->visualRect(grid->model()->index(0, 1)).center();
        for (int i = 0; i < 2 && Cell(1, 0) != QLatin1String("Session"); ++i)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        ASSERT_EQ(Cell(1, 0), QStringLiteral("Session"));
    }

    // The Session clock of the next refresh after now (the feed's time of day has moved on),
    // against the feed's own session time of that refresh.
    std::pair<std::optional<double>, double> NextReading()
    {
        const QString time = Cell(0, 1);
        EXPECT_TRUE(lvtest::WaitFor([&] { return Cell(0, 1) != time && !Cell(1, 1).isEmpty(); }));
        return {ClockSeconds(Cell(1, 1)), DisplaySessionInfo.ElapsedSeconds};
    }

    TfrmMain* W = nullptr;
    std::deque<QString> Answers;
    QStringList Offered;
};

} // namespace

TEST_F(SessionStartDate, BoxKeepsTheFeedsDateAndMovesTheStartByTheTimeTyped)
{
    lv::feedsim::GeneratorOptions options;
    options.cars = 6;
    options.sections = 3;
    options.durationHours = 1.0;
    options.weather = false;
    options.yellowFlag = false;
    options.startUnixTime = 1560600000; // June 2019
    ServeRace(options, 30.0);
    W = MakeWindow();
    W->Dialogs.InputText = [this](const QString& title, const QString&, const QString& text) -> std::optional<QString> {
        Offered << title + QStringLiteral(": ") + text;
        if (Answers.empty())
            return text;
        const QString a = Answers.front();
        Answers.pop_front();
        return a;
    };
    W->resize(1200, 700);
    W->show();
    ShowSessionClock();

    // Two minutes into the session, by the feed's clock.
    ASSERT_TRUE(lvtest::WaitFor([] { return LiveSessionInfo.ElapsedSeconds > 120 && LiveSessionInfo.StartDateTime > 0; }));
    const double day = std::floor(LiveSessionInfo.StartDateTime);
    EXPECT_EQ(day, std::floor(UnixTimeToDateTime(int32_t(options.startUnixTime))));
    auto [before, elapsedBefore] = NextReading();
    ASSERT_TRUE(before) << Cell(1, 1).toStdString();
    EXPECT_NEAR(*before, elapsedBefore, 2.0);

    // Confirmed as offered: the clock reads on as the feed's session time.
    DoubleClick(1, 0);
    ASSERT_EQ(Offered.size(), 1);
    EXPECT_TRUE(Offered[0].startsWith(QStringLiteral("[1] Session Start Time: "))) << Offered[0].toStdString();
    EXPECT_EQ(std::floor(LiveSessionInfo.StartDateTime), day);
    ShowSessionClock();
    for (int i = 0; i < 2; ++i) {
        const auto [session, elapsed] = NextReading();
        ASSERT_TRUE(session) << "the Session clock reads " << Cell(1, 1).toStdString();
        EXPECT_NEAR(*session, elapsed, 2.0);
    }

    // A start typed five minutes earlier: five minutes more on the clock, on the same day.
    const double start = LiveSessionInfo.StartTime / 1000.0 / std::max(1, LiveSessionInfo.TimeResolution);
    Answers = {FormatTimeValue(true, 3, start - 300)};
    DoubleClick(1, 0);
    ASSERT_EQ(Offered.size(), 2);
    EXPECT_EQ(std::floor(LiveSessionInfo.StartDateTime), day);
    ShowSessionClock();
    const auto [moved, elapsed] = NextReading();
    ASSERT_TRUE(moved) << "the Session clock reads " << Cell(1, 1).toStdString();
    EXPECT_NEAR(*moved, elapsed + 300, 2.0);
}

// Where a typed start falls when the session's day is known only in part, or not at all.
TEST(TypedStartDateTime, FallsOnTheSessionsDayNearestWhatItKnows)
{
    constexpr double D = 43631; // a day long past
    constexpr double h = 1.0 / 24;
    struct Case {
        const char* what;
        double startDateTime, sessionDate, feedDateTime, now;
        double typedHours;
        double expected;
    };
    const Case cases[] = {
        {"the held start's day", D + 14 * h, 0, D + 15 * h, D + 3000, 14, D + 14 * h},
        {"a start moved past midnight: the next day", D + 23.9 * h, D, 0, D + 3000, 0.1, D + 1 + 0.1 * h},
        {"a start moved before midnight: the day before", D + 0.1 * h, D, 0, D + 3000, 23.9, D - 1 + 23.9 * h},
        {"no start yet: the session's date", 0, D, D + 1.5, D + 3000, 22, D + 22 * h},
        {"the feed's clock alone, after midnight", 0, 0, D + 0.2 * h, D + 3000, 23.5, D - 1 + 23.5 * h},
        // Nothing but this computer's clock: today, or yesterday for an evening start just after midnight.
        {"the computer's clock, afternoon", 0, 0, 0, D + 13 * h, 14, D + 14 * h},
        {"the computer's clock, just after midnight", 0, 0, 0, D + 0.2 * h, 23.5, D - 1 + 23.5 * h},
    };
    for (const Case& c : cases) {
        TSessionInfo s;
        s.StartDateTime = c.startDateTime;
        s.SessionDate = int32_t(c.sessionDate);
        s.FeedDateTime = c.feedDateTime;
        EXPECT_NEAR(TypedStartDateTime(s, c.typedHours * 3600, c.now), c.expected, 1e-9) << c.what;
    }
}
