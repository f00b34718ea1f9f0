#include "trackmap/CarTracker.h"

#include "feed/FeedProcessor.h"
#include "feed/FeedGlobals.h"
#include "feed/FeedRecords.h"
#include "feed/Replay.h"
#include "main/MainWindow.h"
#include "main/ProgramOptions.h"
#include "main/WindowKinds.h"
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
#include "trackmap/MapLoad.h"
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

#include <cstring>

QPointer<TfrmCarTracker> frmCarTracker;
std::function<bool(TSecondPostPitCar&)> SecondPostPitCar;
QList<QPointer<TfrmCarTracker>> MapWindows;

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

TfrmCarTracker::TfrmCarTracker(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmCarTracker"));
    setWindowTitle(QStringLiteral("Track Map"));
    resize(933, 413);
    const QFont font = defaultMapFont();
    Style.BGColor = ColorToRGB(clBackground);
    Style.MapFont = {font, clWhite};
    Style.CustomFont = {font, clWhite};
    Style.TemperatureFont = {font, clWhite};
    Style.CarFont = {font, clWhite};

    imgWTrack = new lv::ImageView(this);
    imgWTrack->setObjectName(QStringLiteral("imgWTrack"));
    imgWTrack->setGeometry(rect());
    MapImage = imgWTrack;

    DisplayTimer = new lv::TSVATimer(this);
    DisplayTimer->setObjectName(QStringLiteral("DisplayTimer"));
    DisplayTimer->setInterval(quint32(RefreshInterval));
    DisplayTimer->setOnTimer([this](QObject*) { DisplayTimerTimer(); });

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

    tmrUpdateCarsInPit = new QTimer(this);
    tmrUpdateCarsInPit->setObjectName(QStringLiteral("tmrUpdateCarsInPit"));
    tmrUpdateCarsInPit->setInterval(1000);
    connect(tmrUpdateCarsInPit, &QTimer::timeout, this, [this] { UpdateCarsInPit(); });
    tmrUpdateCarsInPit->start();

    // The map the program has is the one this window starts with.
    OpenDialogFileName = TrackMapFileName;

    tmrHideCursor = new QTimer(this);
    tmrHideCursor->setObjectName(QStringLiteral("tmrHideCursor"));
    tmrHideCursor->setInterval(5000);
    connect(tmrHideCursor, &QTimer::timeout, this, [this] { HideCursor(); });

    createMenu();
    AddMapPrintItems(*this);
    // "StayOnTop" starts checked.
    setWindowFlag(Qt::WindowStaysOnTopHint, mnuStayOnTop->isChecked());
    routeMouse(imgWTrack);
    if (lv::detachedPopups())
        lv::makeDetached(this); // its own taskbar button
    imgWTrack->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(imgWTrack, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ppmMenu->popup(imgWTrack->mapToGlobal(at)); });
}

TfrmCarTracker::~TfrmCarTracker()
{
    MapWindows.removeAll(QPointer<TfrmCarTracker>(this));
}

bool TfrmCarTracker::IsPrimary() const
{
    return frmCarTracker == this;
}

QAction* TfrmCarTracker::option(const QString& name, const QString& caption, bool checked, bool TMapView::*field)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setChecked(checked);
    View.*field = checked;
    connect(a, &QAction::toggled, this, [this, field](bool on) {
        View.*field = on;
        RedrawTrack = true;
    });
    return a;
}

