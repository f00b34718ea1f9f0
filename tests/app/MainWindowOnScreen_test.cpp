// The main window and the windows its menus show, on a real X server with
// Openbox (ManagedDisplay.h; skipped without them), start after start: the
// main window's inside stays on a small screen, its upper part keeps its
// height, a window already open behind it comes to the front when its menu
// item shows it, and the bridge window opens whole after an exit in which it
// was never shown. Frames and stacking are read from the window manager.

#include "ManagedDisplay.h"

#include "util/IniFile.h"

#include <csignal>

namespace {

class MainWindowOnScreen : public ManagedProgram {
protected:
    QString IniFileName() const { return m_dir.path() + QStringLiteral("/lapvane.ini"); }
    int IniInteger(const QString& section, const QString& key, int missing = -1) const
    {
        return lv::IniFile(IniFileName()).readInteger(section, key, missing);
    }

    // One start that ends by File > Exit once ready; false when it did not end.
    bool StartAndExit(const QString& script)
    {
        QProcess* p = Drive(script + QStringLiteral(";then=exit"), "\nGONE ");
        const bool ended = p->waitForFinished(60000);
        Output += p->readAll();
        return ended && Output.contains("\nGONE ");
    }

    void Terminate(QProcess* p)
    {
        ::kill(pid_t(p->processId()), SIGTERM);
        p->waitForFinished(60000);
    }

    // The program's window whose title starts with `title`, else an empty id.
    TClient Client(qint64 pid, const char* title) const
    {
        for (const TClient& c : Clients())
            if (c.Pid == pid && c.Name.startsWith(QLatin1String(title)))
                return c;
        return {};
    }

    // A window's inside: its frame less the extents the manager set around it.
    QRect Inside(const TClient& c) const
    {
        static const QRegularExpression extents(QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
        const QRegularExpressionMatch e = extents.match(c.Props);
        const QRect frame = X().Frame(c.Id, c.Props);
        if (!e.hasMatch() || frame.isEmpty())
            return {};
        return frame.adjusted(e.captured(1).toInt(), e.captured(3).toInt(), -e.captured(2).toInt(), -e.captured(4).toInt());
    }

    // The position from the bottom of the stacking (-1 when not managed).
    int Level(const QString& id) const { return id.isEmpty() ? -1 : int(X().Stacking().indexOf(id)); }

    QRect FreeArea() const
    {
        static const QRegularExpression line(QStringLiteral("\nSCREEN (-?\\d+) (-?\\d+) (\\d+) (\\d+)\n"));
        const QRegularExpressionMatch s = line.match(QString::fromUtf8(Output));
        return s.hasMatch() ? QRect(s.captured(1).toInt(), s.captured(2).toInt(), s.captured(3).toInt(), s.captured(4).toInt())
                            : QRect();
    }

    struct TOpened {
        QRect Frame;
        int Sideways = -1; // how far its pages scroll each way
        int Down = -1;
    };
    // Opens a window kind through its menu item; once the program's placing is
    // done and the manager shows the window framed where it stays (at
    // `expected`, when given), its frame and how far its pages scroll. The
    // program stays, or ends by File > Exit after the look with `then` "exit".
    // `managerPausedMs`: the manager is held that long from the start.
    TOpened OpenAndLook(QProcess*& p, const QString& kind, const char* title, const QRect& expected = {},
                        int managerPausedMs = 0, const QString& then = QStringLiteral("stay"))
    {
        TOpened out;
        p = Drive(QStringLiteral("open=%1;await=1;then=%2").arg(kind, then), "\nREADY\n", managerPausedMs);
        if (!Output.contains("\nREADY\n") || !Placed(p))
            return out;
        QRect last;
        WaitFor([&] {
            const QRect now = X().Frame(Client(p->processId(), title).Id);
            // Without an expected frame, the same frame twice in a row: the last move has reached the server.
            const bool there = expected.isEmpty() ? !now.isEmpty() && now == last : now == expected;
            last = now;
            return there;
        });
        out.Frame = last;
        const QRegularExpression line(QStringLiteral("\nSCROLLS %1 (\\d+) (\\d+)\n").arg(kind));
        // A window that widens for its vertical scroll bar does so once the bar
        // has come: its pages stop scrolling sideways then.
        qsizetype from = Output.size();
        p->write("scrolls\n");
        WaitFor([&] {
            Output += p->readAll();
            const qsizetype told = Output.indexOf("\nSCROLLED\n", from);
            if (told < 0)
                return false;
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(Output.mid(from - 1, told - from + 2)));
            if (m.hasMatch() && m.captured(1).toInt() == 0)
                return true;
            from = Output.size();
            p->write("scrolls\n");
            return false;
        });
        out.Frame = X().Frame(Client(p->processId(), title).Id);
        Output += p->readAll();
        const qsizetype before = Output.size();
        p->write("\n");
        WaitFor([&] {
            Output += p->readAll();
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(Output.mid(before - 1)));
            if (m.hasMatch()) {
                out.Sideways = m.captured(1).toInt();
                out.Down = m.captured(2).toInt();
            }
            return m.hasMatch();
        });
        return out;
    }

