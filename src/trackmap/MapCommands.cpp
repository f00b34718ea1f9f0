// The map's commands that set its colours, fonts and sizes, pick the team
// car, hide cars and unstick them, and choose what the map compares. The
// colour and number commands are rows of two tables: one handler serves each
// table. Every item of the menus reaches its command through the name its
// row gives.

#include "trackmap/CarTracker.h"

#include "feed/FeedGlobals.h"
#include "shell/PopupLinks.h"
#include "shell/ProgramOptions.h"
#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/Stints.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "trackmap/MapMenu.h"
#include "trackmap/TrackIni.h"
#include "util/IniFile.h"

#include <QAction>
#include <QHash>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// What a colour command changes besides its value.
enum class TColorEffect { None, Redraw, Background, Pit, Team, DefaultCars, AllCars };

// One row holds all that runColorCommand needs. Name must equal the objectName of the menu action,
// since findColor matches on it.
struct TColorCommand {
    const char* Name;
    const char* Caption;
    // Returns a reference, so one handler can both read the old colour and store the new one,
    // whether it lives in a global, in the form or in its Style. The functions capture nothing,
    // which is why the form is passed in.
    TColor& (*Target)(TfrmCarTracker&);
    TColorEffect Effect;
};

// The colour commands; the caption is the dialog's title.
const TColorCommand kColors[] = {
    {"mnuSetDefaultCar", "Default Color", [](TfrmCarTracker&) -> TColor& { return DefaultCarColor; }, TColorEffect::DefaultCars},
    {"mnuSetTeam", "Team Color", [](TfrmCarTracker& m) -> TColor& { return m.TeamCarColor; }, TColorEffect::Team},
    {"mnuSetSlowCar", "Slow Color", [](TfrmCarTracker& m) -> TColor& { return m.SlowColor; }, TColorEffect::None},
    {"mnuSetLeader", "Leader Color", [](TfrmCarTracker& m) -> TColor& { return m.LeaderColor; }, TColorEffect::None},
    {"mnuSetPPS", "Post Pit Color", [](TfrmCarTracker& m) -> TColor& { return m.PostPitCarColor; }, TColorEffect::None},
    {"mnuResetCarColors", "Reset Car Colors", [](TfrmCarTracker&) -> TColor& { return DefaultCarColor; }, TColorEffect::AllCars},
    {"mnuAlternateTireColor", "Alternate Tire Color", [](TfrmCarTracker&) -> TColor& { return AlternateTireColor; },
     TColorEffect::None},
    {"mnusetOthersColor", "- set Others Color", [](TfrmCarTracker& m) -> TColor& { return m.NonTop6; }, TColorEffect::None},
    {"mnuSetTop6Color", "- set Top 6 Color", [](TfrmCarTracker& m) -> TColor& { return m.Top6; }, TColorEffect::None},
    {"mnusetBumpColor", "- set Bump Color", [](TfrmCarTracker& m) -> TColor& { return m.Bump; }, TColorEffect::None},
    {"mnuProjP1Color", "- set Projected P1 Color", [](TfrmCarTracker& m) -> TColor& { return m.ProjP1; }, TColorEffect::None},
    {"mnuSetTrackColor", "Track Color", [](TfrmCarTracker& m) -> TColor& { return m.Style.TrackColor; }, TColorEffect::Redraw},
    {"mnuPitColor", "Pit Color", [](TfrmCarTracker&) -> TColor& { return PitColor; }, TColorEffect::Pit},
    {"mnuCautionColor", "Caution Color", [](TfrmCarTracker& m) -> TColor& { return m.Style.Caution; }, TColorEffect::Redraw},
    {"mnuSetLabelColor", "Label Color", [](TfrmCarTracker& m) -> TColor& { return m.Style.LabelColor; }, TColorEffect::Redraw},
    {"mnuSetBackgroundColor", "Color", [](TfrmCarTracker& m) -> TColor& { return m.Style.BGColor; }, TColorEffect::Background},
    // "Set All Delta Colors" runs these five in this order.
    {"mnuDeltaR1", "Delta R1", [](TfrmCarTracker&) -> TColor& { return DeltaR1Color; }, TColorEffect::None},
    {"mnuDeltaR2", "Delta R2", [](TfrmCarTracker&) -> TColor& { return DeltaR2Color; }, TColorEffect::None},
    {"mnuDeltaR3", "Delta R3", [](TfrmCarTracker&) -> TColor& { return DeltaR3Color; }, TColorEffect::None},
    {"mnuDeltaR", "Delta R", [](TfrmCarTracker&) -> TColor& { return DeltaRColor; }, TColorEffect::None},
    {"mnuDeltaG", "Delta G", [](TfrmCarTracker&) -> TColor& { return DeltaGColor; }, TColorEffect::None},
};