void TfrmCarTracker::createMenu()
{
    ppmMenu = new QMenu(this);
    ppmMenu->setObjectName(QStringLiteral("ppmMenu"));
    const auto command = [this](const QString& name, const QString& caption, auto handler) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    mnuDockMap = command(QStringLiteral("mnuDockMap"), QStringLiteral("UnDock"), [this] { DockMap(); });
    mnuStayOnTop = new QAction(QStringLiteral("StayOnTop"), this);
    mnuStayOnTop->setObjectName(QStringLiteral("mnuStayOnTop"));
    mnuStayOnTop->setCheckable(true);
    mnuStayOnTop->setChecked(true);
    mnuStayOnTop->setVisible(false);
    mnuShowLegend = command(QStringLiteral("mnuShowLegend"), QStringLiteral("Legend"), [this] { ShowLegend(); });
    mnuSaveBitmap = command(QStringLiteral("mnuSaveBitmap"), QStringLiteral("Image"), [this] { mnuSaveBitmapClick(); });
    mnuSaveSettings = command(QStringLiteral("mnuSaveSettings"), QStringLiteral("Settings"), [this] { SaveSettings(); });
    mnuLoadSettings = command(QStringLiteral("mnuLoadSettings"), QStringLiteral("Load Settings"), [this] { mnuLoadSettingsClick(); });
    mnuCopytoClipboard = command(QStringLiteral("mnuCopytoClipboard"), QStringLiteral("Copy to Clipboard"), [this] { CopytoClipboard(); });
    mnuCopytoClipboard->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    mnuCopytoClipboard->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(mnuCopytoClipboard);
    mnuRefreshInterval = command(QStringLiteral("mnuRefreshInterval"), QStringLiteral("Refresh Interval"),
                                 [this] { mnuRefreshIntervalClick(true); });
    mnuTransparency = command(QStringLiteral("mnuTransparency"), QStringLiteral("Transparency"), [this] { mnuTransparencyClick(); });
    mnuHideBorders = new QAction(QStringLiteral("Hide Borders"), this);
    mnuHideBorders->setObjectName(QStringLiteral("mnuHideBorders"));
    mnuHideBorders->setCheckable(true);
    mnuHideBorders->setVisible(false);
    connect(mnuHideBorders, &QAction::triggered, this, [this] { toggleBorders(); });
    mnuLoadMap = command(QStringLiteral("mnuLoadMap"), QStringLiteral("Load Track Map"), [this] { LoadMap(); });
    mnuLoadLabels = command(QStringLiteral("mnuLoadLabels"), QStringLiteral("Load Labels"), [this] { LoadLabelsClick(); });
    mnuSetSF = command(QStringLiteral("mnuSetSF"), SetSFCaption(), [this] { SetSF(); });
    mnuValidateTrackmap = command(QStringLiteral("mnuValidateTrackmap"), QStringLiteral("Validate Trackmap"),
                                  [this] { mnuValidateTrackmapClick(); });
    mnuAutoresize = option(QStringLiteral("mnuAutoresize"), QStringLiteral("Auto resize"), true, &TMapView::AutoResize);
    mnuCircleTrack = option(QStringLiteral("mnuCircleTrack"), QStringLiteral("Circle Track"), false, &TMapView::CircleTrack);
    connect(mnuCircleTrack, &QAction::triggered, this, [this] { setCircleTrack(); });
    mnuCounterClockwise = option(QStringLiteral("mnuCounterClockwise"), QStringLiteral("Counter Clockwise"), false,
                                 &TMapView::CounterClockwise);
    mnuCounterClockwise->setVisible(false);
    connect(mnuCounterClockwise, &QAction::triggered, this, [this] { setCircleTrack(); });
    mnuSectionLabels = option(QStringLiteral("mnuSectionLabels"), QStringLiteral("Sections"), true, &TMapView::SectionLabels);
    auto* filter = new QActionGroup(this);
    const auto sectionKind = [&](const QString& name, const QString& caption, TSectionFilter kind) {
        auto* a = new QAction(caption, filter);
        a->setObjectName(name);
        a->setCheckable(true);
        a->setChecked(kind == TSectionFilter::Standard);
        connect(a, &QAction::toggled, this, [this, kind](bool on) {
            if (on) {
                View.Sections = kind;
                FitTrackToView();
            }
        });
        return a;
    };
    mnuStandardSections = sectionKind(QStringLiteral("mnuStandardSections"), QStringLiteral("Standard"), TSectionFilter::Standard);
    mnuIntermediateSections =
        sectionKind(QStringLiteral("mnuIntermediateSections"), QStringLiteral("Intermediate"), TSectionFilter::Intermediate);
    mnuCustomSections = sectionKind(QStringLiteral("mnuCustomSections"), QStringLiteral("Custom"), TSectionFilter::Custom);
    mnuHideSpeedTraps = option(QStringLiteral("mnuHideSpeedTraps"), QStringLiteral("Hide Speed Traps"), false,
                               &TMapView::HideSpeedTraps);
    mnuTimeLineLabels = option(QStringLiteral("mnuTimeLineLabels"), QStringLiteral("Time Lines"), true, &TMapView::TimeLineLabels);
    mnuFlipTimelineLabels = option(QStringLiteral("mnuFlipTimelineLabels"), QStringLiteral("Flip Timeline Labels"), false,
                                   &TMapView::FlipTimelineLabels);
    mnuTrackTemperatures = option(QStringLiteral("mnuTrackTemperatures"), QStringLiteral("Track Temperatures"), true,
                                  &TMapView::TrackTemperatures);
    mnuShowCustomLabels = option(QStringLiteral("mnuShowCustomLabels"), QStringLiteral("Custom Labels"), true,
                                 &TMapView::ShowCustomLabels);
    mnuTrapSpeeds = option(QStringLiteral("mnuTrapSpeeds"), QStringLiteral("Trap Speeds"), false, &TMapView::TrapSpeeds);
    mnuTrackFlag = option(QStringLiteral("mnuTrackFlag"), QStringLiteral("Track Color=Flag"), false, &TMapView::TrackFlag);
    mnuSpacing = option(QStringLiteral("mnuSpacing"), QStringLiteral("Spacing"), false, &TMapView::Spacing);
    mnuSideBySide = option(QStringLiteral("mnuSideBySide"), QStringLiteral("Side By Side"), false, &TMapView::SideBySide);
    mnuFreeFlow = option(QStringLiteral("mnuFreeFlow"), QStringLiteral("Free Flow"), false, &TMapView::FreeFlow);
    mnuPitEntryOrder = option(QStringLiteral("mnuPitEntryOrder"), QStringLiteral("Pit Entry Order"), false, &TMapView::PitEntryOrder);
    mnuTelemetryCarSpeed = option(QStringLiteral("mnuTelemetryCarSpeed"), QStringLiteral("Telemetry Car Speed"), false,
                                  &TMapView::TelemetryCarSpeed);
    mnuTrackDataPoints = option(QStringLiteral("mnuTrackDataPoints"), QStringLiteral("Track Data Points"), false,
                                &TMapView::TrackDataPoints);
    mnuHidePitCars = option(QStringLiteral("mnuHidePitCars"), QStringLiteral("Hide Pit Cars"), false, &TMapView::HidePitCars);
    mnuHideAllCars = option(QStringLiteral("mnuHideAllCars"), QStringLiteral("Hide All Cars"), false, &TMapView::HideAllCars);
    mnuGPS = option(QStringLiteral("mnuGPS"), QStringLiteral("Draw GPS Cars"), false, &TMapView::DrawGPSCars);
    mnuGPSAllCars = option(QStringLiteral("mnuGPSAllCars"), QStringLiteral("GPS All Cars"), false, &TMapView::GPSAllCars);
    mnuFlashLeaderUnderCaution = option(QStringLiteral("mnuFlashLeaderUnderCaution"), QStringLiteral("Flash Leader Under Caution"),
                                        false, &TMapView::FlashLeaderUnderCaution);
    mnuTelemetryLapDistance = option(QStringLiteral("mnuTelemetryLapDistance"), QStringLiteral("Telemetry Lap Distance"), false,
                                     &TMapView::TelemetryLapDistance);
    mnuGPSInPit = option(QStringLiteral("mnuGPSInPit"), QStringLiteral("GPS In Pit"), false, &TMapView::GPSInPit);
    mnuShowHybrid = option(QStringLiteral("mnuShowHybrid"), QStringLiteral("Show Hybrid"), false, &TMapView::ShowHybrid);
    mnuDisplayWhenTrackCOLD = option(QStringLiteral("mnuDisplayWhenTrackCOLD"), QStringLiteral("Display When Track COLD"), true,
                                     &TMapView::DisplayWhenTrackCold);
    mnuDisplayWhenTrackCOLD->setVisible(false);
    mnuDisplayPostPitCar = option(QStringLiteral("mnuDisplayPostPitCar"), QStringLiteral("Display Post Pit Car"), true,
                                  &TMapView::DisplayPostPitCar);
    // Nothing marks a car eligible to pass around yet: the item stays hidden.
    mnuPassAround = option(QStringLiteral("mnuPassAround"), QStringLiteral("Pass Around Eligible"), false, &TMapView::PassAround);
    mnuPassAround->setVisible(false);
    mnuPassAround->setEnabled(false);

    mnuPostPitSettings = command(QStringLiteral("mnuPostPitSettings"), QStringLiteral("> Post Pit Settings"),
                                 [this] { OpenPostPitSettings(); });
    mnuPostPitSize = command(QStringLiteral("mnuPostPitSize"), QStringLiteral("> Post Pit Size"), [this] { setPostPitSize(); });

    // The display types and the telemetry values, each a radio group.
    auto* types = new QActionGroup(this);
    const auto displayType = [&](const char* name, const char* caption, TMapDisplayType kind, bool checked) {
        auto* a = new QAction(QString::fromLatin1(caption), types);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(checked);
        connect(a, &QAction::toggled, this, [this, kind](bool on) {
            if (on)
                View.DisplayType = kind;
        });
        return a;
    };
    mnuDisplayTypeDefault = displayType("mnuDisplayTypeDefault", "Default", TMapDisplayType::Default, true);
    mnuDisplayTypeVsBestLap = displayType("mnuDisplayTypeVsBestLap", "Vs. Best Lap", TMapDisplayType::Other, false);
    mnuDisplayTypeVsBestSplits = displayType("mnuDisplayTypeVsBestSplits", "Vs. Best Splits", TMapDisplayType::Other, false);
    mnuDisplayTypeVsBestRollingLap =
        displayType("mnuDisplayTypeVsBestRollingLap", "Vs. Best Rolling Lap", TMapDisplayType::Other, false);
    mnuCompare2Laps = displayType("mnuCompare2Laps", "Compare 2 Laps", TMapDisplayType::Other, false);
    mnuDisplayTypeTelemetry = displayType("mnuDisplayTypeTelemetry", "Telemetry", TMapDisplayType::Telemetry, false);
    auto* values = new QActionGroup(this);
    const auto telemetryValue = [&](const char* name, const char* caption, bool TMapView::*field) {
        auto* a = new QAction(QString::fromLatin1(caption), values);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, [this, field](bool on) { View.*field = on; });
        return a;
    };
    mnuTelemetryDivider = new QAction(this);
    mnuTelemetryDivider->setObjectName(QStringLiteral("mnuTelemetryDivider"));
    mnuTelemetryDivider->setSeparator(true);
    mnuTelemetryCar = telemetryValue("mnuTelemetryCar", "Car", &TMapView::TelemetryCar);
    mnuTelemetrySpeed = telemetryValue("mnuTelemetrySpeed", "Speed", &TMapView::TelemetrySpeed);
    mnuTelemetryGear = telemetryValue("mnuTelemetryGear", "Gear", &TMapView::TelemetryGear);
    mnuTelemetryThrottle = telemetryValue("mnuTelemetryThrottle", "Throttle", &TMapView::TelemetryThrottle);
    mnuTelemetryBrake = telemetryValue("mnuTelemetryBrake", "Brake", &TMapView::TelemetryBrake);
    mnuEnableTrackStatusFlag = option(QStringLiteral("mnuEnableTrackStatusFlag"), QStringLiteral("Enable"), false,
                                      &TMapView::EnableTrackStatusFlag);
    mnuCenterTrackStatusFlag = option(QStringLiteral("mnuCenterTrackStatusFlag"), QStringLiteral("Center"), false,
                                      &TMapView::CenterTrackStatusFlag);
    mnuUseCustomColors = option(QStringLiteral("mnuUseCustomColors"), QStringLiteral("Use Custom Colors"), true,
                                &TMapView::UseCustomColors);
    mnuFlashTeamCar = option(QStringLiteral("mnuFlashTeamCar"), QStringLiteral("Flash Team Car"), true, &TMapView::FlashTeamCar);
    mnuHighlightTeamCar = option(QStringLiteral("mnuHighlightTeamCar"), QStringLiteral("Highlight Team Car"), true,
                                 &TMapView::HighlightTeamCar);
    mnuHighlightYellowPitStop = option(QStringLiteral("mnuHighlightYellowPitStop"), QStringLiteral("Highlight Yellow Pit Stop"),
                                       true, &TMapView::HighlightYellowPitStop);
    mnuTireType = option(QStringLiteral("mnuTireType"), QStringLiteral("Tire Type"), true, &TMapView::TireType);
    mnuLeaderOnTrack = option(QStringLiteral("mnuLeaderOnTrack"), QStringLiteral("Leader On Track"), true,
                              &TMapView::LeaderOnTrack);
    mnuHighlightLeaders = option(QStringLiteral("mnuHighlightLeaders"), QStringLiteral("Highlight Leaders"), false,
                                 &TMapView::HighlightLeaders);
    mnuHighlightLeaderinPQ = option(QStringLiteral("mnuHighlightLeaderinPQ"), QStringLiteral("Highlight Leader in PQ"), false,
                                    &TMapView::HighlightLeaderInPQ);
    mnuHighlightSlowCars = option(QStringLiteral("mnuHighlightSlowCars"), QStringLiteral("Highlight Slow Cars"), true,
                                  &TMapView::HighlightSlowCars);
    mnuHighlightTeamCars = option(QStringLiteral("mnuHighlightTeamCars"), QStringLiteral("Highlight Follow Cars"), false,
                                  &TMapView::HighlightFollowCars);
    mnuShowOverTake = option(QStringLiteral("mnuShowOverTake"), QStringLiteral("Show OverTake"), true, &TMapView::ShowOverTake);
    mnuHighlightSlowCarsinSection = option(QStringLiteral("mnuHighlightSlowCarsinSection"),
                                           QStringLiteral("Highlight Slow Cars in Section"), true,
                                           &TMapView::HighlightSlowCarsInSection);
    mnuFast6Colors = option(QStringLiteral("mnuFast6Colors"), QStringLiteral("Fast 6 Colors"), true, &TMapView::Fast6Colors);
    mnuHideInactive = option(QStringLiteral("mnuHideInactive"), QStringLiteral("Hide Inactive"), true, &TMapView::HideInactive);
    // Alt+T and Alt+G go to "Highlight Follow Cars" and "Draw GPS Cars" (as the map's keys do), none to "Throttle" and "Gear".
    const std::pair<QAction*, const char*> shortcuts[] = {
        {mnuDisplayTypeDefault, "Shift+Alt+D"}, {mnuDisplayTypeTelemetry, "Shift+Alt+T"}, {mnuTelemetryCar, "Alt+C"},
        {mnuTelemetrySpeed, "Alt+S"},           {mnuTelemetryBrake, "Alt+B"},             {mnuHighlightTeamCars, "Alt+T"},
        {mnuFlashLeaderUnderCaution, "Alt+F"},  {mnuLeaderOnTrack, "Alt+L"},              {mnuSideBySide, "Ctrl+S"},
        {mnuSpacing, "Ctrl+Alt+S"},             {mnuHighlightSlowCars, "Alt+H"},          {mnuHighlightYellowPitStop, "Alt+Y"},
        {mnuHighlightSlowCarsinSection, "Ctrl+Alt+H"}, {mnuGPSAllCars, "Ctrl+Alt+G"},     {mnuGPS, "Alt+G"},
    };
    for (const auto& [a, keys] : shortcuts) {
        a->setShortcut(QKeySequence(QString::fromLatin1(keys)));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    // The display options that other windows and the track layer follow.
    for (QAction* a : {mnuStayOnTop, mnuEnableTrackStatusFlag, mnuCenterTrackStatusFlag, mnuHideInactive, mnuDisplayTypeDefault,
                       mnuDisplayTypeVsBestLap, mnuDisplayTypeVsBestSplits, mnuDisplayTypeVsBestRollingLap,
                       mnuDisplayTypeTelemetry, mnuSideBySide, mnuSpacing, mnuDisplayPostPitCar, mnuSectionLabels,
                       mnuTimeLineLabels, mnuTrackTemperatures, mnuTrackFlag, mnuTrackDataPoints, mnuHideSpeedTraps,
                       mnuHidePitCars, mnuHideAllCars, mnuShowOverTake, mnuShowHybrid, mnuStandardSections,
                       mnuIntermediateSections, mnuCustomSections})
        connect(a, &QAction::triggered, this, [this, a] { UpdateMenuItems(a); });

    ppmMenu->addAction(mnuDockMap);
    ppmMenu->addAction(mnuStayOnTop);
    ppmMenu->addAction(mnuLoadMap);
    ppmMenu->addAction(mnuShowLegend);
    QMenu* save = ppmMenu->addMenu(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("Save1"));
    save->addAction(mnuSaveBitmap);
    save->addAction(mnuSaveSettings);
    ppmMenu->addAction(mnuLoadLabels);
    ppmMenu->addAction(mnuLoadSettings);
    ppmMenu->addAction(mnuCopytoClipboard);
    ppmMenu->addAction(mnuSetSF);
    ppmMenu->addAction(mnuValidateTrackmap);
    ppmMenu->addSeparator();
    ppmMenu->addAction(mnuAutoresize);
    ppmMenu->addAction(mnuCircleTrack);
    ppmMenu->addAction(mnuCounterClockwise);
    ppmMenu->addAction(mnuTrackFlag);
    ppmMenu->addSeparator();
    QMenu* labels = ppmMenu->addMenu(QStringLiteral("Labels"));
    labels->addAction(mnuSectionLabels);
    labels->addAction(mnuStandardSections);
    labels->addAction(mnuIntermediateSections);
    labels->addAction(mnuCustomSections);
    labels->addAction(mnuHideSpeedTraps);
    labels->addSeparator();
    labels->addAction(mnuTimeLineLabels);
    labels->addAction(mnuFlipTimelineLabels);
    labels->addAction(mnuTrackTemperatures);
    labels->addAction(mnuShowCustomLabels);
    labels->addAction(mnuTrapSpeeds);
    QMenu* cars = ppmMenu->addMenu(QStringLiteral("Cars"));
    for (QAction* a : {mnuSpacing, mnuSideBySide, mnuFreeFlow, mnuPitEntryOrder, mnuTelemetryCarSpeed, mnuTrackDataPoints,
                       mnuHidePitCars, mnuHideAllCars, mnuGPS, mnuUseCustomColors, mnuFlashTeamCar, mnuHighlightTeamCar,
                       mnuHighlightYellowPitStop, mnuTireType, mnuLeaderOnTrack, mnuHighlightLeaders, mnuHighlightLeaderinPQ,
                       mnuHighlightSlowCars, mnuHighlightTeamCars, mnuShowOverTake, mnuHighlightSlowCarsinSection,
                       mnuFast6Colors, mnuHideInactive})
        cars->addAction(a);
    for (QAction* a : {mnuGPSAllCars, mnuFlashLeaderUnderCaution, mnuTelemetryLapDistance, mnuGPSInPit, mnuShowHybrid,
                       mnuDisplayWhenTrackCOLD, mnuPassAround, mnuTelemetryDivider, mnuTelemetryCar,
                       mnuTelemetrySpeed, mnuTelemetryGear, mnuTelemetryThrottle, mnuTelemetryBrake})
        cars->addAction(a);
    QMenu* postPit = cars->addMenu(QStringLiteral("Post Pit Car"));
    postPit->setObjectName(QStringLiteral("mnuPostPitCar1"));
    postPit->addAction(mnuDisplayPostPitCar);
    postPit->addAction(mnuPostPitSettings);
    postPit->addAction(mnuPostPitSize);
    mnuDisplayType = new QMenu(QStringLiteral("Display Type"), ppmMenu);
    mnuDisplayType->setObjectName(QStringLiteral("mnuDisplayType"));
    for (QAction* a : {mnuDisplayTypeDefault, mnuDisplayTypeVsBestLap, mnuDisplayTypeVsBestSplits, mnuDisplayTypeVsBestRollingLap,
                       mnuCompare2Laps, mnuDisplayTypeTelemetry})
        mnuDisplayType->addAction(a);
    ppmMenu->insertMenu(mnuLoadLabels, mnuDisplayType);
    // The comparison types come with the comparison pages; Telemetry stays reachable by its keys.
    mnuDisplayType->menuAction()->setVisible(false);
    for (QAction* a : {mnuTelemetryDivider, mnuTelemetryCar, mnuTelemetrySpeed, mnuTelemetryGear, mnuTelemetryThrottle,
                       mnuTelemetryBrake})
        a->setVisible(false);
    QMenu* flag = ppmMenu->addMenu(QStringLiteral("Track Status Flag"));
    flag->addAction(mnuEnableTrackStatusFlag);
    flag->addAction(mnuCenterTrackStatusFlag);
    ppmMenu->addAction(mnuRefreshInterval);
    ppmMenu->addAction(mnuTransparency);
    ppmMenu->addAction(mnuHideBorders);
    // The commands that set colours, fonts and sizes, and those on cars.
    createCommandItems(cars);
}

