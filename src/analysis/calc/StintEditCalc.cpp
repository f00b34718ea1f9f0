/*
 * Asks the user for the fields of a stint and applies the result to a car's list of stints.
 * AskStintEdit and AskStintInsert put their questions through a TPrompts object and return a
 * changed copy, or nothing when the first question is cancelled; the list itself is not touched by
 * them. ApplyStintFields or InsertStintAfter writes such a copy into the list, and
 * ApplyNeighbourRules then pulls the adjoining stints clear of it. Times are ticks from the
 * session's start, and each also has a date-time that must be changed along with it. Deleting a
 * stint normally merges it into a neighbour so that its laps stay covered.
 */
#include "analysis/calc/StintEditCalc.h"

#include "model/Stints.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Ticks per millisecond. Zero or less counts as 1, since the conversions here divide by it.
int32_t resolutionOf(const TSessionInfo& s)
{
    return s.TimeResolution > 0 ? s.TimeResolution : 1;
}

int64_t ticksPerDay(const TSessionInfo& s)
{
    // Widened before multiplying, because a resolution of 25 or more would already overflow 32
    // bits.
    return int64_t(resolutionOf(s)) * 86400000;
}

// Tests sums and differences made in 64 bits before they are narrowed to a stint's 32-bit time
// fields.
bool fits32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

std::optional<int32_t> crossingTime(const TCompetitorInfo& car, int32_t lap, int32_t line)
{
    const DynArray<TLapTimes>& laps = car.LapTimes;
    if (line < 0 || lap < 0 || lap >= laps.length())
        return std::nullopt;
    const DynArray<TCrossingInfo>& crossings = laps[lap].Crossings;
    if (line >= crossings.length())
        return std::nullopt;
    const int64_t t = crossings[line].ElapsedTime;
    // A time of 0 or less counts as no crossing, so callers fall back just as they do for a
    // missing lap or line.
    if (t <= 0 || !fits32(t))
        return std::nullopt;
    return int32_t(t);
}

QString timeText(int64_t ticks, const TSessionInfo& s)
{
    // Ticks to seconds with three decimals asked for: 905000 ticks at resolution 10 are 90.5 s.
    return FormatTimeValue(false, 3, double(ticks) / 1000.0 / resolutionOf(s));
}

// The questions of one command: the first Cancel ends it, a later one keeps the field.
class TPrompts {
public:
    TPrompts(const QString& caption, const TStintAsker& ask) : m_caption(caption), m_ask(ask) {}

    // The answer, or none for Cancel; after a Cancel of the first question, cancelled() is true.
    std::optional<QString> operator()(const QString& prompt, const QString& defaultText)
    {
        // Without an asker each question is answered by its default, so the command runs through
        // as if every offer had been accepted.
        std::optional<QString> answer = m_ask ? m_ask(m_caption, prompt, defaultText) : std::optional<QString>(defaultText);
        // Only the very first question can set this. A later Cancel returns no answer, and the
        // caller then leaves that field as it is.
        if (!answer && m_first)
            m_cancelled = true;
        m_first = false;
        return answer;
    }
    bool cancelled() const { return m_cancelled; }

private:
    QString m_caption;
    // Held by reference, so the asker must outlive the prompts object.
    const TStintAsker& m_ask;
    bool m_first = true;
    bool m_cancelled = false;
};

// Edit folds the offered time into one day and moves an answer before the session's start to the
// next day. Insert does neither, so its offer can exceed 24 hours and its result can be negative.
enum class TTimeOfDayRule { Edit, Insert };

// A lap prompt: the answer becomes the lap when it is an integer.
void askLap(TPrompts& prompts, const QString& prompt, int32_t& lap)
{
    if (const std::optional<QString> a = prompts(prompt, QString::number(lap))) {
        // An answer that is no integer is dropped without asking again, and the lap keeps its
        // value.
        if (const std::optional<int32_t> v = StintLapAnswer(*a))
            lap = *v;
    }
}

