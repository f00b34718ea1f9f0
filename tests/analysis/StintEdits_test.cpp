// Correcting stints by hand in the stint report: the right-click commands and
// the double-clicks, answered by the test, and the Stints table after each.

#include "StintReportFixture.h"

#include "model/SessionDatabase.h"
#include "platform/DbTable.h"

#include <deque>

namespace {

// The Stints table's rows as "number;StartLap;EndLap;driver", in row order.
QStringList TableRows()
{
    QStringList out;
    // With no Stints table the list stays empty, so a comparison with cars that do have stints
    // fails instead of crashing.
    if (!tblStints)
        return out;
    lv::Table& t = *tblStints;
    if (!t.isActive())
        t.open();
    // Both the move and the end-of-table flag are tested, so an empty table adds no rows.
    for (bool ok = t.first(); ok && !t.eof(); ok = t.next())
        out << t.asText(u"Number") + QLatin1Char(';') + QString::number(t.asInt(u"StartLap")) + QLatin1Char(';')
                + (t.isNull(u"EndLap") ? QString() : QString::number(t.asInt(u"EndLap"))) + QLatin1Char(';')
                + t.asText(u"DriverName");
    // Sorted as text, like MemoryRows, so the two lists compare equal whatever order the table and
    // the cars hold their stints in.
    out.sort();
    return out;
}

// The same of the cars in memory.
QStringList MemoryRows()
{
    QStringList out;
    for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
        // A stint counts as running while its EndTime is below 1. Its end lap is then left blank,
        // matching a null EndLap in the table: driver Y of car 7 running from lap 21 gives
        // "7;21;;Y" in both lists.
        for (const TStint& s : c.Stints)
            out << c.CarNumber + QLatin1Char(';') + QString::number(s.StartLap) + QLatin1Char(';')
                    + (s.EndTime < 1 ? QString() : QString::number(s.EndLap)) + QLatin1Char(';') + s.DriverName;
    }
    out.sort();
    return out;
}

} // namespace

// Supplies scripted answers to the edit prompts and looks at car 7 directly in the model, so each
// test can compare the stints in memory with the Stints table and the grid.
class StintEditTest : public StintReportTest {
protected:
    // Three stints of car 7: X laps 1–20, Y 21–40, Z 41–60, one minute a lap.
    TfrmStintReport* OpenThree()
    {
        // The stints join without gaps: each starts on the lap after the previous end and at that
        // same end time. Edits that move a neighbour's boundary can therefore be checked exactly.
        ModelCar(QStringLiteral("7"), {{"X", 1, 20, 0, 20 * 60000}, {"Y", 21, 40, 20 * 60000, 40 * 60000},
                                       {"Z", 41, 60, 40 * 60000, 60 * 60000}});
        TeamCars = QStringLiteral("7");
        TfrmStintReport* r = Open();
        if (r)
            r->menus().item(QStringLiteral("mnuRefresh"))->trigger();
        return r;
    }
    // Answers the prompts in order (none: Cancel; past the list: the default), keeping what was asked.
    void Answer(std::deque<std::optional<QString>> answers, std::function<void()> during = {})
    {
        // Replaces any answers left from an earlier call. Asked is not cleared here, so a test
        // that calls this twice clears it itself before counting prompts.
        m_answers = std::move(answers);
        popups::PopupDialogs().InputText = [this, during](const QString& caption, const QString& prompt,
                                                          const QString& text) -> std::optional<QString> {
            Asked << caption + QStringLiteral(": ") + prompt + QStringLiteral(" [") + text + QLatin1Char(']');
            // Runs after the question is recorded but before it is answered, so a test can change
            // the model while the command is still waiting. It runs for every prompt, not just the
            // first.
            if (during)
                during();
            if (m_answers.empty())
                return text;
            std::optional<QString> a = m_answers.front();
            m_answers.pop_front();
            return a;
        };
    }
    // The car is looked up again on every call, so the result follows inserts and deletes. The
    // index is not checked here; tests that change the number of stints assert StintCount first.
    const TStint& Stint(int k) { return std::as_const(LiveCompetitors)[FindOrAddCompetitor(QStringLiteral("7"), -1, false)].Stints[k]; }
    int32_t StintCount() { return std::as_const(LiveCompetitors)[FindOrAddCompetitor(QStringLiteral("7"), -1, false)].Stints.length(); }

