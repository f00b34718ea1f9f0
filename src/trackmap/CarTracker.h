#pragma once
// The track-map window. One class serves every map: the primary map
// (frmCarTracker), which draws into the main window's track-map panel or into
// its own image, and the extra map windows. It owns its geometry (TMapView),
// the settings its picture reads (TMapStyle), the cached track layer and the
// back buffer, and runs its frames on its display timer.

#include "model/DisplayTick.h"
#include "trackmap/CarDrawing.h"
#include "trackmap/CarPositions.h"
#include "trackmap/MapGeometry.h"
#include "trackmap/TrackLayer.h"

#include "model/Records.h"
#include "shell/MenuTable.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPainter;
class QTimer;
class TShell;

namespace lv {
class IniFile;
}

namespace lv {
class ImageView;
class TSVATimer;
}

class TfrmCarTracker : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmCarTracker(QWidget* parent = nullptr);
    ~TfrmCarTracker() override;

    // ---- the display contract: the cars move on the window's own timer
    // (the animation); the pass's notice brings the track changes (the
    // primary map reloads, checks and saves the track file) and the cars in
    // the pit lane and lapped, drawn at the tick.
    static constexpr uint32_t DrawsOn = dcCars | dcCrossings | dcOrders | dcSessionCleared;
    void reset() override;
    bool note(const TDisplayChanges& changes) override;
    void draw(const TDisplayView& view) override;
    bool shown() const override;

    bool IsPrimary() const;

    // ---- settings, window place and docking
    // Reads this window's settings: bounds, menu states and cars compared from
    // `section` (empty: the window's own name), the map settings from
    // "TrackMap" and, for an extra window, its own section over them. Reads
    // `ini` when given, else `settingsFile`, else the program settings file.
    void LoadMapSettings(const QString& section = {}, const QString& settingsFile = {}, lv::IniFile* ini = nullptr,
                         bool loadMap = true);
    // Writes this window's settings into `ini` and saves the file.
    void WriteMapSettings(lv::IniFile& ini);
    // "Save" > "Settings": the track INI, the settings and "CarColors.ini".
    void SaveSettings(lv::IniFile* ini = nullptr);
    void mnuLoadSettingsClick();
    // With a user (`ask`) asks for the interval; always applies it.
    void mnuRefreshIntervalClick(bool ask);
    void mnuTransparencyClick();
    void mnuSaveBitmapClick();
    void CopytoClipboard();
    void ShowLegend();
    void toggleBorders();
    // "UnDock"/"Dock": the primary map between the main window's panel and its own window.
    void DockMap();
    void FloatMap();
    void FormShow();
    void FormHide();

    // ---- mouse and keyboard on the map image
    void imgTrackMouseDown(Qt::MouseButton button, QPoint at);
    void MouseMove(Qt::KeyboardModifiers keys, QPoint at);
    void MouseUp(Qt::KeyboardModifiers keys, QPoint at);
    void imgTrackDblClick();
    // True when the key was one of the map's own.
    bool imgWTrackKeyDown(int key, Qt::KeyboardModifiers keys);
    // The GPS position of an image point, as the message shows it.
    QString GpsPositionText(QPoint at) const;
    // Press, move, release and double click on `image` reach this map while it draws there.
    void routeMouse(lv::ImageView* image);

    // ---- map files and track INI
    // "Load Track Map": the user picks an outline, pit-lane file, track INI or archive.
    void LoadMap();
    // Reads the map (primary map) and sizes this window's lists; false when it failed.
    bool LoadTrackMapFile(const QString& name);
    // "Circle Track" and the end of every map load.
    void setCircleTrack();
    void LoadTrackIni();
    bool SaveTrackIni();
    void SetSF();
    void mnuValidateTrackmapClick();
    void LoadLabelsClick();

    // ---- geometry
    void ScaleTrackArrays(int width, int height);
    void FitTrackToView(int width = 0, int height = 0);
    void FormResize();
    // Draws into `image` from now on (the main window's panel, or the window's own image).
    void setMapImage(lv::ImageView* image);

    // ---- track layer and frames
    void DrawTrackMap();
    void RebuildTrackLayer();
    // The track picture on a page: the window's own layer is left as it is.
    void DrawMapToCanvas(QPainter& canvas, int left, int top, int width, int height);
    // "Print": one page with the map, its comparison title and the session line;
    // the print dialog only when the sender is the "Print" item.
    void PrintMapPage(QObject* sender = nullptr);
    // The map fitted to and drawn on the page the canvas has open, then the title
    // and session lines (0: from the margins and the page).
    void DrawComparisonPage(QPainter& canvas, int left = 0, int top = 0, int width = 0, int height = 0);
    void DisplayTimerTimer();
    void refreshmap();
    void UpdateFlagImage();
    // Once a second: "IN PIT:", "LAPPED CARS:" and the announcement.
    void UpdateCarsInPit();
    // The placement options of this window's menu and settings, with the clock.
    TPlacementOptions PlacementOptions(double now) const;
    // Cars of an order array, entries 1 to high, at their placed distances;
    // gives how many were drawn with their label.
    int DrawCars(const TArrayOfScoreboard& order, int32_t high);
    // Competitors with a GPS fix at their fix; gives how many were drawn.
    int DrawGPSCars();
    // The click of the display options: the items that show with others,
    // stay on top, hide inactive, the telemetry items, and a redraw.
    void UpdateMenuItems(QObject* sender = nullptr);
    // Where `car` (empty: the team car) would rejoin after a stop now: a band
    // from loss + range to loss, or a dot; -1: the stored settings and colour.
    void DrawPostPitCar(QPainter& painter, QString car, int64_t loss, int64_t range, TColor colour);
    void DrawPostPitBand(QPainter& painter, TColor colour, double start, double extent);
    // "> Post Pit Size": the band's width in pixels; a non-number is ignored.
    void setPostPitSize();
    // ---- commands of the map's menu
    void SetCarFont();
    void setMapFontCommand(TMapFont TMapStyle::*font);
    // "Highlight Car": the team car numbers, the first of them the team car.
    void setTeamCar();
    // "Hide Car": active and pit cars hidden, others offered a new status.
    void HideCar();
    void UnstickCars();
    void mnuSetCustomCarColorClick();
    // "> Post Pit Settings": the post-pit window, when it exists.
    void OpenPostPitSettings();
    TCarDrawOptions CarDrawOptions(double now) const;
    // "Counter Clockwise": the circle track generated again in the new direction.
    void toggleCounterClockwise();
    // "Print": one page of the map.
    // "Compare 2 cars": the check mark toggles; when on, asks the two cars.
    void mnuCompare2CarsClick();
    // "Compare 2 Laps": asks the cars and their laps; unchecked when a car is left blank.
    void Compare2Laps();
    void setFlagTransparency();
    void mnuBlueFlagEligibleClick();
    void mnuPassAroundClick();
    void SetEdgeWidth();
    // "Background" > "Image" and "Clear Image": the picture under the track, kept in the settings.
    void SetBackgroundImage();
    void ClearBackgroundImage();
    // The custom labels: "Add Custom", "Clear Custom Labels", and on a label "Edit", "Font", "Delete", "GPS Location".
    void addCustomLabel();
    void ClearCustomLabels();
    void EditCustomLabel();
    void SetIndividualCustomFont();
    void DeleteCustomLabel();
    void mnuGPSLocationClick();
    // Dragging a section or custom label: press, move, release on the label control.
    void SelectLabel(QLabel* label, Qt::MouseButton button, Qt::KeyboardModifiers keys, QPoint at);
    void MoveLabel(QLabel* label, QPoint at);
    void ReleaseLabel(QLabel* label);
    // Dragging a flag picture.
    void FlagMouseDown(QPoint at);
    void FlagMouseMove(QLabel* flag, QPoint at);
    void FlagMouseUp();
    // The menu items by name (a sub-menu: its item); a missing name is reported.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }
    // The view's options taken from the items' checked states (after the menu states were read).
    void syncViewWithMenu();

    TMapView View;
    TMapStyle Style;
    lv::ImageView* imgWTrack = nullptr;
    QPointer<lv::ImageView> MapImage;
    QImage BackBuffer;
    QImage TrackLayer; // null until first drawn
    bool RedrawTrack = false;
    bool TrackBusy = false;
    bool Drawing = false;
    bool ResizePending = false;
    double LastResizeTime = 0;
    QString LastTrackStatus = QStringLiteral("X");
    QChar LastPitLaneStatus = QLatin1Char('X');
    int RefreshInterval = 100;
    double ReplaySpeed = 1.0;
    double CautionSpeed = 50;     // mph
    double MinSpacing = 0;
    double GPSSpeedThreshold = 0; // mph
    TColor LeaderColor = 0x00FF00;
    TColor TeamCarColor = 0xFF00FF;
    TColor SlowColor = 0x00FFFF;
    double SlowThreshold = 1.5;
    int CarAlpha = 191;
    int EdgeWidth = 1;
    TColor PostPitCarColor = 0xFF00FF;
    TColor Top6 = 0x008000;
    TColor NonTop6 = 0x00FFFF;
    TColor Bump = 0x00FF00;
    TColor ProjP1 = 0xFFFFFF;
    int PostPitSize = 5;
    int GapThreshold = 500;
    int GPSSize = 4;
    double PiOffset = 0;
    QString RegNr1;
    QString RegNr2;
    QString BackgroundImageFile;
    QRect FloatRect;
    int MouseDownX = -1;
    int MouseDownY = -1;
    int LastCursorX = 0;
    int LastCursorY = 0;
    // The time line whose temperature label is dragged; an empty name: none.
    TTimeLine DraggedTimeLine;
    // Window opacity as an alpha value 0..255.
    int AlphaBlendValue = 255;
    // Cars of the order being drawn found close to the car ahead.
    int SideBySideCount = 0;
    lv::TSVATimer* DisplayTimer = nullptr;
    QTimer* tmrHideCursor = nullptr;
    QLabel* imgFlag = nullptr;
    QLabel* imgFlag2 = nullptr;
    QLabel* txtCarsInPit = nullptr;
    QLabel* txtLappedCars = nullptr;
    QLabel* txtAnnouncements = nullptr;
    std::vector<QLabel*> SectionLabels;
    std::vector<QLabel*> CustomLabelControls;
    // The label being dragged, the index of the label last pressed, the press point inside it.
    QLabel* SelectedLabel = nullptr;
    int SelectedLabelIndex = -1;
    int LabelDragX = 0;
    int LabelDragY = 0;
    // The press point inside a flag picture; -1, -1 while none is dragged.
    int FlagDragX = -1;
    int FlagDragY = -1;
    // Lap choices of "Compare 2 Laps": BL, OPT, RL, CL, LL or a lap number.
    QString CompareLap1;
    QString CompareLap2;
    double BlueFlagThreshold = 0.25;
    // The file the "Load Track Map" dialog starts from.
    QString OpenDialogFileName;

    QMenu* ppmMenu = nullptr;
    QAction* mnuDockMap = nullptr;
    QAction* mnuStayOnTop = nullptr;
    QAction* mnuShowLegend = nullptr;
    QAction* mnuSaveBitmap = nullptr;
    QAction* mnuSaveSettings = nullptr;
    QAction* mnuLoadSettings = nullptr;
    QAction* mnuCopytoClipboard = nullptr;
    QAction* mnuRefreshInterval = nullptr;
    QAction* mnuTransparency = nullptr;
    QAction* mnuHideBorders = nullptr;
    QAction* mnuGPSAllCars = nullptr;
    QMenu* mnuDisplayType = nullptr;
    QAction* mnuDisplayTypeDefault = nullptr;
    QAction* mnuDisplayTypeVsBestLap = nullptr;
    QAction* mnuDisplayTypeVsBestSplits = nullptr;
    QAction* mnuDisplayTypeVsBestRollingLap = nullptr;
    QAction* mnuCompare2Laps = nullptr;
    QAction* mnuDisplayTypeTelemetry = nullptr;
    QAction* mnuTelemetryDivider = nullptr;
    QAction* mnuTelemetryCar = nullptr;
    QAction* mnuTelemetrySpeed = nullptr;
    QAction* mnuTelemetryGear = nullptr;
    QAction* mnuTelemetryThrottle = nullptr;
    QAction* mnuTelemetryBrake = nullptr;
    QAction* mnuFlashLeaderUnderCaution = nullptr;
    QAction* mnuTelemetryLapDistance = nullptr;
    QAction* mnuGPSInPit = nullptr;
    QAction* mnuShowHybrid = nullptr;
    QAction* mnuDisplayWhenTrackCOLD = nullptr;
    QAction* mnuDisplayPostPitCar = nullptr;
    QAction* mnuPassAround = nullptr;
    QAction* mnuPostPitSettings = nullptr;
    QAction* mnuPostPitSize = nullptr;
    QAction* mnuLoadMap = nullptr;
    QAction* mnuLoadLabels = nullptr;
    QAction* mnuSetSF = nullptr;
    QAction* mnuValidateTrackmap = nullptr;
    QAction* mnuCircleTrack = nullptr;
    QAction* mnuCounterClockwise = nullptr;
    QAction* mnuAutoresize = nullptr;
    QAction* mnuSectionLabels = nullptr;
    QAction* mnuStandardSections = nullptr;
    QAction* mnuIntermediateSections = nullptr;
    QAction* mnuCustomSections = nullptr;
    QAction* mnuHideSpeedTraps = nullptr;
    QAction* mnuTimeLineLabels = nullptr;
    QAction* mnuFlipTimelineLabels = nullptr;
    QAction* mnuTrackTemperatures = nullptr;
    QAction* mnuShowCustomLabels = nullptr;
    QAction* mnuTrapSpeeds = nullptr;
    QAction* mnuTrackFlag = nullptr;
    QAction* mnuSpacing = nullptr;
    QAction* mnuSideBySide = nullptr;
    QAction* mnuFreeFlow = nullptr;
    QAction* mnuPitEntryOrder = nullptr;
    QAction* mnuTelemetryCarSpeed = nullptr;
    QAction* mnuTrackDataPoints = nullptr;
    QAction* mnuHidePitCars = nullptr;
    QAction* mnuHideAllCars = nullptr;
    QAction* mnuGPS = nullptr;
    QAction* mnuEnableTrackStatusFlag = nullptr;
    QAction* mnuCenterTrackStatusFlag = nullptr;
    QAction* mnuUseCustomColors = nullptr;
    QAction* mnuFlashTeamCar = nullptr;
    QAction* mnuHighlightTeamCar = nullptr;
    QAction* mnuHighlightYellowPitStop = nullptr;
    QAction* mnuTireType = nullptr;
    QAction* mnuLeaderOnTrack = nullptr;
    QAction* mnuHighlightLeaders = nullptr;
    QAction* mnuHighlightLeaderinPQ = nullptr;
    QAction* mnuHighlightSlowCars = nullptr;
    QAction* mnuHighlightTeamCars = nullptr;
    QAction* mnuShowOverTake = nullptr;
    QAction* mnuHighlightSlowCarsinSection = nullptr;
    QAction* mnuFast6Colors = nullptr;
    QAction* mnuHideInactive = nullptr;
    QAction* mnuVsP1 = nullptr;
    QAction* mnuCompare2Cars = nullptr;
    QAction* mnuShowSpeed = nullptr;
    QAction* mnuHidePercent = nullptr;
    QAction* mnuUseClassColor = nullptr;
    QAction* mnuBlueFlagEligible = nullptr;
    QAction* mnuPrint = nullptr;
    // The menu of a custom label.
    QMenu* mnuCustomLabel = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void leaveMapPanel();
    // The status texts on the window's own image: one line each across it,
    // the pit list and the lapped cars along the top, the announcements along the bottom.
    void placeStatusTexts();
    void createMenu();
    // Connects every item of the menus to the command its row names.
    void connectMenuHandlers();
    // The two pop-up menus, built from their rows.
    TMenuTable m_menu;
    // Appends labels at 0, 0 with the custom font, each caption asked.
    void appendCustomLabels(int count);
    bool validCustomLabel() const;
    QLabel* customLabelControl(int index) const;
    // Label and flag-picture drags, and the custom label's menu, from their own mouse events.
    bool labelEvent(QLabel* label, QEvent* event);
    bool flagEvent(QLabel* flag, QEvent* event);
    void applyItemVisibility();
    void placeSectionLabels();
    void placeCustomLabels();
    std::vector<TLabelBox> customLabelBoxes() const;
    bool loadWithRetry(TfrmCarTracker& map, bool keepNameOnFailure);
    void HideCursor();
    void cursorMoved(QPoint at);
    void showCursor();
    bool m_inLoadMap = false;
    // A "Load Track Map" dialog is queued or open: a further missing file asks nothing more.
    bool m_loadMapPending = false;
    bool m_cursorHidden = false;
    bool m_fontsRead = false;
    bool m_placed = false;
    // Shown as a window of its own: it has a floating place to keep.
    bool m_floated = false;
};

