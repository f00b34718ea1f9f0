/*
 * Fills the live sections grid, with one row per car holding its section times, speeds and deltas,
 * and the small best-splits grid that compares the session's best laps with the team car. Column
 * titles drive it: bind turns the header row into column descriptions, fill writes the car rows
 * from them, and fillSplits reuses the same section columns. The main window gathers rows, session
 * and menu choices in drawLiveSections, which the display tick calls after a change or an
 * invalidate. When fill reports new columns, the window copies widths to the best splits and lines
 * up their scroll position. Title changes therefore take effect at the next fill.
 */
#include "main/LiveSections.h"

#include "grid/CellText.h"
#include "grid/ResultsOptions.h"
#include "grid/WriterSupport.h"
#include "main/MainWindow.h"
#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SectionBests.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "util/IniFile.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

using namespace grid_detail;

namespace {

// A section type is a string of letters and may hold several at once, so callers test for one
// letter rather than compare the whole string. The test is case-sensitive.
bool hasLetter(const QString& type, char letter)
{
    return type.contains(QLatin1Char(letter));
}

// A title of the walk, its first "*" taken off, that names a section.
bool namesSection(const QString& text)
{
    // "Lap" is ruled out before the lookup, so the lap number column is kept even if a section has
    // that name.
    return !text.isEmpty() && text != QLatin1String("Lap") && GetSectionIndex(text) >= 0;
}

// The time the car has for section k on the lap it is running, else on its last lap.
int32_t liveSectionTime(const TCompetitorInfo& c, int32_t k)
{
    // The choice is made for each section by itself. With lap 13 running and 12 laps done, the
    // sections already passed come from lap 13 and the others still show lap 12, so a row can mix
    // both laps.
    for (int64_t lapNumber : {int64_t(c.CurrentLapNumber), int64_t(c.Laps)}) {
        const TLapTimes* lap = lapAt(c, lapNumber);
        const TSectionTimes* s = lap ? sectionAt(*lap, k) : nullptr;
        // A stored time below 1 counts as not yet set and lets the loop go on to the last lap.
        if (s && s->SectionTime >= 1)
            return s->SectionTime;
    }
    return 0;
}

// Gives 0 for a missing lap or section, which the append functions below show as an empty text.
int32_t lapSectionTime(const TLapTimes* lap, int32_t k)
{
    const TSectionTimes* s = lap ? sectionAt(*lap, k) : nullptr;
    return s ? s->SectionTime : 0;
}

// An index outside the track's sections is simply no trap, so callers may pass a stale or negative
// index.
bool isTrap(int32_t k)
{
    return LiveTrackData.Sections.isValidIndex(k) && hasLetter(LiveTrackData.Sections[k].SectionType, 'T');
}

// Length over time, in the tick resolution of the given session. The time must not be 0; callers
// filter times below 1 first. An unknown section gives speed 0.
double sectionSpeed(int32_t k, double ticks, const TSessionInfo& session)
{
    if (!LiveTrackData.Sections.isValidIndex(k))
        return 0;
    return SpeedOver(LiveTrackData.Sections[k].Length, ticks, ResolutionOf(session));
}

// A section time as the grids show it: a speed for a trap section or a
// column shown as speed, else a time; nothing for no time.
void appendSectionValue(TCellText& t, int32_t k, int32_t ticks, bool speed, const TSessionInfo& session,
                        const TResultsOptions& options)
{
    // Both limits leave the text empty: 0 ticks and 3600000 ticks show nothing, 1 and 3599999 are
    // shown.
    if (ticks < 1 || ticks >= 3600000)
        return;
    if (speed || isTrap(k))
        AppendSpeed(t, sectionSpeed(k, ticks, session), session.Metric, options);
    else
        AppendResultsTime(t, ticks, session, options);
}

// A section time the car really has: the model keeps an hour for "no time".
bool realSectionTime(int64_t ticks)
{
    return ticks >= 1 && ticks < NoSectionTime();
}

// A stored section delta, shown only when both times it was taken from are
// real: early in a run the car's own best of a section is the hour of "no
// time" and the delta reads "+1:00:00".
const TSectionTimes* realDelta(const TSectionTimes* delta, int32_t own)
{
    if (!delta || !realSectionTime(own) || !realSectionTime(int64_t(own) - delta->SectionTime))
        return nullptr;
    return delta;
}

// The results grid's flag letter in front of a car number or a section time
// ("K56" for a car that has taken the chequered flag, "Y16.6446" for a section
// under yellow) is a colour there, which this grid does not paint: it is left
// out. A car number is compared whole, as it may begin with such a letter itself.
void dropFlagMarker(QString& text, const QString* carNumber)
{
    // A text of one character is never cut, so a car number or value can't become empty here.
    static const QString kFlags = QStringLiteral("GYRWKCU");
    if (text.size() < 2 || !kFlags.contains(text.front()))
        return;
    // Without a car number every leading flag letter goes. With one, the rest must equal the
    // number exactly: "K56" for car "56" becomes "56", but "K5" for car "K5" is no longer than the
    // number itself and stays.
    if (!carNumber || (text.size() == carNumber->size() + 1 && QStringView(text).mid(1) == *carNumber))
        text.remove(0, 1);
}

// A signed time difference in ticks; nothing for 0.
void appendSignedTime(TCellText& t, double ticks, const TSessionInfo& session, const TResultsOptions& options)
{
    if (ticks == 0)
        return;
    // The sign is written apart and the size passed as an absolute value, so the time writer never
    // gets a negative number.
    t.append(ticks < 0 ? u'-' : u'+');
    AppendResultsTime(t, std::abs(ticks), session, options);
}

// Turns a bad index, such as the -1 used for "no car", into nullptr. The pointer refers into the
// list and holds only as long as the list isn't changed.
const TCompetitorInfo* competitorAt(const ArrayOfCompetitors& list, int32_t i)
{
    return list.isValidIndex(i) ? &list[i] : nullptr;
}

// The car holding the session's best lap.
const TCompetitorInfo* bestLapCar(const ArrayOfCompetitors& list)
{
    const TCompetitorInfo* best = nullptr;
    for (const TCompetitorInfo& c : list) {
        // Cars without a best lap have 0 and are skipped, otherwise they would win. On equal times
        // the car earlier in the list stays. The result is nullptr when no car has a lap.
        if (c.BestLapTime > 0 && (!best || c.BestLapTime < best->BestLapTime))
            best = &c;
    }
    return best;
}

// The lap that the Delta columns and the "Team Live" row are measured against. The result points
// into shared data and is not owned. nullptr is a normal answer, for instance with no leader or an
// unknown comparison car; the deltas are then empty.
const TLapTimes* referenceLap(const TLiveSectionsInput& in)
{
    switch (in.Reference) {
    case TDeltaReference::BestSplits:
        return &OptimalLap;
    case TDeltaReference::BestLap:
        if (const TCompetitorInfo* c = bestLapCar(*in.Competitors))
            return &c->BestLap;
        return nullptr;
    case TDeltaReference::P1Lap:
        if (const TCompetitorInfo* c = runningLeader())
            return &c->BestLap;
        return nullptr;
    case TDeltaReference::CarBestSplits:
    case TDeltaReference::CarBestLap: {
        const QString number = in.CompareCar.trimmed();
        // A blank number is not looked up at all; -1 goes through competitorAt and ends as
        // nullptr.
        const int32_t i = number.isEmpty() ? -1 : FindOrAddCompetitor(number, -1, false);
        const TCompetitorInfo* c = competitorAt(*in.Competitors, i);
        if (!c)
            return nullptr;
        return in.Reference == TDeltaReference::CarBestLap ? &c->BestLap : &c->OptimalLap;
    }
    }
    return nullptr;
}

// Own minus reference, so a slower section is "+": 10500 against 10000 ticks gives +500. Nothing
// is appended when either time is missing or out of range, or when there is no difference.
void appendDelta(TCellText& t, int32_t own, int32_t reference, int32_t k, const TSessionInfo& session,
                 const TResultsOptions& options)
{
    if (own < 1 || reference < 1 || own >= 3600000 || reference >= 3600000)
        return;
    // Traps compare speeds, which turns the sign round: 900 ticks against 1000 is the higher speed
    // and shows "+", where a time column would show "-". The two times are converted first and
    // then subtracted, as a speed can't be derived from the time difference alone.
    if (isTrap(k)) {
        // Faster is a gain: a speed difference has no "-" then.
        const double d = sectionSpeed(k, own, session) - sectionSpeed(k, reference, session);
        if (d == 0)
            return;
        t.append(d < 0 ? u'-' : u'+');
        AppendSpeed(t, std::abs(d), session.Metric, options);
        return;
    }
    appendSignedTime(t, double(own) - reference, session, options);
}

// The index is the row in the best-splits grid. Row 0 is the header and has no label; fillSplits
// replaces the label of row 2 when comparing with P1.
const QString kRowLabels[8] = {
    QString(),
    QStringLiteral("Best Splits"),
    QStringLiteral("Team vs Optimal"),
    QStringLiteral("Delta Rank"),
    QStringLiteral("Best Lap"),
    QStringLiteral("Team vs P1"),
    QStringLiteral("Delta Rank"),
    QStringLiteral("Team Live"),
};

} // namespace

