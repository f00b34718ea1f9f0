// The setup window's Track map and GPS Map pages: the primary map's options,
// numbers, colours, fonts, map file and GPS placement, written straight into
// the map; while there is no map these pages do nothing.

#include "setup/SetupWindow.h"

#include "model/Globals.h"
#include "platform/ui/Dialogs.h"
#include "setup/SetupValues.h"
#include "shell/ProgramOptions.h"
#include "trackmap/CarTracker.h"
#include "trackmap/TrackPoints.h"
#include "util/NumberText.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

// One row ties a check box to the map menu item it mirrors. The box built from row n is also entry
// n of m_mapOptions, and fillTrackMap and ApplyMapOptions pair the two by that position, so the
// boxes have to be built from this table in its own order.
struct TMapOption {
    const char* Control;
    const char* Caption;
    const char* Item;
};

// In the order Apply copies them.
const TMapOption kMapOptions[] = {
    {"ckFlashTeamCar", "Highlight Team Car", "mnuFlashTeamCar"},
    {"ckHidePitCars", "Hide Pit Cars", "mnuHidePitCars"},
    {"ckHideInactive", "Hide Inactive", "mnuHideInactive"},
    {"ckHideSpeedTraps", "Hide Speed Traps", "mnuHideSpeedTraps"},
    {"ckShowOverTake", "Show OverTake", "mnuShowOverTake"},
    {"ckSideBySide", "Side By Side", "mnuSideBySide"},
    {"ckFreeFlow", "Free Flow", "mnuFreeFlow"},
    {"ckSpacing", "Spacing", "mnuSpacing"},
    {"ckPostPitCar", "Post Pit Car", "mnuDisplayPostPitCar"},
    {"ckPaceCars", "Pace Cars", "mnuShowPaceCars"},
    {"ckTrackFlag", "Track=Flag Color", "mnuTrackFlag"},
    {"ckTrackData", "Track Data Points", "mnuTrackDataPoints"},
    {"ckFlashLeader", "Flash Leader Under Caution", "mnuFlashLeaderUnderCaution"},
    {"ckSectionLabels", "Section Labels", "mnuSectionLabels"},
    {"ckTimelineLabels", "Timeline Labels", "mnuTimeLineLabels"},
    {"ckTrackTemperatures", "Track Temperatures", "mnuTrackTemperatures"},
    {"ckHighlightSlowCars", "Highlight Slow Cars", "mnuHighlightSlowCars"},
    {"ckHighlightSlowCarsInSection", "Highlight Slow Cars in Section", "mnuHighlightSlowCarsinSection"},
    {"ckHighlightYellowPitStops", "Highlight Yellow Pit Stops", "mnuHighlightYellowPitStop"},
    {"ckTelemetryLapDistance", "Telemetry Lapdistance", "mnuTelemetryLapDistance"},
    {"ckTelemetrySpeed", "Telemetry Speed", "mnuTelemetryCarSpeed"},
    {"ckLeaderOnTrack", "Leader On Track", "mnuLeaderOnTrack"},
};

// A row describes a colour label: how to read its present look from the map and which menu item a
// double click runs. The readers are functions so that the colour is fetched afresh at each fill.
// Background is called without a test and must be set; Font may be null, which marks a row that
// shows a colour only.
struct TMapLabel {
    const char* Control;
    const char* Caption;
    const char* Item; // the map's menu item the command runs as
    TColor (*Background)(const TfrmCarTracker&);
    const TMapFont* (*Font)(const TfrmCarTracker&);
};

