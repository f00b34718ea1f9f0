/*
 * Runs the track map windows: menu, map loading, scaling, the frame loop and the hooks through
 * which the rest of the program reaches them. InstallTrackMap fills the hooks and EnableTrackMap
 * builds the primary map, which draws in its own window or in the main window's image. On each
 * tick DisplayTimerTimer calls refreshmap, which normally copies the finished TrackLayer into
 * BackBuffer, places and paints the cars there, and copies the result to MapImage. FormResize has
 * to run after the image or its size changes, since it rebuilds the buffer, fits the track and
 * starts the timer. The flags RedrawTrack, TrackBusy, Drawing and ResizePending keep these paths
 * from drawing stale or half-built pictures. Track points and track data are shared by the
 * windows, while View and Style belong to one window.
 */
#include "trackmap/CarTracker.h"

#include "shell/PopupLinks.h"
#include "shell/Shell.h"
#include "feed/FeedProcessor.h"
#include "feed/FeedGlobals.h"
#include "feed/FeedRecords.h"
#include "feed/Replay.h"
#include "feed/TimeGear.h"
#include "shell/ProgramOptions.h"
#include "shell/WindowKinds.h"
#include "model/DisplayState.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/TrackConfig.h"
#include "model/TrackOrder.h"
#include "platform/Zip.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/MenuShortcuts.h"
#include "platform/ui/WindowHelpers.h"
#include "trackmap/MapLoad.h"
#include "trackmap/MapMenu.h"
#include "trackmap/MapPrint.h"
#include "trackmap/TrackIni.h"
#include "util/DateTime.h"
#include "util/IniFile.h"
#include "util/NumberText.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <span>

// The primary map. It reads the map files and handles the shared track changes in note(). As a
// QPointer it turns null when the window is deleted, so users test it before each use.
QPointer<TfrmCarTracker> frmCarTracker;
// Supplies the second car for the post-pit drawing. It may be unset, which DrawCars checks first;
// a false result or a blank car means there is nothing to draw.
std::function<bool(TSecondPostPitCar&)> SecondPostPitCar;
// Map windows that get the replay speed and the refits along with the primary one. Entries can
// turn null when a window goes, so loops over the list test each pointer.
QList<QPointer<TfrmCarTracker>> MapWindows;

namespace {

// The clocks find the primary map through the shell.
[[maybe_unused]] const bool g_primaryMap = [] {
    // Both functions look up frmCarTracker when they are called, so they can be registered at
    // program start, long before the window exists, and they follow it if it is deleted.
    PrimaryMap.Window = [] { return static_cast<QWidget*>(frmCarTracker.data()); };
    PrimaryMap.Image = [] { return frmCarTracker ? static_cast<QWidget*>(frmCarTracker->MapImage.data()) : nullptr; };
    return true;
}();

} // namespace

namespace {

QFont defaultMapFont()
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

QPalette labelPalette(QPalette palette, TColor ground, TColor text)
{
    palette.setColor(QPalette::Window, QColor::fromRgba(Color32(ground)));
    palette.setColor(QPalette::WindowText, QColor::fromRgba(Color32(text)));
    return palette;
}

} // namespace

// Builds the window, its status labels, its timers and its menu. Neither timer is started here:
// the display timer starts in FormResize, once there is a buffer to draw into.
TfrmCarTracker::TfrmCarTracker(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmCarTracker"));
    setWindowTitle(QStringLiteral("Track Map"));
    lv::resizeWindow(this, QSize(933, 413));
    const QFont font = defaultMapFont();
    Style.BGColor = ColorToRGB(clBackground);
    Style.MapFont = {font, clWhite};
    Style.CustomFont = {font, clWhite};
    Style.TemperatureFont = {font, clWhite};
    Style.CarFont = {font, clWhite};

    imgWTrack = new lv::ImageView(this);
    imgWTrack->setObjectName(QStringLiteral("imgWTrack"));
    imgWTrack->setGeometry(rect());
    // The map starts on its own image. setMapImage can point it at the main window's image later,
    // so drawing code uses MapImage, and a comparison with imgWTrack tells which of the two is in
    // use.
    MapImage = imgWTrack;

    DisplayTimer = new lv::TSVATimer(this);
    DisplayTimer->setObjectName(QStringLiteral("DisplayTimer"));
    DisplayTimer->setInterval(quint32(RefreshInterval));
    DisplayTimer->setOnTimer([this](QObject*) { DisplayTimerTimer(); });

    // The labels are children of imgWTrack, so they show in this window's own picture and not in
    // the main window's panel. UpdateCarsInPit mirrors the lapped cars there separately.
    const auto statusText = [this](const QString& name, const QString& text) {
        auto* label = new QLabel(text, imgWTrack);
        label->setObjectName(name);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAutoFillBackground(true);
        return label;
    };
    txtLappedCars = statusText(QStringLiteral("txtLappedCars"), QStringLiteral("LAPPED:"));
    txtLappedCars->hide();
    txtAnnouncements = statusText(QStringLiteral("txtAnnouncements"), QStringLiteral("ANNOUNCEMENTS:"));
    txtAnnouncements->hide();
    txtCarsInPit = statusText(QStringLiteral("txtCarsInPit"), QStringLiteral("IN PIT: "));
    imgFlag = new QLabel(imgWTrack);
    imgFlag->setObjectName(QStringLiteral("imgFlag"));
    imgFlag->setGeometry(3, 114, 116, 97);
    imgFlag->hide();
    imgFlag2 = new QLabel(imgWTrack);
    imgFlag2->setObjectName(QStringLiteral("imgFlag2"));
    imgFlag2->setGeometry(6, 3, 105, 105);
    imgFlag2->hide();
    // Both flag pictures are dragged with the mouse.
    imgFlag->installEventFilter(this);
    imgFlag2->installEventFilter(this);

    // The map the program has is the one this window starts with.
    OpenDialogFileName = TrackMapFileName;

    tmrHideCursor = new QTimer(this);
    tmrHideCursor->setObjectName(QStringLiteral("tmrHideCursor"));
    tmrHideCursor->setInterval(5000);
    connect(tmrHideCursor, &QTimer::timeout, this, [this] { HideCursor(); });

    // Creates the actions, so it has to run before any mnu member is read, beginning with the
    // stay-on-top check mark just below.
    createMenu();
    AddMapPrintItems(*this);
    // "StayOnTop" starts checked.
    setWindowFlag(Qt::WindowStaysOnTopHint, mnuStayOnTop->isChecked());
    routeMouse(imgWTrack);
    if (lv::detachedPopups())
        lv::makeDetached(this); // its own taskbar button
    imgWTrack->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu position is converted from the image's coordinates. The main window's image gets a
    // similar connection of its own in EnableTrackMap.
    connect(imgWTrack, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ppmMenu->popup(imgWTrack->mapToGlobal(at)); });
}

TfrmCarTracker::~TfrmCarTracker()
{
    // Takes this window out of the list while it can still be matched by its pointer; afterwards
    // the entry would merely be null and stay in the list.
    MapWindows.removeAll(QPointer<TfrmCarTracker>(this));
}

bool TfrmCarTracker::IsPrimary() const
{
    // Compares with the global pointer, which is assigned after the constructor returns. While the
    // first map is being constructed, this is therefore still false.
    return frmCarTracker == this;
}

