/*
 * Keeps the scoreboard as rows of typed values, with a separate list of row numbers for the sorted
 * order. Refresh matches each competitor that passes the filters to a row by key or appends one,
 * works out the shared texts and counts in a TSbWriteContext, and runs the writers of kFields over
 * the row. A field's position in kFields is also its index in a row's values and in a sort key,
 * which ties the table, the key lookup and the sorting together. Refresh only adds and updates
 * rows; Clear empties them. Sorting leaves the rows in place, so row numbers held in the key maps
 * stay valid.
 */
#include "scoreboard/ScoreboardTable.h"

#include "grid/TeamCarGaps.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <algorithm>
#include <array>
#include <cmath>

// What every writer reads: the competitor being written and the session's references.
struct TSbWriteContext {
    // The three references are borrowed from Refresh, so a context must not outlive the loop turn
    // that builds it.
    const TCompetitorInfo& C;
    const TSbRefreshInput& In;
    const TSessionInfo& S;
    bool Race;
    // Gap, Diff and speed texts, worked out once per competitor.
    QString Gap, GapSpd, Diff, DiffSpd, Gap2Us;
    // While a flag is false its writer does nothing, and the row keeps the text of an earlier
    // refresh. An empty text with the flag set is what clears the field.
    bool WriteGapSpd = false, WriteDiffSpd = false, WriteGap2Us = false;
    bool DiffSpeedCacheZero = false; // the oval-qualifying case without a speed
    // Stays -1 for a car that is not "Active" or has no next car.
    int32_t GapToNext = -1;
    int32_t QTarget = 0;
    int32_t GLSP = 0;
    int32_t LST = 0;
};