// The row number is the link between a label, its entry in m_mapLabels and its double click. Two
// rows are also recognised by Control: "labDefaultColor" in mapLabelAction and "labSetTrackColor"
// in fillTrackMap, so renaming either here loses its special handling.
const TMapLabel kMapLabels[] = {
    {"labDefaultColor", "Default Car Color", "mnuSetDefaultCar", [](const TfrmCarTracker&) { return TColor(DefaultCarColor); }, nullptr},
    {"labLeaderColor", "Leader Color", "mnuSetLeader", [](const TfrmCarTracker& m) { return m.LeaderColor; }, nullptr},
    {"labSlowColor", "Lapped Car Color", "mnuSetSlowCar", [](const TfrmCarTracker& m) { return m.SlowColor; }, nullptr},
    {"labTeamCarColor", "Team Car Color", "mnuSetTeam", [](const TfrmCarTracker& m) { return m.TeamCarColor; }, nullptr},
    {"labBackgroundColor", "Track Background", "mnuSetBackgroundColor", [](const TfrmCarTracker& m) { return m.Style.BGColor; }, nullptr},
    {"labLabelColor", "Label Color", "mnuSetLabelColor", [](const TfrmCarTracker& m) { return m.Style.LabelColor; }, nullptr},
    {"labSetTrackColor", "Track Color", "mnuSetTrackColor", [](const TfrmCarTracker& m) { return m.Style.BGColor; }, nullptr},
    {"labPitColor", "Pit Color", "mnuPitColor", [](const TfrmCarTracker&) { return PitColor; }, nullptr},
    {"labPPSCarColor", "Post Pit Color", "mnuSetPPS", [](const TfrmCarTracker& m) { return m.PostPitCarColor; }, nullptr},
    {"labDeltaR1Color", "Delta R1 Color", "mnuDeltaR1", [](const TfrmCarTracker&) { return DeltaR1Color; }, nullptr},
    {"labDeltaR2Color", "Delta R2 Color", "mnuDeltaR2", [](const TfrmCarTracker&) { return DeltaR2Color; }, nullptr},
    {"labDeltaR3Color", "Delta R3 Color", "mnuDeltaR3", [](const TfrmCarTracker&) { return DeltaR3Color; }, nullptr},
    {"labDeltaRColor", "Delta R Color", "mnuDeltaR", [](const TfrmCarTracker&) { return DeltaRColor; }, nullptr},
    {"labDeltaGColor", "Delta G Color", "mnuDeltaG", [](const TfrmCarTracker&) { return DeltaGColor; }, nullptr},
    {"labMapFont", "Map Font", "mnuMapFont", [](const TfrmCarTracker& m) { return m.Style.LabelColor; },
     [](const TfrmCarTracker& m) { return &m.Style.MapFont; }},
    {"labCarFont", "Car Font", "mnuSetCarFont", [](const TfrmCarTracker&) { return TColor(DefaultCarColor); },
     [](const TfrmCarTracker& m) { return &m.Style.CarFont; }},
    {"labCustomFont", "Custom Label Font", "mnuCustomLabelFont", [](const TfrmCarTracker& m) { return m.Style.BGColor; },
     [](const TfrmCarTracker& m) { return &m.Style.CustomFont; }},
    {"labTrackTemperature", "Track Temperature Font", "mnuTrackTemperatureFont",
     [](const TfrmCarTracker& m) { return m.Style.BGColor; }, [](const TfrmCarTracker& m) { return &m.Style.TemperatureFont; }},
};

// Takes two grid columns, the caption at col and the edit at col + 1, so a second set of boxes in
// the same grid would have to start at col 2. The widgets are made without a parent and get one
// through the grid, which must already belong to a widget.
QLineEdit* Box(QGridLayout* grid, int row, int col, const char* name, const QString& caption)
{
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    // The name a refusal message gives the box.
    box->setProperty("Caption", caption);
    grid->addWidget(new QLabel(caption), row, col);
    grid->addWidget(box, row, col + 1);
    return box;
}

// The callers pass the caution speed and the minimum spacing, not times; the helper is used for
// its number format alone.
QString Fixed(double value, int precision, int decimals)
{
    return FormatFixedSeconds(value, precision, decimals);
}

} // namespace

