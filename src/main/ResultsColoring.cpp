/*
 * Works out how one cell of the results grid, its title row or the sections grid is drawn: text
 * without its marks, background, font colour, alignment and frame. A results cell goes through a
 * short-lived Painter, which lays down the row's background first, then lets the rule of the
 * column's key or title override it. The mark characters at or in the cell text select colours, so
 * the rules read them before they are stripped. The font is usually matched to the background
 * last, once the brush is final. The functions share the program's global session, competitor and
 * colour settings, and the heat colours need FillHeatMap to have loaded the scale.
 */
#include "main/ResultsColoring.h"

#include "shell/ProgramOptions.h"
#include "main/ResultsGridModel.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/ui/StringGrid.h"
#include "util/NumberText.h"

#include <QStringView>

#include <algorithm>
#include <cmath>

namespace {

// One step of the heat-map scale; FillHeatMap copies these into the global HeatMap that
// HeatMapColor searches.
struct HeatStep {
    // Percent faster (positive) or slower (negative) than the reference time. The steps must stay
    // in rising order, because the search stops at the first bound that reaches the value.
    double Bound;
    // Blue, green, red from the high byte down, so 0x0000FF is red and 0x00FFFF is yellow. The
    // colour literals in the rules below read the same way.
    TColor Color;
};

// The heat-map scale by rising bound: from far slower than the reference
// (red) through equal (purple) to far faster (dark green).
constexpr HeatStep kHeatSteps[] = {
    {-100.0, 0x0000FF}, {-10.0, 0x0045FF}, {-5.0, 0x008CFF}, {-2.0, 0x00A5FF}, {-1.0, 0x00D7FF},
    {-0.5, 0x00FFFF},   {-0.0000001, 0x800080}, {0.0, 0x98FB98}, {0.5, 0x32CD32}, {1.0, 0x00FF00},
    {2.0, 0x7FFF00},    {5.0, 0x9AFA00},  {10.0, 0x008000}, {100.0, 0x006400},
};

bool startsWith(const QString& s, QStringView prefix)
{
    return s.startsWith(prefix);
}

void removeFirst(QString& s, QChar c)
{
    // Only one occurrence goes; a second one stays in the text.
    const qsizetype i = s.indexOf(c);
    if (i >= 0)
        s.remove(i, 1);
}

// The grid's "Nr" column, column 2 where no column has that title.
int nrColumn(int titled)
{
    return titled < 0 ? 2 : titled;
}

// An "Nr" cell's car number: without its first "K" and first "C" markers.
QString carNumberOfCell(QString text)
{
    // One marker of each kind is dropped wherever it stands, so "KC12" and "K12" both give "12",
    // the form used to look up the competitor.
    removeFirst(text, QLatin1Char('K'));
    removeFirst(text, QLatin1Char('C'));
    return text.trimmed();
}

// The team car's row grows and may turn bold; the other team cars are highlighted.
void applyTeamCarLook(TCellStyle& s, const QString& number)
{
    switch (TeamCarRole(TeamCars, number)) {
    case TTeamCarRole::First:
        s.Brush = TeamCarColor;
        s.GrowPoints = TeamGrowFont;
        s.Bold = TeamBoldFont;
        break;
    case TTeamCarRole::Other:
        s.Brush = HighlightColor;
        break;
    case TTeamCarRole::None:
        break;
    }
}

// Unreadable numbers count as 0.
double readNumber(QStringView text)
{
    double v = 0;
    if (!TryParseDouble(text.trimmed(), v))
        return 0;
    return v;
}

// Ticks per millisecond. A missing or negative resolution counts as 1, which keeps the divisions
// by it in the heat map valid.
int32_t resolution(const TSessionInfo& s)
{
    return s.TimeResolution > 0 ? s.TimeResolution : 1;
}

// Feed time now: the displayed session's elapsed seconds in ticks.
double sessionTicks()
{
    // With 90.5 elapsed seconds and a resolution of 10 this gives 905000 ticks, the unit the
    // competitors' ElapsedTime and LastLapTime are compared in.
    return DisplaySessionInfo.ElapsedSeconds * 1000.0 * resolution(DisplaySessionInfo);
}

// Paints a single cell: run() sets up the row's look in s, then hands over to one rule that
// adjusts s and returns it. The rules depend on the title, car and brush that run() has prepared,
// so they cannot be called on their own.
class Painter {
public:
    Painter(const TResultsPaintContext& cx, int col, int row) : m_cx(cx), m_col(col), m_row(row) {}