    static std::string Text(const QRect& r)
    {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
            + std::to_string(r.height());
    }
};

// The upper part of the main window (map and results, [Layout] TopHeight)
// after the telemetry table was docked below it (where it docks at first)
// and then floated: the same height over File > Exit start after start.
TEST_F(MainWindowOnScreen, TopHeightKeepsItsValue)
{
    ASSERT_TRUE(StartAndExit(QStringLiteral("open=telemetrytable"))) << Output.toStdString();
    const int first = IniInteger(QStringLiteral("Layout"), QStringLiteral("TopHeight"));
    ASSERT_GT(first, 0);
    for (int start = 2; start <= 5; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ASSERT_TRUE(StartAndExit(QString())) << Output.toStdString();
        EXPECT_EQ(IniInteger(QStringLiteral("Layout"), QStringLiteral("TopHeight")), first);
    }
}

// On a 1366 × 768 screen the main window's inside (its menu, grids and the
// announcements with their scroll bars) lies on the screen's free area at the
// first start and at every start after, File > Exit between them.
TEST_F(MainWindowOnScreen, InsideOnASmallScreenAtEveryStart)
{
    StartOwnDisplay(QStringLiteral("1366x768x24"));
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        QProcess* p = Drive(QStringLiteral("await=1;then=exit"));
        ASSERT_TRUE(Output.contains("\nREADY\n")) << Output.toStdString();
        const QRect free = FreeArea();
        QRect inside;
        // The frame the manager settles on: the program sets its height limit once framed.
        const bool on = WaitFor([&] {
            inside = Inside(Client(p->processId(), "Lapvane"));
            return !inside.isEmpty() && free.contains(inside);
        });
        EXPECT_TRUE(on) << "inside " << Text(inside) << " on " << Text(free) << "\n" << Describe(Clients());
        p->write("\n");
        ASSERT_TRUE(p->waitForFinished(60000));
    }
}

