// The time card's grid display and queries: cell colours and number formats,
// the section columns, sorting by a click on a title, Hide Column, the user's
// own queries over the card and the session logs, Top Laps, Update Car List
// and Compare 2 Laps, through the card's own menu.

#include "TimeCardFixture.h"

#include "shell/ProgramOptions.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/DbTable.h"
#include "util/IniFile.h"

#include <QHeaderView>
#include <QMenu>
#include <QTest>

#include <map>

namespace {

using namespace lv::feedsim;

// Builds a competitor by hand that never enters LiveCompetitors, so the cell tests need no running
// program. The fastest lap defaults to 4 while Cell below paints lap 2, which keeps the lime rule
// out of a check unless the test passes lap 4 itself.
TCompetitorInfo CardCar(const QString& number, int fastLap = 4)
{
    TCompetitorInfo c;
    c.CarNumber = number;
    c.FastLap = fastLap;
    c.CarColor = DefaultCarColor;
    return c;
}

// Puts the arguments that vary least at the end: TimeCardCellStyle takes the lap before the car,
// here it comes last with a default. Record 0 is an unshaded row and record 1 a shaded one, so a
// check on record 1 that gets another brush shows that its rule wins over the shading.
TCellStyle Cell(const char* field, lv::FieldKind kind, const QVariant& value, const TCompetitorInfo* c,
                   int record = 0, const TTimeCardPaintOptions& o = {}, const QVariant& lap = 2)
{
    return TimeCardCellStyle(QString::fromLatin1(field), kind, value, lap, c, record, o);
}

// Tests the cell style functions without a window or a model. They read program-wide options such
// as ShadedColor and TeamCars, so these are set before each test and reset after it.
class TimeCardWindowCells : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first, as it would otherwise wipe the values set below. The three
        // colours differ from each other, so the brush a cell gets tells which rule chose it.
        ResetProgramOptions();
        ShadedColor = 0xEEEEEE;
        TeamCarColor = 0x00AAFF;
        HighlightColor = 0xFFAA00;
        // The place in this list matters: the tests expect car 7, the first, in TeamCarColor and
        // car 12, the second, in HighlightColor.
        TeamCars = QStringLiteral("7,12");
    }
    // The options are globals that outlive the fixture, so without this reset the colours and the
    // team list would reach the next test in the same process.
    void TearDown() override { ResetProgramOptions(); }
};

// Goes through the row rules from the weakest to the strongest: shading by record, team colours,
// the car's own colours, the fastest lap, and last the letters of a flag or tyre cell.
TEST_F(TimeCardWindowCells, RowColoursTeamCarsCarColoursAndTheFastestLap)
{
    using K = lv::FieldKind;
    const TCompetitorInfo seven = CardCar(QStringLiteral("7"));
    const TCompetitorInfo twelve = CardCar(QStringLiteral("12"));
    TTimeCardPaintOptions one;
    TTimeCardPaintOptions two;
    two.TeamColors = true;
    // One car: shading only, even for the team car.
    EXPECT_EQ(Cell("Driver", K::String, "Ann", &seven, 0, one).Brush, clWhite);
    // The same team car with TeamColors off: only the record number counts, so record 0 is white
    // and record 1 shaded.
    EXPECT_EQ(Cell("Driver", K::String, "Ann", &seven, 1, one).Brush, ShadedColor);
    EXPECT_EQ(Cell("Driver", K::String, "Ann", &seven, 1, two).Brush, TeamCarColor);
    EXPECT_EQ(Cell("Driver", K::String, "Bo", &twelve, 0, two).Brush, HighlightColor);
    // Car colours, unless the default colour with a black pen.
    TTimeCardPaintOptions colours;
    colours.CarColorRows = true;
    TCompetitorInfo painted = CardCar(QStringLiteral("3"));
    painted.CarColor = int32_t(clNavy);
    painted.PenColor = int32_t(clYellow);
    // Record 1 would be shaded, so navy here shows that the car's colours replace the shading as
    // well as the pen.
    const TCellStyle p = Cell("Driver", K::String, "Cy", &painted, 1, colours);
    EXPECT_EQ(p.Brush, clNavy);
    EXPECT_EQ(p.FontColor, clYellow);
    // This car keeps DefaultCarColor and an untouched pen, so CarColorRows finds nothing to apply
    // and the row falls back to the shading of record 1.
    const TCompetitorInfo plain = CardCar(QStringLiteral("3"));
    EXPECT_EQ(Cell("Driver", K::String, "Cy", &plain, 1, colours).Brush, ShadedColor);
    // The fastest lap's row is lime, but for the letter and tyre rules.
    EXPECT_EQ(Cell("LapTime", K::Float, 91.5, &seven, 1, one, 4).Brush, clLime);
    // Lap 4 equals the car's FastLap of 4, so the row itself is lime as in the check above; the
    // letter in the cell still decides the brush.
    EXPECT_EQ(Cell("Flag", K::String, "Y", &seven, 1, one, 4).Brush, clYellow);
    EXPECT_EQ(Cell("Tire", K::String, "P", &seven, 1, one, 4).Brush, clBlack);
    EXPECT_EQ(Cell("Tire", K::String, "W", &seven, 1, one, 4).Brush, clAqua);
}

