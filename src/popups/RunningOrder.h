#pragma once
// The running order: the cars in the order they run on the road, beside a
// frozen order (the crossings of one line on one lap), a restart line-up that
// pit-in and blend-line crossings edit, start-grid and restart snapshots, and
// the grid texts and colours that show them. Nothing here touches a widget:
// the window copies the grid texts into its string grid and paints each cell
// from RunningOrderCellStyle.

#include "util/CellStyle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <vector>

struct TCompetitorInfo;
struct TLineCrossings;

struct TRunningOrderDetail {
    QString CarNumber;
    QString DriverName;
    QString LineStatus;
    QString LineName;
    int64_t CrossingTime = 0;
    int32_t Gap = 0;
    int32_t Lap = 0;
    int32_t Position = 0;
    int32_t PositionChange = 0;
    QString Location;
    QString ClassName;
    int32_t LapsSincePit = 0;
    int32_t LapsDown = 0;
    double LastLap = 0;
};

// Row 0 stays empty; the cars are rows 1 and up.
using TRunningOrderArray = std::vector<TRunningOrderDetail>;

// Index of the first row holding the car number, -1 when none (an empty
// number finds the empty row 0).
int IndexOfCar(QStringView carNumber, const TRunningOrderArray& order);
// True when the order holds at least one car.
inline bool HasRows(const TRunningOrderArray& order)
{
    return order.size() > 1;
}

// The check marks of the window's menu that the orders and the grid read.
struct TRunningOrderOptions {
    bool Pause = false;
    bool StartGrid = false;
    bool Restart = false;
    bool BlendLine = false;
    bool LiveRank = true;
    bool HideInactive = true;
    bool ExcludeEmergencyCars = false;
    bool ShowLastName = false;
    bool ShowSpeed = false;
    bool ShowLastCaronLap = false;
    bool ShowDetails = true;
    bool Gap2Us = false;
    bool ShowDriver = false;
    bool PostPitCar = false;
    bool HighlightLeadLap = false;
    bool ShadedRows = true;
    bool HighlightTeamCars = false;
};

// Pixels a cell keeps beside its text: the painter's margins (1 left, 5 right) and
// the grid line. A column this much wider than a text shows it whole.
inline constexpr int RunningOrderCellRoom = 1 + 5 + 1;

// The grid's texts: row 0 the titles in the order shown, then the rows.
struct TRunningOrderGrid {
    static constexpr int kColumns = 20;

    QStringList Titles;       // kColumns titles
    std::vector<int> Widths;  // 0 = hidden
    int RowCount = 1;         // the title row included
    std::vector<QString> Cells; // RowCount × kColumns, row-major; row 0 unused
    std::vector<int> Changed;   // cell indexes written with a new text since taken

    TRunningOrderGrid();
    int col(QStringView title) const { return Titles.indexOf(title); }
    bool visible(int c) const { return c >= 0 && c < kColumns && Widths[size_t(c)] > 0; }
    void setRowCount(int rows);
    const QString& cell(int c, int r) const;
    void setCell(int c, int r, QStringView text);
};

// The 20 titles of a new grid, in order.
const QStringList& DefaultRunningOrderTitles();

// The window-free state of the running-order window.
class TRunningOrder {
public:
    TRunningOrder();

    TRunningOrderArray CurrentOrder{1};
    TRunningOrderArray FrozenOrder{1};
    TRunningOrderArray RestartOrder{1};
    TRunningOrderArray UndoOrder;
    QStringList HiddenCars;
    // No freeze at the start: the commands that clear one are hidden.
    int32_t FreezeLap = -1;
    int32_t FreezeLine = -1;
    int32_t SnapshotLap = -1;
    int32_t SnapshotLine = 0;

    TRunningOrderOptions Options;
    int32_t GapThreshold = 0;         // ticks, 0 = off
    int32_t CautionGapThreshold = 0;  // ticks, 0 = off
    int32_t DisplayPrecision = 3;
    int32_t TimerInterval = 0;        // the update timer's interval; 0 = event driven
    bool Floating = true;
    bool Filling = false;
    QString Caption = QStringLiteral("Running Order");

    TRunningOrderGrid Grid;
    // "RunningOrder.fields"; empty: the column titles are not kept in a file.
    QString ColumnFieldsFile;
    // "RunningOrder.ini": the titles as the settings save leaves them once a
    // grid row was moved (RowMoved); nothing reads it back.
    QString MovedRowTitlesFile;
    bool RowMoved = false;
    // Width of a text in the grid's font (fitting a sample adds 5 pixels).
    std::function<int(const QString&)> TextWidth;
    // The window re-lays its columns and runs its show handler (the frozen
    // side appeared or went); UpdateTitles alone when not set.
    std::function<void()> Relayout;

    // ---- orders and crossings
    void BuildOrder();
    void RecordCrossing(const TCompetitorInfo& competitor);
    void RecordBlendedCrossing(const TCompetitorInfo& competitor);

    // ---- freeze, snapshots and edits
    void FreezeOrder(const TLineCrossings* crossings, int32_t lapIndex, int32_t lineIndex, int64_t elapsed);
    void FreezeRefresh();
    void TimerTick();
    void Refresh();
    void SnapshotStartGrid();
    void SnapshotRestart();
    void ResetFreeze();
    void ClearFreeze();
    // Rotates the restart line-up until the car leads; an unknown car leaves it.
    void SetLeader(const QString& carNumber);
    // The car number a Set Leader or hide would act on at a grid cell; empty for none.
    QString CarAtCell(int col, int row, bool forLeader) const;
    void HideCar(const QString& carNumber);
    void Undo();

    // ---- grid
    // reset: the default titles, as "Reset Columns" asks.
    void UpdateTitles(bool reset = false);
    void FillGrid();
    void FillFrozenColumns();
    // Writes the titles to the column file (failures are ignored).
    void SaveColumnFields();
    // The settings save's part: the titles to MovedRowTitlesFile, after a row move only.
    void SaveMovedRowTitles() const;
    // The frozen side's length decides which titles the grid shows.
    bool FrozenSideShown() const;

    // The session's elapsed time in ticks, rounded half to even.
    static int64_t ElapsedTicks();
    // A time of the grid (ticks) in its format: minutes or seconds, DisplayPrecision decimals.
    void timeText(class TCellText& out, double ticks) const;

private:
    void fillRows(const TRunningOrderArray& left, bool restartSide);
    void fillGap2Us(int referenceRow, int64_t pitLoss);
    void snapshotRows(const TLineCrossings& line, bool startGrid);
    bool snapshotWanted(bool option);
    bool takeCrossing(const QString& carNumber) const;
    void writeRestartRow(TRunningOrderDetail& row, const TCompetitorInfo& c) const;
    void relayout();
    int fit(const QString& sample) const;
    int fitGap(const QString& sample) const;

    QByteArray m_writtenFields;
};

// What the painting of a data cell reads besides its text.
struct TRunningOrderPaintContext {
    const TRunningOrder* Order = nullptr;
    TColor WindowColor = clWhite;
};

// The look of a data cell (row 1…) from its column title and text: the
// markers become colours and are taken out of the text.
TCellStyle RunningOrderCellStyle(const TRunningOrderPaintContext& context, QStringView title, QStringView text,
                                 int row);