// Sample text that ResetSectionColumns measures to find the width of a section column. Any count
// other than 0 to 3 gets the four-digit sample.
QString SectionWidthSample(int32_t digits)
{
    switch (digits) {
    case 0:
        return QStringLiteral("0:00");
    case 1:
        return QStringLiteral("0:00.0");
    case 2:
        return QStringLiteral("0:00.00");
    case 3:
        return QStringLiteral("0:00.000");
    default:
        return QStringLiteral("0:00.0000");
    }
}

bool SectionValueColumnShown(const QString& name, const QString& type, const TSectionColumnOptions& o)
{
    if (o.OnlyDeltas || name == QLatin1String("STOP") || name == QLatin1String("LAP"))
        return false;
    // A pit section answers only to the pit option, even if its type also holds S, T or L. The
    // intermediate and custom letters are tested regardless of pit.
    const bool pit = hasLetter(type, 'P');
    // One enabled letter is enough here. A type "SI" with track sections on and intermediates off
    // still shows its value column. A type with none of these letters is hidden.
    return (hasLetter(type, 'S') && !pit && o.TrackSections) || (hasLetter(type, 'T') && !pit && o.SpeedSections)
        || (hasLetter(type, 'L') && !pit && o.LogicalSections) || (pit && o.PitSections)
        || (hasLetter(type, 'I') && o.Intermediates) || (hasLetter(type, 'C') && o.CustomSections);
}

