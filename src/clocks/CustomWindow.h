#pragma once
// The clock window: a small stay-on-top window that shows one kind of live
// information in large type (a clock, a lap count, a timer, a projection, the
// weather, a name). Its clock type is the checked item of its "Type" menu;
// one table of clock types (ClockTypes.h) drives the menu, the tick, the
// settings keys and the tests. Every 100 ms, and after every display
// refresh, the tick computes the text of the type from the model, fits the
// font when the window or the text changed and keeps the window on the
// desktop. The tick only reads the model.

#include "clocks/ClockTypes.h"
#include "clocks/FontFit.h"
#include "model/DisplayTick.h"
#include "model/Records.h"
#include "shell/MenuTable.h"
#include "util/Colors.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;

namespace lv {
class IniFile;
class TSVATimer;
}

struct TStages {
    double Time = 0; // seconds
    TColor Color = 0;
};

class TfrmCustomWindow : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmCustomWindow(QWidget* parent = nullptr);
    ~TfrmCustomWindow() override;

    // ---- the display contract: the clocks and counters follow the session
    // clock, the flags, the laps and the cars; their own timer only turns the seconds.
    static constexpr uint32_t DrawsOn = dcClock | dcFlags | dcLaps | dcBestLaps | dcCars | dcOrders | dcSessionCleared
        | dcOptions;
    void reset() override;
    bool note(const TDisplayChanges& changes) override { return changes.has(DrawsOn); }
    void draw(const TDisplayView& view) override;
    bool shown() const override;

    // The tick (the timer's event).
    void tmrDisplayTimer();

    // ---- settings: an open file, else fileName, else the settings file
    void LoadClockSettings(lv::IniFile* file, const QString& fileName = {});
    void SaveClockSettings(lv::IniFile* file, const QString& fileName = {});
    QString Section() const;
    int Tag() const;

    // ---- commands
    void SetClockType(QAction* sender);
    void SetTitle();
    void SetFont();
    void SetColor();
    void SetTransparency();
    void toggleMenuItem(QAction* sender);
    void SetDefaultClock();
    void mnuUnDockClick();
    void mnuLinktoTrackMapClick();
    void mnuSetAverageLaptimeClick();
    void mnuIncludeTypeLabelClick();
    void mnuExitClick();
    void SetDuration();
    void AdjustBackColor();
    // A docking operation ended on a target.
    void FormEndDock();
    // Moves a linked window back to its offset from the map image.
    Q_INVOKABLE void UpdateLinkedPosition();
    // Measures the offset from the map image (the user moved the window).
    void UpdateLinkOffset();
    // A linked window shows while every container of the map image shows.
    void FollowMapVisibility();

    // The countdowns, penalty, guaranteed green and pit timers.
    void SetCountdownToClock(QAction* sender);
    void SetCountDownFromClock(QAction* sender);
    void SetPenaltyClock(QAction* sender);
    void setGuaranteedGreenTime(QAction* sender);
    void SetNumberofStages();
    void mnuSetFollowCarClick();
    // Shift-click: the command of the current type again.
    void RerunTypeCommand();

    // The checked type, walked in the tick's priority order; none: nullopt.
    std::optional<TClockType> CheckedType() const;
    QAction* TypeItem(TClockType type) const { return TypeItems[size_t(type)]; }
    bool HideBorders() const;

    // A hook run before each type's computation (tests make it fail).
    static std::function<void(const TfrmCustomWindow&, TClockType)>& TypeProbe();

    // The window's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }

    // ---- components
    QLabel* labClock = nullptr;
    lv::TSVATimer* tmrDisplay = nullptr;
    QMenu* ppmMenu = nullptr;
    QMenu* mnuType = nullptr;
    QActionGroup* TypeGroup = nullptr;
    std::vector<QAction*> TypeItems; // in the table's (menu) order
    QAction* mnuTitle = nullptr;
    QAction* mnuFont = nullptr;
    QAction* mnuColor = nullptr;
    QAction* mnuTransparency = nullptr;
    QAction* mnuHideBorders = nullptr;
    QAction* mnuSetDefault = nullptr;
    QAction* mnuUnDock = nullptr;
    QAction* mnuLinktoTrackMap = nullptr;
    QAction* mnuSetAverageLaptime = nullptr;
    QAction* mnuIncludeTypeLabel = nullptr;
    QMenu* mnuLabelLocation = nullptr;
    QMenu* mnuColorStages = nullptr;
    QAction* mnuSetNumberofStages = nullptr;
    QAction* mnuSetFollowCar = nullptr;
    QAction* mnuExit = nullptr;

    // ---- fields
    int FittedHeight = 0;
    double TargetTime = 0;
    TColor BackColor = clWhite;
    TColor WFNTB = clWhite;
    TColor CFNTB = clWhite;
    int RelativeX = 0;
    int RelativeY = 0;
    int BaseTime = -1;
    int GuaranteedGreen = 0;
    std::vector<TStages> Stages;
    int MinPitTime = 0;
    int BoxToOutTime = 0;
    TCompetitorInfo FollowCar;
    int AlphaValue = 255;
    // Penalty: armed, waiting for the first green the tick sees.
    bool PenaltyWaiting = false;
    double PenaltyDuration = 0; // days

    // ---- the label as the tick sets it
    QString LabelText() const;
    void SetLabelText(const QString& text);
    TColor LabelColor() const { return m_labelColor; }
    TColor LabelFontColor() const { return m_fontColor; }
    void SetLabelColors(TColor background, TColor text);
    void SetLabelBackground(TColor background);
    void SetCaption(const QString& caption);
    // The label's font size in pixels.
    int LabelFontSize() const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct TClockTicks;
    void createMenu();
    void applyBorder(bool hidden);
    void setWindowAlpha(int alpha);
    void applyLabelColors();
    void fitFont();
    int heightMisfit(int clientHeight);
    void shrinkToText();
    void keepOnDesktop();
    void mapLinkVisibility();
    void runType(TClockType type);
    void applyStages(double v);
    void pitTimePrompts();
    void setLabelFontSize(int size);
    QString fitSample(TClockType type) const;
    bool formStateBusy() const { return m_creating || m_showing; }

    TColor m_labelColor = clWhite;
    TColor m_fontColor = clBlack;
    QFont m_font;          // the measuring font (the label's)
    QString m_shrunkText;  // the text the shrink step last measured
    int m_shrunkWidth = -1;
    int m_shrunkSize = -1;
    // The last searches' questions and answers (fonts at pixel size 1).
    fontfit::TFontFit m_widthFit;
    int m_widthMisfit = 0;
    fontfit::TFontFit m_heightFit;
    int m_heightMisfit = 0;
    bool m_creating = true;
    bool m_showing = false;
    bool m_loading = false;
    bool m_failed = false; // a type failed: it stays stopped until the window is shown again
    bool m_inTick = false;
    bool m_pitPromptsFromMenu = false;
    QPoint m_dragStart;
    bool m_dragging = false;
    TMenuTable m_menu;
};

// The clock windows' row of the pop-up hub ("Add Custom Popup", Ctrl+Alt+C)
// and their link to the track map.
void RegisterClockWindows();