namespace {

// The options the geometry, the track layer and the car drawing read from the window's view.
const std::pair<const char*, bool TMapView::*> kViewOptions[] = {
    {"mnuAutoresize", &TMapView::AutoResize},
    {"mnuCircleTrack", &TMapView::CircleTrack},
    {"mnuCounterClockwise", &TMapView::CounterClockwise},
    {"mnuSectionLabels", &TMapView::SectionLabels},
    {"mnuHideSpeedTraps", &TMapView::HideSpeedTraps},
    {"mnuTimeLineLabels", &TMapView::TimeLineLabels},
    {"mnuFlipTimelineLabels", &TMapView::FlipTimelineLabels},
    {"mnuTrackTemperatures", &TMapView::TrackTemperatures},
    {"mnuShowCustomLabels", &TMapView::ShowCustomLabels},
    {"mnuTrapSpeeds", &TMapView::TrapSpeeds},
    {"mnuTrackFlag", &TMapView::TrackFlag},
    {"mnuSpacing", &TMapView::Spacing},
    {"mnuSideBySide", &TMapView::SideBySide},
    {"mnuFreeFlow", &TMapView::FreeFlow},
    {"mnuPitEntryOrder", &TMapView::PitEntryOrder},
    {"mnuTelemetryCarSpeed", &TMapView::TelemetryCarSpeed},
    {"mnuTrackDataPoints", &TMapView::TrackDataPoints},
    {"mnuHidePitCars", &TMapView::HidePitCars},
    {"mnuHideAllCars", &TMapView::HideAllCars},
    {"mnuGPS", &TMapView::DrawGPSCars},
    {"mnuGPSAllCars", &TMapView::GPSAllCars},
    {"mnuFlashLeaderUnderCaution", &TMapView::FlashLeaderUnderCaution},
    {"mnuTelemetryLapDistance", &TMapView::TelemetryLapDistance},
    {"mnuGPSInPit", &TMapView::GPSInPit},
    {"mnuShowHybrid", &TMapView::ShowHybrid},
    {"mnuDisplayWhenTrackCOLD", &TMapView::DisplayWhenTrackCold},
    {"mnuDisplayPostPitCar", &TMapView::DisplayPostPitCar},
    {"mnuPassAround", &TMapView::PassAround},
    {"mnuEnableTrackStatusFlag", &TMapView::EnableTrackStatusFlag},
    {"mnuCenterTrackStatusFlag", &TMapView::CenterTrackStatusFlag},
    {"mnuUseCustomColors", &TMapView::UseCustomColors},
    {"mnuFlashTeamCar", &TMapView::FlashTeamCar},
    {"mnuHighlightTeamCar", &TMapView::HighlightTeamCar},
    {"mnuHighlightYellowPitStop", &TMapView::HighlightYellowPitStop},
    {"mnuTireType", &TMapView::TireType},
    {"mnuLeaderOnTrack", &TMapView::LeaderOnTrack},
    {"mnuHighlightLeaders", &TMapView::HighlightLeaders},
    {"mnuHighlightLeaderinPQ", &TMapView::HighlightLeaderInPQ},
    {"mnuHighlightSlowCars", &TMapView::HighlightSlowCars},
    {"mnuHighlightTeamCars", &TMapView::HighlightFollowCars},
    {"mnuShowOverTake", &TMapView::ShowOverTake},
    {"mnuHighlightSlowCarsinSection", &TMapView::HighlightSlowCarsInSection},
    {"mnuFast6Colors", &TMapView::Fast6Colors},
    {"mnuHideInactive", &TMapView::HideInactive},
    {"mnuTelemetryCar", &TMapView::TelemetryCar},
    {"mnuTelemetrySpeed", &TMapView::TelemetrySpeed},
    {"mnuTelemetryGear", &TMapView::TelemetryGear},
    {"mnuTelemetryThrottle", &TMapView::TelemetryThrottle},
    {"mnuTelemetryBrake", &TMapView::TelemetryBrake},
};

// The four comparison items share the kind Other. Code that must tell them apart looks at the
// actions themselves, as applyItemVisibility does for the best splits.
const std::pair<const char*, TMapDisplayType> kDisplayTypes[] = {
    {"mnuDisplayTypeDefault", TMapDisplayType::Default},
    {"mnuDisplayTypeVsBestLap", TMapDisplayType::Other},
    {"mnuDisplayTypeVsBestSplits", TMapDisplayType::Other},
    {"mnuDisplayTypeVsBestRollingLap", TMapDisplayType::Other},
    {"mnuCompare2Laps", TMapDisplayType::Other},
    {"mnuDisplayTypeTelemetry", TMapDisplayType::Telemetry},
};

// The checked item becomes View.Sections, which selects the sections that get labels. createMenu
// follows changes of these items and syncViewWithMenu reads their current state.
const std::pair<const char*, TSectionFilter> kSectionKinds[] = {
    {"mnuStandardSections", TSectionFilter::Standard},
    {"mnuIntermediateSections", TSectionFilter::Intermediate},
    {"mnuCustomSections", TSectionFilter::Custom},
};

// Alt+T and Alt+G work "Highlight Follow Cars" and "Draw GPS Cars" on the map
// (as its own keys do); "Throttle" and "Gear" show the keys in the menu only.
const char* const kKeysShownOnly[] = {"mnuTelemetryThrottle", "mnuTelemetryGear"};

// The window's named items.
std::span<const std::pair<const char*, QAction* TfrmCarTracker::*>> MenuMembers()
{
    // The table is static because the returned span points into it after the function has ended. A
    // new menu member needs a row here, or createMenu leaves its pointer unset.
    static const std::pair<const char*, QAction* TfrmCarTracker::*> members[] = {
        {"mnuDockMap", &TfrmCarTracker::mnuDockMap},
        {"mnuStayOnTop", &TfrmCarTracker::mnuStayOnTop},
        {"mnuShowLegend", &TfrmCarTracker::mnuShowLegend},
        {"mnuSaveBitmap", &TfrmCarTracker::mnuSaveBitmap},
        {"mnuSaveSettings", &TfrmCarTracker::mnuSaveSettings},
        {"mnuLoadSettings", &TfrmCarTracker::mnuLoadSettings},
        {"mnuCopytoClipboard", &TfrmCarTracker::mnuCopytoClipboard},
        {"mnuRefreshInterval", &TfrmCarTracker::mnuRefreshInterval},
        {"mnuTransparency", &TfrmCarTracker::mnuTransparency},
        {"mnuHideBorders", &TfrmCarTracker::mnuHideBorders},
        {"mnuGPSAllCars", &TfrmCarTracker::mnuGPSAllCars},
        {"mnuDisplayTypeDefault", &TfrmCarTracker::mnuDisplayTypeDefault},
        {"mnuDisplayTypeVsBestLap", &TfrmCarTracker::mnuDisplayTypeVsBestLap},
        {"mnuDisplayTypeVsBestSplits", &TfrmCarTracker::mnuDisplayTypeVsBestSplits},
        {"mnuDisplayTypeVsBestRollingLap", &TfrmCarTracker::mnuDisplayTypeVsBestRollingLap},
        {"mnuCompare2Laps", &TfrmCarTracker::mnuCompare2Laps},
        {"mnuDisplayTypeTelemetry", &TfrmCarTracker::mnuDisplayTypeTelemetry},
        {"mnuTelemetryDivider", &TfrmCarTracker::mnuTelemetryDivider},
        {"mnuTelemetryCar", &TfrmCarTracker::mnuTelemetryCar},
        {"mnuTelemetrySpeed", &TfrmCarTracker::mnuTelemetrySpeed},
        {"mnuTelemetryGear", &TfrmCarTracker::mnuTelemetryGear},
        {"mnuTelemetryThrottle", &TfrmCarTracker::mnuTelemetryThrottle},
        {"mnuTelemetryBrake", &TfrmCarTracker::mnuTelemetryBrake},
        {"mnuFlashLeaderUnderCaution", &TfrmCarTracker::mnuFlashLeaderUnderCaution},
        {"mnuTelemetryLapDistance", &TfrmCarTracker::mnuTelemetryLapDistance},
        {"mnuGPSInPit", &TfrmCarTracker::mnuGPSInPit},
        {"mnuShowHybrid", &TfrmCarTracker::mnuShowHybrid},
        {"mnuDisplayWhenTrackCOLD", &TfrmCarTracker::mnuDisplayWhenTrackCOLD},
        {"mnuDisplayPostPitCar", &TfrmCarTracker::mnuDisplayPostPitCar},
        {"mnuPassAround", &TfrmCarTracker::mnuPassAround},
        {"mnuPostPitSettings", &TfrmCarTracker::mnuPostPitSettings},
        {"mnuPostPitSize", &TfrmCarTracker::mnuPostPitSize},
        {"mnuLoadMap", &TfrmCarTracker::mnuLoadMap},
        {"mnuLoadLabels", &TfrmCarTracker::mnuLoadLabels},
        {"mnuSetSF", &TfrmCarTracker::mnuSetSF},
        {"mnuValidateTrackmap", &TfrmCarTracker::mnuValidateTrackmap},
        {"mnuCircleTrack", &TfrmCarTracker::mnuCircleTrack},
        {"mnuCounterClockwise", &TfrmCarTracker::mnuCounterClockwise},
        {"mnuAutoresize", &TfrmCarTracker::mnuAutoresize},
        {"mnuSectionLabels", &TfrmCarTracker::mnuSectionLabels},
        {"mnuStandardSections", &TfrmCarTracker::mnuStandardSections},
        {"mnuIntermediateSections", &TfrmCarTracker::mnuIntermediateSections},
        {"mnuCustomSections", &TfrmCarTracker::mnuCustomSections},
        {"mnuHideSpeedTraps", &TfrmCarTracker::mnuHideSpeedTraps},
        {"mnuTimeLineLabels", &TfrmCarTracker::mnuTimeLineLabels},
        {"mnuFlipTimelineLabels", &TfrmCarTracker::mnuFlipTimelineLabels},
        {"mnuTrackTemperatures", &TfrmCarTracker::mnuTrackTemperatures},
        {"mnuShowCustomLabels", &TfrmCarTracker::mnuShowCustomLabels},
        {"mnuTrapSpeeds", &TfrmCarTracker::mnuTrapSpeeds},
        {"mnuTrackFlag", &TfrmCarTracker::mnuTrackFlag},
        {"mnuSpacing", &TfrmCarTracker::mnuSpacing},
        {"mnuSideBySide", &TfrmCarTracker::mnuSideBySide},
        {"mnuFreeFlow", &TfrmCarTracker::mnuFreeFlow},
        {"mnuPitEntryOrder", &TfrmCarTracker::mnuPitEntryOrder},
        {"mnuTelemetryCarSpeed", &TfrmCarTracker::mnuTelemetryCarSpeed},
        {"mnuTrackDataPoints", &TfrmCarTracker::mnuTrackDataPoints},
        {"mnuHidePitCars", &TfrmCarTracker::mnuHidePitCars},
        {"mnuHideAllCars", &TfrmCarTracker::mnuHideAllCars},
        {"mnuGPS", &TfrmCarTracker::mnuGPS},
        {"mnuEnableTrackStatusFlag", &TfrmCarTracker::mnuEnableTrackStatusFlag},
        {"mnuCenterTrackStatusFlag", &TfrmCarTracker::mnuCenterTrackStatusFlag},
        {"mnuUseCustomColors", &TfrmCarTracker::mnuUseCustomColors},
        {"mnuFlashTeamCar", &TfrmCarTracker::mnuFlashTeamCar},
        {"mnuHighlightTeamCar", &TfrmCarTracker::mnuHighlightTeamCar},
        {"mnuHighlightYellowPitStop", &TfrmCarTracker::mnuHighlightYellowPitStop},
        {"mnuTireType", &TfrmCarTracker::mnuTireType},
        {"mnuLeaderOnTrack", &TfrmCarTracker::mnuLeaderOnTrack},
        {"mnuHighlightLeaders", &TfrmCarTracker::mnuHighlightLeaders},
        {"mnuHighlightLeaderinPQ", &TfrmCarTracker::mnuHighlightLeaderinPQ},
        {"mnuHighlightSlowCars", &TfrmCarTracker::mnuHighlightSlowCars},
        {"mnuHighlightTeamCars", &TfrmCarTracker::mnuHighlightTeamCars},
        {"mnuShowOverTake", &TfrmCarTracker::mnuShowOverTake},
        {"mnuHighlightSlowCarsinSection", &TfrmCarTracker::mnuHighlightSlowCarsinSection},
        {"mnuFast6Colors", &TfrmCarTracker::mnuFast6Colors},
        {"mnuHideInactive", &TfrmCarTracker::mnuHideInactive},
        {"mnuVsP1", &TfrmCarTracker::mnuVsP1},
        {"mnuCompare2Cars", &TfrmCarTracker::mnuCompare2Cars},
        {"mnuShowSpeed", &TfrmCarTracker::mnuShowSpeed},
        {"mnuHidePercent", &TfrmCarTracker::mnuHidePercent},
        {"mnuUseClassColor", &TfrmCarTracker::mnuUseClassColor},
        {"mnuBlueFlagEligible", &TfrmCarTracker::mnuBlueFlagEligible},
        {"mnuPrint", &TfrmCarTracker::mnuPrint},
    };
    return members;
}

} // namespace