bool SectionDeltaColumnShown(const QString& type, const TSectionColumnOptions& o)
{
    if (o.HideDeltas)
        return false;
    const bool pit = hasLetter(type, 'P');
    // The opposite rule to the value column: one disabled letter is enough to hide. A type "SI"
    // with track sections on and intermediates off has no delta column shown, and a type with none
    // of these letters does show one.
    return !((hasLetter(type, 'S') && !pit && !o.TrackSections) || (hasLetter(type, 'T') && !pit && !o.SpeedSections)
             || (hasLetter(type, 'L') && !pit && !o.LogicalSections) || (pit && !o.PitSections)
             || (hasLetter(type, 'I') && !o.Intermediates) || (hasLetter(type, 'C') && !o.CustomSections));
}

// Takes out the old section and delta columns and appends a new pair for each section of the
// track. The other columns keep their order at the front. Widths must not be longer than Titles on
// entry; shorter is fine, as it is padded with 0.
void RebuildSectionColumns(TSectionColumns& cols, const DynArray<TSectionData>& sections,
                           const TSectionColumnOptions& options, int sectionWidth)
{
    while (cols.Widths.size() < cols.Titles.size())
        cols.Widths.append(0);
    qsizetype i = 0;
    // At least one column is kept whatever its title, so the grid never loses its last column. The
    // index moves on only when nothing was removed, because a removal brings the next title to the
    // same place.
    while (i < cols.Titles.size() && cols.Titles.size() > 1) {
        QString text = cols.Titles[i];
        const qsizetype star = text.indexOf(QLatin1Char('*'));
        if (star >= 0)
            text.remove(star, 1);
        // The title is tried as it stands first: a section may itself be named "D…".
        const bool remove = namesSection(text)
            || (text != QLatin1String("Lap") && text.startsWith(QLatin1Char('D')) && namesSection(text.mid(1)));
        if (!remove) {
            ++i;
            continue;
        }
        // The titles to the right move left; the widths stay with their places.
        cols.Titles.removeAt(i);
        // Titles Name, S1, Nr with widths 100, 60, 40 become Name, Nr with 100, 60. Dropping one
        // width for each title keeps both lists the same length.
        cols.Widths.removeLast();
    }
    // Hidden columns are added too, with width 0, so the column order doesn't depend on the
    // options. Section "S1" gives "S1" and "DS1", or "S1*" and "DS1" when shown as speed; bind
    // reads these spellings back.
    for (const TSectionData& s : sections) {
        cols.Titles << (options.ShowAsSpeed ? s.Name + QLatin1Char('*') : s.Name);
        cols.Widths << (SectionValueColumnShown(s.Name, s.SectionType, options) ? sectionWidth : 0);
        cols.Titles << QLatin1Char('D') + s.Name;
        cols.Widths << (SectionDeltaColumnShown(s.SectionType, options) ? sectionWidth : 0);
    }
}

// The same text as a Delta cell of the grid, for callers that hold two times and no grid. Empty
// when there is nothing to compare.
QString SectionDeltaText(int32_t own, int32_t reference, int32_t section, const TSessionInfo& session,
                         const TResultsOptions& options)
{
    TCellText t;
    appendDelta(t, own, reference, section, session, options);
    return t.view().toString();
}

// ---- filling ----------------------------------------------------------------------------

void TLiveSectionsFiller::bind(const lv::StringGridModel& live)
{
    QStringList titles;
    titles.reserve(live.colCount());
    for (int c = 0; c < live.colCount(); ++c)
        titles << live.cell(c, 0);
    std::vector<QString> sections;
    for (const TSectionData& s : LiveTrackData.Sections)
        sections.push_back(s.Name);
    // Looking up titles is needed only after a title or a section name has changed, as the stored
    // section indexes depend on both. Section types aren't compared because isTrap reads them
    // afresh at every fill.
    if (titles == m_boundTitles && sections == m_boundSections && !m_columns.empty())
        return;
    m_boundTitles = titles;
    m_boundSections = sections;
    // All columns start from the default, so a column whose title is blank carries nothing over
    // from the previous binding.
    m_columns.assign(size_t(titles.size()), Column {});
    m_valueColumns.clear();
    for (qsizetype c = 0; c < titles.size(); ++c) {
        Column& col = m_columns[size_t(c)];
        QString title = titles[c];
        if (title.trimmed().isEmpty())
            continue;
        // Titles of this grid with writers of their own, then sections, then the results keys.
        static const QString kOwn[][2] = {
            {QStringLiteral("Time"), QStringLiteral("LapTime")},
            {QStringLiteral("LapSpeed"), QStringLiteral("LastSpeed")},
            {QStringLiteral("FastSpeed"), QStringLiteral("BestSpeed")},
        };
        if (title == QLatin1String("Lap")) {
            col.What = Kind::Lap;
            continue;
        }
        // The flag is needed because a continue inside the inner loop would not leave the outer
        // one, and the title would go on to the section lookup.
        bool own = false;
        for (const auto& pair : kOwn) {
            if (title == pair[0]) {
                col.What = Kind::Key;
                col.Binding = BindColumn(pair[1]);
                own = true;
            }
        }
        if (own)
            continue;
        // The star marks a column shown as speed and is not part of the section name: "S1*" looks
        // up "S1" and sets Speed.
        const qsizetype star = title.indexOf(QLatin1Char('*'));
        QString name = title;
        if (star >= 0)
            name.remove(star, 1);
        if (const int32_t k = name.isEmpty() ? -1 : GetSectionIndex(name); k >= 0) {
            col.What = Kind::Value;
            col.Section = k;
            col.Speed = star >= 0;
            // The binding is put together by hand from the index already found, so that fill can
            // draw this column through WriteCell like a results column.
            col.Binding.Writer = WriteSectionTimeCell;
            col.Binding.IsPattern = true;
            col.Binding.Pattern = TPatternKind::SectionName;
            col.Binding.Number = k;
            // Only value columns are listed, not deltas. fillSplits gives each of them one column,
            // in this order.
            m_valueColumns.push_back(int(c));
            continue;
        }
        // Reached only when the whole name is no section. "DS1" is the delta of "S1", unless a
        // section is itself called "DS1".
        if (name.startsWith(QLatin1Char('D')) && name.size() > 1) {
            if (const int32_t k = GetSectionIndex(name.mid(1)); k >= 0) {
                col.What = Kind::Delta;
                col.Section = k;
                continue;
            }
        }
        // What is left is taken as a results key, with the full title including any star.
        col.What = Kind::Key;
        col.Binding = BindColumn(title);
    }
}

