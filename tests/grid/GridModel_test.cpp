// The key registry and title matching, the row model, the picture cells, the
// team-car texts outside the grid and the allocation-free text builder.

#include "GridFixture.h"

#include "grid/CellText.h"
#include "grid/ColumnKeys.h"
#include "grid/LogoFiles.h"
#include "grid/ResultsRows.h"
#include "grid/TeamCarGaps.h"
#include "util/TimeFormat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace gridtest;

namespace {

// Gives each test a freshly built race, so a test may change cars, orders and options in place.
// The cars "1", "7", "22" and "44" are competitors 0 to 3, and "7" is the team car.
class GridModel : public ::testing::Test {
protected:
    void SetUp() override { build(Session::Race); }
    void TearDown() override
    {
        // The model and the logo cache are global and outlive the test. A path cached here could
        // point into a temporary folder that is already gone when the next test asks for it.
        ResetModelState();
        ClearLogoCache();
    }

    // Runs a title the way the grid does, binding first and then writing, but into a new cell each
    // time, so no earlier text can show through. The competitor is an index into LiveCompetitors,
    // not a position.
    QString write(QStringView title, int32_t competitor)
    {
        TGridCell cell;
        WriteCell(BindColumn(title), cell, LiveCompetitors[competitor], LiveSessionInfo,
                  ResultsOptions);
        return cell.Text;
    }
};

} // namespace

TEST_F(GridModel, EveryWriterIsReachableFromTheRegistryAndKeysAreUnique)
{
    // Holds function addresses, so aliases that share a writer count once here, while their keys
    // must still differ.
    std::set<TCellWriter> registered;
    std::set<QString> keys;
    for (const TColumnKey& k : ColumnKeys()) {
        EXPECT_TRUE(keys.insert(k.Key.toString()).second) << "duplicate " << k.Key.toString().toStdString();
        ASSERT_NE(k.Writer, nullptr);
        registered.insert(k.Writer);
    }
    // Writers such as those for TOP_ or LAP_ titles have no exact key, so the patterns have to be
    // added before the check below.
    for (const TColumnPattern& p : ColumnPatterns())
        registered.insert(p.Writer);
// LV_CELL_WRITERS applies this macro to each writer in its list. A writer added there without a
// key or a pattern fails with its name in the message.
#define LV_CHECK_WRITER(name) EXPECT_TRUE(registered.count(&name)) << #name;
    LV_CELL_WRITERS(LV_CHECK_WRITER)
#undef LV_CHECK_WRITER
    EXPECT_EQ(ColumnKeys().size(), keys.size());
}

// Writers are compared by address, which shows what a title is bound to without writing a cell.
TEST_F(GridModel, ExactKeysWinOverPatternsAndAliasesShareAWriter)
{
    // Titles that contain "FTime" but are keys of their own.
    EXPECT_EQ(BindColumn(u"2ndFTime").Writer, &WriteSecondFTimeCell);
    EXPECT_EQ(BindColumn(u"FastTime").Writer, &WriteFastTimeCell);
    EXPECT_EQ(BindColumn(u"NTFTime").Writer, &WriteNTFTimeCell);
    EXPECT_FALSE(BindColumn(u"FastTime").IsPattern);
    EXPECT_EQ(BindColumn(u"LapsDown").Writer, BindColumn(u"LD").Writer);
    EXPECT_EQ(BindColumn(u"LapTime").Writer, BindColumn(u"LastTime").Writer);
    EXPECT_EQ(BindColumn(u"Sec").Writer, BindColumn(u"CurrentSection").Writer);
    EXPECT_EQ(BindColumn(u"Line").Writer, BindColumn(u"LastLine").Writer);
    EXPECT_EQ(BindColumn(u"SecSpd").Writer, BindColumn(u"SectionSpeed").Writer);
    // Keys compare case-sensitively.
    EXPECT_EQ(BindColumn(u"laps").Writer, nullptr);
}