// Works in a fixed order: build the items, fetch their pointers, bind them to View, connect the
// handlers, then apply the startup rules. The rules come after the bindings, so that unchecking an
// item also reaches the View field bound to it.
void TfrmCarTracker::createMenu()
{
    m_menu.build(this, MapMenuItems(), {.KeysShownOnly = kKeysShownOnly});
    ppmMenu = m_menu.menu("ppmMenu");
    mnuCustomLabel = m_menu.menu("mnuCustomLabel");
    mnuDisplayType = m_menu.menu("mnuDisplayType");
    for (const auto& [name, member] : MenuMembers())
        this->*member = m_menu.item(name);

    // Ties each option to its View field. A change also marks the track layer as outdated, and the
    // next DrawTrackMap paints it again.
    for (const auto& [name, field] : kViewOptions)
        m_menu.bind(name, View.*field, [this](bool) { RedrawTrack = true; });
    for (const auto& type : kDisplayTypes) {
        const TMapDisplayType kind = type.second;
        // In a group, toggled fires for the item that goes off as well as the one that goes on.
        // Acting on the second alone makes the result independent of the order of the two signals.
        connect(m_menu.item(type.first), &QAction::toggled, this, [this, kind](bool on) {
            if (on)
                View.DisplayType = kind;
        });
    }
    for (const auto& sections : kSectionKinds) {
        const TSectionFilter kind = sections.second;
        connect(m_menu.item(sections.first), &QAction::toggled, this, [this, kind](bool on) {
            if (on) {
                // Another kind needs other labels, so the map is fitted again: FitTrackToView
                // drops the present section labels and makes new ones for the windows that show
                // them.
                View.Sections = kind;
                FitTrackToView();
            }
        });
    }
    connectMenuHandlers();

    for (const TMapItemRule& rule : MapStartupRules()) {
        QAction* a = m_menu.item(rule.Name);
        const TMapItemFix fix = rule.Fix;
        // Visible items are those with Show or ShowEnable; the three Hide kinds all hide. Show
        // leaves the enabled state alone, and unchecking is left to the two kinds that name it.
        a->setVisible(fix == TMapItemFix::Show || fix == TMapItemFix::ShowEnable);
        if (fix == TMapItemFix::ShowEnable)
            a->setEnabled(true);
        else if (fix == TMapItemFix::HideDisable || fix == TMapItemFix::HideDisableUncheck)
            a->setEnabled(false);
        if (fix == TMapItemFix::HideUncheck || fix == TMapItemFix::HideDisableUncheck)
            a->setChecked(false);
    }
    // The map starts in the main window's panel: these show while it floats.
    mnuStayOnTop->setVisible(false);
    mnuHideBorders->setVisible(false);
    // "Counter Clockwise" shows with "Circle Track"; the comparison and telemetry items with their display types.
    mnuCounterClockwise->setVisible(false);
    applyItemVisibility();
    // Hidden items keep their keys, as in every window of the program.
    lv::KeepShortcutsOfHiddenMenuItems(this);
}

// Copies the check marks into View in one pass, whatever signals have run. An option without an
// item keeps its present value, and a group with nothing checked leaves its kind as it was.
void TfrmCarTracker::syncViewWithMenu()
{
    for (const auto& [name, field] : kViewOptions) {
        if (QAction* a = m_menu.item(name))
            View.*field = a->isChecked();
    }
    for (const auto& [name, kind] : kDisplayTypes) {
        if (QAction* a = m_menu.item(name); a && a->isChecked())
            View.DisplayType = kind;
    }
    for (const auto& [name, kind] : kSectionKinds) {
        if (QAction* a = m_menu.item(name); a && a->isChecked())
            View.Sections = kind;
    }
    // A circle track checked by saved states, before any map window built one.
    if (View.CircleTrack && CircleTrackPoints.empty() && LiveTrackData.TrackLength > 0)
        BuildCircleTrack(LiveTrackData.TrackLength);
}

// ---- map files -------------------------------------------------------------------

bool TfrmCarTracker::loadWithRetry(TfrmCarTracker& map, bool keepNameOnFailure)
{
    // Tries the file twice with a message in between. After the second failure the global name is
    // cleared unless the caller wants it kept; LoadMap takes an empty name as the sign that
    // nothing was loaded and skips saving it.
    if (map.LoadTrackMapFile(TrackMapFileName))
        return true;
    lv::ShowMessage(QStringLiteral("Could not get map file:") + TrackMapFileName + QStringLiteral(", retrying."));
    if (map.LoadTrackMapFile(TrackMapFileName))
        return true;
    lv::ShowMessage(QStringLiteral("Could not get map file:") + TrackMapFileName + QStringLiteral(", failed."));
    if (!keepNameOnFailure)
        TrackMapFileName.clear();
    return false;
}

// Asks for a map, unpacks it if it is an archive, and tests that it yields an outline before it
// changes any setting. Cancelling the dialog, a failed extraction or an unreadable outline leaves
// the method before MapPath or the current file name is touched.
void TfrmCarTracker::LoadMap()
{
    const QString folder = QDir(MapPath).exists() && !MapPath.isEmpty() ? MapPath : ProgramFolder;
    QString file = OpenDialogFileName;
    // When the last name is just the map folder, there is no file in it to offer, so map.csv is
    // proposed. A proposal that does not exist is dropped below and the dialog opens without a
    // name.
    if (file == MapPath)
        file = MapPath + QStringLiteral("map.csv");
    if (!QFileInfo::exists(file))
        file.clear();
    const QString filter = QStringLiteral("Map File|*.csv;*.zip|All Files|*.*");
    std::optional<QString> chosen = MapOpenFile(QStringLiteral("Load Track Map"), filter, folder, file);
    QString name;
    QString mapFolder;
    // The loop goes round again just for an archive without a CSV entry, after a message and a new
    // dialog. Other choices leave it through break or return.
    for (;;) {
        if (!chosen)
            return;
        name = *chosen;
        mapFolder = QFileInfo(name).absolutePath() + QLatin1Char('/');
        if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            break;
        const QFileInfo archive(name);
        const QString archiveFolder = archive.absolutePath() + QLatin1Char('/');
        QList<lv::ZipEntryInfo> entries;
        QString error;
        bool ok = lv::listZipEntries(name, entries, &error);
        if (ok) {
            for (const lv::ZipEntryInfo& e : entries) {
                if (!e.isDirectory && e.name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
                    // Points name at the place where the entry will be unpacked, with backslashes
                    // turned into slashes. The first CSV in the list wins; "maps\oval.csv" becomes
                    // maps/oval.csv below the archive's folder.
                    name = archiveFolder + QString(e.name).replace(u'\\', u'/');
                    break;
                }
            }
            // An entry leaving the folder refuses the whole archive.
            ok = lv::ExtractArchiveInPlace(archive.absoluteFilePath(), archiveFolder, &error);
        }
        if (!ok) {
            lv::ShowMessage(QStringLiteral("Could not extract zip file ") + archiveFolder + archive.fileName()
                                + QStringLiteral(" for file ") + name,
                            lv::MessageKind::Error);
            return;
        }
        // If no CSV entry was found, name still holds the archive, so its ending tells the two
        // cases apart.
        if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
            // The settings keep the map's folder and name: the folder is where its CSV was unpacked.
            mapFolder = QFileInfo(name).absolutePath() + QLatin1Char('/');
            break;
        }
        lv::ShowMessage(QStringLiteral("No mapfile in archive. Please select another file."));
        chosen = MapOpenFile(QStringLiteral("Load Track Map"), filter, folder, QString());
    }

    // A file that gives no outline (a mis-click during a race) costs nothing:
    // the map shown, its folder and its settings stay as they were.
    const QString toLoad = MapFileToLoad(name);
    // The trial read goes into a local list, so the shared track points stay as they are while the
    // file is being judged.
    TTrackPointList outline;
    QString message;
    if (!QFileInfo(toLoad).isFile())
        message = QStringLiteral("Could not find map file:") + name;
    else
        ReadMapOutline(toLoad, outline, message);
    if (!message.isEmpty()) {
        lv::ShowMessage(message, lv::MessageKind::Error);
        return;
    }
    // From here on the choice is accepted, and the folder, the file names and the track record are
    // changed together.
    MapPath = mapFolder;
    StoreMapPath(MapPath);

    OpenDialogFileName = name;
    TrackMapFileName = name;
    CustomTrackRecord.clear();
    TfrmCarTracker* primary = frmCarTracker ? frmCarTracker.data() : this;
    // Drawing makes the primary's timer skip its frames while the shared track data is being
    // replaced. It is cleared at the end, once both loads are done.
    primary->Drawing = true;
    ResizePending = true;
    // Coordinates stored for the sections are zeroed before the new map is read, just as
    // setCircleTrack does before it scales for the circle.
    for (TSectionData& s : LiveTrackData.Sections) {
        s.X = 0;
        s.Y = 0;
    }
    // While this is set, a missing file does not make LoadTrackMapFile queue a further LoadMap:
    // the user is already choosing a map.
    m_inLoadMap = true;
    loadWithRetry(*this, false);
    if (!TrackMapFileName.isEmpty()) {
        lv::IniFile ini(ProgramSettingsFile());
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("filename"), QFileInfo(TrackMapFileName).fileName());
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("Path"), MapPath);
        ini.updateFile(); // the map stays loaded; only the next start would not find it
        // When another window chose the map, the primary must load it as well, since it is the one
        // that reads the files into the shared lists. The name is kept on failure here because it
        // has just been saved.
        if (!IsPrimary() && frmCarTracker) {
            frmCarTracker->OpenDialogFileName = TrackMapFileName;
            loadWithRetry(*frmCarTracker, true);
        }
    }
    m_inLoadMap = false;
    RedrawTrack = true;
    primary->Drawing = false;
    ResizePending = false;
}

