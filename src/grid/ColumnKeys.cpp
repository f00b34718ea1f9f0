/*
 * Resolves a column title to the function that fills its cells, and runs that function. BindColumn
 * does the text matching once: exact keys, then titles carrying a number, then plain section
 * names, then prefixed section names. The resulting TColumnBinding is kept by the caller and
 * handed to WriteCell for each cell, which works out the number to pass, calls the writer and
 * empties the cell on failure. The tables are constant, but section bindings hold an index from
 * GetSectionIndex and are valid only as long as the track's sections stay the same.
 */
#include "grid/ColumnKeys.h"

#include "model/Registry.h"
#include "util/NumberText.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

using A = TColumnAlign;
using C = TColumnColor;

// Name of 20 "X", the width sample of the driver-name column.
constexpr char16_t kNameSample[] = u"XXXXXXXXXXXXXXXXXXXX";

// An exact key wins over every pattern, which matters for titles that contain a marker: NTFTime
// would otherwise be taken for an n-th fastest lap, and 2ndFTime has its own writer here while
// 3rdFTime goes through the pattern. Several titles may share a writer, as LapsDown and LD do. An
// empty width sample selects DefaultWidthSample, and fields left out take the defaults of
// TColumnKey.
const TColumnKey kKeys[] = {
    // identity, position and entry
    {u"CK", WriteCKCell, u"X", A::Center, C::Position},
    {u"P", WritePCell, u"000", A::Center, C::Position},
    {u"PR", WritePRCell, {}, A::Center, C::Position},
    {u"Nr", WriteNrCell, u"XXX", A::Right, C::Nr},
    {u"Name", WriteNameCell, kNameSample, A::Left, C::Name},
    {u"CLASS", WriteCLASSCell, u"XXXXX", A::Right},
    {u"BP", WriteBPCell, {}, A::Right},
    {u"OR", WriteORCell, {}, A::Right},
    {u"St", WriteStCell, u"000", A::Right},
    {u"Led", WriteLedCell, {}, A::Right},
    {u"Imp", WriteImpCell, {}, A::Right, C::Imp},
    {u"MKR", WriteMKRCell, {}, A::Center, C::Position},
    {u"Status", WriteStatusCell, {}, A::Right, C::Status},
    {u"Team", WriteTeamCell, {}, A::Left, C::Contrast},
    {u"Sponsor", WriteSponsorCell, {}, A::Right},
    {u"Make", WriteMakeCell, {}, A::Left, C::Contrast, true},
    {u"Engine", WriteEngineCell, {}, A::Right, C::Plain, true},
    {u"Chassis", WriteChassisCell, {}, A::Right},
    {u"Aero", WriteAeroCell, {}, A::Right},
    {u"TireSupplier", WriteTireSupplierCell, {}, A::Right},
    {u"License", WriteLicenseCell, {}, A::Right},
    {u"DriverID", WriteDriverIDCell, {}, A::Right},
    {u"DriverFL", WriteDriverFLCell, {}, A::Right},
    {u"DriverFLTime", WriteDriverFLTimeCell, {}, A::Right},
    {u"PTS", WritePTSCell, u"0000", A::Right},
    {u"EntrantPTS", WriteEntrantPTSCell, {}, A::Right},
    {u"ChassisPTS", WriteChassisPTSCell, {}, A::Right},
    {u"EnginePTS", WriteEnginePTSCell, {}, A::Right},
    {u"Passes", WritePassesCell, {}, A::Right},
    // laps, lap times, speeds and lap ranks
    {u"FL", WriteFLCell, u"000", A::Right},
    {u"Laps", WriteLapsCell, u"000", A::Right},
    {u"L2G", WriteL2GCell, {}, A::Right},
    {u"MaxL", WriteMaxLCell, {}, A::Right},
    {u"LapsDown", WriteLapsDownCell, {}, A::Right},
    {u"LD", WriteLapsDownCell, {}, A::Right},
    {u"LapTime", WriteLastTimeCell, {}, A::Right},
    {u"LastTime", WriteLastTimeCell, {}, A::Right},
    {u"FastTime", WriteFastTimeCell, {}, A::Right},
    {u"BestTime", WriteBestTimeCell, {}, A::Right},
    {u"PTime", WritePTimeCell, {}, A::Right},
    {u"\u00B1 FLT", WriteDeltaFLTCell, u"0:00.000", A::Right},
    {u"\u00B1 PT", WriteDeltaPTCell, {}, A::Right},
    {u"Optimal", WriteOptimalCell, {}, A::Right},
    {u"BRollLap", WriteBRollLapCell, {}, A::Right},
    {u"RollAvg", WriteRollAvgCell, {}, A::Right},
    {u"BestSpeed", WriteBestSpeedCell, {}, A::Right},
    {u"LastSpeed", WriteLastSpeedCell, {}, A::Right},
    {u"Pace", WritePaceCell, {}, A::Right, C::Lapped},
    {u"2ndFTime", WriteSecondFTimeCell, {}, A::Right},
    {u"NTFLap", WriteNTFLapCell, {}, A::Right},
    {u"NTFTime", WriteNTFTimeCell, {}, A::Right},
    {u"NTFSpeed", WriteNTFSpeedCell, {}, A::Right},
    {u"NTR", WriteNTRCell, {}, A::Right},
    {u"LLR", WriteLLRCell, {}, A::Right},
    {u"TopSpeed", WriteTopSpeedCell, {}, A::Right},
    {u"LastTrap", WriteLastTrapCell, {}, A::Right},
    {u"FTwoA", WriteFTwoACell, {}, A::Right},
    {u"FTwOT", WriteFTwOTCell, {}, A::Right},
    {u"FTwoOT", WriteFTwoOTCell, {}, A::Right},
    {u"ElapsedTime", WriteElapsedTimeCell, {}, A::Right, C::ElapsedTime},
    {u"TOD", WriteTODCell, u"00:00:00.000", A::Right},
    {u"LTR", WriteLTRCell, {}, A::Right, C::LTR},
    // gaps and differences
    {u"Gap", WriteGapCell, u"0:00.000", A::Right},
    {u"CLSGap", WriteCLSGapCell, {}, A::Right},
    {u"Diff", WriteDiffCell, {}, A::Right, C::Lapped},
    {u"CLSDiff", WriteCLSDiffCell, {}, A::Right, C::Lapped},
    {u"Gap SPD", WriteGapSPDCell, {}, A::Right},
    {u"Diff SPD", WriteDiffSPDCell, {}, A::Right},
    {u"GapOnTrack", WriteGapOnTrackCell, {}, A::Right},
    {u"GapToNext", WriteGapToNextCell, {}, A::Right},
    {u"Gap2Us", WriteGap2UsCell, {}, A::Right},
    {u"TrackGap2Us", WriteTrackGap2UsCell, {}, A::Right},
    {u"BehindUs", WriteBehindUsCell, {}, A::Right},
    {u"AheadUs", WriteAheadUsCell, {}, A::Right},
    {u"L2Pass", WriteL2PassCell, {}, A::Right},
    {u"Tow FL", WriteTowFLCell, {}, A::Right},
    {u"Tow LL", WriteTowLLCell, {}, A::Right},
    // pit stops, stints, tyres, fuel and hybrid
    {u"Pits", WritePitsCell, u"000", A::Right},
    {u"LPit", WriteLPitCell, {}, A::Right},
    {u"LSP", WriteLSPCell, u"000", A::Right},
    {u"LSP_MAX", WriteLSPMAXCell, u"000", A::Right},
    {u"LSP_MAXG", WriteLSPMAXGCell, {}, A::Right},
    {u"LSP_LAST", WriteLSPLASTCell, u"000", A::Right},
    {u"GLSP", WriteGLSPCell, {}, A::Right},
    {u"TCL", WriteTCLCell, {}, A::Right},
    {u"LST", WriteLSTCell, {}, A::Right, C::LST},
    {u"Tire", WriteTireCell, u"XX", A::Center, C::Tire},
    {u"TireLaps", WriteTireLapsCell, {}, A::Right},
    {u"TSP", WriteTSPCell, {}, A::Right},
    {u"STINT", WriteSTINTCell, {}, A::Right},
    {u"Outing Laps", WriteOutingLapsCell, {}, A::Left, C::Contrast},
    {u"MSP", WriteMSPCell, {}, A::Right},
    {u"ThisPit", WriteThisPitCell, {}, A::Right, C::ThisPit},
    {u"LastPit", WriteLastPitCell, {}, A::Right},
    {u"MNT", WriteMNTCell, {}, A::Right},
    {u"P2P", WriteP2PCell, u"000", A::Center, C::Position},
    {u"TMPG", WriteTMPGCell, {}, A::Right},
    {u"MPG", WriteMPGCell, {}, A::Right},
    {u"LMPG", WriteLMPGCell, {}, A::Right},
    {u"TotalFuel", WriteTotalFuelCell, {}, A::Right},
    {u"FuelUsed", WriteFuelUsedCell, {}, A::Left, C::FuelUsed},
    {u"LFuelUsed", WriteLFuelUsedCell, {}, A::Right},
    {u"Hybrid", WriteHybridCell, {}, A::Right},
    {u"HybridG", WriteHybridGCell, {}, A::Right, C::Plain, true},
    // qualifying and projection
    {u"QWU", WriteQWUCell, {}, A::Right},
    {u"QL1", WriteQL1Cell, {}, A::Right},
    {u"QL2", WriteQL2Cell, {}, A::Right},
    {u"QL3", WriteQL3Cell, {}, A::Right},
    {u"QL4", WriteQL4Cell, {}, A::Right},
    {u"QTotal", WriteQTotalCell, {}, A::Right},
    {u"QLTime", WriteQLTimeCell, {}, A::Right},
    {u"QSpeed", WriteQSpeedCell, {}, A::Right},
    {u"QStatus", WriteQStatusCell, {}, A::Right},
    {u"QLaps", WriteQLapsCell, {}, A::Right},
    {u"QRank", WriteQRankCell, {}, A::Right},
    {u"QAttempt", WriteQAttemptCell, {}, A::Right},
    {u"QDay", WriteQDayCell, {}, A::Right},
    {u"QTarget", WriteQTargetCell, {}, A::Right},
    {u"QTotal+", WriteQTotalPlusCell, {}, A::Right},
    {u"Proj.", WriteProjCell, {}, A::Right, C::Proj},
    {u"P+", WritePPlusCell, {}, A::Right, C::PPlus},
    {u"PIC+", WritePICPlusCell, {}, A::Right},
    {u"LP+", WriteLPPlusCell, {}, A::Right, C::PPlus},
    // sections
    {u"CurrentSection", WriteCurrentSectionCell, {}, A::Right},
    {u"Section", WriteCurrentSectionCell, {}, A::Right},
    {u"Sec", WriteCurrentSectionCell, {}, A::Right},
    {u"LastLine", WriteLastLineCell, {}, A::Right},
    {u"Line", WriteLastLineCell, {}, A::Right},
    {u"SectionSpeed", WriteSectionSpeedCell, {}, A::Right},
    {u"SecSpd", WriteSectionSpeedCell, {}, A::Right},
};

