// Windows left against the screen's edges, in a corner and partly off the
// screen come back there, start after start, on a real X server with Openbox
// (skipped without them). The window manager moves each window's frame, as a
// drag does; the program then ends by File > Exit, File > Exit and SIGTERM,
// and after every start each frame read from the window manager is the place
// set, or that window's rule applied to it (some pull a place partly off the
// screen whole onto it, the others move one only when its corner is off), to
// the pixel. The clock without borders comes back shown, on top and in the
// Windows menu, and so does a graph whose Stay On Top was turned off and on
// again; the running order keeps its width. One case runs with no window
// manager, to set running windows where a manager puts none.

#include "ManagedDisplay.h"

#include "util/IniFile.h"

#include <algorithm>
#include <csignal>

namespace {

// How a window's stored place comes back onto the desktop.
enum class TRule {
    Whole, // pulled whole onto the desktop
    Keep,  // moved only when its top or left is off the desktop
};

struct TKind {
    const char* Kind;
    TRule Rule;
    bool ComesBackByItself; // else the later starts open it through its menu item
    bool RuleAtEveryTick;   // a clock applies its rule as it runs, not only at a start
};

const TKind kKinds[] = {
    {"scoreboard", TRule::Whole, true, false},   {"drivetimes", TRule::Keep, false, false},
    {"graph", TRule::Whole, false, false},       {"flagtimes", TRule::Keep, false, false},
    {"runningorder", TRule::Whole, false, false}, {"clock", TRule::Whole, true, true},
    {"bareclock", TRule::Whole, true, true},     {"telemetrytable", TRule::Keep, false, false},
    {"map", TRule::Whole, false, false},         {"bridge", TRule::Keep, false, false},
    // Borders hidden and Stay On Top turned off and on again, each on the shown window.
    {"bareboard", TRule::Whole, true, false},    {"ontopgraph", TRule::Whole, false, false},
};

enum TPlace { Inside, LeftEdge, TopEdge, RightEdge, BottomEdge, Corner, PastRight, PastBottom, kPlaces };

const char* PlaceName(int place)
{
    static const char* const names[] = {"inside", "left edge", "top edge", "right edge", "bottom edge", "corner", "past the right", "past the bottom"};
    return names[place];
}

// Where the k-th kind's frame of `size` goes for a place, on a screen `screen`;
// the kinds stand apart along the edge they share.
QPoint PlaceOf(int place, int k, const QSize& size, const QRect& screen)
{
    const int right = screen.right() + 1, bottom = screen.bottom() + 1;
    switch (place) {
    case Inside:
        return {300 + 40 * k, 200 + 30 * k};
    case LeftEdge:
        return {0, 120 + 40 * k};
    case TopEdge:
        return {150 + 50 * k, 0};
    case RightEdge:
        return {right - size.width(), 100 + 40 * k};
    case BottomEdge:
        return {100 + 60 * k, bottom - size.height()};
    case Corner:
        return {0, 0};
    case PastRight:
        return {right - size.width() / 2, 80 + 40 * k};
    default:
        return {120 + 50 * k, bottom - size.height() / 2};
    }
}

QRect Applied(TRule rule, const QRect& frame, const QRect& desk)
{
    QPoint at = frame.topLeft();
    const int right = desk.x() + desk.width(), bottom = desk.y() + desk.height();
    if (rule == TRule::Whole) {
        at.setX(std::min(std::max(at.x(), desk.x()), right - frame.width()));
        at.setY(std::min(std::max(at.y(), desk.y()), bottom - frame.height()));
    } else {
        if (at.y() < desk.y())
            at.setY(desk.y());
        if (at.y() >= bottom)
            at.setY(bottom - frame.height());
        if (at.x() < desk.x())
            at.setX(desk.x());
        if (at.x() >= right)
            at.setX(right - frame.width());
    }
    return QRect(at, frame.size());
}

class WindowPlacesAtEdges : public ManagedProgram {
protected:
    // The X window of each kind, as the program told.
    QMap<QString, QString> Ids() const
    {
        static const QRegularExpression xid(QStringLiteral("\nXID (\\S+) (0x[0-9a-f]+)"));
        QMap<QString, QString> out;
        for (auto it = xid.globalMatch(QString::fromUtf8(Output)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out.insert(m.captured(1), m.captured(2));
        }
        return out;
    }

    // The frame of each kind's window, once the manager has framed all of them.
    QMap<QString, QRect> FramesOf(const QMap<QString, QString>& ids)
    {
        QMap<QString, QRect> out;
        lvtest::WaitFor([&] {
            out.clear();
            for (auto it = ids.begin(); it != ids.end(); ++it) {
                const QRect f = X().Frame(it.value());
                if (!f.isEmpty())
                    out.insert(it.key(), f);
            }
            return out.size() == ids.size();
        });
        return out;
    }

    // The frame at which the pages of the kind's window show whole.
    QSize PagesWhole(QProcess* p, const QString& kind)
    {
        Output += p->readAll();
        const qsizetype from = Output.size();
        p->write("pages\n");
        EXPECT_TRUE(lvtest::WaitFor([&] {
            Output += p->readAll();
            return Output.indexOf("\nPAGED\n", from) >= 0;
        })) << Output.toStdString();
        const QRegularExpression line(QStringLiteral("\nPAGES %1 (\\d+) (\\d+)\n").arg(kind));
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(Output.mid(from - 1)));
        return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize(0, 0);
    }