// A time-of-day prompt for a stint's start or end.
void askTimeOfDay(TPrompts& prompts, const QString& prompt, bool lapChanged, std::optional<int32_t> crossing,
                  int32_t& time, double& dateTime, const TSessionInfo& s, TTimeOfDayRule rule)
{
    const int64_t day = ticksPerDay(s);
    // The pit crossing is offered only when the lap has just changed; otherwise the stint's own
    // time is, so accepting the offer does not move it to the crossing. At resolution 1, a start
    // at 23:00 (82800000) plus 7200000 is 90000000, which an edit folds to 3600000, or 1:00.
    int64_t d = (lapChanged && crossing) ? int64_t(s.StartTime) + *crossing : int64_t(time) + s.StartTime;
    if (rule == TTimeOfDayRule::Edit)
        d %= day;
    const std::optional<QString> a = prompts(prompt, timeText(d, s));
    if (!a)
        return;
    const std::optional<int32_t> ticks = StintTimeAnswer(*a, resolutionOf(s));
    if (!ticks)
        return;
    int64_t t = int64_t(*ticks) - s.StartTime;
    // An edit's time before the session's start of day is the next day's.
    if (rule == TTimeOfDayRule::Edit && t < 0)
        t += day;
    // Leaving here changes neither value, so the time and its date-time stay a pair.
    if (!fits32(t))
        return;
    time = int32_t(t);
    dateTime = StintDateTime(t, s);
}

// An elapsed-time prompt for a stint's start or end.
void askElapsed(TPrompts& prompts, const QString& prompt, bool lapChanged, std::optional<int32_t> crossing,
                int32_t& time, double& dateTime, const TSessionInfo& s)
{
    const int64_t d = (lapChanged && crossing) ? *crossing : time;
    const std::optional<QString> a = prompts(prompt, timeText(d, s));
    if (!a)
        return;
    if (const std::optional<int32_t> ticks = StintTimeAnswer(*a, resolutionOf(s))) {
        // The answer already counts from the session's start, so StartTime plays no part here.
        time = *ticks;
        dateTime = StintDateTime(*ticks, s);
    }
}

std::optional<int32_t> pitOut(const TStintEditContext& c, int32_t lap)
{
    // A context without this callback acts like a lap without a crossing.
    return c.PitOut ? c.PitOut(lap) : std::nullopt;
}

std::optional<int32_t> pitIn(const TStintEditContext& c, int32_t lap)
{
    return c.PitIn ? c.PitIn(lap) : std::nullopt;
}

// The start or the end of a stint, as its edit asks for it.
struct TStintEnd {
    const char* LapPrompt;
    const char* Name;     // "Start Time", "End Time"
    const char* Crossing; // the pit crossing that times it
    // Lets askStintEnd serve both ends: it looks up the crossing through this pointer without
    // knowing which end it handles.
    std::optional<int32_t> (*CrossingTime)(const TStintEditContext&, int32_t lap);
};
const TStintEnd kStart{"StartLap", "Start Time", "Pit Out", pitOut};
const TStintEnd kEnd{"EndLap", "End Time", "Pit In", pitIn};

// An edit's questions for one end of a stint: its lap, then its time as a time of
// day or as elapsed time, offered from the lap's pit crossing when the lap changed.
// False when the lap's question was cancelled.
bool askStintEnd(TPrompts& prompts, const TStintEnd& end, bool timeOfDay, const TStintEditContext& c, int32_t& lap,
                 int32_t& time, double& dateTime)
{
    // Remembered before the prompt overwrites lap, since the comparison decides whether the
    // crossing is offered.
    const int32_t before = lap;
    askLap(prompts, QString::fromLatin1(end.LapPrompt), lap);
    // True only if this lap prompt was the command's first question. When the end is asked after
    // the start, cancelling its lap keeps the lap and goes on to the time.
    if (prompts.cancelled())
        return false;
    const QString title = QString::fromLatin1(end.Name) + QStringLiteral(" (") + QString::fromLatin1(end.Crossing)
        + QStringLiteral(" for Lap ") + QString::number(lap) + QLatin1Char(')');
    // Looked up with the lap as just answered, so the title and the offered time belong to the
    // same lap.
    const std::optional<int32_t> crossing = end.CrossingTime(c, lap);
    if (timeOfDay)
        askTimeOfDay(prompts, QStringLiteral("TOD ") + title, lap != before, crossing, time, dateTime, c.Session,
                     TTimeOfDayRule::Edit);
    else
        askElapsed(prompts, QStringLiteral("Elapsed ") + title, lap != before, crossing, time, dateTime, c.Session);
    return true;
}

} // namespace