// BindColumn depends on the positions as well as the order: it stops its number loop at
// SectionName, takes that entry as index 5 and treats everything from index 6 on as a section
// prefix. A new numbered pattern belongs before SectionName, and both indexes must then move with
// it.
const TColumnPattern kPatterns[] = {
    {TPatternKind::NthFastestLap, u"FTime", WriteNthFastestLapCell},
    {TPatternKind::LapN, u"LAP_", WriteLapNCell},
    {TPatternKind::LapRankN, u"LRank_", WriteLapRankNCell},
    {TPatternKind::QualifyingLapRankN, u"QRank_", WriteQualifyingLapRankNCell},
    {TPatternKind::TopLapsAverage, u"TOP_", WriteTopLapsAverageCell},
    {TPatternKind::SectionName, {}, WriteSectionTimeCell},
    {TPatternKind::BestLapSection, u"BL_", WriteBestLapSectionCell},
    {TPatternKind::BestLapSectionDelta, u"BLD_", WriteBestLapSectionDeltaCell},
    {TPatternKind::BestSection, u"BS_", WriteBestSectionCell},
    {TPatternKind::BestSectionDelta, u"BSD_", WriteBestSectionDeltaCell},
};

// Removes every occurrence of each part, in the order given. For 3rdFTime the marker goes first
// and leaves 3rd, then the ordinal endings go and leave 3.
QString removeAll(QStringView title, std::initializer_list<QStringView> parts)
{
    QString text = title.toString();
    for (QStringView part : parts)
        text.remove(part.toString());
    return text;
}