// A window already open behind the main window comes to the front when the
// menu shows it: the setup window by File > Track Editor (Ctrl+T) and by File
// > Configuration, the bridge window by File > Kestra Bridge (Ctrl+F10).
TEST_F(MainWindowOnScreen, MenuBringsAWindowBehindToTheFront)
{
    struct TCase {
        const char* Kind;
        const char* Title;
        const char* Key;
    };
    const TCase cases[] = {{"setup", "Setup", "Ctrl+T"}, {"setup", "Setup", "mnuConfiguration"}, {"bridge", "Kestra ", "Ctrl+F10"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + " by " + c.Key);
        QProcess* p = Drive(QStringLiteral("open=%1;front=main;await=1;after=%2;then=stay")
                                .arg(QLatin1String(c.Kind), QLatin1String(c.Key)));
        ASSERT_TRUE(Output.contains("\nREADY\n")) << Output.toStdString();
        // The windows by their ids: the setup window's title names its page.
        const QString main = Client(p->processId(), "Lapvane").Id;
        QString window;
        ASSERT_TRUE(WaitFor([&] {
            window = Client(p->processId(), c.Title).Id;
            return Level(window) >= 0 && Level(main) > Level(window);
        })) << "the window stands behind the main window first\n" << Describe(Clients());
        p->write("\n");
        ASSERT_TRUE(WaitFor([&] {
            Output += p->readAll();
            return Output.contains("\nAFTER ");
        })) << Output.toStdString();
        EXPECT_TRUE(WaitFor([&] { return Level(window) > Level(main); }))
            << "in front after " << c.Key << "\n" << Describe(Clients());
        Terminate(p);
        QFile::remove(IniFileName());
    }
}

// The bridge window (Ctrl+F10) after a start that ended without showing it
// opens where and as large as at a first start, its pages not scrolling
// sideways; a place kept smaller than its pages (an older start's 640 × 480
// at the corner) opens at that corner with the pages whole.
TEST_F(MainWindowOnScreen, BridgeWindowAfterAnExitWithoutIt)
{
    QFile::remove(IniFileName());
    QProcess* fresh = nullptr;
    const TOpened firstPlace = OpenAndLook(fresh, QStringLiteral("bridge"), "Kestra ");
    ASSERT_FALSE(firstPlace.Frame.isEmpty()) << Describe(Clients()) << Output.toStdString();
    EXPECT_EQ(firstPlace.Sideways, 0) << "scrolls sideways at the first place";
    Terminate(fresh);

    QFile::remove(IniFileName());
    ASSERT_TRUE(StartAndExit(QString())) << Output.toStdString();
    EXPECT_EQ(IniInteger(QStringLiteral("frmKestraModule"), QStringLiteral("Left")), -1) << "a place kept for a window never shown";
    QProcess* again = nullptr;
    const TOpened next = OpenAndLook(again, QStringLiteral("bridge"), "Kestra ", firstPlace.Frame);
    EXPECT_EQ(Text(next.Frame), Text(firstPlace.Frame)) << Describe(Clients()) << Output.toStdString();
    EXPECT_EQ(next.Sideways, 0);
    Terminate(again);

    // A window manager held up for 4 s from the start frames the windows after the
    // program stopped waiting for it: the first place still lies below the framed menu bar.
    QFile::remove(IniFileName());
    QProcess* late = nullptr;
    const TOpened held = OpenAndLook(late, QStringLiteral("bridge"), "Kestra ", firstPlace.Frame, 4000);
    EXPECT_EQ(Text(held.Frame), Text(firstPlace.Frame)) << Describe(Clients()) << Output.toStdString();
    Terminate(late);

    // The kept place also with the manager held up: the window grows to its
    // pages before it is framed, while the frame Qt reads around it is no frame yet.
    for (const int paused : {0, 4000}) {
        SCOPED_TRACE("manager held " + std::to_string(paused) + " ms");
        QFile::remove(IniFileName());
        {
            lv::IniFile ini(IniFileName());
            for (const auto& [key, value] : {std::pair{"Top", 0}, {"Left", 0}, {"Width", 640}, {"Height", 480}})
                ini.writeInteger(QStringLiteral("frmKestraModule"), QString::fromLatin1(key), value);
            ASSERT_TRUE(ini.updateFile());
        }
        QProcess* kept = nullptr;
        const TOpened corner = OpenAndLook(kept, QStringLiteral("bridge"), "Kestra ", {}, paused);
        EXPECT_EQ(corner.Frame.topLeft(), QPoint(0, 0)) << Text(corner.Frame);
        EXPECT_EQ(corner.Sideways, 0) << Text(corner.Frame);
        EXPECT_EQ(corner.Down, 0) << Text(corner.Frame);
        Terminate(kept);
    }
}

