/*
 * Turns a competitor's telemetry into table cells and holds the colour bands for the gauges. A
 * cell is made in two steps: TelemetryCellText formats the value for a column title, and
 * TelemetryCellPaint parses that text back to choose colours and shapes, so thresholds apply to
 * the rounded number on screen. The two must therefore agree on titles, on the dash for no value
 * and on the slash in P2P texts. The remaining functions convert a typed refresh rate and map
 * speed, RPM and status to display colours.
 */
#include "telemetry/TelemetryCells.h"

#include "shell/ProgramOptions.h"
#include "shell/PopupSupport.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <cmath>

namespace {

// Pressures arrive in bar: 2.0 bar shows as 29.0 psi.
constexpr double kPsiPerBar = 14.5038;
// The US gallon: 10 litres show as 2.64.
constexpr double kLitresPerGallon = 3.7854118;

QString fixed(double value, int decimals)
{
    return popups::FixedText(value, decimals);
}

// The order FL, FR, RL, RR is shared with the pressure array in TelemetryCellText and with the
// TPMin and TPMax limits; changing it here alone would mix up the wheels. Whole titles are
// compared, so the temperature column FLT gives -1.
int tyreIndex(const QString& title)
{
    static const char* const kTitles[] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < 4; ++i) {
        if (title == QLatin1String(kTitles[i]))
            return i;
    }
    return -1;
}

// The team-car rule: the first car of TeamCars gets the team colour and the
// bigger (and bold) font, any other listed car the highlight colour.
void applyTeamCar(TCellStyle& st, const TCompetitorInfo* c)
{
    if (!c || TeamCars.isEmpty())
        return;
    // Commas around both the list and the number make whole entries match: with TeamCars 12,7 car
    // 12 is found at 0 and gets the team style, car 7 at 3 gets the highlight, and car 2 isn't
    // found.
    const QString list = QLatin1Char(',') + TeamCars + QLatin1Char(',');
    const int at = list.indexOf(QLatin1Char(',') + c->CarNumber + QLatin1Char(','));
    if (at < 0)
        return;
    if (at == 0) {
        st.Brush = TeamCarColor;
        st.GrowPoints = TeamGrowFont;
        st.Bold = TeamBoldFont;
    } else {
        st.Brush = HighlightColor;
    }
}

} // namespace

bool TelemetrySourceKnown(const TTelemetryData& s)
{
    return s.Source == QLatin1String("LoA") || s.Source == QLatin1String("X2") || s.Source == QLatin1String("KESTRA");
}

// Three outcomes: a text, a dash when the source isn't known, or nullopt for no text at all, which
// covers unknown titles and the Max columns without a known source. The car number comes before
// the source test, so it shows even for a car without telemetry.
std::optional<QString> TelemetryCellText(const QString& title, const TCompetitorInfo& c, const TTelemetryOptions& o,
                                         double nowDays)
{
    if (title == QLatin1String("Car"))
        return c.CarNumber;
    const TTelemetryData& s = c.Telemetry;
    if (!TelemetrySourceKnown(s)) {
        if (title.startsWith(QLatin1String("Max")))
            return std::nullopt;
        return QStringLiteral("-");
    }
    if (title == QLatin1String("P"))
        return QString::number(c.Rank);
    if (title == QLatin1String("P+"))
        return QString::number(c.ProjectedLapPosition);
    if (title == QLatin1String("TOD"))
        return FormatColumnTime(3, s.TimeOfDayMs / 1000.0);
    if (title == QLatin1String("Distance"))
        return fixed(s.Distance, 0);
    if (title == QLatin1String("Speed"))
        return fixed(s.Speed, 0);
    if (title == QLatin1String("RPM"))
        return fixed(s.RPM, 0);
    if (title == QLatin1String("Gear"))
        return fixed(s.Gear, 0);
    if (title == QLatin1String("Brake"))
        return fixed(s.Brake, 0);
    if (title == QLatin1String("Throttle"))
        return fixed(s.Throttle, 0);
    if (title == QLatin1String("Steering"))
        return fixed(s.Steering, 3);
    if (title == QLatin1String("FuelUsed"))
        return fixed(o.Metric ? s.FuelUsed : s.FuelUsed / kLitresPerGallon, 2);
    if (title == QLatin1String("Tire"))
        return s.TyreType;
    // One decimal in psi, two in bar. TelemetryCellPaint compares this shown number with the
    // limits, so they have to be in the same unit.
    if (const int t = tyreIndex(title); t >= 0) {
        const double bar[] = {s.FLP, s.FRP, s.RLP, s.RRP};
        return o.PressureInPsi ? fixed(bar[t] * kPsiPerBar, 1) : fixed(bar[t], 2);
    }
    if (title == QLatin1String("FLT"))
        return fixed(s.FLT, 1);
    if (title == QLatin1String("FRT"))
        return fixed(s.FRT, 1);
    if (title == QLatin1String("RLT"))
        return fixed(s.RLT, 1);
    if (title == QLatin1String("RRT"))
        return fixed(s.RRT, 1);
    if (title == QLatin1String("P2P")) {
        // The slash is also a signal: TelemetryCellPaint turns a cell red when its text contains
        // one.
        if (s.OTStatus)
            return fixed(s.OTEvent, 0) + QLatin1Char('/') + fixed(s.OTRemain, 0);
        return fixed(s.OTRemain, 0);
    }
    // Two of the known sources show their own name; for the third the cell holds SC1 as a whole
    // number.
    if (title == QLatin1String("Status")) {
        if (s.Source == QLatin1String("LoA") || s.Source == QLatin1String("X2"))
            return s.Source;
        return fixed(s.SC1, 0);
    }
    if (title == QLatin1String("MaxSpeed"))
        return fixed(s.MaxSpeed, 3);
    if (title == QLatin1String("MaxRPM"))
        return fixed(s.MaxRPM, 0);
    if (title == QLatin1String("Alt"))
        return fixed(s.GPSAltitude, 2);
    if (title == QLatin1String("Lat"))
        return fixed(s.GPSLatitude, 7);
    if (title == QLatin1String("Long"))
        return fixed(s.GPSLongitude, 7);
    if (title == QLatin1String("Freq.")) {
        // Both times are in days, hence 86400 seconds per day: 300 samples in 30 seconds give
        // 10.0.
        const double seconds = (nowDays - s.CountStart) * 86400.0;
        // Written as a negation so that NaN gives a dash too, along with zero or negative spans.
        if (!(seconds > 0))
            return QStringLiteral("-");
        return fixed(s.SampleCount / seconds, 1);
    }
    return std::nullopt;
}