    struct TSaved {
        const char* Kind;
        const char* Section;
        QRect Bounds; // as the settings keep it: the frame's corner and the inside's size
        QRect Frame;  // what the next start shows
    };
    // A start opens the kinds and ends by File > Exit; the places are written
    // into its settings file; the next start shows each kind's frame as expected.
    void ExpectSavedPlacesShownAt(const std::vector<TSaved>& saved)
    {
        QStringList kindList;
        for (const TSaved& t : saved)
            kindList << QString::fromLatin1(t.Kind);
        const QString kinds = kindList.join(u',');
        const QString look = QStringLiteral(";xids=") + kinds + QStringLiteral(";await=1;then=exit");
        QProcess* p = StartUntilReady(QStringLiteral("open=") + kinds + look);
        End(p, true);
        {
            lv::IniFile ini(m_dir.path() + QStringLiteral("/lapvane.ini"));
            for (const TSaved& t : saved) {
                const QString section = QString::fromLatin1(t.Section);
                ASSERT_TRUE(ini.sectionExists(section)) << t.Section;
                ini.writeInteger(section, QStringLiteral("Left"), t.Bounds.left());
                ini.writeInteger(section, QStringLiteral("Top"), t.Bounds.top());
                ini.writeInteger(section, QStringLiteral("Width"), t.Bounds.width());
                ini.writeInteger(section, QStringLiteral("Height"), t.Bounds.height());
            }
            ASSERT_TRUE(ini.updateFile());
        }
        p = StartUntilReady(QStringLiteral("again=1;open=") + kinds + look);
        ASSERT_TRUE(Placed(p)) << Output.toStdString();
        const QMap<QString, QString> ids = Ids();
        ASSERT_EQ(ids.size(), qsizetype(saved.size())) << Output.toStdString();
        QMap<QString, QRect> expected;
        for (const TSaved& t : saved)
            expected.insert(QString::fromLatin1(t.Kind), t.Frame);
        QMap<QString, QRect> shown;
        lvtest::WaitFor([&] {
            shown = FramesOf(ids);
            return shown == expected;
        });
        EXPECT_EQ(Describe(shown), Describe(expected)) << Output.toStdString();
        End(p, true);
    }

    // The clock without borders is on the screen, kept above the windows that
    // are not (the main window among them), and the Windows menu lists it and
    // brings it up.
    void ExpectBareClockInSight(const QMap<QString, QString>& ids)
    {
        EXPECT_TRUE(Output.contains("\nSELECTED bareclock 1 1\n")) << Output.toStdString();
        ExpectAbove(ids, "bareclock");
    }