// Returns true when the columns were bound anew, which tells the caller to set the best-splits
// widths again. The value is returned even when the input is incomplete and no cell was written,
// so the caller doesn't miss the change.
bool TLiveSectionsFiller::fill(lv::StringGridModel& live, lv::StringGridModel& splits, const TLiveSectionsInput& in)
{
    // Copies, because bind overwrites both members and the comparison below needs the earlier
    // state.
    const QStringList before = m_boundTitles;
    const std::vector<QString> sectionsBefore = m_boundSections;
    bind(live);
    const bool rebound = before != m_boundTitles || sectionsBefore != m_boundSections;
    if (!in.Competitors || !in.Session || !in.Options)
        return rebound;
    const TSessionInfo& session = *in.Session;
    const TResultsOptions& options = *in.Options;
    const TLapTimes* reference = referenceLap(in);

    // The header plus one row for each car, but never fewer than two rows: 3 cars give 4, none
    // gives 2 with the single data row left blank.
    const int rows = std::max(int(in.Rows.size()) + 1, 2);
    if (live.gridRowCount() != rows)
        live.setGridRowCount(rows);
    for (int r = 1; r < rows; ++r) {
        // Grid row r shows entry r - 1 of Rows. A missing entry becomes -1, then a null car, and
        // its cells are emptied so that no earlier text stays.
        const int32_t index = size_t(r - 1) < in.Rows.size() ? in.Rows[size_t(r - 1)] : -1;
        const TCompetitorInfo* c = competitorAt(*in.Competitors, index);
        for (size_t col = 0; col < m_columns.size(); ++col) {
            const Column& k = m_columns[col];
            m_cell.Changed = false;
            if (!c || k.What == Kind::Empty) {
                m_cell.setEmpty();
            } else if (k.What == Kind::Lap) {
                TCellText t;
                // The running lap if there is one, else the laps done; a car with neither gets an
                // empty cell instead of 0.
                const int32_t lap = c->CurrentLapNumber > 0 ? c->CurrentLapNumber : c->Laps;
                if (lap > 0)
                    t.appendInt(lap);
                m_cell.setText(t.view());
            } else if (k.What == Kind::Delta) {
                TCellText t;
                appendDelta(t, liveSectionTime(*c, k.Section), lapSectionTime(reference, k.Section), k.Section, session,
                            options);
                m_cell.setText(t.view());
            } else if (k.What == Kind::Value && k.Speed) {
                // A starred column bypasses the bound writer, since the speed has to be worked out
                // here from the section's length.
                TCellText t;
                appendSectionValue(t, k.Section, liveSectionTime(*c, k.Section), true, session, options);
                m_cell.setText(t.view());
            } else {
                WriteCell(k.Binding, m_cell, *c, session, options);
                // The results writers put a flag letter in front. For a section time any such
                // letter goes; for the "Nr" column it goes only if the rest is the car's number.
                if (k.What == Kind::Value)
                    dropFlagMarker(m_cell.Text, nullptr);
                else if (m_boundTitles[qsizetype(col)] == QLatin1String("Nr"))
                    dropFlagMarker(m_cell.Text, &c->CarNumber);
            }
            live.setCell(int(col), r, m_cell.Text);
        }
    }
    // Must follow bind, whose section columns it uses, and the null checks above, since it uses
    // the input pointers unchecked.
    fillSplits(splits, in);
    return rebound;
}