// A dash, unreadable text and non-finite numbers count as 0, so a caller that must tell no value
// from a real zero has to look at the text.
double TelemetryCellValue(const QString& text)
{
    double v = 0;
    if (text == QLatin1String("-") || !TryParseDouble(text, v) || !std::isfinite(v))
        return 0;
    return v;
}

// Row shading comes first, then the team or highlight colour, then the column's own warning, so a
// later rule overrides an earlier one. Last, the font is matched to the final background unless
// the column cleared contrast.
TTelemetryCellPaint TelemetryCellPaint(const QString& title, const QString& text, const TCompetitorInfo* c, int row,
                                       const QRect& cell, const TTelemetryOptions& o)
{
    TTelemetryCellPaint p;
    TCellStyle& st = p.Style;
    st.Text = text;
    st.FontColor = o.GridFontColor;
    st.Align = TCellAlign::Right;
    // At least 1, as it is a divisor. With 2, rows 1 and 2 are plain, 3 and 4 shaded, 5 and 6
    // plain again.
    const int shade = std::max(1, RowsToShade);
    st.Brush = ((row - 1) / shade) % 2 == 1 ? ShadedColor : o.GridColor;
    // Must stay ahead of the columns below: the Tire branch reads the first character without a
    // check.
    if (text.isEmpty())
        return p;
    const double value = TelemetryCellValue(text);
    bool contrast = true;

    if (title == QLatin1String("Speed")) {
        applyTeamCar(st, c);
        const QString status = c ? c->Status : QString();
        // Only an active car gets the slow-speed colours. Other cars get a letter after the number
        // instead, P after a space in the pit, else the first letter of the status. A speed of 9.6
        // is shown as 10 and so turns yellow, not red.
        if (status == QLatin1String("Active")) {
            if (value < 10)
                st.Brush = clRed;
            else if (value < 50)
                st.Brush = clYellow;
        } else if (status.toUpper() == QLatin1String("IN PIT")) {
            st.Text += QLatin1String(" P");
        } else if (!status.isEmpty()) {
            st.Text += status.at(0);
        }
    } else if (title == QLatin1String("RPM")) {
        applyTeamCar(st, c);
        if (value < 1000)
            st.Brush = clRed;
        else if (value < 3000)
            st.Brush = clYellow;
    } else if (title == QLatin1String("Car")) {
        applyTeamCar(st, c);
        st.Align = TCellAlign::Center;
    } else if (title == QLatin1String("Throttle")) {
        st.Frame = true;
        p.Shape = TTelemetryShape::Bar;
        // A cell 80 pixels wide at 25 percent gets a bar of 20; a negative value gives no bar.
        const int w = int(std::lround(cell.width() * value / 100.0));
        p.Bar = QRect(cell.left(), cell.top(), std::max(0, w), cell.height());
        p.ShapeColor = value > 50 ? clLime : clGreen;
        p.Transparent = true;
        contrast = false;
    } else if (title == QLatin1String("Brake")) {
        st.Frame = true;
        p.Shape = TTelemetryShape::Bar;
        // Drawn from the right edge, never beyond the left one.
        const int w = std::clamp(int(std::lround(cell.width() * value / 100.0)), 0, cell.width());
        // With the cell's left at 100, a width of 80 and a value of 25, w is 20 and the bar covers
        // 160 up to 180.
        p.Bar = QRect(cell.left() + cell.width() - w, cell.top(), w, cell.height());
        p.ShapeColor = value > 50 ? clRed : value > 10 ? clYellow : clWhite;
        p.Transparent = true;
        contrast = false;
    } else if (title == QLatin1String("Steering")) {
        st.Frame = true;
        st.Align = TCellAlign::Center;
        // The text changes to percent, while the triangle still uses the parsed fraction: 0.25
        // shows as 25.
        st.Text = fixed(value * 100, 0);
        p.Shape = TTelemetryShape::Triangle;
        const int hw = cell.width() / 2;
        const int cx = cell.left() + hw;
        // The base is the cell's vertical centre line and the tip points left for positive values,
        // as on the gauge: in a cell 80 wide starting at 0, a value of 0.25 puts the tip at 30.
        p.Triangle = {QPoint(cx, cell.top()), QPoint(cx, cell.top() + cell.height()),
                      QPoint(cx - int(std::lround(hw * value)), cell.top() + cell.height() / 2)};
        p.ShapeColor = value > 0 ? clLime : value < 0 ? clRed : clWhite;
        p.Transparent = true;
        contrast = false;
    } else if (title == QLatin1String("Tire")) {
        st.Align = TCellAlign::Center;
        contrast = false;
        popups::TireLetterColors(text.at(0), clSilver, st.Brush, st.FontColor);
    } else if (title == QLatin1String("Status")) {
        st.Align = TCellAlign::Center;
        contrast = false;
        if (text == QLatin1String("LoA")) {
            st.Brush = clNavy;
            st.FontColor = clWhite;
        } else if (text == QLatin1String("X2")) {
            st.Brush = clBlack;
            st.FontColor = clWhite;
        } else {
            st.Brush = clWhite;
            st.FontColor = clBlack;
        }
    } else if (const int t = tyreIndex(title); t >= 0) {
        applyTeamCar(st, c);
        // Compared with the number as shown (bar, or psi).
        if (text != QLatin1String("-")) {
            // The dash is excluded because it parses as 0 and would look like a pressure below the
            // minimum.
            if (value < o.TPMin[size_t(t)])
                st.Brush = clRed;
            else if (value > o.TPMax[size_t(t)])
                st.Brush = clYellow;
        }
    } else {
        applyTeamCar(st, c);
        if (text.contains(QLatin1Char('/')))
            st.Brush = clRed;
        // A coordinate that parses to exactly 0, such as 0.0000000, is flagged; the dash parses to
        // 0 as well but is left alone.
        if (text.size() > 2 && (title == QLatin1String("Lat") || title == QLatin1String("Long"))
            && text != QLatin1String("-") && value == 0)
            st.Brush = clRed;
    }
    if (contrast)
        st.FontColor = ContrastTextColor(st.Brush, st.FontColor);
    return p;
}