// ---- map files -------------------------------------------------------------------

bool TfrmCarTracker::loadWithRetry(TfrmCarTracker& map, bool keepNameOnFailure)
{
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

void TfrmCarTracker::LoadMap()
{
    const QString folder = QDir(MapPath).exists() && !MapPath.isEmpty() ? MapPath : ProgramFolder;
    QString file = OpenDialogFileName;
    if (file == MapPath)
        file = MapPath + QStringLiteral("map.csv");
    if (!QFileInfo::exists(file))
        file.clear();
    const QString filter = QStringLiteral("Map File|*.csv;*.zip|All Files|*.*");
    std::optional<QString> chosen = MapOpenFile(QStringLiteral("Load Track Map"), filter, folder, file);
    if (!chosen)
        return;
    QString name = *chosen;
    MapPath = QFileInfo(name).absolutePath() + QLatin1Char('/');
    StoreMapPath(MapPath);

    if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        const QFileInfo archive(name);
        const QString archiveFolder = archive.absolutePath() + QLatin1Char('/');
        QList<lv::ZipEntryInfo> entries;
        QString error;
        bool ok = lv::listZipEntries(name, entries, &error);
        if (ok) {
            for (const lv::ZipEntryInfo& e : entries) {
                if (!e.isDirectory && e.name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
                    name = archiveFolder + QFileInfo(e.name).fileName();
                    break;
                }
            }
            // An entry leaving the folder refuses the whole archive.
            ok = lv::ExtractUpdateArchive(archive.absoluteFilePath(), archiveFolder, &error);
        }
        if (!ok) {
            lv::ShowMessage(QStringLiteral("Could not extract zip file ") + archiveFolder + archive.fileName()
                                + QStringLiteral(" for file ") + name,
                            lv::MessageKind::Error);
        }
        if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
            chosen = MapOpenFile(QStringLiteral("Load Track Map"), filter, folder, QString());
            if (!chosen)
                return;
            name = *chosen;
        }
    }

    OpenDialogFileName = name;
    TrackMapFileName = name;
    CustomTrackRecord.clear();
    TfrmCarTracker* primary = frmCarTracker ? frmCarTracker.data() : this;
    primary->Drawing = true;
    ResizePending = true;
    for (TSectionData& s : LiveTrackData.Sections) {
        s.X = 0;
        s.Y = 0;
    }
    m_inLoadMap = true;
    loadWithRetry(*this, false);
    if (!TrackMapFileName.isEmpty()) {
        lv::IniFile ini(ProgramSettingsFile());
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("filename"), QFileInfo(TrackMapFileName).fileName());
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("Path"), MapPath);
        ini.updateFile(); // the map stays loaded; only the next start would not find it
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

