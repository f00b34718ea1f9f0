#pragma once
// The setup window's conversions and its list of recent servers, without
// widgets: time boxes in seconds over settings in ticks, the rows-to-group
// box, the label text colour, and "ServerAddress.txt".

#include "util/Colors.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

// The decimals of the session's times: 3 at 1 ms, 4 at 0.1 ms.
int SetupTimeDecimals(int32_t timeResolution);

// Seconds (the locale's decimal separator) × 1000 × resolution, halves to
// even; none when the text is no number or the ticks leave the 32-bit range.
std::optional<int32_t> SecondsToTicks(QStringView text, int32_t timeResolution);
// The same without the range test, for the highlight time kept as a double.
std::optional<double> SecondsToTicksDouble(QStringView text, int32_t timeResolution);
// Ticks ÷ 1000 ÷ resolution as fixed-point text.
QString TicksToSecondsText(double ticks, int32_t timeResolution, int precision, int decimals);

// The rows-to-group box: none (leave the setting) for an empty text, "0" or
// a text that is no whole number; else the number clamped to 1 … MaxRowsToShade.
inline constexpr int32_t MaxRowsToShade = 999;
std::optional<int32_t> RowsToShadeFromText(QStringView text);

// The text colour of a colour label: kept when it stands out from the label's
// colour, else white on a dark label and black on a light one.
TColor LabelTextColor(TColor labelColor, TColor textColor);

// The list after `text` was used: new entries go on top (the presence test
// ignores case); an entry further down moves to the top and every empty line
// and exact copy of it below the top goes; the top entry changes nothing.
void UpdateAddressList(QStringList& list, const QString& text);
// Ctrl+Delete: the entries equal to `text` without regard to case go; true when one went.
bool RemoveAddress(QStringList& list, const QString& text);

// "ServerAddress.txt": one address a line, Windows-1252, CR LF, newest first.
// A missing file is an empty list; a UTF-8 byte-order mark is read as UTF-8.
QStringList ReadServerAddresses(const QString& fileName);
// Written whole through a temporary file, so a failed write leaves the old list.
bool WriteServerAddresses(const QString& fileName, const QStringList& list);

// ---- the track-map and GPS pages

// A number box of the map pages: none for a text that is no number.
std::optional<double> MapNumber(QStringView text);
// Window opacity: an integer percent to a blend value, Round(p × 255 ÷ 100)
// (halves to even), none outside 0…255; blending only strictly between.
std::optional<int> MapBlendFromPercent(QStringView text);
inline bool MapBlendOn(int blend) { return blend > 0 && blend < 255; }
// Car opacity: Round(percent ÷ 100 × 255), not clamped.
std::optional<int> CarAlphaFromPercent(QStringView text);
// The map's frame interval in ms, rounded; none below 1 ms (no frame timer runs at 0).
std::optional<int> MapRefreshFromText(QStringView text);
// A latitude scale of 0 or less is the metres of one degree.
inline double LatitudeScaleOrDefault(double scale) { return scale <= 0 ? 111320.0 : scale; }
// The GPS boxes' general number format (15 significant digits).
QString GpsNumberText(double value);

// Ctrl (×10 with Shift) + an arrow in one of the GPS boxes.
struct TGpsValues {
    double SFLongitude = 0;
    double SFLatitude = 0;
    double LongitudeScale = 0;
    double LatitudeScale = 0;
    double RotationAdjustment = 0; // radians
};
enum class TGpsBox : unsigned char { SFLongitude, SFLatitude, LongitudeScale, LatitudeScale, Rotation, MapRotation };
enum class TGpsArrow : unsigned char { Left, Right, Up, Down };
// Applies the nudge; false when the box and key do nothing.
bool NudgeGps(TGpsValues& values, TGpsBox box, TGpsArrow arrow, bool shift);
