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
    grid.setColumns({{"Time", "Lap Time", 120, true}, {"Car", "Car", 60, true}, {"Speed", "Speed", 50, false},
                     {"NoSuchField", "x", 10, true}});
    const QList<lv::DataGridColumn> cols = grid.columns();
    ASSERT_EQ(cols.size(), 4);
    EXPECT_EQ(cols.at(0), (lv::DataGridColumn{"Time", "Lap Time", 120, true}));
    EXPECT_EQ(cols.at(1).field, "Car");
    EXPECT_EQ(cols.at(2).field, "Speed");
    EXPECT_FALSE(cols.at(2).visible);
    EXPECT_EQ(cols.at(3).field, "Lap");
    EXPECT_EQ(grid.displayLabel(2), "Lap Time");
    EXPECT_EQ(grid.fieldName(2), "Time");

    QTemporaryDir dir;
    const QString file = dir.filePath("W_G.dbg");
    ASSERT_TRUE(grid.saveColumnLayout(file));
    lv::DataGrid again;
    again.setDataModel(&table);
    ASSERT_TRUE(again.loadColumnLayout(file));
    EXPECT_EQ(again.columns(), cols);

    again.resetColumns();
    EXPECT_EQ(again.columns().at(0).field, "Car");
    EXPECT_EQ(again.displayLabel(2), "Time");
    EXPECT_TRUE(again.columns().at(3).visible);

    QFile bad(dir.filePath("bad.dbg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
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
    EXPECT_TRUE(lv::BringWindowToFront("QWidget"));
    EXPECT_FALSE(w.isMinimized());
    EXPECT_FALSE(lv::BringWindowToFront("TfrmNoSuchWindow"));
}

} // namespace
