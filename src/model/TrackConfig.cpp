/*
 * Works out where along the lap each timing line and section lies, starting from section lengths
 * and whatever distances are known. TrackBuild holds a working copy of the track, and its passes
 * hand distances from lines to sections and back, then sort both lists, tie pit lines to track
 * lines and insert a STOPTIME section. The passes build on each other, so their order in
 * updateSectionTimes matters, and indexes are taken only after sorting and inserting. The finished
 * lists then replace the contents of the live ones, after which the reference laps are loaded and
 * the competitors' sections realigned.
 */
#include "model/TrackConfig.h"

#include "model/DefaultLap.h"

#include <QLatin1StringView>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

constexpr double kMile = MetresPerMile;

bool undetermined(double d)
{
    // -1 is the value written for a distance not known yet, but any negative one counts.
    return d < 0;
}

bool placed(double d)
{
    // Not the exact opposite of undetermined: a distance of -0.5 passes both tests.
    return d > -1;
}

bool beginsWith(const QString& s, char c)
{
    return !s.isEmpty() && s.front() == QLatin1Char(c);
}

// Repeated subtraction (or addition) of the lap length while the condition
// holds, as the rules say; a distance far off the lap (bad input) is brought
// back in one step instead of looping for ever.
template <class Pred>
void stepWhile(double& d, double step, Pred keepGoing)
{
    // A step of zero would never change d, and infinite or NaN values cannot be brought into
    // range, so d is left as it is.
    if (!(step != 0) || !std::isfinite(d) || !std::isfinite(step))
        return;
    for (int i = 0; keepGoing(d); ++i) {
        // After 64 plain steps all but the last one or two are taken at once. With step 100 and d
        // = 1000050, d is 993650 by now; 9935 steps are removed, leaving 150, and the normal step
        // below gives 50. The absolute values make it work for a negative step too, which adds.
        if (i == 64) {
            const double laps = std::floor(std::fabs(d) / std::fabs(step)) - 1;
            if (laps > 0)
                d -= step * laps;
        }
        // A last bound, in case the condition still holds after the jump.
        if (i > 200)
            return;
        d -= step;
    }
}

// The track definition being rebuilt, with its own lookups (the registry's
// lookups read the live definition, which stays untouched until the end).
struct TrackBuild {
    // A working copy whose lists have storage of their own, so the passes can change it freely.
    TTrackData T;
    // Section times kept in the order of T.Sections; a section inserted there needs an entry
    // inserted here as well.
    DynArray<TSectionTimes> scratch;
    bool reset = false;
    // The lap length in metres. Line and section distances are in metres, while section and track
    // lengths are in miles.
    double M = 0;

