#pragma once
// The running-order window: the orders of RunningOrder.h in a string grid,
// its pop-up menu (one data table), its settings section "frmRunningOrder",
// its placements (floating, or a strip at the right of the main window or its
// top panel) and its commands.

#include "model/DisplayTick.h"
#include "shell/MenuTable.h"
#include "shell/PopupLinks.h"
#include "popups/RunningOrder.h"
#include "util/Colors.h"

#include <QFont>
#include <QHeaderView>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QAction;
class QMenu;
namespace lv {
class DockSite;
class IniFile;
class StringGrid;
class TSVATimer;
}

// The window's pop-up menu in menu order, and the items creation fixes over
// the settings file's marks.
std::span<const TMenuRow> RunningOrderMenuItems();
std::span<const TMenuFixRule> RunningOrderMenuFixes();

class TfrmRunningOrder;

class TRunningOrderHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TRunningOrderHeader(TfrmRunningOrder* form, QWidget* parent);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TfrmRunningOrder* m_form;
};

class TfrmRunningOrder : public QWidget, public TRunningOrderLink, public TDisplayWindow {
    Q_OBJECT

public:
    // Answers of the window's dialogs; empty members show the real dialog.
    struct TDialogs {
        std::function<std::optional<QString>(const QString& title, const QString& prompt, const QString& text)> InputText;
        std::function<std::optional<QFont>(const QFont& current)> ChooseFont;
        std::function<std::optional<TColor>(TColor current)> ChooseColor;
        std::function<std::optional<QString>(const QString& title, const QString& filter, const QString& extension)> SaveFile;
        // "Hide Car n?": true for Yes, false for Abort.
        std::function<bool(const QString& text)> Confirm;
        // The print dialog: a PDF file to print into; empty for the printer the dialog chose.
        std::function<std::optional<QString>()> Print;
    };

    // mainWindow: the window it belongs to (none: a free window); detach: a
    // window of its own on the taskbar.
    TfrmRunningOrder(QWidget* mainWindow, bool detach);
    ~TfrmRunningOrder() override;

    // ---- the display contract: the grid follows the orders and the
    // crossings; the rebuilds themselves come with the pass (BuildOrderOnEvent)
    // or, with timed refreshes, from its own timer.
    static constexpr uint32_t DrawsOn = dcOrders | dcCrossings | dcSessionCleared | dcOptions;
    bool note(const TDisplayChanges& changes) override { return changes.has(DrawsOn); }
    void draw(const TDisplayView& view) override;
    bool shown() const override { return isVisible(); }

    // ---- TRunningOrderLink
    QWidget* Window() override { return this; }
    void RecordCrossing(const TCompetitorInfo& competitor) override;
    void RecordBlendedCrossing(const TCompetitorInfo& competitor) override;
    bool UpdatesOnEvents() const override;
    // With DeferEventBuilds the rebuilds asked for while the feed is processed
    // run once, when the event loop gets control back (the window cannot be
    // seen in between); without, at every crossing.
    void BuildOrderOnEvent() override;
    bool DeferEventBuilds = true;
    void BuildOrder();
    void SaveSettings(lv::IniFile& ini) override;

    // ---- settings
    // Without a file: the program settings file.
    void LoadSettings(lv::IniFile* ini = nullptr);
    void SaveSettingsToCopy();

    // ---- commands
    void toggleMenuItem(QAction* sender);
    void DocktoMain(QAction* sender);
    void mnuFontClick();
    void setGapPrecision();
    void SetHighlightGap();
    void setPassAroundColor();
    void mnuTimedRefreshesClick();
    void mnuSaveCSVClick();
    void SaveLayout();
    void mnuPrintClick();
    void CopyDatatoClipboard();
    void CopyImageToClipboard();
    void mnuRefreshClick();
    void ClearFreeze();
    void FreezeFieldClick();
    void SetLeader();
    void mnuUndoClick();
    void mnuHideColumnClick();
    void UpdateTitles(bool reset = false);
    void FillGrid();
    void tmrUpdateTimer();
    // A double-click on a grid cell (column as shown, row 0 the titles).
    void sgdResultsDblClick(int col, int row);
    void sgdResultsMouseDown(int col, int row);
    // A grid row was moved: the next settings save also writes the titles to "RunningOrder.ini".
    void sgdResultsRowMoved();

    // The print heading: caption, event, track and the time of printing.
    QString PrintHeading() const;

    // The window's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }
    // True when the window sits in another window (the main window, its top panel).
    bool Docked() const { return parentWidget() != nullptr && !isWindow(); }

    TRunningOrder Order;
    TDialogs Dialogs;
    lv::StringGrid* sgdResults = nullptr;
    QMenu* ppmMenu = nullptr;
    lv::TSVATimer* tmrUpdate = nullptr;
    QPointer<QWidget> splRunningOrder;  // the strip's splitter, in the strip's parent
    int ClickedCol = -1;
    int ClickedRow = -1;
    TColor FixedColor = clSilver;
    TColor FormColor = clWhite;
    QRect FloatBounds;

    // The settings section's name.
    static QString Section() { return QStringLiteral("frmRunningOrder"); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void flushPendingBuild();
    void createMenu();
    void pullOptions();
    void pushOptions();
    void syncGrid();
    void syncTimer();
    void resizeToColumns();
    void relayout();
    void floatWindow();
    // The strip places, at the right of the main window's top panel (results)
    // or of its client area: dock sites of this window's own.
    lv::DockSite* stripSite(bool results);
    void placeStrip(QWidget* container);
    std::optional<QString> ask(const QString& title, const QString& prompt, const QString& text);

    QPointer<QWidget> m_main;
    bool m_detach = false;
    bool m_destroying = false;
    bool m_buildPending = false;  // a crossing asked for a rebuild not made yet
    bool m_buildQueued = false;   // the rebuild after the pass is posted
    TMenuTable m_menu;
    std::vector<std::pair<QPointer<QAction>, bool TRunningOrderOptions::*>> m_optionItems;
    QStringList m_shownTitles;
    std::vector<int> m_shownWidths;
};

// The one running-order window, created at start-up.
extern QPointer<TfrmRunningOrder> frmRunningOrder;

// Fills the running-order window's start-up row (the program calls it before
// the windows are created); the window then serves RunningOrderLink.
void RegisterRunningOrderWindow();