// Creates the widgets and connects them but reads nothing from the map; the values arrive with
// fillTrackMap. That is why the page can be built before a map exists.
void TfrmSetup::buildTrackMapPage(QWidget* tab)
{
    // The cast is unchecked: the tab must come in with a QVBoxLayout already set.
    auto* layout = static_cast<QVBoxLayout*>(tab->layout());
    auto* file = new QHBoxLayout;
    file->addWidget(new QLabel(QStringLiteral("Track Map")));
    edtTrackMap = new QLineEdit;
    edtTrackMap->setObjectName(QStringLiteral("edtTrackMap"));
    // The name can't be typed. It is filled from TrackMapFileName, and a new map comes in through
    // the Browse button.
    edtTrackMap->setReadOnly(true);
    edtTrackMap->installEventFilter(this);
    file->addWidget(edtTrackMap, 1);
    btnLoadTrackMap = new QPushButton(QStringLiteral("Browse"));
    btnLoadTrackMap->setObjectName(QStringLiteral("btnLoadTrackMap"));
    btnTrackMapAddLabels = new QPushButton(QStringLiteral("Add Labels"));
    btnTrackMapAddLabels->setObjectName(QStringLiteral("btnTrackMapAddLabels"));
    btnUnstickCars = new QPushButton(QStringLiteral("Unstick Cars"));
    btnUnstickCars->setObjectName(QStringLiteral("btnUnstickCars"));
    for (QPushButton* b : {btnLoadTrackMap, btnTrackMapAddLabels, btnUnstickCars})
        file->addWidget(b);
    layout->addLayout(file);

    auto* middle = new QHBoxLayout;
    auto* options = new QGroupBox(QStringLiteral("Options"));
    auto* ol = new QGridLayout(options);
    int n = 0;
    for (const TMapOption& o : kMapOptions) {
        auto* box = new QCheckBox(QString::fromLatin1(o.Caption));
        box->setObjectName(QString::fromLatin1(o.Control));
        // Fills downwards, eleven to a column: option 13 (Section Labels, counted from 0) lands in
        // row 13 % 11 = 2, column 13 / 11 = 1. The 22 options make two full columns; a 23rd would
        // start a third.
        ol->addWidget(box, n % 11, n / 11);
        ++n;
        // The clicked signal comes from the user's click and not from setChecked, so filling the
        // page from the map does not write the options back to it.
        connect(box, &QCheckBox::clicked, this, [this, box] { ApplyMapOptions(box); });
        m_mapOptions.push_back(box);
    }
    middle->addWidget(options, 1);

    auto* numbers = new QGroupBox(QStringLiteral("Settings"));
    auto* grid = new QGridLayout(numbers);
    edtMapRefreshInterval = Box(grid, 0, 0, "edtMapRefreshInterval", QStringLiteral("Refresh Interval"));
    edtMapRefreshInterval->setToolTip(QStringLiteral("Interval in ms between trackmap updates. Default is 100ms (10Hz)."));
    edtCautionSpeed = Box(grid, 1, 0, "edtCautionSpeed", QStringLiteral("Caution Speed"));
    edtMapTransparency = Box(grid, 2, 0, "edtMapTransparency", QStringLiteral("Window Opacity"));
    edtCarTransparency = Box(grid, 3, 0, "edtCarTransparency", QStringLiteral("Car Opacity"));
    edtCarTransparency->setToolTip(QStringLiteral("100=opaque, 0=invisible."));
    edtMinimumSpacing = Box(grid, 4, 0, "edtMinimumSpacing", QStringLiteral("Minimum Spacing"));
    edtTrackWidth = Box(grid, 5, 0, "edtTrackWidth", QStringLiteral("Track Width"));
    edtSlowThreshold = Box(grid, 6, 0, "edtSlowThreshold", QStringLiteral("Slow Threshold"));
    edtPitStopTime = Box(grid, 7, 0, "edtPitStopTime", QStringLiteral("Pit Stop Time"));
    middle->addWidget(numbers);
    layout->addLayout(middle);

    auto* colors = new QGroupBox(QStringLiteral("Colors and Fonts"));
    colors->setObjectName(QStringLiteral("grpColorSettings"));
    grpColorSettings = colors;
    auto* cl = new QGridLayout(colors);
    for (int i = 0; i < int(std::size(kMapLabels)); ++i) {
        auto* label = new TSetupColorLabel(QString::fromLatin1(kMapLabels[i].Caption));
        label->setObjectName(QString::fromLatin1(kMapLabels[i].Control));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumHeight(26);
        label->setFrameShape(QFrame::Box);
        // Fills across, six to a row: label 14 (Map Font) lands in row 2, column 2, and the 18
        // labels make three rows.
        cl->addWidget(label, i / 6, i % 6);
        // The row number is captured by value, since the loop variable is gone by the time of the
        // double click.
        connect(label, &TSetupColorLabel::doubleClicked, this, [this, i] { mapLabelAction(i); });
        m_mapLabels.push_back(label);
    }
    layout->addWidget(colors);
    layout->addStretch(1);

    // Each of these boxes has its own handler that checks and stores one value. Pit Stop Time is
    // left out because it goes through ApplySettings instead, connected below.
    const std::pair<QLineEdit*, void (TfrmSetup::*)()> handlers[] = {
        {edtMapRefreshInterval, &TfrmSetup::setMapRefreshInterval}, {edtCautionSpeed, &TfrmSetup::setCautionSpeed},
        {edtMapTransparency, &TfrmSetup::setMapTransparency},       {edtCarTransparency, &TfrmSetup::setCarTransparency},
        {edtMinimumSpacing, &TfrmSetup::setMinimumSpacing},         {edtTrackWidth, &TfrmSetup::setTrackWidth},
        {edtSlowThreshold, &TfrmSetup::setSlowThreshold},
    };
    // The editingFinished signal waits for Return or for the focus to leave, so a half-typed
    // number is not refused while the user is still typing.
    for (const auto& [box, handler] : handlers)
        connect(box, &QLineEdit::editingFinished, this, handler);
    connect(edtPitStopTime, &QLineEdit::editingFinished, this, [this] { ApplySettings(); });
    connect(btnLoadTrackMap, &QPushButton::clicked, this, [this] { LoadTrackMap(); });
    // The map is looked up at the moment of the click, not when the page is built, so a map
    // created or closed in between is handled.
    connect(btnTrackMapAddLabels, &QPushButton::clicked, this, [] {
        if (frmCarTracker)
            frmCarTracker->menus().item("mnuAddCustom")->trigger();
    });
    connect(btnUnstickCars, &QPushButton::clicked, this, [] {
        if (frmCarTracker)
            frmCarTracker->UnstickCars();
    });
}

