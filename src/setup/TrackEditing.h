#pragma once
// The track editor's arithmetic over plain track data, without widgets:
// distances in the chosen unit, the section type letters, the tow list's
// frame, and the physical sections generated from the timing lines.

#include "model/Records.h"

#include <QString>
#include <QStringView>

#include <optional>

inline constexpr double kMetresPerMile = 1609.344;
inline constexpr double kInchesPerMile = 63360.0;

enum class TDistanceUnit : unsigned char { Metres, Inches, Miles };

// A timing line's distance (metres) and a section's length (miles) as the
// grids show them: 7 significant digits, 4 / 0 / 6 decimals.
QString LineDistanceText(double metres, TDistanceUnit unit);
QString SectionLengthText(double miles, TDistanceUnit unit);
// A typed distance back in metres, a typed length back in miles; none for no number.
std::optional<double> MetresFromText(QStringView text, TDistanceUnit unit);
std::optional<double> MilesFromText(QStringView text, TDistanceUnit unit);

// The type text from the six type columns: S, else L, then T, P, I, C.
QString SectionTypeFromColumns(bool phy, bool log, bool spd, bool pit, bool intermediate, bool custom);

// ",T1,BS,": a comma at each end of a non-empty list.
QString FramedTowTimeLines(const QString& text);

// A section from start to end line: (end − start) ÷ 1609.344 miles, plus the
// track length when it crosses the line (end not beyond start).
double SectionLengthMiles(double startMetres, double endMetres, double trackLengthMiles);

// The physical sections S01 … from the non-pit timing lines (sorted by
// distance, stably), the closing section, and the pit lane PI → PO when no
// section is named `pitLaneLine`. Sections typed exactly "S" are replaced;
// others stay. Without timing lines nothing changes (false).
bool GenerateSectionsFromTimeLines(TTrackData& track, const QString& pitLaneLine);
