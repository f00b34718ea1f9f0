#pragma once
// The display tick: every window that shows session data follows one contract.
// The processing loop tells the tick what changed once per pass (note); the
// 500 ms timer runs the tick, which brings the lazily kept totals up to date
// (the syncs, in order) and lets each window whose data changed draw from a
// read-only view of the display set. Windows never write the model: anything
// a refresh must change in the model is a sync.
//
// Model, tick and windows live on the user-interface thread.

#include "model/DisplayChanges.h"
#include "model/Globals.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The display set as windows read it. DisplayCompetitors and DisplayOrder
// share their storage with the live (or replayed) arrays: the view is an
// alias, not a snapshot, so it costs nothing and shows the model as the last
// pass left it. DisplaySessionInfo is a copy of the session record made by the
// tick's first sync.
class TDisplayView {
public:
    const ArrayOfCompetitors& Competitors() const { return DisplayCompetitors; }
    const TCompetitorInfo* Competitor(int32_t index) const
    {
        return DisplayCompetitors.isValidIndex(index) ? &DisplayCompetitors[index] : nullptr;
    }
    // Position 1… of the display order (the first scoreboard).
    const TArrayOfScoreboard& Order() const { return DisplayOrder; }
    // Scoreboard k of the live or replayed session (0 overall, 1 qualifying, 3 non-tow, 7 pit lane, …).
    const TArrayOfScoreboard& Scoreboard(int k) const
    {
        return ReplayState.Replaying ? ReplayState.Scoreboards[k] : Scoreboards[k];
    }
    const TSessionInfo& Session() const { return DisplaySessionInfo; }
    const TTrackData& Track() const { return LiveTrackData; }
    bool Replaying() const { return ReplayState.Replaying; }
};

class TDisplayWindow {
public:
    virtual ~TDisplayWindow() = default;
    // The session's data was cleared: forget what was shown.
    virtual void reset() {}
    // Remembers what changed; true when the window must draw at the next tick.
    virtual bool note(const TDisplayChanges& changes) = 0;
    virtual void draw(const TDisplayView& view) = 0;
    // A window that is not shown keeps its pending draw until it is.
    virtual bool shown() const { return true; }
    // What the tick's pass meter calls this window: its class and object name.
    virtual QString meterName() const;
};

class TDisplayTick {
public:
    TDisplayTick();

    void add(TDisplayWindow* window);
    void remove(TDisplayWindow* window);
    bool joined(const TDisplayWindow* window) const;
    // A lazy sync, run by every tick before any window draws, in the order added.
    void addSync(const QString& name, std::function<void()> sync);

    // One pass's changes: windows reset on a cleared session, then note them.
    void note(const TDisplayChanges& changes);
    // Makes a window (all windows when null) draw at the next tick.
    void invalidate(TDisplayWindow* window = nullptr);
    bool pending(const TDisplayWindow* window) const;

    // One tick: the syncs, then every shown window with a pending draw
    // (every shown window with force). Returns the number of windows drawn.
    int run(bool force = false);

    // The same tick handed out one window at a time, for a caller that goes
    // back to the event loop between windows, so that one window's painting
    // comes before the next one draws and no single event holds every window's
    // work: begin() runs the syncs and takes the windows of the tick,
    // drawNext() draws the next of them still due (false when none is left).
    // Changes noted between two windows run the syncs again before the next.
    void begin(bool force = false);
    bool drawNext();
    bool drawing() const { return m_next < m_due.size(); }

    const TDisplayView& view() const { return m_view; }

    // Checking that windows keep to the view: stamp() sums up the model; a
    // window after whose draw the sum differs is reported to onWrite. Off
    // unless set (tests set it).
    void setWriteCheck(std::function<uint64_t()> stamp, std::function<void(TDisplayWindow*)> onWrite);

    // Lives exactly as long as the tick: the context of connections that call
    // into it, so that none of them runs once the tick is gone (a window
    // destroyed after its owner's tick, at the program's end).
    QObject* lifetime() { return &m_lifetime; }

    int64_t Ticks = 0;
    // Given the time of each sync and each window's draw, by name (for finding
    // which pass makes a tick long); nothing is timed while it is empty.
    std::function<void(const QString& name, double ms)> PassMeter;

private:
    struct Entry {
        TDisplayWindow* Window;
        bool Pending;
    };
    struct Sync {
        QString Name;
        std::function<void()> Run;
    };
    void runSyncs();
    void clearPending(const TDisplayWindow* window);
    void drawOne(TDisplayWindow* window);

    std::vector<Entry> m_windows;
    std::vector<Sync> m_syncs;
    // The windows of the tick begun, and the next of them to look at.
    std::vector<TDisplayWindow*> m_due;
    size_t m_next = 0;
    bool m_drawingOne = false;
    bool m_notedSinceSyncs = false;
    TDisplayView m_view;
    std::function<uint64_t()> m_stamp;
    std::function<void(TDisplayWindow*)> m_onWrite;
    QObject m_lifetime;
};

// Points the display set at the live or the replayed session (the tick's first sync).
void PublishDisplaySet();

// A sum over the display set's competitors and orders for the write check.
uint64_t DisplayModelStamp();

// A display window made of functions: for windows that are parts of a larger
// form (the main window's grids) and for tests. An empty note draws on any change.
class TDisplayCallbacks : public TDisplayWindow {
public:
    std::function<void()> Reset;
    std::function<bool(const TDisplayChanges&)> Note;
    std::function<void(const TDisplayView&)> Draw;
    std::function<bool()> Shown;
    QString Name;

    void reset() override
    {
        if (Reset)
            Reset();
    }
    bool note(const TDisplayChanges& changes) override { return Note ? Note(changes) : changes.any(); }
    void draw(const TDisplayView& view) override
    {
        if (Draw)
            Draw(view);
    }
    bool shown() const override { return !Shown || Shown(); }
    QString meterName() const override { return Name.isEmpty() ? TDisplayWindow::meterName() : Name; }
};
