// The tick of the simpler clock types over session fixtures.

#include "ClockFixture.h"

#include "util/DateTime.h"

namespace {

// Checks what a tick makes of prepared session data, and how it treats the font, the window's
// place and a type that throws. A test fills the session records, competitors or flags, makes a
// window with Clock, and compares the text that Tick returns with the caption and the label's
// palette. Types differ in whether they read the live or the display record, so a value must go
// into the right one. The window remembers things between ticks, such as the last flag colour, the
// height the font was fitted to and a stopped type, so the order of ticks within a test matters.
QColor Back(TfrmCustomWindow* w)
{
    return w->labClock->palette().color(QPalette::Window);
}

} // namespace

// Ties the table, the enum and the menu together: a type's enum value is its row in the table and
// its position in the menu. A type added to only one of them fails here.
TEST_F(ClockTest, TheTableHoldsThe34TypesInMenuOrderAndDrivesTheMenu)
{
    EXPECT_EQ(ClockTypeTable().size(), 34u);
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    // Stops the test on a wrong count, since the loop indexes the actions by table row.
    ASSERT_EQ(w->mnuType->actions().size(), 34);
    for (size_t i = 0; i < ClockTypeTable().size(); ++i) {
        EXPECT_EQ(size_t(ClockTypeTable()[i].Type), i);
        EXPECT_EQ(w->mnuType->actions()[qsizetype(i)]->objectName(), QString::fromLatin1(ClockTypeTable()[i].Item));
    }
    EXPECT_EQ(w->mnuType->actions().first()->text(), QStringLiteral("Time Of Day"));
    EXPECT_EQ(w->mnuType->actions().last()->text(), QStringLiteral("Pit Launch Timer"));
    // BioMetric only comes from saved settings.
    EXPECT_FALSE(w->TypeItem(TClockType::BioMetric)->isVisible());
    // The walk: Green before TTG @ SF, Track Car last.
    const auto& order = ClockTypePriority();
    // The priority order is a list separate from the menu order, so a change to the table does not
    // by itself change this walk.
    EXPECT_EQ(order.front(), TClockType::TimeOfDay);
    EXPECT_EQ(order[4], TClockType::GreenTime);
    EXPECT_EQ(order[5], TClockType::TTGatSF);
    EXPECT_EQ(order.back(), TClockType::TrackCar);
}

// A resolution of zero must not reach the formatting as it is. The clock works with one instead
// and leaves the session record alone.
TEST_F(ClockTest, ResolutionZeroIsTakenAsOneAndNotWrittenBack)
{
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    DisplaySessionInfo.TimeResolution = 0;
    DisplaySessionInfo.StartTime = 3600000;
    DisplaySessionInfo.TODText = QStringLiteral("14:05:06.789");
    EXPECT_EQ(Tick(w), QStringLiteral("14:05:06"));
    // The start time is in milliseconds: 3600000 is one hour. The caption keeps three decimals,
    // while the label drops them.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Time Of Day: (StartTime:1:00:00.000)"));
    EXPECT_EQ(DisplaySessionInfo.TimeResolution, 0);
}

