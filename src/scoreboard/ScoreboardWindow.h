#pragma once
// The scoreboard window TF7: the board's table (ScoreboardTable.h) shown in
// one or two string grids, painted by a delegate from ScoreboardCellStyle,
// with its pop-up menu as one data table. The start-up board is "F7"; the
// boards opened with F7 are "F7_" + i and draw from the display tick.

#include "model/DisplayTick.h"
#include "scoreboard/ScoreboardGrid.h"
#include "scoreboard/ScoreboardPanel.h"
#include "scoreboard/ScoreboardTable.h"
#include "shell/MenuTable.h"

#include <QHash>
#include <QHeaderView>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
namespace lv {
class IniFile;
class StringGrid;
}

// The pop-up menu in its order.
std::span<const TMenuRow> ScoreboardMenuItems();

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

    // ---- the display contract: a board draws when the cars, laps, orders,
    // flags or clock it shows changed; a new track definition rebuilds its table.
    static constexpr uint32_t DrawsOn = dcCars | dcLaps | dcBestLaps | dcBestSections | dcOrders | dcFlags | dcClock
        | dcSessionCleared | dcOptions;
    void reset() override
    {
        RebuildPending = true;
        m_clearDiffSpeedCache.clear();
    }
    bool note(const TDisplayChanges& changes) override;
    void draw(const TDisplayView& view) override;
    bool shown() const override;

    // The refresh: the table, then the grid. sender is the "Refresh" item
    // when the user chooses it (the table is emptied first).
    void FormShow(QObject* sender, const TDisplayView* view = nullptr);
    void FillGrid();
    // Clears in the model the speed-difference caches the last refreshes
    // showed as none (a sync of the display tick).
    void syncDiffSpeedCache();
    void SetupColumns();
    void DefaultColumns();
    void RefreshTitles();
    void AutoSizeColumns(lv::StringGrid* grid = nullptr);
    // Reads a board's section of the file (the settings file when empty).
    void LoadSettings(const QString& file, const QString& section);
    // Writes the board's keys into section; its dock keys go into the
    // section of its name ("F7", or "F7_" + k for "TimingWindow_" + k).
    void SaveSettings(lv::IniFile& ini, const QString& section);
    // The board's own commands save into the settings file: "F7" for the
    // start-up board, "TimingWindow_" + Tag for the others.
    void SaveSettings();
    QString OwnSection() const;
    static QString SettingsFile();

    // ---- column commands (on the column of the last mouse-up)
    void InsertColumn();
    void EditColumn();
    void ChangeField();
    void DeleteColumn();
    void ResetColumns();
    void CopyFieldsfromSessionResults();
    void LoadFields();
    // With dialog false the session's fields file is written without asking.
    void SaveFields(bool dialog);
    void mnuApplyToAllClick();
    // The title row after a column was dragged from one place to another.
    void sgdResultsColumnMoved(int from, int to);
    // Every resize: the fields file written, the table rebuilt at the next refresh.
    void FormResize();
    // The session's fields file in the program folder.
    static QString FieldsFile();

    // Answers of the board's dialogs; empty members show the real dialog.
    struct TDialogs {
        std::function<std::optional<QString>(const QString& title, const QString& filter, const QString& file)> OpenFile;
        std::function<std::optional<QString>(const QString& title, const QString& filter, const QString& file)> SaveFile;
        std::function<std::optional<QFont>(const QFont& current)> ChooseFont;
        std::function<std::optional<TColor>(const QString& caption, TColor current)> ChooseColor;
        std::function<std::optional<QString>(const QString& title, const QString& prompt, const QString& text)> InputText;
        // The print dialog: a PDF file to print into; nothing for Cancel.
        std::function<std::optional<QString>()> Print;
    };

    // ---- the window's commands
    // The start-up board's creation: placement and menu marks of section
    // "F7", docked (and shown) where that section says.
    void FormCreate();
    void FlagImageForStatus();
    void mnuFullScreenClick();
    void toggleFullScreenMode();
    void toggleBorders();
    void mnuSetFontClick();
    void setSessionFont();
    void mnuTopRowClick();
    void mnuBackgroundColorClick();
    void mnuPrintClick();
    void mnuSaveCSVClick();
    void mnuCopyToClipboardClick();
    void ppmMenuPopup();
    void UpdateMenuItem(QAction* clicked);
    void setLogo(int which);
    // The print heading: caption, event, track and the time of printing.
    QString PrintHeading() const;
    // Mouse-up with the keys held (Ctrl: car colours, Shift: selection).
    void sgdResultsMouseUp(lv::StringGrid* grid, int col, int row, Qt::MouseButton button, Qt::KeyboardModifiers keys);
    // The class items of the Classes menu, by class name.
    QHash<QString, QAction*> ClassItems;
    static TDialogs& Dialogs();

    // A double click on a cell of either grid (row 0 the titles).
    void sgdResultsDblClick(lv::StringGrid* grid, int col, int row);
    void toggleMenuItem();

    // The window's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }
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
    TScoreboardPanel* pnlSessionInfo = nullptr;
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
    QRect FloatBounds;
    // Set when a refresh failed: "Error: Update TimingWindow".
    QString LastError;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenu();
    void relayout();
    void applyRowHeight();
    bool splitLayout() const;
    lv::StringGrid* makeGrid(int index);

    bool m_tableMade = false;
    void setWidths(const std::vector<int>& widths);
    void applyBorders();
    void applyRowFont(const QFont& font);
    std::optional<QString> ask(const QString& title, const QString& prompt, const QString& text);
    std::optional<QFont> chooseFont(const QFont& current);
    std::optional<TColor> chooseColor(const QString& caption, TColor current);
    std::optional<QString> chooseFile(bool save, const QString& title, const QString& filter, const QString& start,
                                      const QString& suffix);
    QStringList shownClasses() const;
    std::vector<int> widths() const;

    bool m_split = false; // the two-grid layout of the last column set
    bool m_moving = false;
    bool m_destroying = false;
    // The columns were fitted before any car was shown (a board opened as the
    // race starts): the first rows fit them again, or a car number or name
    // would stay cut at the width of its title.
    bool m_sizedWithoutRows = false;
    TMenuTable m_menu;
    std::vector<int32_t> m_rowCars[2];
    // The competitors (index and number) whose DiffSpeedCache the next sync clears.
    std::vector<std::pair<int32_t, QString>> m_clearDiffSpeedCache;
    QHash<QString, QPixmap> m_pictures;
    std::vector<TSbColumn> m_columns[2];
};

// Fills the scoreboard rows of the window registry: the start-up board "F7"
// and the boards of the F7 command with their SetupColumns and LoadSettings hooks.
void RegisterScoreboardWindows();
