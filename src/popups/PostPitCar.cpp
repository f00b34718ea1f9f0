/*
 * Runs the tool window for two post-pit rows, each a start, range and end, and a per-car fuel
 * calculator. Edits act when editing finishes: the first row writes the session's pit stop globals
 * and team list, while the second row stays in its boxes until PostPitSecondCar copies it out. The
 * calculator works on the box texts; SelectCar fills them from a competitor's record and
 * btnApplyClick writes them back, converting units when the session is metric. Marker colour and
 * size come from the map through PostPitMapHooks, whose entries are tested before each call. Each
 * show event reloads the window through FormShow.
 */
#include "popups/PostPitCar.h"

#include "shell/Shell.h"
#include "shell/ProgramOptions.h"
#include "shell/StartupWindows.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shell/PopupSupport.h"
#include "util/NumberText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <optional>
#include <utility>

// A QPointer becomes null by itself when the widget is destroyed, so the null tests in
// PostPitSecondCar and in the menu command also hold after the window has gone.
QPointer<TfrmPostPitCar> frmPostPitCar;

namespace {

// Litres = gallons * 3.7854118, so 70 litres are about 18.492 gallons.
constexpr double kLitresPerGallon = 3.7854118;
// Miles per gallon and litres per 100 km are reciprocal, so the same constant divided by either
// gives the other: 235.2146 / 40 is about 5.88, and 235.2146 / 5.88 is about 40. A zero has to be
// caught before the division.
constexpr double kMpgToLitresPer100Km = 235.214584327527241;

using popups::FixedText;
using popups::GeneralText;
using popups::ReadNumber;

// A division that fails for a zero divisor, as the fuel calculator's do.
std::optional<double> divide(double a, double b)
{
    // The empty result lets economyRow stop its chain of results instead of writing an infinity
    // into a box.
    if (b == 0)
        return std::nullopt;
    return a / b;
}

// The calculator reads its values back from the boxes, so this rounding carries on: 0.42517 is
// shown, and later read, as 0.425.
QString fuelText(double value)
{
    return FixedText(value, 3);
}

// The conversion error of an entry that is not a number.
void conversionError(const QLineEdit* edit, const QString& field)
{
    // An entry of abc in the capacity box gives: 'abc' is not a valid floating point value
    // (Capacity).
    lv::ShowMessage(QLatin1Char('\'') + edit->text() + QStringLiteral("' is not a valid floating point value (") + field
                        + QLatin1Char(')'),
                    lv::MessageKind::Error);
}

// A combo box that runs a callback just before its list opens, so the list can be built from the
// current competitors each time instead of being kept up to date.
class TDropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onDropDown;
    void showPopup() override
    {
        // The callback has to run before the base class opens the popup, which shows the items
        // present at that moment.
        if (onDropDown)
            onDropDown();
        QComboBox::showPopup();
    }
};

// The divisor for turning stored times back into box values; an unset or negative resolution
// counts as 1, so FormShow never divides by zero.
int32_t resolution()
{
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

} // namespace

// One shared set of hooks, returned by reference so that another module can fill it in; it is
// created on the first call and lives until the program ends.
TPostPitMapHooks& PostPitMapHooks()
{
    static TPostPitMapHooks hooks;
    return hooks;
}

// Copies the second row as it stands in the boxes. The start and range are unparsed text, so the
// caller must cope with entries that are not numbers; without a window the result is a
// default-constructed record.
TPostPitSecondCar PostPitSecondCar()
{
    TPostPitSecondCar car;
    if (!frmPostPitCar)
        return car;
    car.Car = frmPostPitCar->edtPostPit2Car->text().trimmed();
    car.Start = frmPostPitCar->edtPostPit2Start->text();
    car.Range = frmPostPitCar->edtPostPit2Range->text();
    car.Color = frmPostPitCar->shpPPS2->Color;
    return car;
}

// A round colour marker that reports mouse presses through a signal and leaves their meaning to
// the window. Its Color is also the stored value for the second car, read by PostPitSecondCar.
TPostPitShape::TPostPitShape(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
}