    TCellStyle run();

private:
    void contrast() { s.FontColor = ContrastTextColor(s.Brush, s.FontColor); }
    void restore() { s.FontColor = m_cx.GridFontColor; }
    void frame() { s.Frame = true; }
    // The common ending: every "*" goes, contrast, right-aligned.
    TCellStyle finish()
    {
        // Rules that look for "*" must do so before they end here.
        s.Text.remove(QLatin1Char('*'));
        // Comes after each rule's choice of brush, since the font colour is derived from the
        // background.
        contrast();
        s.Align = TCellAlign::Right;
        return s;
    }
    // The ending for rules that keep their text and font colour as they are: only the alignment is
    // set, and any "*" left in the text stays.
    TCellStyle paint(TCellAlign align)
    {
        s.Align = align;
        return s;
    }
    TCellStyle ruleTire();
    TCellStyle rulePosition();
    TCellStyle ruleName();
    TCellStyle ruleFuelUsed();
    TCellStyle ruleNr();
    TCellStyle ruleStatus();
    TCellStyle ruleThisPit();
    TCellStyle ruleLST();
    TCellStyle ruleLapped();
    TCellStyle ruleLTR();
    TCellStyle ruleImp();
    TCellStyle rulePPlus();
    // Returns false without touching `out` when the column is not a heat-map column or the heat
    // map is off; true means `out` is the finished style.
    bool heatMapColumn(TCellStyle& out);
    TCellStyle ruleProj();
    TCellStyle ruleElapsedTime();
    TCellStyle ruleSection();

