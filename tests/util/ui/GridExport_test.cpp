/*
 * Turns string grids and data grids into clipboard text, CSV and PDF, and compares the results
 * with fixed expected text. The fixture fills one 4 by 4 string grid before each test; a test then
 * hides columns by setting their width to 0, or changes cells. The data grid tests build an item
 * model of their own. Printed pages are read back with the external pdftotext program. The print
 * margins are globals, so a test that sets them puts them back to 0.
 */
#include "util/ui/GridExport.h"

#include "ExampleWindow.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/StringGrid.h"
#include "util/NumberText.h"

#include <QClipboard>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text of a PDF file, as pdftotext reads it.
QString pdfText(const QString& pdf)
{
    QProcess p;
    // The lone dash sends the text to standard output. waitForFinished also returns false when the
    // program cannot be started, so without pdftotext this function gives an empty string.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// pdftotext ends each page with a form feed, so counting them counts the pages; no text at all
// gives 0.
int pdfPages(const QString& pdf)
{
    return pdfText(pdf).count(u'\f');
}

class GridExportTest : public ::testing::Test
{
protected:
    // The grid below is a widget: the application must exist before the fixture.
    static void SetUpTestSuite() { lvtest::ensureApp(); }

    void SetUp() override
    {
        lvtest::ensureApp();
        SetDecimalSeparator(u'.');
        grid.setColCount(4);
        grid.setRowCount(4);
        // Each inner array is a grid row, while setCells takes the column first. The Laps cells
        // carry P and T in different places, and 1P under Status looks like a marked number in a
        // column that holds words.
        const char* cells[4][4] = {{"Pos", "Name", "Laps", "Status"},
                                   {"1", "Smith, John", "12P", "1P"},
                                   {"2", "Ann \"Fast\" Lee", "P12", "Run"},
                                   {"3", "Bo", "1TT2", "PIT"}};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                grid.setCells(c, r, QString::fromUtf8(cells[r][c]));
        for (int c = 0; c < 4; ++c)
            grid.setColWidth(c, 80);
    }
    QTemporaryDir dir;
    lv::StringGrid grid;
};

// Under Laps both 12P and P12 become 12, and 1TT2 loses one T; 1P under Status stays. An empty
// separator gives tabs, a lone carriage return parts the rows, and nothing follows the last row.
TEST_F(GridExportTest, ClipboardStripsMarkersOnlyFromNumberCellsOfNumberColumns)
{
    EXPECT_EQ(lv::GridClipboardText(&grid, true, {}),
              QStringLiteral("Pos\tName\tLaps\tStatus\r1\tSmith, John\t12\t1P\r2\tAnn \"Fast\" Lee\t12\tRun\r3\tBo\t1T2\tPIT"));
    // Without stripping, and with a comma separator.
    EXPECT_EQ(lv::GridClipboardText(&grid, false, QStringLiteral(",")).section(u'\r', 1, 1),
              QStringLiteral("1,Smith, John,12P,1P"));
    lv::CopyGridToClipboard(&grid, true);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Pos\tName")));
}

TEST_F(GridExportTest, HiddenLastColumnStillLeavesSeparatorAfterLastShownCell)
{
    grid.setColWidth(3, 0);
    EXPECT_EQ(lv::GridClipboardText(&grid, false, {}).section(u'\r', 0, 0), QStringLiteral("Pos\tName\tLaps\t"));
    // A cell with both a P and a T keeps both, even under Laps with stripping on. Cell (0, 1) is
    // never filled, so the second row begins with the tab after it.
    lv::StringGrid p12t(2, 2);
    p12t.setCells(0, 0, "Pos");
    p12t.setCells(1, 0, "Laps");
    p12t.setCells(1, 1, "P12T");
    EXPECT_EQ(lv::GridClipboardText(&p12t, true, {}), QStringLiteral("Pos\tLaps\r\tP12T"));
}

// Columns 0 and 2 both have width 0, yet only Laps is left out: the first column is written even
// when hidden. A comma, quote or line break puts a field in quotes and inner quotes are doubled. A
// line break inside a field stays \n, while rows end in \r\n.
TEST_F(GridExportTest, CsvQuotesFieldsThatNeedItAndWritesHiddenFirstColumn)
{
    grid.setColWidth(0, 0);
    grid.setColWidth(2, 0);
    grid.setCells(3, 3, "two\nlines");
    const QString file = dir.filePath("grid.csv");
    ASSERT_TRUE(lv::SaveGridToCsv(&grid, file));
    EXPECT_EQ(readAll(file), QByteArray("Pos,Name,Status\r\n"
                                        "1,\"Smith, John\",1P\r\n"
                                        "2,\"Ann \"\"Fast\"\" Lee\",Run\r\n"
                                        "3,Bo,\"two\nlines\"\r\n"));
    QString error;
    EXPECT_FALSE(lv::SaveGridToCsv(&grid, dir.filePath("no/such/folder/x.csv"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(GridExportTest, TableExportWritesTimeOfDayAndTrailingSeparators)
{
    QStandardItemModel table(0, 3);
    table.setHorizontalHeaderLabels({"Car", "TOD", "Note"});
    auto* tod = new QStandardItem;
    // Set under EditRole the value stays a double and not text. 3723.5 seconds are 1 h, 2 min and
    // 3.5 s, hence 01:02:03.500 in the file.
    tod->setData(3723.5, Qt::EditRole);
    table.appendRow({new QStandardItem("7"), tod, new QStandardItem("a,b")});
    const QString file = dir.filePath("table.csv");
    ASSERT_TRUE(lv::ExportTableToCsv(&table, file));
    EXPECT_EQ(readAll(file), QByteArray("Car,TOD,Note,\r\n7,01:02:03.500,\"a,b\",\r\n"));
    EXPECT_TRUE(lv::ExportTableToCsv(nullptr, file)); // no table: nothing to do
}

// Both value columns hold doubles, but only LapTime turns into minutes: 83.4567 becomes 1:23.457,
// rounded to the 3 decimals asked for, and 201.5 stays. The empty P gets its row number 1, the
// given 5 is kept. A tab ends each row, and \r\n stands between rows only.
TEST_F(GridExportTest, DataGridClipboardFormatsTimesButNotSpeedsAndNumbersEmptyP)
{
    QStandardItemModel table(0, 4);
    table.setHorizontalHeaderLabels({"P", "Car", "LapTime", "Top Speed"});
    auto row = [&](const QString& p, const QString& car, double lap, double speed) {
        auto* lapItem = new QStandardItem;
        lapItem->setData(lap, Qt::EditRole);
        auto* speedItem = new QStandardItem;
        speedItem->setData(speed, Qt::EditRole);
        table.appendRow({new QStandardItem(p), new QStandardItem(car), lapItem, speedItem});
    };
    row("", "7", 83.4567, 201.5);
    row("5", "9", 90.0, 199.25);
    lv::DataGrid g;
    g.setDataModel(&table);
    EXPECT_EQ(lv::DBGridClipboardText(&g, true, 3),
              QStringLiteral("P\tCar\tLapTime\tTop Speed\t\r\n1\t7\t1:23.457\t201.5\t\r\n5\t9\t1:30.000\t199.25\t"));
    g.setColumnHidden(1, true);
    EXPECT_TRUE(lv::DBGridClipboardText(&g, false, 3).startsWith(QStringLiteral("P\tLapTime\tTop Speed\t\r\n1\t83.4567")));
}

TEST_F(GridExportTest, PrintedStringGridFitsPageFormatsTimesAndMovesNoWindow)
{
    lvtest::TfrmExample window;
    window.show();
    QApplication::processEvents();
    const QRect before = window.geometry();
    lv::StringGrid* g = window.sgdResults;
    g->setColCount(3);
    g->setRowCount(201);
    g->setCells(0, 0, "Pos");
    g->setCells(1, 0, "Driver");
    g->setCells(2, 0, "Best");
    for (int r = 1; r < 201; ++r) {
        g->setCells(0, r, QString::number(r));
        g->setCells(1, r, QStringLiteral("Driver %1").arg(r));
        // Row 1 must print as a lap time, the text in row 2 must pass through, and the negative
        // value in row 3 must not appear.
        g->setCells(2, r, r == 1 ? "83.4567" : r == 2 ? "abc" : r == 3 ? "-1" : "90.5");
    }
    for (int c = 0; c < 3; ++c)
        g->setColWidth(c, 400); // wider than the page: the print shrinks to fit
    const QString pdf = dir.filePath("grid.pdf");
    {
        // Leaving this block destroys the painter and then the writer, which completes the PDF; it
        // cannot be read back before that.
        QPdfWriter writer(pdf);
        writer.setResolution(300);
        QPainter painter(&writer);
        lv::PrintMarginTop = lv::PrintMarginLeft = lv::PrintMarginRight = lv::PrintMarginBottom = 0.5;
        const int y = lv::PrintStringGrid(painter, g, "Results Grid Title", 0, 0, true, 3, true);
        EXPECT_GT(y, 0);
    }
    lv::PrintMarginTop = lv::PrintMarginLeft = lv::PrintMarginRight = lv::PrintMarginBottom = 0;
    EXPECT_EQ(window.geometry(), before);
    EXPECT_FALSE(window.isMinimized());

    const QString text = pdfText(pdf);
    ASSERT_FALSE(text.isEmpty()) << "pdftotext gave nothing";
    EXPECT_TRUE(text.contains("Results Grid Title"));
    EXPECT_TRUE(text.contains("1:23.457"));
    EXPECT_TRUE(text.contains("abc"));
    EXPECT_TRUE(text.contains("Driver 200"));
    EXPECT_FALSE(text.contains("-1"));
    EXPECT_FALSE(text.contains("83.4567"));
    EXPECT_GE(pdfPages(pdf), 2); // 200 rows break onto a second page with the header again
    EXPECT_GE(text.count("Results Grid Title"), 2);
}

TEST_F(GridExportTest, PrintedDataGridShowsTitleHeaderAndRecords)
{
    QStandardItemModel table(0, 3);
    table.setHorizontalHeaderLabels({"Car", "ElapsedTime", "Speed"});
    for (int i = 0; i < 3; ++i) {
        auto* e = new QStandardItem;
        e->setData(3600.0 + i, Qt::EditRole);
        auto* s = new QStandardItem;
        s->setData(i == 1 ? 0.0 : 150.25, Qt::EditRole);
        table.appendRow({new QStandardItem(QStringLiteral("Car%1").arg(i)), e, s});
    }
    lv::DataGrid g;
    g.setDataModel(&table);
    const QString pdf = dir.filePath("db.pdf");
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        EXPECT_TRUE(lv::PrintDBGrid(painter, &g, "Flag Times", 0, 0, false, 3, false));
    }
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Flag Times"));
    EXPECT_TRUE(text.contains("ElapsedTime"));
    EXPECT_TRUE(text.contains("Car2"));
    EXPECT_TRUE(text.contains("1:00:02.000"));
    EXPECT_TRUE(text.contains("150.250"));
}

// Column 3 is blanked, title and all, so no text is left to measure and its width becomes 0.
// Column 2 gets the width of its widest text, 1TT2, plus the 4 passed in, measured with the grid's
// own font.
TEST_F(GridExportTest, AutoSizeKeepsHiddenColumnsAndZeroesEmptyOnes)
{
    grid.setColWidth(1, 0);
    for (int r = 1; r < 4; ++r)
        grid.setCells(3, r, QString());
    grid.setCells(3, 0, QString());
    lv::AutoSizeGridColumns(&grid, 4, true, false);
    EXPECT_EQ(grid.colWidth(1), 0);
    EXPECT_EQ(grid.colWidth(3), 0);
    EXPECT_EQ(grid.colWidth(2), 4 + grid.fontMetrics().horizontalAdvance("1TT2"));
}

TEST_F(GridExportTest, ClearGridRowsKeepsTitles)
{
    lv::ClearGridRows(&grid);
    EXPECT_EQ(grid.cells(1, 0), "Name");
    EXPECT_EQ(grid.cells(1, 1), "");
    EXPECT_EQ(grid.rowCount(), 4);
}

// The questions come in the order top, left, bottom, right. The answer abc ends them: bottom keeps
// its 0, right is not asked, and the 9 stays unused.
TEST_F(GridExportTest, PrintMarginsStopAtFirstAnswerThatIsNoNumber)
{
    lv::PrintMarginTop = lv::PrintMarginLeft = lv::PrintMarginBottom = lv::PrintMarginRight = 0;
    QStringList prompts;
    const QStringList answers{"0.5", "0.25", "abc", "9"};
    lv::AskPrintMargins(nullptr, [&](const QString& prompt, const QString&) {
        // The size is the number of questions asked before this one, so it must be read before the
        // prompt is appended.
        const QString a = answers.at(prompts.size());
        prompts << prompt;
        return std::optional<QString>(a);
    });
    EXPECT_EQ(prompts, (QStringList{"Top Margin (inches)", "Left Margin (inches)", "Bottom Margin (inches)"}));
    EXPECT_DOUBLE_EQ(lv::PrintMarginTop, 0.5);
    EXPECT_DOUBLE_EQ(lv::PrintMarginLeft, 0.25);
    EXPECT_DOUBLE_EQ(lv::PrintMarginBottom, 0);
    EXPECT_DOUBLE_EQ(lv::PrintMarginRight, 0);
    lv::PrintMarginTop = lv::PrintMarginLeft = 0;
}

} // namespace