// Covers the text side of a cell: the colours a letter brings, what empty values show, and how the
// field name and the options together choose a number's format.
TEST_F(TimeCardWindowCells, LettersAndNumberFormats)
{
    using K = lv::FieldKind;
    const TCompetitorInfo c = CardCar(QStringLiteral("3"));
    EXPECT_EQ(Cell("Status", K::String, "P", &c).FontColor, TColor(0x00008B));
    const struct {
        const char* Letter;
        TColor Brush;
        TColor Font;
    } flags[] = {{"Y", clYellow, clBlack}, {"R", clRed, clWhite}, {"K", clBlack, clWhite}, {"G", clLime, clBlack},
                 {"W", clWhite, clBlack},  {"C", clWhite, clBlack}};
    for (const auto& f : flags) {
        const TCellStyle cell = Cell("Flag", K::String, f.Letter, &c);
        EXPECT_EQ(cell.Brush, f.Brush) << f.Letter;
        EXPECT_EQ(cell.FontColor, f.Font) << f.Letter;
        EXPECT_EQ(cell.Align, TCellAlign::Center);
    }
    // Two kinds of nothing: a string without a value is written as one space, while a time of zero
    // gives no text at all.
    EXPECT_EQ(Cell("Driver", K::String, QVariant(), &c).Text, QStringLiteral(" "));
    EXPECT_EQ(Cell("LapTime", K::Float, 0.0, &c).Text, QString());
    // A field of kind DateTime is not drawn by this function; Drawn is false and tells the caller
    // so.
    EXPECT_FALSE(Cell("When", K::DateTime, 1.0, &c).Drawn);

    // Time formats by ShowMinutes and "Show as Speed".
    const struct {
        // One value, 91.5, goes through every row: as a time with minutes it reads 1:31.500, as a
        // plain number 91.500. LapTime turns plain when minutes are off or when it holds a speed.
        // ElapsedTime and TOD keep the minutes whatever the options say, and Speed, Throttle, T3
        // and SPT stay plain even with minutes on.
        const char* Field;
        bool Minutes;
        bool Speed;
        const char* Text;
    } formats[] = {
        {"LapTime", true, false, "1:31.500"},    {"LapTime", false, false, "91.500"},
        {"LapTime", true, true, "91.500"},       {"Speed", true, false, "91.500"},
        {"Throttle", true, false, "91.500"},     {"T3", true, false, "91.500"},
        {"SPT", true, false, "91.500"},          {"S1", true, false, "1:31.500"},
        {"ElapsedTime", false, true, "1:31.500"}, {"TOD", false, false, "1:31.500"},
    };
    for (const auto& f : formats) {
        TTimeCardPaintOptions o;
        o.ShowMinutes = f.Minutes;
        o.ShowAsSpeed = f.Speed;
        const TCellStyle cell = Cell(f.Field, K::Float, 91.5, &c, 0, o);
        EXPECT_EQ(cell.Text, QString::fromLatin1(f.Text)) << f.Field << " " << f.Minutes << f.Speed;
        EXPECT_EQ(cell.Align, TCellAlign::Right);
    }
    TTimeCardPaintOptions fuel;
    // With MPG on, a lap's fuel is shown as distance over fuel: 2.5 / 0.5 = 5.00.
    fuel.MPG = true;
    fuel.TrackLength = 2.5;
    fuel.Decimals = 2;
    EXPECT_EQ(TimeCardFloatText(QStringLiteral("LapFuelUsed"), 0.5, fuel), QStringLiteral("5.00"));
    fuel.Metric = true;
    // FuelUsed stays a volume although MPG is still on; one gallon becomes 3.785 litres, shown as
    // 3.79 with two decimals.
    EXPECT_EQ(TimeCardFloatText(QStringLiteral("FuelUsed"), 1, fuel), QStringLiteral("3.79"));
    // Wind speed ignores Decimals and is rounded to a whole number, 7.6 to 8. Metric is still on
    // here and does not convert it.
    EXPECT_EQ(TimeCardFloatText(QStringLiteral("WindSpeed"), 7.6, fuel), QStringLiteral("8"));
}

