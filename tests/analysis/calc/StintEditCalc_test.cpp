/*
 * Checks how typed stint answers are read, how an edit or insert is asked for step by step, and
 * how the result spreads through a list of stints. Context supplies the session clock and the
 * known pit crossings, while Script plays the user: it hands out queued answers and records each
 * caption, prompt and default. Asking yields a new stint or nothing. The list changes in a second
 * step, where ApplyStintFields or InsertStintAfter must come before ApplyNeighbourRules, because
 * the neighbours are worked out from the stint already in the list.
 */
#include "analysis/calc/StintEditCalc.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace {

// One hour in milliseconds, which are also the ticks of the contexts here, since their resolution
// is 1.
constexpr int32_t kHour = 3600000;

TStint Stint(const char* driver, int32_t startLap, int32_t endLap, int32_t start, int32_t end, int32_t endRank = 0)
{
    TStint s;
    s.DriverName = QString::fromLatin1(driver);
    s.StartLap = startLap;
    s.EndLap = endLap;
    s.StartTime = start;
    s.EndTime = end;
    // Small fixed markers, far from the day numbers around 45000 that a computed time of day
    // gives, so a recalculated field can be told from an untouched one.
    s.StartTOD = 1;
    s.EndTOD = 2;
    s.EndRank = endRank;
    return s;
}

// A session that started at 23:00 on day 45000, resolution 1, and the pit crossings given.
TStintEditContext Context(std::map<int32_t, int32_t> pitOut = {}, std::map<int32_t, int32_t> pitIn = {})
{
    TStintEditContext c;
    c.Session.TimeResolution = 1;
    // One hour before midnight, so that stint times of an hour or more fall on the next day. The
    // start is given both as ticks of the day and as a day number, and the two have to agree.
    c.Session.StartTime = 23 * kHour;
    c.Session.StartDateTime = 45000 + 23.0 / 24;
    // The map is captured by value because the function object outlives this call's parameters. A
    // lap that is not in the map gives no value, which means that no crossing is known, not a
    // crossing at 0.
    c.PitOut = [pitOut](int32_t lap) -> std::optional<int32_t> {
        const auto it = pitOut.find(lap);
        return it == pitOut.end() ? std::nullopt : std::optional<int32_t>(it->second);
    };
    c.PitIn = [pitIn](int32_t lap) -> std::optional<int32_t> {
        const auto it = pitIn.find(lap);
        return it == pitIn.end() ? std::nullopt : std::optional<int32_t>(it->second);
    };
    return c;
}

// Answers in order; none is Cancel, a missing answer takes the default. Keeps what was asked.
struct Script {
    std::deque<std::optional<QString>> Answers;
    QStringList Prompts;
    QStringList Defaults;
    QStringList Captions;
    TStintAsker asker()
    {
        // The callback holds a pointer to this Script, so the Script must outlive it and must not
        // be moved while it is in use.
        return [this](const QString& caption, const QString& prompt, const QString& text) -> std::optional<QString> {
            Captions << caption;
            Prompts << prompt;
            Defaults << text;
            if (Answers.empty())
                return text;
            // Copied before the pop, which destroys the front element.
            std::optional<QString> a = Answers.front();
            Answers.pop_front();
            return a;
        };
    }
};

} // namespace

TEST(StintAnswers, TicksAndLaps)
{
    EXPECT_EQ(StintTimeAnswer(QStringLiteral("1:00.5"), 1), 60500);
    // The resolution multiplies the result: 60500 ms at 10 ticks each are 605000.
    EXPECT_EQ(StintTimeAnswer(QStringLiteral("1:00.5"), 10), 605000);
    EXPECT_EQ(StintTimeAnswer(QString(), 1), 0); // empty reads as 0
    EXPECT_FALSE(StintTimeAnswer(QStringLiteral("abc"), 1));
    // 1000 hours are 3600000000 ms, above the 2147483647 that fits, and the answer is refused
    // instead of wrapping round.
    EXPECT_FALSE(StintTimeAnswer(QStringLiteral("1000:00:00"), 1)); // beyond 32 bits
    EXPECT_EQ(StintLapAnswer(QStringLiteral(" 42 ")), 42);
    // Unlike an empty time, an empty lap is no answer. Spaces around the number are accepted,
    // trailing letters are not.
    EXPECT_FALSE(StintLapAnswer(QString()));
    EXPECT_FALSE(StintLapAnswer(QStringLiteral("4x")));
}