namespace {

// Used as a divisor and a factor, so zero and negative values count as 1.
int32_t resolutionOf(const TSessionInfo& s)
{
    return s.TimeResolution > 0 ? s.TimeResolution : 1;
}

int decimalsOf(const TSessionInfo& s)
{
    return std::clamp(s.NullTime, 0, 9);
}

// Ticks become seconds through 1000 and the resolution: 61500 against 60000 gives 1.5 at
// resolution 1 and 0.15 at resolution 10. A positive result means a is the longer time. The 64-bit
// parameters keep the subtraction from overflowing.
QString timeDiffText(const TSessionInfo& s, int64_t a, int64_t b)
{
    return FormatFixedSeconds(double(a - b) / 1000.0 / resolutionOf(s), 7, decimalsOf(s));
}

QString speedText(double v)
{
    return FormatFixedSeconds(v, 7, 3);
}

// Padded to 3 characters and never cut: a four-character number keeps its last digit.
QString boardNumber(const QString& carNumber)
{
    // "7" becomes "  7", "1234" stays and "12345" becomes "1234". Refresh searches with this text
    // and the Nr column stores it, so both sides of the key agree.
    return carNumber.size() >= 3 ? carNumber.left(4) : PadLeft(carNumber, 3, QStringLiteral(" "));
}

int64_t positiveOr(int64_t v, int64_t none)
{
    return v > 0 ? v : none;
}

// The writers, one per field, in table order.
#define W(body) [](TSbValue& v, const TSbWriteContext& x) { (void)x; body; }
using T = TSbType;

// Position is the contract here: the index of an entry is the index of its value in a row. A null
// writer makes Refresh skip the field; IDX is filled when the row is created. Some writers act
// only under a condition, such as QL1 to QL4 when that lap exists, and otherwise leave the value
// from before. The length limits text fields, and 0 means no limit. The writers read the context
// and write one value, so they do not depend on each other's order.
const TSbField kFields[] = {
    {"IDX", T::AutoInc, 0, nullptr},
    {"CK", T::Str, 1, W(v.setText(x.C.Selected ? QStringLiteral("X") : QStringLiteral(" ")))},
    {"P", T::Int, 0, W(v.setInt(x.C.Rank))},
    {"Nr", T::Str, 4, W(v.setText(boardNumber(x.C.CarNumber)))},
    {"ResultID", T::Int, 0, W(v.setInt(x.C.TransponderID))},
    {"QualID", T::Int, 0, W(v.setInt(x.C.QualID))},
    {"Name", T::Str, 80, W({
         const bool full = x.C.FirstName.isEmpty() || (x.C.LastName + x.C.FirstName).contains(QLatin1Char('/'));
         v.setText(full ? x.C.DriverName : x.C.FirstName);
     })},
    {"FastTime", T::Int, 0, W(v.setInt(positiveOr(x.C.BestLapTime, kNoTime)))},
    {"Gap", T::Str, 10, W(v.setText(x.Gap))},
    {"Gap SPD", T::Str, 10, W(if (x.WriteGapSpd) v.setText(x.GapSpd))},
    {"FL", T::Int, 0, W(v.setInt(x.C.FastLap))},
    {"ElapsedTime", T::Int, 0, W(v.setInt(x.C.ElapsedTime))},
    {"Laps", T::Int, 0, W(v.setInt(x.C.Laps))},
    {"LapTime", T::Int, 0, W(v.setInt(positiveOr(x.C.LastLapTime, kNoTime)))},
    {"± FLT", T::Int, 0, W(v.setInt(x.C.LastLapTime > 0 ? x.C.LastLapTime - x.C.BestLapTime : 0))},
    {"PTS", T::Int, 0, W({
         int64_t pts = x.C.DriverPoints;
         const DynArray<int32_t>* table = x.In.PointsTable;
         if (x.Race && table && table->isValidIndex(x.C.Rank))
             pts += (*table)[x.C.Rank];
         v.setInt(pts);
     })},
    {"PTime", T::Int, 0, W(v.setInt(x.C.PracticeTime))},
    {"± PT", T::Int, 0,
     W(v.setInt(x.C.LastLapTime > 0 && x.C.PracticeTime > 0 ? x.C.LastLapTime - x.C.PracticeTime : 0))},
    {"Gap2Us", T::Str, 10, W(if (x.WriteGap2Us) v.setText(x.Gap2Us))},
    {"Diff", T::Str, 10, W(v.setText(x.Diff))},
    {"Diff SPD", T::Str, 10, W(if (x.WriteDiffSpd) v.setText(x.DiffSpd))},
    {"CLASS", T::Str, 20, W(v.setText(x.C.ClassName))},
    {"Status", T::Str, 10, W({
         const bool useQ = (x.C.Status == QLatin1String("IN PIT") || x.C.Status.isEmpty()) && !x.C.QStatus.isEmpty();
         if (!useQ) {
             // Any status other than "IN PIT" or an empty one goes out as it is, even when a
             // qualifying status exists.
             v.setText(x.C.Status);
         } else {
             QString q = x.C.QStatus;
             const qsizetype at = q.indexOf(QLatin1String("Round 1 / "));
             // The searched text is 10 characters long, which is the count removed: "Round 1 /
             // Done" becomes "Done". Other round numbers stay.
             if (at >= 0)
                 q.remove(at, 10);
             v.setText(q);
         }
     })},
    {"PIC", T::Int, 0, nullptr},
    {"STINT", T::Int, 0, nullptr},
    {"LSP", T::Int, 0, W(v.setInt(std::max<int64_t>(0, x.C.Laps - x.C.LastPitLap)))},
    {"Pits", T::Int, 0, W(v.setInt(x.C.PitStops))},
    {"BestSpeed", T::Float, 0, W(v.setFloat(x.C.BestLapSpeed))},
    {"LastSpeed", T::Float, 0, W(v.setFloat(x.C.LastLapSpeed))},
    {"Pace", T::Float, 0, W(v.setFloat(x.C.AverageSpeed))},
    {"Make", T::Str, 20, W(v.setText(x.C.Make))},
    {"Sponsor", T::Str, 20, W(v.setText(x.C.Sponsor))},
    {"Average", T::Int, 0, W({
         const int32_t cache = x.DiffSpeedCacheZero ? 0 : x.C.DiffSpeedCache;
         v.setInt(cache >= 1 ? cache : kNoTime);
     })},
    {"OR", T::Int, 0, W(v.setInt(x.C.OverallRank >= 1 ? x.C.OverallRank : kNoRank))},
    {"LapsDown", T::Int, 0, W(v.setInt(x.Race ? x.C.LapsBLeader : 0))},
    {"BestTime", T::Int, 0, W(v.setInt(x.C.OverallBestTime))},
    {"St", T::Int, 0, W(v.setInt(x.C.StartPosition))},
    {"Led", T::Int, 0, W(v.setInt(x.C.LapsLed))},
    {"LPit", T::Int, 0, W(v.setInt(x.C.LastPitLap))},
    {"OutingLaps", T::Int, 0, W(v.setInt(x.C.Laps - x.C.LastPitLap))},
    {"MSP", T::Int, 0, W({
         const double length = x.S.Metric ? x.S.TrackLength * 1.609344 : x.S.TrackLength;
         v.setInt(int64_t(std::llround(double(x.C.Laps - x.C.LastPitLap) * length * 1000.0)));
     })},
    {"ThisPit", T::Int, 0, W({
         const DynArray<TSectionTimes>& st = x.C.SectionTimes;
         v.setInt(st.length() > 0 ? st[st.length() - 1].SectionTime : 0);
     })},
    {"LastPit", T::Int, 0, W({
         const DynArray<TSectionTimes>& st = x.C.SectionTimes;
         v.setInt(st.length() > 1 ? st[st.length() - 2].SectionTime : 0);
     })},
    {"MaxL", T::Int, 0, W(v.setInt(int64_t(x.C.Laps) + x.C.LapsToGo))},
    {"L2G", T::Int, 0, W(v.setInt(x.C.LapsToGo))},
    {"RollAvg", T::Int, 0, W(v.setInt(x.C.AverageLapTime))},
    {"GapOnTrack", T::Int, 0, W(v.setInt(x.C.Status == QLatin1String("Active") ? x.C.GapOnTrack : -1))},
    {"GapToNext", T::Int, 0, W(v.setInt(x.GapToNext))},
    {"Optimal", T::Int, 0, W(v.setInt(x.C.OptimalLap.LapTime))},
    {"Proj.", T::Int, 0, W(v.setInt(x.C.ProjectedTime))},
    {"P+", T::Int, 0, W(v.setInt(x.C.ProjectedPosition))},
    {"LLR", T::Int, 0, W(v.setInt(x.C.LastLapRank))},
    {"Imp", T::Int, 0, W(v.setInt(x.C.StartPosition - x.C.Rank))},
    {"Chassis", T::Str, 40, W(v.setText(x.C.Chassis))},
    {"TireSupplier", T::Str, 40, W(v.setText(x.C.TireSupplier))},
    {"Team", T::Str, 40, W(v.setText(x.C.TeamName))},
    {"Engine", T::Str, 40, W(v.setText(x.C.Engine))},
    {"BP", T::Int, 0, W(v.setInt(x.C.BP))},
    {"WP", T::Int, 0, W(v.setInt(x.C.WP))},
    {"TowFL", T::Int, 0, W({
         if (x.C.FastLap >= 0 && x.C.FastLap < x.C.LapTimes.length())
             v.setInt(x.C.LapTimes[x.C.FastLap].MinimumGap);
     })},
    {"TowLL", T::Int, 0, W({
         if (x.C.Laps >= 0 && x.C.Laps < x.C.LapTimes.length())
             v.setInt(x.C.LapTimes[x.C.Laps].MinimumGap);
     })},
    {"NTR", T::Int, 0, W(v.setInt(x.C.NonTowRank))},
    {"NTFLap", T::Int, 0, W(v.setInt(x.C.NonTowLap))},
    {"NTFTime", T::Int, 0, W(v.setInt(x.C.NonTowTime))},
    {"NTFSpeed", T::Float, 0, W(v.setFloat(x.C.NonTowTime < 1 ? 0.0 : ScoreboardLapSpeed(x.S, x.C.NonTowTime)))},
    {"QSpeed", T::Float, 0,
     W(v.setFloat(x.C.QTime > 0 && x.C.QLaps > 0 ? x.C.QLaps * ScoreboardLapSpeed(x.S, x.C.QTime) : 0.0))},
    {"QLTime", T::Int, 0,
     W(v.setInt(x.C.QTime > 0 && x.C.QLaps > 0 ? std::llround(double(x.C.QTime) / x.C.QLaps) : 0))},
    {"QAttempt", T::Int, 0, W(v.setInt(x.C.QAttempt))},
    {"QDay", T::Int, 0, W(v.setInt(x.C.QDay))},
    {"QTarget", T::Int, 0, W(v.setInt(x.QTarget))},
    {"QTotal+", T::Int, 0, W(v.setInt(x.C.ProjectedQTotal))},
    {"QRank", T::Int, 0, W(v.setInt(x.C.QualifyingRank >= 1 ? x.C.QualifyingRank : kNoRank))},
    {"QLaps", T::Int, 0, W(v.setInt(x.C.QLaps))},
    {"QWU", T::Int, 0, W(if (x.C.QualifyingLaps.length() > 0) v.setInt(x.C.QualifyingLaps[0].LapTime))},
    {"QL1", T::Int, 0, W(if (x.C.QualifyingLaps.length() > 1) v.setInt(x.C.QualifyingLaps[1].LapTime))},
    {"QL2", T::Int, 0, W(if (x.C.QualifyingLaps.length() > 2) v.setInt(x.C.QualifyingLaps[2].LapTime))},
    {"QL3", T::Int, 0, W(if (x.C.QualifyingLaps.length() > 3) v.setInt(x.C.QualifyingLaps[3].LapTime))},
    {"QL4", T::Int, 0, W(if (x.C.QualifyingLaps.length() > 4) v.setInt(x.C.QualifyingLaps[4].LapTime))},
    {"QTotal", T::Int, 0, W(v.setInt(x.C.QTime))},
    {"QStatus", T::Str, 20, W(v.setText(x.C.QStatus))},
    {"OverallBT", T::Int, 0, nullptr},
    {"OverallBS", T::Str, 4, nullptr},
    {"Session", T::Str, 4, nullptr},
    {"Tire", T::Str, 3, W(v.setText(x.C.TireType))},
    {"P2P", T::Int, 0, W(v.setInt(std::llround(x.C.Telemetry.OTRemain)))},
    {"EntrantPTS", T::Int, 0, W(v.setInt(x.C.EntrantPoints))},
    {"ChassisPTS", T::Int, 0, W(v.setInt(x.C.ChassisPoints))},
    {"EnginePTS", T::Int, 0, W(v.setInt(x.C.EnginePoints))},
    {"Passes", T::Int, 0, W(v.setInt(x.C.RacePassesTotal))},
    {"Aero", T::Str, 40, W(v.setText(x.C.Aero))},
    {"GLSP", T::Int, 0, W(v.setInt(x.GLSP))},
    {"LST", T::Int, 0, W(v.setInt(x.LST))},
    {"TCL", T::Int, 0, W(v.setInt(x.C.TireSetLaps))},
    {"Hybrid", T::Int, 0, W(v.setInt(std::llround(x.C.Telemetry.PctRemain)))},
    {"DeployActive", T::Bool, 0, W(v.setInt(x.C.Telemetry.DeployActive ? 1 : 0))},
    {"RegenActive", T::Bool, 0, W(v.setInt(x.C.Telemetry.RegenActive ? 1 : 0))},
};
#undef W

constexpr int kFieldCount = int(std::size(kFields));
// Stops the build when a field is added or dropped, a reminder to check the fixed positions that
// follow. Two swapped fields would pass unnoticed.
static_assert(kFieldCount == 96, "the board has 96 fields");

// rebuildKeys reads the stored key parts through these positions, so they have to move with the
// table entries.
const int kNr = 3, kResultID = 4, kQualID = 5; // the field after "P"

// An empty status never counts. The second letter differs by use: ScoreboardGreenLaps allows 'U'
// for the status before a lap and 'K' for the status at its end.
bool startsWithGreen(const QString& s, QChar other)
{
    return !s.isEmpty() && (s[0] == QLatin1Char('G') || s[0] == other);
}

bool isOval(const TSbRefreshInput& in)
{
    return in.View->Track().IsOval;
}

// Average speed over a whole run: 4 laps of 2.5 in 160000 ticks at resolution 1 give 4 / 160000 *
// 2.5 * 3600000 = 225. The metric factor turns miles into kilometres. A time of 0 returns 0 rather
// than dividing by it.
double qualifyingSpeed(const TSessionInfo& s, int32_t laps, int32_t time)
{
    if (time == 0)
        return 0;
    const double length = s.Metric ? s.TrackLength * 1.609344 : s.TrackLength;
    return double(laps) / double(time) * length * 3600000.0 * resolutionOf(s);
}

// The references of one refresh (fastest lap, the qualifying reference).
struct TReferences {
    // True when entry 1 of the display order names a valid competitor. When false, only
    // FastestLapTime is filled.
    bool Leader = false;
    int64_t FastestLapTime = 0;
    int32_t QRefTime = 0;
    int32_t QRefLaps = 0;
    // Can be valid while QRefTime is 0, since the fallback sets the index alone. For that reason
    // the speed difference tests QRefTime, and the time difference tests the competitor's own
    // QTime.
    int32_t QRefIndex = -1;
};

TReferences references(const TDisplayView& view)
{
    TReferences r;
    const ArrayOfCompetitors& cs = view.Competitors();
    const TArrayOfScoreboard& order = view.Order();
    const TArrayOfScoreboard& best = view.Scoreboard(1);
    const TSessionInfo& s = view.Session();
    // Places count from entry 1, so a list needs a length of 2 before it has a first place.
    r.Leader = order.length() >= 2 && cs.isValidIndex(order[1].CompetitorIndex);
    if (!r.Leader) {
        r.FastestLapTime = OptimalLap.LapTime;
        return r;
    }
    // In a race the first car in the order need not have the fastest lap, so the first entry of
    // scoreboard 1 replaces it when that entry is valid.
    int32_t fastest = order[1].CompetitorIndex;
    if (s.RunType == QLatin1String("R") && best.length() >= 2 && cs.isValidIndex(best[1].CompetitorIndex))
        fastest = best[1].CompetitorIndex;
    r.FastestLapTime = cs[fastest].BestLap.LapTime;
    // BestLap may hold no usable time, either 0 or a value above kNoTime; the separate BestLapTime
    // then stands in.
    if (r.FastestLapTime == 0 || r.FastestLapTime > kNoTime)
        r.FastestLapTime = cs[fastest].BestLapTime;
    // A qualifying reference needs at least one completed lap. Otherwise the first car of the
    // display order serves, with its time and laps left at 0.
    if (best.length() >= 2 && s.RunType == QLatin1String("Q") && cs.isValidIndex(best[1].CompetitorIndex)
        && cs[best[1].CompetitorIndex].QLaps >= 1) {
        r.QRefIndex = best[1].CompetitorIndex;
        r.QRefTime = cs[r.QRefIndex].QTime;
        r.QRefLaps = cs[r.QRefIndex].QLaps;
    } else {
        r.QRefIndex = order[1].CompetitorIndex;
    }
    return r;
}

// Oval qualifying works everything out from qualifying totals and returns early. Other sessions
// take the ready gap and difference texts, and oval sessions other than races add the speed
// columns. In the rest the speed flags stay false.
void gapTexts(TSbWriteContext& x, const TReferences& r, const TSbRefreshInput& in)
{
    const TDisplayView& view = *in.View;
    const ArrayOfCompetitors& cs = view.Competitors();
    const TCompetitorInfo& c = x.C;
    const TSessionInfo& s = x.S;
    const bool oval = isOval(in);
    if (oval && s.RunType == QLatin1String("Q")) {
        const double mine = qualifyingSpeed(s, c.QLaps, c.QTime);
        x.WriteDiffSpd = true;
        if (c.QLaps > 0 && r.QRefTime > 0 && c.QTime > 0) {
            // Reference minus own speed, so a slower car shows a positive number: 225 against
            // 223.5 gives 1.5.
            x.DiffSpd = speedText(qualifyingSpeed(s, r.QRefLaps, r.QRefTime) - mine);
        } else {
            x.DiffSpd.clear();
            // Makes the "Average" writer show kNoTime at once, and makes Refresh report the car if
            // its cache still holds a value.
            x.DiffSpeedCacheZero = true;
        }
        const TArrayOfScoreboard& best = view.Scoreboard(1);
        const TCompetitorInfo* ahead = nullptr;
        // Rank n stands at entry n, so rank 5 compares with entry 4. Rank 1 has nobody ahead, and
        // a rank beyond the list is not looked up.
        if (c.QualifyingRank >= 2 && c.QualifyingRank < best.length()
            && cs.isValidIndex(best[c.QualifyingRank - 1].CompetitorIndex))
            ahead = &cs[best[c.QualifyingRank - 1].CompetitorIndex];
        x.WriteGapSpd = true;
        x.GapSpd = ahead && ahead->QTime >= 1 && c.QTime >= 1
            ? speedText(qualifyingSpeed(s, ahead->QLaps, ahead->QTime) - mine) : QString();
        const TCompetitorInfo* ref = cs.isValidIndex(r.QRefIndex) ? &cs[r.QRefIndex] : nullptr;
        // A missing time shows "---" in Diff, while Gap and Gap2Us stay empty.
        x.Diff = ref && c.QTime > 0 && ref->QTime > 0 ? timeDiffText(s, c.QTime, ref->QTime) : QStringLiteral("---");
        x.Gap = ahead && c.QTime > 0 && ahead->QTime > 0 ? timeDiffText(s, c.QTime, ahead->QTime) : QString();
        x.WriteGap2Us = true;
        const TCompetitorInfo* own = cs.isValidIndex(in.OwnCarIndex) ? &cs[in.OwnCarIndex] : nullptr;
        x.Gap2Us = own && c.QTime > 0 && own->QTime > 0 ? timeDiffText(s, c.QTime, own->QTime) : QString();
        return;
    }
    x.Gap = c.GapText;
    x.Diff = c.DiffText;
    if (in.OwnCarIndex >= 0) {
        x.WriteGap2Us = true;
        x.Gap2Us = GetGapToTeamCarText(c);
    }
    // Qualifying has returned above, so this is an oval session that is neither qualifying nor a
    // race.
    if (oval && s.RunType != QLatin1String("R")) {
        x.WriteDiffSpd = true;
        x.DiffSpd = c.BestLapSpeed > 0 && r.FastestLapTime > 0
            ? speedText(ScoreboardLapSpeed(s, double(r.FastestLapTime)) - c.BestLapSpeed) : QString();
        const TArrayOfScoreboard& order = view.Order();
        const TCompetitorInfo* ahead = nullptr;
        // Same step back by one place as in qualifying, but through the session rank and the
        // display order.
        if (c.Rank >= 2 && c.Rank < order.length() && cs.isValidIndex(order[c.Rank - 1].CompetitorIndex))
            ahead = &cs[order[c.Rank - 1].CompetitorIndex];
        x.WriteGapSpd = true;
        x.GapSpd = ahead && ahead->BestLapSpeed > 0 && c.BestLapSpeed > 0 ? speedText(ahead->BestLapSpeed - c.BestLapSpeed)
                                                                          : QString();
        // Without an own car the column is emptied here, so that no old text remains in the row.
        if (in.OwnCarIndex < 0) {
            x.WriteGap2Us = true;
            x.Gap2Us.clear();
        }
    }
}

// The separator keeps parts from running together: "12" with 3 and "1" with 23 would both read
// "123" without it. A car "  7" with result 40 and qualifying number 5 has the full key "
// 7;40;5".
QString keyText(const QString& nr, int64_t result, int64_t qual, int parts)
{
    QString k = nr;
    if (parts >= 2)
        k += QLatin1Char(';') + QString::number(result);
    if (parts >= 3)
        k += QLatin1Char(';') + QString::number(qual);
    return k;
}

int compareValues(const TSbValue& a, const TSbValue& b, TSbType type)
{
    // Two nulls compare equal, and one null gives -1 or 1. A descending sort flips that sign, so
    // there the nulls come last.
    if (a.Null || b.Null)
        return int(b.Null) - int(a.Null); // nulls first
    switch (type) {
    case TSbType::Str:
        return a.S.compare(b.S, Qt::CaseInsensitive);
    case TSbType::Float:
        return a.F < b.F ? -1 : (a.F > b.F ? 1 : 0);
    default:
        return a.I < b.I ? -1 : (a.I > b.I ? 1 : 0);
    }
}

} // namespace