// On a 1366 × 768 screen, lower than the bridge window's pages, the window
// (Ctrl+F10) keeps the width it was left with over five starts, each ended by
// File > Exit, and its pages never scroll sideways.
TEST_F(MainWindowOnScreen, BridgeWindowKeepsItsWidthOnALowScreen)
{
    StartOwnDisplay(QStringLiteral("1366x768x24"));
    QFile::remove(IniFileName());
    int width = -1;
    for (int start = 1; start <= 5; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        QProcess* p = nullptr;
        const TOpened bridge = OpenAndLook(p, QStringLiteral("bridge"), "Kestra ", {}, 0, QStringLiteral("exit"));
        ASSERT_FALSE(bridge.Frame.isEmpty()) << Describe(Clients()) << Output.toStdString();
        EXPECT_EQ(bridge.Sideways, 0) << Text(bridge.Frame);
        EXPECT_GT(bridge.Down, 0) << "pages lower than the screen scroll down: " << Text(bridge.Frame);
        if (width >= 0)
            EXPECT_EQ(bridge.Frame.width(), width) << Text(bridge.Frame);
        width = bridge.Frame.width();
        ASSERT_TRUE(p->waitForFinished(60000)) << Output.toStdString();
        EXPECT_NE(IniInteger(QStringLiteral("frmKestraModule"), QStringLiteral("Width")), -1);
    }
}

// The setup window (File > Configuration) on a 1920 × 1080 screen: its pages
// scroll down where they are taller than the room, never sideways.
TEST_F(MainWindowOnScreen, SetupPagesScrollOnlyDown)
{
    QFile::remove(IniFileName());
    QProcess* p = nullptr;
    const TOpened setup = OpenAndLook(p, QStringLiteral("setup"), "Setup");
    ASSERT_FALSE(setup.Frame.isEmpty()) << Describe(Clients()) << Output.toStdString();
    EXPECT_EQ(setup.Sideways, 0) << Text(setup.Frame) << "\n" << Output.toStdString();
    Terminate(p);
}

// The main window moved by the window manager from a 2560 × 1440 monitor onto
// the 1920 × 1080 one beside it: its height limit follows, so its inside fits
// the smaller monitor's free area.
TEST_F(MainWindowOnScreen, HeightLimitFollowsAMoveToASmallerMonitor)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        GTEST_SKIP() << "needs xrandr (scripts/deps.sh installs it)";
    StartOwnDisplay(QStringLiteral("4480x1440x24"));
    ASSERT_TRUE(X().SplitScreen(QSize(2560, 1440), QSize(1920, 1080)));
    {
        lv::IniFile ini(IniFileName());
        for (const auto& [key, value] : {std::pair{"Top", 0}, {"Left", 100}, {"Width", 1200}, {"Height", 1300}})
            ini.writeInteger(QStringLiteral("frmMain"), QString::fromLatin1(key), value);
        ASSERT_TRUE(ini.updateFile());
    }
    QProcess* p = Drive(QStringLiteral("await=1;then=stay"));
    ASSERT_TRUE(Output.contains("\nREADY\n") && Placed(p)) << Output.toStdString();
    const QString id = Client(p->processId(), "Lapvane").Id;
    QRect inside;
    ASSERT_TRUE(WaitFor([&] {
        inside = Inside(Client(p->processId(), "Lapvane"));
        return inside.height() > 1080;
    })) << Text(inside);
    ASSERT_TRUE(X().MoveFrame(id, QPoint(2700, 0)));
    const QRect smaller(2560, 0, 1920, 1080);
    EXPECT_TRUE(WaitFor([&] {
        inside = Inside(Client(p->processId(), "Lapvane"));
        return smaller.contains(inside);
    })) << Text(inside);
    Terminate(p);
}

