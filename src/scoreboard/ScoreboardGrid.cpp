/*
 * Turns scoreboard rows into grid places, cell texts and cell styles, all as plain values computed
 * from the arguments. A column code is first resolved by ScoreboardColumn, and the resulting kind
 * and field index then drive ScoreboardCellText for each row. PlanScoreboardGrid separately
 * decides which grid and row a record takes. ScoreboardCellStyle works from the finished text, and
 * a leading "*" that the text step adds for a gained place becomes an arrow there. Table values,
 * session data and cars are only read, so the pointers in the inputs must stay valid during a
 * call.
 */
#include "scoreboard/ScoreboardGrid.h"

#include "model/Globals.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool oneOf(const QString& code, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        if (code == QLatin1String(n))
            return true;
    }
    return false;
}

int32_t resolutionOf(const TSessionInfo& s)
{
    // The result is a divisor in every time conversion here, so zero or a negative resolution
    // counts as 1.
    return s.TimeResolution > 0 ? s.TimeResolution : 1;
}

int decimalsOf(const TSessionInfo& s)
{
    return std::clamp(s.NullTime, 0, 9);
}

QString timeText(int64_t ticks, const TSbCellContext& x)
{
    const TSessionInfo& s = *x.Session;
    // Ticks are thousandths of a second divided further by the resolution: with resolution 10,
    // 654321 ticks are 65.4321 seconds.
    const double seconds = double(ticks) / 1000.0 / resolutionOf(s);
    if (x.ShowMinutes)
        return FormatTimeValue(true, decimalsOf(s), seconds);
    return FormatFixedSeconds(seconds, 7, decimalsOf(s));
}

bool noTime(int64_t v)
{
    return v == 0 || v == kNoTime || v == -kNoTime;
}

QString valueText(const TSbValue& v, TSbType type)
{
    switch (type) {
    case TSbType::Str:
        return v.S;
    case TSbType::Float:
        return QString::number(v.F, 'g', 15).replace(QLatin1Char('.'), DecimalSeparator());
    case TSbType::Bool:
        return v.I ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return QString::number(v.I);
    }
}

bool gained(const TSbRow& row, const TSbCellContext& x)
{
    // A row whose car index is not valid has no ranks to compare, so it never gets the "*".
    if (!x.Competitors || !x.Competitors->isValidIndex(row.Competitor))
        return false;
    const TCompetitorInfo& c = (*x.Competitors)[row.Competitor];
    return c.PreviousRank > c.Rank && c.ElapsedTime >= 0;
}

// The contrast rule of the row colours: a font too close to its background
// turns white on a dark one and black on a light one.
TColor contrastRule(TColor background, TColor font)
{
    // Brightness 60 on 40 differs by 20, under 51, so the font turns white. On a background of 50
    // or more a close font turns black.
    if (std::abs(ColorBrightness(background) - ColorBrightness(font)) < 51)
        return ColorBrightness(background) < 50 ? clWhite : clBlack;
    return font;
}

// Tells whether a car gets the green background of the split layout. KQ01 goes by the current
// Rank, the other codes by QualifyingRank, and KQ04 alone asks for no best lap.
bool qualifyingGroup(const TCompetitorInfo& c, const QString& code)
{
    if (code == QLatin1String("KQ01"))
        return c.QualifyingRank > 0 && c.Rank < 7 && c.BestLapTime > 0;
    if (code == QLatin1String("KQ02"))
        return c.QualifyingRank >= 1 && c.QualifyingRank <= 12 && c.BestLapTime > 0;
    if (code == QLatin1String("KQ03"))
        return c.QualifyingRank >= 1 && c.QualifyingRank <= 6 && c.BestLapTime > 0;
    if (code == QLatin1String("KQ04"))
        return c.QualifyingRank >= 1 && c.QualifyingRank <= 6;
    return false;
}

} // namespace