    // The kind's window is on the screen, kept above the windows that are not.
    void ExpectAbove(const QMap<QString, QString>& ids, const char* kind)
    {
        SCOPED_TRACE(kind);
        const QList<TClient> clients = Clients();
        const auto window = std::find_if(clients.begin(), clients.end(), [&](const TClient& c) {
            return c.Id.toUInt(nullptr, 0) == ids.value(QString::fromLatin1(kind)).toUInt(nullptr, 0);
        });
        ASSERT_NE(window, clients.end()) << "not on the screen\n" << ManagedProgram::Describe(clients);
        EXPECT_TRUE(window->Above) << ManagedProgram::Describe(clients);
    }
};

TEST_F(WindowPlacesAtEdges, WindowsComeBackWhereTheyWereLeftByTheirRules)
{
    QStringList kinds, reopened;
    for (const TKind& k : kKinds) {
        kinds << QString::fromLatin1(k.Kind);
        if (!k.ComesBackByItself)
            reopened << QString::fromLatin1(k.Kind);
    }
    const QString look = QStringLiteral(";xids=") + kinds.join(u',') + QStringLiteral(";select=bareclock");
    const QRect screen(0, 0, 1920, 1080);

    // The first start opens every kind; each round's first start (the last one
    // of the round before) sets the places, which the next three starts check.
    QProcess* p = StartUntilReady(QStringLiteral("open=") + kinds.join(u',') + look + QStringLiteral(";await=1;then=exit"));
    // Each kind meets every place in turn, the kinds at different places in a round.
    constexpr int kRounds = kPlaces;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The manager moves the frames once the program has placed them.
        ASSERT_TRUE(Placed(p)) << Output.toStdString();
        QMap<QString, QString> ids = Ids();
        ASSERT_EQ(ids.size(), kinds.size()) << Output.toStdString();
        const QMap<QString, QRect> before = FramesOf(ids);
        ASSERT_EQ(before.size(), kinds.size()) << Describe(before) << ManagedProgram::Describe(Clients());

        // The window manager moves every frame to its place of this round.
        QMap<QString, QRect> wanted;
        QMap<QString, int> placeOf;
        for (int k = 0; k < int(std::size(kKinds)); ++k) {
            const QString kind = QString::fromLatin1(kKinds[k].Kind);
            const int place = (k + round) % kPlaces;
            placeOf.insert(kind, place);
            const QRect to(PlaceOf(place, k, before[kind].size(), screen), before[kind].size());
            ASSERT_TRUE(X().MoveFrame(ids[kind], to.topLeft())) << kind.toStdString();
            wanted.insert(kind, kKinds[k].RuleAtEveryTick ? Applied(kKinds[k].Rule, to, screen) : to);
        }
        QMap<QString, QRect> set;
        lvtest::WaitFor([&] {
            set = FramesOf(ids);
            return set == wanted;
        });
        // What the manager made of the move is the place the user left the window at.
        EXPECT_EQ(Describe(set), Describe(wanted));

        // After each ending the next start puts each frame at its place, by its rule.
        QMap<QString, QRect> expected;
        for (const TKind& k : kKinds) {
            const QString kind = QString::fromLatin1(k.Kind);
            expected.insert(kind, Applied(k.Rule, set[kind], screen));
        }
        // The bridge window whose pages scroll grows to show them, into the room right and below of its place.
        const QSize whole = PagesWhole(p, QStringLiteral("bridge"));
        QRect& bridge = expected[QStringLiteral("bridge")];
        bridge.setWidth(std::max(bridge.width(), std::min(whole.width(), screen.right() + 1 - bridge.x())));
        bridge.setHeight(std::max(bridge.height(), std::min(whole.height(), screen.bottom() + 1 - bridge.y())));
        const int runningOrderWidth = set[QStringLiteral("runningorder")].width();
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start) + " after " + (start == 3 ? "SIGTERM" : "File > Exit"));
            End(p, start != 3);
            p = StartUntilReady(QStringLiteral("again=1;open=") + reopened.join(u',') + look + QStringLiteral(";await=1;then=exit"));
            ASSERT_TRUE(Placed(p)) << Output.toStdString();
            ids = Ids();
            QMap<QString, QRect> shown;
            lvtest::WaitFor([&] {
                shown = FramesOf(ids);
                return shown == expected;
            });
            std::string places;
            for (auto it = placeOf.begin(); it != placeOf.end(); ++it)
                places += it.key().toStdString() + " at " + PlaceName(it.value()) + "\n";
            EXPECT_EQ(Describe(shown), Describe(expected)) << "set:\n" << Describe(set) << places << Output.toStdString();
            EXPECT_EQ(shown.value(QStringLiteral("runningorder")).width(), runningOrderWidth);
            ExpectBareClockInSight(ids);
            ExpectAbove(ids, "ontopgraph");
        }
    }
    End(p, true);
}