std::span<const TSbField> ScoreboardFields()
{
    return kFields;
}

// Returns the first match regardless of case, or -1 for an unknown name, which ParseSortKey hands
// on as "no key".
int ScoreboardFieldIndex(QStringView name)
{
    for (int i = 0; i < kFieldCount; ++i) {
        if (name.compare(QLatin1String(kFields[i].Name), Qt::CaseInsensitive) == 0)
            return i;
    }
    // The fields carry "±" in UTF-8; a title may come in as Latin-1 text.
    return -1;
}

int sbf::idx(const char* name)
{
    return ScoreboardFieldIndex(QString::fromUtf8(name));
}

QStringList ScoreboardCodes()
{
    QStringList codes;
    for (const TSbField& f : kFields)
        codes << QString::fromUtf8(f.Name);
    // These two codes have no entry in kFields. SortByTitle maps "POS" to the field "P"; it
    // refuses "LD" and returns false.
    codes << QStringLiteral("POS") << QStringLiteral("LD");
    return codes;
}

// Speed of one lap: a length of 2.5 and 40000 ticks at resolution 1 give 225, as do 400000 ticks
// at resolution 10.
double ScoreboardLapSpeed(const TSessionInfo& s, double ticks)
{
    if (ticks == 0)
        return 0;
    const double length = s.Metric ? s.TrackLength * 1.609344 : s.TrackLength;
    return length * 3600000.0 * resolutionOf(s) / ticks;
}

