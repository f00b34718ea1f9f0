#include "model/DisplayTick.h"

#include <QHash>

#include <algorithm>

TDisplayTick::TDisplayTick() = default;

void TDisplayTick::add(TDisplayWindow* window)
{
    if (window && !std::any_of(m_windows.begin(), m_windows.end(), [window](const Entry& e) { return e.Window == window; }))
        m_windows.push_back({window, true});
}

void TDisplayTick::remove(TDisplayWindow* window)
{
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(), [window](const Entry& e) { return e.Window == window; }),
                    m_windows.end());
}

bool TDisplayTick::joined(const TDisplayWindow* window) const
{
    return std::any_of(m_windows.begin(), m_windows.end(), [window](const Entry& e) { return e.Window == window; });
}

void TDisplayTick::addSync(const QString& name, std::function<void()> sync)
{
    m_syncs.push_back({name, std::move(sync)});
}

void TDisplayTick::note(const TDisplayChanges& changes)
{
    if (!changes.any())
        return;
    // A window may remove itself while noting: walk a copy.
    const std::vector<Entry> windows = m_windows;
    for (const Entry& e : windows) {
        if (changes.has(dcSessionCleared))
            e.Window->reset();
        if (e.Window->note(changes)) {
            for (Entry& live : m_windows) {
                if (live.Window == e.Window)
                    live.Pending = true;
            }
        }
    }
}

void TDisplayTick::invalidate(TDisplayWindow* window)
{
    for (Entry& e : m_windows) {
        if (!window || e.Window == window)
            e.Pending = true;
    }
}

bool TDisplayTick::pending(const TDisplayWindow* window) const
{
    for (const Entry& e : m_windows) {
        if (e.Window == window)
            return e.Pending;
    }
    return false;
}

int TDisplayTick::run(bool force)
{
    ++Ticks;
    for (const Sync& s : m_syncs)
        s.Run();
    int drawn = 0;
    const std::vector<Entry> windows = m_windows;
    for (const Entry& e : windows) {
        if (!(e.Pending || force) || !e.Window->shown())
            continue;
        // Cleared first: a draw that notes changes of its own keeps them for the next tick.
        for (Entry& live : m_windows) {
            if (live.Window == e.Window)
                live.Pending = false;
        }
        const uint64_t before = m_stamp ? m_stamp() : 0;
        e.Window->draw(m_view);
        if (m_stamp && m_stamp() != before && m_onWrite)
            m_onWrite(e.Window);
        ++drawn;
    }
    return drawn;
}

void TDisplayTick::setWriteCheck(std::function<uint64_t()> stamp, std::function<void(TDisplayWindow*)> onWrite)
{
    m_stamp = std::move(stamp);
    m_onWrite = std::move(onWrite);
}

void PublishDisplaySet()
{
    if (ReplayState.Replaying) {
        DisplayCompetitors = ReplayState.Competitors;
        DisplayOrder = ReplayState.Scoreboards[0];
        DisplaySessionInfo = ReplayState.SessionInfo;
    } else {
        DisplayCompetitors = LiveCompetitors;
        DisplayOrder = Scoreboards[0];
        DisplaySessionInfo = LiveSessionInfo;
    }
}

uint64_t DisplayModelStamp()
{
    // Read through const references only, so that taking the stamp marks nothing written.
    const ArrayOfCompetitors& comps = std::as_const(DisplayCompetitors);
    uint64_t h = uint64_t(comps.length());
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
    for (const TCompetitorInfo& c : comps) {
        mix(qHash(c.CarNumber));
        mix(qHash(c.Status));
        mix(uint64_t(c.Rank));
        mix(uint64_t(c.QualifyingRank));
        mix(uint64_t(c.Laps));
        mix(uint64_t(c.LastLapTime));
        mix(uint64_t(c.BestLapTime));
        mix(uint64_t(c.ElapsedTime));
        mix(uint64_t(c.Selected));
        mix(uint64_t(c.CarColor));
    }
    const TArrayOfScoreboard& order = std::as_const(DisplayOrder);
    for (const TScoreboard& s : order)
        mix(uint64_t(s.CompetitorIndex));
    // Where the arrays live: a window that takes an element for writing
    // separates the display set from the model even when it changes no value.
    mix(uint64_t(reinterpret_cast<uintptr_t>(comps.data())));
    mix(uint64_t(reinterpret_cast<uintptr_t>(order.data())));
    return h;
}