TSbColumn ScoreboardColumn(const QString& code)
{
    TSbColumn col;
    col.Code = code;
    // "POS" is settled before the lookup because it borrows the field of "P" but prints a computed
    // place instead of that field's value.
    if (code == QLatin1String("POS")) {
        col.Kind = TSbCellKind::Pos;
        col.Field = ScoreboardFieldIndex(u"P");
        return col;
    }
    // Only the lookup uses the name "LapsDown"; Code keeps "LD", so the column can still be told
    // apart by its own code.
    col.Field = ScoreboardFieldIndex(code == QLatin1String("LD") ? QStringView(u"LapsDown") : QStringView(code));
    // Kind stays Unknown here, which makes ScoreboardCellText return before it would index Values
    // with a negative number.
    if (col.Field < 0)
        return col;
    using K = TSbCellKind;
    if (oneOf(code, {"CK", "Nr", "Name"}))
        col.Kind = K::Text;
    else if (oneOf(code, {"OR", "QRank"}))
        col.Kind = K::Rank;
    else if (code == QLatin1String("P"))
        col.Kind = K::P;
    else if (oneOf(code, {"PTS", "FL", "Laps", "QLaps", "LapsDown", "St", "Led", "P2P", "Pits", "LPit", "OutingLaps",
                          "NTR", "P+", "QAttempt", "QDay", "LD"}))
        col.Kind = K::Number;
    else if (oneOf(code, {"FastTime", "LapTime", "Average", "PTime", "BestTime", "ThisPit", "LastPit", "GapOnTrack",
                          "GapToNext", "NTFTime", "TowFL", "TowLL"})
             || code == QString::fromUtf8("± FLT") || code == QString::fromUtf8("± PT"))
        col.Kind = K::Time;
    else if (oneOf(code, {"QWU", "QL1", "QL2", "QL3", "QL4", "QTotal", "Proj.", "Optimal", "QTarget", "QTotal+"}))
        col.Kind = K::TimeOrSpeed;
    else if (oneOf(code, {"Gap", "Gap SPD", "Diff SPD", "Diff", "GAP2US"}))
        col.Kind = K::GapText;
    else if (code == QLatin1String("ElapsedTime"))
        col.Kind = K::Elapsed;
    else if (code == QLatin1String("STINT"))
        col.Kind = K::Stint;
    else if (oneOf(code, {"BestSpeed", "LastSpeed", "Pace", "NTFSpeed", "QSpeed"}))
        col.Kind = K::Speed;
    else
        col.Kind = K::Other;
    return col;
}

// No value and an empty string differ: the first leaves the cell's old text standing, the second
// clears it. A null field clears the cell, except for Pos, which does not read its field.
std::optional<QString> ScoreboardCellText(const TSbColumn& column, const TSbRow& row, int recordNumber,
                                          const TSbCellContext& x)
{
    using K = TSbCellKind;
    if (column.Kind == K::Unknown)
        return std::nullopt;
    if (column.Kind == K::Pos) {
        // Records count from the first row shown, so with TopRow 11 record 3 is place 13. TopRow 0
        // or 1 adds nothing.
        const int place = recordNumber + (x.TopRow > 0 ? x.TopRow - 1 : 0);
        return (gained(row, x) ? QStringLiteral("*") : QString()) + QString::number(place);
    }
    const TSbValue& v = row.Values[size_t(column.Field)];
    if (v.Null)
        return QString();
    const TSbType type = ScoreboardFields()[size_t(column.Field)].Type;
    switch (column.Kind) {
    case K::Text:
    case K::GapText:
        if (column.Kind == K::GapText && v.S == QLatin1String("0.000"))
            return QString();
        return v.S;
    case K::Rank:
        return v.I < kNoRank ? QString::number(v.I) : QString();
    case K::Number:
        return QString::number(v.I);
    case K::P:
        return (gained(row, x) ? QStringLiteral("*") : QString()) + QString::number(v.I);
    case K::Time:
        return noTime(v.I) ? QString() : timeText(v.I, x);
    case K::TimeOrSpeed: {
        if (noTime(v.I))
            return QString();
        if (!x.ShowAsSpeed)
            return timeText(v.I, x);
        double speed = ScoreboardLapSpeed(*x.Session, double(v.I));
        // QTotal is a time over several laps, so the speed worked out as for one lap is multiplied
        // by the lap count: 55 over 4 laps becomes 220. A null QLaps gives 0.
        if (column.Code == QLatin1String("QTotal")) {
            const TSbValue& laps = row.Values[size_t(ScoreboardFieldIndex(u"QLaps"))];
            speed *= laps.Null ? 0 : double(laps.I);
        }
        return FormatFixedSeconds(speed, 7, 3);
    }
    case K::Elapsed:
        return v.I > 0 ? FormatTimeValue(true, decimalsOf(*x.Session), double(v.I) / 1000.0 / resolutionOf(*x.Session))
                       : QString();
    case K::Stint:
        // Zero is not blanked here as it is for Time and Elapsed, so a stint that has just begun
        // still shows a time.
        return FormatTimeValue(true, 0, double(v.I) / 1000.0 / resolutionOf(*x.Session));
    case K::Speed:
        return v.F > 0 ? FormatFixedSeconds(v.F, 7, decimalsOf(*x.Session)) : QString();
    default:
        return valueText(v, type);
    }
}