bool TfrmCarTracker::LoadTrackMapFile(const QString& name)
{
    if (IsPrimary()) {
        QString caption;
        switch (LoadMapFiles(View, name, &caption)) {
        case TMapLoadResult::Missing:
            // The user is asked for a map once the caller is done.
            if (!m_inLoadMap)
                QTimer::singleShot(0, this, [this] { LoadMap(); });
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
    if (LiveTrackData.TrackLength == 0)
        LiveTrackData.TrackLength = double(TrackPoints.size()) / MetresPerMile;
    if (LiveTrackData.TrackLength > 0)
        setCircleTrack();
    FormResize();
    if (!View.TrackScreenPoints.empty())
        View.GpsReferencePoint = View.TrackScreenPoints.front();
    RedrawTrack = true;
    return true;
}

void TfrmCarTracker::setCircleTrack()
{
    mnuCounterClockwise->setVisible(mnuCircleTrack->isChecked());
    if (LiveTrackData.TrackLength == 0) {
        const bool metric = DisplaySessionInfo.Metric;
        const QString answer = MapInputText(QStringLiteral("Track length in miles"),
                                            metric ? QStringLiteral("Track length in km") : QStringLiteral("Track length in miles"),
                                            QStringLiteral("1.000"));
        double length = 0;
        if (!lv::IniFile::parseFloat(answer.trimmed(), length) || !(length > 0))
            length = metric ? 1.609344 : 1.0;
        LiveTrackData.TrackLength = metric ? length / 1.609344 : length;
    }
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

void TfrmCarTracker::SetSF()
{
    TTrackData& t = LiveTrackData;
    t.ControlLine = MapInputText(QStringLiteral("Set Track Control Line"), QStringLiteral("S/F Line"), t.ControlLine);
    t.PitControlLine = MapInputText(QStringLiteral("Set Pit Control Line"), QStringLiteral("Pit S/F Line"), t.PitControlLine);
    mnuSetSF->setText(SetSFCaption());
    SaveTrackIni();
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
    ValidateTrack(control, pit);
}

void TfrmCarTracker::LoadLabelsClick()
{
    LoadTrackIni();
    FormResize();
}

// ---- geometry ----------------------------------------------------------------------

void TfrmCarTracker::ScaleTrackArrays(int width, int height)
{
    if ((width == 0 || height == 0) && MapImage) {
        width = MapImage->width();
        height = MapImage->height();
    }
    View.ScaleTrackArrays(width, height);
}

void TfrmCarTracker::placeSectionLabels()
{
    const TTrackData& t = LiveTrackData;
    const QFontMetrics fm(Style.MapFont.Font);
    size_t k = 0;
    const auto place = [&](const TSectionData& listed, bool speedTrap) {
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
            label->setProperty("Tag", si);
            label->setPalette(labelPalette(label->palette(), speedTrap ? clPurple : Style.LabelColor,
                                           speedTrap ? clWhite : ContrastTextColor(Style.LabelColor, Style.MapFont.Color)));
            label->raise();
        }
        label->setFont(Style.MapFont.Font);
        label->setText(UseAlternateSectionNames && !s.Alias.isEmpty() ? s.Alias : s.Name);
        label->adjustSize();
        const QSize text(fm.horizontalAdvance(listed.Name), fm.height());
        label->move(View.PlaceSectionLabel(s, text));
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
            if (trap.Name.isEmpty() || trap.Name.startsWith(QLatin1Char('P')))
                continue;
            place(trap, true);
        }
    }
}

void TfrmCarTracker::placeCustomLabels()
{
    const size_t n = View.CustomLabels.size();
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
            control->setText(l.Caption);
            QFont font = Style.CustomFont.Font;
            if (l.HasFont) {
                font = QFont(l.FontName);
                font.setPointSize(std::max(l.FontSize, 1));
            }
            control->setFont(font);
            control->setStyleSheet(QStringLiteral("color: transparent"));
            control->adjustSize();
            control->raise();
            control->show();
        }
        const QPoint at = View.TrackPointToScreen(QPoint(l.X, l.Y));
        control->move(at.x() - control->width() / 2, at.y() - control->height() / 2);
    }
}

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