// A number asked in an input box: "ignored" answers that are no number
// change nothing silently, "error" ones show a message.
enum class TBadAnswer { Ignored, Error, CautionSpeed };

// One row describes a whole question: what is asked, how the answer is read, what a bad answer
// shows and where a good one goes. runNumberCommand works through the fields in that order.
struct TNumberCommand {
    const char* Name;
    const char* Title;
    const char* Prompt;
    // Picks the reading in parseAnswer. With false, "2.5" is refused instead of being cut to 2.
    bool Real;
    TBadAnswer Bad;
    // The value shown, and storing the answer (false: the answer is refused).
    QString (*Shown)(const TfrmCarTracker&);
    // Runs only after the answer was read as a number. It returns nothing, so a row that needs
    // limits applies them here, as the car transparency row does.
    void (*Store)(TfrmCarTracker&, double);
};

// Most rows store the number as it was read. Car transparency is asked in percent but kept as an
// alpha value from 25 to 255: 50 becomes 127.5, rounded to 128, and is shown again as 50. An
// answer of 5 becomes 13, is raised to 25 and is then shown as 10.
const TNumberCommand kNumbers[] = {
    {"mnuSmoothing", "Smooth Factor", "Smooth Factor", false, TBadAnswer::Ignored,
     [](const TfrmCarTracker& m) { return QString::number(m.Style.SmoothFactor); },
     [](TfrmCarTracker& m, double v) {
         // The cast loses nothing here, because a row with Real false only gets whole numbers from
         // parseAnswer.
         m.Style.SmoothFactor = int(v);
         // runNumberCommand looks at this flag right after the store and draws the map when it is
         // set. A new row whose value shapes the track has to set it too.
         m.RedrawTrack = true;
     }},
    {"mnuTrackWidth", "Track Width", "Track Width", false, TBadAnswer::Ignored,
     [](const TfrmCarTracker& m) { return QString::number(m.Style.TrackWidth); },
     [](TfrmCarTracker& m, double v) {
         // Whole for the same reason as the smoothing factor, and followed by the same redraw.
         m.Style.TrackWidth = int(v);
         m.RedrawTrack = true;
     }},
    {"mnuCautionSpeed", "Caution Speed", "Full Course Caution Speed (mph)", true, TBadAnswer::CautionSpeed,
     [](const TfrmCarTracker& m) { return lv::IniFile::formatFloat(m.CautionSpeed); },
     [](TfrmCarTracker& m, double v) { m.CautionSpeed = v; }},
    {"mnuMinSpacing", "Minimum Spacing", "Distance between Cars. <5: auto space", true, TBadAnswer::Ignored,
     [](const TfrmCarTracker& m) { return QString::number(m.MinSpacing, 'f', 2); },
     [](TfrmCarTracker& m, double v) { m.MinSpacing = v; }},
    {"mnuCarTransparency", "Car Transparency", "Car Transparency (%)", false, TBadAnswer::Error,
     [](const TfrmCarTracker& m) { return QString::number(std::lround(m.CarAlpha / 255.0 * 100)); },
     [](TfrmCarTracker& m, double v) { m.CarAlpha = std::clamp(int(std::lround(v * 255 / 100)), 25, 255); }},
    {"mnuGPSCarSize", "GPS Car Size", "Enter size of GPS cars in pixels", false, TBadAnswer::Error,
     [](const TfrmCarTracker& m) { return QString::number(m.GPSSize); }, [](TfrmCarTracker& m, double v) { m.GPSSize = int(v); }},
    {"mnuGPSSpeedThreshold", "GPS Speed Threshold", "Enter speed below which will render GPS position", true,
     TBadAnswer::Ignored, [](const TfrmCarTracker& m) { return lv::IniFile::formatFloat(m.GPSSpeedThreshold); },
     [](TfrmCarTracker& m, double v) { m.GPSSpeedThreshold = v; }},
    // Asked only while "Tire Type" or "Pass Around Eligible" is checked.
    {"mnuTireType", "Set Outline Width", "Enter thickness of outline to highlight", false, TBadAnswer::Ignored,
     [](const TfrmCarTracker& m) { return QString::number(m.EdgeWidth); }, [](TfrmCarTracker& m, double v) { m.EdgeWidth = int(v); }},
    // Asked only when the item is now checked.
    {"mnuBlueFlagEligible", "Set Blue Flag Threshold", "Enter gap time to monitor", true, TBadAnswer::Ignored,
     [](const TfrmCarTracker& m) { return QString::number(m.BlueFlagThreshold, 'f', 3); },
     [](TfrmCarTracker& m, double v) { m.BlueFlagThreshold = v; }},
};

