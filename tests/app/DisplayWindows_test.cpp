// Every registered window kind, opened in the real main window with every
// window library registered as the program does, under the display tick's
// write check: one pass per notice bit, and each window is due to draw
// exactly when the pass changed something it shows.

#include "main/MainFixture.h"

#include "app/ProgramWindows.h"
#include "clocks/CustomWindow.h"
#include "shell/StartupWindows.h"
#include "model/Registry.h"
#include "shell/WindowKinds.h"
#include "model/DisplayTick.h"
#include "popups/FlagTimes.h"
#include "popups/RunningOrderWindow.h"
#include "popups/TimeCard.h"
#include "scoreboard/ScoreboardWindow.h"
#include "telemetry/TelemetryTable.h"
#include "trackmap/CarTracker.h"
#include "trackmap/MapLegend.h"

#include "platform/ui/Docking.h"

#include <QTest>

#include <map>

namespace {

void RegisterEveryWindow()
{
    static const bool done = [] {
        RegisterProgramWindows();
        return true;
    }();
    (void)done;
}

// What each kind shows of the session, by notice bit.
const std::map<QString, uint32_t>& ExpectedBits()
{
    static const std::map<QString, uint32_t> bits = {
        {QStringLiteral("frmRunningOrder"), dcOrders | dcCrossings | dcSessionCleared | dcOptions},
        {QStringLiteral("F7"), dcCars | dcLaps | dcBestLaps | dcBestSections | dcOrders | dcFlags | dcClock
                                   | dcSessionCleared | dcOptions},
        {QStringLiteral("Scoreboard"), dcCars | dcLaps | dcBestLaps | dcBestSections | dcOrders | dcFlags | dcClock
                                           | dcSessionCleared | dcOptions},
        {QStringLiteral("frmLegend"), dcOrders | dcFlags | dcSessionCleared},
        {QStringLiteral("frmFlagTimes"), dcFlags | dcClock | dcSessionCleared},
        // The table refreshes at the rate the user chose, on its own timer.
        {QStringLiteral("frmTelemetryTable"), dcSessionCleared},
        {QStringLiteral("Clock"), dcClock | dcFlags | dcLaps | dcBestLaps | dcCars | dcOrders | dcSessionCleared
                                      | dcOptions},
        {QStringLiteral("TelemDisplay"), dcTelemetry | dcSessionCleared},
        {QStringLiteral("Map"), dcCars | dcCrossings | dcOrders | dcSessionCleared},
        {QStringLiteral("frmCarTracker"), dcCars | dcCrossings | dcOrders | dcSessionCleared},
        // Once shown, the drive-times report follows the clock (refreshing once a second at most).
        {QStringLiteral("frmDriveTimesReport"), dcClock | dcSessionCleared},
        // A time card refills only on command.
        {QStringLiteral("TimeCard"), 0},
        // So do the stint report and the graph window (on its own timer and commands).
        {QStringLiteral("frmStintReport"), 0},
        {QStringLiteral("Graph"), 0},
    };
    return bits;
}

// Kinds that show no session data: they stay out of the tick.
const QStringList kNoSessionData = {
    QStringLiteral("frmDockHost"),  QStringLiteral("frmAlert"),    QStringLiteral("frmWindowManager"),
    QStringLiteral("OvixUpdater"),  QStringLiteral("frmPostPitCar"), QStringLiteral("frmSetup"),
};

TDisplayChanges OnePass(uint32_t bit)
{
    TDisplayChanges c;
    c.add(bit);
    if (bit == dcCars)
        c.addCar(QStringLiteral("7"));
    else if (bit == dcCrossings)
        c.addCrossing(0, false);
    else if (bit == dcAnnouncements)
        c.addAnnouncement(QStringLiteral("Pits are open"));
    else if (bit == dcTrack)
        c.Track = tcRedraw;
    return c;
}

class DisplayWindows : public MainTest {
protected:
    void TearDown() override
    {
        CloseWindow();
        DestroyStartupWindows();
        DeleteParentlessWindows();
        MainTest::TearDown();
    }
};

TEST_F(DisplayWindows, EveryWindowDrawsExactlyOnItsBits)
{
    RegisterEveryWindow();
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    CreateStartupWindows();
    // A few cars on track and one in the pit lane, for the windows to draw.
    for (const char* number : {"7", "12", "33"}) {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        ASSERT_GE(i, 0);
        LiveCompetitors[i].Status = QStringLiteral("Active");
        LiveCompetitors[i].Laps = 3;
        LiveCompetitors[i].Rank = i + 1;
        Scoreboards[0].setLength(i + 2);
        Scoreboards[0][i + 1] = TScoreboard {i, 3};
    }
    Scoreboards[7].setLength(2);
    Scoreboards[7][1] = TScoreboard {1, 3};
    LiveSessionInfo.RunType = QStringLiteral("R");
    LiveSessionInfo.TrackStatus = QStringLiteral("G");

    // Every kind, opened the way the program opens it.
    struct TOpen {
        QString Kind;
        QPointer<QWidget> Window;
    };
    std::vector<TOpen> open;
    for (const TWindowKind& kind : WindowKinds()) {
        const QString name = QString::fromLatin1(kind.Name);
        SCOPED_TRACE(kind.Name);
        QWidget* window = kind.AtStartup ? StartupWindow(kind.Name) : CreateWindowOf(name, 1);
        if (kNoSessionData.contains(name)) {
            EXPECT_EQ(dynamic_cast<TDisplayWindow*>(window), nullptr);
            continue;
        }
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(ExpectedBits().count(name)) << "a kind without its expected bits";
        // Wherever it docks: its page selected, shown.
        window->show();
        lv::revealForm(window);
        open.push_back({name, window});
    }
    ASSERT_TRUE(frmCarTracker);
    open.push_back({QStringLiteral("frmCarTracker"), frmCarTracker.data()});
    open.push_back({QStringLiteral("TimeCard"), TfrmTimeCard::ShowForCar(QString())});

    TDisplayTick& tick = w->displayTick();
    for (const TOpen& o : open) {
        auto* display = dynamic_cast<TDisplayWindow*>(o.Window.data());
        ASSERT_NE(display, nullptr) << o.Kind.toStdString();
        EXPECT_TRUE(tick.joined(display)) << o.Kind.toStdString();
        EXPECT_TRUE(display->shown()) << o.Kind.toStdString();
    }

    QStringList writers;
    tick.setWriteCheck(DisplayModelStamp, [&](TDisplayWindow* window) {
        for (const TOpen& o : open) {
            if (dynamic_cast<TDisplayWindow*>(o.Window.data()) == window)
                writers << o.Kind;
        }
    });
    for (uint32_t bit = 1; bit <= dcTelemetry; bit <<= 1) {
        SCOPED_TRACE(bit);
        tick.run(true);
        for (const TOpen& o : open) {
            auto* display = dynamic_cast<TDisplayWindow*>(o.Window.data());
            ASSERT_FALSE(tick.pending(display)) << o.Kind.toStdString() << " shown " << display->shown();
        }
        tick.note(OnePass(bit));
        for (const TOpen& o : open) {
            const bool expected = (ExpectedBits().at(o.Kind) & bit) != 0;
            EXPECT_EQ(tick.pending(dynamic_cast<TDisplayWindow*>(o.Window.data())), expected) << o.Kind.toStdString();
        }
        tick.run();
    }
    // A new track definition rebuilds the scoreboards' tables.
    TDisplayChanges definition;
    definition.addTrack(tcDefinition);
    tick.run(true);
    tick.note(definition);
    for (const TOpen& o : open) {
        const bool board = o.Kind == QLatin1String("F7") || o.Kind == QLatin1String("Scoreboard");
        EXPECT_EQ(tick.pending(dynamic_cast<TDisplayWindow*>(o.Window.data())), board) << o.Kind.toStdString();
    }
    tick.run();
    EXPECT_TRUE(writers.isEmpty()) << writers.join(u' ').toStdString();
    tick.setWriteCheck({}, {});
}

} // namespace