// The primary map reads the files; other windows take the shared points as they are and merely
// refresh the caption and their fit. Returns false before any scaling when the primary could not
// load.
bool TfrmCarTracker::LoadTrackMapFile(const QString& name)
{
    if (IsPrimary()) {
        QString caption;
        switch (LoadMapFiles(View, name, &caption)) {
        case TMapLoadResult::Missing:
            // The user is asked for a map once the caller is done, by one dialog at a time.
            if (!m_inLoadMap && !m_loadMapPending) {
                // The flag stays set until the queued LoadMap has returned, dialogs included.
                // Further failures in the meantime therefore do not queue a second dialog.
                m_loadMapPending = true;
                QTimer::singleShot(0, this, [this] {
                    LoadMap();
                    m_loadMapPending = false;
                });
            }
            return false;
        case TMapLoadResult::Failed:
            return false;
        case TMapLoadResult::Loaded:
            OpenDialogFileName = TrackMapFileName;
            break;
        }
        mnuSetSF->setText(caption);
    } else {
        mnuSetSF->setText(SetSFCaption());
    }
    View.PitScreenPoints.resize(PitLanePoints.size());
    // Track points lie one metre apart, so their number is the lap in metres: 4000 points give
    // 4000 / 1609.344, about 2.49 miles. This comes before setCircleTrack, which would otherwise
    // ask the user for a length.
    if (LiveTrackData.TrackLength == 0)
        LiveTrackData.TrackLength = double(TrackPoints.size()) / MetresPerMile;
    if (LiveTrackData.TrackLength > 0)
        setCircleTrack();
    FormResize();
    // Reads a screen position, so it has to follow FormResize, which scales the track points.
    if (!View.TrackScreenPoints.empty())
        View.GpsReferencePoint = View.TrackScreenPoints.front();
    RedrawTrack = true;
    return true;
}

// Shows the circle's direction item with the circle itself, makes sure there is a track length,
// and builds and scales the circle when it is needed.
void TfrmCarTracker::setCircleTrack()
{
    mnuCounterClockwise->setVisible(mnuCircleTrack->isChecked());
    if (LiveTrackData.TrackLength == 0) {
        const bool metric = DisplaySessionInfo.Metric;
        const QString answer = MapInputText(QStringLiteral("Track length in miles"),
                                            metric ? QStringLiteral("Track length in km") : QStringLiteral("Track length in miles"),
                                            QStringLiteral("1.000"));
        // The length is kept in miles, whatever unit was asked for: an answer of 4 km becomes
        // about 2.485. An unreadable, zero or negative answer falls back to one mile, which in
        // metric sessions is entered as 1.609344 km.
        double length = 0;
        if (!lv::IniFile::parseFloat(answer.trimmed(), length) || !(length > 0))
            length = metric ? 1.609344 : 1.0;
        LiveTrackData.TrackLength = metric ? length / 1.609344 : length;
    }
    // The circle is built once a map window shows it (the lists are shared), and follows the length from then on.
    if (mnuCircleTrack->isChecked() || !CircleTrackPoints.empty())
        BuildCircleTrack(LiveTrackData.TrackLength);
    if (mnuCircleTrack->isChecked()) {
        for (TSectionData& s : LiveTrackData.Sections) {
            s.X = 0;
            s.Y = 0;
        }
        ScaleTrackArrays(MapImage ? MapImage->width() : 0, MapImage ? MapImage->height() : 0);
    }
    RedrawTrack = true;
}

void TfrmCarTracker::LoadTrackIni()
{
    mnuSetSF->setText(::LoadTrackIni(View));
}

bool TfrmCarTracker::SaveTrackIni()
{
    return ::SaveTrackIni(View);
}

// Asks for the two control lines and saves them before the section times are computed. A failure
// in that computation is swallowed, so the new names stay in place.
void TfrmCarTracker::SetSF()
{
    TTrackData& t = LiveTrackData;
    t.ControlLine = MapInputText(QStringLiteral("Set Track Control Line"), QStringLiteral("S/F Line"), t.ControlLine);
    t.PitControlLine = MapInputText(QStringLiteral("Set Pit Control Line"), QStringLiteral("Pit S/F Line"), t.PitControlLine);
    mnuSetSF->setText(SetSFCaption());
    SaveTrackIni();
    // Marks the section times as outdated first, because they were worked out against the previous
    // control lines.
    t.SectionTimesValid = false;
    try {
        UpdateSectionTimes(true);
    } catch (...) {
    }
}

void TfrmCarTracker::mnuValidateTrackmapClick()
{
    const QString control = MapInputText(QStringLiteral("Set New SFT"), QStringLiteral("Enter label for new Track Control Line"),
                                         LiveTrackData.ControlLine);
    const QString pit = MapInputText(QStringLiteral("Set New SFP"), QStringLiteral("Enter label for new Pit Control Line"),
                                     LiveTrackData.PitControlLine);
    // Goes through the shared function rather than this window alone, because the new lines change
    // data that every map shows.
    ValidateTrack(control, pit);
}

void TfrmCarTracker::LoadLabelsClick()
{
    LoadTrackIni();
    // The labels just read have positions on the track; the refit turns them into places on the
    // screen.
    FormResize();
}

// ---- geometry ----------------------------------------------------------------------

void TfrmCarTracker::ScaleTrackArrays(int width, int height)
{
    // A missing width or height replaces both by the image's size. FitTrackToView has already put
    // in the window's size in that case, so this serves direct callers.
    if ((width == 0 || height == 0) && MapImage) {
        width = MapImage->width();
        height = MapImage->height();
    }
    View.ScaleTrackArrays(width, height);
}

// Makes one label per section of the chosen kind, then per speed trap, numbered by k across both
// loops. Extra labels are not removed here: FitTrackToView empties the list first.
void TfrmCarTracker::placeSectionLabels()
{
    const TTrackData& t = LiveTrackData;
    const QFontMetrics fm(Style.MapFont.Font);
    size_t k = 0;
    const auto place = [&](const TSectionData& listed, bool speedTrap) {
        // The listed entry is looked up by name, since a speed trap comes from ExtraSections but
        // needs its index in Sections. An entry without a match gets no label and uses up no slot.
        const int32_t si = GetSectionIndex(listed.Name);
        if (si < 0 || si >= LiveTrackData.Sections.length())
            return;
        TSectionData& s = LiveTrackData.Sections[si];
        if (k >= SectionLabels.size())
            SectionLabels.resize(k + 1, nullptr);
        QLabel*& label = SectionLabels[k];
        if (!label) {
            label = new QLabel(MapImage);
            label->setAutoFillBackground(true);
            // Keeps the section's index on the label, so that code handling the label can find its
            // section again.
            label->setProperty("Tag", si);
            label->installEventFilter(this); // dragged to a place of its own
            label->setPalette(labelPalette(label->palette(), speedTrap ? clPurple : Style.LabelColor,
                                           speedTrap ? clWhite : ContrastTextColor(Style.LabelColor, Style.MapFont.Color)));
            label->raise();
        }
        label->setFont(Style.MapFont.Font);
        label->setText(UseAlternateSectionNames && !s.Alias.isEmpty() ? s.Alias : s.Name);
        label->adjustSize();
        const QSize text(fm.horizontalAdvance(listed.Name), fm.height());
        label->move(View.PlaceSectionLabel(s, text));
        // Labels are hidden just in the default display with the option off. The other display
        // types show them whatever the option says.
        label->setVisible(!(View.DisplayType == TMapDisplayType::Default && !View.SectionLabels));
        ++k;
    };
    SectionLabels.reserve(size_t(std::max(t.SectionCount, 0)));
    for (int32_t i = 0; i < t.Sections.length(); ++i) {
        if (View.TakesSection(t.Sections[i].SectionType))
            place(t.Sections[i], false);
    }
    if (!View.HideSpeedTraps) {
        for (int32_t i = 0; i < t.ExtraSections.length(); ++i) {
            const TSectionData& trap = t.ExtraSections[i];
            // Traps without a name and those starting with P get no label.
            if (trap.Name.isEmpty() || trap.Name.startsWith(QLatin1Char('P')))
                continue;
            place(trap, true);
        }
    }
}

// Matches the number of label widgets to View.CustomLabels and then refreshes each one by index.
// Widgets are reused between calls, unlike the section labels, which are made anew on a fit.
void TfrmCarTracker::placeCustomLabels()
{
    const size_t n = View.CustomLabels.size();
    // Surplus widgets go from the end, so the remaining ones keep the index that their name and
    // Tag carry.
    while (CustomLabelControls.size() > n) {
        QLabel* extra = CustomLabelControls.back();
        CustomLabelControls.pop_back();
        if (extra) {
            extra->setObjectName(QString());
            delete extra;
        }
    }
    CustomLabelControls.resize(n, nullptr);
    for (size_t j = 0; j < n; ++j) {
        const TLabelLocations& l = View.CustomLabels[j];
        QLabel*& control = CustomLabelControls[j];
        if (!control) {
            control = new QLabel(MapImage);
            control->setObjectName(QStringLiteral("CustomLabel_%1_").arg(j) + objectName());
            control->setProperty("Tag", int(j));
            control->setAutoFillBackground(false); // transparent: the layer writes the caption
            control->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            // The widget's text is invisible because the caption is painted into the track layer.
            // The widget stays as something to grab with the mouse, and its text still gives it
            // the right size.
            control->setStyleSheet(QStringLiteral("color: transparent"));
            control->installEventFilter(this); // dragged, and its own menu
            control->raise();
            control->show();
        }
        // Labels move down when one is deleted: text and font follow the label at this index.
        control->setText(l.Caption);
        control->setFont(CustomLabelFont(l, Style.CustomFont.Font));
        control->adjustSize();
        // The label's place is stored in track coordinates and marks its centre, so half the
        // widget's size is taken off: a label 60 wide at 200 starts at 170.
        const QPoint at = View.TrackPointToScreen(QPoint(l.X, l.Y));
        control->move(at.x() - control->width() / 2, at.y() - control->height() / 2);
    }
}

