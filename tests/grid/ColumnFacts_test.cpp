// The column registry carries every fact of a key; the editor offers only
// keys that something writes, and the row order is the grids' shared one.

#include "GridFixture.h"

#include "grid/ColumnKeys.h"
#include "grid/RowOrder.h"

#include <gtest/gtest.h>

#include <random>

TEST(ColumnFacts, EveryEditorKeyHasAWriter)
{
    // Keys without a writer are collected first, so one failure names them all.
    QStringList unbound;
    for (const auto& list : {ColumnEditorKeys(), ColumnEditorExtraKeys()}) {
        for (const char* k : list) {
            if (!BindColumn(QString::fromUtf8(k)).Writer)
                unbound << QString::fromUtf8(k);
        }
    }
    EXPECT_TRUE(unbound.isEmpty()) << unbound.join(u' ').toStdString();
}

TEST(ColumnFacts, WidthColourAndPictureAreFactsOfTheKey)
{
    struct Case {
        const char16_t* Key;
        const char16_t* Sample;
        TColumnColor Color;
        bool Picture;
    };
    const Case cases[] = {
        {u"Name", u"XXXXXXXXXXXXXXXXXXXX", TColumnColor::Name, false},
        {u"P", u"000", TColumnColor::Position, false},
        {u"Gap", u"0:00.000", TColumnColor::Plain, false},
        {u"Make", u"", TColumnColor::Contrast, true},
        {u"HybridG", u"", TColumnColor::Plain, true},
        {u"Diff", u"", TColumnColor::Lapped, false},
        {u"Proj.", u"", TColumnColor::Proj, false},
    };
    for (const Case& c : cases) {
        const TColumnKey* key = FindColumnKey(c.Key);
        // Stops the test at an unknown key, as the lines below read through the pointer.
        ASSERT_NE(key, nullptr) << QString::fromUtf16(c.Key).toStdString();
        EXPECT_EQ(key->WidthSample.toString(), QString::fromUtf16(c.Sample));
        EXPECT_EQ(key->Color, c.Color);
        EXPECT_EQ(key->Picture, c.Picture);
    }
    // Pattern titles bind to no key: they have no colour rule of their own.
    EXPECT_EQ(BindColumn(u"LAP_3").Key, nullptr);
}

namespace {

// A small set of cars with the score lists a row order is built from. input() hands out pointers
// into it, so the Field must outlive the TRowOrderInput made from it, and a build sees changes
// made to the arrays in between.
struct Field {
    ArrayOfCompetitors Comps;
    TArrayOfScoreboard Order; // position 0 unused
    TArrayOfScoreboard Qualifying;
    TArrayOfScoreboard NonTow;

    // One placeholder in each list makes the index equal to the position: the first car appended
    // after it is position 1.
    Field() { Order.append({}); Qualifying.append({}); NonTow.append({}); }
    // Returns the car's index in Comps, the number that score lists and row operations refer to.
    // The car is in no list until the test appends it.
    int32_t car(const char* number, int32_t rank, const char* cls = "GT", const char* status = "Active")
    {
        TCompetitorInfo c;
        c.CarNumber = QString::fromLatin1(number);
        c.Rank = rank;
        c.ClassName = QString::fromLatin1(cls);
        c.Status = QString::fromLatin1(status);
        return Comps.append(c);
    }
    TRowOrderInput input(TRowOrderMode mode)
    {
        TRowOrderInput in;
        in.Mode = mode;
        in.Competitors = &Comps;
        in.Order = &Order;
        in.Qualifying = &Qualifying;
        in.NonTow = &NonTow;
        return in;
    }
};

// Reduces the operations to pairs of row and competitor index, which compare easily. An index of
// -1 is a cleared row.
std::vector<std::pair<int, int32_t>> ops(const TRowOrder& o)
{
    std::vector<std::pair<int, int32_t>> v;
    for (const TRowOp& op : o.Ops)
        v.emplace_back(op.Row, op.CompetitorIndex);
    return v;
}

} // namespace

TEST(RowOrder, OverallWithClassFilterRepairsWithoutWriting)
{
    Field f;
    const int32_t a = f.car("1", 1);
    const int32_t b = f.car("2", 2, "P2", "In Pit");
    const int32_t c = f.car("3", 3);
    for (int32_t i : {a, b, c})
        f.Order.append({i, 0});
    TRowOrderInput in = f.input(TRowOrderMode::Overall);
    // Car 2 is of class P2 and drops out, so car 3 moves up to row 2 without a gap.
    in.ClassShown = [](const TCompetitorInfo& x) { return x.ClassName == QLatin1String("GT"); };
    const TRowOrder o = BuildResultRowOrder(in, true);
    EXPECT_EQ(ops(o), (std::vector<std::pair<int, int32_t>> {{1, a}, {2, c}}));
    EXPECT_EQ(o.LastRow, 2);
    EXPECT_EQ(o.OnTrack, 2);

    // Position 2 holds the wrong car: the order is repaired, the row cleared, nothing written yet.
    f.Order[2].CompetitorIndex = c;
    // Car 3 now stands at position 2 with rank 3, while car 2 has rank 2, so the expected repair
    // {2, b} puts car 2 back there.
    f.Comps[c].Rank = 3;
    const TRowOrder r = BuildResultRowOrder(f.input(TRowOrderMode::Overall), true);
    ASSERT_EQ(r.OrderRepairs.size(), 1u);
    EXPECT_EQ(r.OrderRepairs[0], (std::pair<int32_t, int32_t> {2, b}));
    EXPECT_EQ(f.Order[2].CompetitorIndex, c);
    // Building and repairing are separate steps: the build reports, and the order changes with
    // this call.
    ApplyRowOrderRepairs(r, f.Comps, f.Order);
    EXPECT_EQ(f.Order[2].CompetitorIndex, b);
}

TEST(RowOrder, QualifyingRanksGivenOnTheWayCountAtOnce)
{
    Field f;
    const int32_t a = f.car("1", 1);
    const int32_t b = f.car("2", 2);
    // Car 2 is left without a qualifying rank although it stands at position 2 of the qualifying
    // list; that position becomes the rank it is given.
    f.Comps[a].QualifyingRank = 1;
    f.Qualifying.append({a, 0});
    f.Qualifying.append({b, 0});
    f.Order.append({a, 0});
    f.Order.append({b, 0});
    const TRowOrder o = BuildResultRowOrder(f.input(TRowOrderMode::QRank), false);
    // b had no qualifying rank: its row is cleared, it is given rank 2, and the
    // second loop (cars without a rank) no longer lists it.
    EXPECT_EQ(ops(o), (std::vector<std::pair<int, int32_t>> {{1, a}, {2, -1}}));
    ASSERT_EQ(o.QualifyingRankFixes.size(), 1u);
    EXPECT_EQ(o.QualifyingRankFixes[0], (std::pair<int32_t, int32_t> {b, 2}));
    // The new rank is in the result and the competitor is untouched, so the build below starts
    // from the same data.
    EXPECT_EQ(f.Comps[b].QualifyingRank, 0);

    const TRowOrder plus = BuildResultRowOrder(f.input(TRowOrderMode::QRankPlus), false);
    EXPECT_TRUE(plus.QRankLapMissing);
    EXPECT_FALSE(plus.CountRows);
}