// The six boxes share one handler, UpdateGPSSettings, which reads them as a sequence whichever was
// left. The event filter lets the setup window see their events before the boxes do.
void TfrmSetup::buildGpsPage(QWidget* tab)
{
    auto* group = new QGroupBox(QStringLiteral("GPS Placement"));
    auto* grid = new QGridLayout(group);
    edtSFLongitude = Box(grid, 0, 0, "edtSFLongitude", QStringLiteral("SF Longitude"));
    edtSFLatitude = Box(grid, 1, 0, "edtSFLatitude", QStringLiteral("SF Latitude"));
    edtLongitudeScale = Box(grid, 2, 0, "edtLongitudeScale", QStringLiteral("Longitude Scale"));
    edtLatitudeScale = Box(grid, 3, 0, "edtLatitudeScale", QStringLiteral("Latitude Scale"));
    edtGPSRotationAdjustment = Box(grid, 4, 0, "edtGPSRotationAdjustment", QStringLiteral("Rotation Adjustment"));
    edtMapRotation = Box(grid, 5, 0, "edtMapRotation", QStringLiteral("Map Rotation"));
    // Starting texts only, until tabGPSMapShow writes the stored scales over them. Setting a text
    // does not raise editingFinished, so these numbers are not stored by being shown.
    edtLongitudeScale->setText(QStringLiteral("86300"));
    edtLatitudeScale->setText(QStringLiteral("112300"));
    tab->layout()->addWidget(group);
    static_cast<QVBoxLayout*>(tab->layout())->addStretch(1);
    m_gpsBoxes = {edtSFLongitude, edtSFLatitude, edtLongitudeScale, edtLatitudeScale, edtGPSRotationAdjustment,
                  edtMapRotation};
    for (QLineEdit* box : m_gpsBoxes) {
        connect(box, &QLineEdit::editingFinished, this, [this] { UpdateGPSSettings(); });
        box->installEventFilter(this);
    }
}