// Counts the green laps from one lap to another, both included. A start beyond the end gives 0, as
// when the car has just pitted and its last pit lap equals its laps.
int32_t ScoreboardGreenLaps(const TCompetitorInfo& c, int64_t from, int64_t to, const TLapOrder& lapOrder)
{
    int32_t n = 0;
    const DynArray<TLapTimes>& laps = c.LapTimes;
    for (int64_t i = from; i <= to; ++i) {
        if (i < 0 || i >= laps.length())
            continue; // neither test counts a lap beyond the list
        // The leader's lap links this lap to the order records. The lap counts when the first
        // car's status was green or 'U' one leader lap before and green or 'K' on this one: "G"
        // then "K" counts, "G" then "Y" does not.
        const int32_t L = laps[int32_t(i)].LeaderLap;
        if (L >= 1 && L < lapOrder.length() && lapOrder[L].length() > 1) {
            const DynArray<TLapInfo>& before = lapOrder[L - 1];
            if (before.length() < 2)
                continue;
            if (startsWithGreen(before[1].TrackStatus, QLatin1Char('U'))
                && startsWithGreen(lapOrder[L][1].TrackStatus, QLatin1Char('K')))
                ++n;
            // Once an order record exists it alone decides; the car's own statuses are not
            // consulted as a second chance.
            continue;
        }
        // Without an order record the car's own laps decide, and both this lap and the one before
        // must start with 'G'. Lap 0 has no predecessor and is left out.
        if (i >= 1 && laps[int32_t(i - 1)].TrackStatus.startsWith(QLatin1Char('G'))
            && laps[int32_t(i)].TrackStatus.startsWith(QLatin1Char('G')))
            ++n;
    }
    return n;
}