// TimeCardSelectIndex keeps its state in the two strings it is given, so the clicks must run on
// the same pair. A repeated click turns the direction of the main key; a click on another title
// makes that field the main key and moves the old one to second place.
TEST(TimeCardWindowSort, ClicksOnTitlesMakeTheKeys)
{
    QString sort;
    QString previous;
    const QStringList fields = {"Car", "Lap", "LapTime"};
    QStringList orders;
    // Traced: LapTime sorts upwards, then DESC, then upwards again. The click on Lap then gives
    // "Lap", "LapTime", the second key in the direction its last click left it.
    for (const char* click : {"LapTime", "LapTime", "LapTime", "Lap"}) {
        TimeCardSelectIndex(QString::fromLatin1(click), sort, previous);
        orders << TimeCardOrderBy({sort, previous}, fields);
    }
    EXPECT_EQ(orders, (QStringList{"\"LapTime\"", "\"LapTime\" DESC", "\"LapTime\"", "\"Lap\", \"LapTime\""}));
    // Keys the grid does not show, or text that is no field, are left out.
    EXPECT_EQ(TimeCardOrderBy({"Lap; DROP TABLE x", "Nope DESC"}, fields), QString());
}

// Adds two helpers to the window fixture: one reads a column as text to compare row orders, the
// other clicks a column title as a user would.
class TimeCardWindowDisplay : public TimeCardWindow {
protected:
    // The card's rows of a field, as the grid shows them.
    QStringList Shown(TfrmTimeCard* card, const char* field)
    {
        // These are the raw field values in the order of the rows, without the number formats of
        // the painted cells, so a check on them tests order and not display.
        QStringList out;
        for (const QVariant& v : Column(card, field))
            out << v.toString();
        return out;
    }
    // Sorts through a real mouse click on the header, which also tests the path from the header to
    // the card.
    void ClickTitle(TfrmTimeCard* card, const char* field)
    {
        QHeaderView* header = card->dbgResults->horizontalHeader();
        const int col = card->DataSource->fieldIndex(QString::fromLatin1(field));
        // A column outside the view has a header position outside the viewport too, and the click
        // would miss it. The scroll goes to a cell of row 0, so the card must have at least one
        // row.
        card->dbgResults->scrollTo(card->dbgResults->model()->index(0, col));
        // The middle of the title keeps the click away from the section's edges, where a press
        // would start to resize the column.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, 4));
    }
};

