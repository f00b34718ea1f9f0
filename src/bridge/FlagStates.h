#pragma once
// The Kestra system's flag states (small integers) as the session names them:
// laps and flag periods keep the name ("Green"), crossings and sections the
// letter ("G").

#include <QString>

#include <cstdint>

inline QString FlagStateName(int64_t state)
{
    switch (state) {
    case 0: return QStringLiteral("Green");
    case 1: return QStringLiteral("Yellow");
    case 2: return QStringLiteral("Red");
    case 3: return QStringLiteral("White");
    case 4: return QStringLiteral("Checkered");
    case 5: return QStringLiteral("Cold");
    case 6: return QStringLiteral("Warm");
    default: return QStringLiteral("UNKNOWN");
    }
}

inline QString FlagStateLetter(int64_t state)
{
    switch (state) {
    case 0: return QStringLiteral("G");
    case 1: return QStringLiteral("Y");
    case 2: return QStringLiteral("R");
    case 3: return QStringLiteral("W");
    case 4: return QStringLiteral("K");
    case 5: return QStringLiteral("C");
    default: return QStringLiteral("U"); // 6 (warm) and anything unknown
    }
}
