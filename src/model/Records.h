/*
 * Holds the plain value records of a timing session and the packed lists that store telemetry per
 * lap. A car record nests its laps, a lap nests its section times and line crossings and points at
 * a trace, and the order arrays refer to cars by index. TReplayState holds a second set of the
 * main records by value. A telemetry sample is turned into channel values by TraceValues, appended
 * to a TTelemetryList, then decoded in order by TTelemetryTraceReader and handed out as a
 * TTelemetryObj. The records have no destructors, so whoever owns a pointer in them has to free it
 * explicitly.
 */
#pragma once

// The records of one live session. Each record keeps the packed byte layout
// of the session snapshot in its field table (FieldTables.h); the comment at
// each member is its byte offset in that layout. Members start at zero (or
// empty); start values other than zero are set where an element is added.
//
// Type mapping: string -> QString, Int32 -> int32_t, Int64 -> int64_t,
// Double -> double, Boolean -> bool, UTF-16 character -> char16_t,
// Int32 (colour) -> int32_t 0x00BBGGRR, dynamic array -> DynArray<T> (shared
// on copy), object reference -> raw pointer (owned only by the live record),
// reserved bytes -> uint8_t ReservedNNN[n] (NNN = offset), reserved text ->
// QString ReservedTextNNN.

#include "model/DynArray.h"

#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A forward declaration is enough while the records hold the picture by pointer. Code that deletes
// one needs the full class, because deleting through an incomplete type is undefined when the
// class has a destructor of its own.
class TCarPicture;
// Declared ahead because TLapTimes points at a list long before the class can be defined: its
// inline members return a TTelemetryObj by value, and that type follows the records.
class TTelemetryList;

// The packed layout has no alignment gaps: the one-byte OTStatus at 76 is followed directly by
// OTRemain at 77. The compiler does pad these members, and a QString need not be 4 bytes wide, so
// neither memcpy of the whole struct nor offsetof matches the snapshot. Each member has to be
// transferred by its own offset and type.
struct TSectionTimes {
    int32_t Lap = 0;              // 0
    QString SectionName;          // 4
    int32_t SectionTime = 0;      // 8
    // 32 bits here, while TLapTimes and TCrossingInfo hold their ElapsedTime in 64, so a value
    // taken from those is narrowed. The largest value that fits is 2,147,483,647, which at 10,000
    // ticks per second is about 59 hours.
    int32_t ElapsedTime = 0;      // 12
    int64_t TOD = 0;              // 16
    int32_t EntryTime = 0;        // 24
    int32_t ExitTime = 0;         // 28
    double EntryDateTime = 0;     // 32
    double ExitDateTime = 0;      // 40
    int32_t GapOnTrack = 0;       // 48
    QString PriorCar;             // 52
    QString Status;               // 56
    QString TrackStatus;          // 60
    int32_t SectionRank = 0;      // 64
    int32_t PassedBy = 0;         // 68
    int32_t Passes = 0;           // 72
    bool OTStatus = false;        // 76
    int32_t OTRemain = 0;         // 77
    int32_t OTUsed = 0;           // 81
    // The closing figure is exclusive: 85 + 28 = 113, which is also the packed size of the record
    // and so the step from one array element to the next.
    uint8_t Reserved85[28]{};     // 85 .. 113
};

// A delta lap whose sections were not written since it was rebuilt is kept
// as it is while the times it comes from stay the same.
template <>
struct DynArrayKeepsWriteMark<TSectionTimes> : std::true_type {};

// The same record serves the Crossings of a lap and those of a line in TLineCrossings, so a change
// of its layout affects both.
struct TCrossingInfo {
    QString CarNumber;            // 0
    int64_t ElapsedTime = 0;      // 4
    int64_t TOD = 0;              // 12
    QString TrackStatus;          // 20
    QString CrossingStatus;       // 24
    QString Source;               // 28
    int32_t Lap = 0;              // 32
    QString PriorCar;             // 36
    int64_t TimeToLine = 0;       // 40
    uint8_t Reserved48[5]{};      // 48
    int32_t OTRemain = 0;         // 53
    QString TimeLine;             // 57
    double Brake = 0;             // 61
    double Throttle = 0;          // 69
    int32_t TrackPosition = 0;    // 77
    uint8_t Reserved81[8]{};      // 81
    double CrossingDateTime = 0;  // 89 .. 97
};

// Besides filling arrays, this record is embedded by value in TCompetitorInfo, TSessionInfo,
// TClassLeader and TReplayState. Its packed size of 270 bytes therefore enters the offsets of the
// first three: BestLap at 574 puts BestLapVsLeader at 574 + 270 = 844. A member added here moves
// whatever follows an embedded lap in the layout.
struct TLapTimes {
    int32_t Rank = 0;                    // 0
    uint8_t Reserved4[4]{};              // 4
    int32_t Lap = 0;                     // 8
    int64_t LapTime = 0;                 // 12
    int64_t ElapsedTime = 0;             // 20
    int64_t TOD = 0;                     // 28
    QString Diff;                        // 36
    QString Gap;                         // 40
    int32_t Passes = 0;                  // 44
    int32_t PassedBy = 0;                // 48
    QString LapStatus;                   // 52
    QString TrackStatus;                 // 56
    QString Driver;                      // 60
    int32_t GapOnTrack = 0;              // 64
    int32_t MinimumGap = 0;              // 68
    int32_t MinGapOnStraights = 0;       // 72
    QString PriorCar;                    // 76
    QString MinimumGapCar;               // 80
    int32_t LeaderLap = 0;               // 84
    int32_t ClassLeaderLap = 0;          // 88
    double Brake = 0;                    // 92
    double Throttle = 0;                 // 100
    int32_t SteeringChangeCount = 0;     // 108
    double FuelUsedSincePit = 0;         // 112
    double FuelUsed = 0;                 // 120
    QString TireType;                    // 128
    int32_t OTEvent = 0;                 // 132
    int32_t OTRemain = 0;                // 136
    int32_t OTUsed = 0;                  // 140
    bool OTUsedInLap = false;            // 144
    bool TowLap = false;                 // 145
    int32_t StintLap = 0;                // 146
    double TrackTemp = 0;                // 150
    double AmbTemp = 0;                  // 158
    double Humidity = 0;                 // 166
    double Pressure = 0;                 // 174
    double WindSpeed = 0;                // 182
    QString WindDirection;               // 190
    uint8_t Reserved194[8]{};            // 194
    double WindChill = 0;                // 202
    uint8_t Reserved210[24]{};           // 210
    double DewPoint = 0;                 // 234
    double HeatIndex = 0;                // 242
    // This member instantiates DynArray<TSectionTimes>, so the DynArrayKeepsWriteMark
    // specialisation has to stay above this struct. C++ requires an explicit specialisation to be
    // declared before the first use that would instantiate the general template.
    DynArray<TSectionTimes> Sections;    // 250
    DynArray<TCrossingInfo> Crossings;   // 254
    // Assigning one lap to another copies this pointer, not the trace. Both laps then name the
    // same list, and the pointer the target held before is overwritten without being freed. A copy
    // must not delete the list, nor use it once the owner has done so.
    TTelemetryList* TelemetryTrace = nullptr; // 258 (owned by the lap of the live record)
    // Raw bytes of the same name and length as TLapInfo::LapValue, so the two can be copied byte
    // for byte without any conversion.
    uint8_t LapValue[8]{};               // 262 .. 270
};