// One card goes through sorting, the section and engine columns, Hide Column and alternate section
// names. The steps build on each other: the sort keys, the ticked menu items and the column
// numbers carry on to the end.
TEST_F(TimeCardWindowDisplay, SortsByClickedTitlesAndHidesAndShowsColumns)
{
    MakeProgram();
    const int32_t i = ModelCar(QStringLiteral("12"), 4);
    // Lap times 90002, 90001 ... reversed so that each order differs.
    auto& laps = LiveCompetitors[i].LapTimes;
    // Lap 1 gets 90009 and lap 4 gets 90006, so sorting by time upwards gives laps 4, 3, 2, 1.
    // ModelCar's own times rise with the lap, and sorting by lap or by time would then look the
    // same. The change comes before ShowForCar, which fills the card from the model.
    for (int l = 1; l <= 4; ++l)
        laps[l].LapTime = 90010 - l;
    LiveTrackData.Sections[1].SectionType = QStringLiteral("SP");
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QStringLiteral("12"));
    card->resize(900, 300);
    // Lets the new size reach the grid's layout before header positions are worked out for the
    // clicks.
    QCoreApplication::processEvents();
    ASSERT_EQ(card->DataSource->rowCount(), 4);
    ClickTitle(card, "LapTime");
    EXPECT_EQ(Shown(card, "Lap"), (QStringList{"4", "3", "2", "1"}));
    ClickTitle(card, "LapTime");
    EXPECT_EQ(Shown(card, "Lap"), (QStringList{"1", "2", "3", "4"}));
    ClickTitle(card, "LapTime");
    EXPECT_EQ(Shown(card, "Lap"), (QStringList{"4", "3", "2", "1"}));
    // The third click left LapTime sorting upwards, so it moves to PreviousSortField without DESC.
    ClickTitle(card, "Lap");
    EXPECT_EQ(card->SortField, QStringLiteral("Lap"));
    EXPECT_EQ(card->PreviousSortField, QStringLiteral("LapTime"));
    EXPECT_EQ(Shown(card, "Lap"), (QStringList{"1", "2", "3", "4"}));

    // Sections by their type letters: "SP" only under "Pit Sections".
    lv::DataGrid* g = card->dbgResults;
    // The column numbers belong to fields and not to places on screen, so they stay good while
    // columns are hidden and shown below.
    const int s1 = g->fieldColumn(QStringLiteral("S1"));
    const int s2 = g->fieldColumn(QStringLiteral("S2"));
    EXPECT_FALSE(g->isColumnHidden(s1));
    EXPECT_TRUE(g->isColumnHidden(s2));
    card->menus().item(QStringLiteral("mnuPitSections"))->trigger();
    EXPECT_FALSE(g->isColumnHidden(s2));
    // The Engine column starts hidden like the pit section and appears only with its own menu
    // item.
    EXPECT_TRUE(g->isColumnHidden(g->fieldColumn(QStringLiteral("Engine"))));
    card->menus().item(QStringLiteral("mnuEngine"))->trigger();
    EXPECT_FALSE(g->isColumnHidden(g->fieldColumn(QStringLiteral("Engine"))));

    // A right-click on a cell offers Hide Column for its column; Reset Columns brings it back.
    const int lapTime = g->fieldColumn(QStringLiteral("LapTime"));
    // Taken while the column is visible, since a hidden column has no rectangle to click in. It
    // serves again for the left press further down.
    const QRect cell = g->visualRect(g->model()->index(0, lapTime));
    QTest::mousePress(g->viewport(), Qt::RightButton, {}, cell.center());
    QTest::mouseRelease(g->viewport(), Qt::RightButton, {}, cell.center());
    // The right press is what stores the column that Hide Column will act on. A left press clears
    // the way for nothing to be hidden: the item is disabled again below.
    EXPECT_EQ(card->ActiveColumn, lapTime);
    ASSERT_TRUE(card->menus().item(QStringLiteral("mnuHideColumn"))->isEnabled());
    card->menus().item(QStringLiteral("mnuHideColumn"))->trigger();
    EXPECT_TRUE(g->isColumnHidden(lapTime));
    card->menus().item(QStringLiteral("mnuResetColumns"))->trigger();
    EXPECT_FALSE(g->isColumnHidden(lapTime));
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_FALSE(card->menus().item(QStringLiteral("mnuHideColumn"))->isEnabled());

    // Under alternate names a section is titled by its alias, and still known as a section by its field.
    UseAlternateSectionNames = true;
    LiveTrackData.Sections[0].Alias = QStringLiteral("Turn 1");
    // The alias was set in the model after the card was filled, so the title changes only with a
    // refresh.
    card->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    EXPECT_EQ(g->displayLabel(s1), QStringLiteral("Turn 1"));
    EXPECT_EQ(card->menus().item(QStringLiteral("mnuMPG"))->text(), QStringLiteral("MPG"));
    // Turns the track sections off. S1 is hidden although its title now reads "Turn 1", because
    // sections are recognised by their field name.
    card->menus().item(QStringLiteral("mnuTrackSections"))->trigger();
    EXPECT_TRUE(g->isColumnHidden(s1));
    // A program-wide flag that outlives the card, so it is set back by hand.
    UseAlternateSectionNames = false;
}

// Replaces the input box with a script. Each box takes the next entry of Answers and adds what it
// asked to Prompts, so a test can check the questions as well as the results.
class TimeCardWindowQueries : public TimeCardWindow {
protected:
    void SetUp() override
    {
        TimeCardWindow::SetUp();
        popups::PopupDialogs().InputText = [this](const QString& title, const QString& prompt, const QString& text) {
            // The record also holds the text the box offered, in the form "title | prompt | text",
            // which is how the tests see a prepared query before it runs.
            Prompts << title + QStringLiteral(" | ") + prompt + QStringLiteral(" | ") + text;
            if (Answers.isEmpty())
                return std::optional<QString>(); // cancelled
            // An empty string in Answers is still an answer, the cleared box, and differs from the
            // empty optional of a cancelled one. The query tests depend on that difference.
            return std::optional<QString>(Answers.takeFirst());
        };
    }