// Copies the map's present state to the page, the reverse of ApplyMapOptions and the set...
// handlers. Writing the texts does not run those handlers, so a value rounded for display does not
// find its way back into the map.
void TfrmSetup::fillTrackMap()
{
    TfrmCarTracker* map = frmCarTracker;
    if (!map)
        return;
    edtTrackMap->setText(TrackMapFileName);
    // Walks m_mapLabels and indexes kMapLabels with the same number, which holds because
    // buildTrackMapPage adds one label per row in order.
    for (size_t i = 0; i < m_mapLabels.size(); ++i) {
        const TMapLabel& row = kMapLabels[i];
        const TColor background = row.Background(*map);
        TColor text = ContrastTextColor(background, m_mapLabels[i]->TextColor());
        // Font rows show themselves in the font they set, and their text is plain black or white
        // in place of the contrast colour: a background brightness of 49 gives white, 50 gives
        // black.
        if (row.Font) {
            const TMapFont* font = row.Font(*map);
            m_mapLabels[i]->setFont(font->Font);
            text = ColorBrightness(background) < 50 ? clWhite : clBlack;
        }
        // The track colour shows as the text on the track's background.
        if (QLatin1String(row.Control) == QLatin1String("labSetTrackColor"))
            text = map->Style.TrackColor;
        m_mapLabels[i]->SetColors(background, text);
    }
    for (size_t i = 0; i < m_mapOptions.size(); ++i) {
        // Keeps the box's signals quiet while it is set from the menu, so that nothing takes the
        // refresh for a change by the user. A menu item that is not found leaves its box as it
        // was.
        const QSignalBlocker block(m_mapOptions[i]);
        if (const QAction* a = map->menus().item(kMapOptions[i].Item))
            m_mapOptions[i]->setChecked(a->isChecked());
    }
    // Up to 15 significant digits without trailing zeros, so a threshold such as 0.125 is shown in
    // full and is not cut when the box is left again.
    edtSlowThreshold->setText(QString::number(map->SlowThreshold, 'g', 15));
    edtMapRefreshInterval->setText(QString::number(map->RefreshInterval));
    edtCautionSpeed->setText(Fixed(map->CautionSpeed, 4, 1));
    // Multiplied before the division, as a blend below 255 divided first would give 0. The result
    // is cut, not rounded: 128 gives 12800 / 255 = 50, and 127 gives 49.
    edtMapTransparency->setText(QString::number(map->AlphaBlendValue * 100 / 255));
    // Rounded, unlike the window opacity above: an alpha of 127 is 49.8 % and shows as 50.
    edtCarTransparency->setText(QString::number(int(RoundHalfEven(map->CarAlpha / 255.0 * 100.0))));
    edtMinimumSpacing->setText(Fixed(map->MinSpacing, 6, 2));
    edtTrackWidth->setText(QString::number(map->Style.TrackWidth));
}

// Copies the whole set of boxes to the menu, not just the clicked one, so page and menu agree
// afterwards even if they had drifted apart. Null for the box is allowed and copies the options
// without a redraw.
void TfrmSetup::ApplyMapOptions(QCheckBox* clicked)
{
    TfrmCarTracker* map = frmCarTracker;
    if (!map)
        return;
    for (size_t i = 0; i < m_mapOptions.size(); ++i) {
        // Setting an action's check raises its toggled signal, and only if the state changes; it
        // does not raise triggered, so work a menu item does on being triggered is not started
        // from here.
        if (QAction* a = map->menus().item(kMapOptions[i].Item))
            a->setChecked(m_mapOptions[i]->isChecked());
    }
    const QString name = clicked ? clicked->objectName() : QString();
    // These two options ask for a redraw at once. The flag is raised before the draw call so that
    // the call already finds it set, as in setTrackWidth.
    if (name == QLatin1String("ckSectionLabels") || name == QLatin1String("ckTimelineLabels")) {
        map->RedrawTrack = true;
        map->DrawTrackMap();
    }
}