    // As GetSectionIndex: name in any letter case, then exact alias. The
    // lists are walked through a pointer: a build looks names up many times.
    int32_t section(const QString& name) const
    {
        const TSectionData* s = std::as_const(T.Sections).data();
        const int32_t n = T.Sections.length();
        for (int32_t i = 0; i < n; ++i)
            if (s[i].Name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        for (int32_t i = 0; i < n; ++i)
            if (s[i].Alias == name)
                return i;
        return -1;
    }
    // As GetTimeLineIndex: exact name.
    int32_t line(const QString& name) const
    {
        if (name.isEmpty())
            return -1;
        const TTimeLine* l = std::as_const(T.TimeLines).data();
        const int32_t n = T.TimeLines.length();
        for (int32_t i = 0; i < n; ++i)
            if (l[i].Name == name)
                return i;
        return -1;
    }
    TTimeLine* lineNamed(const QString& name)
    {
        // The pointer leads into T.TimeLines, and appending a line may move that storage, so look
        // lines up again after appendLine.
        const int32_t k = line(name);
        return k >= 0 ? &T.TimeLines[k] : nullptr;
    }
    bool isControl(const QString& name) const
    {
        return !name.isEmpty() && (name == T.ControlLine || name == T.PitControlLine);
    }
    // STOPTIME is a point in the pit lane without a length, so the passes that work out distances
    // leave it out.
    static bool qualifies(const TSectionData& s) { return !s.Name.isEmpty() && s.Name != QLatin1StringView("STOPTIME"); }
    // A custom section's length is worked out from its lines at the end of the build, and
    // is 0 where it cannot be (the section runs back over the control line or beyond the
    // lap, or a line was missing): that zero says nothing of where its lines lie.
    static bool unmeasured(const TSectionData& s) { return s.Length == 0 && s.SectionType.contains(QLatin1Char('C')); }
    // A line may take a distance from section s when distances are reset or it has none
    // yet; an unmeasured section only fills a line without one, and never moves a line
    // another section placed.
    bool mayTake(const TTimeLine* l, const TSectionData& s) const
    {
        return l && ((reset && !unmeasured(s)) || undetermined(l->LapDistance));
    }

    TTimeLine& appendLine(const QString& name, double distance)
    {
        TTimeLine l;
        l.Name = name;
        l.LapDistance = distance;
        l.Live = true;
        l.LastCrossingElapsed = 0;
        // The reference is good only until the next line is appended.
        return T.TimeLines[T.TimeLines.append(l)];
    }

    void linesFromSections();
    void blendLines();
    void fillFromLines(TSectionData& s, bool respectL);
    void classify(TSectionData& s, int& lCount, int& sCount, int& trapCount);
    void propagate(TSectionData& s);
    void sortSections();
    void sortExtraSections();
    void sortLines();
    void pitLines();
    void insertStopTime();
    void customSections();
};

// Adds the lines that sections name but the list lacks, then places sections touching a control
// line and those next to a line already placed. A section placed here puts its other line in place
// too, which helps the sections after it in the list.
void TrackBuild::linesFromSections()
{
    for (int32_t i = 0; i < T.Sections.length(); ++i) {
        if (!qualifies(T.Sections[i]))
            continue;
        TSectionData& s = T.Sections[i];
        const bool isL = beginsWith(s.Name, 'L');
        // With a reset, a line first named by a section beginning with L starts as unknown,
        // leaving its place to be found from other sections. Both lines are appended before their
        // pointers are taken below.
        if (!s.StartLine.isEmpty() && line(s.StartLine) < 0)
            appendLine(s.StartLine, reset ? (isL ? -1 : s.StartDistance) : 0);
        if (!s.EndLine.isEmpty() && line(s.EndLine) < 0)
            appendLine(s.EndLine, reset ? (isL ? -1 : s.LapDistance) : 0);
        TTimeLine* start = lineNamed(s.StartLine);
        TTimeLine* end = lineNamed(s.EndLine);
        const double metres = s.Length * kMile;
        // A section starting at a control line runs from 0 to its own length: 0 to 1000 for 1000
        // metres.
        if (isControl(s.StartLine)) {
            s.StartDistance = 0;
            s.LapDistance = metres;
            if (mayTake(start, s))
                start->LapDistance = s.StartDistance;
            if (mayTake(end, s))
                end->LapDistance = s.LapDistance;
        }
        // A section ending at a control line ends at the full lap length, but the line itself is
        // put at 0, where the lap begins. With a lap of 4000, a section of 1000 metres covers 3000
        // to 4000.
        if (isControl(s.EndLine)) {
            s.LapDistance = M;
            s.StartDistance = M - metres;
            if (mayTake(start, s))
                start->LapDistance = s.StartDistance;
            if (mayTake(end, s))
                end->LapDistance = 0;
        }
        // Forward from a known start: 3500 plus 1000 on a lap of 4000 gives 4500, which wraps to
        // 500. Sections with a line beginning with P are not placed this way.
        if (undetermined(s.LapDistance) && start && placed(start->LapDistance) && !beginsWith(s.EndLine, 'P')
            && !beginsWith(s.StartLine, 'P')) {
            s.StartDistance = start->LapDistance;
            s.LapDistance = isControl(s.EndLine) ? M : s.StartDistance + metres;
            if (s.LapDistance > M)
                s.LapDistance -= M;
            if (mayTake(end, s))
                end->LapDistance = s.LapDistance;
        }
        // Backward from a known end: 500 less 1000 gives -500, which wraps to 3500. A section
        // beginning with L takes its place from the line but does not place its start line.
        if (undetermined(s.LapDistance) && end && placed(end->LapDistance)) {
            s.LapDistance = end->LapDistance;
            s.StartDistance = s.LapDistance - metres;
            if (s.StartDistance < 0)
                s.StartDistance += M;
            if (start && undetermined(start->LapDistance) && !isL)
                start->LapDistance = s.StartDistance;
        }
    }
}

void TrackBuild::blendLines()
{
    // Whichever of the two blend lines is missing is added at the place of the other, or as
    // unknown when that has none. The distance is read through the pointer before the append can
    // move the list.
    if (!BlendLine.isEmpty() && line(BlendLine) < 0) {
        const TTimeLine* track = BlendTrackLine.isEmpty() ? nullptr : lineNamed(BlendTrackLine);
        TTimeLine& l = appendLine(BlendLine, track ? track->LapDistance : -1);
        l.TrackLine = BlendTrackLine;
    }
    if (!BlendTrackLine.isEmpty() && line(BlendTrackLine) < 0) {
        const TTimeLine* blend = lineNamed(BlendLine);
        TTimeLine& l = appendLine(BlendTrackLine, blend ? blend->LapDistance : -1);
        l.TrackLine = BlendTrackLine;
    }
}

// Steps 5.1 and 6: a section without an end distance takes it from its lines.
void TrackBuild::fillFromLines(TSectionData& s, bool respectL)
{
    if (!undetermined(s.LapDistance))
        return;
    TTimeLine* start = lineNamed(s.StartLine);
    TTimeLine* end = lineNamed(s.EndLine);
    // With respectL set, a section beginning with L may take a distance but not give one to a
    // line. The caller's first pass sets it and its second does not, so other sections place the
    // lines first and L sections fill what remains.
    const bool lineMayMove = !(respectL && beginsWith(s.Name, 'L'));
    const double metres = s.Length * kMile;
    if (end && placed(end->LapDistance)) {
        s.LapDistance = end->LapDistance;
        s.StartDistance = s.LapDistance - metres;
        if (s.StartDistance < 0)
            s.StartDistance += M;
        if (start && undetermined(start->LapDistance) && lineMayMove)
            start->LapDistance = s.StartDistance;
    }
    // Reached without a distance only when the end line gave none. A section as long as the lap is
    // left out, as its end would fall back on its start.
    if (undetermined(s.LapDistance) && start && placed(start->LapDistance) && s.Length < T.TrackLength) {
        s.LapDistance = start->LapDistance + metres;
        s.StartDistance = start->LapDistance;
        if (s.LapDistance > M)
            s.LapDistance -= M;
        if (end && undetermined(end->LapDistance) && lineMayMove)
            end->LapDistance = s.LapDistance;
    }
}

void TrackBuild::classify(TSectionData& s, int& lCount, int& sCount, int& trapCount)
{
    const QString& n = s.Name;
    if (beginsWith(n, 'S') && n != QLatin1StringView("S/T") && n.compare(QLatin1StringView("SPD"), Qt::CaseInsensitive) != 0
        && n.compare(QLatin1StringView("SPS"), Qt::CaseInsensitive) != 0
        && n.compare(QLatin1StringView("STOPTIME"), Qt::CaseInsensitive) != 0) {
        // A two-character name such as "S1" counts as L when both "S1A" and "S1B" exist, since the
        // pieces then stand for the sections in between. Without them it is an S section.
        const bool split = (n.size() == 2 && section(n + QLatin1Char('A')) >= 0 && section(n + QLatin1Char('B')) >= 0)
            || n == QLatin1StringView("SB");
        if (split) {
            s.SectionType = QStringLiteral("L");
            ++lCount;
        } else {
            s.SectionType = QStringLiteral("S");
            ++sCount;
        }
    }
    const bool trap = n == QLatin1StringView("TSF") || n == QLatin1StringView("SFT") || n == QLatin1StringView("S/T")
        || n.compare(QLatin1StringView("SPD"), Qt::CaseInsensitive) == 0 || beginsWith(n, 'T')
        || (n.size() == 3 && (beginsWith(n, 'P') || n.indexOf(QLatin1Char('T')) == 2));
    if (trap) {
        // The copy is taken before the type is set and keeps the distances of this moment; later
        // passes that fill distances work on T.Sections only.
        T.ExtraSections.append(s);
        s.SectionType = QStringLiteral("T");
        ++trapCount;
    }
}

// Step 7: distances passed between the two lines of a section.
void TrackBuild::propagate(TSectionData& s)
{
    TTimeLine* start = lineNamed(s.StartLine);
    TTimeLine* end = lineNamed(s.EndLine);
    const double metres = s.Length * kMile;
    const bool positive = T.TrackLength > 0;
    // Adds one lap to a negative distance and takes laps off one beyond the lap. A distance of
    // exactly M stays M.
    auto wrap = [&](double& d) {
        if (d < 0)
            d += M;
        if (positive)
            stepWhile(d, M, [&](double v) { return v > M; });
    };
    // Follows both pointers without a test, so it is called only where start and end were found.
    auto fillSection = [&] {
        if (undetermined(s.LapDistance))
            s.LapDistance = end->LapDistance;
        if (undetermined(s.StartDistance))
            s.StartDistance = start->LapDistance;
    };
    // With the start at 3500, a length of 1000 and a lap of 4000, the end line comes to 4500 and
    // wraps to 500.
    if (start && end && placed(start->LapDistance) && undetermined(end->LapDistance) && s.Length < T.TrackLength) {
        end->LapDistance = start->LapDistance + metres;
        wrap(end->LapDistance);
        fillSection();
    }
    // An end line at 0 is excluded here, which keeps a control line from being used as an end at
    // the lap's beginning.
    if (start && end && undetermined(start->LapDistance) && end->LapDistance > 0 && s.Length < T.TrackLength) {
        start->LapDistance = end->LapDistance - metres;
        wrap(start->LapDistance);
        fillSection();
    }
    if (undetermined(s.LapDistance) && end && placed(end->LapDistance))
        s.LapDistance = end->LapDistance;
    if (undetermined(s.LapDistance) && start && placed(start->LapDistance) && s.Length < T.TrackLength)
        s.LapDistance = start->LapDistance + metres;
    if (positive) {
        // Compared in whole metres, so a section ending at the control line is not wrapped by a
        // rounding difference. With M = 4000.4, an end at 4000.45 rounds to 4000 and stays; a
        // plain comparison would turn it into 0.05.
        const double roundedM = std::nearbyint(M);
        stepWhile(s.LapDistance, M, [&](double v) { return std::nearbyint(v) > roundedM; });
    }
    if (undetermined(s.StartDistance) && start && placed(start->LapDistance)) {
        s.StartDistance = start->LapDistance;
        if (positive)
            stepWhile(s.StartDistance, M, [&](double v) { return v > M; });
    }
}

// One step of the sections' insertion sort: section pos moves back before those
// that start after it, or at the same place and are longer.
void sinkSection(TSectionData* list, int32_t pos)
{
    for (int32_t j = pos; j > 0; --j) {
        const TSectionData& a = list[j];
        const TSectionData& b = list[j - 1];
        if (!(a.StartDistance < b.StartDistance || (a.StartDistance == b.StartDistance && a.Length < b.Length)))
            break;
        std::swap(list[j], list[j - 1]);
    }
}

void TrackBuild::sortSections()
{
    // The sort moves sections within the list and never resizes it.
    TSectionData* list = T.Sections.data();
    const int32_t count = T.Sections.length();
    // The first pass tolerates a line up to a metre beyond the lap, the second does not. On a lap
    // of 4000, a start line at 4000.5 stays put at first, then becomes 0.5, and its section is
    // sorted again by the new place.
    for (const double slack : {1.0, 0.0}) {
        const double bound = M + slack;
        for (int32_t pos = 1; pos < count; ++pos) {
            if (!qualifies(list[pos]))
                continue;
            TTimeLine* start = lineNamed(list[pos].StartLine);
            if (T.TrackLength > 0 && start)
                stepWhile(start->LapDistance, M, [&](double v) { return v > bound; });
            // The start distance is replaced by that of the start line. A section whose line is
            // missing or unplaced gets -1 and so sorts to the front.
            list[pos].StartDistance = start && placed(start->LapDistance) ? start->LapDistance : -1;
            sinkSection(list, pos);
        }
    }
}

void TrackBuild::sortExtraSections()
{
    TSectionData* list = T.ExtraSections.data();
    for (int32_t pos = 1; pos < T.ExtraSections.length(); ++pos)
        sinkSection(list, pos);
}

void TrackBuild::sortLines()
{
    DynArray<TTimeLine>& lines = T.TimeLines;
    for (int32_t k = 0; k < lines.length(); ++k) {
        if (T.TrackLength > 0) {
            // A negative step adds laps. A line still at -1 is moved as well: on a lap of 4000 it
            // becomes 3999 and sorts near the end.
            stepWhile(lines[k].LapDistance, -M, [](double v) { return v < 0; });
            stepWhile(lines[k].LapDistance, M, [&](double v) { return v > M; });
        }
        for (int32_t j = k; j > 0; --j) {
            const TTimeLine& a = lines[j];
            const TTimeLine& b = lines[j - 1];
            // On equal distances a line moves ahead of one with a P in its name, so "SF" comes
            // before "SFP".
            if (!(a.LapDistance < b.LapDistance
                  || (a.LapDistance == b.LapDistance && b.Name.contains(QLatin1Char('P')))))
                break;
            std::swap(lines[j], lines[j - 1]);
        }
    }
}

// Gives each pit line the name of the nearest track line, found by walking outwards in the list,
// which must therefore be sorted by distance already. The first line is not treated as a pit line,
// so there is always one before it to fall back on.
void TrackBuild::pitLines()
{
    DynArray<TTimeLine>& lines = T.TimeLines;
    const int32_t n = lines.length();
    for (int32_t k = 0; k < n; ++k) {
        TTimeLine& l = lines[k];
        const bool pit = k > 0
            && (l.Name.contains(QLatin1Char('P')) || l.Name == PitOutLine || l.Name == PitInLine);
        if (!pit) {
            l.TrackLine = l.Name;
            continue;
        }
        l.IsInPit = true;
        int32_t prev = k - 1;
        while (prev > 0 && lines[prev].Name.contains(QLatin1Char('P')))
            --prev;
        int32_t next = k + 1;
        while (next < n && lines[next].Name.contains(QLatin1Char('P')))
            ++next;
        // With no track line after it, the pit line takes the one before; the search does not go
        // round to the start of the lap.
        if (next >= n) {
            l.TrackLine = lines[prev].Name;
            continue;
        }
        // A pit line at 1000 between track lines at 900 and 1050 is 100 from one and 50 from the
        // other, and takes the later. A tie also goes to the later.
        const double toPrev = std::fabs(l.LapDistance - lines[prev].LapDistance);
        const double toNext = std::fabs(lines[next].LapDistance - l.LapDistance);
        l.TrackLine = toPrev < toNext ? lines[prev].Name : lines[next].Name;
    }
    // The configured blend line overrides the nearest one found above.
    if (!BlendTrackLine.isEmpty())
        if (TTimeLine* blend = lineNamed(BlendLine))
            blend->TrackLine = BlendTrackLine;
}

void TrackBuild::insertStopTime()
{
    // A list that already holds the section is left alone, so repeated builds do not add another.
    if (section(QStringLiteral("STOPTIME")) >= 0)
        return;
    DynArray<TSectionData>& list = T.Sections;
    // The place is after the last section starting at the pit control line, or position 1 when
    // none does. The first entry is not examined, and the list must not be empty, because the new
    // section begins as a copy of the one before it.
    int32_t at = 1;
    for (int32_t j = 1; j < list.length(); ++j)
        if (list[j].StartLine == T.PitControlLine)
            at = j + 1;
    TSectionData stop = list[at - 1];
    stop.Name = QStringLiteral("STOPTIME");
    stop.StartLine = PitOutLine;
    stop.EndLine = PitOutLine;
    stop.Usable = true;
    stop.SectionType = QStringLiteral("P");
    stop.StartDistance = -1;
    stop.LapDistance = -1;
    stop.Length = 0;
    list.insert(at, stop);

    // Opens the same gap in the section times. With five sections and at = 3, the list grows to
    // six and entries 3 and 4 move to 4 and 5. Moving from the top down keeps an entry from being
    // overwritten before it is copied.
    scratch.setLength(list.length());
    for (int32_t j = scratch.length() - 1; j > at; --j)
        scratch[j] = scratch[j - 1];
    scratch[at] = TSectionTimes();
    scratch[at].SectionName = QStringLiteral("STOPTIME");
    scratch[at].SectionTime = 0;
    ++T.LSections;
}

void TrackBuild::customSections()
{
    for (int32_t i = 0; i < T.Sections.length(); ++i) {
        TSectionData& s = T.Sections[i];
        if (!qualifies(s) || !s.SectionType.contains(QLatin1Char('C')))
            continue;
        const TTimeLine* start = lineNamed(s.StartLine);
        const TTimeLine* end = lineNamed(s.EndLine);
        if (!start || !end)
            continue;
        s.StartDistance = start->LapDistance;
        // An end line at 0 is the start of the lap, so as an end it means the full lap: from 3000
        // to 0 on a lap of 4000 is 1000 metres.
        s.LapDistance = end->LapDistance == 0 ? M : end->LapDistance;
        s.Length = (s.LapDistance - s.StartDistance) / kMile;
        // A section from 3500 to 500 comes out as -3000 and is set to 0, which unmeasured
        // recognises in a later build.
        if (s.Length < 0 || s.Length > T.TrackLength)
            s.Length = 0;
    }
}

// Puts the built contents into the live arrays, so that every holder of the
// live storage sees the new lists.
template <class T>
void replaceContents(DynArray<T>& live, const DynArray<T>& built)
{
    const int32_t n = built.length();
    live.setLength(n);
    if (n > 0)
        std::copy_n(built.data(), n, live.data());
}

} // namespace