TEST(AskStintEdit, TimeOfDayBeforeTheSessionStartIsTheNextDay)
{
    const TStint s = Stint("X", 10, 20, 10 * 60000, kHour);
    Script script;
    script.Answers = {QStringLiteral("10"), QStringLiteral("00:30:00")};
    const std::optional<TStint> e = AskStintEdit(s, QStringLiteral("TOD_IN"), Context(), script.asker());
    ASSERT_TRUE(e);
    // 00:30 lies before the 23:00 start, so it counts as 24:30, which is 1.5 hours into the
    // session. StartTOD gets the matching day number, just past 45001.
    EXPECT_EQ(e->StartTime, kHour + kHour / 2);
    EXPECT_DOUBLE_EQ(e->StartTOD, 45000 + 23.0 / 24 + 1.5 / 24);
    EXPECT_EQ(script.Prompts, (QStringList{QStringLiteral("StartLap"), QStringLiteral("TOD Start Time (Pit Out for Lap 10)")}));
    EXPECT_EQ(script.Captions.first(), QStringLiteral("Edit Stint"));
    // The stint's own time of day, reduced to the day: 23:10.
    EXPECT_EQ(script.Defaults[1], QStringLiteral("23:10:00.000"));

    // The insert keeps the time negative.
    Script insert;
    insert.Answers = {QStringLiteral("10"), QStringLiteral("00:30:00")};
    const std::optional<TStint> i = AskStintInsert(s, Context(), insert.asker());
    ASSERT_TRUE(i);
    // No day is added here: 0:30 minus 23:00 gives -22.5 hours.
    EXPECT_EQ(i->StartTime, -(22 * kHour + kHour / 2));
    EXPECT_EQ(insert.Prompts.first(), QStringLiteral("StartLap (>10)"));
    EXPECT_EQ(insert.Captions.first(), QStringLiteral("Insert Stint"));
}

TEST(AskStintEdit, TheDefaultFollowsAChangedLapsPitCrossing)
{
    const TStint s = Stint("X", 10, 20, 10 * 60000, kHour);
    // Unchanged lap: the stint's own time, though the lap has a pit-out time.
    Script same;
    // Lap 10 has a pit-out at 5 minutes, but the lap answer was left at its default, so the
    // stint's own 10 minutes are offered.
    AskStintEdit(s, QStringLiteral("Elapsed_IN"), Context({{10, 5 * 60000}, {12, 15 * 60000}}), same.asker());
    EXPECT_EQ(same.Defaults[1], QStringLiteral("00:10:00.000"));
    EXPECT_EQ(same.Prompts[1], QStringLiteral("Elapsed Start Time (Pit Out for Lap 10)"));
    // A new lap with a pit-out time offers that time, as a time of day for the time-of-day prompt.
    Script moved;
    // Only the lap is answered. The time prompt then takes its default, which has to be read back
    // correctly: 23:00 plus 15 minutes is shown as 23:15 and returns as 15 minutes.
    moved.Answers = {QStringLiteral("12")};
    const std::optional<TStint> e = AskStintEdit(s, QStringLiteral("Lap_IN"), Context({{12, 15 * 60000}}), moved.asker());
    EXPECT_EQ(moved.Defaults[1], QStringLiteral("23:15:00.000"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->StartLap, 12);
    EXPECT_EQ(e->StartTime, 15 * 60000);
}

TEST(AskStintEdit, ColumnsChooseThePromptsAndCancelRules)
{
    const TStint s = Stint("X", 10, 20, 10 * 60000, kHour);
    struct Case {
        const char* column;
        QStringList prompts;
    };
    // The column decides which fields are asked: an empty one asks for all five, an IN or OUT
    // column for the lap and time of that end. A column without editable fields asks nothing and
    // still returns the stint.
    const Case cases[] = {
        {"", {"StartLap", "TOD Start Time (Pit Out for Lap 10)", "Driver", "EndLap", "TOD End Time (Pit In for Lap 20)"}},
        {"Driver", {"Driver"}},
        {"Elapsed_OUT", {"EndLap", "Elapsed End Time (Pit In for Lap 20)"}},
        {"TOD_OUT", {"EndLap", "TOD End Time (Pit In for Lap 20)"}},
        {"Car", {}},
    };
    for (const Case& c : cases) {
        Script script;
        const std::optional<TStint> e = AskStintEdit(s, QString::fromLatin1(c.column), Context(), script.asker());
        EXPECT_EQ(script.Prompts, c.prompts) << c.column;
        ASSERT_TRUE(e);
        // Every default taken back as typed leaves the stint as it was.
        EXPECT_EQ(e->StartTime, s.StartTime) << c.column;
        // The time-of-day end is the hard case: one hour after 23:00 is midnight, so the text
        // offered lies before the session start and must be moved to the next day to give 3600000
        // again.
        EXPECT_EQ(e->EndTime, s.EndTime) << c.column;
        EXPECT_EQ(e->EndLap, s.EndLap) << c.column;
    }
    // Cancel on the first prompt ends the command; a later one keeps its field.
    Script cancelled;
    cancelled.Answers = {std::nullopt};
    EXPECT_FALSE(AskStintEdit(s, {}, Context(), cancelled.asker()));
    // Nothing more is asked after the first prompt is cancelled.
    EXPECT_EQ(cancelled.Prompts.size(), 1);
    Script later;
    // In prompt order: start lap 11, Cancel for its time, driver Y, then an unreadable end lap and
    // an unreadable end time.
    later.Answers = {QStringLiteral("11"), std::nullopt, QStringLiteral("Y"), QStringLiteral("bad"), QStringLiteral("x")};
    const std::optional<TStint> e = AskStintEdit(s, {}, Context(), later.asker());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->StartLap, 11);
    EXPECT_EQ(e->StartTime, s.StartTime);
    EXPECT_EQ(e->DriverName, QStringLiteral("Y"));
    EXPECT_EQ(e->EndLap, 20);       // not a number: kept
    EXPECT_EQ(e->EndTime, s.EndTime); // unreadable: kept
    Script insert;
    insert.Answers = {std::nullopt};
    EXPECT_FALSE(AskStintInsert(s, Context(), insert.asker()));
}