bool ScoreboardSplit(const TSessionInfo& s, bool oval, bool autoDisplayMode)
{
    return autoDisplayMode && s.RunType == QLatin1String("Q") && s.Series == QLatin1String("CORVA") && !oval;
}

// Works in two passes: the first filters the ordered rows and sizes the grids, the second gives
// each remaining row a grid and a row number. Row counts include row 0, which is never given to a
// car.
TSbGridPlan PlanScoreboardGrid(const TSbGridInput& in)
{
    TSbGridPlan plan;
    plan.Rows1 = in.Grid1Rows;
    plan.Rows2 = in.Grid2Rows;
    const TScoreboardTable& t = *in.Table;
    const int fieldP = ScoreboardFieldIndex(u"P");
    const int fieldQRank = ScoreboardFieldIndex(u"QRank");
    const int fieldQStatus = ScoreboardFieldIndex(u"QStatus");
    // "P>=TopRow": the first row shown is the car in that place.
    std::vector<int> shown;
    shown.reserve(size_t(t.rowCount()));
    for (int i = 0; i < t.rowCount(); ++i) {
        const int r = t.order()[size_t(i)];
        if (in.TopRow > 0) {
            const TSbValue& p = t.row(r).Values[size_t(fieldP)];
            // With a TopRow set, a car without a place is left out too, since it cannot be
            // compared.
            if (p.Null || p.I < in.TopRow)
                continue;
        }
        shown.push_back(r);
    }
    const int n = int(shown.size());
    const bool kq02 = in.Split && in.SessionCode == QLatin1String("KQ02");
    const bool kq34 = in.Split && (in.SessionCode == QLatin1String("KQ03") || in.SessionCode == QLatin1String("KQ04"));
    if (kq02) {
        // Both grids get half the cars, rounded up, plus row 0: 11 cars give 7 rows each, so 6 can
        // hold cars.
        plan.Rows1 = plan.Rows2 = std::max(2, (n + 1) / 2 + 1);
    } else if (kq34) {
        plan.Rows1 = 13;
        // The first grid holds 12 cars and the second the rest: 20 cars give 9 rows, row 0 and 8
        // for cars. With 12 or fewer only row 0 is left.
        plan.Rows2 = std::max(1, n - 11);
    } else {
        plan.Rows1 = std::max(2, n + 1);
    }
    // The main grid keeps at least two rows, so row 1 exists even with nothing to put in it. The
    // flag is also set when TopRow filters out every row.
    plan.ClearFirstRow = n == 0;
    const bool autoKq02 = in.AutoDisplayMode && in.SessionCode == QLatin1String("KQ02");
    const bool autoKq34 = in.AutoDisplayMode
        && (in.SessionCode == QLatin1String("KQ03") || in.SessionCode == QLatin1String("KQ04"));
    for (int k = 0; k < n; ++k) {
        const TSbRow& row = t.row(shown[size_t(k)]);
        int p = k + 1;
        const TSbValue& pv = row.Values[size_t(fieldP)];
        // The split layout places a car by its own P value, so a gap in the places stays a gap in
        // the grid; otherwise rows follow the shown order.
        if (in.Split && !pv.Null)
            p = int(pv.I);
        int grid = 0;
        if (in.Grid2Visible) {
            const int r = plan.Rows1;
            if (p >= r)
                grid = 1;
            // Places run on from the first grid into the second. With 7 rows, place 6 is row 6 of
            // the first, 7 is row 1 of the second, 12 is its row 6, and 13 is dropped. Testing r
            // first also keeps the remainder below from dividing by zero.
            if (r <= 1 || p > 2 * (r - 1))
                continue;
            p = (p - 1) % (r - 1) + 1;
        }
        const TSbValue& qs = row.Values[size_t(fieldQStatus)];
        const TSbValue& qr = row.Values[size_t(fieldQRank)];
        if (autoKq02) {
            if (!qs.Null && qs.S.contains(QLatin1String("Group 2"))) {
                grid = 1;
                p = pv.Null ? 0 : int(pv.I);
                if (plan.Rows2 + 1 < p)
                    plan.Rows2 = p + 1;
            } else {
                // Half of QRank, rounded up, is the row: ranks 1, 3 and 5 give rows 1, 2 and 3. A
                // null rank gives 0, which is not placed.
                p = int(((qr.Null ? 0 : qr.I) + 1) / 2);
            }
        }
        if (autoKq34 && !qs.Null && qs.S.contains(QLatin1String("Round 1"))) {
            grid = 1;
            p = qr.Null ? 0 : int(qr.I);
            // Ranks above 12 start again from the top of the second grid, so rank 15 takes row 3.
            if (p > 12)
                p -= 12;
            if (plan.Rows2 + 2 < p)
                plan.Rows2 = p + 1;
        }
        const int rows = grid == 0 ? plan.Rows1 : plan.Rows2;
        // Drops row 0 and anything past the grid's end, so the places in the plan fit the row
        // counts. Record keeps the position in the shown order, which may differ from the grid
        // row.
        if (p > 0 && p < rows)
            plan.Places.push_back({grid, p, k + 1, shown[size_t(k)]});
    }
    return plan;
}