// Removes only the first occurrence, so a section name that itself contains the marker text keeps
// the rest of it. Without a match the text comes back unchanged.
QString removeFirst(QStringView title, QStringView part)
{
    QString text = title.toString();
    const qsizetype at = text.indexOf(part);
    if (at >= 0)
        text.remove(at, part.size());
    return text;
}

// The number after the marker; false when it cannot be read.
bool readCount(const QString& rest, int32_t& n)
{
    // Spaces around the number are accepted, so "LAP_ 12" reads as 12.
    return TryParseInt32(QStringView(rest).trimmed(), n);
}

// Key stays null in the result, so WriteCell treats pattern columns as having no picture. Number
// is a lap, a count or a section index, depending on the pattern's kind.
TColumnBinding patternBinding(const TColumnPattern& p, int32_t number)
{
    TColumnBinding b;
    b.Writer = p.Writer;
    b.IsPattern = true;
    b.Pattern = p.Kind;
    b.Number = number;
    return b;
}

// clang-format off
const char* const kColumnKeyList[] = {
    "P", "Nr", "Name", "Laps", "LapTime", "LastSpeed", "Pace", "FL", "FastTime", "BestSpeed", "ElapsedTime",
    "Gap", "Diff", "Gap2Us", "LapsDown", "Status", "St", "Led", "MaxL", "L2G", "TrackGap2Us", "BehindUs",
    "AheadUs", "LLR", "P2P", "Tire", "TireLaps", "PTS", "Tow FL", "Tow LL", "NTR", "NTFLap", "NTFTime",
    "NTFSpeed", "Passes", "Pits", "LPit", "LSP", "LSP_MAX", "LSP_LAST", "TSP", "Outing Laps", "MSP",
    "ThisPit", "LastPit", "Line", "RollAvg", "GapOnTrack", "GapToNext", "Proj.", "P+", "LP+", "Optimal",
    "BRollLap", "LTR", "Gap SPD", "Diff SPD", "QRank", "QLaps", "QWU", "QL1", "QL2", "QL3", "QL4", "QTotal",
    "QSpeed", "QLTime", "QStatus", "QAttempt", "QDay", "QTarget", "QTotal+", "GLSP", "TCL", "LST", "Hybrid",
    "HybridG", "Team", "Engine", "Sponsor", "Make", "CK", "TopSpeed", "LastTrap", "2ndFTime", "3rdFTime", "Imp",
};
// Catches a key dropped or added by accident; a deliberate change to the list must change this
// count too.
static_assert(std::size(kColumnKeyList) == 87);