// Writes the fixed eight rows of the best-splits grid: labels, car numbers, lap values in column
// 2, then one column for each section value column. Cells without data are written as empty text,
// so nothing from an earlier car or session remains.
void TLiveSectionsFiller::fillSplits(lv::StringGridModel& splits, const TLiveSectionsInput& in)
{
    const TSessionInfo& session = *in.Session;
    const TResultsOptions& options = *in.Options;
    // Four leading columns (label, number, lap, spare) stand before the sections; with 6 section
    // columns the grid has 10.
    const int cols = 4 + int(m_valueColumns.size());
    if (splits.colCount() != cols)
        splits.setColCount(cols);
    if (splits.gridRowCount() != 8)
        splits.setGridRowCount(8);

    const TCompetitorInfo* team = competitorAt(*in.Competitors, in.TeamCar);
    const TCompetitorInfo* best = bestLapCar(*in.Competitors);
    const TLapTimes* reference = referenceLap(in);
    // Rows 2 and 3: against the session's optimal lap, or the leader's where
    // the first has no time (and always with "vs P1 Optimal").
    const auto optimalDelta = [&](int32_t k) -> const TSectionTimes* {
        if (!team)
            return nullptr;
        // The team car's own optimal time is needed for both comparisons, because realDelta works
        // back from it to the time on the other side.
        const int32_t own = lapSectionTime(&team->OptimalLap, k);
        const TSectionTimes* vsBest = realDelta(sectionAt(team->OptimalLapVsBest, k), own);
        // A delta of 0 is treated like a missing one and also leads on to the comparison with the
        // leader.
        if (!in.VsP1Optimal && vsBest && vsBest->SectionTime != 0)
            return vsBest;
        return realDelta(sectionAt(team->OptimalLapVsLeader, k), own);
    };

    TCellText t;
    // Writes whatever t holds, so t has to be cleared before each new cell or the previous text
    // would be carried along.
    const auto put = [&](int col, int row) { splits.setCell(col, row, t.view().toString()); };
    splits.setCell(0, 0, QString());
    splits.setCell(1, 0, QStringLiteral("Nr"));
    splits.setCell(2, 0, QStringLiteral("Lap"));
    splits.setCell(3, 0, QString());
    for (int r = 1; r < 8; ++r) {
        QString label = kRowLabels[r];
        if (r == 2 && in.VsP1Optimal)
            label = QStringLiteral("Team vs P1 Optimal");
        splits.setCell(0, r, label);
        // Row 1 belongs to no single car, row 4 to the holder of the best lap, and the other rows
        // to the team car.
        const TCompetitorInfo* car = r == 1 ? nullptr : r == 4 ? best : team;
        splits.setCell(1, r, car ? car->CarNumber : QString());
        splits.setCell(3, r, QString());
    }

    // Lap totals in column 2.
    int64_t optimalTotal = 0;
    // The optimal lap is the sum of its sections. Traps and pit sections are left out, as are
    // missing times: 20000, 21000 and 19000 with a trap of 500 give 60000.
    for (const TSectionData& s : LiveTrackData.Sections) {
        const int32_t k = GetSectionIndex(s.Name);
        const int32_t v = lapSectionTime(&OptimalLap, k);
        if (v > 0 && v < 3600000 && !hasLetter(s.SectionType, 'T') && !hasLetter(s.SectionType, 'P'))
            optimalTotal += v;
    }
    t.clear();
    if (optimalTotal > 0)
        AppendResultsTime(t, double(optimalTotal), session, options);
    put(2, 1);
    t.clear();
    if (team)
        appendSignedTime(t, double(in.VsP1Optimal ? team->OptimalLapVsLeader.LapTime : team->OptimalLapVsBest.LapTime),
                         session, options);
    put(2, 2);
    t.clear();
    // A rank exists only for single sections, so the lap column of both rank rows is written
    // empty.
    put(2, 3);
    t.clear();
    if (best)
        AppendResultsTime(t, double(best->BestLapTime), session, options);
    put(2, 4);
    t.clear();
    if (team)
        appendSignedTime(t, double(team->BestLapVsLeader.LapTime), session, options);
    put(2, 5);
    t.clear();
    put(2, 6);
    t.clear();
    if (team && team->LastLapTime > 0)
        AppendResultsTime(t, double(team->LastLapTime), session, options);
    put(2, 7);

    for (size_t j = 0; j < m_valueColumns.size(); ++j) {
        const int col = 4 + int(j);
        const Column& v = m_columns[size_t(m_valueColumns[j])];
        const int32_t k = v.Section;
        // The title is copied with its star, because drawLiveSections later finds the width of
        // this column by comparing titles.
        splits.setCell(col, 0, m_boundTitles[m_valueColumns[j]]);
        t.clear();
        appendSectionValue(t, k, lapSectionTime(&OptimalLap, k), v.Speed, session, options);
        put(col, 1);
        // Fetched once for rows 2 and 3, so the rank always belongs to the delta above it, whether
        // that came from the session's best or from the leader.
        const TSectionTimes* d = optimalDelta(k);
        t.clear();
        if (d)
            appendSignedTime(t, d->SectionTime, session, options);
        put(col, 2);
        t.clear();
        // No rank without a visible delta: 0 shows nothing in the row above, so the rank stays
        // empty too.
        if (d && d->SectionTime != 0 && d->SectionRank > 0)
            t.appendInt(d->SectionRank);
        put(col, 3);
        t.clear();
        if (best)
            appendSectionValue(t, k, lapSectionTime(&best->BestLap, k), v.Speed, session, options);
        put(col, 4);
        const TSectionTimes* vsLeader =
            team ? realDelta(sectionAt(team->BestLapVsLeader, k), lapSectionTime(&team->BestLap, k)) : nullptr;
        t.clear();
        if (vsLeader)
            appendSignedTime(t, vsLeader->SectionTime, session, options);
        put(col, 5);
        t.clear();
        if (vsLeader && vsLeader->SectionTime != 0 && vsLeader->SectionRank > 0)
            t.appendInt(vsLeader->SectionRank);
        put(col, 6);
        t.clear();
        // The same calculation as a Delta column of the live grid, so this row agrees with the
        // team car's row there.
        if (team)
            appendDelta(t, liveSectionTime(*team, k), lapSectionTime(reference, k), k, session, options);
        put(col, 7);
    }
}

// ---- the main window's part ----------------------------------------------------------------

namespace {

// Runs a handler when the watched widget is shown or resized.
class TShowResizeWatcher : public QObject {
public:
    // The watched widget becomes the parent, so Qt deletes the watcher together with it and nobody
    // has to keep the pointer.
    TShowResizeWatcher(QWidget* watched, std::function<void()> handler) : QObject(watched), m_handler(std::move(handler))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A resize caused by the handler itself comes back here while m_running is set and is
        // ignored; without the flag the two would call each other repeatedly.
        if ((event->type() == QEvent::Show || event->type() == QEvent::Resize) && !m_running) {
            m_running = true;
            m_handler();
            m_running = false;
        }
        // The event is only observed; false passes it on to the widget.
        return false;
    }

private:
    std::function<void()> m_handler;
    bool m_running = false; // sizing the grid resizes the panel again
};