void TPostPitShape::setColor(TColor color)
{
    Color = color;
    update();
}

void TPostPitShape::setMarkerWidth(int width)
{
    // Keeps the marker visible and the window's layout usable whatever size the map reports: 0
    // becomes 2 and 500 becomes 200.
    width = std::clamp(width, 2, 200);
    setFixedSize(width, width);
}

void TPostPitShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(popups::ToQColor(Color));
    p.setPen(Qt::black);
    // The rectangle is one pixel smaller to the right and below, so the outline is not cut off at
    // the widget's edge.
    p.drawEllipse(rect().adjusted(0, 0, -1, -1));
}

void TPostPitShape::mousePressEvent(QMouseEvent* event)
{
    // The global position goes with the signal because the popup menu is placed in screen
    // coordinates.
    Q_EMIT pressed(event->button(), event->globalPosition().toPoint());
    event->accept();
}

TfrmPostPitCar::TfrmPostPitCar(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmPostPitCar"));
    setWindowTitle(QStringLiteral("Post Pit Car"));

    auto* grid = new QGridLayout(this);
    // Takes the member pointer by reference, so a single call creates the box, stores it in its
    // member and returns it for the layout.
    const auto edit = [this](QLineEdit*& e, const char* name, const QString& text = {}) {
        e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    const auto label = [this](const QString& text) { return new QLabel(text, this); };

    int row = 0;
    grid->addWidget(label(QStringLiteral("Team Car")), row, 0);
    grid->addWidget(label(QStringLiteral("Post Pit Time")), row, 1);
    grid->addWidget(label(QStringLiteral("Range")), row, 2);
    grid->addWidget(label(QStringLiteral("End")), row, 3);
    ++row;
    grid->addWidget(edit(edtPostPitCar, "edtPostPitCar"), row, 0);
    grid->addWidget(edit(edtPostPitStart, "edtPostPitStart"), row, 1);
    grid->addWidget(edit(edtPostPitRange, "edtPostPitRange"), row, 2);
    grid->addWidget(edit(edtPostPitEnd, "edtPostPitEnd"), row, 3);
    shpPPS = new TPostPitShape(this);
    shpPPS->setObjectName(QStringLiteral("shpPPS"));
    grid->addWidget(shpPPS, row, 4);
    auto* labPPS = label(QStringLiteral("Post Pit Car"));
    labPPS->setObjectName(QStringLiteral("labPPS"));
    grid->addWidget(labPPS, row, 5);
    ++row;
    grid->addWidget(label(QStringLiteral("Post Pit Car")), row, 0);
    grid->addWidget(label(QStringLiteral("Post Pit Time")), row, 1);
    grid->addWidget(label(QStringLiteral("Range")), row, 2);
    grid->addWidget(label(QStringLiteral("End")), row, 3);
    ++row;
    grid->addWidget(edit(edtPostPit2Car, "edtPostPit2Car"), row, 0);
    grid->addWidget(edit(edtPostPit2Start, "edtPostPit2Start"), row, 1);
    grid->addWidget(edit(edtPostPit2Range, "edtPostPit2Range"), row, 2);
    grid->addWidget(edit(edtPostPit2End, "edtPostPit2End"), row, 3);
    shpPPS2 = new TPostPitShape(this);
    shpPPS2->setObjectName(QStringLiteral("shpPPS2"));
    grid->addWidget(shpPPS2, row, 4);
    auto* label1 = label(QStringLiteral("Post Pit Car"));
    label1->setObjectName(QStringLiteral("Label1"));
    grid->addWidget(label1, row, 5);
    ++row;

    auto* labCustomCar = label(QStringLiteral("Car #"));
    labCustomCar->setObjectName(QStringLiteral("labCustomCar"));
    grid->addWidget(labCustomCar, row, 0);
    // The combo's list is filled when it opens.
    auto* combo = new TDropDownCombo(this);
    // Safe to capture this: the combo is a child of the window and is destroyed with it.
    combo->onDropDown = [this] { cbxCarNumberDropDown(); };
    cbxCarNumber = combo;
    cbxCarNumber->setObjectName(QStringLiteral("cbxCarNumber"));
    cbxCarNumber->setEditable(true);
    // FormShow compares against this exact text to tell that no car was chosen yet, so the two
    // strings must stay the same.
    cbxCarNumber->setEditText(QStringLiteral("Select Car"));
    grid->addWidget(cbxCarNumber, row, 1);
    btnApply = new QPushButton(QStringLiteral("Apply"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    grid->addWidget(btnApply, row, 3);
    ++row;
    grid->addWidget(label(QStringLiteral("Capacity")), row, 0);
    grid->addWidget(label(QStringLiteral("Used")), row, 1);
    grid->addWidget(label(QStringLiteral("Available")), row, 2);
    ++row;
    grid->addWidget(edit(edtCustomFuelCapacity, "edtCustomFuelCapacity"), row, 0);
    grid->addWidget(edit(edtCustomFuelUsed, "edtCustomFuelUsed"), row, 1);
    grid->addWidget(edit(edtCustomFuelAvailable, "edtCustomFuelAvailable"), row, 2);
    ++row;
    labMPG = label(QStringLiteral("MPG"));
    labMPG->setObjectName(QStringLiteral("labMPG"));
    labGPL = label(QStringLiteral("gal/Lap"));
    labGPL->setObjectName(QStringLiteral("labGPL"));
    labLPT = label(QStringLiteral("Laps/Tank"));
    labLPT->setObjectName(QStringLiteral("labLPT"));
    grid->addWidget(labMPG, row, 1);
    grid->addWidget(labGPL, row, 2);
    grid->addWidget(labLPT, row, 3);
    ++row;
    grid->addWidget(label(QStringLiteral("Green")), row, 0);
    grid->addWidget(edit(edtCustomGreenEconomy, "edtCustomGreenEconomy", QStringLiteral("0.000")), row, 1);
    grid->addWidget(edit(edtCustomGreenPerLap, "edtCustomGreenPerLap", QStringLiteral("0.000")), row, 2);
    grid->addWidget(edit(edtCustomGreenPerTank, "edtCustomGreenPerTank", QStringLiteral("00.00")), row, 3);
    ++row;
    grid->addWidget(label(QStringLiteral("Yellow")), row, 0);
    grid->addWidget(edit(edtCustomYellowEconomy, "edtCustomYellowEconomy", QStringLiteral("0.000")), row, 1);
    grid->addWidget(edit(edtCustomYellowPerLap, "edtCustomYellowPerLap", QStringLiteral("0.000")), row, 2);
    grid->addWidget(edit(edtCustomYellowPerTank, "edtCustomYellowPerTank", QStringLiteral("00.00")), row, 3);

    ppmPPS = new QMenu(this);
    ppmPPS->setObjectName(QStringLiteral("ppmPPS"));
    QAction* width = ppmPPS->addAction(QStringLiteral("Set Width"));
    width->setObjectName(QStringLiteral("mnuSetWidth"));
    connect(width, &QAction::triggered, this, [this] { SetPPSWidth(); });
    QAction* color = ppmPPS->addAction(QStringLiteral("Set Color"));
    color->setObjectName(QStringLiteral("mnuSetColor"));
    connect(color, &QAction::triggered, this, [this] { SetColor(); });
    for (QLabel* l : {labPPS, label1}) {
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(l, &QWidget::customContextMenuRequested, this, [this, l](const QPoint& pos) {
            ppmPPS->popup(l->mapToGlobal(pos));
        });
    }
    // The shape is captured by value in each connection, so shapePressed knows which of the two
    // markers was pressed.
    for (TPostPitShape* s : {shpPPS, shpPPS2}) {
        connect(s, &TPostPitShape::pressed, this,
                [this, s](Qt::MouseButton button, const QPoint& at) { shapePressed(s, button, at); });
    }

    // The edits act when they lose the focus (or on Enter).
    for (QLineEdit* e : {edtPostPitCar, edtPostPitStart, edtPostPitRange, edtPostPitEnd, edtPostPit2Start,
                         edtPostPit2Range, edtPostPit2End})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { UpdateSettings(e); });
    // Here and below the sender box is passed on because it decides which values are inputs and
    // which are worked out. Setting a box's text from code does not emit editingFinished, so the
    // handlers do not trigger one another.
    for (QLineEdit* e : {edtCustomFuelCapacity, edtCustomFuelUsed, edtCustomFuelAvailable})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { SetCustomFuelAvailable(e); });
    for (QLineEdit* e : {edtCustomGreenEconomy, edtCustomGreenPerLap, edtCustomGreenPerTank, edtCustomYellowEconomy,
                         edtCustomYellowPerLap, edtCustomYellowPerTank})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { setCustomGreenEconomy(e); });
    // The activated signal comes only from the user's choice, so refilling the list or setting the
    // text in code does not load a car.
    connect(cbxCarNumber, &QComboBox::activated, this, [this] { SelectCar(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
}

// Handles three kinds of entry: the team car, which moves to the front of TeamCars; an end, which
// works out the range; and a start or range, which works out the end. With start 30 and range 5
// the end becomes 35; changing the end to 38 makes the range 8.
void TfrmPostPitCar::UpdateSettings(QLineEdit* sender)
{
    if (sender == edtPostPitCar) {
        const QString number = edtPostPitCar->text().trimmed();
        // An empty entry names no car: the list stays.
        if (number.isEmpty())
            return;
        // Commas at both ends let every number be searched for with its separators, so 4 does not
        // match inside 24.
        QString list = QLatin1Char(',') + TeamCars + QLatin1Char(',');
        const QString needle = QLatin1Char(',') + number + QLatin1Char(',');
        const qsizetype at = list.indexOf(needle);
        if (at >= 0)
            list.replace(at, needle.size(), QStringLiteral(","));
        // With TeamCars 7,24,31 and an entry of 24, the match is cut down to one comma, leaving
        // ,7,31, and the new list is 24,7,31, before NormalizeTeamCars gets it.
        TeamCars = NormalizeTeamCars(number + list);
        if (Shell())
            Shell()->TeamCarsChanged();
        return;
    }
    // Chooses the row by its sender; both rows share the arithmetic below, but only the first
    // row's boxes write PitStopTime and PitStopRange.
    const bool second = sender == edtPostPit2Start || sender == edtPostPit2Range || sender == edtPostPit2End;
    QLineEdit* start = second ? edtPostPit2Start : edtPostPitStart;
    QLineEdit* range = second ? edtPostPit2Range : edtPostPitRange;
    QLineEdit* end = second ? edtPostPit2End : edtPostPitEnd;
    // The start is needed in every case, so without a readable one nothing is changed and no
    // message appears.
    const std::optional<double> s = ReadNumber(start->text());
    if (!s)
        return;
    if (sender == end) {
        const std::optional<double> e = ReadNumber(end->text());
        if (e)
            range->setText(GeneralText(*e - *s));
        return;
    }
    const std::optional<double> r = ReadNumber(range->text());
    if (!r)
        return;
    // Stored as the entry times 1000 times the resolution, cut toward zero: 32.5 at a resolution
    // of 10 becomes 325000. FormShow does the reverse.
    if (sender == edtPostPitStart)
        PitStopTime = FloatToInt32(std::trunc(*s * 1000.0 * LiveSessionInfo.TimeResolution));
    else if (sender == edtPostPitRange)
        PitStopRange = FloatToInt32(std::trunc(*r * 1000.0 * LiveSessionInfo.TimeResolution));
    end->setText(GeneralText(*r + *s));
}

// Keeps capacity = used + available. An edit of the available box works out the used one and
// reports unreadable entries; any other sender works out the available amount and stays silent.
// Capacity 18 with 12.5 available gives 5.500 used.
void TfrmPostPitCar::SetCustomFuelAvailable(QLineEdit* sender)
{
    if (sender == edtCustomFuelAvailable) {
        const std::optional<double> c = ReadNumber(edtCustomFuelCapacity->text());
        if (!c)
            return conversionError(edtCustomFuelCapacity, QStringLiteral("Capacity"));
        const std::optional<double> a = ReadNumber(edtCustomFuelAvailable->text());
        if (!a)
            return conversionError(edtCustomFuelAvailable, QStringLiteral("Available"));
        edtCustomFuelUsed->setText(fuelText(*c - *a));
        return;
    }
    const std::optional<double> c = ReadNumber(edtCustomFuelCapacity->text());
    const std::optional<double> u = ReadNumber(edtCustomFuelUsed->text());
    if (c && u)
        edtCustomFuelAvailable->setText(fuelText(*c - *u));
}

// Entry point for all six economy boxes. It makes sure the capacity is readable before economyRow,
// which relies on that, and picks the green or yellow row from the sender.
void TfrmPostPitCar::setCustomGreenEconomy(QLineEdit* sender)
{
    const std::optional<double> capacity = ReadNumber(edtCustomFuelCapacity->text());
    if (!capacity) {
        lv::ShowMessage(QStringLiteral("Enter Fuel Capacity."));
        return;
    }
    const bool green = sender == edtCustomGreenEconomy || sender == edtCustomGreenPerLap || sender == edtCustomGreenPerTank;
    economyRow(sender, green);
}

// Works out the other two boxes of a row from the one edited. With Metric off, a track length of
// 2.5 and a capacity of 18, an economy of 5 gives 0.5 per lap and 36 laps per tank.
void TfrmPostPitCar::economyRow(QLineEdit* sender, bool green)
{
    QLineEdit* economy = green ? edtCustomGreenEconomy : edtCustomYellowEconomy;
    QLineEdit* perLap = green ? edtCustomGreenPerLap : edtCustomYellowPerLap;
    QLineEdit* perTank = green ? edtCustomGreenPerTank : edtCustomYellowPerTank;
    const double L = LiveTrackData.TrackLength;
    // Dereferenced without a test: setCustomGreenEconomy has already read this same box
    // successfully, and a new caller must do so too.
    const double C = *ReadNumber(edtCustomFuelCapacity->text());
    const std::optional<double> entry = ReadNumber(sender->text());
    if (!entry)
        return;
    const double v = *entry;
    // Each result is written as it is worked out; a failing division stops there.
    const auto put = [](QLineEdit* edit, std::optional<double> value) {
        if (value)
            edit->setText(fuelText(*value));
        return value.has_value();
    };
    if (sender == economy) {
        if (v <= 0)
            return;
        if (green && LiveSessionInfo.Metric) {
            // Litres per 100 km to miles per gallon; the capacity is in litres, the fuel per lap in gallons.
            const double mpg = 378.54118 / v / 1.609344;
            // An entry of 40 gives 378.54118 / 40 / 1.609344, about 5.880 miles per gallon.
            lv::ShowMessage(sender->text() + QStringLiteral("L/100Km=") + FixedText(mpg, 3) + QStringLiteral("mpg"));
            const std::optional<double> lap = divide(L, mpg);
            if (put(perLap, lap))
                put(perTank, divide(C / kLitresPerGallon, *lap));
            return;
        }
        // The unrounded value is kept for the next division. With a track length of 0 the fuel per
        // lap is written as 0.000, the second division fails and the laps per tank stay as they
        // were.
        const std::optional<double> lap = divide(L, v);
        if (put(perLap, lap))
            put(perTank, divide(C, *lap));
    } else if (sender == perLap) {
        if (v <= 0)
            return;
        if (put(economy, divide(L, v)))
            put(perTank, divide(C, v));
    } else if (sender == perTank) {
        // From laps per tank back to the economy: 2.5 * 36 / 18 = 5, then 18 / 36 = 0.5 per lap. A
        // capacity of 0 fails the first division, so neither box changes.
        if (put(economy, divide(L * v, C)))
            put(perLap, divide(C, v));
    }
}

void TfrmPostPitCar::cbxCarNumberDropDown()
{
    // Clearing an editable combo and adding its first item both change the edit text, so what the
    // user typed is saved here and put back at the end.
    const QString text = cbxCarNumber->currentText();
    cbxCarNumber->clear();
    const ArrayOfCompetitors& cars = std::as_const(LiveCompetitors);
    for (int32_t i = 0; i < cars.length(); ++i)
        cbxCarNumber->addItem(cars[i].CarNumber);
    cbxCarNumber->setEditText(text);
}

// Loads the named car's fuel figures into the calculator; a negative index leaves the boxes alone.
// The record holds gallons and miles per gallon, which are converted for a metric session.
void TfrmPostPitCar::SelectCar()
{
    const int32_t i = FindOrAddCompetitor(cbxCarNumber->currentText().trimmed(), -1, false);
    if (i < 0)
        return;
    const TCompetitorInfo& c = std::as_const(LiveCompetitors)[i];
    const bool metric = LiveSessionInfo.Metric;
    const double scale = metric ? kLitresPerGallon : 1.0;
    // A car without an economy shows 0 in litres per 100 km too.
    const auto economy = [metric](double mpg) { return metric ? (mpg != 0 ? kMpgToLitresPer100Km / mpg : 0.0) : mpg; };
    edtCustomFuelCapacity->setText(fuelText(c.FuelCapacity * scale));
    // Laps is used as an index into LapTimes, so it is checked against both ends first.
    if (c.Laps >= 0 && c.Laps < c.LapTimes.length())
        edtCustomFuelUsed->setText(fuelText(std::as_const(c.LapTimes)[c.Laps].FuelUsedSincePit * scale));
    edtCustomGreenEconomy->setText(fuelText(economy(c.FuelEconomyGreen)));
    edtCustomYellowEconomy->setText(fuelText(economy(c.FuelEconomyYellow)));
    // These calls read the box texts, not the record, so they must follow the lines that fill
    // capacity, used fuel and economies.
    SetCustomFuelAvailable(edtCustomFuelUsed);
    setCustomGreenEconomy(edtCustomGreenEconomy);
    setCustomGreenEconomy(edtCustomYellowEconomy);
}

// Writes the calculator back to the competitor's record, the reverse of SelectCar. The fields are
// read and stored one after another, so an unreadable entry ends the work with a message while the
// fields before it are already stored.
void TfrmPostPitCar::btnApplyClick()
{
    // An empty box counts as zero here instead of being reported as a conversion error.
    for (QLineEdit* e : {edtCustomFuelCapacity, edtCustomFuelUsed, edtCustomGreenEconomy, edtCustomYellowEconomy}) {
        if (e->text().isEmpty())
            e->setText(QStringLiteral("0.00"));
    }
    const int32_t i = FindOrAddCompetitor(cbxCarNumber->currentText().trimmed(), -1, false);
    if (i < 0)
        return;
    const bool metric = LiveSessionInfo.Metric;
    const auto read = [](QLineEdit* e, const QString& field) {
        const std::optional<double> v = ReadNumber(e->text());
        if (!v)
            conversionError(e, field);
        return v;
    };
    TCompetitorInfo& c = LiveCompetitors[i];
    const std::optional<double> capacity = read(edtCustomFuelCapacity, QStringLiteral("Capacity"));
    if (!capacity)
        return;
    // The record stays in gallons whatever the display: 70 litres are stored as about 18.492.
    c.FuelCapacity = metric ? *capacity / kLitresPerGallon : *capacity;
    const std::optional<double> used = read(edtCustomFuelUsed, QStringLiteral("Used"));
    if (!used)
        return;
    if (c.Laps >= 0 && c.Laps < c.LapTimes.length())
        c.LapTimes[c.Laps].FuelUsedSincePit = metric ? *used / kLitresPerGallon : *used;
    // The tuple carries a pointer to the field, since a copied value would leave the record
    // unchanged. Green is stored before yellow is read.
    for (auto [edit, field, target] : {std::tuple{edtCustomGreenEconomy, QStringLiteral("Green"), &c.FuelEconomyGreen},
                                       std::tuple{edtCustomYellowEconomy, QStringLiteral("Yellow"), &c.FuelEconomyYellow}}) {
        const std::optional<double> v = read(edit, field);
        if (!v)
            return;
        // Litres per 100 km back to miles per gallon; an economy of 0 stays 0.
        *target = metric ? (*v != 0 ? kMpgToLitresPer100Km / *v : 0.0) : *v;
    }
}

// Reloads the window from the map hooks and session globals, so changes made elsewhere appear the
// next time it is shown.
void TfrmPostPitCar::FormShow()
{
    const TPostPitMapHooks& map = PostPitMapHooks();
    if (map.PostPitCarColor)
        shpPPS->setColor(map.PostPitCarColor());
    if (map.PostPitSize) {
        // The map's size is doubled to give the marker's width, so a size of 8 draws a circle 16
        // pixels wide.
        shpPPS->setMarkerWidth(2 * map.PostPitSize());
        shpPPS2->setMarkerWidth(2 * map.PostPitSize());
    }
    edtPostPitCar->setText(OwnCar.CarNumber);
    // Undoes the scaling of UpdateSettings: 325000 / 1000 / 10 shows as 32.5.
    const double start = PitStopTime / 1000.0 / resolution();
    const double range = PitStopRange / 1000.0 / resolution();
    edtPostPitStart->setText(GeneralText(start));
    edtPostPitRange->setText(GeneralText(range));
    edtPostPitEnd->setText(GeneralText(range + start));
    const QString car = cbxCarNumber->currentText();
    // Only an untouched combo falls back to the own car; a car chosen earlier stays selected when
    // the window is shown again.
    if (car.isEmpty() || car == QLatin1String("Select Car"))
        cbxCarNumber->setEditText(OwnCar.CarNumber);
    const bool metric = LiveSessionInfo.Metric;
    labMPG->setText(metric ? QStringLiteral("L/100Km") : QStringLiteral("mpg"));
    labGPL->setText(metric ? QStringLiteral("L/Lap") : QStringLiteral("gal/Lap"));
    labLPT->setText(QStringLiteral("Laps/Tank"));
    // Comes last because it looks up the car by the combo's text, which may have just been set
    // above.
    SelectCar();
}

void TfrmPostPitCar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TfrmPostPitCar::shapePressed(TPostPitShape* shape, Qt::MouseButton button, const QPoint& globalPos)
{
    // Remembered for any button, since SetColor runs later from the menu and has no other way to
    // know which marker was meant.
    ActiveShape = shape;
    if (button == Qt::RightButton)
        ppmPPS->popup(globalPos);
}

void TfrmPostPitCar::SetColor()
{
    // The first marker's colour belongs to the map: the hook changes it and the result is read
    // back. The second marker keeps its own colour, and it stays unchanged when AskColor returns
    // nothing.
    if (ActiveShape == shpPPS) {
        const TPostPitMapHooks& map = PostPitMapHooks();
        if (map.SetPPSColor)
            map.SetPPSColor();
        if (map.PostPitCarColor)
            shpPPS->setColor(map.PostPitCarColor());
    } else if (ActiveShape == shpPPS2) {
        if (const std::optional<TColor> c = popups::AskColor(this, shpPPS2->Color))
            shpPPS2->setColor(*c);
    }
}

// The setter hook takes no value, so the new size is read back afterwards; both markers share it.
void TfrmPostPitCar::SetPPSWidth()
{
    const TPostPitMapHooks& map = PostPitMapHooks();
    if (map.setPostPitSize)
        map.setPostPitSize();
    if (map.PostPitSize) {
        shpPPS->setMarkerWidth(2 * map.PostPitSize());
        shpPPS2->setMarkerWidth(2 * map.PostPitSize());
    }
}

// Only registers two callbacks: one creates the window when start-up asks for it, the other shows
// it from the menu. The command tests the pointer because it can be null when the item is chosen.
void RegisterPostPitWindow()
{
    SetStartupWindowCreate("frmPostPitCar", [] {
        frmPostPitCar = new TfrmPostPitCar();
        return static_cast<QWidget*>(frmPostPitCar.data());
    });
    SetWindowCommand(QStringLiteral("mnuPostPitSettings"), [] {
        if (frmPostPitCar) {
            frmPostPitCar->show();
            frmPostPitCar->raise();
        }
    });
}