// A whole number or a real, trimmed.
bool parseAnswer(const QString& answer, bool real, double& value)
{
    // Blanks around the number are allowed, while an answer of blanks alone becomes empty and is
    // refused as a whole number.
    const QString text = answer.trimmed();
    if (real)
        return lv::IniFile::parseFloat(text, value);
    bool ok = false;
    // toInt gives 0 when it fails, so value is overwritten even for a refused answer. Callers must
    // look at the result before they use it.
    value = text.toInt(&ok);
    return ok;
}

// Works on its own copy of the palette and replaces just the window and window text colours, so
// the other roles of the label stay as they were. The caller has to set the result on the widget.
QPalette coloured(QPalette palette, TColor ground, TColor text)
{
    palette.setColor(QPalette::Window, QColor::fromRgba(Color32(ground)));
    palette.setColor(QPalette::WindowText, QColor::fromRgba(Color32(text)));
    return palette;
}

// Asks for one colour, stores it through the row's Target and then carries out the row's Effect.
// The effects compare against the colour from before the change, so the order of old value,
// dialog, store and effect matters.
void runColorCommand(TfrmCarTracker& m, const TColorCommand& c)
{
    TColor& value = c.Target(m);
    // This has to be a copy: value is a reference, and after the store below it would already read
    // as the new colour. The Team and DefaultCars effects need the previous one.
    const TColor old = value;
    const std::optional<TColor> chosen = MapColor(QString::fromLatin1(c.Caption), old);
    // With no colour chosen nothing is stored and no effect runs, so not even a redraw happens.
    if (!chosen)
        return;
    value = *chosen;
    switch (c.Effect) {
    case TColorEffect::None:
        break;
    // Nothing to do at this point, because the drawing is shared with Background and Pit after the
    // switch.
    case TColorEffect::Redraw:
        break;
    case TColorEffect::Background:
        // The flag picture keeps black text on any ground, while the announcements below get a
        // text colour chosen to contrast with the new ground.
        m.imgFlag->setPalette(coloured(m.imgFlag->palette(), value, clBlack));
        m.txtAnnouncements->setPalette(coloured(m.txtAnnouncements->palette(), value, ContrastTextColor(value, clBlack)));
        break;
    case TColorEffect::Pit:
        // The contrast is worked out from the car font's colour, the same way SetCarFont does it.
        // Keep the two alike, or the pit list would change its look depending on which command ran
        // last.
        m.txtCarsInPit->setPalette(coloured(m.txtCarsInPit->palette(), value, ContrastTextColor(value, m.Style.CarFont.Color)));
        break;
    case TColorEffect::Team:
        // The post-pit colour follows the team colour while they were the same.
        if (m.PostPitCarColor == old)
            m.PostPitCarColor = value;
        break;
    case TColorEffect::DefaultCars:
    case TColorEffect::AllCars:
        // Both effects store the same DefaultCarColor and differ in the cars they touch.
        // DefaultCars recolours the cars that still have the old default, so a car given its own
        // colour keeps it. AllCars overwrites those as well. A car whose own colour happens to
        // equal the old default counts as a default car.
        for (int32_t i = 0; i < DisplayCompetitors.length(); ++i) {
            if (c.Effect == TColorEffect::AllCars || DisplayCompetitors[i].CarColor == old)
                DisplayCompetitors[i].CarColor = value;
        }
        break;
    }
    // The flag is set before the call so that the track itself is drawn anew with the new colour.
    // The other effects leave the map to its next drawing.
    if (c.Effect == TColorEffect::Redraw || c.Effect == TColorEffect::Background || c.Effect == TColorEffect::Pit) {
        m.RedrawTrack = true;
        m.DrawTrackMap();
    }
}