void TfrmCarTracker::FitTrackToView(int width, int height)
{
    if (TrackPoints.empty() || !MapImage || !MapImage->parentWidget())
        return;
    for (auto it = SectionLabels.rbegin(); it != SectionLabels.rend(); ++it)
        delete *it;
    SectionLabels.clear();
    if (width == 0 || height == 0) {
        width = this->width();
        height = this->height();
    }
    ScaleTrackArrays(width, height);
    if (!IsPrimary())
        placeSectionLabels();
    else
        placeCustomLabels();
    if (GpsReferenceIndex >= 0 && size_t(GpsReferenceIndex) < View.TrackScreenPoints.size())
        View.GpsReferencePoint = View.TrackScreenPoints[size_t(GpsReferenceIndex)];
    RedrawTrack = true;
}

void TfrmCarTracker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (MapImage == imgWTrack)
        FormResize();
}

void TfrmCarTracker::setMapImage(lv::ImageView* image)
{
    MapImage = image;
    TrackLayer = QImage();
    RedrawTrack = true;
}

void TfrmCarTracker::FormResize()
{
    if (MapImage) {
        TrackBusy = true;
        QSize fit;
        if (MapImage == imgWTrack) {
            imgWTrack->setGeometry(rect());
            fit = size();
        } else {
            // In the main window's panel the layout sizes the image; the track fits the image.
            fit = MapImage->size();
        }
        MapImage->sizeBitmapToWidget();
        BackBuffer = QImage(MapImage->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        if (View.AutoResize)
            FitTrackToView(fit.width(), fit.height() - 20);
        TrackBusy = false;
        DrawTrackMap();
        if (MapImage)
            MapImage->copyFrom(BackBuffer);
    }
    if (IsPrimary()) {
        ResizePending = true;
        LastResizeTime = DateTimeNow();
    }
    if (RefreshInterval < 1)
        RefreshInterval = 100;
    DisplayTimer->setInterval(quint32(RefreshInterval));
    DisplayTimer->setEnabled(true);
}

// ---- track layer ---------------------------------------------------------------------

void TfrmCarTracker::DrawTrackMap()
{
    if (View.TrackScreenPoints.empty())
        return;
    if (!MapImage) {
        setWindowTitle(QStringLiteral("No where to draw."));
        return;
    }
    if (TrackBusy)
        return;
    TrackBusy = true;
    if (DisplaySessionInfo.TimeResolution < 1)
        DisplaySessionInfo.TimeResolution = 1;
    const QSize size = MapImage->size().expandedTo(QSize(1, 1));
    if (RedrawTrack || TrackLayer.isNull() || TrackLayer.size() != size) {
        TrackLayer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (IsPrimary() && frmMain) {
            // The main window's pit text takes the map's car font and pit colour.
            QLabel* pit = frmMain->txtCarsInPit;
            pit->setFont(Style.CarFont.Font);
            pit->setAutoFillBackground(true);
            pit->setPalette(labelPalette(pit->palette(), PitColor, ContrastTextColor(PitColor, Style.CarFont.Color)));
        }
        TPictureResult result;
        {
            QPainter painter(&TrackLayer);
            TPictureTarget target;
            target.Size = size;
            result = PaintTrackPicture(painter, View, Style, target, customLabelBoxes());
        }
        if (!result.Caption.isEmpty())
            setWindowTitle(result.Caption);
        BackBuffer = TrackLayer.copy();
        if (result.OutlineDrawn)
            MapImage->copyFrom(TrackLayer);
        RedrawTrack = false;
    } else if (BackBuffer.size() == TrackLayer.size() && BackBuffer.format() == TrackLayer.format()) {
        // Each frame starts from the unchanged layer, copied into the buffer it already has.
        std::memcpy(BackBuffer.bits(), TrackLayer.constBits(), size_t(TrackLayer.sizeInBytes()));
    } else {
        BackBuffer = TrackLayer.copy();
    }
    TrackBusy = false;
}

void TfrmCarTracker::RebuildTrackLayer()
{
    TrackLayer = QImage();
    DrawTrackMap();
}

void TfrmCarTracker::DrawMapToCanvas(QPainter& canvas, int left, int top, int width, int height)
{
    const QFont& font = Style.MapFont.Font;
    const int screenX = std::max(QFontMetrics(font).height(), 1);
    const int pageX = QFontMetrics(font, canvas.device()).height();
    TPictureTarget target;
    target.Size = QSize(width, height);
    target.Origin = QPoint(left, top);
    target.Canvas = true;
    target.LineFactor = FloatToInt32(RoundHalfEven(double(pageX) * Style.TrackWidth / screenX));
    canvas.save();
    PaintTrackPicture(canvas, View, Style, target, customLabelBoxes());
    canvas.restore();
    TrackBusy = false;
}

// ---- frames --------------------------------------------------------------------------

void TfrmCarTracker::DisplayTimerTimer()
{
    if (!MapImage || !MapImage->isVisible() || Drawing)
        return;
    if (!IsPrimary()) {
        if (parentWidget() ? !parentWidget()->isVisible() : !isVisible())
            return;
    }
    DisplayTimer->setEnabled(false);
    Drawing = true;
    try {
        refreshmap();
    } catch (...) {
        setWindowTitle(QStringLiteral("Error on RefreshMap"));
    }
    Drawing = false;
    const int interval = FrameInterval(ReplaySpeed, RefreshInterval);
    if (DisplayTimer->interval() != quint32(std::max(interval, 1)))
        DisplayTimer->setInterval(quint32(std::max(interval, 1)));
    DisplayTimer->setEnabled(true);
}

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
    o.TextWidthXX = fm.horizontalAdvance(QStringLiteral("XX"));
    o.TextWidthXXX = fm.horizontalAdvance(QStringLiteral("XXX"));
    o.TrackScreenHigh = int(View.TrackScreenPoints.size()) - 1;
    o.PitScreenLength = int(View.PitScreenPoints.size());
    o.Now = now;
    return o;
}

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