// Stint totals are kept over the laps and redone from the first lap written.
template <>
struct DynArrayKeepsWriteMark<TLapTimes> : std::true_type {};

struct TStint {
    QString ReservedText0;        // 0
    QString ReservedText4;        // 4
    int32_t TransponderID = 0;    // 8
    QString DriverName;           // 12
    int32_t StartLap = 0;         // 16
    int32_t EndLap = 0;           // 20
    // A double, whereas the TOD of a lap or section is a 64-bit integer. Whole numbers convert
    // exactly up to 2 to the power 53; going back to an integer cuts off any fraction.
    double StartTOD = 0;          // 24
    double EndTOD = 0;            // 32
    int32_t StartTime = 0;        // 40
    int32_t EndTime = 0;          // 44
    uint8_t Reserved48[4]{};      // 48
    QString TireType;             // 52
    int32_t StartRank = 0;        // 56
    int32_t EndRank = 0;          // 60
    int32_t GreenLaps = 0;        // 64
    int32_t OtherLaps = 0;        // 68
    int32_t BestLap = 0;          // 72
    // The three averages are stored side by side and cannot be joined without the lap counts. With
    // 10 green laps averaging 50 and 2 other laps averaging 80, the mean over the stint is (500 +
    // 160) / 12 = 55, not 65.
    double AvgLapTime = 0;        // 76
    double AvgGreenLapTime = 0;   // 84
    double AvgOtherLapTime = 0;   // 92
    double BestLapTime = 0;       // 100
    QString ReservedText108;      // 108 .. 112
};

// The stint totals skip the stints no one wrote since they were last worked out.
template <>
struct DynArrayKeepsWriteMark<TStint> : std::true_type {};

struct TTeamDriver {
    uint8_t Reserved0[8]{};       // 0
    QString ReservedText8;        // 8
    QString ReservedText12;       // 12
    QString ReservedText16;       // 16
    QString ReservedText20;       // 20
    QString DisplayName;          // 24
    QString Hometown;             // 28
    QString Nationality;          // 32
    QString Grade;                // 36
    uint8_t Reserved40[20]{};     // 40 .. 60
};

struct TTelemetryData {
    // Needed because the channels start at zero: a Speed or Throttle of 0 alone does not tell a
    // car standing still from a sample that was never filled.
    bool HasData = false;             // 0
    double ReceivedAt = 0;            // 1
    int32_t SampleCount = 0;          // 9
    double CountStart = 0;            // 13
    double TOD = 0;                   // 21
    double Distance = 0;              // 29
    uint8_t Reserved37[8]{};          // 37
    double Speed = 0;                 // 45
    double RPM = 0;                   // 53
    double Gear = 0;                  // 61
    double Brake = 0;                 // 69
    double Throttle = 0;              // 77
    double Steering = 0;              // 85
    // To read the Double, copy the 8 bytes into a double with memcpy. A byte array has no
    // alignment guarantee for a double, and reading it through a cast pointer breaks the aliasing
    // rules.
    uint8_t Reserved93[8]{};          // 93 (a Double that TTelemetryObj carries)
    double FLP = 0;                   // 101
    double FLT = 0;                   // 109
    double FRP = 0;                   // 117
    double FRT = 0;                   // 125
    double RLP = 0;                   // 133
    double RLT = 0;                   // 141
    double RRP = 0;                   // 149
    double RRT = 0;                   // 157
    QString Opt1;                     // 165
    QString Opt2;                     // 169
    QString Opt3;                     // 173
    QString Opt4;                     // 177
    double FuelUsed = 0;              // 181
    double OTRemain = 0;              // 189
    double FrontP = 0;                // 197
    double HeartRate = 0;             // 205
    double RespRate = 0;              // 213
    double BiometricValue3 = 0;       // 221
    double SkinTemp = 0;              // 229
    double LongAcc = 0;               // 237
    double LatAcc = 0;                // 245
    double VertAcc = 0;               // 253
    double SC1 = 0;                   // 261
    QString TyreType;                 // 269
    double OTEvent = 0;               // 273
    bool OTStatus = false;            // 281
    int32_t ServerStatus = 0;         // 282
    double FNF = 0;                   // 286
    double PctRemain = 0;             // 294
    bool DeployActive = false;        // 302
    bool RegenActive = false;         // 303
    double LapDistance = 0;           // 304
    double PositionUpdatedAt = 0;     // 312
    double MapDistance = 0;           // 320
    double SectionPaceRatio = 0;      // 328
    double MaxBrake = 0;              // 336
    int32_t SectionIndex = 0;         // 344
    int32_t TimeLineIndex = 0;        // 348
    int32_t TrackLineIndex = 0;       // 352
    QString LastLine;                 // 356
    QString LastLineInfo;             // 360
    // 32 bits wide, as in TTelemetryObj, but the member of the same name in TCompetitorInfo has
    // 64, so an assignment from there narrows.
    int32_t LastCrossingTime = 0;     // 364
    double MaxSpeed = 0;              // 368
    double MaxSpeedDistance = 0;      // 376
    double MaxRPM = 0;                // 384
    double MaxRPMDistance = 0;        // 392
    double BrakeOnTOD = 0;            // 400
    double ThrottleOnTOD = 0;         // 408
    double LapBrakeTime = 0;          // 416
    double LapThrottleTime = 0;       // 424
    double TimeOfDayMs = 0;           // 432
    int32_t SteeringChangeCount = 0;  // 440
    // From here to SteeringChangedAt each stamp belongs to one channel. A stamp is zero until
    // something sets it, and subtracting that zero from a clock gives the clock itself rather than
    // the age of a change, so test for zero first.
    double DistanceChangedAt = 0;     // 444
    double SpeedChangedAt = 0;        // 452
    double RPMChangedAt = 0;          // 460
    double GearChangedAt = 0;         // 468
    double BrakeChangedAt = 0;        // 476
    double ThrottleChangedAt = 0;     // 484
    double SteeringChangedAt = 0;     // 492
    QString Source;                   // 500
    double GPSAltitude = 0;           // 504
    double GPSLatitude = 0;           // 512
    double GPSLongitude = 0;          // 520
    uint8_t Reserved528[40]{};        // 528 .. 568
};

