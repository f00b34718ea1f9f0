#pragma once
// The telemetry table's cells without widgets: the text of a cell from its
// column title and the row's competitor, and how the cell looks (colours,
// font, placement, the throttle and brake bars and the steering triangle)
// from its title, its text and the row's competitor. The table's delegate
// paints what these return; tests and the benchmark call them directly.

#include "util/CellStyle.h"
#include "model/Records.h"
#include "util/Colors.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The "Titles" default: the first open after installation shows these 29 columns.
inline constexpr const char* kTelemetryTitlesDefault =
    "P,P+,Car,Brake,Throttle,Steering,Speed,RPM,Gear,Distance,P2P,Tire,FL,FR,RL,RR,MaxSpeed,MaxRPM,Status,Alt,Lat,"
    "Long,TOD,FuelUsed,Freq.,FLT,FRT,RLT,RRT";
// The default set of "Reset Columns" and "Show Tire Data" (16 columns).
inline constexpr const char* kTelemetryTitlesReset =
    "P,P+,Car,Brake,Throttle,Steering,Speed,RPM,Gear,P2P,Tire,MaxSpeed,MaxRPM,Status,TOD,Freq.";

// What the table's options contribute to texts and colours.
struct TTelemetryOptions {
    bool PressureInPsi = false; // "Pressure in psi"
    bool Metric = false;        // the session's metric flag: fuel in litres
    std::array<double, 4> TPMin{1.0, 1.0, 1.0, 1.0};
    std::array<double, 4> TPMax{4.0, 4.0, 4.0, 4.0};
    TColor GridColor = clWhite;
    TColor GridFontColor = clBlack;
    int FontPointSize = 9; // the grid font's size, for the team car's growth
};

// A sample counts only from a known source.
bool TelemetrySourceKnown(const TTelemetryData& sample);

// The text of one cell; nothing when the cell is not drawn (a "Max…" column of
// a sample without a known source, an unknown title). nowDays is the present
// date-time for "Freq.".
std::optional<QString> TelemetryCellText(const QString& title, const TCompetitorInfo& competitor,
                                         const TTelemetryOptions& options, double nowDays);

enum class TTelemetryShape : unsigned char { None, Bar, Triangle };

struct TTelemetryCellPaint {
    TCellStyle Style;             // Brush, FontColor, Bold, GrowPoints, Align, Frame, Text
    TTelemetryShape Shape = TTelemetryShape::None;
    QRect Bar;                    // the throttle or brake bar
    std::array<QPoint, 3> Triangle{}; // the steering arrow
    TColor ShapeColor = clWhite;
    bool Transparent = false;     // the text over the shape, font colour unchanged
};

// How a data cell (row 1…) looks. competitor may be null (an empty row).
TTelemetryCellPaint TelemetryCellPaint(const QString& title, const QString& text, const TCompetitorInfo* competitor,
                                       int row, const QRect& cell, const TTelemetryOptions& options);

// A number as the painter reads it: "-" and unreadable text count as 0.
double TelemetryCellValue(const QString& text);

// The timer interval of a refresh rate in Hz: Round(1000 / rate), halves to
// even; nothing for text that is not a number, 0 or a negative rate.
std::optional<quint32> TelemetryRefreshInterval(const QString& entry);

// The gauges' colour steps: (background, pen) of the speed and engine-speed gauges.
struct TGaugeColors {
    TColor Background;
    TColor Pen;
};
TGaugeColors SpeedGaugeColors(double position);
TGaugeColors RpmGaugeColors(double position);
// The gauge window's colour from the car's status and the speed gauge's position.
TColor TelemDisplayColor(const QString& status, double speedPosition);
