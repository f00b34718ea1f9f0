#pragma once
// The track-map window. One class serves every map: the primary map
// (frmCarTracker), which draws into the main window's track-map panel or into
// its own image, and the extra map windows. It owns its geometry (TMapView),
// the settings its picture reads (TMapStyle), the cached track layer and the
// back buffer, and runs its frames on its display timer.

#include "trackmap/CarDrawing.h"
#include "trackmap/CarPositions.h"
#include "trackmap/MapGeometry.h"
#include "trackmap/TrackLayer.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPainter;
class QTimer;
class TfrmMain;

namespace lv {
class ImageView;
class TSVATimer;
}

class TfrmCarTracker : public QWidget {
    Q_OBJECT

public:
    explicit TfrmCarTracker(QWidget* parent = nullptr);
    ~TfrmCarTracker() override;

    bool IsPrimary() const;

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
    void DisplayTimerTimer();
    void refreshmap();
    void UpdateFlagImage();
    // Once a second: "IN PIT:", "LAPPED CARS:" and the announcement.
    void UpdateCarsInPit();
    // The placement options of this window's menu and settings, with the clock.
    TPlacementOptions PlacementOptions(double now) const;
    // Cars of an order array, entries 1 to high, at their placed distances.
    void DrawCars(const TArrayOfScoreboard& order, int32_t high);
    void DrawGPSCars();
    TCarDrawOptions CarDrawOptions(double now) const;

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
    // Cars of the order being drawn found close to the car ahead.
    int SideBySideCount = 0;
    bool DisplayTypeVisible = true;
    lv::TSVATimer* DisplayTimer = nullptr;
    QTimer* tmrUpdateCarsInPit = nullptr;
    QLabel* imgFlag = nullptr;
    QLabel* txtCarsInPit = nullptr;
    QLabel* txtLappedCars = nullptr;
    QLabel* txtAnnouncements = nullptr;
    std::vector<QLabel*> SectionLabels;
    std::vector<QLabel*> CustomLabelControls;
    // The file the "Load Track Map" dialog starts from.
    QString OpenDialogFileName;

    QMenu* ppmMenu = nullptr;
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createMenu();
    QAction* option(const QString& name, const QString& caption, bool checked, bool TMapView::*field);
    void placeSectionLabels();
    void placeCustomLabels();
    std::vector<TLabelBox> customLabelBoxes() const;
    bool loadWithRetry(TfrmCarTracker& map, bool keepNameOnFailure);
    bool m_inLoadMap = false;
};

// The primary map, and the extra map windows by slot (entries may be empty).
extern QPointer<TfrmCarTracker> frmCarTracker;
extern QList<QPointer<TfrmCarTracker>> MapWindows;

// Re-bases the point lists on new control lines and refits every map.
void ValidateTrack(const QString& controlLine, const QString& pitControlLine);

// Makes the primary map when there is none, reading the map folder and file
// name from the settings, and lets it draw into the main window's panel.
void EnableTrackMap(TfrmMain& main);

// Installs the track map's hooks into the main window (the program does it
// once at start-up).
void InstallTrackMap();
