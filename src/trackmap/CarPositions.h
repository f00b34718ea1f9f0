#pragma once
// Where each car is on the map between its line crossings: moved on at an
// estimated speed from the time of its last update, held inside the section
// it is known to be in and behind the car in front, pit cars on the pit
// lane. Plain data only (competitor records, an order array, the options of
// the map's menu and the clock), so that tables can test it.

#include "model/Records.h"

#include <QString>

struct TPlacementOptions {
    bool Spacing = false;
    bool SideBySide = false;
    bool FreeFlow = false;
    bool PitEntryOrder = false;
    bool TelemetryCarSpeed = false;
    bool HidePitCars = false;
    double CautionSpeed = 50;     // mph
    double MinSpacing = 0;        // track units
    double GPSSpeedThreshold = 0; // mph
    double ReplaySpeed = 1.0;
    double Scale = 1.0;           // pixels per track unit
    int TextWidthXX = 0;          // "XX" and "XXX" in the car font, pixels
    int TextWidthXXX = 0;
    int TrackScreenHigh = -1;     // High(TrackScreenPoints)
    int PitScreenLength = 0;      // Length(PitScreenPoints)
    double Now = 0;               // the clock, as a date-time
};

// The caution speed in metres per millisecond.
double CautionSpeedPerMs(const TPlacementOptions& options);

// The car's speed on the map in metres per millisecond (steps A to D).
double MapSpeed(const TCompetitorInfo& car, const TPlacementOptions& options);

// Places one car; prev is the chain value of the car before it (-1: no cap).
// Returns the chain value for the next car.
double UpdateCarPosition(TCompetitorInfo& car, double prev, const TPlacementOptions& options);

// Places the cars of entries 1 to high of an order array (indices into DisplayCompetitors).
void UpdateCarPositions(const TArrayOfScoreboard& order, int32_t high, const TPlacementOptions& options);

// The frame interval: Trunc(ReplaySpeed × 100) ms from a replay speed of 50, else the refresh interval.
int FrameInterval(double replaySpeed, int refreshInterval);

// "IN PIT: 7,12 [20 cars on track]".
QString CarsInPitText();
// The lapped cars of a race, joined by ","; empty when none.
QString LappedCarsList();
// The flag picture of a track status ("images/flag_green.png", ...); an empty status becomes "U".
QString FlagPictureFile(QString& trackStatus);