namespace {

// threads and alongside as RealignCompetitorSections takes them.
void updateSectionTimes(bool resetLineDistances, int threads, const std::function<void()>& alongside)
{
    // The shortest plausible lap time below is multiplied by the resolution, so 0 would make it 0.
    if (LiveSessionInfo.TimeResolution == 0)
        LiveSessionInfo.TimeResolution = 1;
    LiveTrackData.ExtraSections.setLength(0);
    if (LiveTrackData.Sections.isEmpty()) {
        // The caller's extra work has to run even when there is nothing to build; otherwise it is
        // handed to RealignCompetitorSections at the end.
        if (alongside)
            alongside();
        return;
    }

    TrackBuild b;
    b.T = LiveTrackData;
    // Assigning the track shares its lists with the live one, so those that the build changes are
    // copied, and the extra sections start from a fresh list.
    b.T.Sections = LiveTrackData.Sections.copy();
    b.T.TimeLines = LiveTrackData.TimeLines.copy();
    b.T.ExtraSections = DynArray<TSectionData>();
    b.scratch = SectionTimesScratch.copy();
    b.reset = resetLineDistances;
    b.M = b.T.TrackLength * kMile;
    TTrackData& T = b.T;

    // The special line names change only when the build is complete.
    QString pitLaneLine = PitLaneLine;
    // These two globals are set before the build because pitLines and insertStopTime read them.
    // The old names are kept to be put back if a step throws.
    const QString oldPitIn = PitInLine, oldPitOut = PitOutLine;
    int32_t pitLaneIndex = b.section(pitLaneLine);
    if (pitLaneIndex >= 0 && pitLaneIndex < T.Sections.length()) {
        PitInLine = T.Sections[pitLaneIndex].StartLine;
        PitOutLine = T.Sections[pitLaneIndex].EndLine;
    }
    // Counted before insertStopTime, so a STOPTIME section added by this build is not included.
    T.SectionCount = T.Sections.length();
    int lCount = 0, sCount = 0, trapCount = 0;

    try {
        b.linesFromSections();
        b.blendLines();
        // These passes change sections in place and never resize the list.
        TSectionData* sections = T.Sections.data();
        const int32_t sectionCount = T.Sections.length();
        // From last to first: a start line placed by one section is often the end line of the
        // section before it, so a chain of sections can be resolved backwards in a single pass.
        for (int32_t i = sectionCount - 1; i >= 0; --i) {
            if (!TrackBuild::qualifies(sections[i]))
                continue;
            b.fillFromLines(sections[i], true);
            b.classify(sections[i], lCount, sCount, trapCount);
        }
        for (int32_t i = 0; i < sectionCount; ++i)
            if (TrackBuild::qualifies(sections[i]))
                b.fillFromLines(sections[i], false);
        for (int32_t i = 0; i < sectionCount; ++i)
            if (TrackBuild::qualifies(sections[i]))
                b.propagate(sections[i]);
        // pitLines looks for neighbours by position and needs the sorted lines. insertStopTime
        // comes last because it resizes the section list, after which the sections pointer above
        // must not be used.
        b.sortSections();
        b.sortExtraSections();
        b.sortLines();
        b.pitLines();
        b.insertStopTime();

        // For each kind, the number found by classify wins, then a count already present, then the
        // length of the whole list.
        if (lCount >= 1)
            T.LSections = lCount;
        else if (T.LSections < 1)
            T.LSections = T.Sections.length();
        if (trapCount >= 1)
            T.SPSections = trapCount;
        else if (T.SPSections == 0)
            T.SPSections = T.ExtraSections.length();
        if (sCount >= 1)
            T.SSections = sCount;
        else if (T.SSections == 0)
            T.SSections = T.Sections.length();

        // Measured only now, when sortLines has brought the line distances into the lap.
        b.customSections();

        // Control lines and indexes (the reference laps are loaded once the
        // build is in place; nothing here reads them).
        const bool pq = TrackMapFileName.contains(QLatin1StringView("_PQ"));
        if (b.line(T.ControlLine) < 0 && !pq)
            T.ControlLine = QStringLiteral("SF");
        if (b.line(T.PitControlLine) < 0 && !pq)
            T.PitControlLine = QStringLiteral("SFP");
        if (b.section(pitLaneLine) < 0)
            pitLaneLine = QStringLiteral("L2");
        // A control line that is still not found gives index 0, the first line. The pit in and out
        // indexes stay -1 instead, and the checks below allow for that.
        T.ControlLineIndex = std::max(b.line(T.ControlLine), 0);
        T.PitControlLineIndex = std::max(b.line(T.PitControlLine), 0);
        const int32_t pitInIndex = b.line(PitInLine);
        const int32_t pitOutIndex = b.line(PitOutLine);
        pitLaneIndex = b.section(pitLaneLine);
        // Appended after sorting, so the indexes just taken stay right and the distance stays at
        // -1.
        for (const QString& stint : {StintStartLine, StintEndLine})
            if (!stint.isEmpty() && b.line(stint) < 0)
                b.appendLine(stint, -1).Live = false;
        T.OutLapSectionIndex = b.section(T.OutLap);
        T.InLapSectionIndex = b.section(T.InLap);
        // The track length comes from the feed and may be anything: the time is kept within its type.
        const double minLap =
            std::nearbyint(T.TrackLength / 250.0 * 3600.0 * 1000.0 * double(LiveSessionInfo.TimeResolution));
        // The time for a lap at 250 miles per hour: 2.5 miles give 36 seconds, or 36000 ticks at
        // resolution 1. NaN is handled apart because clamp would let it through to the conversion.
        T.MinPlausibleLapTime =
            std::isnan(minLap) ? 0 : int32_t(std::clamp(minLap, double(INT32_MIN), double(INT32_MAX)));

        if (pitLaneIndex >= 0 && pitLaneIndex < T.Sections.length() && pitInIndex >= 0
            && pitInIndex < T.TimeLines.length() && pitOutIndex >= 0 && pitOutIndex < T.TimeLines.length()) {
            T.SectionsChanged = T.TimeLines[pitInIndex].LapDistance >= T.TimeLines[pitOutIndex].LapDistance;
            // Replaces the first P by T, so "PI" becomes "TI"; a name without a P is returned as
            // it is.
            auto twin = [](QString name) {
                const qsizetype p = name.indexOf(QLatin1Char('P'));
                if (p >= 0)
                    name[p] = QLatin1Char('T');
                return name;
            };
            // The flag is set when the twin of the pit in line lies at or beyond that of the pit
            // out line, as when the pit lane passes the control line: in at 3800, out at 300. A
            // missing out twin sets it too, while a missing in twin counts as -1.
            const int32_t twinIn = b.line(twin(PitInLine));
            const int32_t twinOut = b.line(twin(PitOutLine));
            if (twinOut < 0)
                T.SectionsChanged = true;
            else
                T.SectionsChanged = (twinIn >= 0 ? T.TimeLines[twinIn].LapDistance : -1)
                    >= T.TimeLines[twinOut].LapDistance;
        }
        // Overrides what pitLines chose by distance: the pit control line belongs to the control
        // line and marks the start of the lap.
        if (T.PitControlLineIndex >= 0 && T.PitControlLineIndex < T.TimeLines.length()) {
            T.TimeLines[T.PitControlLineIndex].TrackLine = T.ControlLine;
            T.TimeLines[T.PitControlLineIndex].LapDistance = 0;
        }

        // The build is complete: it replaces the live definition in one go.
        DynArray<TSectionData> liveSections = LiveTrackData.Sections;
        DynArray<TSectionData> liveExtra = LiveTrackData.ExtraSections;
        DynArray<TTimeLine> liveLines = LiveTrackData.TimeLines;
        replaceContents(liveSections, T.Sections);
        replaceContents(liveExtra, T.ExtraSections);
        replaceContents(liveLines, T.TimeLines);
        replaceContents(SectionTimesScratch, b.scratch);
        T.Sections = liveSections;
        T.ExtraSections = liveExtra;
        T.TimeLines = liveLines;
        LiveTrackData = T;
        // Set together with the definition, because the indexes refer to the lists just put in
        // place.
        PitLaneLine = pitLaneLine;
        PitInLineIndex = pitInIndex;
        PitOutLineIndex = pitOutIndex;
        PitLaneSectionIndex = pitLaneIndex;
    } catch (...) {
        // Puts back the two names changed before the build and passes the exception on to the
        // caller.
        PitInLine = oldPitIn;
        PitOutLine = oldPitOut;
        throw;
    }

    LoadReferenceLaps();
    RealignCompetitorSections(threads, alongside);
}

} // namespace

void UpdateSectionTimes(bool resetLineDistances)
{
    // This form uses a single thread and an empty function, so there is nothing to run alongside.
    updateSectionTimes(resetLineDistances, 1, {});
}

void UpdateSectionTimes(bool resetLineDistances, const std::function<void()>& alongside)
{
    updateSectionTimes(resetLineDistances, 0, alongside);
}