TEST_F(GridModel, PatternTitlesCarryTheirNumber)
{
    // For the section patterns the number is an index from 0 into the track's sections, so
    // "BL_Trap" gives 1 and "s3" gives 2; for the others it is the number in the title. "LAP_ 12 "
    // shows that blanks around it are ignored. The section titles need the track that the fixture
    // builds.
    const struct {
        const char16_t* title;
        TPatternKind kind;
        int32_t number;
    } cases[] = {
        {u"3rdFTime", TPatternKind::NthFastestLap, 3},
        {u"11thFTime", TPatternKind::NthFastestLap, 11},
        {u"LAP_ 12 ", TPatternKind::LapN, 12},
        {u"LRank_7", TPatternKind::LapRankN, 7},
        {u"QRank_2", TPatternKind::QualifyingLapRankN, 2},
        {u"TOP_5", TPatternKind::TopLapsAverage, 5},
        {u"s3", TPatternKind::SectionName, 2}, // section names ignore case
        {u"BL_Trap", TPatternKind::BestLapSection, 1},
        {u"BLD_S1", TPatternKind::BestLapSectionDelta, 0},
        {u"BS_S3", TPatternKind::BestSection, 2},
        {u"BSD_Trap", TPatternKind::BestSectionDelta, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.title).toStdString());
        const TColumnBinding b = BindColumn(QStringView(c.title));
        ASSERT_TRUE(b.IsPattern);
        EXPECT_EQ(b.Pattern, c.kind);
        EXPECT_EQ(b.Number, c.number);
    }
    // A percentage stays a percentage in the binding, because the number of laps it stands for
    // depends on the car and is worked out when the cell is written.
    const TColumnBinding top = BindColumn(u"TOP_10%");
    EXPECT_TRUE(top.PercentOfLaps);
    EXPECT_DOUBLE_EQ(top.Percent, 10.0);
    // Unreadable numbers and unknown titles give an empty cell.
    for (const char16_t* title : {u"FTime", u"LAP_", u"LAP_x", u"TOP_abc", u"TOP_x%", u"BL_Nowhere", u"BL_", u""})
        EXPECT_EQ(BindColumn(QStringView(title)).Writer, nullptr) << QString::fromUtf16(title).toStdString();
}

TEST_F(GridModel, TopPercentCountsFromEachCarsLaps)
{
    // 10 % of 23 laps is 2.3, so 2 laps; of 3 laps 0.3, at least 1.
    TCompetitorInfo& c = LiveCompetitors[0];
    // Only the lap count changes; the car's list of fastest laps stays as it is. The two fastest
    // are 88000 and 89500, so averaging one lap too many or too few would change the text.
    c.Laps = 23;
    EXPECT_EQ(write(u"TOP_10%", 0), write(u"TOP_2", 0));
    c.Laps = 3;
    EXPECT_EQ(write(u"TOP_10%", 0), write(u"TOP_1", 0));
}

TEST_F(GridModel, RowsReportOnlyTheCellsThatChanged)
{
    TResultsColumns columns;
    // Pace stands beside LastTime because it also depends on the last lap, so one change to the
    // model must mark two cells.
    columns.setTitles({QStringLiteral("P"), QStringLiteral("Name"), QStringLiteral("LastTime"),
                       QStringLiteral("Pace"), QStringLiteral("Unknown")});
    TResultsRow row;
    // The row starts without cells. The write brings it to one cell per column, and each cell that
    // gets a text counts as changed.
    TRowWriteResult first = WriteResultRow(row, columns, LiveCompetitors[1], LiveSessionInfo);
    EXPECT_EQ(first.ChangedCells, 4); // the unknown title stays empty
    EXPECT_EQ(first.FirstErrorColumn, -1);
    ASSERT_EQ(row.Cells.size(), 5u);
    EXPECT_EQ(row.Cells[2].Text, QStringLiteral("91.000"));

    // A plain pointer, not a copy of the QString: a copy would share the buffer and force the next
    // write to allocate a new one, which would defeat the check below.
    const QChar* storage = row.Cells[2].Text.constData();
    EXPECT_EQ(WriteResultRow(row, columns, LiveCompetitors[1], LiveSessionInfo).ChangedCells, 0);

    // Turns 91.000 into 92.500, which has the same number of characters; the storage check further
    // down depends on that.
    LiveCompetitors[1].LastLapTime = 92500;
    const TRowWriteResult third = WriteResultRow(row, columns, LiveCompetitors[1], LiveSessionInfo);
    EXPECT_EQ(third.ChangedCells, 2); // LastTime and Pace
    EXPECT_TRUE(row.Cells[2].Changed);
    EXPECT_TRUE(row.Cells[3].Changed);
    EXPECT_FALSE(row.Cells[1].Changed);
    EXPECT_EQ(row.Cells[2].Text, QStringLiteral("92.500"));
    // A text of the same length is written into the storage the cell had.
    EXPECT_EQ(row.Cells[2].Text.constData(), storage);

    // Clearing counts changes in the same way: four cells lose their text, and the one for the
    // unknown title was empty already.
    const TRowWriteResult cleared = ClearResultRow(row, columns);
    EXPECT_EQ(cleared.ChangedCells, 4);
    EXPECT_TRUE(row.Cells[1].Text.isEmpty());
}