// Esc on a clock hides its borders, and once more brings them back, its digits
// standing still on the screen: the window's inside stays, the frame goes
// from around it or comes back, and the clock stays above the other windows.
TEST_F(WindowPlacesAtEdges, HidingTheClocksBordersLeavesItsDigitsWhereTheyAre)
{
    QProcess* p = StartUntilReady(QStringLiteral("open=clock;xids=clock;await=1;then=exit"));
    const QString id = Ids().value(QStringLiteral("clock"));
    ASSERT_FALSE(id.isEmpty()) << Output.toStdString();
    static const QRegularExpression extents(QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
    // The window's inside on the screen, and whether the manager draws a frame around it.
    const auto inside = [&](bool& bordered) {
        const QString props = X().Window(id);
        const QRegularExpressionMatch e = extents.match(props);
        const QRect frame = X().Frame(id, props);
        bordered = e.hasMatch() && e.captured(3).toInt() > 0;
        return frame.isEmpty() ? QPoint(-1, -1) : frame.topLeft() + QPoint(e.captured(1).toInt(), e.captured(3).toInt());
    };
    bool bordered = false;
    QPoint at;
    ASSERT_TRUE(lvtest::WaitFor([&] {
        at = inside(bordered);
        return bordered;
    }));
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "borders hidden" : "borders back");
        // The driver knows the clock by its borders.
        const QByteArray kind = hidden ? "clock" : "bareclock";
        p->write("toggle " + kind + "\n");
        const QByteArray told = "\nTOGGLED " + kind + " " + QByteArray::number(int(hidden)) + "\n";
        ASSERT_TRUE(lvtest::WaitFor([&] {
            Output += p->readAll();
            return Output.contains(told);
        })) << Output.toStdString();
        QPoint now;
        EXPECT_TRUE(lvtest::WaitFor([&] {
            now = inside(bordered);
            return bordered != hidden && now == at;
        })) << "inside at " << now.x() << "," << now.y() << " not " << at.x() << "," << at.y() << (bordered ? " with" : " without")
            << " borders";
        const QList<TClient> clients = Clients();
        const auto clock = std::find_if(clients.begin(), clients.end(),
                                        [&](const TClient& c) { return c.Id.toUInt(nullptr, 0) == id.toUInt(nullptr, 0); });
        ASSERT_NE(clock, clients.end()) << ManagedProgram::Describe(clients);
        EXPECT_TRUE(clock->Above) << ManagedProgram::Describe(clients);
    }
    End(p, true);
}