    // A race of the simulator, read to its end.
    TfrmMain* RunRace()
    {
        // The same options and seed drive a local generator and the served race, so Truth
        // describes exactly the laps the program will receive. Options changed for only one of the
        // two would break every comparison with Truth.
        GeneratorOptions options;
        options.cars = 4;
        options.sections = 3;
        options.durationHours = 0.1;
        options.yellowFlag = true;
        options.seed = 5;
        RaceGenerator truthRun(options);
        truthRun.generateAll();
        Truth = truthRun.truth();
        ServeRace(Server, options);
        TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
        w->show();
        // Waits up to 60 seconds until each car has at least the laps of Truth. The check is
        // EXPECT and not ASSERT because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(WaitFor([this] {
            for (const CarTruth& car : Truth.cars) {
                // With false as the last argument the lookup adds no competitor, so polling for a
                // car that has not arrived yet leaves the model as it is.
                const int32_t i = FindOrAddCompetitor(QString::fromStdString(car.number), -1, false);
                if (i < 0 || std::as_const(LiveCompetitors)[i].Laps < int32_t(car.laps.size()))
                    return false;
            }
            return true;
        }, 60000));
        return w;
    }
    static int64_t Count(lv::Database& db, const QString& table)
    {
        // A table name cannot be bound as a parameter, so it is quoted as an identifier.
        lv::Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM ") + lv::sqlQuoteIdentifier(table));
        // A failed query gives -1, which no table can have as its count, so it is not mistaken for
        // an empty table.
        return st.isValid() && st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
    }

    // Filled by RunRace; it holds no cars before that call.
    GroundTruth Truth;
    QStringList Prompts;
    // Used up from the front, one entry per box. A test that expects several boxes must queue the
    // answers in the order of the questions.
    QStringList Answers;
};