// TrackPosition is the car's entry in the road list, so the next car is one entry further. From
// entry 4 of a list of length 5 the search wraps to entry 1.
int32_t ScoreboardNextCarOnRoad(const TCompetitorInfo& c, const TArrayOfScoreboard& road,
                                const ArrayOfCompetitors& competitors)
{
    const int64_t n = road.length();
    const int64_t t = c.TrackPosition;
    int32_t next = -1;
    if (t + 1 < n && t + 1 >= 0) {
        next = road[int32_t(t + 1)].CompetitorIndex;
        // A next car that is not "Active" is replaced by entry 1 at once, without looking at the
        // entries between.
        if (competitors.isValidIndex(next) && competitors[next].Status != QLatin1String("Active"))
            next = road[1].CompetitorIndex;
    } else if (n >= 2) {
        next = road[1].CompetitorIndex;
    }
    return competitors.isValidIndex(next) ? next : -1;
}

// "Laps DESC" gives the field Laps, descending. The suffix is matched in capitals only, unlike the
// field name. An empty or unknown name gives field -1, which sortBy skips.
TSbSortKey ParseSortKey(const QString& key)
{
    TSbSortKey k;
    QString name = key.trimmed();
    if (name.endsWith(QLatin1String(" DESC"))) {
        k.Desc = true;
        name.chop(5);
        name = name.trimmed();
    }
    k.Field = name.isEmpty() ? -1 : ScoreboardFieldIndex(name);
    return k;
}

