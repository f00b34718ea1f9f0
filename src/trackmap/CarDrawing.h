#pragma once
// How each car shows on the map: whether it is drawn, where, in which fill
// and outline, with which shape, size, flash and ring, and its label. The
// decision is a plain function of the car, the window's options and the
// clock; the painting only draws what it decided.

#include "model/Records.h"
#include "trackmap/MapGeometry.h"

#include <QPoint>
#include <QString>

#include <cstdint>

class QPainter;
class QPainterPath;

enum class TCarShape { Circle, Diamond, Square };

// The options of the map's menu and the settings the cars read (the defaults
// of the settings file and of the menu).
// The value a car's label shows under the Telemetry display type.
enum class TTelemetryLabel { CarNo, Speed, Gear, Throttle, Brake };

struct TCarDrawOptions {
    bool DisplayWhenTrackCold = true;
    bool TelemetryDisplay = false; // display type "Telemetry"
    TTelemetryLabel TelemetryLabel = TTelemetryLabel::CarNo;
    bool FlashLeaderUnderCaution = false;
    bool TelemetryLapDistance = false;
    bool GPSInPit = false;
    bool ShowHybrid = false;
    bool PassAround = false;
    int GPSSize = 8;
    double GPSSpeedThreshold = 0; // mph
    double Angle = 0;             // degrees
    bool HidePitCars = false;
    bool HideInactive = true;
    bool DrawGPSCars = false;
    bool Spacing = false;
    bool SideBySide = false;
    bool UseCustomColors = true;
    bool HighlightTeamCar = true;
    bool FlashTeamCar = true;
    bool HighlightYellowPitStop = true;
    bool TireType = true;
    bool LeaderOnTrack = true;
    bool HighlightLeaders = false;
    bool HighlightLeaderInPQ = false;
    bool HighlightSlowCars = true;
    bool HighlightFollowCars = false;
    bool ShowOverTake = true;
    bool HighlightSlowCarsInSection = true;
    bool Fast6Colors = true;
    TColor Top6 = 0x008000;
    TColor NonTop6 = 0x00FFFF;
    TColor Bump = 0x00FF00;
    TColor ProjP1 = 0xFFFFFF;
    double SlowThreshold = 1.5;
    bool TrackDataPoints = false;
    bool TrackBusy = false;
    TColor LeaderColor = 0x00FF00;
    TColor TeamCarColor = 0xFF00FF;
    TColor SlowColor = 0x00FFFF;
    TColor BGColor = clBlack;
    int CarAlpha = 191;
    int TextHeight = 13;          // of the car number in the car font
    int TextWidthXX = 14;         // of "XX" in the car font
    double Scale = 1.0;           // pixels per track unit
    double MinSpacing = 0;
    int TrackScreenLength = 0;
    int PitScreenLength = 0;
    QSize Buffer;                 // the back buffer's size
    double Now = 0;               // the clock, as a date-time
};

// What the map decided to draw for one car: shape, colours, place and label.
struct TCarMark {
    bool Drawn = false;           // a shape and a label were drawn
    bool Shown = false;           // a shape was drawn
    QPoint Point;
    uint32_t Fill = 0;            // 0xAARRGGBB
    uint32_t Outline = 0;
    TCarShape Shape = TCarShape::Circle;
    int Size = 0;                 // radius in pixels
    bool Flash = false;
    bool Ring = false;
    bool BlinkRing = false;
    bool Gps = false;             // at its GPS fix: the label gets a "*"
    QString Label;
    uint32_t LabelColor = 0;
};

// A car of the team's other numbers (the second and later of TeamCarNumbers).
bool IsFollowCar(const QString& carNumber);

// A slow car: lapped in a race, on an out lap (or not yet out) in practice
// and in qualifying on a road course, or on the lap after leaving the pit lane.
bool IsSlowCar(const TCompetitorInfo& car);

// Decides one car. The record change of the drawing (a stale oval
// qualifier becoming "In Pit") is made here, once per frame.
// sideBySideCount counts the cars of the order being drawn that were close
// to the car ahead: it picks the side a close car is turned to.
// `gps`: the car is drawn at its GPS position (the GPS cars of the map).
TCarMark DecideCar(TCompetitorInfo& car, const TMapView& view, const TCarDrawOptions& options, int& sideBySideCount,
                      bool gps = false);

// Whether DrawGPSCars draws this car: a fix, and unless every car is asked
// for (or the track is cold, or the car carries no transponder) only when it
// is slow or stopped.
bool DrawsAsGPSCar(const TCompetitorInfo& car, const TCarDrawOptions& options, bool gpsAllCars);

// The diagnostic line of a car found slow in its section.
QString SlowCarInSectionLine(const TCompetitorInfo& car, double now, double defaultTicks, double inSectionTicks);

// A car's circle: 8 points below radius 9, 16 up to 16, 32 up to 32, else 64.
QPainterPath CarCirclePath(QPoint at, int radius);

// The car's shape, ring and label as decided.
void PaintCar(QPainter& painter, const TCarMark& car, const QFont& font, int edgeWidth, double now);