// A large record: fifteen embedded laps take 15 * 270 = 4050 of its 6038 packed bytes and two
// telemetry samples another 1136. Pass it by reference. A copy duplicates those parts, shares the
// storage of the arrays, and repeats the raw pointers, including the trace pointer inside each
// embedded lap.
struct TCompetitorInfo {
    QString CarNumber;                    // 0
    QString CarNo;                        // 4
    int32_t TransponderID = 0;            // 8
    uint8_t Reserved12[4]{};              // 12
    QString LastLapRecordText;            // 16
    QString FirstName;                    // 20
    QString LastName;                     // 24
    QString EntryColumn10;                // 28
    QString LapStatus;                    // 32
    QString Make;                         // 36
    QString DriverName;                   // 40
    DynArray<TTeamDriver> Drivers;        // 44
    int32_t ClassNr = 0;                  // 48
    int32_t Rank = 0;                     // 52
    int32_t PreviousRank = 0;             // 56
    int32_t Laps = 0;                     // 60
    int32_t FastLap = 0;                  // 64
    int32_t SecondBestLap = 0;            // 68
    int32_t TrackPosition = 0;            // 72
    int32_t GapOnTrack = 0;               // 76
    int32_t MinimumGap = 0;               // 80
    int32_t MinGapOnStraights = 0;        // 84
    int32_t GridSortKey = 0;              // 88
    uint8_t Reserved92[8]{};              // 92
    int32_t LapsToGo = 0;                 // 100
    int64_t ElapsedTime = 0;              // 104
    int64_t LastLapTime = 0;              // 112
    int64_t BestLapTime = 0;              // 120
    int64_t SecondBestLapTime = 0;        // 128
    int64_t LastCrossingTime = 0;         // 136
    int64_t LapsLed = 0;                  // 144
    int64_t StartPosition = 0;            // 152
    int64_t PitStops = 0;                 // 160
    int64_t LastPitLap = 0;               // 168
    int32_t TireSetLaps = 0;              // 176
    int32_t NonTowTime = 0;               // 180
    int32_t NonTowLap = 0;                // 184
    int32_t NonTowRank = 0;               // 188
    int32_t DiffSpeedCache = 0;           // 192
    int32_t AverageLapTime = 0;           // 196
    int32_t AverageLapTimeOverride = 0;   // 200
    QString DiffText;                     // 204
    QString GapText;                      // 208
    QString Status;                       // 212
    QString ReservedText216;              // 216
    int32_t LapsBLeader = 0;              // 220
    int32_t LapsBPrec = 0;                // 224
    int64_t TimeBLeader = 0;              // 228
    int64_t TimeBPrec = 0;                // 236
    QString ReservedText244;              // 244
    QString GapOnTrackText;               // 248
    QString PriorCar;                     // 252
    QString PriorCarAtLine;               // 256
    double LastLapSpeed = 0;              // 260
    double BestLapSpeed = 0;              // 268
    double AverageSpeed = 0;              // 276
    uint8_t Reserved284[26]{};            // 284
    QString TrackStatus;                  // 310
    int32_t DriverPoints = 0;             // 314
    int32_t DriverPointsTotal = 0;        // 318
    int32_t EntrantPoints = 0;            // 322
    int32_t ChassisPoints = 0;            // 326
    int32_t EnginePoints = 0;             // 330
    bool OffTrack = false;                // 334
    uint8_t Reserved335[8]{};             // 335
    QString ReservedText343;              // 343
    QString HomeTown;                     // 347
    QString Chassis;                      // 351
    QString Aero;                         // 355
    QString Engine;                       // 359
    QString TireSupplier;                 // 363
    QString ReservedText367;              // 367
    QString Sponsor;                      // 371
    QString TeamName;                     // 375
    QString ClassName;                    // 379
    QString ReservedText383;              // 383
    bool IsRookie = false;                // 387
    uint8_t Reserved388[10]{};            // 388
    int64_t OverallBestTime = 0;          // 398
    uint8_t Reserved406[8]{};             // 406
    int64_t PracticeTime = 0;             // 414
    int64_t OverallTieBreakTime = 0;      // 422
    int32_t QualifyingRank = 0;           // 430
    int32_t OverallRank = 0;              // 434
    uint8_t Reserved438[4]{};             // 438
    int32_t QRunStartLap = 0;             // 442
    uint8_t Reserved446[4]{};             // 446
    QString ReservedText450;              // 450
    QString ReservedText454;              // 454
    uint8_t Reserved458[28]{};            // 458
    DynArray<QString> DriverIds;          // 486
    uint8_t Reserved490[32]{};            // 490
    double PitEntryTime = 0;              // 522
    uint8_t Reserved530[20]{};            // 530
    int32_t GreenFlagStops = 0;           // 550
    int32_t PushToPass = 0;               // 554
    int32_t MarkerCode = 0;               // 558
    // The storage is shared when the car record is copied, and so are the traces its laps point
    // at. The write-mark specialisation for TLapTimes has to be declared before this member, as
    // does the one for TStint before Stints.
    DynArray<TLapTimes> LapTimes;         // 562
    // An array of whole laps, not of indexes into LapTimes. A lap copied from there brings its
    // TelemetryTrace pointer along, so the trace may be freed through one of the two arrays but
    // not through both.
    DynArray<TLapTimes> FastestLaps;      // 566
    DynArray<TSectionTimes> SectionTimes; // 570
    // The first of eleven embedded laps that follow each other without a gap: 574 + 11 * 270 =
    // 3544, the offset of Selected. Adding, removing or reordering one of them shifts the rest of
    // the layout.
    TLapTimes BestLap;                    // 574
    TLapTimes BestLapVsLeader;            // 844
    TLapTimes OptimalLap;                 // 1114
    TLapTimes OptimalLapVsLeader;         // 1384
    TLapTimes OptimalLapVsBest;           // 1654
    TLapTimes BestRollingLap;             // 1924
    TLapTimes BestRollingLapVsLeader;     // 2194
    TLapTimes CurrentLap;                 // 2464
    TLapTimes BestOutLap;                 // 2734
    TLapTimes BestInLap;                  // 3004
    TLapTimes BestNonTowLap;              // 3274
    bool Selected = false;                // 3544
    double FuelEconomyGreen = 0;          // 3545
    double FuelEconomyYellow = 0;         // 3553
    double FuelCapacity = 0;              // 3561
    DynArray<int32_t> FuelStopLaps;       // 3569
    uint8_t Reserved3573[4]{};            // 3573
    int32_t CurrentLapNumber = 0;         // 3577
    uint8_t Reserved3581[1]{};            // 3581
    // Red sits in the lowest byte: 0x000000FF is pure red and 0x00FF0000 pure blue. Qt's QRgb has
    // red and blue the other way round and alpha on top, so the bytes must be swapped before such
    // a value becomes a QColor.
    int32_t CarColor = 0;                 // 3582
    int32_t PenColor = 0;                 // 3586
    // Copying the car record copies the address alone, so a copy shows the same picture and must
    // neither delete it nor outlive it.
    TCarPicture* CarBitmap = nullptr;     // 3590 (owned by the live record)
    int32_t GraphColor = 0;               // 3594
    int32_t GraphShape = 0;               // 3598
    int32_t GraphSize = 0;                // 3602
    int32_t GraphWidth = 0;               // 3606
    int32_t StintNumber = 0;              // 3610
    uint8_t Reserved3614[8]{};            // 3614
    DynArray<TStint> Stints;              // 3622
    int64_t PrevLineCrossingTime = 0;     // 3626
    int64_t LineCrossingTime = 0;         // 3634
    int64_t TimeToLine = 0;               // 3642
    int32_t LineCrossingRowNo = 0;        // 3650
    int32_t LastLapRank = 0;              // 3654
    uint8_t Reserved3658[4]{};            // 3658
    int32_t LiveRank = 0;                 // 3662
    int32_t LeaderDeltaAtLine = 0;        // 3666
    int32_t SectorDeltaToBest = 0;        // 3670
    int32_t DeltaToBestAtLine = 0;        // 3674
    int32_t ProjectedTime = 0;            // 3678
    int32_t ProjectedBestTime = 0;        // 3682
    int32_t ProjectedQTotal = 0;          // 3686
    int32_t ProjectedPosition = 0;        // 3690
    int32_t ProjectedLapPosition = 0;     // 3694
    uint8_t Reserved3698[4]{};            // 3698
    int32_t LastSpeedTime = 0;            // 3702
    QString ReservedText3706;             // 3706
    int32_t QLaps = 0;                    // 3710
    DynArray<TLapTimes> QualifyingLaps;   // 3714
    int32_t QTime = 0;                    // 3718
    QString QStatus;                      // 3722
    int32_t QAttempt = 0;                 // 3726
    bool QOnBubble = false;               // 3730
    int32_t QDay = 0;                     // 3731
    int32_t QualID = 0;                   // 3735
    QString TireType;                     // 3739
    int32_t OT_Event = 0;                 // 3743
    bool OT_Status = false;               // 3747
    int32_t RacePassesTotal = 0;          // 3748
    int32_t RacePassesPassed = 0;         // 3752
    int32_t BP = 0;                       // 3756
    int32_t WP = 0;                       // 3760
    QString MapLabel;                     // 3764
    int32_t PitInCommitTime = 0;          // 3768
    // Embedded by value, so the car keeps this one sample even when no lap list exists. Its 568
    // packed bytes run from 3772 to 4340, where InvertSteering begins.
    TTelemetryData Telemetry;             // 3772
    bool InvertSteering = false;          // 4340
    bool PassAroundEligible = false;      // 4341 (may pass around the field under yellow; the map outlines it)
    TTelemetryData SpareTelemetry;        // 4342
    // When this list is handed on, to LastLapTelemetry or to the TelemetryTrace of a lap, the
    // pointer here has to be cleared or replaced. Otherwise two owners free the same list.
    TTelemetryList* CurrentLapTelemetry = nullptr; // 4910 (owned by the live record)
    TTelemetryList* LastLapTelemetry = nullptr;    // 4914 (owned by the live record)
    TLapTimes TelemetryLapA;              // 4918
    TLapTimes TelemetryLapB;              // 5188
    TLapTimes TelemetryGreenLap;          // 5458
    TLapTimes TelemetryLapD;              // 5728
    uint8_t Reserved5998[16]{};           // 5998
    QString ReservedText6014;             // 6014
    uint8_t Reserved6018[4]{};            // 6018
    int32_t DriverIdIndex = 0;            // 6022
    int32_t ResultId = 0;                 // 6026
    uint8_t Reserved6030[8]{};            // 6030 .. 6038
};