TEST_F(GridModel, AFailingColumnIsReportedAndTheRestOfTheRowIsWritten)
{
    // A road position between car 1 and the team car names no car.
    Scoreboards[8][2].CompetitorIndex = 99;
    // 99 is past the four competitors, so looking up that road position fails. AheadUs comes
    // first, to show that a failure does not stop the columns after it.
    TResultsColumns columns;
    columns.setTitles({QStringLiteral("AheadUs"), QStringLiteral("TrackGap2Us"), QStringLiteral("Nr")});
    ResultsOptions.LiveGapOnTrack = true;
    TResultsRow row;
    // The old text is put in beforehand to show that a failing cell is emptied and does not go on
    // showing its last value.
    row.Cells.resize(3);
    row.Cells[0].Text = QStringLiteral("old");
    const TRowWriteResult r = WriteResultRow(row, columns, LiveCompetitors[0], LiveSessionInfo);
    // Columns count from 0, and -1 stands for no error, so 0 means that the very first column
    // failed.
    EXPECT_EQ(r.FirstErrorColumn, 0);
    EXPECT_TRUE(row.Cells[0].Text.isEmpty());
    EXPECT_TRUE(row.Cells[1].Text.isEmpty());
    EXPECT_EQ(row.Cells[2].Text, QStringLiteral("1"));
}

TEST_F(GridModel, TeamCarTextsForOtherWindows)
{
    // Negative means ahead of the team car: car "1" leads it by 5 s.
    EXPECT_EQ(GetGapToTeamCarText(LiveCompetitors[0]), QStringLiteral("-5.000"));
    // The team car is first on the road and car "1" follows 1.500 s behind. Seen the other way
    // round the lap, car "1" is ahead by the rest of the team car's last lap: 91.000 - 1.500 =
    // 89.500.
    EXPECT_EQ(GetTimeAheadOfTeamCarText(LiveCompetitors[0]), QStringLiteral("89.500"));
    EXPECT_EQ(GetTrackGapToTeamCarText(LiveCompetitors[1], false), QStringLiteral("-"));

    // Behind: a road position without a car starts the sum again; ahead
    // cannot be formed across it.
    LiveCompetitors[2].Status = QStringLiteral("Active");
    Scoreboards[8][2].CompetitorIndex = -1;
    // This is car "22"'s own GapOnTrack of 4000; the 1500 of car "1" is not in it. The -1 marks a
    // position without a car and is no error here, unlike the 99 in the test above.
    EXPECT_EQ(GetTimeBehindTeamCarText(LiveCompetitors[2]), QStringLiteral("4.000"));
    TCellText t;
    // The Append form reports the failure through its result, while the Get form can only return
    // an empty text.
    EXPECT_FALSE(AppendTimeAheadOfTeamCarText(t, LiveCompetitors[2], ResultsOptions));
    EXPECT_EQ(GetTimeAheadOfTeamCarText(LiveCompetitors[2]), QString());

    // A team car without a completed lap gives empty texts.
    LiveCompetitors[1].Laps = 0;
    EXPECT_EQ(GetGapToTeamCarText(LiveCompetitors[0]), QString());
    EXPECT_EQ(GetTimeBehindTeamCarText(LiveCompetitors[0]), QString());
}

TEST_F(GridModel, OnRoadGapsBeyondThirtyTwoBitsFail)
{
    // The cast comes before the shift because 1 << 40 does not fit an int. The lap time is then
    // far above 2147483647, the largest 32-bit value.
    LiveCompetitors[1].LastLapTime = int64_t(1) << 40;
    TCellText t;
    EXPECT_FALSE(AppendTimeAheadOfTeamCarText(t, LiveCompetitors[0], ResultsOptions));
}

