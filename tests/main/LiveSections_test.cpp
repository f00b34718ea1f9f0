// The live-sections page: rebuilding the section columns from the track and
// the column options, and both grids filled from a race the simulator serves
// on loopback through the real main window.

#include "RaceFixture.h"

#include "grid/ResultsOptions.h"
#include "main/LiveSections.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SectionBests.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>

namespace {

void SetTrack(std::initializer_list<std::pair<const char*, const char*>> sections)
{
    LiveTrackData.Sections.setLength(0);
    for (const auto& [name, type] : sections) {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.SectionType = QString::fromLatin1(type);
        LiveTrackData.Sections.insert(LiveTrackData.Sections.length(), s);
    }
}

TSectionColumns Leading(QStringList titles)
{
    TSectionColumns c;
    c.Titles = titles;
    for (qsizetype i = 0; i < titles.size(); ++i)
        c.Widths << int(20 + i);
    return c;
}

class SectionColumns : public ::testing::Test {
protected:
    void SetUp() override { ResetModelState(); }
    void TearDown() override { ResetModelState(); }
};

TEST_F(SectionColumns, WidthsFollowTheTypeAndTheOptions)
{
    // name, type, options → value width, delta width (0 hidden, 9 shown)
    struct Case {
        const char* Name;
        const char* Type;
        TSectionColumnOptions Options;
        int Value;
        int Delta;
    };
    TSectionColumnOptions defaults;
    TSectionColumnOptions inOnly;
    inOnly.TrackSections = false;
    inOnly.Intermediates = true;
    inOnly.HideDeltas = false;
    TSectionColumnOptions pitOnly = inOnly;
    pitOnly.Intermediates = false;
    pitOnly.PitSections = true;
    TSectionColumnOptions trackNoHide;
    trackNoHide.HideDeltas = false;
    TSectionColumnOptions onlyDeltas = trackNoHide;
    onlyDeltas.OnlyDeltas = true;
    const Case cases[] = {
        {"S1", "S", defaults, 9, 0},           // default: value shown, every delta hidden
        {"T1", "T", defaults, 0, 0},           // speed sections off
        {"I1", "I", defaults, 0, 0},
        {"S2", "SI", inOnly, 9, 0},            // shown by "I", delta hidden by "S"
        {"P1", "SP", pitOnly, 9, 9},           // "P" counts only as pit
        {"P2", "SP", trackNoHide, 0, 0},       // track sections on, pit off: hidden
        {"STOP", "S", trackNoHide, 0, 9},      // the name hides the value only
        {"LAP", "S", trackNoHide, 0, 9},
        {"Stop", "S", trackNoHide, 9, 9},      // exact and case-sensitive
        {"X1", "Q", trackNoHide, 0, 9},        // no kind letter: value hidden, delta shown
        {"X2", "Q", defaults, 0, 0},
        {"S3", "S", onlyDeltas, 0, 9},         // "Only Deltas" never hides a delta
    };
    for (const Case& k : cases) {
        SetTrack({{k.Name, k.Type}});
        TSectionColumns cols = Leading({QStringLiteral("Nr")});
        RebuildSectionColumns(cols, LiveTrackData.Sections, k.Options, 9);
        ASSERT_EQ(cols.Titles.size(), 3) << k.Name;
        EXPECT_EQ(cols.Titles[1], QString::fromLatin1(k.Name)) << k.Name;
        EXPECT_EQ(cols.Titles[2], QLatin1Char('D') + QString::fromLatin1(k.Name)) << k.Name;
        EXPECT_EQ(cols.Widths[1], k.Value) << k.Name << " " << k.Type;
        EXPECT_EQ(cols.Widths[2], k.Delta) << k.Name << " " << k.Type;
    }
    EXPECT_EQ(SectionWidthSample(0), QStringLiteral("0:00"));
    EXPECT_EQ(SectionWidthSample(3), QStringLiteral("0:00.000"));
    EXPECT_EQ(SectionWidthSample(7), SectionWidthSample(4));
    EXPECT_EQ(SectionWidthSample(-1), QStringLiteral("0:00.0000"));
}

TEST_F(SectionColumns, RebuildingRemovesWhatTheLastRebuildAdded)
{
    SetTrack({{"S1", "S"}, {"Dip", "S"}, {"Lap", "S"}});
    TSectionColumnOptions speed;
    speed.ShowAsSpeed = true;
    TSectionColumns cols = Leading({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Lap"), QString()});
    RebuildSectionColumns(cols, LiveTrackData.Sections, speed, 50);
    const QStringList first = {QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Lap"), QString(),
                               QStringLiteral("S1*"), QStringLiteral("DS1"), QStringLiteral("Dip*"),
                               QStringLiteral("DDip"), QStringLiteral("Lap*"), QStringLiteral("DLap")};
    EXPECT_EQ(cols.Titles, first);
    // "Lap*" and "DLap" lose their markers to "Lap", which is kept: the leading
    // "Lap" column stays, and so do they. Everything else is taken off and added again.
    RebuildSectionColumns(cols, LiveTrackData.Sections, speed, 50);
    // Order: leading columns, the kept "Lap" pair of the first run, then the new six.
    const QStringList expected = {QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Lap"), QString(),
                                  QStringLiteral("Lap*"), QStringLiteral("DLap"), QStringLiteral("S1*"),
                                  QStringLiteral("DS1"), QStringLiteral("Dip*"), QStringLiteral("DDip"),
                                  QStringLiteral("Lap*"), QStringLiteral("DLap")};
    EXPECT_EQ(cols.Titles, expected);
    EXPECT_EQ(cols.Titles.size(), cols.Widths.size());

    // Without a "Lap" section two rebuilds give the same columns, a "D…" section included.
    SetTrack({{"S1", "S"}, {"Dip", "S"}});
    cols = Leading({QStringLiteral("Nr")});
    RebuildSectionColumns(cols, LiveTrackData.Sections, {}, 50);
    const QStringList once = cols.Titles;
    const QList<int> widths = cols.Widths;
    RebuildSectionColumns(cols, LiveTrackData.Sections, {}, 50);
    EXPECT_EQ(cols.Titles, once);
    EXPECT_EQ(cols.Widths, widths);
    EXPECT_EQ(once, (QStringList {QStringLiteral("Nr"), QStringLiteral("S1"), QStringLiteral("DS1"),
                                  QStringLiteral("Dip"), QStringLiteral("DDip")}));
}

TEST_F(SectionColumns, RemovalKeepsTheLastColumnAndLeadingTitlesThatNameNoSection)
{
    SetTrack({{"S1", "S"}, {"S2", "S"}});
    // A leading column named after a section goes; its widths stay in place.
    TSectionColumns cols = Leading({QStringLiteral("S2"), QStringLiteral("Nr"), QStringLiteral("Name")});
    const DynArray<TSectionData> none;
    RebuildSectionColumns(cols, none, {}, 50);
    EXPECT_EQ(cols.Titles, (QStringList {QStringLiteral("Nr"), QStringLiteral("Name")}));
    EXPECT_EQ(cols.Widths, (QList<int> {20, 21}));
    // The last column is never removed, whatever its title names.
    cols = Leading({QStringLiteral("DS1"), QStringLiteral("S1*")});
    RebuildSectionColumns(cols, none, {}, 50);
    EXPECT_EQ(cols.Titles, QStringList {QStringLiteral("S1*")});
    // An empty section list only removes.
    cols = Leading({QStringLiteral("Nr"), QStringLiteral("S1"), QStringLiteral("DS1")});
    RebuildSectionColumns(cols, none, {}, 50);
    EXPECT_EQ(cols.Titles, QStringList {QStringLiteral("Nr")});
}

class LiveSectionsWindow : public RaceTest {
protected:
    // The page below the results dragged open.
    void OpenPage(TfrmMain* w)
    {
        w->resize(1200, 900);
        // The layout the resize asks for, before the splitter is dragged.
        QCoreApplication::sendPostedEvents();
        w->splLiveSplits->setSizes({400, 400});
        ASSERT_TRUE(WaitFor([&] { return w->LiveSectionsShown(); })) << w->sgdLiveSections->isVisible() << " " << w->sgdLiveSections->height()
                                            << " " << w->pgMain->height() << " " << w->pgMain->isVisible() << " "
                                            << w->pgMain->currentIndex() << " " << w->splLiveSplits->sizes().value(1);
    }

    static int ValueColumn(const lv::StringGrid* g, const QString& title)
    {
        for (int c = 0; c < g->colCount(); ++c) {
            if (g->cells(c, 0) == title)
                return c;
        }
        return -1;
    }
};

TEST_F(LiveSectionsWindow, SimulatedRaceFillsBothGridsAfterResetSectionColumns)
{
    ServeRace(8, 30.0, 0.5, 5);
    TfrmMain* w = MakeWindow();
    w->show();
    OpenPage(w);
    lv::StringGrid* live = w->sgdLiveSections;
    lv::StringGrid* splits = w->sgdFastestSplits;
    ASSERT_TRUE(WaitFor([&] { return LiveTrackData.Sections.length() >= 4 && live->rowCount() > 8; }))
        << LiveTrackData.Sections.length() << " " << live->rowCount() << " " << CarRows(w);
    live->setColCount(std::max(live->colCount(), 3));
    live->setCells(0, 0, QStringLiteral("P"));
    live->setCells(1, 0, QStringLiteral("Nr"));
    live->setCells(2, 0, QStringLiteral("Lap"));
    w->menus().item(QStringLiteral("mnuResetSectionColumns"))->trigger();

    const int s1 = ValueColumn(live, QStringLiteral("S1"));
    ASSERT_GT(s1, 2);
    EXPECT_EQ(live->cells(s1 + 1, 0), QStringLiteral("DS1"));
    EXPECT_GT(live->colWidth(s1), 0);
    EXPECT_EQ(live->colWidth(s1 + 1), 0) << "Hide Deltas is on";
    // Every car's row shows its section times.
    const auto everyRowHasSections = [&] {
        if (live->rowCount() < 9)
            return false;
        for (int r = 1; r <= 8; ++r) {
            bool any = false;
            for (int k = 0; k < 4; ++k)
                any = any || !live->cells(s1 + 2 * k, r).isEmpty();
            if (!any || live->cells(1, r).isEmpty())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(WaitFor(everyRowHasSections, 20000));
    EXPECT_TRUE(WaitFor([&] { return live->cells(0, 1) == QLatin1String("1"); })) << live->cells(0, 1).toStdString();

    // Best splits: sections from column 4; rows 1 and 4 filled, team rows empty.
    const int b1 = ValueColumn(splits, QStringLiteral("S1"));
    ASSERT_GE(b1, 4);
    ASSERT_TRUE(WaitFor([&] { return !splits->cells(b1, 1).isEmpty() && !splits->cells(b1, 4).isEmpty(); }));
    EXPECT_FALSE(splits->cells(2, 1).isEmpty()) << "optimal lap total";
    EXPECT_FALSE(splits->cells(2, 4).isEmpty()) << "best lap";
    EXPECT_TRUE(splits->cells(b1, 2).isEmpty());

    // A team car behind the leader fills the team rows.
    const QString teamCar = live->cells(1, 3);
    TeamCars = teamCar;
    w->setTeamCar();
    const auto teamRowsFilled = [&] {
        for (int r : {2, 3, 5, 6, 7}) {
            bool any = false;
            for (int c = 4; c < splits->colCount(); ++c)
                any = any || !splits->cells(c, r).isEmpty();
            if (!any)
                return false;
        }
        return splits->cells(1, 2) == teamCar;
    };
    EXPECT_TRUE(WaitFor(teamRowsFilled, 30000)) << splits->cells(4, 2).toStdString() << "|"
                                                << splits->cells(4, 3).toStdString() << "|"
                                                << splits->cells(4, 5).toStdString() << "|"
                                                << splits->cells(4, 7).toStdString();

    // Sideways: the best splits follow to the same left column.
    for (int c = 0; c < live->colCount(); ++c)
        live->setColWidth(c, 120);
    for (int c = 0; c < splits->colCount(); ++c)
        splits->setColWidth(c, 120);
    QCoreApplication::processEvents();
    live->horizontalScrollBar()->setValue(live->horizontalHeader()->sectionPosition(4));
    QCoreApplication::processEvents();
    EXPECT_EQ(live->columnAt(0), 4);
    EXPECT_EQ(splits->columnAt(0), 4);
}

// First use: nothing saved, nothing rebuilt. The page shows the car, its
// number, time and lap, then the session's sections as "Reset Section
// Columns" makes them, lined up under the best splits; the best splits are
// laid out from the first showing (no team car: its rows hidden, every other
// row in view).
TEST_F(LiveSectionsWindow, FirstUseShowsTheSectionsLinedUp)
{
    ServeRace(8, 30.0, 0.5, 5);
    TfrmMain* w = MakeWindow();
    w->show();
    OpenPage(w);
    lv::StringGrid* live = w->sgdLiveSections;
    lv::StringGrid* splits = w->sgdFastestSplits;
    // The best splits before any data: the team rows hidden, the others in view.
    for (int row : {2, 3, 5, 6, 7})
        EXPECT_TRUE(splits->isRowHidden(row - 1)) << row;
    for (int row : {1, 4})
        EXPECT_FALSE(splits->isRowHidden(row - 1)) << row;
    int rowsHeight = splits->horizontalHeader()->height();
    for (int r = 0; r < 7; ++r)
        rowsHeight += splits->isRowHidden(r) ? 0 : splits->rowHeight(r);
    EXPECT_GE(splits->height(), rowsHeight);

    ASSERT_TRUE(WaitFor([&] { return LiveTrackData.Sections.length() >= 4 && ValueColumn(live, QStringLiteral("S1")) >= 0; }))
        << LiveTrackData.Sections.length() << " " << live->colCount();
    const QStringList leading = {QStringLiteral("Name"), QStringLiteral("Nr"), QStringLiteral("Time"), QStringLiteral("Lap")};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(live->cells(c, 0), leading[c]);
    const QString first = LiveTrackData.Sections[0].Name;
    EXPECT_EQ(ValueColumn(live, first), 4);
    EXPECT_EQ(live->cells(5, 0), QLatin1Char('D') + first);
    // Every value column of the live sections stands under the same section of the best splits.
    ASSERT_TRUE(WaitFor([&] { return ValueColumn(splits, QStringLiteral("S1")) >= 0; }));
    for (const TSectionData& s : LiveTrackData.Sections) {
        const int l = ValueColumn(live, s.Name);
        const int b = ValueColumn(splits, s.Name);
        ASSERT_GE(l, 0);
        ASSERT_GE(b, 0);
        if (live->colWidth(l) == 0)
            continue;
        EXPECT_EQ(splits->horizontalHeader()->sectionPosition(b), live->horizontalHeader()->sectionPosition(l))
            << s.Name.toStdString();
        EXPECT_EQ(splits->colWidth(b), live->colWidth(l)) << s.Name.toStdString();
    }
    // Every car's row fills.
    EXPECT_TRUE(WaitFor([&] { return live->rowCount() > 8 && !live->cells(1, 8).isEmpty()
                                   && !live->cells(ValueColumn(live, QStringLiteral("S1")), 1).isEmpty(); }));
}

TEST_F(LiveSectionsWindow, FontTitlesAndWidthsAndTheMapChoice)
{
    TfrmMain* w = MakeWindow();
    w->show();
    OpenPage(w);
    SetTrack({{"S1", "S"}, {"S2", "S"}});
    lv::StringGrid* live = w->sgdLiveSections;
    live->setCells(0, 0, QStringLiteral("Nr"));
    live->setCells(1, 0, QStringLiteral("Lap"));

    // The font command sets both grids, and the next rebuild is wider.
    w->menus().item(QStringLiteral("mnuResetSectionColumns"))->trigger();
    const int narrow = live->colWidth(ValueColumn(live, QStringLiteral("S1")));
    QFont big = live->font();
    big.setPointSize(big.pointSize() * 2);
    w->Dialogs.ChooseFont = [&](const QFont&) -> std::optional<QFont> { return big; };
    w->menus().item(QStringLiteral("mnuLiveSectionsFont"))->trigger();
    EXPECT_EQ(live->font(), big);
    EXPECT_EQ(w->sgdFastestSplits->font(), big);
    w->Dialogs.ChooseFont = [](const QFont&) -> std::optional<QFont> { return {}; };
    w->menus().item(QStringLiteral("mnuLiveSectionsFont"))->trigger();
    EXPECT_EQ(live->font(), big) << "cancel changes nothing";
    w->menus().item(QStringLiteral("mnuResetSectionColumns"))->trigger();
    const int s1 = ValueColumn(live, QStringLiteral("S1"));
    EXPECT_GT(live->colWidth(s1), narrow);
    EXPECT_EQ(ValueColumn(live, QStringLiteral("DS1")), s1 + 1);

    // Titles and widths through the settings file.
    live->setColWidth(0, 33);
    QStringList titles;
    QList<int> widths;
    for (int c = 0; c < live->colCount(); ++c) {
        titles << live->cells(c, 0);
        widths << live->colWidth(c);
    }
    w->saveProgramSettings(nullptr);
    const lv::IniFile saved = ProgramIni();
    EXPECT_EQ(saved.readString(QStringLiteral("LiveSections"), QStringLiteral("ColumnTitle_") + QString::number(s1), {}),
              QStringLiteral("S1"));
    live->setColCount(1);
    live->setCells(0, 0, QString());
    w->LoadLiveSectionColumns(saved);
    for (int c = 0; c < titles.size(); ++c) {
        EXPECT_EQ(live->cells(c, 0), titles[c]) << c;
        EXPECT_EQ(live->colWidth(c), widths[c]) << c;
    }
    EXPECT_GE(live->colCount(), 13);

    // "vs P1 Optimal" goes to the map; the map's choice comes back without a call to the map.
    int calls = 0;
    bool lastVsP1 = false;
    TrackMapHooks.SetVsP1 = [&](bool vsP1) {
        ++calls;
        lastVsP1 = vsP1;
    };
    w->menus().item(QStringLiteral("mnuvsP1Optimal"))->trigger();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lastVsP1);
    w->MapVsP1Changed(false);
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuvsOptimal")));
    EXPECT_EQ(calls, 1);
    TrackMapHooks.SetVsP1 = nullptr;

    // The pop-up menus hold the Part's items in their places.
    ASSERT_TRUE(w->ppmFastestSplits);
    QStringList captions;
    for (QAction* a : w->ppmFastestSplits->actions()) {
        if (!a->isSeparator())
            captions << a->text();
    }
    EXPECT_TRUE(captions.contains(QStringLiteral("vs P1 Optimal")));
    EXPECT_TRUE(captions.contains(QStringLiteral("FLT %")));
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuHideCompetitor"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
}

// The grid's pop-up names the other way of showing the column under the mouse:
// a speed column (a "*" in its title, or "Speed" past its first letter) can be
// shown as a time, any other as a speed.
TEST_F(LiveSectionsWindow, PopUpOffersTheOtherWayOfShowingTheColumnUnderTheMouse)
{
    TfrmMain* w = MakeWindow();
    w->show();
    OpenPage(w);
    lv::StringGrid* live = w->sgdLiveSections;
    QAction* item = w->menus().item(QStringLiteral("mnuShowColumnAsSpeed"));
    ASSERT_TRUE(item && w->ppmLiveSections);
    const struct {
        const char* Title;
        const char* Caption;
    } cases[] = {{"S1", "Show Column As Speed"},   {"T1*", "Show Column As Time"},
                 {"TopSpeed", "Show Column As Time"}, {"Speed", "Show Column As Speed"},
                 {"Lap", "Show Column As Speed"}};
    live->setColCount(int(std::size(cases)));
    for (int c = 0; c < int(std::size(cases)); ++c) {
        live->setCells(c, 0, QString::fromLatin1(cases[c].Title));
        live->setColWidth(c, 80);
    }
    QCoreApplication::processEvents();
    for (int c = 0; c < int(std::size(cases)); ++c) {
        SCOPED_TRACE(cases[c].Title);
        const QPoint at(live->horizontalHeader()->sectionViewportPosition(c) + 40, 5);
        ASSERT_EQ(live->columnAt(at.x()), c);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, live->viewport()->mapToGlobal(at));
        QApplication::sendEvent(live->viewport(), &click);
        ASSERT_TRUE(WaitFor([&] { return w->ppmLiveSections->isVisible(); }));
        EXPECT_EQ(item->text(), QString::fromLatin1(cases[c].Caption));
        w->ppmLiveSections->hide();
    }
}

} // namespace

namespace {

// What the page writes of a car is what it paints: no flag letter of the
// results grid before a car number or a section time, and no team delta
// against a section the team car has no time in yet (the model's hour of "no
// time" read "+1:00:00" in every section early in a run).
TEST_F(SectionColumns, NoFlagLettersAndNoDeltaAgainstNoTime)
{
    SetTrack({{"S1", "S"}, {"S2", "S"}});
    LiveSessionInfo.TimeResolution = 1;
    LiveSessionInfo.TrackStatus = QStringLiteral("K");
    const int64_t hour = NoSectionTime();
    const auto car = [](const char* number, const char* status) {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.TrackStatus = QString::fromLatin1(status);
        c.Laps = 1;
        c.CurrentLapNumber = 1;
        c.LapTimes.setLength(2);
        c.LapTimes[1].Lap = 1;
        for (int k = 0; k < 2; ++k) {
            TSectionTimes s;
            s.SectionTime = 16645 + k;
            s.TrackStatus = QStringLiteral("K");
            c.LapTimes[1].Sections.append(s);
        }
        return i;
    };
    const int32_t finished = car("56", "K");
    const int32_t lettered = car("C7", "K");
    // The team car has a best first section, none yet in the second.
    const int32_t team = car("12", "G");
    OptimalLap.Sections.setLength(2);
    OptimalLap.Sections[0].SectionTime = 16000;
    OptimalLap.Sections[1].SectionTime = 17000;
    {
        TCompetitorInfo& t = LiveCompetitors[team];
        t.OptimalLap.Sections.setLength(2);
        t.OptimalLap.Sections[0].SectionTime = 16500;
        t.OptimalLap.Sections[1].SectionTime = int32_t(hour);
        t.OptimalLapVsBest.Sections.setLength(2);
        t.OptimalLapVsBest.Sections[0].SectionTime = 500;
        t.OptimalLapVsBest.Sections[1].SectionTime = int32_t(hour - 17000);
    }

    lv::StringGridModel live;
    lv::StringGridModel splits;
    live.setColCount(4);
    live.setGridRowCount(2);
    const QStringList titles = {QStringLiteral("Nr"), QStringLiteral("Lap"), QStringLiteral("S1"), QStringLiteral("S2")};
    for (int c = 0; c < titles.size(); ++c)
        live.setCell(c, 0, titles[c]);
    TResultsOptions options;
    TLiveSectionsInput in;
    in.Competitors = &LiveCompetitors;
    in.Rows = {finished, lettered, team};
    in.Session = &LiveSessionInfo;
    in.Options = &options;
    in.TeamCar = team;
    TLiveSectionsFiller filler;
    filler.fill(live, splits, in);

    EXPECT_EQ(live.cell(0, 1), QStringLiteral("56"));
    EXPECT_EQ(live.cell(0, 2), QStringLiteral("C7")) << "a letter of the number itself stays";
    for (int r = 1; r <= 3; ++r) {
        for (int c = 2; c <= 3; ++c) {
            const QString text = live.cell(c, r);
            ASSERT_FALSE(text.isEmpty()) << r << " " << c;
            EXPECT_TRUE(text.front().isDigit() || text.front() == QLatin1Char('*')) << text.toStdString();
        }
    }
    // Row 2 of the best splits: the delta of S1, nothing for S2.
    int s1 = -1;
    for (int c = 0; c < splits.colCount(); ++c) {
        if (splits.cell(c, 0) == QLatin1String("S1"))
            s1 = c;
    }
    ASSERT_GE(s1, 4);
    EXPECT_TRUE(splits.cell(s1, 2).startsWith(QLatin1Char('+'))) << splits.cell(s1, 2).toStdString();
    EXPECT_EQ(splits.cell(s1 + 1, 2), QString());
    EXPECT_EQ(splits.cell(s1 + 1, 3), QString());
}

} // namespace