    QStringList Asked;
    std::deque<std::optional<QString>> m_answers;
};

TEST_F(StintEditTest, DoubleClickOnLapOutEditsTheEndAndTheNextStintFollows)
{
    TfrmStintReport* r = OpenThree();
    ASSERT_TRUE(r);
    ASSERT_TRUE(tblStints);
    // Two answers are enough because a double-click on Lap_OUT asks only for the end lap and then
    // its time.
    Answer({QStringLiteral("25"), QStringLiteral("0:25:00")});
    DoubleClick(r, 1, QStringLiteral("Lap_OUT"));
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_TRUE(Asked[0].startsWith(QStringLiteral("Edit Stint: EndLap [40]"))) << Asked[0].toStdString();
    EXPECT_TRUE(Asked[1].startsWith(QStringLiteral("Edit Stint: TOD End Time (Pit In for Lap 25)"))) << Asked[1].toStdString();
    EXPECT_EQ(Stint(1).EndLap, 25);
    // At resolution 1 a tick is a millisecond, so the answer 0:25:00 becomes 25 * 60000 = 1500000.
    EXPECT_EQ(Stint(1).EndTime, 25 * 60000);
    EXPECT_EQ(Stint(2).StartLap, 41); // 25 < 41: the lap stays
    EXPECT_EQ(Stint(0).EndLap, 20);
    EXPECT_EQ(TableRows(), MemoryRows());
    EXPECT_EQ(Column(r, "Lap_OUT"), (QStringList{QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("60")}));

    // "Edit Stint" from the menu asks every group; a later end moves the next start.
    Asked.clear();
    // The menu command works on the current row, so the second stint is selected first.
    r->dbgResults->setCurrentIndex(r->DataSource->index(1, 0));
    // The prompts come as start lap, start time, driver, end lap, end time. The start time is
    // cancelled here, and the command still goes on to the remaining questions and applies their
    // answers.
    Answer({QStringLiteral("21"), std::nullopt, QStringLiteral("Yves"), QStringLiteral("45"), QStringLiteral("0:45:00")});
    r->menus().item(QStringLiteral("mnuEditStint"))->trigger();
    EXPECT_EQ(Asked.size(), 5);
    EXPECT_EQ(Stint(1).DriverName, QStringLiteral("Yves"));
    // The new end lap 45 reaches past the next stint's start at 41, so that start moves to 45 + 1
    // = 46 and its start time to the new end, 45 minutes.
    EXPECT_EQ(Stint(2).StartLap, 46);
    EXPECT_EQ(Stint(2).StartTime, 45 * 60000);
    EXPECT_EQ(TableRows(), MemoryRows());
}

TEST_F(StintEditTest, ShiftDoubleClickInsertsAndACancelledInsertChangesNothing)
{
    TfrmStintReport* r = OpenThree();
    ASSERT_TRUE(r);
    // Cancelling the first prompt drops the whole insert: no further question comes and no stint
    // is added. This differs from an edit, where a cancelled prompt only skips its own value.
    Answer({std::nullopt});
    DoubleClick(r, 0, QStringLiteral("Driver"), Qt::ShiftModifier);
    EXPECT_EQ(Asked.size(), 1);
    EXPECT_EQ(StintCount(), 3);

    Asked.clear();
    // The new stint splits X's laps 1–20. Starting at lap 11 after ten minutes, it cuts X back to
    // laps 1–10 and takes 11–20 for W, so four stints remain without a gap.
    Answer({QStringLiteral("11"), QStringLiteral("0:10:00"), QStringLiteral("W"), QStringLiteral("20"), QStringLiteral("0:20:00")});
    DoubleClick(r, 0, QStringLiteral("Driver"), Qt::ShiftModifier);
    // The bound in the prompt is the clicked stint's own start lap, 1: the stint being split keeps
    // at least one lap.
    EXPECT_TRUE(Asked[0].startsWith(QStringLiteral("Insert Stint: StartLap (>1)"))) << Asked[0].toStdString();
    ASSERT_EQ(StintCount(), 4);
    EXPECT_EQ(Stint(1).DriverName, QStringLiteral("W"));
    EXPECT_EQ(Stint(0).EndLap, 10);
    EXPECT_EQ(Stint(0).EndTime, 10 * 60000);
    EXPECT_EQ(r->DataSource->rowCount(), 4);
    EXPECT_EQ(TableRows(), MemoryRows());
}