TEST_F(GridModel, OutingLapFactorIsCorrectedWhereItIsSet)
{
    // The setter raises anything below 1 to 1 and leaves larger factors alone.
    SetOutingLapFactor(ResultsOptions, 0);
    EXPECT_EQ(ResultsOptions.OutingLapFactor, 1);
    SetOutingLapFactor(ResultsOptions, -4);
    EXPECT_EQ(ResultsOptions.OutingLapFactor, 1);
    SetOutingLapFactor(ResultsOptions, 3);
    EXPECT_EQ(ResultsOptions.OutingLapFactor, 3);
    // The writer reads a factor set around the setter without changing it.
    ResultsOptions.OutingLapFactor = 0;
    // Car "7" has run ten laps without a stop, and a factor of 0 is read as 1, which gives one bar
    // per lap.
    EXPECT_EQ(write(u"Outing Laps", 1), QStringLiteral("||||||||||"));
    EXPECT_EQ(ResultsOptions.OutingLapFactor, 0);
}

TEST_F(GridModel, LogoComesFromTheLogoFolderOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("images")));
    // secret.png really exists one level above the logo folder. The name "../secret" would
    // therefore find a file if it were followed, so an empty result below shows that the name was
    // refused, not that the file was absent.
    for (const char* name : {"images/Zed.png", "secret.png"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
    }
    ProgramFolder = dir.path() + u'/';

    TGridCell cell;
    const TColumnBinding make = BindColumn(u"Make");
    WriteCell(make, cell, LiveCompetitors[0], LiveSessionInfo, ResultsOptions);
    EXPECT_EQ(cell.Picture, TCellPicture::Logo);
    // The expected path is cleaned too, so that a different spelling of the temporary folder does
    // not fail the comparison.
    EXPECT_EQ(cell.PicturePath, QDir::cleanPath(dir.filePath(QStringLiteral("images/Zed.png"))));
    EXPECT_EQ(cell.Text, QStringLiteral("Zed")); // kept for a picture that cannot be loaded

    // Names from the feed that would leave the folder find nothing.
    for (const char* name : {"../secret", "..", "a/../../secret", "..\\secret", "C:secret", "Ze\x01d"}) {
        LiveCompetitors[0].Make = QString::fromLatin1(name);
        WriteCell(make, cell, LiveCompetitors[0], LiveSessionInfo, ResultsOptions);
        // The cell still held the logo from the write before the loop, so this also shows that a
        // refused name removes the old picture.
        EXPECT_EQ(cell.Picture, TCellPicture::None) << name;
        EXPECT_TRUE(cell.PicturePath.isEmpty()) << name;
    }
    EXPECT_FALSE(IsPlainLogoName(u"../x"));
    // Two dots inside a name do not lead out of the folder, so they are allowed.
    EXPECT_TRUE(IsPlainLogoName(u"Make..Two"));

    // The same cell bound to a text column loses its picture.
    LiveCompetitors[0].Make = QStringLiteral("Zed");
    // Puts the logo back first; otherwise the cell would have no picture to lose in the next
    // write.
    WriteCell(make, cell, LiveCompetitors[0], LiveSessionInfo, ResultsOptions);
    ASSERT_EQ(cell.Picture, TCellPicture::Logo);
    WriteCell(BindColumn(u"Team"), cell, LiveCompetitors[0], LiveSessionInfo, ResultsOptions);
    EXPECT_EQ(cell.Picture, TCellPicture::None);
    EXPECT_TRUE(cell.Changed);
}