// Describes the label widgets to the track painter, in their own order. A missing widget still
// adds a default box, which keeps the indices in step with the labels.
std::vector<TLabelBox> TfrmCarTracker::customLabelBoxes() const
{
    std::vector<TLabelBox> boxes;
    for (const QLabel* control : CustomLabelControls) {
        TLabelBox box;
        if (control) {
            box.Bounds = control->geometry();
            box.Transparent = !control->autoFillBackground();
            box.Color = WinColor(control->palette().color(QPalette::Window).rgba());
        }
        boxes.push_back(box);
    }
    return boxes;
}

// Scales the track to a size and sets the labels anew. Zero for either side means the size of this
// window. Nothing happens without track points or without an image placed in a window.
void TfrmCarTracker::FitTrackToView(int width, int height)
{
    if (TrackPoints.empty() || !MapImage || !MapImage->parentWidget())
        return;
    // Freed once the events are done: a label dragged into place refits the map from its own release.
    for (auto it = SectionLabels.rbegin(); it != SectionLabels.rend(); ++it) {
        (*it)->hide();
        (*it)->deleteLater();
    }
    // The old labels are still waiting to be deleted, so their pointers must leave the list now;
    // placeSectionLabels then finds no slots and creates fresh labels.
    SectionLabels.clear();
    if (width == 0 || height == 0) {
        width = this->width();
        height = this->height();
    }
    ScaleTrackArrays(width, height);
    // The primary map carries the custom labels and the other windows the section labels. Neither
    // kind of widget is made for the other.
    if (!IsPrimary())
        placeSectionLabels();
    else
        placeCustomLabels();
    // The reference is a pixel position and changes with the scale, so it is read again from its
    // index after each fit. An index outside the points leaves the former value.
    if (GpsReferenceIndex >= 0 && size_t(GpsReferenceIndex) < View.TrackScreenPoints.size())
        View.GpsReferencePoint = View.TrackScreenPoints[size_t(GpsReferenceIndex)];
    RedrawTrack = true;
}

void TfrmCarTracker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // When the map draws in the main window's panel, the size of this window has no bearing on the
    // picture, and PanelResized takes care of the fit.
    if (MapImage == imgWTrack)
        FormResize();
}

// Drops the track layer, since it was painted for the former image. The caller follows with
// FormResize, as EnableTrackMap does, to get a buffer of the new size.
void TfrmCarTracker::setMapImage(lv::ImageView* image)
{
    MapImage = image;
    TrackLayer = QImage();
    RedrawTrack = true;
}

// Brings image, buffer, track and timer in line with the current size. It is also the general way
// to refit after the map, its lines or its labels have changed.
void TfrmCarTracker::FormResize()
{
    if (MapImage) {
        // Keeps DrawTrackMap from painting while the screen points are being rebuilt. It has to be
        // cleared before the call below, which would otherwise return at once.
        TrackBusy = true;
        QSize fit;
        if (MapImage == imgWTrack) {
            imgWTrack->setGeometry(rect());
            placeStatusTexts();
            fit = size();
        } else {
            // In the main window's panel the layout sizes the image; the track fits the image.
            fit = MapImage->size();
        }
        MapImage->sizeBitmapToWidget();
        // A new buffer holds whatever its memory held: it gets the map's ground
        // before anything shows it, since without a track nothing draws over it.
        BackBuffer = QImage(MapImage->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter ground(&BackBuffer);
            TPictureTarget target;
            target.Size = BackBuffer.size();
            PaintMapGround(ground, Style, target);
        }
        if (View.AutoResize)
            FitTrackToView(fit.width(), fit.height() - 20);
        TrackBusy = false;
        DrawTrackMap();
        if (MapImage)
            MapImage->copyFrom(BackBuffer);
    }
    // On the primary map, a resize makes refreshmap wait until the size has been steady for a
    // while, so dragging a border does not draw the cars at each step.
    if (IsPrimary()) {
        ResizePending = true;
        LastResizeTime = DateTimeNow();
    }
    // An interval of zero or less would make the timer fire without pause, so it is set to 100 ms.
    // This is also where the timer first starts.
    if (RefreshInterval < 1)
        RefreshInterval = 100;
    DisplayTimer->setInterval(quint32(RefreshInterval));
    DisplayTimer->setEnabled(true);
}

// ---- track layer ---------------------------------------------------------------------

void TfrmCarTracker::DrawTrackMap()
{
    // Without track points nothing is painted, and the ground that FormResize put in the buffer
    // stays visible.
    if (View.TrackScreenPoints.empty())
        return;
    if (!MapImage) {
        setWindowTitle(QStringLiteral("No where to draw."));
        return;
    }
    if (TrackBusy)
        return;
    TrackBusy = true;
    // The resolution is used as a divisor for times, so a session that has not set it yet gets 1.
    if (DisplaySessionInfo.TimeResolution < 1)
        DisplaySessionInfo.TimeResolution = 1;
    const QSize size = MapImage->size().expandedTo(QSize(1, 1));
    // The track is painted anew after a change, for a missing layer or for another size. Otherwise
    // the frame reuses the stored layer, which costs just a memory copy.
    if (RedrawTrack || TrackLayer.isNull() || TrackLayer.size() != size) {
        TrackLayer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (IsPrimary() && Shell()) {
            // The main window's pit text takes the map's car font and pit colour.
            QLabel* pit = Shell()->CarsInPitLabel();
            pit->setFont(Style.CarFont.Font);
            pit->setAutoFillBackground(true);
            pit->setPalette(labelPalette(pit->palette(), PitColor, ContrastTextColor(PitColor, Style.CarFont.Color)));
        }
        // The inner block ends the painter before the layer is copied, as an image should not be
        // copied while it is still being painted on.
        TPictureResult result;
        {
            QPainter painter(&TrackLayer);
            TPictureTarget target;
            target.Size = size;
            result = PaintTrackPicture(painter, View, Style, target, customLabelBoxes());
        }
        if (!result.Caption.isEmpty())
            setWindowTitle(result.Caption);
        // A deep copy, so that cars painted into the buffer do not mark the layer that later
        // frames start from.
        BackBuffer = TrackLayer.copy();
        if (result.OutlineDrawn)
            MapImage->copyFrom(TrackLayer);
        RedrawTrack = false;
    } else if (BackBuffer.size() == TrackLayer.size() && BackBuffer.format() == TrackLayer.format()) {
        // Each frame starts from the unchanged layer, copied into the buffer it already has.
        std::memcpy(BackBuffer.bits(), TrackLayer.constBits(), size_t(TrackLayer.sizeInBytes()));
    } else {
        // With another size or format the byte counts could differ, so the buffer is replaced
        // instead of being filled in place.
        BackBuffer = TrackLayer.copy();
    }
    TrackBusy = false;
}

void TfrmCarTracker::RebuildTrackLayer()
{
    // A null layer makes DrawTrackMap paint the picture anew, without touching the RedrawTrack
    // flag beforehand.
    TrackLayer = QImage();
    DrawTrackMap();
}

// Paints the track picture on a foreign canvas such as a printer's page, straight from the points
// rather than from the stored layer, so the result has the canvas's own resolution. Cars are not
// part of it.
void TfrmCarTracker::DrawMapToCanvas(QPainter& canvas, int left, int top, int width, int height)
{
    const QFont& font = Style.MapFont.Font;
    const int screenX = std::max(QFontMetrics(font).height(), 1);
    const int pageX = QFontMetrics(font, canvas.device()).height();
    TPictureTarget target;
    target.Size = QSize(width, height);
    target.Origin = QPoint(left, top);
    target.Canvas = true;
    // Line widths grow with the font: if text is 13 high on screen and 100 on the page, a track
    // width of 4 becomes 400 / 13, rounded to 31. screenX is kept at 1 or more for the division.
    target.LineFactor = FloatToInt32(RoundHalfEven(double(pageX) * Style.TrackWidth / screenX));
    canvas.save();
    PaintTrackPicture(canvas, View, Style, target, customLabelBoxes());
    canvas.restore();
    TrackBusy = false;
}

// ---- frames --------------------------------------------------------------------------

void TfrmCarTracker::DisplayTimerTimer()
{
    // Skips the frame while the image is out of sight or another drawing is running. The timer
    // stays enabled, so drawing resumes by itself.
    if (!MapImage || !MapImage->isVisible() || Drawing)
        return;
    if (!IsPrimary()) {
        if (parentWidget() ? !parentWidget()->isVisible() : !isVisible())
            return;
    }
    // The timer rests while the frame is drawn and starts again after it, so a frame that takes
    // longer than the interval cannot pile up ticks.
    DisplayTimer->setEnabled(false);
    Drawing = true;
    // Exceptions end here, because Drawing must be cleared and the timer enabled again; otherwise
    // a single failed frame would stop the map for good.
    try {
        refreshmap();
    } catch (...) {
        setWindowTitle(QStringLiteral("Error on RefreshMap"));
    }
    Drawing = false;
    // The interval is worked out after each frame, so a new replay speed takes effect with the
    // next one. Values below 1 are raised to 1 ms.
    const int interval = FrameInterval(ReplaySpeed, RefreshInterval);
    if (DisplayTimer->interval() != quint32(std::max(interval, 1)))
        DisplayTimer->setInterval(quint32(std::max(interval, 1)));
    DisplayTimer->setEnabled(true);
}

