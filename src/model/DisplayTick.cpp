#include "model/DisplayTick.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <algorithm>
#include <typeinfo>

QString TDisplayWindow::meterName() const
{
    if (const auto* o = dynamic_cast<const QObject*>(this))
        return QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('/') + o->objectName();
    return QString::fromLatin1(typeid(*this).name());
}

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
    // A window's own changes wait for the next tick; a pass's between two
    // windows of a tick brings the totals up to date before the next draws.
    if (!m_drawingOne)
        m_notedSinceSyncs = true;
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
    runSyncs();
    int drawn = 0;
    const std::vector<Entry> windows = m_windows;
    for (const Entry& e : windows) {
        if (!(e.Pending || force) || !e.Window->shown())
            continue;
        // Cleared first: a draw that notes changes of its own keeps them for the next tick.
        clearPending(e.Window);
        drawOne(e.Window);
        ++drawn;
    }
    return drawn;
}

void TDisplayTick::drawOne(TDisplayWindow* window)
{
    const uint64_t before = m_stamp ? m_stamp() : 0;
    {
        struct Drawing {
            bool& Flag;
            explicit Drawing(bool& flag) : Flag(flag) { Flag = true; }
            ~Drawing() { Flag = false; }
        } drawing(m_drawingOne);
        if (PassMeter) {
            QElapsedTimer clock;
            clock.start();
            window->draw(m_view);
            PassMeter(window->meterName(), double(clock.nsecsElapsed()) / 1e6);
        } else {
            window->draw(m_view);
        }
    }
    if (m_stamp && m_stamp() != before && m_onWrite)
        m_onWrite(window);
}

void TDisplayTick::runSyncs()
{
    for (const Sync& s : m_syncs) {
        if (!PassMeter) {
            s.Run();
            continue;
        }
        QElapsedTimer clock;
        clock.start();
        s.Run();
        PassMeter(s.Name, double(clock.nsecsElapsed()) / 1e6);
    }
    // What the syncs noted themselves (the clock) is this tick's already.
    m_notedSinceSyncs = false;
}

void TDisplayTick::clearPending(const TDisplayWindow* window)
{
    for (Entry& live : m_windows) {
        if (live.Window == window)
            live.Pending = false;
    }
}

void TDisplayTick::begin(bool force)
{
    ++Ticks;
    runSyncs();
    // The windows due now; what is noted later waits for the next tick.
    m_due.clear();
    for (const Entry& e : m_windows) {
        if (e.Pending || force)
            m_due.push_back(e.Window);
    }
    m_next = 0;
}

bool TDisplayTick::drawNext()
{
    while (m_next < m_due.size()) {
        TDisplayWindow* window = m_due[m_next++];
        // A window that left the tick since it began is gone or no longer drawn.
        if (!joined(window) || !window->shown())
            continue;
        if (m_notedSinceSyncs)
            runSyncs();
        // Cleared first: a draw that notes changes of its own keeps them for the next tick.
        clearPending(window);
        drawOne(window);
        return true;
    }
    m_due.clear();
    m_next = 0;
    return false;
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
