#pragma once
// Small helpers shared by the writer files: look-ups in the model's orders,
// the running statuses, the lap-time limit and the last step of every writer.

#include "grid/CellText.h"
#include "grid/CellWriters.h"
#include "model/Globals.h"

#include <QStringView>

namespace grid_detail {

inline bool isStatus(const TCompetitorInfo& c, QStringView status)
{
    return QStringView(c.Status) == status;
}
inline bool isActive(const TCompetitorInfo& c)
{
    return isStatus(c, u"Active");
}
// "Active", "Finished", "In Pit" and "Classified" count as running.
inline bool isRunning(const TCompetitorInfo& c)
{
    const QStringView s(c.Status);
    return s == u"Active" || s == u"Finished" || s == u"In Pit" || s == u"Classified";
}

inline bool startsWith(const QString& text, char16_t c)
{
    return !text.isEmpty() && text.front().unicode() == c;
}
inline bool isRace(const TSessionInfo& s)
{
    return QStringView(s.RunType) == u"R";
}

// The competitor named by element pos of an order, -1 when the element is
// missing or names no competitor of LiveCompetitors.
inline int32_t orderCompetitor(const TArrayOfScoreboard& order, int32_t pos)
{
    if (!order.isValidIndex(pos))
        return -1;
    const int32_t i = order[pos].CompetitorIndex;
    return LiveCompetitors.isValidIndex(i) ? i : -1;
}
// The leader of the running order (element 1), -1 when there is none.
inline const TCompetitorInfo* runningLeader()
{
    if (Scoreboards[0].length() < 2)
        return nullptr;
    const int32_t i = orderCompetitor(Scoreboards[0], 1);
    return i >= 0 ? &LiveCompetitors[i] : nullptr;
}

// A best-lap, optimal or driver fast-lap time is shown only below one second
// short of an hour.
inline int64_t lapTimeLimit()
{
    return int64_t(3599000) * ResolutionOf(LiveSessionInfo);
}

inline const TLapTimes* lapAt(const TCompetitorInfo& c, int64_t lap)
{
    if (lap < 0 || lap >= c.LapTimes.length())
        return nullptr;
    return &c.LapTimes[int32_t(lap)];
}
inline const TSectionTimes* sectionAt(const TLapTimes& lap, int32_t k)
{
    return lap.Sections.isValidIndex(k) ? &lap.Sections[k] : nullptr;
}

// Where the car stands in its class along the running order. The record
// carries no class position or class gaps, so they are worked out here.
struct ClassStanding {
    const TCompetitorInfo* leader = nullptr;
    const TCompetitorInfo* ahead = nullptr;
    int32_t position = 0; // 0 when the car is not in the order
};

inline ClassStanding classStanding(const TCompetitorInfo& c)
{
    ClassStanding s;
    const TArrayOfScoreboard& order = Scoreboards[0];
    int32_t place = 0;
    for (int32_t pos = 1; pos < order.length(); ++pos) {
        const int32_t i = orderCompetitor(order, pos);
        if (i < 0 || LiveCompetitors[i].ClassNr != c.ClassNr)
            continue;
        const TCompetitorInfo& x = LiveCompetitors[i];
        ++place;
        if (x.CarNumber == c.CarNumber) {
            s.position = place;
            return s;
        }
        if (!s.leader)
            s.leader = &x;
        s.ahead = &x;
    }
    s.leader = nullptr;
    s.ahead = nullptr;
    return s;
}

inline bool finish(TGridCell& cell, const TCellText& text)
{
    cell.setText(text.view());
    return true;
}
inline bool finish(TGridCell& cell, QStringView text)
{
    cell.setText(text);
    return true;
}
inline bool finishInt(TGridCell& cell, int64_t value)
{
    TCellText t;
    t.appendInt(value);
    return finish(cell, t);
}
inline bool finishTime(TGridCell& cell, double ticks, const TCellArgs& a)
{
    TCellText t;
    AppendResultsTime(t, ticks, a.Session, a.Options);
    return finish(cell, t);
}
inline bool finishSpeed(TGridCell& cell, double mph, const TCellArgs& a)
{
    TCellText t;
    AppendSpeed(t, mph, a.Session.Metric, a.Options);
    return finish(cell, t);
}
// The speed over the session's track length in a lap of ticks.
inline double lapSpeed(double ticks, const TSessionInfo& s)
{
    return SpeedOver(s.TrackLength, ticks, ResolutionOf(s));
}

} // namespace grid_detail
