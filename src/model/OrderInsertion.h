#pragma once

// The insertion procedure that every order builder follows: candidates are
// taken in competitor-index order, put at the next free position and walked
// forward while the order's moves-ahead rule holds. The rules are strict, so
// cars that compare equal keep their competitor-index order. The order array
// is reused in place (its storage only grows), so a rebuild allocates nothing
// once the field has been seen.

#include "model/Records.h"

#include <QLatin1StringView>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace lv::orders {

// True when text begins with the character.
inline bool beginsWith(const QString& text, char16_t c)
{
    return !text.isEmpty() && text.front() == QChar(c);
}

// True when the competitor index is a valid index of the array.
inline bool validIndex(const ArrayOfCompetitors& competitors, int32_t index)
{
    return index >= 0 && index < competitors.length();
}

// Places the candidates of competitors into order (position p is element p,
// element 0 unused) and cuts it to the positions filled + 1. include(car)
// picks the candidates; movesAhead(A, B) says whether the car A being placed
// passes the car B directly in front of it. Returns the number of positions.
template <class Include, class MovesAhead>
int32_t BuildInsertionOrder(TArrayOfScoreboard& order, ArrayOfCompetitors& competitors,
                            Include include, MovesAhead movesAhead)
{
    const int32_t n = competitors.length();
    order.setLength(n + 1);
    TScoreboard* o = order.data();
    TCompetitorInfo* c = competitors.data();
    o[0].CompetitorIndex = -1;
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!include(c[i]))
            continue;
        int32_t p = ++filled;
        o[p].CompetitorIndex = i;
        while (p > 1 && movesAhead(c[o[p].CompetitorIndex], c[o[p - 1].CompetitorIndex])) {
            std::swap(o[p], o[p - 1]);
            --p;
        }
    }
    order.setLength(filled + 1);
    return filled;
}

// The same procedure comparing small keys taken from the records once per
// rebuild (keys[i] for competitor i) instead of the large records themselves,
// which keeps a rebuild of a full field within the cache.
template <class Key, class Include, class MakeKey, class MovesAhead>
int32_t BuildKeyedInsertionOrder(TArrayOfScoreboard& order, ArrayOfCompetitors& competitors,
                                 std::vector<Key>& keys, Include include, MakeKey makeKey,
                                 MovesAhead movesAhead)
{
    const int32_t n = competitors.length();
    order.setLength(n + 1);
    keys.resize(size_t(n));
    TScoreboard* o = order.data();
    TCompetitorInfo* c = competitors.data();
    o[0].CompetitorIndex = -1;
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!include(c[i]))
            continue;
        keys[size_t(i)] = makeKey(c[i]);
        int32_t p = ++filled;
        o[p].CompetitorIndex = i;
        while (p > 1
               && movesAhead(keys[size_t(o[p].CompetitorIndex)], keys[size_t(o[p - 1].CompetitorIndex)])) {
            std::swap(o[p], o[p - 1]);
            --p;
        }
    }
    order.setLength(filled + 1);
    return filled;
}

// The same places as BuildInsertionOrder for a rule that is a strict weak
// ordering of the candidates (no car both ahead of and behind another, and
// "neither ahead" passed on from car to car): each car's place among those
// before it is then found by halving instead of walking.
template <class Include, class MovesAhead>
int32_t BuildOrderByHalving(TArrayOfScoreboard& order, ArrayOfCompetitors& competitors, Include include,
                            MovesAhead movesAhead)
{
    const int32_t n = competitors.length();
    order.setLength(n + 1);
    TScoreboard* o = order.data();
    TCompetitorInfo* c = competitors.data();
    o[0].CompetitorIndex = -1;
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!include(c[i]))
            continue;
        const int32_t p = ++filled;
        o[p].CompetitorIndex = i;
        // The first car the new one passes; the walk stops just there.
        int32_t lo = 1;
        int32_t hi = p;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (movesAhead(c[i], c[o[mid].CompetitorIndex]))
                hi = mid;
            else
                lo = mid + 1;
        }
        const TScoreboard entry = o[p];
        for (int32_t q = p; q > lo; --q)
            o[q] = o[q - 1];
        o[lo] = entry;
    }
    order.setLength(filled + 1);
    return filled;
}

} // namespace lv::orders