// The floating map saved against the screen's right edge, docked by its own
// menu's "Dock" and floated again by "Undock" in the same run, comes back
// against that edge: its place is worked out by the frame it has then.
TEST_F(WindowPlacesAtEdges, MapFloatedAgainComesBackAgainstTheEdge)
{
    QProcess* p = StartUntilReady(QStringLiteral("open=map;xids=map;await=1;then=exit"));
    ASSERT_TRUE(Placed(p)) << Output.toStdString();
    QString id = Ids().value(QStringLiteral("map"));
    ASSERT_FALSE(id.isEmpty()) << Output.toStdString();
    QRect frame = X().Frame(id);
    const QRect edge(QPoint(1920 - frame.width(), 200), frame.size());
    ASSERT_TRUE(X().MoveFrame(id, edge.topLeft()));
    ASSERT_TRUE(lvtest::WaitFor([&] { return X().Frame(id) == edge; }));
    End(p, true);
    p = StartUntilReady(QStringLiteral("again=1;open=map;xids=map;await=1;then=exit"));
    ASSERT_TRUE(Placed(p)) << Output.toStdString();
    id = Ids().value(QStringLiteral("map"));
    EXPECT_TRUE(lvtest::WaitFor([&] { return (frame = X().Frame(id)) == edge; })) << frame.x() << "," << frame.y();
    for (const char* item : {"mnuDockMap", "mnuDockMap"}) {
        const qsizetype from = Output.size();
        p->write(QByteArray("item map ") + item + "\n");
        ASSERT_TRUE(lvtest::WaitFor([&] {
            Output += p->readAll();
            return Output.indexOf("\nITEM map ", from - 1) >= 0;
        }));
        ASSERT_TRUE(Output.mid(from - 1).contains(QByteArray("\nITEM map ") + item + " 1\n")) << Output.toStdString();
    }
    ASSERT_TRUE(Placed(p)) << Output.toStdString();
    // Floated again, the map may be a window the manager frames anew: any of the program's frames.
    QRect shown;
    EXPECT_TRUE(lvtest::WaitFor([&] {
        for (const TClient& c : Clients())
            if (c.Pid == p->processId() && (shown = X().Frame(c.Id, c.Props)) == edge)
                return true;
        return false;
    })) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << "\n" << Output.toStdString();
    End(p, true);
}

// Places no drag leaves, written into the settings file: a corner above the
// screen's top, left of its left edge and past its right edge moves the
// window by the Keep rule, each by its real frame (a frame guessed before
// the window manager framed the window is not where the rule ends); the
// running order partly below the bottom is pulled whole onto the screen.
// The frames are those the window manager shows at the next start (the frame
// adds 2 pixels to the width and 25 to the height; the running order is at
// least 484 wide). A frame taller than the screen is left to the unit test
// of the rules: Openbox never shows one.
TEST_F(WindowPlacesAtEdges, PlacesOffTheDesktopComeBackByTheirRules)
{
    ExpectSavedPlacesShownAt({
        {"drivetimes", "frmDriveTimesReport", QRect(-200, 300, 600, 300), QRect(0, 300, 602, 325)},      // left of the left edge
        {"flagtimes", "frmFlagTimes", QRect(400, -150, 640, 300), QRect(400, 0, 642, 325)},              // above the top
        {"telemetrytable", "frmTelemetryTable", QRect(2000, 500, 700, 300), QRect(1218, 500, 702, 325)}, // past the right edge
        {"runningorder", "frmRunningOrder", QRect(100, 900, 484, 300), QRect(100, 755, 486, 325)},       // partly below the bottom
    });
}

// Two monitors of different heights side by side, tops aligned (2560 × 1440
// and 1920 × 1080): the strip below the smaller one is inside the desktop's
// bounding rectangle and on no monitor. A window whose settings put it there
// (a rearranged desktop) comes back with its frame whole on the free area of
// the monitor nearest to its title bar: its left stays, its bottom meets the
// smaller monitor's (Drive Times, by Keep: its title bar was on no monitor;
// the running order, by Whole: pulled whole onto the desktop, its bottom on
// the desktop's, it was still on none).
TEST_F(WindowPlacesAtEdges, WindowInTheStripBelowTheSmallerMonitorComesOntoIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        GTEST_SKIP() << "needs xrandr (scripts/deps.sh installs it)";
    StartOwnDisplay(QStringLiteral("4480x1440x24"));
    ASSERT_TRUE(X().SplitScreen(QSize(2560, 1440), QSize(1920, 1080)));
    ExpectSavedPlacesShownAt({
        {"drivetimes", "frmDriveTimesReport", QRect(3000, 1200, 600, 300), QRect(3000, 755, 602, 325)},
        {"runningorder", "frmRunningOrder", QRect(2700, 1250, 484, 300), QRect(2700, 755, 486, 325)},
    });
}