// Gathers what the placement needs into plain data, so that code works without the window. The
// caller supplies the time, which gives all cars of one frame the same clock.
TPlacementOptions TfrmCarTracker::PlacementOptions(double now) const
{
    TPlacementOptions o;
    o.Spacing = View.Spacing;
    o.SideBySide = View.SideBySide;
    o.FreeFlow = View.FreeFlow;
    o.PitEntryOrder = View.PitEntryOrder;
    o.TelemetryCarSpeed = View.TelemetryCarSpeed;
    o.HidePitCars = View.HidePitCars;
    o.CautionSpeed = CautionSpeed;
    o.MinSpacing = MinSpacing;
    o.GPSSpeedThreshold = GPSSpeedThreshold;
    o.ReplaySpeed = ReplaySpeed;
    o.Scale = View.Scale;
    const QFontMetrics fm(Style.CarFont.Font);
    // Gaps between cars depend on the width of their numbers, so they are measured in the car
    // font, in pixels. UpdateCarPositions divides by Scale to get track units.
    o.TextWidthXX = fm.horizontalAdvance(QStringLiteral("XX"));
    o.TextWidthXXX = fm.horizontalAdvance(QStringLiteral("XXX"));
    // The last valid index, not the count: 4000 points give 3999, and an empty list gives -1.
    o.TrackScreenHigh = int(View.TrackScreenPoints.size()) - 1;
    o.PitScreenLength = int(View.PitScreenPoints.size());
    o.Now = now;
    return o;
}

// The counterpart of PlacementOptions for the drawing: View options, colours, font sizes and
// screen lengths in one snapshot, taken once per drawing pass rather than per car.
TCarDrawOptions TfrmCarTracker::CarDrawOptions(double now) const
{
    TCarDrawOptions o;
    o.HidePitCars = View.HidePitCars;
    o.HideInactive = View.HideInactive;
    o.DrawGPSCars = View.DrawGPSCars;
    o.Spacing = View.Spacing;
    o.SideBySide = View.SideBySide;
    o.UseCustomColors = View.UseCustomColors;
    o.HighlightTeamCar = View.HighlightTeamCar;
    o.FlashTeamCar = View.FlashTeamCar;
    o.HighlightYellowPitStop = View.HighlightYellowPitStop;
    o.TireType = View.TireType;
    o.LeaderOnTrack = View.LeaderOnTrack;
    o.HighlightLeaders = View.HighlightLeaders;
    o.HighlightLeaderInPQ = View.HighlightLeaderInPQ;
    o.TrackDataPoints = View.TrackDataPoints;
    o.TrackBusy = TrackBusy;
    o.LeaderColor = LeaderColor;
    o.TeamCarColor = TeamCarColor;
    o.SlowColor = SlowColor;
    o.HighlightSlowCars = View.HighlightSlowCars;
    o.HighlightFollowCars = View.HighlightFollowCars;
    o.ShowOverTake = View.ShowOverTake;
    o.HighlightSlowCarsInSection = View.HighlightSlowCarsInSection;
    o.SlowThreshold = SlowThreshold;
    o.Fast6Colors = View.Fast6Colors;
    o.BGColor = Style.BGColor;
    o.CarAlpha = CarAlpha;
    o.Top6 = Top6;
    o.NonTop6 = NonTop6;
    o.Bump = Bump;
    o.ProjP1 = ProjP1;
    o.DisplayWhenTrackCold = View.DisplayWhenTrackCold;
    o.TelemetryDisplay = View.DisplayType == TMapDisplayType::Telemetry;
    // If several telemetry items are checked, the first in this order wins: gear, speed, throttle,
    // brake. With none of them the label falls back to the car number.
    o.TelemetryLabel = View.TelemetryGear       ? TTelemetryLabel::Gear
                       : View.TelemetrySpeed    ? TTelemetryLabel::Speed
                       : View.TelemetryThrottle ? TTelemetryLabel::Throttle
                       : View.TelemetryBrake    ? TTelemetryLabel::Brake
                                                : TTelemetryLabel::CarNo;
    o.FlashLeaderUnderCaution = View.FlashLeaderUnderCaution;
    o.TelemetryLapDistance = View.TelemetryLapDistance;
    o.GPSInPit = View.GPSInPit;
    o.ShowHybrid = View.ShowHybrid;
    o.PassAround = View.PassAround;
    o.GPSSize = GPSSize;
    o.GPSSpeedThreshold = GPSSpeedThreshold;
    o.Angle = View.Angle;
    const QFontMetrics fm(Style.CarFont.Font);
    o.TextHeight = fm.height();
    o.TextWidthXX = fm.horizontalAdvance(QStringLiteral("XX"));
    o.Scale = View.Scale;
    o.MinSpacing = MinSpacing;
    o.TrackScreenLength = int(View.TrackScreenPoints.size());
    o.PitScreenLength = int(View.PitScreenPoints.size());
    o.Buffer = BackBuffer.size();
    o.Now = now;
    return o;
}

// Paints one order array into BackBuffer in layers: ordinary cars, then the follow cars, then the
// team car with the post-pit marks. Later layers cover earlier ones, which is why some cars are
// skipped in the main loop. Returns a count of cars.
int TfrmCarTracker::DrawCars(const TArrayOfScoreboard& order, int32_t high)
{
    high = std::min(high, order.length() - 1);
    // Entry 0 of an order is not a car, so a high of 0 still passes this test but draws nothing in
    // the loop.
    if (high < 0 || BackBuffer.isNull())
        return 0;
    const double now = DateTimeNow();
    const TCarDrawOptions options = CarDrawOptions(now);
    QPainter painter(&BackBuffer);
    painter.setRenderHint(QPainter::Antialiasing, true);
    int count = 0;
    const auto draw = [&](TCompetitorInfo& car) {
        // Each car has its own try block, so a bad record costs one car and not the rest of the
        // order.
        try {
            const TCarMark picture = DecideCar(car, View, options, SideBySideCount);
            PaintCar(painter, picture, Style.CarFont.Font, EdgeWidth, now);
            return picture.Drawn;
        } catch (...) {
            setWindowTitle(QStringLiteral("Error DrawCar ") + car.CarNumber);
            return false;
        }
    };
    // From the back of the order to the front, so that the car in front lies on top.
    SideBySideCount = 0;
    int savedCount = -1;
    int32_t team = -1;
    for (int32_t i = high; i >= 1; --i) {
        const int32_t c = order[i].CompetitorIndex;
        if (!DisplayCompetitors.isValidIndex(c))
            continue;
        TCompetitorInfo& car = DisplayCompetitors[c];
        // Cars with the upper case "IN PIT" status are skipped here, whichever order is being
        // drawn, and so are cars that are off the track.
        if (car.Status == QLatin1String("IN PIT") || car.OffTrack)
            continue;
        if (!OwnCar.CarNumber.isEmpty() && car.CarNumber == OwnCar.CarNumber) {
            team = c; // the team car is drawn last, on the side it would have had
            // DecideCar turns close cars to one side by this count. It is saved here and put back
            // before the team car is drawn, so drawing it late does not move it to the other side.
            savedCount = SideBySideCount;
            OwnCarIndex = c;
            continue;
        }
        if (!View.SideBySide && View.HighlightFollowCars && IsFollowCar(car.CarNumber)) {
            setWindowTitle(QStringLiteral("Skipping team car ") + car.CarNumber); // drawn after the others
            continue;
        }
        count += draw(car) ? 1 : 0;
    }
    if (!View.SideBySide && View.HighlightFollowCars && !TeamCarNumbers.isEmpty()) {
        // The follow cars, from the last number to the second (the first is the team car itself).
        const QStringList numbers = TeamCarNumbers.split(QLatin1Char(','));
        // Counting stops at 1, because number 0 in the list is the team car. With "7,12,15" the
        // cars drawn are 15 and then 12.
        for (qsizetype k = numbers.size() - 1; k >= 1; --k) {
            const int32_t c = FindOrAddCompetitor(numbers[k].trimmed(), -1, false);
            // The search may come back without a valid index for a number that is not in the
            // session, so the index is checked first. The team car is left out even if it is
            // listed twice.
            if (DisplayCompetitors.isValidIndex(c) && c != OwnCarIndex && !DisplayCompetitors[c].OffTrack)
                count += draw(DisplayCompetitors[c]) ? 1 : 0;
        }
    }
    if (DisplayCompetitors.isValidIndex(team) && !DisplayCompetitors[team].OffTrack) {
        SideBySideCount = savedCount;
        draw(DisplayCompetitors[team]);
        ++count;
        if (View.DisplayPostPitCar)
            DrawPostPitCar(painter, QString(), -1, -1, -1);
    }
    TSecondPostPitCar second;
    if (View.DisplayPostPitCar && SecondPostPitCar && SecondPostPitCar(second) && !second.Car.trimmed().isEmpty()) {
        // The second car of the post-pit window: a number, the leader or the team car's class leader.
        QString number = second.Car.trimmed();
        int32_t leader = -1;
        // "P1" means the first car of the overall order, at entry 1, and "CP1" the leader of the
        // team car's class. If no valid leader is found, the text itself is used as the number.
        if (number == QLatin1String("P1") && Scoreboards[0].length() > 1)
            leader = Scoreboards[0][1].CompetitorIndex;
        else if (number == QLatin1String("CP1") && ClassLeaders.isValidIndex(OwnCar.ClassNr))
            leader = ClassLeaders[OwnCar.ClassNr].LeaderIndex;
        if (LiveCompetitors.isValidIndex(leader))
            number = LiveCompetitors[leader].CarNumber;
        const int resolution = std::max(DisplaySessionInfo.TimeResolution, 1);
        // Start and range come in seconds and are passed on in ticks: 12.5 seconds at a resolution
        // of 10 become 12.5 * 1000 * 10 = 125000.
        DrawPostPitCar(painter, number, int64_t(std::trunc(second.Start * 1000 * resolution)),
                       int64_t(std::trunc(second.Range * 1000 * resolution)), second.Color);
    }
    return count;
}