// Finds a stint by its laps and driver rather than by position. All three must match exactly; the
// first match wins, and -1 means none.
int32_t FindStint(const TCompetitorInfo& car, const TStintIdentity& id)
{
    const DynArray<TStint>& stints = car.Stints;
    for (int32_t i = 0; i < stints.length(); ++i) {
        const TStint& s = stints[i];
        if (s.StartLap == id.LapIn && s.EndLap == id.LapOut && s.DriverName == id.Driver)
            return i;
    }
    return -1;
}

std::optional<int32_t> PitOutTime(const TCompetitorInfo& car, int32_t lap, int32_t pitOutLineIndex)
{
    return crossingTime(car, lap, pitOutLineIndex);
}

std::optional<int32_t> PitInTime(const TCompetitorInfo& car, int32_t lap, int32_t pitInLineIndex)
{
    return crossingTime(car, lap, pitInLineIndex);
}

std::optional<int32_t> StintTimeAnswer(const QString& answer, int32_t resolution)
{
    bool ok = true;
    const double seconds = ParseTimeText(answer, &ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    // 90.5 s at resolution 10 gives 905000 ticks. Rounding absorbs the small errors of decimal
    // fractions that a plain cast would cut down by a tick.
    const double ticks = std::round(seconds * 1000.0 * (resolution > 0 ? resolution : 1));
    // Checked while still a double, because converting an out-of-range value to int32_t is
    // undefined.
    if (ticks < double(std::numeric_limits<int32_t>::min()) || ticks > double(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return int32_t(ticks);
}

std::optional<int32_t> StintLapAnswer(const QString& answer)
{
    int32_t v = 0;
    // Surrounding blanks are allowed; text that does not parse gives no answer, which is not the
    // same as lap 0.
    if (!TryParseInt32(answer.trimmed(), v))
        return std::nullopt;
    return v;
}

double StintDateTime(int64_t ticks, const TSessionInfo& session)
{
    // Date-times count in days, so 43200000 ticks at resolution 1 add 0.5.
    return session.StartDateTime + double(ticks) / double(ticksPerDay(session));
}

TStintEditContext StintEditContextOf(const TCompetitorInfo& car, const TSessionInfo& session)
{
    TStintEditContext c;
    c.Session = session;
    // The car is copied: the laps' storage is shared, so this costs no lap copy.
    const TCompetitorInfo copy = car;
    // The line indexes are read once here and captured by value; the callbacks keep using them
    // even if the settings change later.
    const int32_t out = PitOutLineIndex;
    const int32_t in = PitInLineIndex;
    c.PitOut = [copy, out](int32_t lap) { return PitOutTime(copy, lap, out); };
    c.PitIn = [copy, in](int32_t lap) { return PitInTime(copy, lap, in); };
    return c;
}

std::optional<TStint> AskStintEdit(const TStint& stint, const QString& column, const TStintEditContext& c,
                                   const TStintAsker& ask)
{
    TStint s = stint;
    // An empty column asks for everything: start, driver, then end. A named column limits the
    // questions to its own end or to the driver, and the lap columns ask for the time of day as
    // well.
    const bool all = column.isEmpty();
    const bool startTod = all || column == QLatin1String("Lap_IN") || column == QLatin1String("TOD_IN");
    const bool startElapsed = column == QLatin1String("Elapsed_IN");
    const bool driver = all || column == QLatin1String("Driver");
    const bool endTod = all || column == QLatin1String("Lap_OUT") || column == QLatin1String("TOD_OUT");
    const bool endElapsed = column == QLatin1String("Elapsed_OUT");
    TPrompts prompts(QStringLiteral("Edit Stint"), ask);

    if ((startTod || startElapsed)
        && !askStintEnd(prompts, kStart, startTod, c, s.StartLap, s.StartTime, s.StartTOD))
        return std::nullopt;
    if (driver) {
        if (const std::optional<QString> a = prompts(QStringLiteral("Driver"), s.DriverName))
            s.DriverName = *a;
        // Can be true only when the Driver column alone was asked for; in a full edit the start's
        // lap was the first question, so a Cancel here keeps the name.
        if (prompts.cancelled())
            return std::nullopt;
    }
    if ((endTod || endElapsed) && !askStintEnd(prompts, kEnd, endTod, c, s.EndLap, s.EndTime, s.EndTOD))
        return std::nullopt;
    // A column that matches none of the names asks nothing and returns the stint unchanged.
    return s;
}

std::optional<TStint> AskStintInsert(const TStint& selected, const TStintEditContext& c, const TStintAsker& ask)
{
    // The new stint begins as a copy of the selected one, so skipped questions and fields not
    // asked for keep its values.
    TStint s = selected;
    const TSessionInfo& session = c.Session;
    TPrompts prompts(QStringLiteral("Insert Stint"), ask);
    // The answer is not held to the lap the prompt names.
    askLap(prompts, QStringLiteral("StartLap (>") + QString::number(selected.StartLap) + QLatin1Char(')'), s.StartLap);
    if (prompts.cancelled())
        return std::nullopt;
    // From here on a Cancel no longer ends the command. The comparison with the selected stint's
    // lap tells whether the pit crossing is offered.
    askTimeOfDay(prompts, QStringLiteral("TOD Start Time (Pit Out for Lap ") + QString::number(s.StartLap) + QLatin1Char(')'),
                 s.StartLap != selected.StartLap, pitOut(c, s.StartLap), s.StartTime, s.StartTOD, session,
                 TTimeOfDayRule::Insert);
    if (const std::optional<QString> a = prompts(QStringLiteral("Driver"), s.DriverName))
        s.DriverName = *a;
    askLap(prompts, QStringLiteral("EndLap"), s.EndLap);
    askTimeOfDay(prompts, QStringLiteral("TOD End Time (Pit In for Lap ") + QString::number(s.EndLap) + QLatin1Char(')'),
                 s.EndLap != selected.EndLap, pitIn(c, s.EndLap), s.EndTime, s.EndTOD, session, TTimeOfDayRule::Insert);
    return s;
}

void ApplyStintFields(DynArray<TStint>& stints, int32_t h, const TStint& e)
{
    if (!stints.isValidIndex(h))
        return;
    // Only the fields an edit can ask for are copied; others, such as EndRank, keep the list's
    // values.
    TStint& s = stints[h];
    s.StartLap = e.StartLap;
    s.EndLap = e.EndLap;
    s.StartTime = e.StartTime;
    s.EndTime = e.EndTime;
    s.StartTOD = e.StartTOD;
    s.EndTOD = e.EndTOD;
    s.DriverName = e.DriverName;
}

void InsertStintAfter(DynArray<TStint>& stints, int32_t h, const TStint& inserted)
{
    // -1 is allowed and inserts at the front, also into an empty list; the last index appends.
    if (h < -1 || h >= stints.length())
        return;
    stints.insert(h + 1, inserted);
}

void ApplyNeighbourRules(DynArray<TStint>& stints, int32_t h, const TStintEditContext& c)
{
    if (!stints.isValidIndex(h))
        return;
    // A copy, so the edited stint's values stay fixed while its neighbours are written. Only the
    // two direct neighbours are adjusted.
    const TStint s = std::as_const(stints)[h];
    if (h > 0) {
        TStint& p = stints[h - 1];
        // If the previous stint ran to lap 20 and this one now starts on lap 18, the previous one
        // ends on 17.
        if (s.StartLap <= p.EndLap)
            p.EndLap = s.StartLap - 1;
        if (s.StartTime <= p.EndTime) {
            p.EndTime = s.StartTime;
            // The lap must be corrected first, because the crossing is looked up for the new end
            // lap. Its time, when there is one, replaces the time just taken from the edited
            // stint.
            if (const std::optional<int32_t> t = pitIn(c, p.EndLap)) {
                p.EndTime = *t;
                p.EndTOD = StintDateTime(*t, c.Session);
            } else {
                // Without a crossing the end's date-time follows the moved time.
                p.EndTOD = StintTimeOfDay(p.EndTime);
            }
        }
    }
    // The same rules mirrored: ending on lap 30 pushes a next stint that began on 30 or earlier to
    // 31, and the pit-out crossing of that new lap times its start.
    if (h + 1 < stints.length()) {
        TStint& n = stints[h + 1];
        if (s.EndLap >= n.StartLap)
            n.StartLap = s.EndLap + 1;
        if (s.EndTime >= n.StartTime) {
            n.StartTime = s.EndTime;
            if (const std::optional<int32_t> t = pitOut(c, n.StartLap)) {
                n.StartTime = *t;
                n.StartTOD = StintDateTime(*t, c.Session);
            } else {
                n.StartTOD = StintTimeOfDay(n.StartTime);
            }
        }
    }
}

TStintDeleteCase StintDeleteCase(const DynArray<TStint>& stints, int32_t h)
{
    // h is not checked against the list here; DeleteStintAt does that before it asks.
    if (h > 0)
        return TStintDeleteCase::MergeIntoPrevious;
    if (h == 0 && stints.length() > 1 && stints[1].StartLap >= 1)
        return TStintDeleteCase::MergeIntoNext;
    return TStintDeleteCase::Remove;
}

void DeleteStintAt(DynArray<TStint>& stints, int32_t h)
{
    if (!stints.isValidIndex(h))
        return;
    const TStintDeleteCase how = StintDeleteCase(std::as_const(stints), h);
    if (how == TStintDeleteCase::Remove) {
        stints.remove(h);
        return;
    }
    // e is the earlier stint of the merging pair and e + 1 the later. Deleting index 3 pairs 2 and
    // 3; deleting index 0 pairs 0 and 1. In both cases the earlier entry keeps its start, takes
    // the later one's end, and the later entry is removed.
    const int32_t e = how == TStintDeleteCase::MergeIntoPrevious ? h - 1 : h;
    const TStint l = std::as_const(stints)[e + 1];
    TStint& E = stints[e];
    E.EndLap = l.EndLap;
    // The driver is the one of the stint that was not deleted.
    if (how == TStintDeleteCase::MergeIntoNext)
        E.DriverName = l.DriverName;
    E.EndTime = l.EndTime;
    E.EndTOD = l.EndTOD;
    E.EndRank = l.EndRank;
    // Comes last, after the reference into the array has been used for the final time.
    stints.remove(e + 1);
}

bool RemoveZeroSectionTimes(DynArray<TSectionTimes>& sections)
{
    const DynArray<TSectionTimes>& read = sections;
    bool any = false;
    for (int32_t i = 0; i < read.length(); ++i)
        any = any || read[i].SectionTime == 0;
    // Returning here leaves the array unwritten when there is nothing to remove; the result tells
    // the caller whether it changed.
    if (!any)
        return false;
    int32_t i = 0;
    while (i < sections.length()) {
        if (std::as_const(sections)[i].SectionTime == 0)
            sections.remove(i);
        else
            ++i;
    }
    return true;
}
