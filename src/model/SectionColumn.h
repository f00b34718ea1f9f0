#pragma once

// One section of each of a car's laps, for the walks of the section bests and
// averages over several laps of one section.

#include "model/Records.h"

#include <cstdint>
#include <utility>

// The laps are read through a const view taken once (no write mark is left),
// so a column is used only while nothing resizes or replaces the car's laps;
// each lap's section list is looked up on every read, so writes to the lists
// in between are seen.
class SectionColumn {
public:
    SectionColumn(const TCompetitorInfo& c, int32_t i)
        : m_rows(std::as_const(c.LapTimes).data()), m_count(c.LapTimes.length()), m_i(i)
    {
    }

    // Lap `lap`'s entry of the section, none outside the laps or the lap's list.
    const TSectionTimes* at(int64_t lap) const
    {
        if (lap < 0 || lap >= m_count || m_i < 0)
            return nullptr;
        const DynArray<TSectionTimes>& s = m_rows[lap].Sections;
        return m_i < s.length() ? &s[m_i] : nullptr;
    }

    // A lap below the count.
    const TLapTimes& row(int32_t lap) const { return m_rows[lap]; }

private:
    const TLapTimes* m_rows;
    int32_t m_count;
    int32_t m_i;
};