TScoreboardTable::TScoreboardTable() = default;

// The running row number is not reset, so rows made later do not reuse the Idx of removed ones.
void TScoreboardTable::Clear()
{
    m_rows.clear();
    m_order.clear();
    m_byFull.clear();
    m_byResult.clear();
    m_byNumber.clear();
}

void TScoreboardTable::rebuildKeys()
{
    m_byFull.clear();
    m_byResult.clear();
    m_byNumber.clear();
    // Later rows win, as a search that meets them last would not; the first match is kept.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        // The keys come from the values last written to the row, so a competitor is found by what
        // the board showed before this refresh.
        const std::vector<TSbValue>& v = m_rows[size_t(i)].Values;
        m_byFull.insert(keyText(v[kNr].S, v[kResultID].I, v[kQualID].I, 3), i);
        m_byResult.insert(keyText(v[kNr].S, v[kResultID].I, 0, 2), i);
        m_byNumber.insert(v[kNr].S, i);
    }
}

// A positive QualID is matched by the full key only, even in number-only sessions. A result of -1
// tells Refresh to append a row.
int TScoreboardTable::findRow(const TCompetitorInfo& c, const QString& nr, bool numberOnly)
{
    if (c.QualID > 0)
        return m_byFull.value(keyText(nr, c.TransponderID, c.QualID, 3), -1);
    if (numberOnly)
        return m_byNumber.value(nr, -1);
    return m_byResult.value(keyText(nr, c.TransponderID, 0, 2), -1);
}