// Runs on one card from start to end, so each step starts from the query the step before left on
// the grid. The row counts taken on the way (all, shown, green) are what later steps are compared
// with.
TEST_F(TimeCardWindowQueries, CustomAndPreparedQueriesOverTheCardAndTheLogs)
{
    RunRace();
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QString());
    ASSERT_TRUE(card);
    // The card opened without a car number holds the laps of all cars. This count is checked again
    // at the end, when the query is cleared.
    const int all = card->DataSource->rowCount();
    ASSERT_GT(all, 8);
    const QString t = card->tableName();
    const QString car = QString::fromStdString(Truth.cars[0].number);

    // The card's own SELECT; the box offers the whole table first.
    Answers = {QStringLiteral("SELECT * FROM ") + t + QStringLiteral(" WHERE Car='") + car + QLatin1Char('\'')};
    card->menus().item(QStringLiteral("mnuCustomQuery"))->trigger();
    EXPECT_EQ(Prompts.last(), QStringLiteral("Custom Query (") + t + QStringLiteral(") | Enter Query String, clear to disable "
                                                                                    "Custom Query | SELECT * FROM ") + t);
    EXPECT_TRUE(card->customQueryMode());
    EXPECT_TRUE(card->menus().checked(QStringLiteral("mnuCustomQuery")));
    // The card's own table lives in the pop-up database, so a query on it runs there; a query on
    // the logs moves the grid to another database.
    EXPECT_EQ(card->DataSource->database(), &PopupDatabase());
    EXPECT_EQ(card->DataSource->rowCount(), int(Truth.cars[0].laps.size()));
    // A cancelled box runs the text as it stands.
    card->menus().item(QStringLiteral("mnuCustomQuery"))->trigger();
    EXPECT_EQ(card->DataSource->rowCount(), int(Truth.cars[0].laps.size()));

    // One on the session's logs: the session's own file, opened for reading only.
    ASSERT_TRUE(dbSession && tblSessionLog);
    // Rows still in an open transaction cannot be seen from another connection, and the query
    // below reads the session's file through one of its own.
    ASSERT_TRUE(dbSession->commitPending());
    const int64_t logRows = Count(*dbSession, QStringLiteral("SessionLog"));
    const int64_t competitors = Count(*dbSession, QStringLiteral("Competitors"));
    ASSERT_GT(logRows, 0);
    Answers = {QStringLiteral("SELECT Number, Laps FROM SessionLog")};
    card->menus().item(QStringLiteral("mnuCustomQuery"))->trigger();
    EXPECT_NE(card->DataSource->database(), &PopupDatabase());
    EXPECT_EQ(card->DataSource->database()->fileName(), dbSession->fileName());
    EXPECT_GT(card->DataSource->rowCount(), 0);

    // Anything that writes is refused; grid and tables stay.
    const int shown = card->DataSource->rowCount();
    // The second text begins with SELECT, so a look at the first word alone would let the DROP
    // after the semicolon through.
    for (const char* sql : {"DELETE FROM SessionLog", "SELECT 1; DROP TABLE Competitors", "DROP TABLE Competitors",
                            "ATTACH DATABASE 'x.db' AS x"}) {
        // Emptied on each turn, so that the comparison below proves exactly one message for each
        // statement.
        Messages.clear();
        Answers = {QString::fromLatin1(sql)};
        card->menus().item(QStringLiteral("mnuCustomQuery"))->trigger();
        EXPECT_EQ(Messages, QStringList{QStringLiteral("Only SELECT queries can be run.")}) << sql;
        EXPECT_EQ(card->DataSource->rowCount(), shown) << sql;
    }
    EXPECT_EQ(Count(*dbSession, QStringLiteral("SessionLog")), logRows);
    EXPECT_EQ(Count(*dbSession, QStringLiteral("Competitors")), competitors);
    // An engine error is shown; the grid keeps its rows.
    Messages.clear();
    // This is a proper SELECT, so it passes the check on the kind of statement and fails only in
    // the database. Just the number of messages is checked, as the text comes from the engine.
    Answers = {QStringLiteral("SELECT nothing FROM nowhere")};
    card->menus().item(QStringLiteral("mnuCustomQuery"))->trigger();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(card->DataSource->rowCount(), shown);

    // "P2P Laps": the prepared text is offered and runs on the card.
    Answers.clear();
    // No answer is queued, so the box counts as cancelled and the prepared text runs just as it
    // was offered.
    card->menus().item(QStringLiteral("mnuP2PLaps"))->trigger();
    EXPECT_TRUE(Prompts.last().endsWith(QStringLiteral("SELECT * FROM ") + t + QStringLiteral(" T1 WHERE OT_Used>0")));
    EXPECT_EQ(card->DataSource->database(), &PopupDatabase());
    card->menus().item(QStringLiteral("mnuGreenLaps"))->trigger();
    const int flag = card->DataSource->fieldIndex(QStringLiteral("Flag"));
    for (int r = 0; r < card->DataSource->rowCount(); ++r)
        EXPECT_EQ(card->DataSource->rawValue(r, flag).toString(), QStringLiteral("G"));
    const int green = card->DataSource->rowCount();
    // Without this check the loop above would also pass on an empty grid.
    EXPECT_GT(green, 0);
    // An option that builds the card again keeps the query on the grid.
    card->menus().item(QStringLiteral("mnuShowSpeed"))->trigger();
    EXPECT_TRUE(card->customQueryMode());
    EXPECT_EQ(card->DataSource->rowCount(), green);
    // Triggered a second time to switch speeds off again, since the Top Laps checks below compare
    // lap times.
    card->menus().item(QStringLiteral("mnuShowSpeed"))->trigger();

    // Top Laps: a count that is no number is refused; 3 keeps each car's three fastest.
    Messages.clear();
    Answers = {QStringLiteral("ab")};
    card->menus().item(QStringLiteral("mnuTopLapsFilter"))->trigger();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Invalid Number of Laps ab. Please try again.")});
    // Answers only the box for the count. The query box that follows finds the queue empty, is
    // cancelled and so runs its prepared text with LIMIT 3.
    Answers = {QStringLiteral("3")};
    card->menus().item(QStringLiteral("mnuTopLapsFilter"))->trigger();
    EXPECT_TRUE(Prompts.last().contains(QStringLiteral("ORDER BY LapTime LIMIT 3)")));
    std::map<QString, std::vector<double>> kept;
    const int carField = card->DataSource->fieldIndex(QStringLiteral("Car"));
    const int timeField = card->DataSource->fieldIndex(QStringLiteral("LapTime"));
    for (int r = 0; r < card->DataSource->rowCount(); ++r)
        kept[card->DataSource->rawValue(r, carField).toString()].push_back(card->DataSource->rawValue(r, timeField).toDouble());
    EXPECT_EQ(kept.size(), Truth.cars.size());
    for (auto& [number, times] : kept) {
        EXPECT_EQ(times.size(), 3u) << number.toStdString();
        // No lap of the car on the card is faster than its third kept lap.
        std::sort(times.begin(), times.end());
        // Counts in the card's full table and not in the filtered grid. If a car's kept laps are
        // 90.1, 90.2 and 90.3, only two laps may be faster than 90.3. Equal times make the count
        // smaller, hence at most two and not exactly two.
        lv::Statement st = PopupDatabase().prepare(QStringLiteral("SELECT count(*) FROM ") + t
                                                   + QStringLiteral(" WHERE Car=?1 AND Lap>0 AND LapTime<?2"));
        st.bindText(1, number);
        st.bindDouble(2, times.back());
        ASSERT_EQ(st.step(), lv::Statement::Row);
        EXPECT_LE(st.int64Value(0), 2) << number.toStdString();
    }

    // A cleared box returns to the card's table.
    Answers = {QString()};
    card->menus().item(QStringLiteral("mnuCustomQuery"))->trigger();
    EXPECT_FALSE(card->customQueryMode());
    EXPECT_FALSE(card->menus().checked(QStringLiteral("mnuCustomQuery")));
    EXPECT_EQ(card->DataSource->rowCount(), all);
    EXPECT_EQ(card->QueryText, QStringLiteral("SELECT * FROM ") + t);
}