// Runs the map's own menu command, so choosing a colour or font here takes the same path as in the
// map's menu. The row is an index into kMapLabels and is not checked.
void TfrmSetup::mapLabelAction(int row)
{
    TfrmCarTracker* map = frmCarTracker;
    if (!map)
        return;
    const char* item = kMapLabels[row].Item;
    // The question comes up for the default colour alone. Yes runs the reset in place of the
    // colour command; No does not cancel but goes on to mnuSetDefaultCar.
    if (QLatin1String(kMapLabels[row].Control) == QLatin1String("labDefaultColor")
        && lv::ConfirmYesNo(QStringLiteral("Reset All Car Colors?"), this))
        item = "mnuResetCarColors";
    if (QAction* a = map->menus().item(item))
        a->trigger();
    // Reads the map again after the command, since the labels do not follow a changed colour or
    // font by themselves.
    RefreshSettings();
}

namespace {

// A box the map ignores turns red as the setup window's other boxes do.
void Mark(QLineEdit* box, bool ok)
{
    // Starts from the box's own palette so that the other colour roles stay as they are; Base is
    // the background behind the text.
    QPalette p = box->palette();
    p.setColor(QPalette::Base, ok ? QColor(Qt::white) : QColor(Qt::red));
    box->setPalette(p);
    // The property holds the colour as a number with red in the lowest byte, so 0x0000FF is the
    // same red as the palette's, not blue.
    box->setProperty("BoxColor", QVariant::fromValue<uint>(ok ? 0xFFFFFFu : 0x0000FFu));
}

} // namespace

// The common gate of the number boxes: the caller may use the value only after true. Both limits
// count as inside, so a track width of 100 passes and 101 does not. An unset value, meaning the
// text was no number, is refused like one out of range. The flag for whole numbers changes the
// wording of the message and checks nothing; the caller has to parse accordingly.
bool TfrmSetup::mapBoxInRange(QLineEdit* box, std::optional<double> value, double min, double max, bool whole)
{
    const bool ok = value && *value >= min && *value <= max;
    Mark(box, ok);
    // An empty box turns red without a message, so passing through a cleared box does not
    // interrupt the user.
    if (!ok && !box->text().trimmed().isEmpty())
        refuseBox(box, (whole ? QStringLiteral("a whole number from ") : QStringLiteral("a number from "))
                           + QString::number(min) + QStringLiteral(" to ") + QString::number(max));
    return ok;
}

void TfrmSetup::setMapRefreshInterval()
{
    TfrmCarTracker* map = frmCarTracker;
    // Leaving here on an empty text also skips the colouring, so an empty interval box keeps its
    // look, unlike the other number boxes.
    if (!map || edtMapRefreshInterval->text().trimmed().isEmpty())
        return;
    const std::optional<int> ms = MapRefreshFromText(edtMapRefreshInterval->text());
    if (!mapBoxInRange(edtMapRefreshInterval, ms, 1, 60000, true))
        return;
    // Stored before the menu handler is called, because that call is not handed the interval.
    map->RefreshInterval = *ms;
    map->mnuRefreshIntervalClick(false);
}

void TfrmSetup::setCautionSpeed()
{
    const std::optional<double> v = MapNumber(edtCautionSpeed->text());
    // The range check stands first so that the box is coloured even without a map, and so that the
    // value is read only once it is known to be there.
    if (mapBoxInRange(edtCautionSpeed, v, 0, 1000, false) && frmCarTracker)
        frmCarTracker->CautionSpeed = *v;
}

// The text is read twice: as a whole percentage, which is what the limits 0 to 100 apply to, and
// then as the blend value of up to 255 that the map keeps.
void TfrmSetup::setMapTransparency()
{
    int32_t percent = 0;
    const bool number = TryParseInt32(QStringView(edtMapTransparency->text()).trimmed(), percent);
    if (!mapBoxInRange(edtMapTransparency, number ? std::optional<double>(percent) : std::nullopt, 0, 100, true))
        return;
    const std::optional<int> blend = MapBlendFromPercent(edtMapTransparency->text());
    if (!blend || !frmCarTracker)
        return;
    frmCarTracker->AlphaBlendValue = *blend;
    // The map's stored blend and the window's real opacity are separate and have to be set
    // together. With blending on, 128 gives 128 / 255, about 0.5; with it off the window is fully
    // opaque whatever the number.
    frmCarTracker->setWindowOpacity(MapBlendOn(*blend) ? *blend / 255.0 : 1.0);
}