TColor ScoreboardStatusColor(const QString& trackStatus)
{
    // Only the first letter counts, and in upper case. An empty status gives a null character,
    // which matches no letter and ends as lime.
    const QChar f = trackStatus.isEmpty() ? QChar() : trackStatus[0];
    if (f == QLatin1Char('C') || f == QLatin1Char('K'))
        return clBlack;
    if (f == QLatin1Char('R'))
        return clRed;
    if (f == QLatin1Char('U'))
        return clWhite;
    if (f == QLatin1Char('Y'))
        return clYellow;
    return clLime;
}

QString ScoreboardEnginePicture(const QString& text)
{
    // Two dots in a row are refused before cleaning, so such a text yields no path at all.
    if (text.trimmed().isEmpty() || text.contains(QLatin1String("..")))
        return QString();
    const QString name = CleanFileName(text);
    if (name.isEmpty())
        return QString();
    return ProgramFolder + QStringLiteral("images/") + name + QStringLiteral(".png");
}

// Backgrounds are laid in order and a later one wins: row shading, qualifying group, "*" name,
// team car, the car's own colour, then the latest car in oval qualifying. The title's own rules
// come last, because they fit the font to the background chosen so far.
TSbCellStyle ScoreboardCellStyle(const TSbPaintInput& in)
{
    TSbCellStyle st;
    st.Text = in.Text;
    st.Font = in.FontColor;
    if (in.NrColumn < 0) {
        st.Paint = false;
        return st;
    }
    const int rowsToShade = std::max(1, in.RowsToShade);
    // Shading alternates in blocks counted from row 1: with RowsToShade 2, rows 1 and 2 are plain,
    // 3 and 4 shaded. At least 1 is forced to avoid dividing by zero.
    const bool shaded = in.ShadeRows && ((in.Row - 1) / rowsToShade) % 2 == 1;
    st.Background = shaded ? in.ShadedColor : in.GridColor;
    const TCompetitorInfo* c = in.Car;
    const TSessionInfo& s = *in.Session;
    if (c) {
        if (in.Split && qualifyingGroup(*c, s.SessionCode))
            st.Background = shaded ? clLime : DarkenColor(clLime, 25);
        if (c->LastName.startsWith(QLatin1Char('*'))) {
            st.Background = in.HighlightColor;
            st.Font = contrastRule(st.Background, st.Font);
        }
        // Commas around both sides make the match whole: car "1" is not found in "11,21". Spaces
        // in the list are not skipped.
        if ((QLatin1Char(',') + in.TeamCars + QLatin1Char(',')).contains(QLatin1Char(',') + c->CarNumber + QLatin1Char(','))) {
            st.Background = in.TeamCarColor;
            st.Font = contrastRule(st.Background, st.Font);
        }
        if (c->CarColor != in.DefaultCarColor) {
            st.Background = TColor(c->CarColor);
            st.Font = TColor(c->PenColor);
        }
    }
    if (s.RunName == QLatin1String("Qualifying") && in.Oval && c && c->CarNumber == in.LatestElapsedCar)
        st.Background = clYellow;

    const QString& t = in.Title;
    if (c && (t == QLatin1String("P") || t == QLatin1String("POS") || t == QLatin1String("OR"))) {
        bool gain = false;
        // The "*" is only a signal from the text step; it is removed so that the cell shows the
        // bare number.
        if (st.Text.startsWith(QLatin1Char('*'))) {
            st.Text.remove(0, 1);
            gain = true;
        }
        st.Align = TSbAlign::PositionRight;
        st.Font = ContrastTextColor(st.Background, st.Font);
        const double res = double(s.TimeResolution > 0 ? s.TimeResolution : 1);
        const double now = s.ElapsedSeconds;
        const TColor status = ScoreboardStatusColor(c->TrackStatus);
        const auto crossedMarker = [&] {
            st.Marker = gain ? TSbMarker::Arrow : TSbMarker::Circle;
            // A gained place under status "K" gets a lime arrow, where the status colour would be
            // black.
            st.MarkerColor = gain && c->TrackStatus.startsWith(QLatin1Char('K')) ? clLime : status;
        };
        if (s.RunType != QLatin1String("R")) {
            // Outside a race the marker lasts HoldTime after the crossing. With resolution 10,
            // ElapsedTime 600000 and HoldTime 50000 show it between 60 and 65 seconds.
            if (c->ElapsedTime >= 0 && now > double(c->ElapsedTime) / 1000.0 / res
                && now < double(c->ElapsedTime + in.HoldTime) / 1000.0 / res)
                crossedMarker();
        } else if (in.Leader && in.Leader->ElapsedTime > 0 && c->ElapsedTime >= in.Leader->ElapsedTime) {
            crossedMarker();
        } else if (c->ElapsedTime > 0 && now > (1.5 * double(c->LastLapTime) + double(c->ElapsedTime)) / 1000.0 / res) {
            st.Marker = TSbMarker::Square;
            st.MarkerColor = now > (2.0 * double(c->LastLapTime) + double(c->ElapsedTime)) / 1000.0 / res ? clBlack : clSilver;
        }
        if (c->Status.toUpper() == QLatin1String("IN PIT"))
            st.PitMarker = true;
        return st;
    }

    // Tire cells return before the general contrast step below, so their fixed colour pairs stay
    // as set.
    if (t == QLatin1String("Tire")) {
        if (st.Text.isEmpty()) {
            st.Paint = false;
            return st;
        }
        const QChar f = st.Text[0];
        if (f == QLatin1Char('A')) {
            st.Background = in.AlternateTireColor;
            st.Font = ContrastTextColor(in.AlternateTireColor, clWhite);
        } else if (f == QLatin1Char('P')) {
            st.Background = clBlack;
            st.Font = clWhite;
        } else if (f == QLatin1Char('W')) {
            st.Background = clBlue;
            st.Font = clWhite;
        } else {
            st.Background = clWhite;
            st.Font = clBlack;
        }
        st.Align = TSbAlign::CenterTop;
        return st;
    }
    st.Font = ContrastTextColor(st.Background, st.Font);
    if (c && (t == QLatin1String("P2P") || t == QLatin1String("OT"))) {
        if (c->OT_Status) {
            st.Background = clLime;
            const QString remain = QString::number(std::llround(c->Telemetry.OTRemain));
            // With OT_Event 3 and 45 remaining the text is "3/45"; with no event it is just "45".
            // Either replaces the cell's own text while OT_Status is on.
            st.Text = c->OT_Event >= 1 ? QString::number(c->OT_Event) + QLatin1Char('/') + remain : remain;
            st.Font = contrastRule(st.Background, st.Font);
        }
        st.Align = TSbAlign::CenterTop;
    } else if (t == QLatin1String("Status")) {
        if (st.Text == QLatin1String("In Pit")) {
            st.Background = clRed;
            st.Font = clWhite;
        } else if (st.Text != QLatin1String("Active")) {
            st.Font = clSilver;
        }
        st.Align = TSbAlign::Right;
    } else if (t == QLatin1String("Name")) {
        st.Align = TSbAlign::Left;
    } else if (t == QLatin1String("LD") || t == QLatin1String("LapsDown")) {
        if (!st.Text.isEmpty() && st.Text != QLatin1String("0"))
            st.Background = clYellow;
        st.Align = TSbAlign::Left;
    } else if (t == QLatin1String("Engine")) {
        st.Picture = !ScoreboardEnginePicture(st.Text).isEmpty();
    }
    return st;
}