TEST_F(ClockTest, SessionTimeFlagTotalsAndPreviousFlagTime)
{
    TSessionInfo& S = DisplaySessionInfo;
    TfrmCustomWindow* session = Clock(TClockType::SessionTime);
    // Neither a start nor a feed time is set yet, and the clock shows zero.
    EXPECT_EQ(Tick(session), QStringLiteral("0"));
    S.StartDateTime = 46000.5;
    // Date values count days, so 125.0 / 86400 is 125 seconds, or 2:05.
    S.FeedDateTime = 46000.5 + 125.0 / 86400;
    EXPECT_EQ(Tick(session), QStringLiteral("2:05"));

    struct Case {
        TClockType type;
        const char* status;
        const char* runType;
        double total;
        const char* text;
    };
    // A flag that is not showing gives its stored total alone, and the showing flag adds its open
    // period. Red is 3599 + 10.9 = 3609.9, cut to 3609 seconds or 1:00:09. The lap count is added
    // to yellow in run type R but not in P.
    const Case cases[] = {
        {TClockType::YellowTime, "G", "R", 125, "2:05 / 3 L"},
        {TClockType::YellowTime, "G", "P", 125, "2:05"},
        {TClockType::GreenTime, "Y", "R", 100.5, "1:40"},   // rounded to even
        {TClockType::GreenTime, "Y", "R", 101.5, "1:42"},
        {TClockType::GreenTime, "G", "R", 100, "1:50"},     // 100 + 1000.9 - 990 truncated
        {TClockType::RedTime, "R", "R", 3599, "1:00:09"},
    };
    S.YellowLaps = 3;
    // The fraction tells cutting from rounding: 100 + 10.9 is 110.9, which must read 1:50 and not
    // 1:51.
    S.ElapsedSeconds = 1000.9;
    S.FlagStartTime = 990;
    for (const Case& c : cases) {
        // A new window for each case, so that no caption or colour is carried over from the one
        // before.
        TfrmCustomWindow* w = Clock(c.type);
        S.TrackStatus = QString::fromLatin1(c.status);
        S.RunType = QString::fromLatin1(c.runType);
        // All three totals get the same number, so the loop need not know which of them the type
        // reads.
        S.GreenTime = S.YellowTime = S.RedTime = c.total;
        EXPECT_EQ(Tick(w).toStdString(), c.text) << int(c.type) << " " << c.status << " " << c.total;
    }

    TfrmCustomWindow* previous = Clock(TClockType::PreviousFlagTime);
    LiveSessionInfo.TimeResolution = 1;
    EXPECT_EQ(Tick(previous), QStringLiteral("N/A"));
    FlagList.setLength(2);
    FlagList[0].TrackStatus = QStringLiteral("Y");
    FlagList[0].StartTime = 1000;
    FlagList[1].TrackStatus = QStringLiteral("G");
    FlagList[1].StartTime = 1000 + 59400;
    // The previous period runs from the start of the yellow entry to the start of the green one.
    // The gap of 59400 is expected to read 1:00, in the colour of the flag that ended.
    EXPECT_EQ(Tick(previous), QStringLiteral("1:00"));
    EXPECT_EQ(previous->windowTitle(), QStringLiteral("Previous Flag Time"));
    EXPECT_EQ(Back(previous), QColor(Qt::yellow));
}