void TfrmSetup::setCarTransparency()
{
    // Beyond 100 % the alpha would leave the colour's range.
    const std::optional<int> alpha = CarAlphaFromPercent(edtCarTransparency->text());
    // The percentage is what gets checked and named in the message, while the alpha made from the
    // same text is what gets stored. fillTrackMap turns it back into a percentage.
    if (mapBoxInRange(edtCarTransparency, MapNumber(edtCarTransparency->text()), 0, 100, false) && alpha
        && frmCarTracker)
        frmCarTracker->CarAlpha = *alpha;
}

void TfrmSetup::setMinimumSpacing()
{
    const std::optional<double> v = MapNumber(edtMinimumSpacing->text());
    if (mapBoxInRange(edtMinimumSpacing, v, 0, 1000, false) && frmCarTracker)
        frmCarTracker->MinSpacing = *v;
}

void TfrmSetup::setTrackWidth()
{
    int32_t width = 0;
    // Parsed as an integer, so a width with a fraction is refused, not rounded.
    const bool number = TryParseInt32(QStringView(edtTrackWidth->text()).trimmed(), width);
    // A track drawn wider than the map is no track, and costs every repaint.
    if (!mapBoxInRange(edtTrackWidth, number ? std::optional<double>(width) : std::nullopt, 1, 100, true)
        || !frmCarTracker)
        return;
    frmCarTracker->Style.TrackWidth = width;
    // The new width has to be in the style and the flag raised before the draw call, or that call
    // would work from the old state.
    frmCarTracker->RedrawTrack = true;
    frmCarTracker->DrawTrackMap();
}

void TfrmSetup::setSlowThreshold()
{
    const std::optional<double> v = MapNumber(edtSlowThreshold->text());
    if (mapBoxInRange(edtSlowThreshold, v, 0, 1000, false) && frmCarTracker)
        frmCarTracker->SlowThreshold = *v;
}

// The page is read again whatever came of LoadMap, as its outcome is not looked at here; if the
// map is unchanged the same values are simply shown once more.
void TfrmSetup::LoadTrackMap()
{
    if (!frmCarTracker)
        return;
    frmCarTracker->LoadMap();
    RefreshSettings();
}

// Overwrites the boxes with the stored placement, so a refused text left in one of them is
// replaced when this runs.
void TfrmSetup::tabGPSMapShow()
{
    edtLongitudeScale->setText(GpsNumberText(GpsLongitudeScale));
    edtLatitudeScale->setText(GpsNumberText(GpsLatitudeScale));
    edtSFLongitude->setText(GpsNumberText(GpsSFLongitude));
    edtSFLatitude->setText(GpsNumberText(GpsSFLatitude));
    // The adjustment is stored in radians and shown in degrees: pi / 2 shows as 90. The map's own
    // angle below is shown as stored, without a conversion.
    edtGPSRotationAdjustment->setText(GpsNumberText(GpsRotationAdjustment * 180.0 / std::numbers::pi));
    if (frmCarTracker)
        edtMapRotation->setText(GpsNumberText(frmCarTracker->View.Angle));
}