QStringList ScoreboardDefaultCodes(const TSessionInfo& s, bool oval, bool split)
{
    QStringList codes;
    const auto add = [&codes](std::initializer_list<const char*> list) {
        for (const char* c : list)
            codes << QString::fromLatin1(c);
    };
    // The split is tested first because it holds only for run type "Q" and would otherwise fall to
    // the last branch, being no oval.
    if (split) {
        codes << (s.SessionCode == QLatin1String("KQ01") || s.SessionCode == QLatin1String("KQ02") ? QStringLiteral("P")
                                                                                                   : QStringLiteral("QRank"));
        add({"Nr", "Name", "FastTime", "LapTime", "Tire", "Laps"});
    } else if (s.RunType == QLatin1String("R")) {
        add({"P", "Nr", "Name", "Laps", "Diff", "Gap"});
        codes << (oval ? QStringLiteral("LastSpeed") : QStringLiteral("LapTime"));
        add({"Pits", "LSP", "P2P"});
        if (!oval)
            codes << QStringLiteral("Tire");
        codes << QStringLiteral("Status");
    } else if (oval && s.RunType == QLatin1String("Q")) {
        add({"QRank", "Nr", "Name", "QTotal", "Diff SPD", "QLaps", "QWU"});
        // At least two lap columns are listed, even when QLaps is 0; QLaps 4 gives QL1 to QL4.
        const int n = std::max(2, s.QLaps);
        for (int i = 1; i <= n; ++i)
            codes << QStringLiteral("QL") + QString::number(i);
        codes << QStringLiteral("QStatus");
    } else if (oval) {
        add({"P", "Nr", "Name", "BestSpeed", "FL", "Diff SPD", "Gap SPD", "Laps", "LastSpeed", "BestTime", "LapTime",
             "Status"});
    } else {
        add({"P", "Nr", "Name", "FastTime", "FL", "Diff", "Gap", "Laps", "LapTime", "BestSpeed", "LastSpeed", "Status"});
    }
    return codes;
}