// Draws cars at their GPS position, straight from the live competitors instead of an order array.
// The loop therefore starts at index 0, and there is no special layer for the team car.
int TfrmCarTracker::DrawGPSCars()
{
    if (BackBuffer.isNull())
        return 0;
    const double now = DateTimeNow();
    const TCarDrawOptions options = CarDrawOptions(now);
    QPainter painter(&BackBuffer);
    painter.setRenderHint(QPainter::Antialiasing, true);
    int count = 0;
    // DecideCar needs a counter for close cars. This one is local, so the count DrawCars keeps for
    // its own order is not disturbed.
    int unused = 0;
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        TCompetitorInfo& car = LiveCompetitors[i];
        if (!DrawsAsGPSCar(car, options, View.GPSAllCars))
            continue;
        try {
            const TCarMark picture = DecideCar(car, View, options, unused, true);
            PaintCar(painter, picture, Style.CarFont.Font, EdgeWidth, now);
            count += picture.Drawn ? 1 : 0;
        } catch (...) {
            setWindowTitle(QStringLiteral("Error DrawCar ") + car.CarNumber);
        }
    }
    return count;
}

// Shows the items that belong to the chosen display type. The comparison items appear for each
// type but the default, telemetry included, while "vs P1" belongs to the best splits alone.
void TfrmCarTracker::applyItemVisibility()
{
    mnuVsP1->setVisible(mnuDisplayTypeVsBestSplits->isChecked());
    const bool compares = !mnuDisplayTypeDefault->isChecked();
    for (QAction* a : {mnuHidePercent, mnuShowSpeed, mnuCompare2Cars})
        a->setVisible(compares);
    const bool telemetry = mnuDisplayTypeTelemetry->isChecked();
    for (QAction* a : {mnuTelemetryDivider, mnuTelemetryCar, mnuTelemetryGear, mnuTelemetrySpeed, mnuTelemetryBrake,
                       mnuTelemetryThrottle})
        a->setVisible(telemetry);
}

// Brings the window in line with its menu after an item has changed. Steps tied to one item test
// sender, so a call with nullptr refreshes the general state without setting off those actions.
void TfrmCarTracker::UpdateMenuItems(QObject* sender)
{
    // The flag shows once it has a picture; an empty label would otherwise sit over the track as a
    // blank box.
    imgFlag->setVisible(View.EnableTrackStatusFlag && !imgFlag->pixmap().isNull());
    applyItemVisibility();
    if (sender == mnuEnableTrackStatusFlag && mnuEnableTrackStatusFlag->isChecked())
        UpdateFlagImage();
    if (sender == mnuCenterTrackStatusFlag && imgFlag->parentWidget()) {
        const QWidget* parent = imgFlag->parentWidget();
        imgFlag->move((parent->width() - imgFlag->width()) / 2, (parent->height() - imgFlag->height()) / 2);
    }
    // A docked map has no window flags of its own to change, so this part is for a separate
    // window.
    if (isWindow()) {
        const bool onTop = mnuStayOnTop->isChecked();
        lv::changeWindowFlags(this, windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop));
        if (onTop && Shell()) {
            // Putting the map on top may cover the clocks, so those that are visible are raised
            // above it again.
            for (const QPointer<QWidget>& clock : std::as_const(WindowsOf(QStringLiteral("Clock")))) {
                if (clock && clock->isVisible())
                    clock->raise();
            }
        }
    }
    // The map and the main window share "Hide Inactive"; switching it on marks the stopped cars.
    HideInactive = mnuHideInactive->isChecked();
    // Done just when the user switches the option on, and not on each menu refresh, because it
    // marks cars in the shared data.
    if (sender == mnuHideInactive && HideInactive)
        FlagStoppedCars();
    if (Shell()) {
        if (QAction* hide = Shell()->MenuItem(QStringLiteral("mnuHideInactive")))
            hide->setChecked(HideInactive);
    }
    // The main window's best-splits comparison follows the map's "vs P1".
    if (sender == mnuVsP1 && Shell())
        Shell()->MapVsP1Changed(mnuVsP1->isChecked());
    RedrawTrack = true;
    if (isVisible()) {
        try {
            DrawTrackMap();
        } catch (...) {
        }
    }
}

// Draws one frame in layers: the track, the pit cars, the GPS cars, then the cars on track. The
// stages with catch blocks log their errors, so the frame goes on to the next stage and to the
// final copy.
void TfrmCarTracker::refreshmap()
{
    if (ResizePending) {
        // Waits until 250 ms have passed since the last resize or reset. The date-time difference
        // is in days, so the factor turns it into milliseconds. The flag stays set when returning
        // early, and the next tick looks again.
        if ((DateTimeNow() - LastResizeTime) * 86400000.0 <= 250)
            return;
        ResizePending = false;
    }
    const TSessionInfo& s = DisplaySessionInfo;
    // An empty track status does not count as a change, so the last flag stays up while a session
    // is being cleared. The pit lane status is compared on its own.
    if ((!s.TrackStatus.isEmpty() && s.TrackStatus != LastTrackStatus) || QChar(s.PitLaneStatus) != LastPitLaneStatus) {
        UpdateFlagImage();
        // Copied after the flag update, because that call may itself turn an empty status into
        // "U"; storing it earlier would show a change on the next frame.
        LastTrackStatus = DisplaySessionInfo.TrackStatus;
        LastPitLaneStatus = DisplaySessionInfo.PitLaneStatus;
        RedrawTrack = true;
    }
    if (View.Scale > 0 && frmCarTracker && frmCarTracker->MapImage) {
        // With data points on, the buffer is not reset from the track layer, so marks of earlier
        // frames stay and the points add up to a trace.
        if (!View.TrackDataPoints) {
            try {
                DrawTrackMap();
            } catch (...) {
                ErrorLog.writeLine(QStringLiteral("Error DrawTrackMap"));
            }
        }
        const TPlacementOptions options = PlacementOptions(DateTimeNow());
        // A length above 1 means there is at least one car, as entry 0 is not used. Pit cars come
        // first so that cars on the track are painted over them.
        if (!View.HideAllCars && Scoreboards[7].length() > 1 && !View.HidePitCars) {
            try {
                if (View.PitEntryOrder)
                    UpdateTrackOrder(true);
                // Places must be updated before drawing, since the drawing reads the distances
                // this call stores in the car records.
                UpdateCarPositions(Scoreboards[7], Scoreboards[7].length() - 1, options);
                DrawCars(Scoreboards[7], Scoreboards[7].length() - 1);
            } catch (...) {
                ErrorLog.writeLine(QStringLiteral("Error UpdateCarPositions(PitPosition)"));
            }
        }
        // This does not depend on hiding the other cars, so a map can show GPS cars alone.
        if (View.DrawGPSCars)
            DrawGPSCars();
        if (!View.HideAllCars) {
            try {
                UpdateCarPositions(Scoreboards[6], Scoreboards[6].length() - 1, options);
                // Placing goes by Scoreboards[6], as the gaps depend on who runs behind whom. In a
                // race, Scoreboards[8] then decides which cars are drawn and in which order they
                // overlap.
                const TArrayOfScoreboard& drawn = s.RunType == QLatin1String("R") ? Scoreboards[8] : Scoreboards[6];
                DrawCars(drawn, drawn.length() - 1);
            } catch (...) {
                ErrorLog.writeLine(QStringLiteral("Error UpdateCarPositions(TrackPosition)"));
            }
        }
    }
    try {
        // The picture reaches the screen in one copy at the end, so half-drawn frames are not
        // seen.
        if (MapImage && !BackBuffer.isNull())
            MapImage->copyFrom(BackBuffer);
    } catch (...) {
        ErrorLog.writeLine(QStringLiteral("Error copying bmpBuffer to imgTrack"));
    }
}

// Chooses the flag picture for the session's status. With the option off, or when the file is
// missing or cannot be read, the flag is hidden rather than left showing an old status.
void TfrmCarTracker::UpdateFlagImage()
{
    if (!View.EnableTrackStatusFlag) {
        imgFlag->hide();
        return;
    }
    // Passes the session's status by reference, so an empty one is stored as "U" in the session by
    // this call.
    const QString file = ProgramFolder + FlagPictureFile(DisplaySessionInfo.TrackStatus);
    QPixmap picture;
    if (QFileInfo::exists(file) && picture.load(file)) {
        imgFlag->setPixmap(picture);
        // The label takes the size of the picture before it is centred, because the centre is
        // computed from the label's width and height.
        imgFlag->resize(picture.size());
        imgFlag->raise();
        imgFlag->show();
        if (View.CenterTrackStatusFlag && imgFlag->parentWidget()) {
            const QWidget* parent = imgFlag->parentWidget();
            imgFlag->move((parent->width() - imgFlag->width()) / 2, (parent->height() - imgFlag->height()) / 2);
        }
    } else {
        imgFlag->hide();
    }
}

// Stacks the pit text and the lapped cars at the top, across the full width, and puts the
// announcement at the bottom. The place of the lapped cars follows from the pit text's height, so
// a larger font moves them down.
void TfrmCarTracker::placeStatusTexts()
{
    const int width = imgWTrack->width();
    // A line of "Hg" in the text's font, inside its sunken frame.
    const auto lineHeight = [](const QLabel* text) {
        return QFontMetrics(text->font()).boundingRect(QStringLiteral("Hg")).height() + 2 * text->frameWidth() + 2;
    };
    const int pitHeight = lineHeight(txtCarsInPit);
    txtCarsInPit->setGeometry(0, 0, width, pitHeight);
    txtLappedCars->setGeometry(0, pitHeight, width, lineHeight(txtLappedCars));
    const int announcementsHeight = lineHeight(txtAnnouncements);
    // In an image lower than the text, the position would be negative; it is held at 0 so the text
    // stays in view.
    txtAnnouncements->setGeometry(0, std::max(0, imgWTrack->height() - announcementsHeight), width, announcementsHeight);
}

void TfrmCarTracker::reset()
{
    // The track is drawn again once the cleared session settles.
    LastResizeTime = DateTimeNow();
    // refreshmap now skips frames until 250 ms have passed, the same wait as after a resize.
    ResizePending = true;
}