// Running windows in that strip, brought back by the Windows menu: the
// running order by its own item (Drive Times, not chosen, stays), then Drive
// Times by Reset. Each frame goes whole onto the free area of the monitor
// nearest to its title bar: the running order's is 141 px right of the larger
// one and 171 px below the smaller one, so it goes into the larger one's
// corner; Drive Times's is 121 px below the smaller one, so it keeps its left
// and its bottom meets that monitor's. No window manager runs: one would
// refuse to put a window there, and moves one stranded there out by itself,
// so only the program's own commands move them here (the windows have no
// frames then, each frame is the window).
TEST_F(WindowPlacesAtEdges, WindowsMenuBringsARunningWindowOutOfTheStrip)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        GTEST_SKIP() << "needs xrandr (scripts/deps.sh installs it)";
    StartOwnDisplay(QStringLiteral("4480x1440x24"), false);
    ASSERT_TRUE(X().SplitScreen(QSize(2560, 1440), QSize(1920, 1080)));
    QProcess* p = StartUntilReady(QStringLiteral("open=drivetimes,runningorder;xids=drivetimes,runningorder;await=1;then=exit"));
    const QMap<QString, QString> ids = Ids();
    ASSERT_EQ(ids.size(), 2) << Output.toStdString();
    // Sends a line and waits for the program's answer that starts with `told`.
    const auto ask = [&](const QByteArray& line, const QByteArray& told) {
        const qsizetype from = Output.size();
        p->write(line + "\n");
        EXPECT_TRUE(lvtest::WaitFor([&] {
            Output += p->readAll();
            return Output.indexOf("\n" + told, from - 1) >= 0;
        })) << Output.toStdString();
        return Output.mid(from - 1).contains("\n" + told + "\n");
    };
    const auto expectFrames = [&](const char* when, const QMap<QString, QRect>& expected) {
        SCOPED_TRACE(when);
        QMap<QString, QRect> shown;
        lvtest::WaitFor([&] {
            shown = FramesOf(ids);
            return shown == expected;
        });
        EXPECT_EQ(Describe(shown), Describe(expected)) << Output.toStdString();
    };
    ASSERT_TRUE(ask("moveto drivetimes 3000 1200 600 300", "MOVEDTO drivetimes 1"));
    ASSERT_TRUE(ask("moveto runningorder 2700 1250 484 300", "MOVEDTO runningorder 1"));
    expectFrames("in the strip", {{QStringLiteral("drivetimes"), QRect(3000, 1200, 600, 300)}, {QStringLiteral("runningorder"), QRect(2700, 1250, 484, 300)}});
    ASSERT_TRUE(ask("select runningorder", "SELECTED runningorder 1 1"));
    expectFrames("after the running order's item",
                 {{QStringLiteral("drivetimes"), QRect(3000, 1200, 600, 300)}, {QStringLiteral("runningorder"), QRect(2076, 1140, 484, 300)}});
    ASSERT_TRUE(ask("key mnuResetWindowLocations", "AFTER mnuResetWindowLocations"));
    expectFrames("after Windows > Reset",
                 {{QStringLiteral("drivetimes"), QRect(3000, 780, 600, 300)}, {QStringLiteral("runningorder"), QRect(2076, 1140, 484, 300)}});
    End(p, true);
}