// "WP" is not offered: no writer fills it.
const char* const kColumnKeyExtras[] = {"MNT", "BP"};
// clang-format on

} // namespace

// The span refers to a table with static storage, so it and pointers into it stay usable for the
// whole run. TColumnBinding::Key relies on this.
std::span<const TColumnKey> ColumnKeys()
{
    return kKeys;
}

std::span<const TColumnPattern> ColumnPatterns()
{
    return kPatterns;
}

// A linear scan with an exact comparison: case matters and spaces are not trimmed, so "laps" does
// not find Laps. Returns null when no key matches, which BindColumn takes as the cue to try the
// patterns.
const TColumnKey* FindColumnKey(QStringView title)
{
    for (const TColumnKey& key : kKeys) {
        if (key.Key == title)
            return &key;
    }
    return nullptr;
}

// For 3 digits the sample is "0:00.000". The clamp turns a negative count into no zeros, which
// leaves "0:00.", and keeps a large one from producing a very wide column.
QString DefaultWidthSample(int32_t resultsDigits)
{
    return QStringLiteral("0:00.") + QString(std::clamp(resultsDigits, 0, 18), u'0');
}

// A binding without a writer is a normal result and means that the title is unknown or its number
// unreadable; WriteCell then leaves the cell empty without reporting an error.
TColumnBinding BindColumn(QStringView title)
{
    TColumnBinding b;
    if (const TColumnKey* key = FindColumnKey(title)) {
        b.Writer = key->Writer;
        b.Key = key;
        return b;
    }
    // Titles with a number: a number that cannot be read leaves the cell empty.
    for (const TColumnPattern& p : kPatterns) {
        // The entries from here on need a section lookup instead of a number, and are handled
        // after the loop.
        if (p.Kind == TPatternKind::SectionName)
            break;
        // The marker may stand anywhere in the title, not just at its start. Once it is found the
        // title is settled: an unreadable number returns the empty binding and no later pattern or
        // section name is tried.
        if (!title.contains(p.Marker))
            continue;
        int32_t n = 0;
        switch (p.Kind) {
        case TPatternKind::NthFastestLap:
            if (readCount(removeAll(title, {u"FTime", u"th", u"nd", u"st", u"rd"}), n))
                return patternBinding(p, n);
            return b;
        case TPatternKind::TopLapsAverage: {
            // TOP_5 leaves 5, a fixed count. TOP_10% leaves 10%, which takes the percent path
            // below.
            const QString rest = removeFirst(title, p.Marker);
            if (!rest.contains(u'%'))
                return readCount(rest, n) ? patternBinding(p, n) : b;
            double percent = 0;
            if (!TryParseDouble(QStringView(removeFirst(rest, u"%")).trimmed(), percent))
                return b;
            // The 1 only fills the field; WriteCell replaces it with a count worked out from each
            // competitor's laps, which are not known while binding.
            TColumnBinding top = patternBinding(p, 1);
            top.PercentOfLaps = true;
            top.Percent = percent;
            return top;
        }
        // LAP_, LRank_ and QRank_ titles: the marker is removed and the remainder must be the
        // number, so LAP_12 gives 12.
        default:
            if (readCount(removeAll(title, {p.Marker}), n))
                return patternBinding(p, n);
            return b;
        }
    }
    // An empty name would match every section that has no alias.
    if (title.trimmed().isEmpty())
        return b;
    // The whole title is looked up before any prefix is split off, so a section whose own name
    // starts with BL_ is still found by its plain name.
    const int32_t section = GetSectionIndex(title.toString());
    if (section >= 0)
        return patternBinding(kPatterns[5], section);
    // Unlike the number patterns, a failed lookup here does not end the search; the next prefix is
    // still tried, and only then does the title stay unbound.
    for (const TColumnPattern& p : std::span(kPatterns).subspan(6)) {
        if (!title.contains(p.Marker))
            continue;
        const QString rest = removeFirst(title, p.Marker);
        // A title that is just the prefix gets -1 without a lookup, for the same reason that blank
        // titles are turned away above.
        const int32_t k = rest.trimmed().isEmpty() ? -1 : GetSectionIndex(rest);
        if (k >= 0)
            return patternBinding(p, k);
    }
    return b;
}