// A custom label's own font, or `fallback` when it has none; giving it one.
void SetLabelFont(TLabelLocations& l, const QFont& font, TColor color);
QFont CustomLabelFont(const TLabelLocations& l, const QFont& fallback);

// The registry's map row ("Add Map", templates): a window for slot `slot` of MapWindows (made when the slot is empty), named
// "Map_<slot>" before its settings are read from `ini`, so it finds its own section.
TfrmCarTracker* RestoreMapWindow(int slot, lv::IniFile* ini);
// The program's save: every visible extra window; the number of extra windows (the primary map
// writes its own at an earlier step, WriteMapSettings).
int SaveMapWindows(lv::IniFile& ini);
// What layout templates ask of the maps: the primary map's settings read from
// and written into a template, and the map row's SaveSettings for the extra
// windows. InstallTrackMap runs it.
void InstallMapTemplateHooks();

// The second post-pit car of the post-pit window, when that window exists.
struct TSecondPostPitCar {
    QString Car;        // a number, "P1" (the leader) or "CP1" (the team car's class leader)
    double Start = 0;   // seconds of pit loss
    double Range = 0;   // seconds
    TColor Color = 0;
};
extern std::function<bool(TSecondPostPitCar&)> SecondPostPitCar;

// The primary map, and the extra map windows by slot (entries may be empty).
extern QPointer<TfrmCarTracker> frmCarTracker;
extern QList<QPointer<TfrmCarTracker>> MapWindows;

// Re-bases the point lists on new control lines and refits every map.
void ValidateTrack(const QString& controlLine, const QString& pitControlLine);

// Makes the primary map when there is none, reading the map folder and file
// name from the settings, and lets it draw into the main window's panel.
void EnableTrackMap(TShell& main);

// Installs the track map's hooks into the main window (the program does it
// once at start-up).
void InstallTrackMap();