// Applies track changes reported by the display. The order matters: a reload comes before the
// validation of the new points, and saving comes after both. Returns whether the changes include
// something that calls for draw().
bool TfrmCarTracker::note(const TDisplayChanges& changes)
{
    // Track points, lines and the settings file are shared, so one window alone handles them;
    // doing it in each map would repeat the work and the writing.
    if (IsPrimary()) {
        if (changes.has(dcSessionCleared) && (changes.Track & tcReloadMap))
            LoadTrackMapFile(TrackMapFileName);
        if (changes.Track & tcValidate)
            ValidateTrack(changes.ControlLine, changes.PitControlLine);
        if (changes.Track & tcSaveTrackIni)
            SaveTrackIni();
        if (changes.Track & tcRedraw)
            RedrawTrack = true;
    }
    // Unlike the steps above, this applies to each map, since each has its own size and scale.
    if ((changes.Track & tcFit) && MapImage)
        FitTrackToView(MapImage->width(), MapImage->height());
    return changes.has(DrawsOn);
}

void TfrmCarTracker::draw(const TDisplayView&)
{
    // Just the status texts are refreshed here. The cars move with the display timer, whether or
    // not new data has come in.
    UpdateCarsInPit();
}

bool TfrmCarTracker::shown() const
{
    // The primary map can draw in the main window's panel while its own window is hidden, so
    // either one being visible counts.
    return isVisible() || (MapImage && MapImage->isVisible());
}

// Refreshes the pit, lapped and announcement texts and copies the lapped cars to the main window.
// Each text is raised, since labels made later would cover it.
void TfrmCarTracker::UpdateCarsInPit()
{
    if (!isVisible() && !(MapImage && MapImage->isVisible()))
        return;
    txtCarsInPit->setText(CarsInPitText());
    txtCarsInPit->raise();
    // The car font may have changed since the last layout.
    placeStatusTexts();
    // The lapped cars and the announcement show only while the "Display Type" menu does.
    const bool displayTypeShown = mnuDisplayType->menuAction()->isVisible();
    // Lapped cars are listed in a race alone. An empty list also takes the else branch, which
    // hides the text here and in the main window.
    const QString lapped = LiveSessionInfo.RunType == QLatin1String("R") && displayTypeShown ? LappedCarsList() : QString();
    if (!lapped.isEmpty()) {
        const QString text = QStringLiteral("LAPPED CARS: ") + lapped;
        txtLappedCars->setText(text);
        if (txtLappedCars->isHidden())
            txtLappedCars->show();
        txtLappedCars->raise();
        if (Shell()) {
            QLabel* mainLapped = Shell()->LappedCarsLabel();
            mainLapped->setText(text);
            mainLapped->show();
            mainLapped->raise();
        }
    } else {
        txtLappedCars->hide();
        if (Shell())
            Shell()->LappedCarsLabel()->hide();
    }
    if (displayTypeShown && Shell() && !Shell()->AnnouncementText().isEmpty()) {
        txtAnnouncements->setText(Shell()->AnnouncementText());
        txtAnnouncements->show();
    } else {
        txtAnnouncements->hide();
    }
}

// ---- the program's hooks ---------------------------------------------------------------

void ValidateTrack(const QString& controlLine, const QString& pitControlLine)
{
    // The points are validated once, as they are shared; after that the maps refit, because moved
    // lines change the screen points and labels of each window.
    ValidateTrackPoints(controlLine, pitControlLine);
    if (frmCarTracker)
        frmCarTracker->FormResize();
    for (const QPointer<TfrmCarTracker>& map : std::as_const(MapWindows)) {
        if (map)
            map->FormResize();
    }
}

// Creates the primary map on the first call and connects it to the main window. It may be called
// again, for instance after settings are loaded: existing hooks are kept, and the image to draw on
// is chosen anew.
void EnableTrackMap(TShell& main)
{
    if (!frmCarTracker) {
        frmCarTracker = new TfrmCarTracker();
        // The application owns the primary map: it goes when the message loop ends.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, frmCarTracker.data(), [] { delete frmCarTracker.data(); });
        // The main window's first showing reads the map file right after.
        frmCarTracker->LoadMapSettings(QString(), QString(), nullptr, false);
        // A fresh window refreshes every 100 ms, whatever the file says.
        frmCarTracker->ReplaySpeed = 1.0;
        frmCarTracker->RefreshInterval = 100;
        // Applies the interval just set; the file's value was read by LoadMapSettings above, so
        // the override has to come after it.
        frmCarTracker->mnuRefreshIntervalClick(false);
    }
    TfrmCarTracker* map = frmCarTracker;
    JoinDisplayTick(map);
    lv::ImageView* mainImage = main.MapImage();
    // A map whose own window is showing keeps its own image; a hidden one draws in the main
    // window's panel. FormResize at the end builds the buffer for whichever was chosen.
    map->setMapImage(!map->isHidden() ? map->imgWTrack : mainImage);
    if (!mainImage->property("lvMapMenu").toBool()) {
        // Loading settings shows the main window again: the menu and mouse are hooked once.
        mainImage->setProperty("lvMapMenu", true);
        mainImage->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(mainImage, &QWidget::customContextMenuRequested, map, [map](const QPoint& at) {
            if (map->MapImage)
                map->ppmMenu->popup(map->MapImage->mapToGlobal(at));
        });
        map->routeMouse(mainImage);
    }
    TReplay* replay = main.CurrentReplay();
    // The property marks a replay that is already connected. A second connection would do the same
    // work twice, while a new replay object lacks the mark and is connected.
    if (replay && !replay->property("lvMapSpeed").toBool()) {
        // The maps move their cars at the replay's speed.
        replay->setProperty("lvMapSpeed", true);
        QObject::connect(replay, &TReplay::MapReplaySpeed, map, [](double speed) {
            // The speed goes to the primary and to the other windows, looked up at the time of the
            // signal, so maps opened later are reached too.
            if (frmCarTracker)
                frmCarTracker->ReplaySpeed = speed;
            for (const QPointer<TfrmCarTracker>& window : std::as_const(MapWindows)) {
                if (window)
                    window->ReplaySpeed = speed;
            }
        });
    }
    map->FormResize();
}

// Fills the hooks through which other parts of the program reach the map without knowing its
// class. The functions look up the primary map when called, so they can be installed before it
// exists and do nothing while it is missing.
void InstallTrackMap()
{
    MapHost.MainWindowExists = [] { return Shell() != nullptr; };
    MapHost.ApplyTrackDefinition = [](const QString& definition) {
        if (TimeGear)
            TimeGear->ApplyTrackDefinition(definition);
    };
    TrackMapHooks.EnableTrackMap = [] {
        if (Shell())
            EnableTrackMap(*Shell());
    };
    TrackMapHooks.LoadTrackMapFile = [] {
        if (frmCarTracker)
            frmCarTracker->LoadTrackMapFile(TrackMapFileName);
    };
    TrackMapHooks.MapExists = [] { return !frmCarTracker.isNull(); };
    // Refits the maps to their present image size without making new buffers, unlike FormResize.
    // Windows without an image are passed over.
    TrackMapHooks.FixMap = [] {
        if (frmCarTracker && frmCarTracker->MapImage)
            frmCarTracker->FitTrackToView(frmCarTracker->MapImage->width(), frmCarTracker->MapImage->height());
        for (const QPointer<TfrmCarTracker>& map : std::as_const(MapWindows)) {
            if (map && map->MapImage)
                map->FitTrackToView(map->MapImage->width(), map->MapImage->height());
        }
    };
    TrackMapHooks.SaveMapWindows = [](lv::IniFile& ini) { return SaveMapWindows(ini); };
    // The hub's map row: a window per slot, named "Map_<slot>" before it reads its settings.
    if (const TWindowKind* row = FindWindowKind(QStringLiteral("Map"))) {
        // Works on a copy of the registered row: the window type's name and other fields stay as
        // they are, and just creating and loading are replaced before it is registered again.
        TWindowKind kind = *row;
        kind.Create = [](int slot) -> QWidget* { return RestoreMapWindow(slot, nullptr); };
        kind.LoadSettings = [](QWidget* w, const QString& file, const QString& section) {
            if (auto* map = qobject_cast<TfrmCarTracker*>(w)) {
                // A bare "Map_" names no slot: the window's own section.
                const bool own = section.isEmpty() || section == QLatin1String("Map_");
                map->LoadMapSettings(own ? QString() : section, file);
            }
        };
        RegisterWindowKind(std::move(kind));
    }
    // Sets the item from the main window's side. The null sender keeps UpdateMenuItems from
    // reporting the change back to the main window, where it came from.
    TrackMapHooks.SetVsP1 = [](bool on) {
        if (frmCarTracker && frmCarTracker->mnuVsP1) {
            frmCarTracker->mnuVsP1->setChecked(on);
            frmCarTracker->UpdateMenuItems(nullptr);
        }
    };
    TrackMapHooks.SetHideInactive = [](bool on) {
        // setChecked sends toggled just for a real change, which ends the exchange between the two
        // "Hide Inactive" items once they agree.
        if (frmCarTracker && frmCarTracker->mnuHideInactive)
            frmCarTracker->mnuHideInactive->setChecked(on);
    };
    TrackMapHooks.DroppedOnMaster = [](QWidget* dropped) {
        if (auto* map = qobject_cast<TfrmCarTracker*>(dropped))
            map->toggleBorders();
    };
    TrackMapHooks.MapDrawsInMainWindow = [] {
        return frmCarTracker && Shell() && frmCarTracker->MapImage == Shell()->MapImage();
    };
    // Passes the panel's resize on just when the map draws there; a floating map gets its own
    // resize event instead.
    TrackMapHooks.PanelResized = [] {
        if (frmCarTracker && Shell() && frmCarTracker->MapImage == Shell()->MapImage())
            frmCarTracker->FormResize();
    };
    InstallMapTemplateHooks();
}