struct TValuePair {
    QString Name;                 // 0
    uint8_t Reserved4[4]{};       // 4
    QVariant Value;               // 8 .. 24 (a number or a text)
};

struct TSessionInfo {
    QString SessionName;              // 0
    int32_t LapsToGo = 0;             // 4
    QString SessionCode;              // 8
    // Text and number forms are stored separately, here TimeToGoText and TimeToGo. Writing one
    // does not renew the other, so an update has to set both.
    QString TimeToGoText;             // 12
    QString TODText;                  // 16
    QString ElapsedTimeText;          // 20
    QString TrackStatus;              // 24
    QString PreviousTrackStatus;      // 28
    QString ReservedText32;           // 32
    QString EventName;                // 36
    QString EventShortName;           // 40
    QString TrackName;                // 44
    QString Series;                   // 48
    QString RunName;                  // 52
    QString RunType;                  // 56
    QString SessionState;             // 60
    int32_t RunNumber = 0;            // 64
    int32_t LeaderLap = 0;            // 68
    int32_t FinishAtLap = 0;          // 72
    int32_t NumYellows = 0;           // 76
    uint8_t Reserved80[8]{};          // 80
    int32_t LeadChanges = 0;          // 88
    uint8_t Reserved92[4]{};          // 92
    int32_t RunSequenceNumber = 0;    // 96
    double ElapsedSeconds = 0;        // 100
    double TimeToGo = 0;              // 108
    double SessionDuration = 0;       // 116
    double TrackLength = 0;           // 124
    double AverageSpeed = 0;          // 132
    int32_t QLaps = 0;                // 140
    int32_t SessionDate = 0;          // 144
    int32_t StartTime = 0;            // 148
    double StartDateTime = 0;         // 152
    double FeedDateTime = 0;          // 160
    int32_t PitWindowTime = 0;        // 168
    uint8_t Reserved172[1]{};         // 172
    double GreenTime = 0;             // 173
    double YellowTime = 0;            // 181
    double RedTime = 0;               // 189
    int32_t GreenLaps = 0;            // 197
    int32_t YellowLaps = 0;           // 201
    int32_t RedLaps = 0;              // 205
    double FlagStartTime = 0;         // 209
    uint8_t Reserved217[4]{};         // 217
    int32_t RunRecordValue = 0;       // 221
    QString LeaderCarNumber;          // 225
    // One UTF-16 unit, two bytes in the layout (229 to 231). Until it is set it holds the null
    // character, not a blank, so test for zero before adding it to a text.
    char16_t PitLaneStatus = 0;       // 229
    int32_t SessionID = 0;            // 231
    int32_t SeriesId = 0;             // 235
    int32_t EventID = 0;              // 239
    uint8_t Reserved243[4]{};         // 243
    // Ticks per second, from which SessionTimeDecimals works out the displayed decimals: 1000 has
    // four digits and gives 3, 10000 has five and gives 4. It is 0 until set, which counts as 1
    // there and gives no decimals. Code that divides by it has to handle that zero itself.
    int32_t TimeResolution = 0;       // 247
    int32_t NullTime = 0;             // 251
    int32_t PaceLaps = 0;             // 255
    int64_t TODTicks = 0;             // 259
    int32_t TODOffsetHours = 0;       // 267
    int32_t RPTODOffsetHours = 0;     // 271
    int32_t LapsRemainingAtEnd = 0;   // 275
    int32_t HeartbeatSequence = 0;    // 279
    double AmbientTemp = 0;           // 283
    double TrackTemp = 0;             // 291
    double Humidity = 0;              // 299
    double Pressure = 0;              // 307
    double WindSpeed = 0;             // 315
    QString WindDirection;            // 323
    double WindChill = 0;             // 327
    double RainToday = 0;             // 335
    uint8_t Reserved343[16]{};        // 343
    double DewPoint = 0;              // 359
    double HeatIndex = 0;             // 367
    double WeatherTime = 0;           // 375
    // Starts at 0, which read as a zero-based index is also the first car. Check that there are
    // competitors before using it; the same holds for LastRunningCarIndex.
    int32_t NonTowLeaderIndex = 0;    // 383
    int32_t NonTowLeaderTime = 0;     // 387
    bool Metric = false;              // 391
    double ProjectedFinishTime = 0;   // 392
    uint8_t Reserved400[4]{};         // 400
    // Copying the session record copies the trace pointer in here as well, so a copied session,
    // such as the one in TReplayState, borrows the trace and must not free it.
    TLapTimes ReferenceLapA;          // 404 (its TelemetryTrace is owned by the live session)
    TLapTimes ReferenceLapB;          // 674
    bool CombineQ = false;            // 944
    int32_t OnTrackCount = 0;         // 945
    DynArray<TValuePair> Values;      // 949
    uint8_t Reserved953[4]{};         // 953
    double TelemetryClockOffset = 0;  // 957
    // The milliseconds of a whole day come to 86,400,000, well within 32 bits.
    int32_t TelemetryTODMs = 0;       // 965
    int32_t PitWarningThreshold = 0;  // 969
    int32_t PitAlertThreshold = 0;    // 973
    int32_t LastRunningCarIndex = 0;  // 977
    int32_t FirstCarChecker = 0;      // 981
    uint8_t Reserved985[8]{};         // 985 .. 993
};

