// The demonstration race (30 cars, pit stops, a full-course yellow; shortened,
// with short stints so that every car stops) decoded by
// the program's own processing loop, with the results grid and the running
// order refreshed as the program refreshes them: no refresh may show a
// negative gap, a negative count of laps since the pit stop, a lap count of
// zero laps down, or a position without its car.

#include "feedsim/RaceGenerator.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "main/MainFixture.h"
#include "shell/StartupWindows.h"
#include "platform/ui/StringGrid.h"
#include "popups/RunningOrderWindow.h"

#include <QAction>
#include <QMutexLocker>

namespace {

using namespace lv::feedsim;

class DemoRace : public MainTest {
protected:
    void TearDown() override
    {
        DestroyStartupWindows();
        MainTest::TearDown();
    }
};

// The first fault of a column of texts: a negative number, or laps down of 0.
QString ImpossibleText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('-')) && t.size() > 1 && t[1].isDigit())
        return QStringLiteral("negative ") + t;
    if (t.endsWith(QLatin1Char('L')) && t.chopped(1).trimmed().toInt() == 0 && t.front().isDigit())
        return QStringLiteral("no laps down ") + t;
    return {};
}

int Column(const lv::StringGrid* g, const QString& title)
{
    for (int c = 0; c < g->colCount(); ++c) {
        if (g->cells(c, 0) == title)
            return c;
    }
    return -1;
}

TEST_F(DemoRace, NoRefreshShowsAnImpossibleValue)
{
    // The demonstration's race, with stints short enough that every car stops
    // a few times within the half hour this check runs.
    GeneratorOptions options;
    options.cars = 30;
    options.durationHours = 0.3;
    options.stintLaps = 4;
    options.yellowAtFraction = 0.3;
    RaceGenerator race(options);

    RegisterRunningOrderWindow();
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    CreateStartupWindows();
    w->show();
    w->menus().item(QStringLiteral("mnuRunningOrder"))->trigger();
    TfrmRunningOrder* ro = frmRunningOrder.data();
    ASSERT_TRUE(ro && ro->isVisible());
    ro->menus().item(QStringLiteral("mnuShowDetails"))->setChecked(true);
    // The texts are checked, not the pixels: no painting keeps the long race short.
    w->setUpdatesEnabled(false);
    ro->setUpdatesEnabled(false);

    const TResultsGridModel* results = w->sgdSessionResults->gridModel();

    // Fed as the input thread would, 125 ms of the race at a time; the
    // display refreshes every 500 ms.
    const int64_t step = race.ticksPerSecond() / 8;
    int64_t tick = 0;
    int refreshes = 0;
    int pitStopsSeen = 0;
    QStringList faults;
    while (faults.size() < 5) {
        const bool more = race.advanceTo(tick);
        FeedWindow(w, race.pending());
        race.clearPending();
        if ((tick / step) % 4 == 0) {
            // The running order's queued rebuild, as the event loop runs it.
            QCoreApplication::processEvents();
            w->UpdateDisplays();
            ++refreshes;
            const QString at = QStringLiteral(" at ") + QString::number(double(tick) / double(race.ticksPerSecond()))
                + QStringLiteral(" s");
            // Results grid: every row up to the last car shows one, and no impossible text.
            const int nr = results->indexOfTitle(u"Nr");
            const int gap = results->indexOfTitle(u"Gap");
            const int diff = results->indexOfTitle(u"Diff");
            const int lsp = results->indexOfTitle(u"LSP");
            ASSERT_TRUE(nr >= 0 && gap >= 0 && diff >= 0 && lsp >= 0) << "the race's columns";
            int lastCar = 0;
            for (int r = 1; r < results->gridRowCount(); ++r) {
                if (!results->cell(nr, r).isEmpty())
                    lastCar = r;
            }
            for (int r = 1; r <= lastCar; ++r) {
                if (results->cell(nr, r).isEmpty())
                    faults << QStringLiteral("results row ") + QString::number(r) + QStringLiteral(" without its car") + at;
                for (int c : {gap, diff, lsp}) {
                    const QString why = ImpossibleText(results->cell(c, r));
                    if (!why.isEmpty())
                        faults << QStringLiteral("results ") + results->title(c) + QLatin1Char(' ') + why + at;
                }
            }
            // Running order.
            const lv::StringGrid* g = ro->sgdResults;
            const int roNr = Column(g, QStringLiteral("Nr"));
            for (int r = 1; r < g->rowCount(); ++r) {
                if (g->cells(roNr, r).trimmed().isEmpty())
                    continue;
                for (const char* title : {"Gap", "LSP", "LD"}) {
                    const int c = Column(g, QString::fromLatin1(title));
                    const QString why = c >= 0 ? ImpossibleText(g->cells(c, r)) : QString();
                    if (!why.isEmpty())
                        faults << QStringLiteral("running order ") + QString::fromLatin1(title) + QLatin1Char(' ') + why + at;
                }
            }
        }
        if (!more)
            break;
        tick += step;
    }
    for (const TCompetitorInfo& c : LiveCompetitors)
        pitStopsSeen += int(c.PitStops);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(refreshes, 2000) << refreshes;
    EXPECT_GE(pitStopsSeen, 30) << pitStopsSeen << "the check must cover the laps after pit stops";
}

} // namespace