// in.View must be set. The competitors are only read here, so changes wanted in them go back to
// the caller in the result.
TSbRefreshResult TScoreboardTable::Refresh(const TSbRefreshInput& in)
{
    TSbRefreshResult result;
    const TDisplayView& view = *in.View;
    const ArrayOfCompetitors& cs = view.Competitors();
    const TSessionInfo& s = view.Session();
    const bool race = s.RunType == QLatin1String("R");
    const bool numberOnly = s.SessionCode == QLatin1String("KQ03") || s.SessionCode == QLatin1String("KQ04");
    const TReferences refs = references(view);
    FastestLapTime = refs.FastestLapTime;
    // Runs at every refresh, so a column chosen through SortByTitle lasts only while the automatic
    // mode is off.
    if (in.AutoDisplayMode)
        SortField = (s.RunType == QLatin1String("Q") || s.RunType == QLatin1String("I")) ? QStringLiteral("QRank")
                                                                                         : QStringLiteral("P");
    rebuildKeys();
    const TArrayOfScoreboard& road = view.Scoreboard(8);
    // Starting at 0 leaves LatestElapsedCar as it was when no car has a positive elapsed time. The
    // strict comparison further down lets the first of equal cars win.
    int64_t latest = 0;
    for (int32_t i = 0; i < cs.length(); ++i) {
        const TCompetitorInfo& c = cs[i];
        // A skipped competitor is not written at all, so a row it already has keeps its last
        // values.
        if (c.CarNumber.isEmpty() || c.CarNumber.startsWith(QLatin1Char('P')) || c.CarNumber.startsWith(QLatin1String("UN"))
            || c.Rank < 1 || (!in.ShowAll && !c.Selected))
            continue;
        if (in.ClassFilter && !in.ClassesShown.contains(c.ClassName))
            continue;
        const QString nr = boardNumber(c.CarNumber);
        int r = findRow(c, nr, numberOnly);
        if (r < 0) {
            // IDX has no writer, so its value is set here once. The row is then addressed by
            // index, because push_back may move the rows in memory.
            TSbRow row;
            row.Values.resize(size_t(kFieldCount));
            row.Idx = m_nextIdx++;
            row.Values[0].setInt(row.Idx);
            m_rows.push_back(std::move(row));
            r = int(m_rows.size()) - 1;
        }
        TSbWriteContext x{c, in, s, race, {}, {}, {}, {}, {}};
        gapTexts(x, refs, in);
        if (c.Status == QLatin1String("Active"))
            x.GapToNext = [&] {
                const int32_t next = ScoreboardNextCarOnRoad(c, road, cs);
                return next >= 0 ? cs[next].GapOnTrack : -1;
            }();
        const int32_t q = in.QualifyingCarIndex;
        // The lap time needed on average to match this car: against 4 laps in 160000, a qualifier
        // with 2 laps in 81000 needs (160000 - 81000) / 2 = 39500. The test on the laps keeps the
        // divisor above zero.
        if (cs.isValidIndex(q) && cs[q].QLaps < c.QLaps)
            x.QTarget = int32_t((int64_t(c.QTime) - cs[q].QTime) / (int64_t(c.QLaps) - cs[q].QLaps));
        // The lap after the last pit lap is the first counted: a stop on lap 20 with 30 laps done
        // covers laps 21 to 30.
        x.GLSP = ScoreboardGreenLaps(c, c.LastPitLap + 1, c.Laps, LapOrder);
        x.LST = c.TireSetLaps == c.LastPitLap ? x.GLSP : ScoreboardGreenLaps(c, int64_t(c.TireSetLaps) + 1, c.Laps, LapOrder);

        TSbRow& row = m_rows[size_t(r)];
        // Written at every refresh, since the same car may stand at another index in the
        // competitor list by then.
        row.Competitor = i;
        for (int f = 1; f < kFieldCount; ++f) {
            const TSbField& field = kFields[f];
            if (!field.Write)
                continue;
            TSbValue& v = row.Values[size_t(f)];
            field.Write(v, x);
            // The limit is applied after the writer, so writers can pass texts of any length.
            if (field.Type == TSbType::Str && field.Length > 0 && !v.Null && v.S.size() > field.Length)
                v.S.truncate(field.Length);
        }
        // A row found by number alone keeps its new keys for the next search.
        if (numberOnly || c.QualID > 0) {
            // The maps learn the keys at once, so a later competitor in this same loop with the
            // same key lands on this row instead of adding another.
            m_byFull.insert(keyText(nr, c.TransponderID, c.QualID, 3), r);
            m_byResult.insert(keyText(nr, c.TransponderID, 0, 2), r);
            m_byNumber.insert(nr, r);
        } else {
            m_byResult.insert(keyText(nr, c.TransponderID, 0, 2), r);
        }
        // A cache that is already 0 is not reported again.
        if (x.DiffSpeedCacheZero && c.DiffSpeedCache != 0)
            result.ClearDiffSpeedCache.push_back(i);
        if (c.ElapsedTime > latest) {
            latest = c.ElapsedTime;
            LatestElapsedCar = c.CarNumber;
        }
    }
    // The automatic order is the one index of its field, without a second key.
    if (in.AutoDisplayMode)
        sortBy(ParseSortKey(SortField), TSbSortKey{});
    else
        Sort();
    if (m_rows.empty() && !in.ShowAll)
        result.CheckShowAll = true;
    return result;
}

