#pragma once
// A scoreboard window's own table of the session: one row per shown
// competitor with the board's named fields, updated in place on every refresh
// and ordered by the window's sort keys. No widgets and no SQL: the field
// registry below gives the column codes, their types and the writer of each,
// so no column title ever reaches a query.

#include "model/DisplayTick.h"
#include "model/Records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>
#include <vector>

// The values that stand for "none" in the number fields.
inline constexpr int64_t kNoTime = 3599999;
inline constexpr int64_t kNoRank = 99999;

enum class TSbType : uint8_t { AutoInc, Int, Str, Float, Bool };

struct TSbValue {
    bool Null = true;
    int64_t I = 0; // Int, Bool, AutoInc
    double F = 0;  // Float
    QString S;     // Str

    void setInt(int64_t v)
    {
        Null = false;
        I = v;
    }
    void setFloat(double v)
    {
        Null = false;
        F = v;
    }
    void setText(const QString& v)
    {
        Null = false;
        S = v;
    }
};

struct TSbWriteContext;
using TSbWriter = void (*)(TSbValue& value, const TSbWriteContext& context);

struct TSbField {
    const char* Name;
    TSbType Type;
    int Length; // Str: at most this many characters
    TSbWriter Write; // null: never written
};

// Every field in table order; the column codes are these names plus "POS" and "LD".
std::span<const TSbField> ScoreboardFields();
// Index of a field by name, compared without regard to case; -1 for none.
int ScoreboardFieldIndex(QStringView name);
// The codes the column-code box offers: every field, then "POS" and "LD".
QStringList ScoreboardCodes();

// Indexes of the fields the grid and the paint code read by name.
namespace sbf {
int idx(const char* name);
}

struct TSbRow {
    std::vector<TSbValue> Values;
    int32_t Competitor = -1; // index in DisplayCompetitors when last written
    int64_t Idx = 0;         // insertion number
};

// What a refresh reads besides the display set.
struct TSbRefreshInput {
    const TDisplayView* View = nullptr;
    bool ShowAll = true;          // "Show All Cars"
    bool AutoDisplayMode = true;  // "Auto Display Mode"
    int32_t OwnCarIndex = -1;
    int32_t QualifyingCarIndex = -1;
    // Points by finishing position (the model's PointsTable); none: no points added.
    const DynArray<int32_t>* PointsTable = nullptr;
    // Classes shown; empty: every class (the board's class menu).
    QStringList ClassesShown;
    bool ClassFilter = false;
};

struct TSbRefreshResult {
    bool CheckShowAll = false; // nothing shows and "Show All Cars" was off
    // Competitors (indexes in the display set) of an oval qualifying without
    // a speed difference whose DiffSpeedCache is still set: the board shows
    // them as having none, and the model's cache is to be cleared to match.
    std::vector<int32_t> ClearDiffSpeedCache;
};

// The two forms of a sort key: "FastTime DESC" → field "FastTime", descending.
struct TSbSortKey {
    int Field = -1;
    bool Desc = false;
};
TSbSortKey ParseSortKey(const QString& key);

class TScoreboardTable {
public:
    TScoreboardTable();

    // Updates the rows from the display set (rows are found by their key,
    // written in place and never removed singly), then orders them.
    TSbRefreshResult Refresh(const TSbRefreshInput& in);
    // Empties the table (the rows come back at the next refresh).
    void Clear();

    int rowCount() const { return int(m_rows.size()); }
    // The rows in the current order.
    const std::vector<int>& order() const { return m_order; }
    const TSbRow& row(int i) const { return m_rows[size_t(i)]; }
    const TSbRow& ordered(int place) const { return m_rows[size_t(m_order[size_t(place)])]; }

    // The sort keys: a field name with " DESC" for descending; "" for the order of insertion.
    QString SortField;
    QString PriorSortField;
    // A double click on a title: "POS" means "P"; the same field toggles
    // DESC, another becomes the first key with the old one second. A title
    // that names no field leaves the order as it is; false then.
    bool SortByTitle(const QString& title);
    // Orders the rows by SortField, then PriorSortField, then insertion.
    void Sort();

    // Car number of the shown car with the greatest ElapsedTime.
    QString LatestElapsedCar;
    // The fastest car's reference lap time (ticks).
    int64_t FastestLapTime = 0;

private:
    void sortBy(TSbSortKey first, TSbSortKey second);
    int findRow(const TCompetitorInfo& c, const QString& nr, bool numberOnly);
    void rebuildKeys();

    std::vector<TSbRow> m_rows;
    std::vector<int> m_order;
    int64_t m_nextIdx = 1;
    // The three keys: "Nr;ResultID;QualID", "Nr;ResultID" and "Nr".
    QHash<QString, int> m_byFull;
    QHash<QString, int> m_byResult;
    QHash<QString, int> m_byNumber;
};

// Lap speed of a time in ticks (miles per hour, or km/h with Metric); 0 for no time.
double ScoreboardLapSpeed(const TSessionInfo& s, double ticks);

// Green laps from lap `from` to `to` (inclusive) of a car.
int32_t ScoreboardGreenLaps(const TCompetitorInfo& c, int64_t from, int64_t to, const TLapOrder& lapOrder);

// The next car on the road for "GapToNext"; -1 when there is none.
int32_t ScoreboardNextCarOnRoad(const TCompetitorInfo& c, const TArrayOfScoreboard& road,
                                const ArrayOfCompetitors& competitors);