// The grid has no titled column: nothing saved, no template, no rebuild yet.
bool untitled(const lv::StringGrid* grid)
{
    for (int c = 0; c < grid->colCount(); ++c) {
        if (!grid->cells(c, 0).trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace

bool TfrmMain::LiveSectionsShown() const
{
    // A widget can be visible and still have no height, for instance in a collapsed splitter, so
    // the heights are checked as well. Drawing is skipped while this is false.
    return sgdLiveSections && sgdLiveSections->isVisible() && sgdLiveSections->height() > 0 && pgMain->height() > 0;
}

void TfrmMain::connectLiveSections()
{
    m_menu.on("mnuResetSectionColumns", [this](QAction* a) { ResetSectionColumns(a); });
    m_menu.on("mnuLiveSectionsFont", [this](QAction* a) { SetLiveSectionsFont(a); });
    m_menu.on("mnuvsOptimal", [this](QAction* a) { UpdateFastestSplitsMenus(a); });
    m_menu.on("mnuvsP1Optimal", [this](QAction* a) { UpdateFastestSplitsMenus(a); });
    // The delta reference and the team rows are read by the filling.
    for (const char* name : {"mnuVsBS", "mnuVsBL", "mnuVsP1", "mnuVsCarBestSplits", "mnuvsCarBestLap"})
        m_menu.on(name, [this] { m_tick.invalidate(&m_liveSectionsDisplay); });

    // The live sections' pop-up offers the other way of showing the column under the mouse:
    // a speed column (its title holds "*", or "Speed" past its first letter) as a time.
    const auto nameShowColumnAs = [this](lv::StringGrid* grid, int col) {
        QAction* item = m_menu.item(QStringLiteral("mnuShowColumnAsSpeed"));
        if (grid != sgdLiveSections || col < 0 || !item)
            return;
        const QString title = grid->cells(col, 0);
        const bool speed = title.contains(u'*') || title.indexOf(QLatin1String("Speed"), 1) >= 0;
        item->setText(speed ? QStringLiteral("Show Column As Time") : QStringLiteral("Show Column As Speed"));
    };
    // Both grids' pop-up menus, opened where the mouse is; the cell is remembered.
    for (lv::StringGrid* grid : {sgdLiveSections, sgdFastestSplits}) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid, nameShowColumnAs](const QPoint& pos) {
            const QModelIndex index = grid->indexAt(pos);
            // Beside the cells there may still be a column under the mouse, so the column is taken
            // from the x position, while row 0 stands for no data row.
            PopupCol = index.isValid() ? index.column() : grid->columnAt(pos.x());
            PopupRow = index.isValid() ? index.row() + 1 : 0;
            PopupGrid = grid;
            nameShowColumnAs(grid, PopupCol);
            QMenu* menu = grid == sgdLiveSections ? ppmLiveSections : ppmFastestSplits;
            if (menu)
                menu->popup(grid->viewport()->mapToGlobal(pos));
        });
        // Any mouse button passes here, so the remembered cell also follows an ordinary click.
        connect(grid, &QAbstractItemView::pressed, this, [this, grid, nameShowColumnAs](const QModelIndex& index) {
            PopupCol = index.column();
            PopupRow = index.row() + 1;
            PopupGrid = grid;
            nameShowColumnAs(grid, PopupCol);
        });
    }

    // The best splits follow the live sections sideways; they have no scroll bars of their own.
    sgdFastestSplits->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgdFastestSplits->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Following sideways works with pixel positions, so the scroll bars must count pixels and not
    // columns.
    for (lv::StringGrid* grid : {sgdLiveSections, sgdFastestSplits})
        grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(sgdLiveSections->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { sgdLiveSectionsTopLeftChanged(sgdLiveSections); });

    // The best-splits rows follow the options and the team car from the first showing on.
    new TShowResizeWatcher(pnlSplits, [this] { pnlSplitsResize(); });

    m_liveSectionsDisplay.Name = QStringLiteral("main window: live sections");
    m_liveSectionsDisplay.Reset = [this] {
        sgdLiveSections->gridModel()->clearRows();
        sgdFastestSplits->gridModel()->clearRows();
    };
    // Any change except announcements alone calls for a new drawing.
    m_liveSectionsDisplay.Note = [](const TDisplayChanges& c) { return c.has(dcAll & ~dcAnnouncements); };
    m_liveSectionsDisplay.Draw = [this](const TDisplayView&) { drawLiveSections(); };
    m_liveSectionsDisplay.Shown = [this] { return isVisible() && LiveSectionsShown(); };
    // The display is registered by address after its callbacks are set. The same address is what
    // invalidate gets elsewhere to ask for a redraw.
    m_tick.add(&m_liveSectionsDisplay);
}