TEST(ApplyNeighbourRules, OnlyTheDirectNeighboursFollow)
{
    DynArray<TStint> st;
    st.append(Stint("A", 1, 20, 0, 20 * 60000));
    st.append(Stint("B", 21, 40, 20 * 60000, 40 * 60000));
    st.append(Stint("C", 41, 60, 40 * 60000, 60 * 60000));
    st.append(Stint("D", 61, 80, 60 * 60000, 80 * 60000));
    // B now starts at lap 18 and ends at lap 45; the pit-in of lap 17 is known.
    TStint b = st[1];
    // B grows from laps 21-40 to 18-45 and so overlaps both A and C, which have to give way.
    b.StartLap = 18;
    b.StartTime = 17 * 60000;
    b.EndLap = 45;
    b.EndTime = 45 * 60000;
    ApplyStintFields(st, 1, b);
    ApplyNeighbourRules(st, 1, Context({}, {{17, 16 * 60000 + 500}}));
    EXPECT_EQ(st[0].EndLap, 17);
    // The known pit-in of lap 17 wins over B's start at 17 minutes. The time of day is
    // recalculated from the same value.
    EXPECT_EQ(st[0].EndTime, 16 * 60000 + 500);
    EXPECT_DOUBLE_EQ(st[0].EndTOD, 45000 + 23.0 / 24 + (16 * 60000 + 500) / 86400000.0);
    EXPECT_EQ(st[2].StartLap, 46);
    // Without a pit-out for lap 46, C starts at the moment B ends.
    EXPECT_EQ(st[2].StartTime, 45 * 60000); // no pit-out time known
    EXPECT_EQ(st[3].StartLap, 61);        // beyond the direct neighbour: unchanged

    // The first stint has no previous, the last no next.
    DynArray<TStint> two;
    two.append(Stint("A", 1, 20, 0, 20 * 60000));
    two.append(Stint("B", 21, 40, 20 * 60000, 40 * 60000));
    TStint a = two[0];
    a.StartLap = 0;
    a.EndLap = 25;
    a.EndTime = 25 * 60000;
    ApplyStintFields(two, 0, a);
    ApplyNeighbourRules(two, 0, Context());
    // The edited stint ends at lap 25, so the next one starts at 26.
    EXPECT_EQ(two[1].StartLap, 26);
    TStint last = two[1];
    last.EndLap = 99;
    ApplyStintFields(two, 1, last);
    ApplyNeighbourRules(two, 1, Context());
    EXPECT_EQ(two[0].EndLap, 25);
    EXPECT_EQ(two.length(), 2);

    // An insert of an unchanged copy: the selected stint ends where it starts.
    DynArray<TStint> one;
    one.append(Stint("A", 1, 20, 60000, 20 * 60000));
    InsertStintAfter(one, 0, one[0]);
    ApplyNeighbourRules(one, 1, Context());
    EXPECT_EQ(one.length(), 2);
    // The copy starts at lap 1, so the stint before it ends at lap 1 - 1 = 0, and with no pit-in
    // known its end time is the copy's start, 60000.
    EXPECT_EQ(one[0].EndLap, 0);
    EXPECT_EQ(one[0].EndTime, 60000);
}