// The comparison is exact, including case, so "mnusetOthersColor" and "mnuSetOthersColor" are
// different names. The pointer leads into the constant table and stays valid; an unknown name
// gives null.
const TColorCommand* findColor(const QString& name)
{
    for (const TColorCommand& c : kColors) {
        if (name == QLatin1String(c.Name))
            return &c;
    }
    return nullptr;
}

// SetEdgeWidth and mnuBlueFlagEligibleClick use the result without a null check, so the rows
// "mnuTireType" and "mnuBlueFlagEligible" must stay in the table under exactly these names.
const TNumberCommand* findNumber(const QString& name)
{
    for (const TNumberCommand& c : kNumbers) {
        if (name == QLatin1String(c.Name))
            return &c;
    }
    return nullptr;
}

// Shows the current value, reads the answer by the row's kind and stores it. The row's Shown and
// Store have to use the same unit, because the text from Shown is what the user is given to edit.
void runNumberCommand(TfrmCarTracker& m, const TNumberCommand& c)
{
    const QString answer = MapInputText(QString::fromLatin1(c.Title), QString::fromLatin1(c.Prompt), c.Shown(m));
    double value = 0;
    // A refused answer leaves the setting alone in each case. Bad only decides which message
    // appears, and Ignored matches neither branch, so it returns silently.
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
    // The flag belongs to the form, not to this command. If an earlier command left it set, as the
    // font commands do, the map is drawn here even when this row did not ask for it.
    if (m.RedrawTrack)
        m.DrawTrackMap();
}

} // namespace

// Changes the font but not the font's colour, which stays in Style.CarFont.Color and is used below
// for the contrast of the pit list.
void TfrmCarTracker::SetCarFont()
{
    const std::optional<QFont> chosen = MapFont(Style.CarFont.Font);
    if (chosen) {
        Style.CarFont.Font = *chosen;
        // The track is only marked here; this method does not draw it itself.
        RedrawTrack = true;
    }
    // The status texts take the car font whether or not the dialog was confirmed.
    txtCarsInPit->setFont(Style.CarFont.Font);
    // The palette depends on both the pit colour and the car font's colour, so it is set together
    // with the font.
    txtCarsInPit->setPalette(coloured(txtCarsInPit->palette(), PitColor, ContrastTextColor(PitColor, Style.CarFont.Color)));
    txtAnnouncements->setFont(Style.CarFont.Font);
    txtLappedCars->setFont(Style.CarFont.Font);
}

// The pointer to member says which font of the style is meant, so one routine serves the map,
// custom label and temperature fonts. The last two steps every font shares are storing the choice
// and marking the track; the branches add what a particular font needs.
void TfrmCarTracker::setMapFontCommand(TMapFont TMapStyle::*font)
{
    const std::optional<QFont> chosen = MapFont((Style.*font).Font);
    if (!chosen)
        return;
    (Style.*font).Font = *chosen;
    // Labels that already exist carry their own font, so changing the style alone would not reach
    // them. The stored labels and the controls on screen are both updated, which keeps the two in
    // step.
    if (font == &TMapStyle::CustomFont) {
        for (TLabelLocations& l : View.CustomLabels)
            SetLabelFont(l, *chosen, Style.CustomFont.Color);
        for (QLabel* control : CustomLabelControls) {
            // An entry of the list can be null, so each control is checked before use.
            if (control)
                control->setFont(*chosen);
        }
        // The new label fonts are written out at once. The other two fonts do not cause a save
        // here.
        SaveTrackIni();
    }
    if (font == &TMapStyle::MapFont)
        FormResize();
    // Set after FormResize, so the mark is still there when the command ends.
    RedrawTrack = true;
}