// Follows one card from a list of two cars to the comparison at a given time, first with
// everything typed at once, then box by box, then with input that cannot be used.
TEST_F(TimeCardWindowQueries, CompareTwoLapsAndUpdateCarList)
{
    RunRace();
    const CarTruth& a = Truth.cars[0];
    const CarTruth& b = Truth.cars[1];
    const QString carA = QString::fromStdString(a.number);
    const QString carB = QString::fromStdString(b.number);
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(carA);
    ASSERT_TRUE(card);
    // Compared at the end of the unknown-car checks, to show that looking up a car by typed text
    // adds none to the model.
    const int32_t competitors = LiveCompetitors.length();

    // Update Car List: offered "a,", answered with two cars.
    Answers = {carA + QLatin1Char(',') + carB};
    card->menus().item(QStringLiteral("mnuUpdateCarList"))->trigger();
    EXPECT_EQ(Prompts.last(), QStringLiteral("Time Card | Cars to display | ") + carA + QLatin1Char(','));
    EXPECT_EQ(card->DataSource->rowCount(), int(a.laps.size() + b.laps.size()));

    // Shift+F6 with both cars and a time asks nothing more.
    const double target = 5 * 60.0; // 0:05:00
    Answers = {carA + QLatin1Char(',') + carB + QStringLiteral(",0:05:00")};
    Prompts.clear();
    card->activateWindow();
    // The key press needs an active window, and the grid needs the focus, for Shift+F6 to reach
    // the card's shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowActive(card));
    card->dbgResults->setFocus();
    QTest::keyClick(card->dbgResults, Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_EQ(Prompts.size(), 1);
    // The offered text carries on from the car list set above; the trailing comma leaves room for
    // the time.
    EXPECT_EQ(Prompts[0], QStringLiteral("Compare 2 Cars | Car 1[,Car 2[,ElapsedTime]]: | ") + carA + QLatin1Char(',')
                              + carB + QLatin1Char(','));
    EXPECT_EQ(card->CarList, (QStringList{carA, carB}));
    // Each car's lap that ended at the time (the first to reach it) is shown.
    const double perSecond = 10000.0;
    // Works out the expected lap from Truth: the first whose elapsed time, in ticks of 1/10000 s,
    // reaches 300 s. With laps ending at 240 s and 310 s it is the second. A car that stopped
    // before the time gives its last lap.
    const auto lapAt = [&](const CarTruth& car) {
        for (const LapTruth& lap : car.laps) {
            if (double(lap.elapsed) / perSecond >= target)
                return lap.lap;
        }
        return car.laps.back().lap;
    };
    QSet<QString> shown;
    const int carField = card->DataSource->fieldIndex(QStringLiteral("Car"));
    const int lapField = card->DataSource->fieldIndex(QStringLiteral("Lap"));
    for (int r = 0; r < card->DataSource->rowCount(); ++r)
        shown << card->DataSource->rawValue(r, carField).toString() + QLatin1Char('/')
                     + card->DataSource->rawValue(r, lapField).toString();
    EXPECT_TRUE(shown.contains(carA + QLatin1Char('/') + QString::number(lapAt(a)))) << shown.values().join(' ').toStdString();
    EXPECT_TRUE(shown.contains(carB + QLatin1Char('/') + QString::number(lapAt(b)))) << shown.values().join(' ').toStdString();
    // Unfiltered, the card would show every lap of both cars; the small bound shows that the time
    // filter is on.
    EXPECT_LE(card->DataSource->rowCount(), 4);

    // One car: asks for the second and the time.
    Answers = {carA, carB, QStringLiteral("0:05:00")};
    Prompts.clear();
    card->menus().item(QStringLiteral("mnuCompare2Laps"))->trigger();
    ASSERT_EQ(Prompts.size(), 3);
    EXPECT_TRUE(Prompts[1].startsWith(QStringLiteral("Compare 2 Cars | Car 2: | ")));
    EXPECT_TRUE(Prompts[2].startsWith(QStringLiteral("Compare 2 Cars | ElapsedTime | ")));

    // An unknown second car is reported and never added.
    Messages.clear();
    Answers = {carA + QStringLiteral(",999,1:00")};
    card->menus().item(QStringLiteral("mnuCompare2Laps"))->trigger();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Could not find Car 999")});
    Messages.clear();
    // The text before the comma is empty, so the first car has no number and the message ends
    // after "Car ".
    Answers = {QStringLiteral(",") + carB};
    card->menus().item(QStringLiteral("mnuCompare2Laps"))->trigger();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Could not find Car ")});
    EXPECT_EQ(LiveCompetitors.length(), competitors);
    // A time that cannot be read: both cars, unfiltered.
    Messages.clear();
    Answers = {carA + QLatin1Char(',') + carB + QStringLiteral(",soon")};
    card->menus().item(QStringLiteral("mnuCompare2Laps"))->trigger();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Could not calculate ElapsedTime:soon")});
    // The bad time drops only the filter: the comparison still goes on with both cars and all
    // their laps.
    EXPECT_EQ(card->DataSource->rowCount(), int(a.laps.size() + b.laps.size()));
}

// With the session's tables kept in memory ("InMemory"), a query on the
// session's logs reads the session's own rows: the file beside them holds none.
TEST_F(TimeCardWindowQueries, AQueryOnTheLogsOfASessionInMemoryReadsItsRows)
{
    {
        // Written before RunRace, because the program has to find the setting when it starts and
        // opens the session.
        lv::IniFile ini = ProgramIni();
        ini.writeBool(QStringLiteral("Database"), QStringLiteral("InMemory"), true);
        ASSERT_TRUE(ini.updateFile());
    }
    RunRace();
    ASSERT_TRUE(tblSessionLog && tblSessionLog->isInMemory());
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QString());
    ASSERT_TRUE(card);
    ASSERT_TRUE(dbSession->commitPending());
    const int64_t logRows = Count(*dbSession, QStringLiteral("SessionLog"));
    ASSERT_GT(logRows, 0);
    Messages.clear();
    Answers = {QStringLiteral("SELECT Number, Laps FROM SessionLog")};
    card->menus().item(QStringLiteral("mnuCustomQuery"))->trigger();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(' ').toStdString();
    EXPECT_TRUE(card->customQueryMode());
    // Unlike a session on disk, where a second connection reads the file, the query uses the
    // session's own connection, the only one that sees the rows in memory.
    EXPECT_EQ(card->DataSource->database(), dbSession);
    EXPECT_EQ(card->DataSource->rowCount(), logRows);
    // Still only reading.
    Messages.clear();
    // This connection is the one the program writes with, so it is the check on the statement that
    // has to keep the DELETE out.
    Answers = {QStringLiteral("DELETE FROM SessionLog")};
    card->menus().item(QStringLiteral("mnuCustomQuery"))->trigger();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Only SELECT queries can be run.")});
    EXPECT_EQ(Count(*dbSession, QStringLiteral("SessionLog")), logRows);
}