// Converts a rate in Hz to whole milliseconds: 4 gives 250, 400 gives 2.5 and so 2. Zero, negative
// or unreadable entries give nullopt. Very high rates are held at 1 ms, and very low ones at the
// largest signed 32-bit value.
std::optional<quint32> TelemetryRefreshInterval(const QString& entry)
{
    const std::optional<double> hz = popups::ReadNumber(entry);
    if (!hz || !(*hz > 0))
        return std::nullopt;
    // nearbyint rounds halves to the even neighbour.
    const double ms = std::nearbyint(1000.0 / *hz);
    if (ms < 1)
        return 1u;
    return quint32(std::min(ms, 2147483647.0));
}

// The limits are exclusive, so exactly 200 still belongs to the band below. Neighbouring bands
// above 50 swap the same two colours, which keeps the needle visible in each.
TGaugeColors SpeedGaugeColors(double p)
{
    if (p > 200)
        return {clLime, clGreen};
    if (p > 100)
        return {clGreen, clLime};
    if (p > 50)
        return {clLime, clGreen};
    if (p > 5)
        return {clYellow, clRed};
    return {clRed, clYellow};
}

// Exactly 1000 is still red, and exactly 10000 still green.
TGaugeColors RpmGaugeColors(double p)
{
    if (p > 10000)
        return {clLime, clGreen};
    if (p > 1000)
        return {clGreen, clLime};
    return {clRed, clYellow};
}

// Speed matters only for an active car, with the same limit of 10 as the table's red Speed cell.
// The pit status is matched in any letter case, Active only as written.
TColor TelemDisplayColor(const QString& status, double speedPosition)
{
    if (status != QLatin1String("Active"))
        return status.toUpper() == QLatin1String("IN PIT") ? clBlue : clNavy;
    return speedPosition < 10 ? clRed : clBlack;
}