    // Held by reference, so the context must outlive the painter.
    const TResultsPaintContext& m_cx;
    int m_col;
    int m_row;
    QString m_title;
    // Null when the row has no car number or no competitor matches it; each rule that uses it has
    // to test it first.
    const TCompetitorInfo* m_car = nullptr;
    TCellStyle s;
};

// Finds the car behind a row, preferring the displayed session's entry and falling back to the
// live list. The pointer goes into those lists, so it is only good for as long as they are not
// changed.
const TCompetitorInfo* rowCompetitor(const TResultsGridModel& grid, int row, const QString& number)
{
    if (number.isEmpty())
        return nullptr;
    // The row knows the car it shows; the number decides when they differ.
    const int index = grid.competitorIndex(row);
    // The index alone is not enough: if the row's stored car no longer has the number shown in the
    // cell, the lookup by number takes over.
    if (DisplayCompetitors.isValidIndex(index) && DisplayCompetitors[index].CarNumber == number)
        return &DisplayCompetitors[index];
    const int32_t live = FindOrAddCompetitor(number, -1, false);
    return live >= 0 ? &LiveCompetitors[live] : nullptr;
}

// An empty session code rules the series out, whatever the Series field still holds.
bool isCorva(const TSessionInfo& s)
{
    return !s.SessionCode.isEmpty() && s.Series == QLatin1String("CORVA");
}

// Backgrounds are applied from weakest to strongest: row shading, team car, car colour, qualifying
// mark, column rule. Each later one replaces the brush, while the team car's bold and larger font
// survive.
TCellStyle Painter::run()
{
    const TResultsGridModel& grid = *m_cx.Grid;
    m_title = grid.title(m_col);
    s.Text = grid.cell(m_col, m_row);
    s.FontColor = m_cx.GridFontColor;
    // Rows are shaded in bands: with RowsToShade 3, rows 1 to 3 are plain and 4 to 6 shaded. A
    // setting of 0 or less counts as 1, which avoids a division by zero.
    const int band = std::max(RowsToShade, 1);
    s.Brush = m_cx.ShadeRows && ((m_row - 1) / band) % 2 == 1 ? ShadedColor : m_cx.GridColor;

    const QString number = RowCarNumber(grid, m_row);
    applyTeamCarLook(s, number);
    m_car = rowCompetitor(grid, m_row, number);
    if (m_car && m_cx.CarColorRows && m_car->CarColor != DefaultCarColor)
        s.Brush = m_car->CarColor;
    s.Italic = m_car && m_car->OffTrack;

    // Oval qualifying of the series marks the bubble and the car on its run.
    const TSessionInfo& ds = DisplaySessionInfo;
    if (isCorva(ds) && LiveTrackData.IsOval && ds.RunType == QLatin1String("Q") && m_car) {
        if (m_car->QOnBubble)
            s.Brush = 0xFFFF00;
        const int q = grid.indexOfTitle(u"QStatus");
        // Tested after the bubble, so a car that is both on the bubble and on its run shows green.
        if ((q >= 0 && grid.cell(q, m_row) == QLatin1String("Qualifying")) || m_car->Status == QLatin1String("Active"))
            s.Brush = 0x00FF00;
    }

    // The colour rule is a fact of the bound column key.
    const TColumnKey* key = grid.columns().binding(m_col).Key;
    // A column bound to no key is treated as Plain and can still be coloured by its title further
    // down.
    switch (key ? key->Color : TColumnColor::Plain) {
    case TColumnColor::Tire:
        return ruleTire();
    case TColumnColor::Position:
        return rulePosition();
    case TColumnColor::Name:
        return ruleName();
    case TColumnColor::Contrast:
        contrast();
        return paint(TCellAlign::Left);
    case TColumnColor::FuelUsed:
        return ruleFuelUsed();
    case TColumnColor::Nr:
        return ruleNr();
    case TColumnColor::Status:
        return ruleStatus();
    case TColumnColor::ThisPit:
        return ruleThisPit();
    case TColumnColor::LST:
        return ruleLST();
    case TColumnColor::Lapped:
        return ruleLapped();
    case TColumnColor::LTR:
        return ruleLTR();
    case TColumnColor::Imp:
        return ruleImp();
    case TColumnColor::PPlus:
        return rulePPlus();
    case TColumnColor::Proj:
    // These three leave the switch because the title decides next: a heat-map column wins over the
    // projection, elapsed-time and section rules.
    case TColumnColor::ElapsedTime:
    case TColumnColor::Plain:
        break;
    }
    TCellStyle heat;
    if (heatMapColumn(heat))
        return heat;
    // "Proj.*" names no key but is coloured as the projection.
    if ((key && key->Color == TColumnColor::Proj) || m_title == QLatin1String("Proj.*"))
        return ruleProj();
    if (key && key->Color == TColumnColor::ElapsedTime)
        return ruleElapsedTime();
    // Any other column whose title names a track section is coloured as a section time; the rest
    // only get the common ending.
    if (!m_title.isEmpty() && GetSectionIndex(m_title) >= 0)
        return ruleSection();
    return finish();
}

// The first letter of the text picks a fixed pair of background and font colours, so no contrast
// step is needed. An empty cell keeps the row's background.
TCellStyle Painter::ruleTire()
{
    if (!s.Text.isEmpty()) {
        switch (s.Text.front().unicode()) {
        case u'A':
            s.Brush = AlternateTireColor;
            s.FontColor = clWhite;
            break;
        case u'P':
            s.Brush = clBlack;
            s.FontColor = clWhite;
            break;
        case u'W':
            s.Brush = clSilver;
            s.FontColor = clBlack;
            break;
        default:
            s.Brush = clWhite;
            s.FontColor = clBlack;
            break;
        }
    }
    return paint(TCellAlign::Center);
}

TCellStyle Painter::rulePosition()
{
    const TSessionInfo& ds = DisplaySessionInfo;
    // On a track that is not an oval, qualifying ranks 1 to 6 get a cyan position cell. A mark in
    // the text, handled next, still replaces that colour.
    if (isCorva(ds) && (m_title == QLatin1String("P") || m_title == QLatin1String("CK")) && !LiveTrackData.IsOval
        && ds.RunType == QLatin1String("Q") && m_car && m_car->Rank >= 1 && m_car->Rank <= 6)
        s.Brush = 0xFFFF00;
    // The leading mark becomes a background and leaves the text: "-3" is shown as "3" on red.
    if (startsWith(s.Text, u"-")) {
        s.Text.remove(0, 1);
        s.Brush = 0x0000FF;
    } else if (startsWith(s.Text, u"+")) {
        s.Text.remove(0, 1);
        s.Brush = 0x00FFFF;
    } else if (startsWith(s.Text, u"*")) {
        s.Text.remove(0, 1);
        s.Brush = 0x00FF00;
    }
    contrast();
    return paint(TCellAlign::Center);
}

// Swaps font and background colours for a short while after the car's ElapsedTime, so that a car
// with a fresh time stands out.
TCellStyle Painter::ruleName()
{
    const double T = sessionTicks();
    // Where HoldTime counts ticks, this keeps cars with an ElapsedTime of 0 from lighting up at
    // the start of the session.
    if (m_car && T > HoldTime) {
        const double now = std::nearbyint(T);
        // HoldTime above 1 is a number of ticks; below 1 it is a share of a lap, of the default
        // lap or of the car's own last lap, whichever lasts longer. With 0.1 and a lap of 90000
        // ticks the name stays inverted for 9000 ticks.
        const double e = double(m_car->ElapsedTime);
        const bool recent = (HoldTime > 1 && e + HoldTime > now)
            || (HoldTime < 1 && e + double(DefaultLap.LapTime) * HoldTime > now)
            || (HoldTime < 1 && e + double(m_car->LastLapTime) * HoldTime > now);
        if (recent) {
            s.Brush = m_cx.GridFontColor;
            s.FontColor = m_cx.GridColor;
        }
    }
    contrast();
    return paint(TCellAlign::Left);
}

TCellStyle Painter::ruleFuelUsed()
{
    const double used = readNumber(s.Text);
    // The car's own tank size counts; the global one stands in when the row has no known car.
    const double capacity = m_car ? m_car->FuelCapacity : FuelCapacity;
    // The highest limit is tested first. With a capacity of 100, 98 is red, 96 orange, 92 yellow
    // and 90 white. Unreadable text counts as 0 and so ends white, replacing the row's background.
    if (used > 0.975 * capacity) {
        s.Brush = 0x0000FF;
        s.FontColor = clWhite;
    } else if (used > 0.95 * capacity) {
        s.Brush = 0x00A5FF;
        s.FontColor = clBlack;
    } else if (used > 0.9 * capacity) {
        s.Brush = 0x00FFFF;
        s.FontColor = clBlack;
    } else {
        s.Brush = clWhite;
        s.FontColor = clBlack;
    }
    return paint(TCellAlign::Left);
}

TCellStyle Painter::ruleNr()
{
    // The car's own colours come first, because the "K" mark below depends on whether the cell is
    // already black.
    if (m_car && m_car->CarColor != DefaultCarColor) {
        s.Brush = m_car->CarColor;
        s.FontColor = m_car->PenColor;
    }
    if (startsWith(s.Text, u"C")) {
        s.Text.remove(0, 1);
        s.Brush = clBlack;
        s.FontColor = 0xFFFF00;
    } else if (startsWith(s.Text, u"K")) {
        s.Text.remove(0, 1);
        // "K" normally means white on black; on a cell that is already black the pair is reversed
        // so that the mark can still be seen.
        if (s.Brush == clBlack) {
            s.Brush = clWhite;
            s.FontColor = clBlack;
        } else {
            s.Brush = clBlack;
            s.FontColor = clWhite;
        }
    } else if (startsWith(s.Text, u"Y")) {
        s.Text.remove(0, 1);
        s.Brush = 0x00FFFF;
    } else if (startsWith(s.Text, u"R")) {
        s.Text.remove(0, 1);
        s.Brush = 0x0000FF;
        s.FontColor = clWhite;
    }
    frame();
    return finish();
}

// The colour set before "restore" is painted over by the common ending, so
// the text ends in the grid's font colour against the chosen background.
TCellStyle Painter::ruleStatus()
{
    if (s.Text == QLatin1String("In Pit"))
        s.Brush = 0x0000FF;
    restore();
    return finish();
}

TCellStyle Painter::ruleThisPit()
{
    // Text without a decimal point turns the cell red: "12" does, "34.5" and an empty cell do not.
    if (!s.Text.isEmpty() && !s.Text.contains(QLatin1Char('.')))
        s.Brush = 0x0000FF;
    restore();
    return finish();
}

TCellStyle Painter::ruleLST()
{
    QString digits = s.Text;
    // Brackets around the number would make it unreadable and count as 0, so they are taken out of
    // a copy; the displayed text keeps them.
    digits.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    const double laps = readNumber(digits);
    // The alert is tested before the warning, so it wins when both thresholds are reached.
    if (laps >= LiveSessionInfo.PitAlertThreshold)
        s.Brush = AlertColor;
    else if (laps >= LiveSessionInfo.PitWarningThreshold)
        s.Brush = WarnColor;
    restore();
    return finish();
}

TCellStyle Painter::ruleLapped()
{
    restore();
    if (startsWith(s.Text, u"*")) {
        s.Brush = LappedCarColor;
        frame();
    }
    return finish();
}

TCellStyle Painter::ruleLTR()
{
    restore();
    // "**" must be tested before "*", since it also begins with a single one. The marks themselves
    // are removed by the common ending.
    if (startsWith(s.Text, u"**")) {
        s.Brush = 0x0000FF;
        frame();
    } else if (startsWith(s.Text, u"*")) {
        s.Brush = LappedCarColor;
        frame();
    }
    // Independent of the stars: a cell can keep its background from above and also get the pit
    // outline, pit font colour and italics.
    if (s.Text.contains(QLatin1Char('P'))) {
        s.Text.remove(QLatin1Char('P'));
        s.Pen = PitColor;
        s.PenWidth = 2;
        s.FontColor = PitColor;
        s.Italic = true;
        frame();
    }
    return finish();
}

TCellStyle Painter::ruleImp()
{
    double value = 0;
    if (TryParseDouble(QStringView(s.Text).trimmed(), value) && value > 0 && !ImprovementList.empty()) {
        const int n = int(ImprovementList.size());
        // Compares against the end of the list, which has to be in ascending order for this to
        // pick the best values. With 0.1, 0.2, 0.3, 0.4, 0.5 a value of 0.5 is green and 0.3
        // yellow, as the fourth from the end is 0.2. Lists shorter than four give no yellow.
        if (value >= ImprovementList[size_t(n - 1)])
            s.Brush = 0x00FF00;
        else if (n >= 4 && value >= ImprovementList[size_t(n - 4)])
            s.Brush = 0x00FFFF;
    }
    return finish();
}

TCellStyle Painter::rulePPlus()
{
    restore();
    if (startsWith(s.Text, u"*")) {
        s.Brush = 0x00FF00;
        frame();
    } else if (startsWith(s.Text, u"-")) {
        s.Brush = 0x0000FF;
        frame();
        s.Text.remove(QLatin1Char('-'));
    }
    return finish();
}

// Colours a best-lap (BL_, BLD_) or optimal-lap (BS_, BSD_) section cell by how far the car is
// from the leader in that section. Session and personal bests keep their own colours and take
// precedence over the scale.
bool Painter::heatMapColumn(TCellStyle& out)
{
    if (!m_cx.HeatMap)
        return false;
    const bool bestLap = m_title.startsWith(QLatin1String("BL_")) || m_title.startsWith(QLatin1String("BLD_"));
    const bool optimal = m_title.startsWith(QLatin1String("BS_")) || m_title.startsWith(QLatin1String("BSD_"));
    if (!bestLap && !optimal)
        return false;
    // A text with "<" gets the common ending only, without a heat colour.
    if (s.Text.contains(QLatin1Char('<'))) {
        out = finish();
        return true;
    }
    QString name = m_title;
    const auto dropFirst = [&name](QLatin1String prefix) {
        const qsizetype i = name.indexOf(prefix);
        if (i >= 0)
            name.remove(i, prefix.size());
    };
    // The title without its prefix is the section's name: "BLD_S1" is looked up as "S1".
    if (bestLap) {
        dropFirst(QLatin1String("BLD_"));
        dropFirst(QLatin1String("BL_"));
    } else {
        dropFirst(QLatin1String("BSD_"));
        dropFirst(QLatin1String("BS_"));
    }
    const int32_t k = GetSectionIndex(name);
    if (startsWith(s.Text, u"**")) {
        s.Brush = SessionBestColor;
        frame();
        out = finish();
        return true;
    }
    if (startsWith(s.Text, u"*")) {
        s.Brush = PersonalBestColor;
        frame();
        out = finish();
        return true;
    }
    // The car's time in this section in ticks, from the best or the optimal lap to match the
    // column; 0 stands for no time.
    const auto sectionTime = [bestLap, k](const TCompetitorInfo& c) -> int64_t {
        const TLapTimes& lap = bestLap ? c.BestLap : c.OptimalLap;
        return lap.Sections.isValidIndex(k) ? lap.Sections[k].SectionTime : 0;
    };
    const int32_t res = resolution(DisplaySessionInfo);
    const TCompetitorInfo* leader = nullptr;
    // The leader is entry 1 of the first scoreboard, hence the length of at least 2.
    if (Scoreboards[0].length() >= 2 && LiveCompetitors.isValidIndex(Scoreboards[0][1].CompetitorIndex))
        leader = &LiveCompetitors[Scoreboards[0][1].CompetitorIndex];
    const int64_t leaderTime = leader ? sectionTime(*leader) : 0;
    // No scale without a known section, a leader's time above zero and below one hour, and a text
    // in the cell. This also keeps the reference above zero for the division below.
    if (k < 0 || !leader || leaderTime <= 0 || leaderTime >= int64_t(3600000) * res || s.Text.trimmed().isEmpty()) {
        out = finish();
        return true;
    }
    int64_t reference = leaderTime;
    // With other classes excluded the class leader's section time becomes the reference, but only
    // if there is one; otherwise the overall leader's stays.
    if (ExcludeOtherClasses && m_car && ClassLeaders.isValidIndex(m_car->ClassNr)) {
        const int32_t li = ClassLeaders[m_car->ClassNr].LeaderIndex;
        if (LiveCompetitors.isValidIndex(li) && sectionTime(LiveCompetitors[li]) > 0)
            reference = sectionTime(LiveCompetitors[li]);
    }
    const double ref = double(reference) / res / 1000.0;
    const int64_t ownTime = m_car ? sectionTime(*m_car) : 0;
    const double own = double(ownTime) / res / 1000.0;
    // Positive means faster than the reference. Against 40 s, 41 s gives -2.5 percent and 39 s
    // gives 2.5. A car without a time of its own counts as equal, 0 percent.
    const double p = ownTime > 0 ? (ref - own) / ref * 100.0 : 0.0;
    s.Brush = HeatMapColor(p);
    frame();
    out = finish();
    return true;
}

TCellStyle Painter::ruleProj()
{
    restore();
    if (startsWith(s.Text, u"**")) {
        s.Brush = SessionBestColor;
        frame();
    } else if (startsWith(s.Text, u"*")) {
        s.Brush = PersonalBestColor;
        frame();
    }
    return finish();
}

// Shows how overdue an active car is, measured in its own last laps since its ElapsedTime. A car
// with no last lap has no yardstick and stays plain.
TCellStyle Painter::ruleElapsedTime()
{
    restore();
    if (m_car && m_car->Status == QLatin1String("Active") && m_car->LastLapTime > 0) {
        const double T = sessionTicks();
        const double e = double(m_car->ElapsedTime);
        const double l = double(m_car->LastLapTime);
        // Largest delay first. With e = 900000 and l = 90000 the cell turns yellow after 990000
        // ticks, orange after 1035000 and red after 1080000.
        if (T > e + 2 * l)
            s.Brush = 0x0000FF;
        else if (T > e + 1.5 * l)
            s.Brush = 0x00A5FF;
        else if (T > e + l)
            s.Brush = 0x00FFFF;
        frame();
    }
    return finish();
}

TCellStyle Painter::ruleSection()
{
    restore();
    // Both flags are read before any text is removed. "**" sets both, so the session best is
    // tested first throughout.
    const bool sessionBest = s.Text.contains(QLatin1String("**"));
    const bool best = s.Text.contains(QLatin1Char('*'));
    // "Y" and "R" claim the background, so a best time can only show in the font colour there.
    // "Y**12.3" becomes "12.3" on yellow, with the session-best colour requested for the font.
    if (s.Text.contains(QLatin1Char('Y'))) {
        s.Brush = 0x00FFFF;
        frame();
        if (sessionBest)
            s.FontColor = SessionBestColor;
        else if (best)
            s.FontColor = PersonalBestColor;
        removeFirst(s.Text, QLatin1Char('Y'));
    } else if (s.Text.contains(QLatin1Char('R'))) {
        s.Brush = 0x0000FF;
        frame();
        if (sessionBest)
            s.FontColor = 0x00FFFF;
        else if (best)
            s.FontColor = 0x00FF00;
        removeFirst(s.Text, QLatin1Char('R'));
    } else if (sessionBest) {
        s.Brush = SessionBestColor;
        frame();
    } else if (best) {
        s.Brush = PersonalBestColor;
        frame();
    }
    // These letters have no colour here; one of each is dropped so that only the time is left.
    for (const QChar c : {QLatin1Char('G'), QLatin1Char('K'), QLatin1Char('C'), QLatin1Char('U')})
        removeFirst(s.Text, c);
    return finish();
}

// The brush of a team-car delta: by its rank, else by its sign; a zero time keeps the brush.
void deltaBrush(TColor& brush, const TSectionTimes& d)
{
    if (d.SectionTime == 0)
        return;
    // Ranks 1 to 3 win over the sign: a delta of -120 with rank 2 gets DeltaR2Color, and with rank
    // 0 it gets DeltaGColor.
    switch (d.SectionRank) {
    case 1:
        brush = DeltaR1Color;
        break;
    case 2:
        brush = DeltaR2Color;
        break;
    case 3:
        brush = DeltaR3Color;
        break;
    default:
        brush = d.SectionTime > 0 ? DeltaRColor : DeltaGColor;
        break;
    }
}

QString gridCell(const lv::StringGridModel* g, int col, int row)
{
    return g ? g->cell(col, row) : QString();
}

// Titles stand in row 0 and must match exactly, including letter case; -1 means no grid or no such
// title.
int gridTitleIndex(const lv::StringGridModel* g, const QString& title)
{
    if (!g)
        return -1;
    for (int c = 0; c < g->colCount(); ++c) {
        if (g->cell(c, 0) == title)
            return c;
    }
    return -1;
}

} // namespace