struct TSectionData {
    QString Name;                 // 0
    QString Alias;                // 4
    double Length = 0;            // 8
    double StartDistance = 0;     // 16
    double LapDistance = 0;       // 24
    QString StartLine;            // 32
    QString EndLine;              // 36
    uint8_t Reserved40[4]{};      // 40
    int32_t X = 0;                // 44
    int32_t Y = 0;                // 48
    bool Usable = false;          // 52
    QString SectionType;          // 53
    QString ReservedText57;       // 57
    QString ReservedText61;       // 61
    uint8_t Reserved65[16]{};     // 65 .. 81
};

struct TTimeLine {
    QString Name;                     // 0
    QString TrackLine;                // 4
    double LapDistance = 0;           // 8
    bool IsInPit = false;             // 16
    bool Live = false;                // 17
    // 32 bits, while TLineCrossings holds its LastElapsedTime in 64; compare the two in the wider
    // type.
    int32_t LastCrossingElapsed = 0;  // 18
    uint8_t Reserved22[8]{};          // 22
    QString ReservedText30;           // 30
    int32_t MissCount = 0;            // 34
    double TrackTemp = 0;             // 38
    double TrackTempTime = 0;         // 46
    int32_t TempLocationX = 0;        // 54
    int32_t TempLocationY = 0;        // 58
    int32_t ZorvikLoopIndex = 0;      // 62
    QString ZorvikLoopName;           // 66
    uint8_t Reserved70[8]{};          // 70 .. 78
};