// Runs through the boxes in a fixed order, checking and storing one after another, and saves at
// the end. Apart from the map rotation the values are globals, so they are stored even without a
// map.
void TfrmSetup::UpdateGPSSettings()
{
    // A number within the box's range; none (and the message) otherwise.
    const auto gps = [this](QLineEdit* box, double min, double max) {
        const std::optional<double> v = MapNumber(box->text());
        return mapBoxInRange(box, v, min, max, false) ? v : std::nullopt;
    };
    // The first box that is refused ends the sequence; the values before it stay.
    [&] {
        // A return in this inner function ends the sequence but not the method. With a latitude of
        // 95, the longitude is already stored, the scales and rotations are not looked at, and the
        // save below still runs.
        const std::optional<double> longitude = gps(edtSFLongitude, -180, 180);
        if (!longitude)
            return;
        GpsSFLongitude = *longitude;
        const std::optional<double> latitude = gps(edtSFLatitude, -90, 90);
        if (!latitude)
            return;
        GpsSFLatitude = *latitude;
        const std::optional<double> longitudeScale = gps(edtLongitudeScale, 0, 1e6);
        if (!longitudeScale)
            return;
        GpsLongitudeScale = *longitudeScale;
        // The range reaches below zero on purpose: zero or a negative number is no mistake to
        // report here but is handed to LatitudeScaleOrDefault.
        const std::optional<double> latitudeScale = gps(edtLatitudeScale, -1e6, 1e6);
        if (!latitudeScale)
            return;
        GpsLatitudeScale = LatitudeScaleOrDefault(*latitudeScale);
        // Puts a number in the box in place of the zero or negative one typed, so that the box
        // does not go on showing a scale that was not taken over.
        if (*latitudeScale <= 0)
            edtLatitudeScale->setText(QStringLiteral("111320"));
        const std::optional<double> rotation = gps(edtGPSRotationAdjustment, -360, 360);
        if (!rotation)
            return;
        // Back from degrees to radians, the reverse of tabGPSMapShow: 90 becomes about 1.5708.
        GpsRotationAdjustment = *rotation / 180.0 * std::numbers::pi;
        if (frmCarTracker) {
            // Needs a map to hold it, and comes last, so a refusal here costs none of the other
            // values.
            if (const std::optional<double> angle = gps(edtMapRotation, -360, 360))
                frmCarTracker->View.Angle = *angle;
        }
    }();
    if (frmCarTracker)
        frmCarTracker->SaveTrackIni();
}

// Moves a placement value with Ctrl and an arrow key. True means the key was used; false means it
// was not, and nothing has been changed. The new values are not saved here; that happens in
// UpdateGPSSettings.
bool TfrmSetup::AdjustGPSSettings(QLineEdit* box, int key, Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & Qt::ControlModifier))
        return false;
    TGpsArrow arrow;
    switch (key) {
    case Qt::Key_Left: arrow = TGpsArrow::Left; break;
    case Qt::Key_Right: arrow = TGpsArrow::Right; break;
    case Qt::Key_Up: arrow = TGpsArrow::Up; break;
    case Qt::Key_Down: arrow = TGpsArrow::Down; break;
    default: return false;
    }
    // A box that is none of the five compared counts as the map rotation, so the caller must pass
    // one of the GPS boxes.
    const TGpsBox which = box == edtSFLongitude   ? TGpsBox::SFLongitude
        : box == edtSFLatitude                    ? TGpsBox::SFLatitude
        : box == edtLongitudeScale                ? TGpsBox::LongitudeScale
        : box == edtLatitudeScale                 ? TGpsBox::LatitudeScale
        : box == edtGPSRotationAdjustment         ? TGpsBox::Rotation
                                                  : TGpsBox::MapRotation;
    // The step is made on a copy, and the globals are written only if NudgeGps accepts it. The
    // copy has no place for the map's own angle.
    TGpsValues v {GpsSFLongitude, GpsSFLatitude, GpsLongitudeScale, GpsLatitudeScale, GpsRotationAdjustment};
    if (!NudgeGps(v, which, arrow, bool(modifiers & Qt::ShiftModifier)))
        return false;
    GpsSFLongitude = v.SFLongitude;
    GpsSFLatitude = v.SFLatitude;
    GpsLongitudeScale = v.LongitudeScale;
    GpsLatitudeScale = v.LatitudeScale;
    GpsRotationAdjustment = v.RotationAdjustment;
    // The arrow, not the focused box, decides which of a pair is rewritten: Ctrl+Left in the
    // latitude box updates the longitude text. The rotation box has no partner and is rewritten
    // itself, in degrees.
    const bool horizontal = arrow == TGpsArrow::Left || arrow == TGpsArrow::Right;
    if (which == TGpsBox::Rotation)
        box->setText(GpsNumberText(GpsRotationAdjustment * 180.0 / std::numbers::pi));
    else if (which == TGpsBox::LongitudeScale || which == TGpsBox::LatitudeScale)
        (horizontal ? edtLongitudeScale : edtLatitudeScale)
            ->setText(GpsNumberText(horizontal ? GpsLongitudeScale : GpsLatitudeScale));
    else
        (horizontal ? edtSFLongitude : edtSFLatitude)->setText(GpsNumberText(horizontal ? GpsSFLongitude : GpsSFLatitude));
    return true;
}