TEST_F(ClockTest, FlagColoursAndTheCurrentFlagCaption)
{
    TSessionInfo& S = DisplaySessionInfo;
    TfrmCustomWindow* w = Clock(TClockType::CurrentFlagTime);
    // Set by hand so that the first tick is seen to replace it. With no earlier period to report,
    // the caption then shows zeros.
    w->setWindowTitle(QStringLiteral("Current Flag Time"));
    S.ElapsedSeconds = 100;
    S.FlagStartTime = 40;
    S.TrackStatus = QStringLiteral("G");
    EXPECT_EQ(Tick(w), QStringLiteral("1:00"));
    EXPECT_EQ(Back(w), QColor(Qt::green));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Previous Flag Time: 00:00:00"));

    // Yellow: the caption keeps the period that ended.
    S.TrackStatus = QStringLiteral("Y");
    S.FlagStartTime = 100;
    S.ElapsedSeconds = 105;
    EXPECT_EQ(Tick(w), QStringLiteral("5"));
    // The text last shown under green, 1:00, moves into the caption when the colour changes. The
    // label itself restarts from the new FlagStartTime: 105 - 100 = 5.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Previous Flag Time: 1:00"));
    // W leaves the colours and so the caption.
    S.TrackStatus = QStringLiteral("W");
    S.ElapsedSeconds = 110;
    EXPECT_EQ(Tick(w), QStringLiteral("10"));
    EXPECT_EQ(Back(w), QColor(Qt::yellow));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Previous Flag Time: 1:00"));
    // C then K: both white, one change of caption.
    S.TrackStatus = QStringLiteral("C");
    Tick(w);
    // White replaces yellow here, so the caption takes the last text shown, the 10 from the tick
    // under W.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Previous Flag Time: 10"));
    S.ElapsedSeconds = 130;
    S.TrackStatus = QStringLiteral("K");
    Tick(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Previous Flag Time: 10"));
    EXPECT_EQ(Back(w), QColor(Qt::white));

    // Elapsed Time takes the flag colours; W keeps them.
    TfrmCustomWindow* e = Clock(TClockType::ElapsedTime);
    S.ElapsedTimeText = QStringLiteral("1:02:03.456");
    S.TrackStatus = QStringLiteral("R");
    // The feed's ready text is used, with its decimals cut off.
    EXPECT_EQ(Tick(e), QStringLiteral("1:02:03"));
    EXPECT_EQ(Back(e), QColor(Qt::red));
    EXPECT_EQ(e->labClock->palette().color(QPalette::WindowText), QColor(Qt::white));
    S.TrackStatus = QStringLiteral("W");
    Tick(e);
    EXPECT_EQ(Back(e), QColor(Qt::red));
}

// Covers a type whose meaning depends on the run type, then two timers that need a team car. In a
// race it names the car that gained most places, and otherwise the best lap of the leader.
TEST_F(ClockTest, MostImprovedBestLapAndTheTeamCarTimers)
{
    TSessionInfo& S = DisplaySessionInfo;
    LiveCompetitors.setLength(3);
    const char* numbers[] = {"5", "7", "9"};
    for (int i = 0; i < 3; ++i) {
        LiveCompetitors[i].CarNumber = QString::fromLatin1(numbers[i]);
        LiveCompetitors[i].StartPosition = i + 1;
        LiveCompetitors[i].Rank = i + 1;
    }
    DisplayCompetitors = LiveCompetitors;
    DisplayOrder.setLength(2);
    // First place is looked up at index 1, which points at competitor 0, car 5. That is why the
    // list has two entries for one place.
    DisplayOrder[1].CompetitorIndex = 0;

    TfrmCustomWindow* w = Clock(TClockType::MostImproved);
    S.RunType = QStringLiteral("R");
    // Every car still holds its starting position, so nobody has improved and the text is empty.
    EXPECT_EQ(Tick(w), QString());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Most Improved: "));
    LiveCompetitors[2].Rank = 1;
    LiveCompetitors[0].Rank = 2;
    LiveCompetitors[1].Rank = 3;
    // Car 9 went from third to first, a gain of 2. Cars 5 and 7 each lost a place.
    EXPECT_EQ(Tick(w), QStringLiteral("#9 (+2, P1)"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Most Improved: #9 (+2, P1)"));

    S.RunType = QStringLiteral("Q");
    LiveCompetitors[0].Rank = 1;
    LiveCompetitors[0].BestLapTime = 83456;
    EXPECT_EQ(Tick(w), QStringLiteral("P1 #5 (1:23.456)"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Best Lap: P1 #5 (1:23.456)"));

    TfrmCustomWindow* lap = Clock(TClockType::LapTimer);
    TfrmCustomWindow* best = Clock(TClockType::BestLapCountdownTimer);
    // OwnCar is not filled yet, so neither timer has a car to time.
    EXPECT_EQ(Tick(lap), QStringLiteral("N/A"));
    EXPECT_EQ(Tick(best), QStringLiteral("N/A"));
    OwnCar = LiveCompetitors[1];
    OwnCar.ElapsedTime = 600000;
    OwnCar.BestLapTime = 90000;
    // The last crossing was at 600000 milliseconds, so 645 seconds is 45 into the lap. The best
    // lap of 90 seconds leaves another 45, which is why both timers show the same text.
    S.ElapsedSeconds = 645;
    EXPECT_EQ(Tick(lap), QStringLiteral("45"));
    EXPECT_EQ(Tick(best), QStringLiteral("45"));
}

TEST_F(ClockTest, WeatherTextMetricAndImperial)
{
    TSessionInfo& S = DisplaySessionInfo;
    S.AmbientTemp = 77;
    S.TrackTemp = 104;
    // Humidity is a fraction, shown as a percentage.
    S.Humidity = 0.45;
    S.Pressure = 29.92;
    S.WindSpeed = 10;
    S.WindDirection = QStringLiteral("NW");
    S.DewPoint = 50;
    S.HeatIndex = 80;
    TfrmCustomWindow* w = Clock(TClockType::Weather);
    // The sign before F is U+00BA, not the degree sign U+00B0 that looks much like it, and the
    // line ends with a space. Both count in the comparison.
    EXPECT_EQ(Tick(w).toStdString(), QStringLiteral("Ambient: 77\u00BAF Track: 104\u00BAF Humidity: 45% Pressure: 29.92 Wind: 10mph NW "
                                      "DewPoint: 50\u00BAF HeatIndex: 80\u00BAF ").toStdString());
    S.Metric = true;
    // The session values stay imperial and are converted for display: (77 - 32) * 5 / 9 = 25 and,
    // for the heat index, 26.7 rounded to 27. 10 mph becomes 16.1 kph.
    EXPECT_EQ(Tick(w).toStdString(), QStringLiteral("Ambient: 25\u00BAC Track: 40\u00BAC Humidity: 45% Pressure: 101.30kpa Wind: 16.1kph NW "
                                      "DewPoint: 10\u00BAC HeatIndex: 27\u00BAC ").toStdString());
    S.WeatherTime = 0.5;
    LiveSessionInfo.TODOffsetHours = 2;
    // 0.5 is noon as a fraction of a day, and the live record's offset of 2 hours moves it to 2
    // PM.
    EXPECT_TRUE(Tick(w).endsWith(QStringLiteral("@ 2:00:00 PM")));
}

TEST_F(ClockTest, NamesDatePassesAndPoints)
{
    LiveSessionInfo.EventName = QStringLiteral("Spring 300");
    LiveSessionInfo.StartDateTime = 46000.25; // 9 December 2025, 06:00
    // One full day after the start, so the date shown is the 10th and not the start's 9th.
    LiveSessionInfo.ElapsedSeconds = 86400;
    DisplaySessionInfo.OnTrackCount = 17;
    DisplaySessionInfo.Values.setLength(2);
    DisplaySessionInfo.Values[0].Name = QStringLiteral("Alder");
    DisplaySessionInfo.Values[0].Value = 120;
    DisplaySessionInfo.Values[1].Name = QStringLiteral("Brook");
    // This value is text while the one above is a number, and both must print alike.
    DisplaySessionInfo.Values[1].Value = QStringLiteral("98");
    EXPECT_EQ(Tick(Clock(TClockType::EventName)), QStringLiteral("Spring 300"));
    EXPECT_EQ(Tick(Clock(TClockType::Date)), QStringLiteral("Dec 10 2025"));
    EXPECT_EQ(Tick(Clock(TClockType::TotalPasses)), QStringLiteral("17"));
    TfrmCustomWindow* points = Clock(TClockType::ManufacturerPoints);
    // Taken before the tick, to show that the tick leaves the font size alone for this type.
    const int size = points->LabelFontSize();
    EXPECT_EQ(Tick(points), QStringLiteral("Alder: 120\r\nBrook: 98"));
    EXPECT_EQ(points->LabelFontSize(), size); // no fitting for the points list
    EXPECT_EQ(Tick(Clock(TClockType::TrackCar)), QStringLiteral("N/A"));
    // BioMetric looks car 37 up without adding it.
    EXPECT_EQ(Tick(Clock(TClockType::BioMetric)), QStringLiteral("N/A"));
    EXPECT_EQ(LiveCompetitors.length(), 0);
}

TEST_F(ClockTest, FontFitsTheWindowOnlyAfterAResizeAndShrinksToALongText)
{
    TfrmCustomWindow* w = Clock(TClockType::EventName);
    w->resize(400, 100);
    w->show();
    // Switched off after show, because a tick of its own between the checks could refit the font.
    w->tmrDisplay->setEnabled(false); // ticked here only
    Tick(w);
    const int fitted = w->LabelFontSize();
    EXPECT_GT(fitted, 8);
    EXPECT_LE(QFontMetrics(w->labClock->font()).height(), w->labClock->height());
    // Holds the label height the font was last fitted to. Zero means that the next tick has to fit
    // again.
    EXPECT_EQ(w->FittedHeight, w->labClock->height());
    // A long name shrinks the font so the text fits.
    LiveSessionInfo.EventName = QStringLiteral("A very long name of an event that does not fit");
    Tick(w);
    EXPECT_LT(w->LabelFontSize(), fitted);
    // The first size at which the text and 5 pixels reach the width.
    QFont smaller = w->labClock->font();
    smaller.setPixelSize(w->LabelFontSize() - 1);
    EXPECT_LT(QFontMetrics(smaller).horizontalAdvance(w->labClock->text()) + 5, w->labClock->width());
    // A resize fits again.
    w->resize(800, 200);
    // Delivers any pending resize event, so that FittedHeight has been cleared before it is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->FittedHeight, 0);
    Tick(w);
    EXPECT_EQ(w->FittedHeight, w->labClock->height());
}

TEST_F(ClockTest, AWindowOffTheDesktopIsMovedBackByTheNextTick)
{
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    w->show();
    const QRect desktop = lv::desktopRect();
    // Leaves only the window's top left corner inside the desktop, so the tick has to move it both
    // left and up.
    w->move(desktop.right() - 10, desktop.bottom() - 10);
    Tick(w);
    // Uses the geometry with the frame, so the borders must be on the desktop too.
    EXPECT_LE(w->frameGeometry().right(), desktop.right());
    EXPECT_LE(w->frameGeometry().bottom(), desktop.bottom());
    w->move(desktop.left() - 300, desktop.top() - 300);
    Tick(w);
    EXPECT_EQ(w->frameGeometry().topLeft(), desktop.topLeft());
}

TEST_F(ClockTest, ATypeThatFailsStopsUntilShownAgainWhileTheClockTicksOn)
{
    TfrmCustomWindow* w = Clock(TClockType::EventName);
    w->show();
    LiveSessionInfo.EventName = QStringLiteral("First");
    EXPECT_EQ(Tick(w), QStringLiteral("First"));
    int failures = 0;
    // The hook is shared by all windows and throws in place of a failing type. It captures a local
    // variable by reference, so it must be removed before the test ends.
    TfrmCustomWindow::TypeProbe() = [&failures](const TfrmCustomWindow&, TClockType) {
        ++failures;
        throw std::runtime_error("broken");
    };
    LiveSessionInfo.EventName = QStringLiteral("Second");
    // The log may already hold lines, so only the increase is compared.
    const qsizetype logged = ErrorLog.recentLines().size();
    EXPECT_EQ(Tick(w), QStringLiteral("First"));
    EXPECT_EQ(Tick(w), QStringLiteral("First"));
    // Two ticks but one call: after the first failure the type is skipped, the old text stays, and
    // a single line is logged.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(ErrorLog.recentLines().size(), logged + 1);
    // The rest of the tick goes on: a window off the desktop comes back.
    w->move(lv::desktopRect().right() + 50, 0);
    Tick(w);
    EXPECT_LE(w->frameGeometry().right(), lv::desktopRect().right());
    EXPECT_TRUE(w->tmrDisplay->isEnabled());
    TfrmCustomWindow::TypeProbe() = nullptr;
    // Ticking on does not restart the type; it takes a new show. The probe is removed first, or
    // the type would fail again.
    w->hide();
    w->show();
    EXPECT_EQ(Tick(w), QStringLiteral("Second"));
}

TEST_F(ClockTest, AWeatherLineIsNarrowedToTheLabel)
{
    TfrmCustomWindow* w = Clock(TClockType::Weather);
    w->resize(300, 100);
    w->show();
    w->tmrDisplay->setEnabled(false);
    DisplaySessionInfo.AmbientTemp = 77;
    DisplaySessionInfo.TrackTemp = 104;
    DisplaySessionInfo.Humidity = 0.45;
    DisplaySessionInfo.Pressure = 29.92;
    const QString text = Tick(w);
    const int size = w->LabelFontSize();
    QFont smaller = w->labClock->font();
    smaller.setPixelSize(size - 1);
    // One pixel smaller would fit the label, so the font was shrunk no further than needed. Unlike
    // the event name, this check has no 5-pixel margin.
    EXPECT_LT(QFontMetrics(smaller).horizontalAdvance(text), w->labClock->width());
    EXPECT_LT(size, 30);
}
