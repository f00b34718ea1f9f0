/*
 * Checks the widgets and window helpers through their public calls and, for the string grid,
 * through its Qt model as well. Each test builds its own widgets, so nothing passes between them
 * but the application object, which the fixture provides before the first of its tests. The layout
 * test also writes a file to a temporary folder and reads it back into a second grid. The
 * placement test needs no fixture, since it only computes with rectangles that it passes in.
 */
#include "platform/ui/DataGrid.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/WindowHelpers.h"
#include "platform/ui/TestApp.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class WindowLayerTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite; Qt aborts when a widget is built without an
    // application object.
    static void SetUpTestSuite()
    {
        lvtest::ensureApp();
    }
};

TEST_F(WindowLayerTest, StringGridSignalsOnlyChangedCells)
{
    lv::StringGrid grid(3, 3);
    QAbstractItemModelTester tester(grid.gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy data(grid.gridModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy header(grid.gridModel(), &QAbstractItemModel::headerDataChanged);
    grid.setCells(1, 0, "Car");
    grid.setCells(1, 2, "7");
    grid.setCells(1, 2, "7"); // same text: nothing to repaint
    grid.setCells(9, 9, "x"); // outside the grid: ignored
    EXPECT_EQ(header.count(), 1);
    ASSERT_EQ(data.count(), 1);
    // Cells are addressed by column, then row, and grid row 0 is the title row, so cell (1, 2)
    // lies at row 1, column 1 of the model.
    EXPECT_EQ(data.first().at(0).toModelIndex(), grid.model()->index(1, 1));
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), "Car");
    EXPECT_EQ(grid.model()->rowCount(), 2); // the title row is the header
    grid.setRowCount(5);
    grid.setColCount(2);
    EXPECT_EQ(grid.cells(1, 2), "7");
    EXPECT_EQ(lv::gridRowCount(&grid), 5);
    EXPECT_EQ(lv::gridCell(&grid, 1, 0), "Car");
    grid.setColWidth(0, 0);
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(lv::gridColWidth(&grid, 0), 0);
    grid.setRowCount(0); // the title row always stays
    EXPECT_EQ(grid.rowCount(), 1);
}

TEST_F(WindowLayerTest, RadioGroupIndexBoundsAndNone)
{
    lv::RadioGroup group("Mode", {"A", "B", "C"});
    QSignalSpy changed(&group, &lv::RadioGroup::itemIndexChanged);
    EXPECT_EQ(group.itemIndex(), -1);
    EXPECT_TRUE(group.setItemIndex(2));
    EXPECT_EQ(group.itemIndex(), 2);
    EXPECT_FALSE(group.setItemIndex(3));
    EXPECT_FALSE(group.setItemIndex(-2));
    EXPECT_EQ(group.itemIndex(), 2);
    EXPECT_TRUE(group.setItemIndex(-1));
    EXPECT_EQ(group.itemIndex(), -1);
    // One signal for 2 and one for -1; the two refused calls leave the index alone and send
    // nothing.
    EXPECT_EQ(changed.count(), 2);
    // Its buttons are the group's, not components of the window.
    for (QObject* child : group.children())
        EXPECT_TRUE(child->objectName().isEmpty() || child->objectName().startsWith("qt_"));
}