// A layout (a settings file the window reads) that floats a docked graph,
// stint report and Flag Times puts each window's frame at the layout's corner
// with the layout's inside size, load after load: a layout that docks them
// and then one that floats them, three times.
TEST_F(WindowPlacesAtEdges, ALayoutFloatsDockedWindowsAtItsPlaces)
{
    struct TLaidOut {
        const char* Kind;
        const char* Section;
        QRect Place; // the frame's corner and the inside's size
    };
    const TLaidOut windows[] = {
        {"graph", "frmGraphAnalysis", QRect(210, 160, 520, 410)},
        {"stintreport", "frmStintReport", QRect(820, 230, 610, 350)},
        {"flagtimes", "frmFlagTimes", QRect(420, 640, 500, 300)},
    };
    const QString docked = m_dir.path() + QStringLiteral("/docked.ini");
    const QString floating = m_dir.path() + QStringLiteral("/floating.ini");
    {
        lv::IniFile dock(docked), floats(floating);
        for (const TLaidOut& w : windows) {
            const QString s = QString::fromLatin1(w.Section);
            dock.writeBool(s, QStringLiteral("Docked"), true);
            dock.writeString(s, QStringLiteral("DockSite"), QStringLiteral("pgMaster"));
            dock.writeBool(s, QStringLiteral("Visible"), true);
            floats.writeBool(s, QStringLiteral("Docked"), false);
            floats.writeBool(s, QStringLiteral("Visible"), true);
            for (const auto& [key, value] : {std::pair{"Left", w.Place.x()}, {"Top", w.Place.y()}, {"Width", w.Place.width()}, {"Height", w.Place.height()}})
                floats.writeInteger(s, QString::fromLatin1(key), value);
        }
        ASSERT_TRUE(dock.updateFile() && floats.updateFile());
    }
    QProcess* p = StartUntilReady(QStringLiteral("open=graph,stintreport,flagtimes;await=1;then=stay"));
    static const QRegularExpression extents(QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
    // The frame's corner and the inside's size, as the window manager has them.
    const auto placeOf = [&](const QString& id) {
        const QString props = X().Window(id);
        const QRegularExpressionMatch e = extents.match(props);
        const QRect frame = X().Frame(id, props);
        if (frame.isEmpty())
            return QRect();
        return QRect(frame.topLeft(), frame.size().shrunkBy(QMargins(e.captured(1).toInt(), e.captured(3).toInt(), e.captured(2).toInt(), e.captured(4).toInt())));
    };
    for (int load = 1; load <= 3; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        for (const QString& file : {docked, floating}) {
            for (const TLaidOut& w : windows) {
                const qsizetype from = Output.size();
                p->write(QStringLiteral("load %1 %2\n").arg(QLatin1String(w.Kind), file).toUtf8());
                ASSERT_TRUE(lvtest::WaitFor([&] {
                    Output += p->readAll();
                    return Output.indexOf("\nLOADED " + QByteArray(w.Kind) + ' ', from - 1) >= 0;
                })) << Output.toStdString() << "\nprogram running: " << int(p->state() == QProcess::Running);
            }
        }
        for (const TLaidOut& w : windows) {
            SCOPED_TRACE(w.Kind);
            const QRegularExpression loaded(QStringLiteral("\nLOADED %1 \\S+ 1 (0x[0-9a-f]+)\n").arg(QLatin1String(w.Kind)));
            QRegularExpressionMatch last;
            for (auto it = loaded.globalMatch(QString::fromUtf8(Output)); it.hasNext();)
                last = it.next();
            ASSERT_TRUE(last.hasMatch()) << "not floating\n" << Output.toStdString();
            QRect now;
            lvtest::WaitFor([&] {
                now = placeOf(last.captured(1));
                return now == w.Place;
            });
            const auto text = [](const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString(); };
            EXPECT_EQ(text(now), text(w.Place)) << ManagedProgram::Describe(Clients());
        }
    }
    End(p, false);
}

} // namespace