// The setup window shown, File > Track Editor (Ctrl+T) five times, the track
// editor's "Load" and File > Configuration between: the window keeps its
// width, and its pages scroll only down, never sideways.
TEST_F(MainWindowOnScreen, SetupWindowKeepsItsWidthOverTrackEditorCommands)
{
    QFile::remove(IniFileName());
    QProcess* p = Drive(QStringLiteral("open=setup;await=1;then=stay"));
    ASSERT_TRUE(Output.contains("\nREADY\n")) << Output.toStdString();
    // Sends a line to the waiting script, then "scrolls": the inside's width as
    // the program holds it and how far the pages scroll sideways, once it has answered.
    const auto after = [&](const QByteArray& line, int& width, int& sideways) {
        const qsizetype from = Output.size();
        p->write(line + "\nscrolls\n");
        const bool answered = lvtest::WaitFor([&] {
            Output += p->readAll();
            return Output.indexOf("\nSCROLLED\n", from) >= 0;
        });
        const QString said = QString::fromUtf8(Output.mid(from - 1));
        static const QRegularExpression size(QStringLiteral("\nSIZE setup (\\d+) \\d+\n"));
        static const QRegularExpression scrolls(QStringLiteral("\nSCROLLS setup (\\d+) \\d+\n"));
        width = size.match(said).captured(1).toInt();
        sideways = scrolls.match(said).captured(1).toInt();
        return answered && size.match(said).hasMatch() && scrolls.match(said).hasMatch();
    };
    int width = 0, sideways = -1;
    ASSERT_TRUE(after("key Ctrl+T", width, sideways)) << Output.toStdString();
    EXPECT_EQ(sideways, 0);
    const int shown = width;
    for (const QByteArray line : {"key Ctrl+T", "key Ctrl+T", "key Ctrl+T", "key Ctrl+T", "click setup btnTrackLoad", "key mnuConfiguration", "key Ctrl+T"}) {
        SCOPED_TRACE(line.toStdString());
        ASSERT_TRUE(after(line, width, sideways)) << Output.toStdString();
        EXPECT_EQ(width, shown);
        EXPECT_EQ(sideways, 0);
    }
    EXPECT_TRUE(Output.contains("\nCLICKED btnTrackLoad 1\n")) << Output.toStdString();
    // And so the window manager frames it.
    QRect inside;
    EXPECT_TRUE(WaitFor([&] {
        inside = Inside(Client(p->processId(), "Settings"));
        return inside.width() == shown;
    })) << Text(inside) << "\n" << Describe(Clients());
    Terminate(p);
}

// A window chosen in the Windows menu while the main window is active comes to
// the front with the keyboard: the window manager makes it the active window.
TEST_F(MainWindowOnScreen, WindowChosenInTheWindowsMenuTakesTheKeyboard)
{
    QFile::remove(IniFileName());
    QProcess* p = Drive(QStringLiteral("open=flagtimes;front=main;xids=flagtimes;select=flagtimes;then=stay"));
    ASSERT_TRUE(Output.contains("\nSELECTED flagtimes 1 1\n")) << Output.toStdString();
    static const QRegularExpression xid(QStringLiteral("\nXID flagtimes (0x[0-9a-f]+)\n"));
    const QRegularExpressionMatch m = xid.match(QString::fromUtf8(Output));
    ASSERT_TRUE(m.hasMatch()) << Output.toStdString();
    const quint64 window = m.captured(1).toULongLong(nullptr, 16);
    static const QRegularExpression active(QStringLiteral("window id # (0x[0-9a-f]+)"));
    QString said;
    EXPECT_TRUE(WaitFor([&] {
        said = X().Root(QStringLiteral("_NET_ACTIVE_WINDOW"));
        return active.match(said).captured(1).toULongLong(nullptr, 16) == window;
    })) << said.toStdString() << Describe(Clients());
    Terminate(p);
}

} // namespace