// The sections grid's counterpart to Painter. It starts from the same row background, but looks
// cars up in the live list only, and in the fastest-splits view the row number decides the colour
// instead of a column key.
TSectionsCellStyle ColorizeSectionsCell(const TSectionsPaintContext& cx, int col, int row)
{
    TSectionsCellStyle out;
    TCellStyle& s = out.Style;
    if (!cx.Grid || row < 1)
        return out;
    s.Text = cx.Grid->cell(col, row);
    s.FontColor = cx.GridFontColor;
    const int band = std::max(RowsToShade, 1);
    s.Brush = cx.ShadeRows && ((row - 1) / band) % 2 == 1 ? ShadedColor : cx.GridColor;

    const int nrCol = nrColumn(gridTitleIndex(cx.Grid, QStringLiteral("Nr")));
    const QString number = carNumberOfCell(cx.Grid->cell(nrCol, row));
    applyTeamCarLook(s, number);
    const int32_t found = number.isEmpty() ? -1 : FindOrAddCompetitor(number, -1, false);
    const TCompetitorInfo* car = found >= 0 ? &LiveCompetitors[found] : nullptr;
    if (car && cx.CarColorRows && car->CarColor != DefaultCarColor)
        s.Brush = car->CarColor;
    s.Italic = car && car->OffTrack;

    QString title = cx.Grid->cell(col, 0);
    // The mark has to go before the title can be looked up as a section name.
    removeFirst(title, QLatin1Char('*'));
    if (cx.FastestSplits) {
        const int32_t k = title.isEmpty() ? -1 : GetSectionIndex(title);
        // Null when the column is no section or the lap has no entry for it; the callers then
        // leave the brush as it is.
        const auto delta = [k](const TLapTimes& lap) -> const TSectionTimes* {
            return k >= 0 && lap.Sections.isValidIndex(k) ? &lap.Sections[k] : nullptr;
        };
        switch (row) {
        case 1:
            if (cx.VsBestSplits)
                s.Brush = SessionBestColor;
            break;
        case 4:
            if (cx.VsBestLap || cx.VsP1Lap)
                s.Brush = SessionBestColor;
            break;
        case 2:
        case 3: {
            // The team colour is only a starting point: it remains when there is no delta or the
            // delta is zero.
            if (row == 2)
                s.Brush = TeamCarColor;
            const TSectionTimes* vsBest = delta(OwnCar.OptimalLapVsBest);
            // The delta to the session's best is used when that option is on and the value is not
            // zero; otherwise the delta to the leader takes its place.
            const TSectionTimes* d = cx.VsSessionOptimal && vsBest && vsBest->SectionTime != 0
                ? vsBest
                : delta(OwnCar.OptimalLapVsLeader);
            if (d)
                deltaBrush(s.Brush, *d);
            break;
        }
        case 5:
        case 6:
            if (row == 5)
                s.Brush = TeamCarColor;
            if (const TSectionTimes* d = delta(OwnCar.BestLapVsLeader))
                deltaBrush(s.Brush, *d);
            s.FontColor = clWhite;
            break;
        case 7: {
            const QString live = gridCell(cx.LiveSections, col, 0);
            static const QStringList plain = {QStringLiteral("Time"), QStringLiteral("Proj."), QStringLiteral("Proj.*"),
                                              QStringLiteral("FastTime"), QStringLiteral("LapSpeed"),
                                              QStringLiteral("FastSpeed")};
            // Checked first because "Time" and "Proj.*" would otherwise match the test for "T" or
            // "*" below and be coloured.
            if (plain.contains(live))
                break;
            // For these titles a value without a minus sign is the good one and turns green; for
            // the others it is the value with a minus sign.
            if (live.contains(QLatin1Char('*')) || live.startsWith(QLatin1Char('T'))) {
                if (!s.Text.isEmpty() && !s.Text.contains(QLatin1Char('-')))
                    s.Brush = 0x00FF00;
            } else if (s.Text.contains(QLatin1Char('-'))) {
                s.Brush = 0x00FF00;
            }
            break;
        }
        default:
            break;
        }
    }
    // Comes after the row colours so that the number cell always shows the car's own colours when
    // it has them.
    if (col == nrCol && car && car->CarColor != DefaultCarColor) {
        s.Brush = car->CarColor;
        s.FontColor = car->PenColor;
    }
    // Must follow the last change of the brush; it can also replace the white or pen colour chosen
    // above.
    s.FontColor = ContrastTextColor(s.Brush, s.FontColor);
    // Titles with a dot, such as "Proj.", are right-aligned, the rest centred.
    s.Align = cx.Grid->cell(col, 0).contains(QLatin1Char('.')) ? TCellAlign::Right : TCellAlign::Center;
    out.RightEdgeLine = cx.GridBorders;
    return out;
}