struct TTrackData {
    uint8_t Reserved0[2]{};                 // 0
    int32_t MessageNumber = 0;              // 2
    int32_t TimeZoneOffset = 0;             // 6
    QString ReservedText10;                 // 10
    QString ReservedText14;                 // 14
    QString TrackName;                      // 18
    QString Venue;                          // 22
    // The length is stored twice, here and in TrackLengthMeters. Nothing in the record ties the
    // two together, so a change to one has to be carried over to the other.
    double TrackLength = 0;                 // 26
    double TrackLengthMeters = 0;           // 34
    // The counts from here to CustomSectionCount are stored values, not taken from the length of
    // an array, so code that adds or removes sections has to renew them too.
    int32_t SectionCount = 0;               // 42
    int32_t LSections = 0;                  // 46
    int32_t SPSections = 0;                 // 50
    int32_t SSections = 0;                  // 54
    int32_t CustomSectionCount = 0;         // 58
    QString ControlLine;                    // 62
    // Kept beside the name of the line. Reordering or removing entries of the array it refers to
    // makes it stale while the name stays right, so both have to be set again. PitControlLineIndex
    // and StartLineIndex follow the same pattern.
    int32_t ControlLineIndex = 0;           // 66
    QString PitControlLine;                 // 70
    int32_t PitControlLineIndex = 0;        // 74
    QString StartLine;                      // 78
    int32_t StartLineIndex = 0;             // 82
    int32_t MinPlausibleLapTime = 0;        // 86
    QString OutLap;                         // 90
    QString InLap;                          // 94
    QString ReservedText98;                 // 98
    int32_t OutLapSectionIndex = 0;         // 102
    int32_t InLapSectionIndex = 0;          // 106
    uint8_t Reserved110[4]{};               // 110
    bool CustomDefined = false;             // 114
    uint8_t Reserved115[1]{};               // 115
    bool SectionsChanged = false;           // 116
    bool SectionTimesValid = false;         // 117
    bool IsOval = false;                    // 118
    QString TrackRecordText;                // 119
    QString TimelineRecordText;             // 123
    // Five arrays share the element type here, so passing the wrong one compiles without a
    // warning.
    DynArray<TSectionData> Sections;        // 127
    DynArray<TSectionData> ExtraSections;   // 131
    DynArray<TSectionData> SpareSections1;  // 135
    DynArray<TSectionData> SpareSections2;  // 139
    DynArray<TSectionData> SpareSections3;  // 143
    DynArray<TTimeLine> TimeLines;          // 147 .. 151
};

struct TFlagInfo {
    int32_t Id = 0;               // 0
    QString TrackStatus;          // 4
    uint8_t Reserved8[8]{};       // 8
    int32_t StartTime = 0;        // 16
    QString ReservedText20;       // 20
    int32_t LeaderLap = 0;        // 24
    // An integer, while GreenTime, YellowTime and RedTime of TSessionInfo are doubles: storing
    // 12.9 here keeps 12. This record also has no counterpart to the session's RedLaps.
    int32_t GreenTime = 0;        // 28
    int32_t GreenLaps = 0;        // 32
    int32_t YellowTime = 0;       // 36
    int32_t YellowLaps = 0;       // 40
    int32_t RedTime = 0;          // 44
    int32_t NumYellows = 0;       // 48
    int32_t LeadChanges = 0;      // 52
    double AverageSpeed = 0;      // 56
    uint8_t Reserved64[8]{};      // 64
    QString ReservedText72;       // 72 .. 76
};

// One car's ring of recent telemetry samples (a record despite its name).
struct ArrayOfTelemetryData {
    QString CarNumber;                  // 0
    // Stored apart from the length of Samples. Do not take the two for equal; bound an access to
    // the array by the array's own length.
    int32_t Count = 0;                  // 4
    DynArray<TTelemetryData> Samples;   // 8 .. 12
};

// ---- Records that the snapshot does not carry (layout in field order) ----

struct TScoreboard {
    // Refers to a car by index, so sorting an order moves entries of 8 packed bytes instead of
    // whole car records. The index is meaningful only with the competitor array it was made for:
    // adding, removing or reordering cars means the orders have to be rebuilt.
    int32_t CompetitorIndex = 0;  // 0
    int32_t Laps = 0;             // 4 .. 8
};
using TArrayOfScoreboard = DynArray<TScoreboard>;

struct TClassLeader {
    QString ClassName;                // 0
    int32_t LeaderIndex = 0;          // 4
    uint8_t Reserved8[8]{};           // 8
    // Because 0 is also black in 0x00BBGGRR, a class colour of plain black cannot be told from one
    // that is still to be loaded.
    int32_t Color = 0;                // 16 (0 = not loaded yet)
    uint8_t Reserved20[12]{};         // 20
    // The two unused laps still hold their place in the layout: 32 + 2 * 270 = 572, where
    // DefaultLap begins.
    TLapTimes UnusedLap1;             // 32
    TLapTimes UnusedLap2;             // 302
    TLapTimes DefaultLap;             // 572
    uint8_t Reserved842[4]{};         // 842
    int32_t LSPThreshold = 0;         // 846
    int32_t MinimumDriveTimes = 0;    // 850
    int32_t MaximumDriveTimes = 0;    // 854
    TArrayOfScoreboard UnusedOrder1;  // 858
    TArrayOfScoreboard UnusedOrder2;  // 862 .. 866
};