// A query on the session's logs holds a reader on the session's file; File >
// Exit has it let go, so that the closing indexes still go past the log, and
// the card no longer reads through it.
TEST_F(TimeCardWindowQueries, ExitWithAQueryOnTheLogsBuildsTheClosingIndexesPastTheLog)
{
    TfrmMain* w = RunRace();
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QString());
    ASSERT_TRUE(card);
    ASSERT_TRUE(dbSession->commitPending());
    Answers = {QStringLiteral("SELECT Number, Laps FROM SessionLog")};
    card->menus().item(QStringLiteral("mnuCustomQuery"))->trigger();
    ASSERT_TRUE(card->customQueryMode());
    // Kept to compare addresses. The three checks that follow show that it is a separate
    // connection, neither the pop-up database nor the session's own.
    lv::Database* reader = card->DataSource->database();
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader, &PopupDatabase());
    ASSERT_NE(reader, dbSession);
    EXPECT_GT(card->DataSource->rowCount(), 0);
    // The count runs on across sessions, so the test looks for one more build and not for a fixed
    // number.
    const int builds = LastClosingIndexBuild().Count;

    w->menus().item(QStringLiteral("mnuExit"))->trigger();
    EXPECT_EQ(dbSession, nullptr);
    EXPECT_EQ(LastClosingIndexBuild().Count, builds + 1);
    EXPECT_TRUE(LastClosingIndexBuild().WithoutLog);
    // The card object outlives the session and is only deleted in TearDown, so it must hold no
    // pointer to the closed reader and must have left custom query mode.
    EXPECT_EQ(card->DataSource->database(), nullptr);
    EXPECT_FALSE(card->customQueryMode());
}

} // namespace