int TfrmCarTracker::DrawCars(const TArrayOfScoreboard& order, int32_t high)
{
    high = std::min(high, order.length() - 1);
    if (high < 0 || BackBuffer.isNull())
        return 0;
    const double now = DateTimeNow();
    const TCarDrawOptions options = CarDrawOptions(now);
    QPainter painter(&BackBuffer);
    painter.setRenderHint(QPainter::Antialiasing, true);
    int count = 0;
    const auto draw = [&](TCompetitorInfo& car) {
        try {
            const TCarPicture picture = DecideCar(car, View, options, SideBySideCount);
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
        if (car.Status == QLatin1String("IN PIT") || car.OffTrack)
            continue;
        if (!OwnCar.CarNumber.isEmpty() && car.CarNumber == OwnCar.CarNumber) {
            team = c; // the team car is drawn last, on the side it would have had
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
        for (qsizetype k = numbers.size() - 1; k >= 1; --k) {
            const int32_t c = FindOrAddCompetitor(numbers[k].trimmed(), -1, false);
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
        if (number == QLatin1String("P1") && Scoreboards[0].length() > 1)
            leader = Scoreboards[0][1].CompetitorIndex;
        else if (number == QLatin1String("CP1") && ClassLeaders.isValidIndex(OwnCar.ClassNr))
            leader = ClassLeaders[OwnCar.ClassNr].LeaderIndex;
        if (LiveCompetitors.isValidIndex(leader))
            number = LiveCompetitors[leader].CarNumber;
        const int resolution = std::max(DisplaySessionInfo.TimeResolution, 1);
        DrawPostPitCar(painter, number, int64_t(std::trunc(second.Start * 1000 * resolution)),
                       int64_t(std::trunc(second.Range * 1000 * resolution)), second.Color);
    }
    return count;
}

int TfrmCarTracker::DrawGPSCars()
{
    if (BackBuffer.isNull())
        return 0;
    const double now = DateTimeNow();
    const TCarDrawOptions options = CarDrawOptions(now);
    QPainter painter(&BackBuffer);
    painter.setRenderHint(QPainter::Antialiasing, true);
    int count = 0;
    int unused = 0;
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        TCompetitorInfo& car = LiveCompetitors[i];
        if (!DrawsAsGPSCar(car, options, View.GPSAllCars))
            continue;
        try {
            const TCarPicture picture = DecideCar(car, View, options, unused, true);
            PaintCar(painter, picture, Style.CarFont.Font, EdgeWidth, now);
            count += picture.Drawn ? 1 : 0;
        } catch (...) {
            setWindowTitle(QStringLiteral("Error DrawCar ") + car.CarNumber);
        }
    }
    return count;
}

void TfrmCarTracker::UpdateMenuItems(QObject* sender)
{
    imgFlag->setVisible(View.EnableTrackStatusFlag && !imgFlag->pixmap().isNull());
    if (sender == mnuEnableTrackStatusFlag && mnuEnableTrackStatusFlag->isChecked())
        UpdateFlagImage();
    if (sender == mnuCenterTrackStatusFlag && imgFlag->parentWidget()) {
        const QWidget* parent = imgFlag->parentWidget();
        imgFlag->move((parent->width() - imgFlag->width()) / 2, (parent->height() - imgFlag->height()) / 2);
    }
    if (isWindow()) {
        const bool onTop = mnuStayOnTop->isChecked();
        if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
            const bool shown = isVisible();
            setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
            if (shown)
                show();
        }
        if (onTop && frmMain) {
            for (const QPointer<QWidget>& clock : std::as_const(frmMain->CustomWindows)) {
                if (clock && clock->isVisible())
                    clock->raise();
            }
        }
    }
    // The map and the main window share "Hide Inactive"; switching it on marks the stopped cars.
    HideInactive = mnuHideInactive->isChecked();
    if (sender == mnuHideInactive && HideInactive)
        FlagStoppedCars();
    if (frmMain)
        frmMain->setChecked(QStringLiteral("mnuHideInactive"), HideInactive);
    const bool telemetry = mnuDisplayTypeTelemetry->isChecked();
    for (QAction* a : {mnuTelemetryDivider, mnuTelemetryCar, mnuTelemetryGear, mnuTelemetrySpeed, mnuTelemetryBrake,
                       mnuTelemetryThrottle})
        a->setVisible(telemetry);
    RedrawTrack = true;
    if (isVisible()) {
        try {
            DrawTrackMap();
        } catch (...) {
        }
    }
}

void TfrmCarTracker::refreshmap()
{
    if (ResizePending) {
        if ((DateTimeNow() - LastResizeTime) * 86400000.0 <= 250)
            return;
        ResizePending = false;
    }
    const TSessionInfo& s = DisplaySessionInfo;
    if ((!s.TrackStatus.isEmpty() && s.TrackStatus != LastTrackStatus) || QChar(s.PitLaneStatus) != LastPitLaneStatus) {
        UpdateFlagImage();
        LastTrackStatus = DisplaySessionInfo.TrackStatus;
        LastPitLaneStatus = DisplaySessionInfo.PitLaneStatus;
        RedrawTrack = true;
    }
    if (View.Scale > 0 && frmCarTracker && frmCarTracker->MapImage) {
        if (!View.TrackDataPoints) {
            try {
                DrawTrackMap();
            } catch (...) {
                ErrorLog.writeLine(QStringLiteral("Error DrawTrackMap"));
            }
        }
        const TPlacementOptions options = PlacementOptions(DateTimeNow());
        if (!View.HideAllCars && Scoreboards[7].length() > 1 && !View.HidePitCars) {
            try {
                if (View.PitEntryOrder)
                    UpdateTrackOrder(true);
                UpdateCarPositions(Scoreboards[7], Scoreboards[7].length() - 1, options);
                DrawCars(Scoreboards[7], Scoreboards[7].length() - 1);
            } catch (...) {
                ErrorLog.writeLine(QStringLiteral("Error UpdateCarPositions(PitPosition)"));
            }
        }
        if (View.DrawGPSCars)
            DrawGPSCars();
        if (!View.HideAllCars) {
            try {
                UpdateCarPositions(Scoreboards[6], Scoreboards[6].length() - 1, options);
                const TArrayOfScoreboard& drawn = s.RunType == QLatin1String("R") ? Scoreboards[8] : Scoreboards[6];
                DrawCars(drawn, drawn.length() - 1);
            } catch (...) {
                ErrorLog.writeLine(QStringLiteral("Error UpdateCarPositions(TrackPosition)"));
            }
        }
    }
    try {
        if (MapImage && !BackBuffer.isNull())
            MapImage->copyFrom(BackBuffer);
    } catch (...) {
        ErrorLog.writeLine(QStringLiteral("Error copying bmpBuffer to imgTrack"));
    }
}

void TfrmCarTracker::UpdateFlagImage()
{
    if (!View.EnableTrackStatusFlag) {
        imgFlag->hide();
        return;
    }
    const QString file = ProgramFolder + FlagPictureFile(DisplaySessionInfo.TrackStatus);
    QPixmap picture;
    if (QFileInfo::exists(file) && picture.load(file)) {
        imgFlag->setPixmap(picture);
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

void TfrmCarTracker::UpdateCarsInPit()
{
    if (!isVisible() && !(MapImage && MapImage->isVisible()))
        return;
    txtCarsInPit->setText(CarsInPitText());
    txtCarsInPit->raise();
    const QString lapped = LiveSessionInfo.RunType == QLatin1String("R") && DisplayTypeVisible ? LappedCarsList() : QString();
    if (!lapped.isEmpty()) {
        const QString text = QStringLiteral("LAPPED CARS: ") + lapped;
        txtLappedCars->setText(text);
        if (txtLappedCars->isHidden()) {
            txtLappedCars->setFixedHeight(txtCarsInPit->height());
            txtLappedCars->show();
        }
        txtLappedCars->raise();
        if (frmMain) {
            frmMain->txtLappedCars->setText(text);
            frmMain->txtLappedCars->show();
            frmMain->txtLappedCars->raise();
        }
    } else {
        txtLappedCars->hide();
        if (frmMain)
            frmMain->txtLappedCars->hide();
    }
    if (DisplayTypeVisible && frmMain && !frmMain->txtAnnouncements->text().isEmpty()) {
        txtAnnouncements->setText(frmMain->txtAnnouncements->text());
        txtAnnouncements->show();
    } else {
        txtAnnouncements->hide();
    }
}

// ---- the program's hooks ---------------------------------------------------------------

void ValidateTrack(const QString& controlLine, const QString& pitControlLine)
{
    ValidateTrackPoints(controlLine, pitControlLine);
    if (frmCarTracker)
        frmCarTracker->FormResize();
    for (const QPointer<TfrmCarTracker>& map : std::as_const(MapWindows)) {
        if (map)
            map->FormResize();
    }
}

void EnableTrackMap(TfrmMain& main)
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
        frmCarTracker->mnuRefreshIntervalClick(false);
    }
    TfrmCarTracker* map = frmCarTracker;
    map->setMapImage(!map->isHidden() ? map->imgWTrack : main.imgTrackmap);
    if (!main.imgTrackmap->property("lvMapMenu").toBool()) {
        // Loading settings shows the main window again: the menu and mouse are hooked once.
        main.imgTrackmap->setProperty("lvMapMenu", true);
        main.imgTrackmap->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(main.imgTrackmap, &QWidget::customContextMenuRequested, map, [map](const QPoint& at) {
            if (map->MapImage)
                map->ppmMenu->popup(map->MapImage->mapToGlobal(at));
        });
        map->routeMouse(main.imgTrackmap);
    }
    if (main.Replay && !main.Replay->property("lvMapSpeed").toBool()) {
        // The maps move their cars at the replay's speed.
        main.Replay->setProperty("lvMapSpeed", true);
        QObject::connect(main.Replay, &TReplay::MapReplaySpeed, map, [](double speed) {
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

void InstallTrackMap()
{
    MapHost.MainWindowExists = [] { return !frmMain.isNull(); };
    MapHost.InjectLine = [](const QString& line) {
        if (frmMain && frmMain->FeedProcessor)
            frmMain->FeedProcessor->InjectLine(line);
    };
    TrackMapHooks.EnableTrackMap = [](TfrmMain& main) { EnableTrackMap(main); };
    TrackMapHooks.LoadTrackMapFile = [] {
        if (frmCarTracker)
            frmCarTracker->LoadTrackMapFile(TrackMapFileName);
    };
    TrackMapHooks.MapExists = [] { return !frmCarTracker.isNull(); };
    TrackMapHooks.RedrawTrack = [] {
        if (frmCarTracker)
            frmCarTracker->RedrawTrack = true;
    };
    TrackMapHooks.ValidateTrack = [](const QString& control, const QString& pit) { ValidateTrack(control, pit); };
    TrackMapHooks.SaveTrackIni = [] {
        if (frmCarTracker)
            frmCarTracker->SaveTrackIni();
    };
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
    TrackMapHooks.SetHideInactive = [](bool on) {
        if (frmCarTracker && frmCarTracker->mnuHideInactive)
            frmCarTracker->mnuHideInactive->setChecked(on);
    };
    TrackMapHooks.DroppedOnMaster = [](QWidget* dropped) {
        if (auto* map = qobject_cast<TfrmCarTracker*>(dropped))
            map->toggleBorders();
    };
    TrackMapHooks.MapDrawsInMainWindow = [] {
        return frmCarTracker && frmMain && frmCarTracker->MapImage == frmMain->imgTrackmap;
    };
    TrackMapHooks.PanelResized = [] {
        if (frmCarTracker && frmMain && frmCarTracker->MapImage == frmMain->imgTrackmap)
            frmCarTracker->FormResize();
    };
    InstallMapTemplateHooks();
}