struct TAnnouncements {
    int32_t Unused0 = 0;              // 0 (nothing sets it)
    double AnnouncementTime = 0;      // 4
    QString ReservedText12;           // 12
    QString ExtraText;                // 16
    QString MessageText;              // 20 .. 24
};

struct TLapInfo {
    QString CarNumber;            // 0
    QString TrackStatus;          // 4
    QString LapStatus;            // 8
    // 32 bits, so an ElapsedTime taken from a TLapTimes is narrowed here.
    int32_t ElapsedTime = 0;      // 12
    int32_t Extra1 = 0;           // 16
    int32_t Extra2 = 0;           // 20
    uint8_t LapValue[8]{};        // 24 .. 32
};

struct TLineCrossings {
    QString LineName;                   // 0
    QString LastCarNumber;              // 4
    int64_t LastElapsedTime = 0;        // 8
    int64_t LastTOD = 0;                // 16
    DynArray<TCrossingInfo> Crossings;  // 24 .. 28
};

struct TLapDetails {
    uint8_t Reserved0[8]{};                 // 0
    DynArray<TLineCrossings> LineCrossings; // 8 .. 12
};

struct THeatMap {
    // On the scale of 100, so one half is 50 and not 0.5; a ratio has to be multiplied by 100
    // before it is compared.
    double Threshold = 0;         // 0 (a percentage)
    int32_t Color = 0;            // 8
    uint8_t Reserved12[4]{};      // 12 .. 16
};

// ---- Array types ----

using ArrayOfCompetitors = DynArray<TCompetitorInfo>;
using TLapTimesArray = DynArray<TLapTimes>;
using ArrayOfFlagInfo = DynArray<TFlagInfo>;
using ArrayOfLeaders = DynArray<TClassLeader>;
using ArrayOfTelemLog = DynArray<ArrayOfTelemetryData>;
using ArrayOfHeatMap = DynArray<THeatMap>;
using TLapOrder = DynArray<DynArray<TLapInfo>>;
// The nine order arrays: 0 running order, 1 overall, 2 qualifying, 3 non-tow,
// 4 projected, 5 last lap, 6 on track by road order, 7 pit lane, 8 road order
// from the leader with the pit lane last.
using TScoreboardSet = std::array<TArrayOfScoreboard, 9>;

// The frozen session shown while replaying; Replaying is its first byte.
struct TReplayState {
    bool Replaying = false;
    TSessionInfo SessionInfo;
    // Held beside its own Scoreboards, so the indexes in those orders can be read against this
    // array and not the live one. The pictures and traces its cars point at are not copied along
    // with the records.
    ArrayOfCompetitors Competitors;
    // A whole car record outside the array, so a change made to the same car within Competitors
    // does not reach it.
    TCompetitorInfo OwnCar;
    TScoreboardSet Scoreboards;
    ArrayOfLeaders ClassLeaders;
    ArrayOfLeaders ClassLeaders2;
    TLapTimes OptimalLap;
    TLapTimes DefaultLap;
    TLapTimes ReferenceLap;
};

// ---- Telemetry objects ----

// An object copy of one telemetry sample, the element of the per-lap
// telemetry lists. Fields carry the TTelemetryData field of the same name.
class TTelemetryObj {
public:
    bool Flag = false;                // nothing sets it
    // The object has no counterpart for some members of TTelemetryData, among them HasData,
    // SampleCount, MapDistance, Source and the ChangedAt stamps. A sample taken into an object and
    // back loses those.
    double ReceivedAt = 0;
    double TOD = 0;
    double Distance = 0;
    double Speed = 0;
    double RPM = 0;
    double Gear = 0;
    double Brake = 0;
    double Throttle = 0;
    double Steering = 0;
    // Holds as a number what the sample keeps as raw bytes in Reserved93, so filling it takes a
    // byte copy rather than a plain assignment.
    double Reserved93Value = 0;       // the Double of the sample's bytes 93..100
    double FLP = 0;
    double FLT = 0;
    double FRP = 0;
    double FRT = 0;
    double RLP = 0;
    double RLT = 0;
    double RRP = 0;
    double RRT = 0;
    QString Opt1;
    QString Opt2;
    QString Opt3;
    QString Opt4;
    double FuelUsed = 0;
    double OTRemain = 0;
    double FrontP = 0;
    double HeartRate = 0;
    double RespRate = 0;
    double BiometricValue3 = 0;
    double SkinTemp = 0;
    double LongAcc = 0;
    double LatAcc = 0;
    double VertAcc = 0;
    double SC1 = 0;
    QString TyreType;
    double OTEvent = 0;
    bool OTStatus = false;
    int32_t ServerStatus = 0;
    double FNF = 0;
    // The GPS members stand earlier here than in TTelemetryData. The two types differ in order as
    // well as in content, so copy between them by name, never as a block.
    double GPSAltitude = 0;
    double GPSLatitude = 0;
    double GPSLongitude = 0;
    double LapDistance = 0;
    double SectionPaceRatio = 0;
    double MaxBrake = 0;
    int32_t SectionIndex = 0;
    int32_t TimeLineIndex = 0;
    int32_t TrackLineIndex = 0;
    QString LastLine;
    QString LastLineInfo;
    int32_t LastCrossingTime = 0;
    double MaxSpeed = 0;
    double MaxSpeedDistance = 0;
    double MaxRPM = 0;
    double MaxRPMDistance = 0;
    double BrakeOnTOD = 0;
    double ThrottleOnTOD = 0;
    double LapBrakeTime = 0;
    double LapThrottleTime = 0;
    double TimeOfDayMs = 0;
    int32_t SteeringChangeCount = 0;
    // TTelemetryData has no lap number, which is why FromData, and likewise TraceValues and add
    // for such a sample, take it as a separate argument.
    int32_t Lap = 0;                  // CurrentLapNumber when the object was made

