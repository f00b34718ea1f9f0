// Where the window manager frames the program's windows, on a real X server
// with Openbox (skipped without them): a window comes back where it was left,
// to the pixel, start after start (File > Exit, then SIGTERM); and every kind
// of window first opens with its whole frame on the screen, below the main
// window's menu bar, on a large and on a small screen. The frames are read
// from the window manager, not from the program.

#include "ManagedDisplay.h"

#include <csignal>

namespace {

// A window kind the scripted user opens through its menu item, and the start
// of its title. The bridge window's title turns from "Kestra Bridge" to the
// link's state ("Kestra Module - …") at its status timer's first tick.
struct TKind {
    const char* Kind;
    const char* Title;
};

const TKind kKinds[] = {
    {"scoreboard", "F7 - Scoreboard"},     {"setup", "Setup"},
    {"bridge", "Kestra "},                 {"drivetimes", "Drive Times Report"},
    {"graph", "Laptime Chart"},            {"flagtimes", "Flag Times"},
    {"runningorder", "Running Order"},     {"clock", "Time Of Day"},
    {"timecard", "Time Card"},             {"telemetrytable", "Telemetry"},
    {"gauge", "Car #"},                    {"stintreport", "Stint Times"},
    {"windowmanager", "Window Manager"},   {"legend", "Legend"},
};

class WindowPlacesOnScreen : public ManagedProgram {
protected:
    // The frames of the kinds' windows by kind, once the manager has framed all of them.
    QMap<QString, QRect> FramesOf(QProcess* p, const QStringList& kinds)
    {
        QMap<QString, QRect> byKind;
        lvtest::WaitFor([&] {
            byKind = ByKind(Frames(p->processId()), kinds);
            return byKind.size() == kinds.size();
        });
        return byKind;
    }

    static QMap<QString, QRect> ByKind(const QMap<QString, QRect>& byTitle, const QStringList& kinds)
    {
        QMap<QString, QRect> out;
        for (const TKind& k : kKinds) {
            if (!kinds.contains(QString::fromLatin1(k.Kind)))
                continue;
            for (auto it = byTitle.begin(); it != byTitle.end(); ++it)
                if (it.key().startsWith(QString::fromLatin1(k.Title)))
                    out.insert(QString::fromLatin1(k.Kind), it.value());
        }
        return out;
    }

};

// The scoreboard (F7), Drive Times (Ctrl+F2), a graph (PopUps > Add Graph),
// Flag Times and the running order (F9) open floating through their menu
// items at the first start; where it left them, the next two starts (File >
// Exit between them, SIGTERM after the last) put them, to the pixel: the
// scoreboard comes back by itself, the others through their items again.
TEST_F(WindowPlacesOnScreen, WindowsComeBackWhereTheyWereLeft)
{
    const QStringList kinds{QStringLiteral("scoreboard"), QStringLiteral("drivetimes"), QStringLiteral("graph"),
                            QStringLiteral("flagtimes"), QStringLiteral("runningorder")};
    const QString script = QStringLiteral("open=") + kinds.join(u',') + QStringLiteral(";await=1;then=exit");
    QProcess* first = StartUntilReady(script);
    const QMap<QString, QRect> left = FramesOf(first, kinds);
    ASSERT_EQ(left.size(), kinds.size()) << Describe(left) << Output.toStdString();
    End(first, true);
    for (int start = 2; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const QString again = QStringLiteral("open=") + kinds.mid(1).join(u',');
        QProcess* p = StartUntilReady(again + (start == 3 ? QStringLiteral(";then=stay") : QStringLiteral(";await=1;then=exit")));
        QMap<QString, QRect> now;
        // The manager frames each window where the program asked for it.
        lvtest::WaitFor([&] {
            now = FramesOf(p, kinds);
            return now == left;
        });
        EXPECT_EQ(Describe(now), Describe(left)) << Output.toStdString();
        End(p, start != 3);
    }
}

// Every window kind opened at a first start (no settings): its frame whole
// on the screen, and none over the main window's menu bar.
TEST_F(WindowPlacesOnScreen, FirstPlacesFitTheScreenBelowTheMenuBar)
{
    for (const QString& screen : {QStringLiteral("1920x1080x24"), QStringLiteral("1366x768x24")}) {
        SCOPED_TRACE(screen.toStdString());
        StartOwnDisplay(screen);
        QStringList kinds;
        for (const TKind& k : kKinds)
            kinds << QString::fromLatin1(k.Kind);
        QFile::remove(m_dir.path() + QStringLiteral("/lapvane.ini"));
        QProcess* p = StartUntilReady(QStringLiteral("open=") + kinds.join(u',') + QStringLiteral(";await=1;then=stay"));
        ASSERT_TRUE(Placed(p)) << Output.toStdString();
        const QMap<QString, QRect> frames = FramesOf(p, kinds);
        EXPECT_EQ(frames.size(), kinds.size())
            << Describe(frames) << ManagedProgram::Describe(Clients()) << Output.toStdString();

        // The screen's free area, and the main window's menu bar on the screen.
        static const QRegularExpression screenLine(QStringLiteral("\nSCREEN (-?\\d+) (-?\\d+) (\\d+) (\\d+)\n"));
        static const QRegularExpression menuLine(QStringLiteral("\nMENU (-?\\d+) (-?\\d+) (\\d+) (\\d+)\n"));
        const QRegularExpressionMatch s = screenLine.match(QString::fromUtf8(Output));
        const QRegularExpressionMatch m = menuLine.match(QString::fromUtf8(Output));
        ASSERT_TRUE(s.hasMatch() && m.hasMatch()) << Output.toStdString();
        const QRect free(s.captured(1).toInt(), s.captured(2).toInt(), s.captured(3).toInt(), s.captured(4).toInt());
        const QRect menuBar(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
        for (auto it = frames.begin(); it != frames.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_TRUE(free.contains(it.value())) << "frame off the screen\n" << Describe(frames) << ManagedProgram::Describe(Clients()) << Output.toStdString();
            EXPECT_FALSE(it.value().intersects(menuBar)) << "frame over the menu bar\n" << Describe(frames) << Output.toStdString();
        }
        End(p, false);
    }
}

} // namespace
