// The map's commands that set its colours, fonts and sizes, pick the team
// car, hide cars and unstick them. The colour and number commands are rows
// of two tables: one handler serves each table.

#include "trackmap/CarTracker.h"

#include "feed/FeedGlobals.h"
#include "main/MainWindow.h"
#include "main/ProgramOptions.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/Stints.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "trackmap/TrackIni.h"
#include "util/IniFile.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>

#include <cmath>

namespace {

// What a colour command changes besides its value.
enum class TColorEffect { None, Redraw, Background, Pit, Team, DefaultCars, AllCars };

struct TColorCommand {
    const char* Name;
    const char* Caption;
    TColor& (*Target)(TfrmCarTracker&);
    TColorEffect Effect;
};

// The colour commands, in menu order within their menus.
const TColorCommand kCarColors[] = {
    {"mnuSetDefaultCar", "Default Color", [](TfrmCarTracker&) -> TColor& { return DefaultCarColor; }, TColorEffect::DefaultCars},
    {"mnuSetTeam", "Team Color", [](TfrmCarTracker& m) -> TColor& { return m.TeamCarColor; }, TColorEffect::Team},
    {"mnuSetSlowCar", "Slow Color", [](TfrmCarTracker& m) -> TColor& { return m.SlowColor; }, TColorEffect::None},
    {"mnuSetLeader", "Leader Color", [](TfrmCarTracker& m) -> TColor& { return m.LeaderColor; }, TColorEffect::None},
    {"mnuSetPPS", "Post Pit Color", [](TfrmCarTracker& m) -> TColor& { return m.PostPitCarColor; }, TColorEffect::None},
    {"mnuResetCarColors", "Reset Car Colors", [](TfrmCarTracker&) -> TColor& { return DefaultCarColor; }, TColorEffect::AllCars},
    {"mnuAlternateTireColor", "Alternate Tire Color", [](TfrmCarTracker&) -> TColor& { return AlternateTireColor; },
     TColorEffect::None},
};
const TColorCommand kQualifyingColors[] = {
    {"mnusetOthersColor", "- set Others Color", [](TfrmCarTracker& m) -> TColor& { return m.NonTop6; }, TColorEffect::None},
    {"mnuSetTop6Color", "- set Top 6 Color", [](TfrmCarTracker& m) -> TColor& { return m.Top6; }, TColorEffect::None},
    {"mnusetBumpColor", "- set Bump Color", [](TfrmCarTracker& m) -> TColor& { return m.Bump; }, TColorEffect::None},
    {"mnuProjP1Color", "- set Projected P1 Color", [](TfrmCarTracker& m) -> TColor& { return m.ProjP1; }, TColorEffect::None},
};
const TColorCommand kTrackColors[] = {
    {"mnuSetTrackColor", "Track Color", [](TfrmCarTracker& m) -> TColor& { return m.Style.TrackColor; }, TColorEffect::Redraw},
    {"mnuPitColor", "Pit Color", [](TfrmCarTracker&) -> TColor& { return PitColor; }, TColorEffect::Pit},
    {"mnuCautionColor", "Caution Color", [](TfrmCarTracker& m) -> TColor& { return m.Style.Caution; }, TColorEffect::Redraw},
    {"mnuSetLabelColor", "Label Color", [](TfrmCarTracker& m) -> TColor& { return m.Style.LabelColor; }, TColorEffect::Redraw},
};
const TColorCommand kBackgroundColor = {"mnuSetBackgroundColor", "Color",
                                        [](TfrmCarTracker& m) -> TColor& { return m.Style.BGColor; }, TColorEffect::Background};
const TColorCommand kDeltaColors[] = {
    {"mnuDeltaR1", "Delta R1", [](TfrmCarTracker&) -> TColor& { return DeltaR1Color; }, TColorEffect::None},
    {"mnuDeltaR2", "Delta R2", [](TfrmCarTracker&) -> TColor& { return DeltaR2Color; }, TColorEffect::None},
    {"mnuDeltaR3", "Delta R3", [](TfrmCarTracker&) -> TColor& { return DeltaR3Color; }, TColorEffect::None},
    {"mnuDeltaR", "Delta R", [](TfrmCarTracker&) -> TColor& { return DeltaRColor; }, TColorEffect::None},
    {"mnuDeltaG", "Delta G", [](TfrmCarTracker&) -> TColor& { return DeltaGColor; }, TColorEffect::None},
};

// A number asked in an input box: "ignored" answers that are no number
// change nothing silently, "error" ones show a message.
enum class TBadAnswer { Ignored, Error, CautionSpeed };

struct TNumberCommand {
    const char* Name;
    const char* Caption;
    const char* Title;
    const char* Prompt;
    bool Real;
    TBadAnswer Bad;
    // The value shown, and storing the answer (false: the answer is refused).
    QString (*Shown)(const TfrmCarTracker&);
    void (*Store)(TfrmCarTracker&, double);
};

const TNumberCommand kNumbers[] = {
    {"mnuSmoothing", "Smoothing", "Smooth Factor", "Smooth Factor", false, TBadAnswer::Ignored,
     [](const TfrmCarTracker& m) { return QString::number(m.Style.SmoothFactor); },
     [](TfrmCarTracker& m, double v) {
         m.Style.SmoothFactor = int(v);
         m.RedrawTrack = true;
     }},
    {"mnuTrackWidth", "Track Width", "Track Width", "Track Width", false, TBadAnswer::Ignored,
     [](const TfrmCarTracker& m) { return QString::number(m.Style.TrackWidth); },
     [](TfrmCarTracker& m, double v) {
         m.Style.TrackWidth = int(v);
         m.RedrawTrack = true;
     }},
    {"mnuCautionSpeed", "Set Caution Speed", "Caution Speed", "Full Course Caution Speed (mph)", true, TBadAnswer::CautionSpeed,
     [](const TfrmCarTracker& m) { return lv::IniFile::formatFloat(m.CautionSpeed); },
     [](TfrmCarTracker& m, double v) { m.CautionSpeed = v; }},
    {"mnuMinSpacing", "> Minimum Spacing", "Minimum Spacing", "Distance between Cars. <5: auto space", true, TBadAnswer::Ignored,
     [](const TfrmCarTracker& m) { return QString::number(m.MinSpacing, 'f', 2); },
     [](TfrmCarTracker& m, double v) { m.MinSpacing = v; }},
    {"mnuCarTransparency", "Transparency", "Car Transparency", "Car Transparency (%)", false, TBadAnswer::Error,
     [](const TfrmCarTracker& m) { return QString::number(std::lround(m.CarAlpha / 255.0 * 100)); },
     [](TfrmCarTracker& m, double v) { m.CarAlpha = std::clamp(int(std::lround(v * 255 / 100)), 25, 255); }},
    {"mnuGPSCarSize", "GPS Car Size", "GPS Car Size", "Enter size of GPS cars in pixels", false, TBadAnswer::Error,
     [](const TfrmCarTracker& m) { return QString::number(m.GPSSize); }, [](TfrmCarTracker& m, double v) { m.GPSSize = int(v); }},
    {"mnuGPSSpeedThreshold", "GPS Speed Threshold", "GPS Speed Threshold", "Enter speed below which will render GPS position", true,
     TBadAnswer::Ignored, [](const TfrmCarTracker& m) { return lv::IniFile::formatFloat(m.GPSSpeedThreshold); },
     [](TfrmCarTracker& m, double v) { m.GPSSpeedThreshold = v; }},
};

// A whole number or a real, trimmed.
bool parseAnswer(const QString& answer, bool real, double& value)
{
    const QString text = answer.trimmed();
    if (real)
        return lv::IniFile::parseFloat(text, value);
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

QPalette coloured(QPalette palette, TColor ground, TColor text)
{
    palette.setColor(QPalette::Window, QColor::fromRgba(Color32(ground)));
    palette.setColor(QPalette::WindowText, QColor::fromRgba(Color32(text)));
    return palette;
}

void runColorCommand(TfrmCarTracker& m, const TColorCommand& c)
{
    TColor& value = c.Target(m);
    const TColor old = value;
    const std::optional<TColor> chosen = MapColor(QString::fromLatin1(c.Caption), old);
    if (!chosen)
        return;
    value = *chosen;
    switch (c.Effect) {
    case TColorEffect::None:
        break;
    case TColorEffect::Redraw:
        break;
    case TColorEffect::Background:
        m.imgFlag->setPalette(coloured(m.imgFlag->palette(), value, clBlack));
        m.txtAnnouncements->setPalette(coloured(m.txtAnnouncements->palette(), value, ContrastTextColor(value, clBlack)));
        break;
    case TColorEffect::Pit:
        m.txtCarsInPit->setPalette(coloured(m.txtCarsInPit->palette(), value, ContrastTextColor(value, m.Style.CarFont.Color)));
        break;
    case TColorEffect::Team:
        // The post-pit colour follows the team colour while they were the same.
        if (m.PostPitCarColor == old)
            m.PostPitCarColor = value;
        break;
    case TColorEffect::DefaultCars:
    case TColorEffect::AllCars:
        for (int32_t i = 0; i < DisplayCompetitors.length(); ++i) {
            if (c.Effect == TColorEffect::AllCars || DisplayCompetitors[i].CarColor == old)
                DisplayCompetitors[i].CarColor = value;
        }
        break;
    }
    if (c.Effect == TColorEffect::Redraw || c.Effect == TColorEffect::Background || c.Effect == TColorEffect::Pit) {
        m.RedrawTrack = true;
        m.DrawTrackMap();
    }
}

void runNumberCommand(TfrmCarTracker& m, const TNumberCommand& c)
{
    const QString answer = MapInputText(QString::fromLatin1(c.Title), QString::fromLatin1(c.Prompt), c.Shown(m));
    double value = 0;
    if (!parseAnswer(answer, c.Real, value)) {
        if (c.Bad == TBadAnswer::CautionSpeed)
            lv::ShowMessage(QStringLiteral("Failed to set caution speed, please enter numeric mph"));
        else if (c.Bad == TBadAnswer::Error)
            lv::ShowMessage(QStringLiteral("'") + answer + QStringLiteral("' is not a valid ")
                                + (c.Real ? QStringLiteral("floating point value") : QStringLiteral("integer value")),
                            lv::MessageKind::Error);
        return;
    }
    c.Store(m, value);
    if (m.RedrawTrack)
        m.DrawTrackMap();
}

} // namespace

void TfrmCarTracker::SetCarFont()
{
    const std::optional<QFont> chosen = MapFont(Style.CarFont.Font);
    if (chosen) {
        Style.CarFont.Font = *chosen;
        RedrawTrack = true;
    }
    // The status texts take the car font whether or not the dialog was confirmed.
    txtCarsInPit->setFont(Style.CarFont.Font);
    txtCarsInPit->setPalette(coloured(txtCarsInPit->palette(), PitColor, ContrastTextColor(PitColor, Style.CarFont.Color)));
    txtAnnouncements->setFont(Style.CarFont.Font);
    txtLappedCars->setFont(Style.CarFont.Font);
}

void TfrmCarTracker::setMapFontCommand(TMapFont TMapStyle::*font)
{
    const std::optional<QFont> chosen = MapFont((Style.*font).Font);
    if (!chosen)
        return;
    (Style.*font).Font = *chosen;
    if (font == &TMapStyle::CustomFont) {
        for (TLabelLocations& l : View.CustomLabels) {
            l.HasFont = true;
            l.FontName = chosen->family();
            l.FontSize = chosen->pointSize();
        }
        for (QLabel* control : CustomLabelControls) {
            if (control)
                control->setFont(*chosen);
        }
        SaveTrackIni();
    }
    if (font == &TMapStyle::MapFont)
        FormResize();
    RedrawTrack = true;
}

void TfrmCarTracker::setTeamCar()
{
    const QString answer = MapInputText(QStringLiteral("Set Team Car"), QStringLiteral("Enter Car Number"), TeamCarNumbers);
    TeamCarNumbers = answer;
    if (answer.isEmpty()) {
        OwnCar = TCompetitorInfo();
        return;
    }
    const QString first = answer.section(QLatin1Char(','), 0, 0).trimmed();
    if (first.isEmpty())
        return;
    // The team car is added when the session does not have it yet.
    const int32_t c = FindOrAddCompetitor(first, -1, true);
    if (DisplayCompetitors.isValidIndex(c))
        OwnCar = DisplayCompetitors[c];
}

void TfrmCarTracker::HideCar()
{
    const QString answer = MapInputText(QStringLiteral("Hide Competitor"), QStringLiteral("Hide Competitor"), QString());
    // Blanks count as commas.
    const QStringList numbers = QString(answer).replace(QLatin1Char(' '), QLatin1Char(',')).split(QLatin1Char(','));
    for (const QString& raw : numbers) {
        const QString number = raw.trimmed();
        if (number.isEmpty())
            continue;
        // Looked up without adding: a number the session does not have changes nothing.
        const int32_t c = FindOrAddCompetitor(number, -1, false);
        if (!DisplayCompetitors.isValidIndex(c))
            continue;
        TCompetitorInfo& car = DisplayCompetitors[c];
        if (car.Status == QLatin1String("Active") || car.Status.toUpper() == QLatin1String("IN PIT")) {
            if (car.Status == QLatin1String("Active"))
                EndStint(car, int32_t(car.ElapsedTime), -1, -1.0, -1, -1);
            car.Status = QLatin1Char('(') + car.Status + QLatin1Char(')');
        } else {
            const QString status = MapInputText(QStringLiteral("Change Car Status"),
                                                QStringLiteral("Change Car Satus (") + car.Status + QLatin1Char(')'),
                                                QStringLiteral("Active"));
            car.Status = status;
        }
    }
}

void TfrmCarTracker::UnstickCars()
{
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i)
        LiveCompetitors[i].Telemetry.LastCrossingTime = 0;
    for (int32_t i = 0; i < LiveTrackData.TimeLines.length(); ++i)
        LiveTrackData.TimeLines[i].LastCrossingElapsed = 0;
    TrackBusy = false;
    DisplayTimer->setEnabled(true);
}

