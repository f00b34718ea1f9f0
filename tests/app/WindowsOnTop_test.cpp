// Windows made to stay on top do so on a real X server with a window manager
// (ManagedDisplay.h), whichever way the user opens them: graph windows opened
// by PopUps > "Add Graph" beside a stay-on-top pop-up, each further one where
// the user tells it from the one before, and a clock made by "Add Custom
// Popup" (Ctrl+Alt+C) as the clock brought back at the start.

#include "ManagedDisplay.h"

#include <algorithm>
#include <cstdlib>

namespace {

class WindowsOnTop : public ManagedProgram {
protected:
    // The program's windows whose title starts with `name`.
    QList<TClient> Named(qint64 pid, const char* name, QList<TClient>& all)
    {
        all = Clients();
        QList<TClient> out;
        for (const TClient& c : all) {
            if (c.Pid == pid && c.Name.startsWith(QLatin1String(name)))
                out << c;
        }
        return out;
    }
};

TEST_F(WindowsOnTop, GraphsOpenOnTopEachASideFromTheOneBefore)
{
    QProcess* p = Drive(QStringLiteral("open=flagtimes,graph,graph;await=1;then=stay"));
    ASSERT_TRUE(Output.contains("\nREADY\n") && Placed(p)) << Output.toStdString();
    const QByteArray output = Output;
    const QRect screen(0, 0, 1920, 1080);
    QList<TClient> all;
    QList<QRect> frames;
    const auto ready = [&] {
        const QList<TClient> graphs = Named(p->processId(), "Laptime Chart", all);
        frames.clear();
        for (const TClient& g : graphs) {
            if (!g.Above)
                return false;
            frames << X().Frame(g.Id);
        }
        return graphs.size() == 2 && !frames[0].isEmpty() && !frames[1].isEmpty()
            && frames[0].topLeft() != frames[1].topLeft() && screen.contains(frames[0]) && screen.contains(frames[1]);
    };
    EXPECT_TRUE(WaitFor(ready, 15000)) << "two graph windows above, apart and on the screen\n"
                                       << Describe(all) << "\n" << output.toStdString();
    // Apart by about one title bar, down and right: the one before shows its whole title bar.
    // A cascade worked out before the earlier window was framed is made again once it is:
    // the frames are read until they stand so.
    if (frames.size() == 2) {
        static const QRegularExpression extents(QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = \\d+, \\d+, (\\d+), \\d+"));
        const QRegularExpressionMatch e = extents.match(X().Window(Named(p->processId(), "Laptime Chart", all)[0].Id));
        ASSERT_TRUE(e.hasMatch());
        const int titleBar = e.captured(1).toInt();
        EXPECT_GE(titleBar, 10);
        QPoint step;
        const auto stepped = [&] {
            if (!ready() || frames.size() != 2)
                return false;
            step = QPoint(std::abs(frames[1].left() - frames[0].left()), std::abs(frames[1].top() - frames[0].top()));
            return step.x() == step.y() && step.y() >= titleBar && step.y() <= titleBar + 5;
        };
        WaitFor(stepped, 10000);
        ASSERT_EQ(frames.size(), 2);
        EXPECT_EQ(step.x(), step.y()) << frames[0].x() << "," << frames[0].y() << " " << frames[1].x() << "," << frames[1].y();
        EXPECT_GE(step.y(), titleBar);
        EXPECT_LE(step.y(), titleBar + 5);
    }
}

TEST_F(WindowsOnTop, ClockFromTheMenuStaysOnTopAsTheRestoredOne)
{
    // A first start makes a clock from the menu and saves it at File > Exit.
    QProcess* first = Drive(QStringLiteral("open=clock;then=exit"), "\nGONE ");
    const QByteArray saved = Output;
    ASSERT_TRUE(saved.contains("\nOPEN clock 1\n")) << saved.toStdString();
    ASSERT_TRUE(first->waitForFinished(30000)) << saved.toStdString();

    // The next start brings it back, and the menu makes one more.
    QProcess* p = Drive(QStringLiteral("open=clock;then=stay"));
    const QByteArray output = Output;
    ASSERT_TRUE(output.contains("\nOPEN clock 1\n")) << output.toStdString();
    QList<TClient> all;
    const auto bothAbove = [&] {
        const QList<TClient> clocks = Named(p->processId(), "Time Of Day", all);
        return clocks.size() >= 2 && std::all_of(clocks.begin(), clocks.end(), [](const TClient& c) { return c.Above; });
    };
    EXPECT_TRUE(WaitFor(bothAbove, 15000)) << "the restored clock and the new one, both above\n"
                                           << Describe(all) << "\n" << output.toStdString();
}

} // namespace
