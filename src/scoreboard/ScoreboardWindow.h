#pragma once
// The scoreboard window TF7: the board's table (ScoreboardTable.h) shown in
// one or two string grids, painted by a delegate from ScoreboardCellStyle,
// with its pop-up menu as one data table. The start-up board is "F7"; the
// boards opened with F7 are "F7_" + i and draw from the display tick.

#include "model/DisplayTick.h"
#include "scoreboard/ScoreboardGrid.h"
#include "scoreboard/ScoreboardTable.h"

#include <QHash>
#include <QHeaderView>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <span>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
namespace lv {
class StringGrid;
}

enum class TSbItemKind : unsigned char { Command, Check, Submenu, Separator };

struct TSbItemDef {
    const char* Parent; // empty: the menu itself
    const char* Name;
    const char* Caption;
    const char* Shortcut;
    TSbItemKind Kind;
    bool Checked; // as designed
};

// The pop-up menu in its order.
std::span<const TSbItemDef> ScoreboardMenuItems();

class TF7;

class TScoreboardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TScoreboardDelegate(TF7* form, int grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TF7* m_form;
    int m_grid;
};

class TScoreboardHeader : public QHeaderView {
    Q_OBJECT
public:
    TScoreboardHeader(TF7* form, QWidget* parent);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TF7* m_form;
};

class TF7 : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TF7(QWidget* parent = nullptr);
    ~TF7() override;

    // ---- the display contract: the boards opened with F7 refresh at every tick
    void reset() override { RebuildPending = true; }
    bool note(const TDisplayChanges&) override { return true; }
    void draw(const TDisplayView& view) override;
    bool shown() const override;

    // The refresh: the table, then the grid. sender is the "Refresh" item
    // when the user chooses it (the table is emptied first).
    void FormShow(QObject* sender);
    void FillGrid();
    void SetupColumns();
    void DefaultColumns();
    void RefreshTitles();
    void AutoSizeColumns(lv::StringGrid* grid = nullptr);
    void LoadSettings(const QString& file, const QString& section);

    // A double click on a cell of either grid (row 0 the titles).
    void sgdResultsDblClick(lv::StringGrid* grid, int col, int row);
    void sgdResultsMouseUp(lv::StringGrid* grid, int col, int row);
    void toggleMenuItem();

    QAction* item(const QString& name) const;
    bool checked(const char* name) const;
    void setChecked(const char* name, bool on);
    int Tag() const;

    // The codes in the title row of the main grid.
    QStringList Codes() const;
    void SetCodes(const QStringList& codes);
    // The grid row's car (index in DisplayCompetitors), -1 for none.
    int32_t RowCar(int grid, int row) const;
    // The cell style the delegate paints (tests read it).
    TSbCellStyle CellStyle(int grid, int col, int row) const;
    const QPixmap* EnginePicture(const QString& text);

    TScoreboardTable Table;
    lv::StringGrid* sgdResults = nullptr;
    lv::StringGrid* sgdResults2 = nullptr;
    QWidget* pnlSessionInfo = nullptr;
    QComboBox* cbxFieldList = nullptr;
    QMenu* ppmMenu = nullptr;
    int NrColumn = -1;
    int TopRow = 0;
    int RowSpace = 0;
    int ClickCol = -1;
    int ClickRow = -1;
    bool RebuildPending = false;
    QString ShownSessionCode;
    bool ShownOval = false;
    QString ShownFlag;
    TColor GridColor = clWhite;
    TColor FontColor = clBlack;
    // Set when a refresh failed: "Error: Update TimingWindow".
    QString LastError;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenu();
    void relayout();
    void applyRowHeight();
    bool splitLayout() const;
    lv::StringGrid* makeGrid(int index);

    bool m_tableMade = false;
    bool m_split = false; // the two-grid layout of the last column set
    QHash<QString, QAction*> m_items;
    std::vector<int32_t> m_rowCars[2];
    QHash<QString, QPixmap> m_pictures;
    std::vector<TSbColumn> m_columns[2];
};

// Fills the scoreboard rows of the window registry: the start-up board "F7"
// and the boards of the F7 command with their SetupColumns and LoadSettings hooks.
void RegisterScoreboardWindows();
