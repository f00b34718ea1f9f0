#pragma once
// What one map window knows of its track, without any widget: the options of
// its menu that the geometry and the track layer read, the transform from
// track units to pixels and back (rounded, turned about the first outline
// point, scaled, offset, the Y axis flipped), the fit of the track into a
// drawing area, the screen copies of the outline and pit lane, and the hit
// test of the timing-line marks. The map window owns one.

#include "trackmap/TrackPoints.h"
#include "util/Colors.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <vector>

struct TSectionData;
struct TTimeLine;

// The map's angle unit: degrees times this factor (not pi/180), also for the
// quarter and half turns of the marks.
inline constexpr double kMapDegree = 0.0174532;
inline constexpr double kMapQuarterTurn = 1.570788;
inline constexpr double kMapHalfTurn = 3.141576;

// One custom label of the map: position in track units, caption and its own font.
struct TLabelLocations {
    int X = 0;
    int Y = 0;
    QString Caption;
    bool HasFont = false;
    QString FontName;
    int FontSize = 8;
    TColor FontColor = clBlack;
    int FontStyle = 0; // 1 bold, 2 italic, 4 underline, 8 strike-out
};

enum class TSectionFilter { Standard, Intermediate, Custom };
enum class TMapDisplayType { Default, Telemetry, Other };

struct TMapView {
    QString Name = QStringLiteral("frmCarTracker");
    bool Primary = true;

    double Scale = 1.0;  // pixels per track unit
    int OffsetX = 0;
    int OffsetY = 0;
    double Angle = 0;    // degrees
    int PrintTop = 0;    // above 0 while a page is printed: the printer fit
    int PrintTextHeight = 0; // meanwhile the printer's text height of "X"

    // Menu options read by the geometry and the track layer.
    bool AutoResize = true;
    bool CircleTrack = false;
    bool CounterClockwise = false;
    bool SectionLabels = true;
    TSectionFilter Sections = TSectionFilter::Standard;
    bool HideSpeedTraps = false;
    TMapDisplayType DisplayType = TMapDisplayType::Default;
    bool CenterTrackStatusFlag = false;
    bool TimeLineLabels = true;
    bool FlipTimelineLabels = false;
    bool TrackTemperatures = true;
    bool ShowCustomLabels = true;
    bool TrapSpeeds = false;
    bool TrackFlag = false;
    bool TelemetryCarSpeed = false;
    bool TelemetryGear = false;
    bool TelemetryThrottle = false;
    bool TelemetryBrake = false;
    bool TelemetryCar = false;
    bool TelemetrySpeed = false;
    bool FlashLeaderUnderCaution = false;
    bool TelemetryLapDistance = false;
    bool GPSInPit = false;
    bool ShowHybrid = false;
    bool DisplayWhenTrackCold = true;
    bool DisplayPostPitCar = true;
    bool PassAround = false;
    // Options of the cars and the flag picture.
    bool Spacing = false;
    bool SideBySide = false;
    bool FreeFlow = false;
    bool PitEntryOrder = false;
    bool TrackDataPoints = false;
    bool HidePitCars = false;
    bool HideAllCars = false;
    bool DrawGPSCars = false;
    bool GPSAllCars = false;
    bool EnableTrackStatusFlag = false;
    bool UseCustomColors = true;
    bool FlashTeamCar = true;
    bool HighlightTeamCar = true;
    bool HighlightYellowPitStop = true;
    bool TireType = true;
    bool LeaderOnTrack = true;
    bool HighlightLeaders = false;
    bool HighlightLeaderInPQ = false;
    bool HideInactive = true;
    bool HighlightSlowCars = true;
    bool HighlightFollowCars = false;
    bool ShowOverTake = true;
    bool HighlightSlowCarsInSection = true;
    bool Fast6Colors = true;

    std::vector<QPoint> TrackScreenPoints;
    std::vector<QPoint> PitScreenPoints;
    QPoint GpsReferencePoint;
    std::vector<TLabelLocations> CustomLabels;

    // The outline and pit lane in use: the circle track while "Circle Track" is checked.
    const TTrackPointList& SourceOutline() const { return CircleTrack ? CircleTrackPoints : TrackPoints; }
    const TTrackPointList& SourcePitLane() const { return CircleTrack ? CirclePitLanePoints : PitLanePoints; }

    QPoint TrackToScreen(const TTrackArray& point) const;
    QPoint TrackPointToScreen(QPoint point) const;
    QPoint ScreenToTrack(QPoint pixel) const;

    // Fits the track into width × height when "Auto resize" is checked (on a
    // printer, printerTextHeight is the height of "X" there); always refills
    // the screen arrays.
    void ScaleTrackArrays(int width, int height, int printerTextHeight = 0);

    // The timing line whose mark lies within 5 to 19 pixels of (x, y), the
    // nearest tolerance first; -1 when none.
    int FindPoint(int x, int y) const;

    // Whether the section filter of the menu takes a section of this type.
    bool TakesSection(const QString& sectionType) const;

    // Top-left corner of an extra map's label of section s, whose text has the
    // size `text`: the stored position when the section has one, else the
    // middle of the section, which is then stored (in track units) in s.
    QPoint PlaceSectionLabel(TSectionData& s, QSize text) const;

private:
    QPoint centre() const;
};

// A track length in metres as the map takes it.
double TrackLengthInMetres();