TEST_F(WindowLayerTest, DataGridColumnLayoutRoundTripsThroughItsFile)
{
    QStandardItemModel table(0, 4);
    table.setHorizontalHeaderLabels({"Car", "Lap", "Time", "Speed"});
    lv::DataGrid grid;
    grid.setDataModel(&table);
    // The list sets order, title, width and visibility. A field the table lacks is dropped, and
    // one the list leaves out goes to the end, so Lap takes the fourth place here.
    grid.setColumns({{"Time", "Lap Time", 120, true}, {"Car", "Car", 60, true}, {"Speed", "Speed", 50, false},
                     {"NoSuchField", "x", 10, true}});
    const QList<lv::DataGridColumn> cols = grid.columns();
    ASSERT_EQ(cols.size(), 4);
    EXPECT_EQ(cols.at(0), (lv::DataGridColumn{"Time", "Lap Time", 120, true}));
    EXPECT_EQ(cols.at(1).field, "Car");
    EXPECT_EQ(cols.at(2).field, "Speed");
    EXPECT_FALSE(cols.at(2).visible);
    EXPECT_EQ(cols.at(3).field, "Lap");
    // These two take the table's column number, not the place in the shown order: Time is column 2
    // of the table though it stands first.
    EXPECT_EQ(grid.displayLabel(2), "Lap Time");
    EXPECT_EQ(grid.fieldName(2), "Time");

    QTemporaryDir dir;
    const QString file = dir.filePath("W_G.dbg");
    ASSERT_TRUE(grid.saveColumnLayout(file));
    lv::DataGrid again;
    again.setDataModel(&table);
    ASSERT_TRUE(again.loadColumnLayout(file));
    EXPECT_EQ(again.columns(), cols);

    // Back to the table's own order, titles and visibility: the last column is then Speed, which
    // the loaded layout had hidden.
    again.resetColumns();
    EXPECT_EQ(again.columns().at(0).field, "Car");
    EXPECT_EQ(again.displayLabel(2), "Time");
    EXPECT_TRUE(again.columns().at(3).visible);

    QFile bad(dir.filePath("bad.dbg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Well-formed JSON with a number as its columns value, so a check of the syntax alone would
    // not refuse it.
    bad.write("{\"columns\": 5}");
    bad.close();
    QString error;
    EXPECT_FALSE(again.loadColumnLayout(bad.fileName(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(WindowLayerTest, BringWindowToFrontRestoresMinimisedWindowOfThatClass)
{
    QWidget w;
    w.setObjectName("frmMain");
    w.show();
    w.setWindowState(Qt::WindowMinimized);
    // The search goes by class name: this window is found as QWidget although its object name is
    // frmMain.
    EXPECT_TRUE(lv::BringWindowToFront("QWidget"));
    EXPECT_FALSE(w.isMinimized());
    EXPECT_FALSE(lv::BringWindowToFront("TfrmNoSuchWindow"));
}


// A frame's place by each desktop rule on two monitors of different heights
// side by side, tops aligned (2560 × 1440, whose free area loses a 40 px
// panel at the bottom, and 1920 × 1080): the rules work on the desktop's
// bounding rectangle, and a title bar (20 rows) left on no monitor goes onto
// the free area of the nearest one.
TEST(DesktopRules, TitleBarEndsOnAMonitor)
{
    const QList<lv::TScreenArea> screens{{QRect(0, 0, 2560, 1440), QRect(0, 0, 2560, 1400)},
                                         {QRect(2560, 0, 1920, 1080), QRect(2560, 0, 1920, 1080)}};
    using R = lv::TDesktopRule;
    struct TCase {
        const char* What;
        QRect Frame;
        R Rule;
        QPoint At;
    };
    // The bounding rectangle is 4480 × 1440, and the strip is its part below the smaller monitor,
    // from y = 1080. The frame at (2600, 1300) is 40 from the larger monitor and 220 from the
    // smaller, so it moves left to 2560 - 300 = 2260. The Whole frame at (2700, 1300) first rises
    // to 1440 - 300 = 1140, which is 60 below the smaller monitor and 140 right of the larger, so
    // it ends at 1080 - 300 = 780.
    const TCase cases[] = {
        {"inside the larger monitor", QRect(100, 100, 600, 400), R::Keep, {100, 100}},
        {"partly past the smaller monitor's bottom, title bar on it", QRect(3000, 900, 600, 400), R::Keep, {3000, 900}},
        {"in the strip, nearer the smaller monitor", QRect(3000, 1200, 600, 200), R::Keep, {3000, 880}},
        {"in the strip by Whole, nearer the smaller monitor", QRect(2700, 1300, 300, 300), R::Whole, {2700, 780}},
        {"in the strip, nearer the larger monitor", QRect(2600, 1300, 300, 100), R::Keep, {2260, 1300}},
        {"corner above the desktop", QRect(400, -150, 600, 300), R::Keep, {400, 0}},
        {"corner left of the desktop", QRect(-200, 300, 600, 300), R::Keep, {0, 300}},
        {"corner past the desktop's right", QRect(4500, 300, 600, 300), R::Keep, {3880, 300}},
        {"corner below the desktop, in the strip then", QRect(3000, 1500, 600, 300), R::Keep, {3000, 780}},
        {"taller than the desktop by Whole", QRect(100, 200, 600, 1600), R::Whole, {100, 0}},
        {"wider than the desktop by Whole", QRect(-300, 100, 5000, 300), R::Whole, {0, 100}},
        {"taller than the smaller monitor, in the strip", QRect(3000, 1200, 600, 1300), R::Keep, {3000, 0}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(lv::placedOnDesktop(c.Frame, 20, c.Rule, screens), c.At) << c.What;
    // No screens: the frame stays.
    EXPECT_EQ(lv::placedOnDesktop(QRect(-50, -50, 10, 10), 20, R::Whole, {}), QPoint(-50, -50));
}

} // namespace