TEST(DeleteStintAt, MergesWithANeighbourOrRemoves)
{
    // Builds a fresh list for each case, since every delete changes it. Y's end values differ from
    // X's, which shows whose end survives a merge.
    const auto abc = [] {
        DynArray<TStint> st;
        st.append(Stint("X", 1, 20, 0, 20 * 60000, 5));
        st.append(Stint("Y", 21, 40, 20 * 60000, 40 * 60000, 3));
        st.append(Stint("Z", 41, 60, 40 * 60000, 60 * 60000, 2));
        st[1].EndTOD = 7;
        return st;
    };
    DynArray<TStint> st = abc();
    // A stint with neighbours on both sides goes into the previous one, which takes over its end
    // lap, time, time of day and rank.
    EXPECT_EQ(StintDeleteCase(st, 1), TStintDeleteCase::MergeIntoPrevious);
    DeleteStintAt(st, 1);
    ASSERT_EQ(st.length(), 2);
    EXPECT_EQ(st[0].StartLap, 1);
    EXPECT_EQ(st[0].EndLap, 40);
    EXPECT_EQ(st[0].DriverName, QStringLiteral("X")); // the stint that stays keeps its driver
    EXPECT_EQ(st[0].EndTime, 40 * 60000);
    EXPECT_DOUBLE_EQ(st[0].EndTOD, 7);
    EXPECT_EQ(st[0].EndRank, 3);
    EXPECT_EQ(st[1].DriverName, QStringLiteral("Z"));

    st = abc();
    // The first stint has no previous, so Y takes over its start and keeps its own end and driver.
    EXPECT_EQ(StintDeleteCase(st, 0), TStintDeleteCase::MergeIntoNext);
    DeleteStintAt(st, 0);
    ASSERT_EQ(st.length(), 2);
    EXPECT_EQ(st[0].StartLap, 1);
    EXPECT_EQ(st[0].StartTime, 0);
    EXPECT_EQ(st[0].EndLap, 40);
    EXPECT_EQ(st[0].DriverName, QStringLiteral("Y"));

    st = abc();
    // A next stint with start lap 0 is not merged into, so the first stint is simply removed.
    st[1].StartLap = 0;
    EXPECT_EQ(StintDeleteCase(st, 0), TStintDeleteCase::Remove);
    DeleteStintAt(st, 0);
    ASSERT_EQ(st.length(), 2);
    EXPECT_EQ(st[0].DriverName, QStringLiteral("Y"));

    DynArray<TStint> only;
    only.append(Stint("X", 1, 0, 0, 0));
    DeleteStintAt(only, 0);
    EXPECT_TRUE(only.isEmpty());
}

TEST(RemoveZeroSectionTimes, RunsAndAllZeroListsGo)
{
    const auto list = [](std::initializer_list<int32_t> times) {
        DynArray<TSectionTimes> s;
        for (int32_t t : times) {
            TSectionTimes e;
            e.SectionTime = t;
            s.append(e);
        }
        return s;
    };
    // Runs of two and three zeros and a single one at the end: a removal that stepped past the
    // element sliding into the freed place would leave zeros behind.
    DynArray<TSectionTimes> s = list({0, 0, 5, 0, 0, 0, 7, 0});
    EXPECT_TRUE(RemoveZeroSectionTimes(s));
    ASSERT_EQ(s.length(), 2);
    EXPECT_EQ(s[0].SectionTime, 5);
    EXPECT_EQ(s[1].SectionTime, 7);
    DynArray<TSectionTimes> zeros = list({0, 0, 0});
    EXPECT_TRUE(RemoveZeroSectionTimes(zeros));
    EXPECT_TRUE(zeros.isEmpty());
    // Only an exact 0 is removed, so the negative time stays, and the result false reports that
    // nothing changed.
    DynArray<TSectionTimes> none = list({3, -1});
    EXPECT_FALSE(RemoveZeroSectionTimes(none));
    EXPECT_EQ(none.length(), 2);
}

TEST(FindStint, FirstExactMatch)
{
    TCompetitorInfo c;
    c.Stints.append(Stint("x", 1, 20, 0, 1));
    c.Stints.append(Stint("X", 1, 20, 0, 1));
    c.Stints.append(Stint("X", 1, 20, 0, 1));
    // Index 0 differs only in the case of the driver's name and is skipped, and of the two equal
    // stints after it the first is taken. The "7" is set nowhere on c, so it plays no part in the
    // match.
    EXPECT_EQ(FindStint(c, {QStringLiteral("7"), 1, 20, QStringLiteral("X")}), 1);
    EXPECT_EQ(FindStint(c, {QStringLiteral("7"), 1, 21, QStringLiteral("X")}), -1);
}