TEST_F(GridModel, HybridBarLayout)
{
    TGridCell cell;
    WriteCell(BindColumn(u"HybridG"), cell, LiveCompetitors[1], LiveSessionInfo, ResultsOptions);
    ASSERT_EQ(cell.Picture, TCellPicture::HybridBar);
    // The bar is drawn from the values in cell.Hybrid, so the cell carries no text.
    EXPECT_TRUE(cell.Text.isEmpty());
    EXPECT_TRUE(cell.Hybrid.RegenActive);

    THybridBar bar;
    bar.PctRemain = 35;
    // 35 % of ten segments is 3.5, which comes out as four filled ones. In a width of 105 the
    // segments are 10 pixels apart and the last ends at 100 with the frame, leaving the odd 5
    // pixels unused. The last argument selects the black background instead of the white one.
    THybridBarLayout l = LayoutHybridBar(bar, 105, 20, false);
    int filled = 0;
    for (const THybridSegment& s : l.Segments)
        filled += s.Filled ? 1 : 0;
    EXPECT_EQ(filled, 4);
    EXPECT_EQ(l.Background32, 0xFFFFFFFFu);
    EXPECT_EQ(l.FrameRight, 100);
    EXPECT_EQ(l.FrameBottom, 18);
    EXPECT_EQ(l.Segments[0].Left, 2);
    EXPECT_EQ(l.Segments[0].Right, 10);
    EXPECT_EQ(l.Segments[9].Right, 100);
    EXPECT_EQ(l.Segments[0].Color32, 0xFFFF0000u); // red, yellow, orange, green, aqua
    EXPECT_EQ(l.Segments[9].Color32, 0xFF00FFFFu);

    // While deploying, the segments all take the deploy colour in place of the scale from red to
    // aqua, and 100 % fills all ten.
    bar.DeployActive = true;
    bar.PctRemain = 100;
    l = LayoutHybridBar(bar, 105, 20, true);
    EXPECT_EQ(l.Background32, 0xFF000000u);
    for (const THybridSegment& s : l.Segments) {
        EXPECT_TRUE(s.Filled);
        EXPECT_EQ(s.Color32, bar.DeployColor32);
    }
}

TEST(CellText, TimeValueMatchesTheProgramsFormatter)
{
    SetDecimalSeparator(QChar(u'.'));
    // The cell text builder has its own formatting code and must agree with FormatTimeValue(). The
    // values sit where that is hardest: 59.6 and 3599.9995 round up into the next minute or hour,
    // -1.25 has a sign, and 90061 is one second past a day, an hour and a minute.
    for (double seconds : {0.0, 0.4996, 7.0, 59.6, 83.456, -1.25, 3599.9995, 3723.5, 90061.0, 200000.25}) {
        for (int decimals : {0, 1, 3, 4}) {
            for (bool compact : {true, false}) {
                TCellText t;
                t.appendTimeValue(compact, decimals, seconds);
                EXPECT_EQ(t.view().toString(), FormatTimeValue(compact, decimals, seconds))
                    << seconds << " " << decimals << " " << compact;
            }
        }
    }
}

TEST(CellText, FixedNotation)
{
    SetDecimalSeparator(QChar(u'.'));
    // Decimals fix the length after the point, while the significant digits limit how many carry a
    // value. 123456789 has nine digits before the point, more than the seven allowed, so it
    // changes to the exponent form.
    const struct {
        double value;
        int decimals;
        int significant;
        const char* text;
    } cases[] = {
        {83.456, 3, 7, "83.456"},
        {-1.25, 3, 7, "-1.250"},
        {12345.6789, 3, 7, "12345.680"}, // seven significant digits, then zeros
        {-0.0001, 3, 7, "0.000"},        // no sign on a zero
        {0.000123456789, 6, 7, "0.000123"},
        {123456789.0, 3, 7, "1.234568E+08"},
        {56.5, 0, 15, "57"},             // halves away from zero
        {-2.5, 0, 15, "-3"},
        {9.9996, 3, 7, "10.000"},
        {1e16, 2, 18, "10000000000000000.00"},
        {1.0 / 3.0, 2, 15, "0.33"},
    };
    for (const auto& c : cases) {
        TCellText t;
        t.appendFixed(c.value, c.decimals, c.significant);
        EXPECT_EQ(t.view().toString().toStdString(), c.text) << c.value;
    }
    // The separator is a global setting that the builder reads, so the test sets the point again
    // at its end for the tests that follow.
    SetDecimalSeparator(QChar(u','));
    TCellText t;
    t.appendFixed(83.456, 3, 7);
    EXPECT_EQ(t.view().toString(), QStringLiteral("83,456"));
    SetDecimalSeparator(QChar(u'.'));
}

TEST(CellText, LongTextsAreCut)
{
    TCellText t;
    // Far longer than the buffer, which has a fixed size: the text is cut at kCapacity, and the
    // number appended to the full buffer adds nothing.
    t.append(QString(1000, u'x'));
    EXPECT_EQ(t.size(), TCellText::kCapacity);
    t.appendInt(5);
    EXPECT_EQ(t.size(), TCellText::kCapacity);
    // The control character \x01 goes along with the blanks, the tab and the line end.
    EXPECT_EQ(TrimBlanks(u" \t\x01 ab \n"), QStringView(u"ab"));
}