    // The object for one sample of the lap in progress.
    static TTelemetryObj FromData(const TTelemetryData& sample, int32_t lap);
};

// The channels a lap trace keeps of each sample: those the trace views and
// analyses read. A sample read back from a trace carries these and leaves the
// other fields of TTelemetryObj as a new object has them.
enum TTraceChannel : uint8_t {
    // Most often changed first: a sample's change mask then fits one byte.
    tcTOD, tcDistance, tcSpeed, tcRPM, tcSteering, tcThrottle, tcBrake, tcGear,
    // The eight channels above have indexes 0 to 7, these nine 8 to 16.
    tcFLP, tcFLT, tcFRP, tcFRT, tcRLP, tcRLT, tcRRP, tcRRT, tcFuelUsed,
    // Indexes 17 to 19. These come from a bool and two 32-bit integers, which a double holds
    // exactly, so they survive the trip through TTraceValues unchanged.
    tcOTStatus, tcServerStatus, tcLap,
    // Comes to 20 and sizes TTraceValues, so it has to stay last. A new channel goes before it and
    // also needs its place in both TraceValues overloads and in TraceSample, or it is lost on the
    // way in or out.
    tcChannelCount
};
using TTraceValues = std::array<double, tcChannelCount>;

// Both overloads have to fill the same indexes with the same meaning, since a list accepts samples
// by either route and a reader cannot tell which was used.
TTraceValues TraceValues(const TTelemetryObj& sample);
TTraceValues TraceValues(const TTelemetryData& sample, int32_t lap);
// Channels missing from TTraceChannel cannot be restored: LapDistance, the GPS position and
// LastLine, for instance, are back at zero or empty, whatever the first sample held.
TTelemetryObj TraceSample(const TTraceValues& values);

// The decimals of the session's displayed times: the digits of its ticks per
// second, less one (3 at 1 ms, 4 at 0.1 ms); a resolution below 1 counts as 1.
int SessionTimeDecimals(const TSessionInfo& session);

// A lap trace: an owning list of telemetry samples in the order they came.
// A whole race keeps one per lap, so the samples are held packed: each one as
// the channels that changed since the sample before, every value a decimal
// mantissa (the feed sends decimal text) or, where none is exact, its 8 bytes;
// reading back gives the same doubles bit for bit. Samples are read in order
// (TTelemetryTraceReader); at() decodes from the start.
class TTelemetryList {
public:
    TTelemetryList();
    // Defined where State is complete, because destroying the unique_ptr to it needs the full
    // type. Defaulting it in this header would not compile in files that create or destroy a list.
    ~TTelemetryList();
    // Written out because a unique_ptr member cannot be copied by default. Declaring the copy
    // operations also suppresses the implicit moves, so std::move on a list still makes a copy;
    // hand over a pointer to avoid that.
    TTelemetryList(const TTelemetryList& other);
    TTelemetryList& operator=(const TTelemetryList& other);

    int32_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // Stores the difference from the sample before, so samples have to be added in the order they
    // are to be read. A value such as 187.25 can be held as the mantissa 18725 with two decimals.
    void add(const TTraceValues& values);
    void add(const TTelemetryObj& sample) { add(TraceValues(sample)); }
    void add(const TTelemetryData& sample, int32_t lap) { add(TraceValues(sample, lap)); }
    // Sample i as an object (a new object for an index out of range).
    TTelemetryObj at(int32_t i) const;
    // Decodes the whole trace to reach its end, so avoid calling it per sample in a loop. On an
    // empty list it asks for index -1, which is out of range and gives a new object.
    TTelemetryObj last() const { return at(m_count - 1); }
    // Keeps the first n samples.
    void truncate(int32_t n);
    void clear();
    // Room for about n samples more.
    void reserve(int32_t n);
    // The copy holds its bytes in a block of their size.
    TTelemetryList* copyFirst(int32_t n) const;
    // Heap and object bytes the list holds.
    size_t memoryBytes() const;

private:
    // The reader needs the private State type and the packed bytes, both of which it decodes
    // without going through at().
    friend class TTelemetryTraceReader;
    struct State;
    // Not const, as it serves appending: the next sample can be encoded only against the values of
    // the last one.
    State& tail();

    int32_t m_count = 0;
    // Each sample builds on the one before, so a trace can be cut at its end but not at its start:
    // without the first sample those after it have nothing to build on. That is why shortening is
    // offered as the first n samples.
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<State> m_tail; // the last sample's state while appending
};

// Reads a trace's samples in order.
class TTelemetryTraceReader {
public:
    // Keeps a reference to the list, so the list has to outlive the reader; a temporary passed
    // here would be gone by the first next(). Call next() before reading any values.
    explicit TTelemetryTraceReader(const TTelemetryList& list);
    // Out of line for the same reason as the list's: State is incomplete here. With a unique_ptr
    // member and a declared destructor, a reader can be neither copied nor moved.
    ~TTelemetryTraceReader();
    // Decodes the next sample; false after the last.
    bool next();
    // Returned by reference, so copy the array if a sample is still needed after the following
    // next(), for example to compare two neighbours.
    const TTraceValues& values() const;
    // The channel is used as an array index without a bounds check; tcChannelCount is one past the
    // end and must not be passed.
    double value(TTraceChannel channel) const { return values()[channel]; }
    TTelemetryObj sample() const { return TraceSample(values()); }
    // Samples read so far, and the bytes they took.
    int32_t index() const { return m_read; }
    // After k successful calls of next(), index() is k and this is the length of the first k
    // samples in bytes, which makes the pair a valid place to cut the packed data.
    size_t offset() const { return m_at; }

private:
    const TTelemetryList& m_list;
    std::unique_ptr<TTelemetryList::State> m_state;
    // An offset rather than a pointer, so it keeps its meaning when the byte vector of the list
    // moves to a larger block.
    size_t m_at = 0;
    int32_t m_read = 0;
};