void TfrmMain::drawLiveSections()
{
    try {
        // First use: the car's leading columns over the best splits' row names, number,
        // time and spare column, then the session's sections as Reset Section Columns
        // makes them, so that both grids line up column for column.
        if (LiveTrackData.Sections.length() > 0 && untitled(sgdLiveSections)) {
            // These widths use the same sample texts as the best splits further down, so the first
            // columns of both grids match.
            const QFontMetrics fm(sgdLiveSections->font());
            sgdLiveSections->setColCount(4);
            const QString leading[] = {QStringLiteral("Name"), QStringLiteral("Nr"), QStringLiteral("Time"),
                                       QStringLiteral("Lap")};
            const int widths[] = {fm.horizontalAdvance(QStringLiteral("Team vs P1 Optimal")) + 10,
                                  sgdLiveSections->horizontalHeader()->defaultSectionSize(),
                                  fm.horizontalAdvance(QStringLiteral("0:00:00.0000")) + 10,
                                  fm.horizontalAdvance(QStringLiteral("0000")) + 10};
            for (int c = 0; c < 4; ++c) {
                sgdLiveSections->setCells(c, 0, leading[c]);
                sgdLiveSections->setColWidth(c, widths[c]);
            }
            // Comes after the four titles are set, because it reads the grid's present columns and
            // appends the sections behind them.
            ResetSectionColumns(nullptr);
        }
        TLiveSectionsInput in;
        in.Competitors = &DisplayCompetitors;
        std::vector<TRowOp> ops;
        // Entries without a car are dropped, so the grid has no gaps: row 3 with car 7, row 1 with
        // car 2 and row 2 with -1 give the list 2, 7.
        for (const TRowOp& op : m_rows.Ops) {
            if (op.CompetitorIndex >= 0)
                ops.push_back(op);
        }
        // The operations need not come in row order. The stable sort keeps their order where two
        // name the same row.
        std::stable_sort(ops.begin(), ops.end(), [](const TRowOp& a, const TRowOp& b) { return a.Row < b.Row; });
        in.Rows.reserve(ops.size());
        for (const TRowOp& op : ops)
            in.Rows.push_back(op.CompetitorIndex);
        in.Session = ReplayState.Replaying ? &ReplayState.SessionInfo : &LiveSessionInfo;
        in.Options = &ResultsOptions;
        // The first checked item in this order wins. The best lap is the answer when none of the
        // four is checked.
        in.Reference = m_menu.checked(QStringLiteral("mnuVsBS"))              ? TDeltaReference::BestSplits
            : m_menu.checked(QStringLiteral("mnuVsP1"))                       ? TDeltaReference::P1Lap
            : m_menu.checked(QStringLiteral("mnuVsCarBestSplits"))            ? TDeltaReference::CarBestSplits
            : m_menu.checked(QStringLiteral("mnuvsCarBestLap"))               ? TDeltaReference::CarBestLap
                                                                       : TDeltaReference::BestLap;
        in.CompareCar = CompareCarNumber;
        in.VsP1Optimal = m_menu.checked(QStringLiteral("mnuvsP1Optimal"));
        in.TeamCar = OwnCarIndex;
        // Widths are touched only after the titles or sections changed; an ordinary refresh leaves
        // them alone.
        if (m_liveSections.fill(*sgdLiveSections->gridModel(), *sgdFastestSplits->gridModel(), in)) {
            // New columns: the best splits take the widths of the live-section columns they show.
            const QFontMetrics fm(sgdFastestSplits->font());
            sgdFastestSplits->setColWidth(0, fm.horizontalAdvance(QStringLiteral("Team vs P1 Optimal")) + 10);
            sgdFastestSplits->setColWidth(1, sgdLiveSections->horizontalHeader()->defaultSectionSize());
            sgdFastestSplits->setColWidth(2, fm.horizontalAdvance(QStringLiteral("0:00:00.0000")) + 10);
            // The spare column stands over a leading column of the live sections, when there is one.
            const QString fourth = sgdLiveSections->colCount() > 3 ? sgdLiveSections->cells(3, 0) : QString();
            // With "Lap" in fourth place the spare column takes its width. With a section there,
            // such as "S1*", it gets width 0, since that section has its own column further on.
            const bool fourthLeading = !fourth.isEmpty() && !namesSection(QString(fourth).remove(QLatin1Char('*')));
            sgdFastestSplits->setColWidth(3, fourthLeading ? sgdLiveSections->colWidth(3) : 0);
            const lv::StringGridModel* splits = sgdFastestSplits->gridModel();
            for (int c = 4; c < splits->colCount(); ++c) {
                const QString title = splits->cell(c, 0);
                // A section title not found among the live columns leaves width 0. With equal
                // titles the first one counts.
                int width = 0;
                for (int l = 0; l < sgdLiveSections->colCount(); ++l) {
                    if (sgdLiveSections->cells(l, 0) == title) {
                        width = sgdLiveSections->colWidth(l);
                        break;
                    }
                }
                sgdFastestSplits->setColWidth(c, width);
            }
            // Changed widths move the pixel position of every later column, so the best splits are
            // lined up again.
            sgdLiveSectionsTopLeftChanged(sgdLiveSections);
        }
    } catch (...) {
        // An error is reported in the window title and the log and goes no further than this
        // drawing.
        setWindowTitle(QStringLiteral("Error in UpdateLiveSections"));
        ErrorLog.writeLine(QStringLiteral("*** Error in UpdateLiveSections"));
    }
}