// Keeps the whole answer as the list of team cars, but takes OwnCar from the first number alone.
// The answer "12, 34" stores both numbers and makes car 12 the own car.
void TfrmCarTracker::setTeamCar()
{
    const QString answer = MapInputText(QStringLiteral("Set Team Car"), QStringLiteral("Enter Car Number"), TeamCarNumbers);
    TeamCarNumbers = answer;
    // An empty answer means no team car, so OwnCar goes back to a blank competitor and no lookup
    // is made.
    if (answer.isEmpty()) {
        OwnCar = TCompetitorInfo();
        return;
    }
    // The section before the first comma is the whole answer when there is no comma, so a single
    // number needs no case of its own.
    const QString first = answer.section(QLatin1Char(','), 0, 0).trimmed();
    if (first.isEmpty())
        return;
    // The team car is added when the session does not have it yet.
    const int32_t c = FindOrAddCompetitor(first, -1, true);
    // The index is checked because the lookup can end without a valid entry; OwnCar then stays as
    // it was.
    if (DisplayCompetitors.isValidIndex(c))
        OwnCar = DisplayCompetitors[c];
}

// Works as a switch on the status text. An active or pitting car is hidden by putting its status
// in brackets, so "Active" becomes "(Active)". Entering that car again finds neither status, and
// the user is asked for a new one, with "Active" suggested, which brings the car back.
void TfrmCarTracker::HideCar()
{
    const QString answer = MapInputText(QStringLiteral("Hide Competitor"), QStringLiteral("Hide Competitor"), QString());
    // Blanks count as commas.
    const QStringList numbers = QString(answer).replace(QLatin1Char(' '), QLatin1Char(',')).split(QLatin1Char(','));
    // Two separators in a row leave an empty piece: "12 34,,56" splits into 12, 34, an empty text
    // and 56. The empty one is skipped, or it would be looked up as a car number.
    for (const QString& raw : numbers) {
        const QString number = raw.trimmed();
        if (number.isEmpty())
            continue;
        // Looked up without adding: a number the session does not have changes nothing.
        const int32_t c = FindOrAddCompetitor(number, -1, false);
        if (!DisplayCompetitors.isValidIndex(c))
            continue;
        TCompetitorInfo& car = DisplayCompetitors[c];
        // "Active" must match exactly, while the pit status is compared without regard to case, so
        // "In Pit" and "IN PIT" both count.
        if (car.Status == QLatin1String("Active") || car.Status.toUpper() == QLatin1String("IN PIT")) {
            // The running stint is closed at the car's elapsed time while the status still reads
            // "Active". After the brackets are added this test could no longer tell an active car
            // from a pitting one, and a car in the pits gets no such call.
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

// Forgets the last crossings on both sides, those of the live cars and those of the timing lines,
// and then lets the display run again. Clearing one side alone would leave old times on the other.
void TfrmCarTracker::UnstickCars()
{
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i)
        LiveCompetitors[i].Telemetry.LastCrossingTime = 0;
    for (int32_t i = 0; i < LiveTrackData.TimeLines.length(); ++i)
        LiveTrackData.TimeLines[i].LastCrossingElapsed = 0;
    // Released before the timer is enabled, so the first tick does not meet a flag left over from
    // earlier work.
    TrackBusy = false;
    DisplayTimer->setEnabled(true);
}

// Asks for a car, then for its fill and its pen colour, and saves both with the car. The same
// dialog title serves both colour questions; the fill comes first.
void TfrmCarTracker::mnuSetCustomCarColorClick()
{
    const QString number = MapInputText(QStringLiteral("Set Custom Car Color"), QStringLiteral("Enter Car Number to set Car Color:"),
                                         QString());
    // The last argument is false, so a mistyped number does not add a car to the session.
    const int32_t c = FindOrAddCompetitor(number.trimmed(), -1, false);
    if (number.trimmed().isEmpty() || !DisplayCompetitors.isValidIndex(c))
        return;
    TCompetitorInfo& car = DisplayCompetitors[c];
    const std::optional<TColor> fill = MapColor(QStringLiteral("Set Custom Car Color"), car.CarColor);
    // Without a fill colour the command ends before the pen is asked for, and nothing is saved.
    if (!fill)
        return;
    car.CarColor = *fill;
    // The pen is optional. When none is chosen the car keeps its old pen, and the new fill is
    // still saved below.
    if (const std::optional<TColor> pen = MapColor(QStringLiteral("Set Custom Car Color"), car.PenColor))
        car.PenColor = *pen;
    SaveCarColors(car);
}

void TfrmCarTracker::toggleCounterClockwise()
{
    // The circle and its screen order follow the new direction.
    setCircleTrack();
}

// Runs for checking and unchecking alike. Unchecking asks nothing and keeps both numbers, but
// still rebuilds the track layer so that it matches the new state.
void TfrmCarTracker::mnuCompare2CarsClick()
{
    // The display timer rests while the questions are open and the two numbers are changed one
    // after the other; otherwise a tick could see the new first car with the old second one.
    DisplayTimer->setEnabled(false);
    if (mnuCompare2Cars->isChecked()) {
        // The old numbers are offered again, and the menu item then shows the pair, for example
        // "Compare 2 Cars [12 vs 34]".
        RegNr1 = MapInputText(QStringLiteral("Compare 2 Cars"), QStringLiteral("Car 1"), RegNr1);
        RegNr2 = MapInputText(QStringLiteral("Compare 2 Cars"), QStringLiteral("Car 2"), RegNr2);
        mnuCompare2Cars->setText(QStringLiteral("Compare 2 Cars [") + RegNr1 + QStringLiteral(" vs ") + RegNr2
                                 + QLatin1Char(']'));
    }
    RedrawTrack = true;
    RebuildTrackLayer();
    DisplayTimer->setEnabled(true);
}

// Asks for a car and its lap, then for the second pair. Answers go straight into the form's
// fields, so they are also the suggestions the next time.
void TfrmCarTracker::Compare2Laps()
{
    if (!mnuCompare2Laps->isChecked())
        return;
    // No return follows from here to the end, so a blank answer also reaches the line that starts
    // the timer again. Keep it that way when adding a case.
    DisplayTimer->setEnabled(false);
    const QString title = QStringLiteral("Compare 2 Laps");
    // The lap is passed by reference: the helper reads the previous lap as its suggestion, or
    // "OPT" when there is none, and writes the answer back. Upper case makes "bl" and "BL" the
    // same choice.
    const auto askLap = [&](const QString& car, QString& lap) {
        if (lap.isEmpty())
            lap = QStringLiteral("OPT");
        lap = MapInputText(title,
                           QStringLiteral("Enter Lap to compare (use BL=BestLap, OPT=Optimal Lap, RL=Best Rolling Lap, "
                                          "CL=CurrentLap, LL=LastLap) for #")
                               + car,
                           lap)
                  .trimmed()
                  .toUpper();
    };
    RegNr1 = MapInputText(title, QStringLiteral("Enter CarNr of first car. P1=P1, X=Session Optimal. Blank to abort."), RegNr1)
                 .trimmed();
    // A blank first car skips the other questions, and the second car and both laps keep their
    // earlier values.
    if (!RegNr1.isEmpty()) {
        askLap(RegNr1, CompareLap1);
        RegNr2 = MapInputText(title, QStringLiteral("Enter CarNr of 2nd car. P1=P1, X=Session Optimal. Blank to abort."), RegNr2)
                     .trimmed();
        if (!RegNr2.isEmpty())
            askLap(RegNr2, CompareLap2);
    }
    // A blank car ends the comparison: the normal display type again.
    if (RegNr1.isEmpty() || RegNr2.isEmpty())
        mnuDisplayTypeDefault->setChecked(true);
    RedrawTrack = true;
    DrawTrackMap();
    DisplayTimer->setEnabled(true);
}

void TfrmCarTracker::setFlagTransparency()
{
    // The answer is asked for and, as before, not applied to the flag picture.
    MapInputText(QStringLiteral("Set Transparency"), QStringLiteral("Transparency (0..100%)"), QString());
}

// Both menu items share one outline width, so the row is fetched by its fixed name and not by the
// item that was clicked.
void TfrmCarTracker::SetEdgeWidth()
{
    if (mnuTireType->isChecked() || mnuPassAround->isChecked())
        runNumberCommand(*this, *findNumber(QStringLiteral("mnuTireType")));
}

// Unchecking asks nothing and leaves the threshold as it was, ready to be suggested next time.
void TfrmCarTracker::mnuBlueFlagEligibleClick()
{
    if (mnuBlueFlagEligible->isChecked())
        runNumberCommand(*this, *findNumber(QStringLiteral("mnuBlueFlagEligible")));
}

// Checking the item asks for the colour and then for the outline width. Leaving the colour
// unchanged does not skip the second question, and SetEdgeWidth asks it because this item is
// checked.
void TfrmCarTracker::mnuPassAroundClick()
{
    if (!mnuPassAround->isChecked())
        return;
    if (const std::optional<TColor> chosen = MapColor(QStringLiteral("Pass Around Eligible"), PassAroundColor))
        PassAroundColor = *chosen;
    SetEdgeWidth();
}

// Commands are found in two steps. The handler name of a menu row picks an entry of this table,
// and for colours and numbers the action's objectName then picks the row of kColors or kNumbers. A
// new colour therefore needs a row there, and its handler name must be listed here.
void TfrmCarTracker::connectMenuHandlers()
{
    using THandler = void (*)(TfrmCarTracker&, QAction*);
    // An action without a row in the table does nothing.
    const auto colour = [](TfrmCarTracker& m, QAction* a) {
        if (const TColorCommand* c = findColor(a->objectName()))
            runColorCommand(m, *c);
    };
    const auto number = [](TfrmCarTracker& m, QAction* a) {
        if (const TNumberCommand* c = findNumber(a->objectName()))
            runNumberCommand(m, *c);
    };
    // Built once and shared. The functions capture nothing and get the form as an argument, so the
    // table holds no pointer to a particular form.
    static const std::pair<const char*, THandler> handlers[] = {
        {"DockMap", [](TfrmCarTracker& m, QAction*) { m.DockMap(); }},
        {"UpdateMenuItems", [](TfrmCarTracker& m, QAction* a) { m.UpdateMenuItems(a); }},
        {"setCircleTrack", [](TfrmCarTracker& m, QAction*) { m.setCircleTrack(); }},
        {"toggleCounterClockwise", [](TfrmCarTracker& m, QAction*) { m.toggleCounterClockwise(); }},
        {"LoadMap", [](TfrmCarTracker& m, QAction*) { m.LoadMap(); }},
        {"ShowLegend", [](TfrmCarTracker& m, QAction*) { m.ShowLegend(); }},
        {"mnuSaveBitmapClick", [](TfrmCarTracker& m, QAction*) { m.mnuSaveBitmapClick(); }},
        {"SaveSettings", [](TfrmCarTracker& m, QAction*) { m.SaveSettings(); }},
        {"LoadLabelsClick", [](TfrmCarTracker& m, QAction*) { m.LoadLabelsClick(); }},
        {"mnuLoadSettingsClick", [](TfrmCarTracker& m, QAction*) { m.mnuLoadSettingsClick(); }},
        {"PrintMapPage", [](TfrmCarTracker& m, QAction* a) { m.PrintMapPage(a); }},
        {"CopytoClipboard", [](TfrmCarTracker& m, QAction*) { m.CopytoClipboard(); }},
        {"Compare2Laps", [](TfrmCarTracker& m, QAction*) { m.Compare2Laps(); }},
        {"setDefaultCarColor", colour},
        {"setTeamColor", colour},
        {"SetSlowColor", colour},
        {"setLeaderColor", colour},
        {"SetPPSColor", colour},
        {"mnuAlternateTireColorClick", colour},
        {"mnusetOthersColorClick", colour},
        {"mnuSetTop6ColorClick", colour},
        {"mnusetBumpColorClick", colour},
        {"setProjP1ColorClick", colour},
        {"SetBackgroundColor", colour},
        {"setTrackColor", colour},
        {"SetPitColor", colour},
        {"setCautionColor", colour},
        {"setLabelColor", colour},
        {"setDeltaColors",
         [](TfrmCarTracker& m, QAction* a) {
             // One handler serves the single delta items and the item that sets them all; only the
             // latter has this name, and the others are looked up like ordinary colours.
             if (a->objectName() != QLatin1String("mnuSetAllDeltaColors")) {
                 if (const TColorCommand* c = findColor(a->objectName()))
                     runColorCommand(m, *c);
                 return;
             }
             // Opens five dialogs in turn. Declining one keeps that colour and goes on to the
             // next. The lookups are not checked for null, so these names must match kColors.
             for (const char* name : {"mnuDeltaR1", "mnuDeltaR2", "mnuDeltaR3", "mnuDeltaR", "mnuDeltaG"})
                 runColorCommand(m, *findColor(QString::fromLatin1(name)));
         }},
        {"mnuSetCustomCarColorClick", [](TfrmCarTracker& m, QAction*) { m.mnuSetCustomCarColorClick(); }},
        {"setCarTransparency", number},
        {"SetMinSpacing", number},
        {"mnuGPSCarSizeClick", number},
        {"setGPSSpeedThreshold", number},
        {"mnuTrackWidthClick", number},
        {"adjustSmoothing", number},
        {"SetCautionSpeed", number},
        {"SetCarFont", [](TfrmCarTracker& m, QAction*) { m.SetCarFont(); }},
        {"OpenPostPitSettings", [](TfrmCarTracker& m, QAction*) { m.OpenPostPitSettings(); }},
        {"setPostPitSize", [](TfrmCarTracker& m, QAction*) { m.setPostPitSize(); }},
        {"mnuBlueFlagEligibleClick", [](TfrmCarTracker& m, QAction*) { m.mnuBlueFlagEligibleClick(); }},
        {"mnuPassAroundClick", [](TfrmCarTracker& m, QAction*) { m.mnuPassAroundClick(); }},
        {"SetEdgeWidth", [](TfrmCarTracker& m, QAction*) { m.SetEdgeWidth(); }},
        {"SetSF", [](TfrmCarTracker& m, QAction*) { m.SetSF(); }},
        {"SetMapFont", [](TfrmCarTracker& m, QAction*) { m.setMapFontCommand(&TMapStyle::MapFont); }},
        {"SetCustomFont", [](TfrmCarTracker& m, QAction*) { m.setMapFontCommand(&TMapStyle::CustomFont); }},
        {"setTrackTemperatureFont", [](TfrmCarTracker& m, QAction*) { m.setMapFontCommand(&TMapStyle::TemperatureFont); }},
        {"addCustomLabel", [](TfrmCarTracker& m, QAction*) { m.addCustomLabel(); }},
        {"ClearCustomLabels", [](TfrmCarTracker& m, QAction*) { m.ClearCustomLabels(); }},
        {"SetBackgroundImage", [](TfrmCarTracker& m, QAction*) { m.SetBackgroundImage(); }},
        {"ClearBackgroundImage", [](TfrmCarTracker& m, QAction*) { m.ClearBackgroundImage(); }},
        {"setFlagTransparency", [](TfrmCarTracker& m, QAction*) { m.setFlagTransparency(); }},
        {"mnuRefreshIntervalClick", [](TfrmCarTracker& m, QAction*) { m.mnuRefreshIntervalClick(true); }},
        {"setTeamCar", [](TfrmCarTracker& m, QAction*) { m.setTeamCar(); }},
        {"mnuTransparencyClick", [](TfrmCarTracker& m, QAction*) { m.mnuTransparencyClick(); }},
        {"HideCar", [](TfrmCarTracker& m, QAction*) { m.HideCar(); }},
        {"mnuCompare2CarsClick", [](TfrmCarTracker& m, QAction*) { m.mnuCompare2CarsClick(); }},
        {"toggleBorders", [](TfrmCarTracker& m, QAction*) { m.toggleBorders(); }},
        {"UnstickCars", [](TfrmCarTracker& m, QAction*) { m.UnstickCars(); }},
        {"mnuValidateTrackmapClick", [](TfrmCarTracker& m, QAction*) { m.mnuValidateTrackmapClick(); }},
        {"EditCustomLabel", [](TfrmCarTracker& m, QAction*) { m.EditCustomLabel(); }},
        {"SetIndividualCustomFont", [](TfrmCarTracker& m, QAction*) { m.SetIndividualCustomFont(); }},
        {"DeleteCustomLabel", [](TfrmCarTracker& m, QAction*) { m.DeleteCustomLabel(); }},
        {"mnuGPSLocationClick", [](TfrmCarTracker& m, QAction*) { m.mnuGPSLocationClick(); }},
    };
    QHash<QString, TMenuTable::TCommand> commands;
    // Each entry binds this form to its function pointer, so the commands must not be run after
    // the form is gone. Inserting a name twice would replace the first entry, so handler names
    // have to be unique.
    for (const auto& [name, run] : handlers)
        commands.insert(QString::fromLatin1(name), [this, run = run](QAction* a) { run(*this, a); });
    m_menu.connectCommands(commands);
}