TEST_F(StintEditTest, DeleteMergesIntoTheStintBeforeKeepingItsDriver)
{
    TfrmStintReport* r = OpenThree();
    ASSERT_TRUE(r);
    // Row 1 is Y's stint, laps 21–40, which has a stint before it to merge into.
    r->dbgResults->setCurrentIndex(r->DataSource->index(1, 0));
    r->menus().item(QStringLiteral("mnuDeleteStint"))->trigger();
    ASSERT_FALSE(Questions.isEmpty());
    EXPECT_EQ(Questions.last(), QStringLiteral("Delete Stint for Car #7 from Lap 21 to Lap 40."));
    ASSERT_EQ(StintCount(), 2);
    // X's stint takes over the end of the deleted one and now runs from lap 1 to 40; Z's is
    // untouched.
    EXPECT_EQ(Stint(0).EndLap, 40);
    EXPECT_EQ(Stint(0).DriverName, QStringLiteral("X"));
    EXPECT_EQ(Stint(0).EndTime, 40 * 60000);
    EXPECT_EQ(Stint(0).EndRank, 3);
    EXPECT_EQ(TableRows(), MemoryRows());
    EXPECT_EQ(r->DataSource->rowCount(), 2);
}

TEST_F(StintEditTest, AStintClosedByTheFeedDuringAPromptIsNotOverwritten)
{
    ModelCar(QStringLiteral("7"), {{"X", 1, 20, 0, 20 * 60000}, {"Y", 21, 0, 20 * 60000, 0}});
    TeamCars = QStringLiteral("7");
    TfrmStintReport* r = Open();
    ASSERT_TRUE(r);
    r->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    r->dbgResults->setCurrentIndex(r->DataSource->index(1, 0));
    // The callback runs at each prompt, so this flag limits the simulated pit stop to the first
    // one.
    bool closed = false;
    Answer({QStringLiteral("22")}, [&closed] {
        if (closed)
            return;
        closed = true;
        // A pit stop comes in while the question is open.
        TStint& s = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, false)].Stints[1];
        s.EndLap = 30;
        s.EndTime = 30 * 60000;
    });
    r->menus().item(QStringLiteral("mnuEditStint"))->trigger();
    // The answer 22 is thrown away because the stint changed after the question was put. The start
    // stays 21, and the end that came in meanwhile, lap 30, survives.
    EXPECT_EQ(Stint(1).StartLap, 21);
    EXPECT_EQ(Stint(1).EndLap, 30);
    EXPECT_TRUE(r->windowTitle().contains(QStringLiteral("nothing was written")));
}

TEST_F(StintEditTest, ExcludeEmptyPitStopsAsksThenRemovesZeroEntries)
{
    TfrmStintReport* r = OpenThree();
    ASSERT_TRUE(r);
    TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("7"), -1, false)];
    // Two zeros in a row and one at the end, so a removal loop that skips the entry after a
    // removed one would leave a zero behind.
    for (int32_t t : {0, 0, 500, 0}) {
        TSectionTimes e;
        e.SectionTime = t;
        c.SectionTimes.append(e);
    }
    r->menus().item(QStringLiteral("mnuExcludeemptyPITLANEstops"))->trigger();
    // One question covers all three removals.
    EXPECT_EQ(Questions.size(), 1);
    const DynArray<TSectionTimes>& left = std::as_const(LiveCompetitors)[FindOrAddCompetitor(QStringLiteral("7"), -1, false)].SectionTimes;
    ASSERT_EQ(left.length(), 1);
    EXPECT_EQ(left[0].SectionTime, 500);
    // The stints themselves are not affected; only the section time entries go.
    EXPECT_EQ(r->DataSource->rowCount(), 3);
}