// The caller must pass the competitor and session that belong together, since the writer receives
// both and a percentage is taken from this competitor's laps.
bool WriteCell(const TColumnBinding& binding, TGridCell& cell, const TCompetitorInfo& competitor,
               const TSessionInfo& session, const TResultsOptions& options)
{
    // Reset before any return, so that a cell without a writer does not keep the flag from its
    // previous contents.
    cell.Changed = false;
    if (!binding.Writer) {
        cell.setEmpty();
        return true;
    }
    // A percentage is turned into a count on every write, because it grows with the laps
    // completed: 10% of 48 laps is 4.8 and becomes 5. The floor of 1 covers the start, when 0 laps
    // would give a count of 0.
    int32_t number = binding.Number;
    if (binding.PercentOfLaps)
        number = std::max<int32_t>(
            1, FloatToInt32(RoundHalfEven(binding.Percent / 100.0 * competitor.Laps)));
    const TCellArgs args {session, options, number};
    // Grid cells are written again and again, so a column that cannot draw a logo clears the
    // picture state before its writer runs. For picture columns this is left to the writer.
    if (!binding.Key || !binding.Key->Picture)
        cell.setNoPicture();
    // A writer may fail after it has touched the cell, so the cell is emptied here and no partial
    // text remains.
    if (!binding.Writer(cell, competitor, args)) {
        cell.setEmpty();
        return false;
    }
    return true;
}

std::span<const char* const> ColumnEditorKeys()
{
    return kColumnKeyList;
}

std::span<const char* const> ColumnEditorExtraKeys()
{
    return kColumnKeyExtras;
}