// A new title becomes the first key and the old one the second; the same title again flips the
// direction and leaves the second key alone. From "Laps", picking "P" twice gives "P" and then "P
// DESC", both with "Laps" behind it. An unknown title changes nothing.
bool TScoreboardTable::SortByTitle(const QString& title)
{
    const QString key = title == QLatin1String("POS") ? QStringLiteral("P") : title;
    const TSbSortKey parsed = ParseSortKey(key);
    if (parsed.Field < 0)
        return false;
    const TSbSortKey current = ParseSortKey(SortField);
    QString newSort;
    QString newPrior = PriorSortField;
    if (current.Field != parsed.Field) {
        newPrior = SortField;
        newSort = key;
    } else {
        newSort = current.Desc ? key : key + QStringLiteral(" DESC");
    }
    SortField = newSort;
    PriorSortField = newPrior;
    Sort();
    return true;
}

void TScoreboardTable::Sort()
{
    sortBy(ParseSortKey(SortField), ParseSortKey(PriorSortField));
}

void TScoreboardTable::sortBy(TSbSortKey first, TSbSortKey second)
{
    m_order.resize(m_rows.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = int(i);
    // Rows equal in the first key would be equal in the same field again, so the repeat is
    // dropped.
    if (second.Field == first.Field)
        second.Field = -1;
    if (first.Field < 0 && second.Field < 0)
        return; // the order of insertion
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const TSbRow& ra = m_rows[size_t(a)];
        const TSbRow& rb = m_rows[size_t(b)];
        // The second key is reached only when the first compares equal or is missing.
        for (const TSbSortKey& k : {first, second}) {
            if (k.Field < 0)
                continue;
            const int c = compareValues(ra.Values[size_t(k.Field)], rb.Values[size_t(k.Field)], kFields[k.Field].Type);
            if (c != 0)
                return k.Desc ? c > 0 : c < 0;
        }
        // Idx is unique per row, so full ties have a fixed order. It runs upward even when the
        // keys are descending.
        return ra.Idx < rb.Idx;
    });
}