void TfrmCarTracker::mnuSetCustomCarColorClick()
{
    const QString number = MapInputText(QStringLiteral("Set Custom Car Color"), QStringLiteral("Enter Car Number to set Car Color:"),
                                         QString());
    const int32_t c = FindOrAddCompetitor(number.trimmed(), -1, false);
    if (number.trimmed().isEmpty() || !DisplayCompetitors.isValidIndex(c))
        return;
    TCompetitorInfo& car = DisplayCompetitors[c];
    const std::optional<TColor> fill = MapColor(QStringLiteral("Set Custom Car Color"), car.CarColor);
    if (!fill)
        return;
    car.CarColor = *fill;
    if (const std::optional<TColor> pen = MapColor(QStringLiteral("Set Custom Car Color"), car.PenColor))
        car.PenColor = *pen;
    SaveCarColors(car);
}

void TfrmCarTracker::createCommandItems(QMenu* cars)
{
    const auto add = [this](QMenu* menu, const char* name, const char* caption, auto handler) {
        auto* a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        menu->addAction(a);
        return a;
    };
    const auto colours = [&](QMenu* menu, const auto& table) {
        for (const TColorCommand& c : table)
            add(menu, c.Name, c.Caption, [this, &c] { runColorCommand(*this, c); });
    };
    const auto number = [&](QMenu* menu, const char* name) {
        for (const TNumberCommand& c : kNumbers) {
            if (qstrcmp(c.Name, name) == 0)
                add(menu, c.Name, c.Caption, [this, &c] { runNumberCommand(*this, c); });
        }
    };
    QMenu* carColors = new QMenu(QStringLiteral("Set Car Colors"), cars);
    carColors->setObjectName(QStringLiteral("mnuSetCarColors"));
    cars->insertMenu(cars->actions().value(0), carColors);
    colours(carColors, kCarColors);
    add(carColors, "mnuSetCustomCarColor", "Set Custom Car Color", [this] { mnuSetCustomCarColorClick(); });
    // "Set Custom Car Color" belongs after "Post Pit Color".
    carColors->insertAction(findChild<QAction*>(QStringLiteral("mnuResetCarColors")),
                            findChild<QAction*>(QStringLiteral("mnuSetCustomCarColor")));
    number(cars, "mnuCarTransparency");
    add(cars, "mnuSetCarFont", "Set Font", [this] { SetCarFont(); });
    number(cars, "mnuMinSpacing");
    QMenu* qualifying = cars->addMenu(QStringLiteral("Qualifying Colors"));
    qualifying->setObjectName(QStringLiteral("mnuQualifyingColors"));
    qualifying->addAction(mnuFast6Colors);
    colours(qualifying, kQualifyingColors);
    number(cars, "mnuGPSCarSize");
    number(cars, "mnuGPSSpeedThreshold");

    QMenu* track = new QMenu(QStringLiteral("Set Track"), ppmMenu);
    track->setObjectName(QStringLiteral("SetTrack1"));
    ppmMenu->insertMenu(mnuRefreshInterval, track);
    number(track, "mnuTrackWidth");
    number(track, "mnuSmoothing");
    add(track, "mnuMapFont", "Map Font", [this] { setMapFontCommand(&TMapStyle::MapFont); });
    add(track, "mnuCustomLabelFont", "Custom Label Font", [this] { setMapFontCommand(&TMapStyle::CustomFont); });
    add(track, "mnuTrackTemperatureFont", "Track Temperature Font",
        [this] { setMapFontCommand(&TMapStyle::TemperatureFont); });
    QMenu* background = track->addMenu(QStringLiteral("Background"));
    background->setObjectName(QStringLiteral("mnuBackground"));
    add(background, kBackgroundColor.Name, kBackgroundColor.Caption, [this] { runColorCommand(*this, kBackgroundColor); });
    colours(track, kTrackColors);
    track->addSeparator();
    add(track, "mnuSetAllDeltaColors", "Set All Delta Colors", [this] {
        for (const TColorCommand& c : kDeltaColors)
            runColorCommand(*this, c);
    });
    colours(track, kDeltaColors);

    add(ppmMenu, "mnuHighlightCar", "Highlight Car", [this] { setTeamCar(); });
    number(ppmMenu, "mnuCautionSpeed");
    ppmMenu->addSeparator();
    QAction* hide = add(ppmMenu, "mnuHideCar", "Hide Car", [this] { HideCar(); });
    hide->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    hide->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(hide);
    QAction* unstick = add(ppmMenu, "mnuUnstickCars", "Unstick Cars", [this] { UnstickCars(); });
    unstick->setShortcut(QKeySequence(QStringLiteral("Ctrl+U")));
    unstick->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(unstick);
}