// Builds the section columns again from the track and the menu's options, keeping the others. The
// argument isn't used, so drawLiveSections may pass nullptr.
void TfrmMain::ResetSectionColumns(QObject*)
{
    TSectionColumnOptions o;
    o.TrackSections = m_menu.checked(QStringLiteral("mnuSnTn"));
    o.SpeedSections = m_menu.checked(QStringLiteral("mnuSpeedSections"));
    o.LogicalSections = m_menu.checked(QStringLiteral("mnuLn"));
    o.PitSections = m_menu.checked(QStringLiteral("mnuPn"));
    o.Intermediates = m_menu.checked(QStringLiteral("mnuIn"));
    o.CustomSections = m_menu.checked(QStringLiteral("mnuCustomSections"));
    o.OnlyDeltas = m_menu.checked(QStringLiteral("mnuOnlyDeltas"));
    o.HideDeltas = m_menu.checked(QStringLiteral("mnuHideDeltas"));
    o.ShowAsSpeed = m_menu.checked(QStringLiteral("mnuAllAsSpeed"));
    const int width = QFontMetrics(sgdLiveSections->font()).horizontalAdvance(SectionWidthSample(LiveSectionsDigits)) + 10;

    // The grid's columns are copied out, rebuilt as plain lists and written back, so
    // RebuildSectionColumns needs no widget.
    TSectionColumns cols;
    for (int c = 0; c < sgdLiveSections->colCount(); ++c) {
        cols.Titles << sgdLiveSections->cells(c, 0);
        cols.Widths << sgdLiveSections->colWidth(c);
    }
    RebuildSectionColumns(cols, LiveTrackData.Sections, o, width);
    sgdLiveSections->setColCount(int(cols.Titles.size()));
    for (int c = 0; c < cols.Titles.size(); ++c) {
        sgdLiveSections->setCells(c, 0, cols.Titles[c]);
        sgdLiveSections->setColWidth(c, cols.Widths[c]);
    }
    sgdLiveSections->viewport()->update();
    // The cells under the new titles are still the old ones until the next fill binds the columns
    // again.
    m_tick.invalidate(&m_liveSectionsDisplay);
}

// Scrolls the best splits to the column that stands leftmost in the live sections.
void TfrmMain::sgdLiveSectionsTopLeftChanged(QObject* sender)
{
    if (sender != sgdLiveSections)
        return;
    // columnAt gives -1 when no column lies at the left edge; that counts as column 0.
    const int left = std::max(sgdLiveSections->columnAt(0), 0);
    const int last = sgdFastestSplits->colCount() - 1;
    // The best splits may have fewer columns: with 10 of them, live column 12 leads to column 9.
    // The inner max keeps the upper limit from falling below 0, which std::clamp does not allow.
    const int target = std::clamp(left, 0, std::max(last, 0));
    QScrollBar* bar = sgdFastestSplits->horizontalScrollBar();
    const int position = last < 0 ? 0 : sgdFastestSplits->horizontalHeader()->sectionPosition(target);
    // A scroll bar cuts its value off at its maximum, so the maximum is raised first or the last
    // columns could not be reached.
    if (bar->maximum() < position)
        bar->setMaximum(position);
    bar->setValue(position);
}

void TfrmMain::UpdateFastestSplitsMenus(QObject* sender)
{
    // The best-splits rows compare anew either way.
    m_tick.invalidate(&m_liveSectionsDisplay);
    sgdFastestSplits->viewport()->update();
    // A null sender means the choice came from the map, through MapVsP1Changed. Reporting it back
    // would send the same change round again.
    if (!sender)
        return;
    if (TrackMapHooks.SetVsP1)
        TrackMapHooks.SetVsP1(m_menu.checked(QStringLiteral("mnuvsP1Optimal")));
}

void TfrmMain::MapVsP1Changed(bool vsP1)
{
    // One of the two items is checked by name, and then the grid is refreshed without telling the
    // map.
    m_menu.setChecked(vsP1 ? QStringLiteral("mnuvsP1Optimal") : QStringLiteral("mnuvsOptimal"), true);
    UpdateFastestSplitsMenus(nullptr);
}

void TfrmMain::SetLiveSectionsFont(QObject*)
{
    const std::optional<QFont> font = askFont(sgdLiveSections->font());
    // No font is returned when the dialog is left without a choice, and everything stays as it
    // was.
    if (!font)
        return;
    // Both grids take the same font, and the chosen one is also kept in m_liveSectionsFont. The
    // splits panel is sized after both are set.
    sgdLiveSections->setFont(*font);
    sgdFastestSplits->setFont(*font);
    m_liveSectionsFont = *font;
    pnlSplitsResize();
}

void TfrmMain::LoadLiveSectionColumns(const lv::IniFile& ini)
{
    const QString section = QStringLiteral("LiveSections");
    int i = 0;
    // Columns are numbered from 0 and reading ends at the first missing width, so entries after a
    // gap are not read. A missing title keeps the one already in the grid.
    for (; ini.valueExists(section, QStringLiteral("ColumnWidth_") + QString::number(i)); ++i) {
        if (sgdLiveSections->colCount() < i + 1)
            sgdLiveSections->setColCount(i + 1);
        sgdLiveSections->setColWidth(i, ini.readInteger(section, QStringLiteral("ColumnWidth_") + QString::number(i),
                                                        sgdLiveSections->colWidth(i)));
        QString title = ini.readString(section, QStringLiteral("ColumnTitle_") + QString::number(i),
                                       sgdLiveSections->cells(i, 0));
        // The binding and the column rebuild know only "Lap", so the other spelling is changed
        // while loading.
        if (title == QLatin1String("Laps"))
            title = QStringLiteral("Lap");
        sgdLiveSections->setCells(i, 0, title);
    }
    // The grid has at least 13 columns: 5 saved ones give 13, 20 stay 20. If no column has a title
    // afterwards, drawLiveSections sets up the first layout once sections are known.
    if (sgdLiveSections->colCount() < std::max(i, 13))
        sgdLiveSections->setColCount(std::max(i, 13));
    m_tick.invalidate(&m_liveSectionsDisplay);
}