QString RowCarNumber(const TResultsGridModel& grid, int row)
{
    return carNumberOfCell(grid.cell(nrColumn(grid.indexOfTitle(u"Nr")), row));
}

QString RowCarNumber(const lv::StringGridModel& grid, int row)
{
    return carNumberOfCell(grid.cell(nrColumn(gridTitleIndex(&grid, QStringLiteral("Nr"))), row));
}

TTeamCarRole TeamCarRole(const QString& teamCars, const QString& number)
{
    if (teamCars.isEmpty() || number.isEmpty()
        || !(QLatin1Char(',') + teamCars + QLatin1Char(',')).contains(QLatin1Char(',') + number + QLatin1Char(',')))
        return TTeamCarRole::None;
    return teamCars.section(QLatin1Char(','), 0, 0).trimmed() == number ? TTeamCarRole::First : TTeamCarRole::Other;
}

// Returns the colour of the last step whose bound lies below the value. With the steps from
// FillHeatMap, -2.5 gives the -5 step, exactly 0 gives purple and 0.3 the first green. Values
// beyond either end get the first or last colour, and an empty scale gives white.
TColor HeatMapColor(double percent)
{
    const int32_t n = HeatMap.length();
    if (n == 0)
        return clWhite;
    for (int32_t k = 0; k + 1 < n; ++k) {
        if (HeatMap[k + 1].Threshold >= percent)
            return HeatMap[k].Color;
    }
    return HeatMap[n - 1].Color;
}

// Replaces the whole global scale with the built-in steps; until the scale has entries,
// HeatMapColor answers white.
void FillHeatMap()
{
    HeatMap.setLength(int32_t(std::size(kHeatSteps)));
    for (int32_t i = 0; i < HeatMap.length(); ++i) {
        HeatMap[i].Threshold = kHeatSteps[i].Bound;
        HeatMap[i].Color = kHeatSteps[i].Color;
    }
}

TCellStyle ColorizeResultsCell(const TResultsPaintContext& context, int col, int row)
{
    // Painter uses the grid without testing it, so a missing grid is turned away here, as is row
    // 0, which holds the titles. Both get a default style.
    if (!context.Grid || row < 1)
        return {};
    return Painter(context, col, row).run();
}

TCellStyle ColorizeTitleCell(const TResultsPaintContext& context, int col)
{
    TCellStyle s;
    if (!context.Grid)
        return s;
    s.Text = ResultsTitleText(context.Grid->title(col));
    s.Brush = TitleColor;
    // The title row has one background for all columns, so the contrast is taken against
    // TitleColor and not against a row's brush.
    s.FontColor = ContrastTextColor(TitleColor, context.GridFontColor);
    s.Align = TCellAlign::Center;
    return s;
}
