/*
 * Describes record types field by field, so that code can walk a record without naming its C++
 * members. Each recordTable specialization builds, on its first call, a static array of FieldDesc
 * rows and a RecordTable over it. A row pairs an offset and width in a packed layout with a
 * function that finds the real member in a C++ object. Rows for nested records and arrays refer to
 * further tables, which are therefore built first. allRecordTables gathers the tables, while find
 * and isReserved work on the member names the rows carry.
 */
#include "model/FieldTables.h"

#include <cstring>
#include <type_traits>

namespace {

// Recognises DynArray<T> whatever T is. kindMatches needs this because is_same can compare only
// with one complete type, not with a template whose argument is open.
template <class T> struct IsDynArray : std::false_type {};
template <class T> struct IsDynArray<DynArray<T>> : std::true_type {};

// The C++ member type each kind stands for; checked at every table row.
template <FieldKind K, class M>
constexpr bool kindMatches()
{
    // The scalar comparisons are exact, not by size: an enum or uint32_t member fails as Int32
    // although it is also four bytes wide. ObjectRef accepts a pointer to any type, and the last
    // branch accepts any class, so for records the check is much looser.
    if constexpr (K == FieldKind::Int32)
        return std::is_same_v<M, int32_t>;
    else if constexpr (K == FieldKind::Int64)
        return std::is_same_v<M, int64_t>;
    else if constexpr (K == FieldKind::Double)
        return std::is_same_v<M, double>;
    else if constexpr (K == FieldKind::Bool)
        return std::is_same_v<M, bool>;
    else if constexpr (K == FieldKind::Char16)
        return std::is_same_v<M, char16_t>;
    else if constexpr (K == FieldKind::String)
        return std::is_same_v<M, QString>;
    else if constexpr (K == FieldKind::DynArray)
        return IsDynArray<M>::value;
    else if constexpr (K == FieldKind::ObjectRef)
        return std::is_pointer_v<M>;
    else if constexpr (K == FieldKind::Bytes)
        return std::is_array_v<M> && std::is_same_v<std::remove_extent_t<M>, uint8_t>;
    else if constexpr (K == FieldKind::Variant)
        return std::is_same_v<M, QVariant>;
    else
        return std::is_class_v<M>;
}

// Anything other than int32_t and QString counts as a record. An array of another scalar, such as
// double, would thus ask for a recordTable of that type, so a new scalar element kind needs a
// branch here and in dynArrayOps.
template <class T>
constexpr FieldKind elementKind()
{
    if constexpr (std::is_same_v<T, int32_t>)
        return FieldKind::Int32;
    else if constexpr (std::is_same_v<T, QString>)
        return FieldKind::String;
    else
        return FieldKind::Record;
}

// Wraps the operations of DynArray<T> in functions on void pointers, so that code holding only a
// FieldDesc can work on the array. The pointer passed in must be to a DynArray of the same T,
// because static_cast checks nothing at run time.
template <class T>
const DynArrayOps& dynArrayOps()
{
    // One object per T, built on the first call and returned by each later one, so a row can keep
    // its address for the rest of the program.
    static const DynArrayOps ops = [] {
        DynArrayOps o {};
        o.elementKind = elementKind<T>();
        // Sizes are those of the table layout, not sizeof: a string element counts 4 bytes, as in
        // a STR row, and a record element counts the size in its table, for example 112 for
        // TStint.
        if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, QString>) {
            o.elementSize = 4;
            o.elementTable = nullptr;
        } else {
            // This call runs while a static is being initialised. A record type that held an array
            // of itself would come back here before its own table was finished, which C++ leaves
            // undefined, so the types must not refer to each other in a circle.
            o.elementTable = &recordTable<T>();
            o.elementSize = o.elementTable->size;
        }
        o.length = [](const void* a) { return static_cast<const DynArray<T>*>(a)->length(); };
        o.setLength = [](void* a, int32_t n) { static_cast<DynArray<T>*>(a)->setLength(n); };
        o.element = [](void* a, int32_t i) -> void* { return &(*static_cast<DynArray<T>*>(a))[i]; };
        o.storage = [](const void* a) { return static_cast<const DynArray<T>*>(a)->storageAddress(); };
        // share is plain DynArray assignment, while detach puts the result of CopyWithStorage back
        // into the same variable. In both cases the array object stays at its address and only its
        // contents are replaced.
        o.share = [](void* a, const void* from) {
            *static_cast<DynArray<T>*>(a) = *static_cast<const DynArray<T>*>(from);
        };
        o.detach = [](void* a) {
            auto* array = static_cast<DynArray<T>*>(a);
            *array = CopyWithStorage(*array);
        };
        return o;
    }();
    return ops;
}

// For a uint8_t array sizeof equals the number of elements, so the width follows the member's
// declaration. The -1 for a non-array lets BYTES fail its static_assert with the member's name.
template <class M>
constexpr int32_t bytesWidth()
{
    if constexpr (std::is_array_v<M>)
        return static_cast<int32_t>(sizeof(M));
    else
        return -1;
}

// A record is managed when it holds a string, a dynamic array or a variant, directly or inside a
// nested record. Pointers do not count: an ObjectRef row leaves the answer unchanged.
bool computeManaged(const FieldDesc* fields, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const FieldDesc& f = fields[i];
        if (f.kind == FieldKind::String || f.kind == FieldKind::DynArray || f.kind == FieldKind::Variant)
            return true;
        // Reads the nested table's finished flag instead of walking its fields again. This works
        // because a REC row has already called recordTable for the nested type by the time the
        // rows get here.
        if (f.kind == FieldKind::Record && f.record && f.record->managed)
            return true;
    }
    return false;
}

// N is deduced from the array, so the row count cannot drift from the rows. The table keeps a
// pointer to fields rather than a copy, which is why each caller declares the array static. Name,
// size and offsets are taken as given.
template <size_t N>
RecordTable makeTable(const char* name, int32_t size, const FieldDesc (&fields)[N])
{
    return RecordTable {name, size, fields, static_cast<int32_t>(N),
                        computeManaged(fields, static_cast<int32_t>(N))};
}

} // namespace

// One row: R is the record type, K the kind, M the member, O its offset, W its width.
#define LV_ROW(R, K, M, O, W)                                                          \
    FieldDesc {                                                                        \
        #M, O, W, FieldKind::K,                                                        \
        [](void* r) -> void* {                                                         \
            static_assert(kindMatches<FieldKind::K, decltype(R::M)>(),                 \
                          "member type does not match the field kind: " #M);           \
            return &static_cast<R*>(r)->M;                                             \
        },                                                                             \
        nullptr, nullptr                                                               \
    }
// The short forms use R from the enclosing function's using line, so they work only where that
// alias exists. A member name passes through two macros before it becomes text, so a member that
// shares its name with a macro would be expanded first and give the wrong row name.
#define I32(M, O) LV_ROW(R, Int32, M, O, 4)
#define I64(M, O) LV_ROW(R, Int64, M, O, 8)
#define DBL(M, O) LV_ROW(R, Double, M, O, 8)
#define BOOL(M, O) LV_ROW(R, Bool, M, O, 1)
#define CH16(M, O) LV_ROW(R, Char16, M, O, 2)
// The width is 4 for a string, an object pointer or an array, whatever sizeof gives for the C++
// member. Code using a row must reach the member through its function and not by adding the offset
// to a C++ object's address.
#define STR(M, O) LV_ROW(R, String, M, O, 4)
#define OBJ(M, O) LV_ROW(R, ObjectRef, M, O, 4)
#define VAR(M, O) LV_ROW(R, Variant, M, O, 16)
// The width is not passed in but taken from the array, so changing the array's length changes the
// row, and the offsets after it must move to match.
#define BYTES(M, O)                                                                    \
    [] {                                                                               \
        static_assert(bytesWidth<decltype(R::M)>() > 0, #M);                          \
        return LV_ROW(R, Bytes, M, O, bytesWidth<decltype(R::M)>());                   \
    }()
// LV_ROW leaves the two trailing pointers null, and this form then sets array. value_type picks
// the element operations, so the row follows the member's declaration if its element type changes.
#define ARR(M, O)                                                                      \
    [] {                                                                               \
        FieldDesc f = LV_ROW(R, DynArray, M, O, 4);                                    \
        f.array = &dynArrayOps<typename decltype(R::M)::value_type>();                \
        return f;                                                                      \
    }()
// W is written by hand and has to equal the size in the nested type's table; the row itself does
// not compare the two.
#define REC(M, O, W)                                                                   \
    [] {                                                                               \
        FieldDesc f = LV_ROW(R, Record, M, O, W);                                      \
        f.record = &recordTable<decltype(R::M)>();                                     \
        return f;                                                                      \
    }()

// Offsets run on without alignment gaps: OTStatus takes the single byte at 76, so the four-byte
// OTRemain starts at 77. Reserved85 has to supply the last 28 bytes, from 85 up to 113.
template <>
const RecordTable& recordTable<TSectionTimes>()
{
    using R = TSectionTimes;
    static const FieldDesc fields[] = {
        I32(Lap, 0), STR(SectionName, 4), I32(SectionTime, 8), I32(ElapsedTime, 12),
        I64(TOD, 16), I32(EntryTime, 24), I32(ExitTime, 28), DBL(EntryDateTime, 32),
        DBL(ExitDateTime, 40), I32(GapOnTrack, 48), STR(PriorCar, 52), STR(Status, 56),
        STR(TrackStatus, 60), I32(SectionRank, 64), I32(PassedBy, 68), I32(Passes, 72),
        BOOL(OTStatus, 76), I32(OTRemain, 77), I32(OTUsed, 81), BYTES(Reserved85, 85),
    };
    static const RecordTable table = makeTable("TSectionTimes", 113, fields);
    return table;
}

// Reserved48 covers the five bytes from 48 to 53, which puts the rows after it on odd offsets. The
// last row starts at 89 and is 8 wide, which gives the size of 97.
template <>
const RecordTable& recordTable<TCrossingInfo>()
{
    using R = TCrossingInfo;
    static const FieldDesc fields[] = {
        STR(CarNumber, 0), I64(ElapsedTime, 4), I64(TOD, 12), STR(TrackStatus, 20),
        STR(CrossingStatus, 24), STR(Source, 28), I32(Lap, 32), STR(PriorCar, 36),
        I64(TimeToLine, 40), BYTES(Reserved48, 48), I32(OTRemain, 53), STR(TimeLine, 57),
        DBL(Brake, 61), DBL(Throttle, 69), I32(TrackPosition, 77), BYTES(Reserved81, 81),
        DBL(CrossingDateTime, 89),
    };
    static const RecordTable table = makeTable("TCrossingInfo", 97, fields);
    return table;
}

// The REC rows of width 270 in TCompetitorInfo, TSessionInfo and TClassLeader repeat this table's
// size as a literal. A field added here therefore means changing those widths, the offsets after
// them and the sizes of the tables that hold them.
template <>
const RecordTable& recordTable<TLapTimes>()
{
    using R = TLapTimes;
    // LapValue is a byte row like Reserved4 but lacks the name prefix, so isReserved returns false
    // for it and true for the others.
    static const FieldDesc fields[] = {
        I32(Rank, 0), BYTES(Reserved4, 4), I32(Lap, 8), I64(LapTime, 12),
        I64(ElapsedTime, 20), I64(TOD, 28), STR(Diff, 36), STR(Gap, 40),
        I32(Passes, 44), I32(PassedBy, 48), STR(LapStatus, 52), STR(TrackStatus, 56),
        STR(Driver, 60), I32(GapOnTrack, 64), I32(MinimumGap, 68), I32(MinGapOnStraights, 72),
        STR(PriorCar, 76), STR(MinimumGapCar, 80), I32(LeaderLap, 84), I32(ClassLeaderLap, 88),
        DBL(Brake, 92), DBL(Throttle, 100), I32(SteeringChangeCount, 108),
        DBL(FuelUsedSincePit, 112), DBL(FuelUsed, 120), STR(TireType, 128), I32(OTEvent, 132),
        I32(OTRemain, 136), I32(OTUsed, 140), BOOL(OTUsedInLap, 144), BOOL(TowLap, 145),
        I32(StintLap, 146), DBL(TrackTemp, 150), DBL(AmbTemp, 158), DBL(Humidity, 166),
        DBL(Pressure, 174), DBL(WindSpeed, 182), STR(WindDirection, 190),
        BYTES(Reserved194, 194), DBL(WindChill, 202), BYTES(Reserved210, 210),
        DBL(DewPoint, 234), DBL(HeatIndex, 242), ARR(Sections, 250), ARR(Crossings, 254),
        OBJ(TelemetryTrace, 258), BYTES(LapValue, 262),
    };
    static const RecordTable table = makeTable("TLapTimes", 270, fields);
    return table;
}

// ReservedText0, ReservedText4 and ReservedText108 are string rows, so they are reserved by name
// and yet count towards the managed flag like other strings.
template <>
const RecordTable& recordTable<TStint>()
{
    using R = TStint;
    static const FieldDesc fields[] = {
        STR(ReservedText0, 0), STR(ReservedText4, 4), I32(TransponderID, 8),
        STR(DriverName, 12), I32(StartLap, 16), I32(EndLap, 20), DBL(StartTOD, 24),
        DBL(EndTOD, 32), I32(StartTime, 40), I32(EndTime, 44), BYTES(Reserved48, 48),
        STR(TireType, 52), I32(StartRank, 56), I32(EndRank, 60), I32(GreenLaps, 64),
        I32(OtherLaps, 68), I32(BestLap, 72), DBL(AvgLapTime, 76), DBL(AvgGreenLapTime, 84),
        DBL(AvgOtherLapTime, 92), DBL(BestLapTime, 100), STR(ReservedText108, 108),
    };
    static const RecordTable table = makeTable("TStint", 112, fields);
    return table;
}

// The four strings from offset 24 to 40 are the ones the entry list import fills. Reserved40 takes
// up the remaining 20 bytes to 60.
template <>
const RecordTable& recordTable<TTeamDriver>()
{
    using R = TTeamDriver;
    static const FieldDesc fields[] = {
        BYTES(Reserved0, 0), STR(ReservedText8, 8), STR(ReservedText12, 12),
        STR(ReservedText16, 16), STR(ReservedText20, 20), STR(DisplayName, 24),
        STR(Hometown, 28), STR(Nationality, 32), STR(Grade, 36), BYTES(Reserved40, 40),
    };
    static const RecordTable table = makeTable("TTeamDriver", 60, fields);
    return table;
}

// The one-byte HasData in front puts ReceivedAt at offset 1, so most doubles here lie on odd or
// otherwise unaligned offsets. Code that reads this layout from a buffer should copy the bytes
// rather than cast the address.
template <>
const RecordTable& recordTable<TTelemetryData>()
{
    using R = TTelemetryData;
    static const FieldDesc fields[] = {
        BOOL(HasData, 0), DBL(ReceivedAt, 1), I32(SampleCount, 9), DBL(CountStart, 13),
        DBL(TOD, 21), DBL(Distance, 29), BYTES(Reserved37, 37), DBL(Speed, 45), DBL(RPM, 53),
        DBL(Gear, 61), DBL(Brake, 69), DBL(Throttle, 77), DBL(Steering, 85),
        BYTES(Reserved93, 93), DBL(FLP, 101), DBL(FLT, 109), DBL(FRP, 117), DBL(FRT, 125),
        DBL(RLP, 133), DBL(RLT, 141), DBL(RRP, 149), DBL(RRT, 157), STR(Opt1, 165),
        STR(Opt2, 169), STR(Opt3, 173), STR(Opt4, 177), DBL(FuelUsed, 181), DBL(OTRemain, 189),
        DBL(FrontP, 197), DBL(HeartRate, 205), DBL(RespRate, 213), DBL(BiometricValue3, 221),
        DBL(SkinTemp, 229), DBL(LongAcc, 237), DBL(LatAcc, 245), DBL(VertAcc, 253),
        DBL(SC1, 261), STR(TyreType, 269), DBL(OTEvent, 273), BOOL(OTStatus, 281),
        I32(ServerStatus, 282), DBL(FNF, 286), DBL(PctRemain, 294), BOOL(DeployActive, 302),
        BOOL(RegenActive, 303), DBL(LapDistance, 304), DBL(PositionUpdatedAt, 312),
        DBL(MapDistance, 320), DBL(SectionPaceRatio, 328), DBL(MaxBrake, 336),
        I32(SectionIndex, 344), I32(TimeLineIndex, 348), I32(TrackLineIndex, 352),
        STR(LastLine, 356), STR(LastLineInfo, 360), I32(LastCrossingTime, 364),
        DBL(MaxSpeed, 368), DBL(MaxSpeedDistance, 376), DBL(MaxRPM, 384),
        DBL(MaxRPMDistance, 392), DBL(BrakeOnTOD, 400), DBL(ThrottleOnTOD, 408),
        DBL(LapBrakeTime, 416), DBL(LapThrottleTime, 424), DBL(TimeOfDayMs, 432),
        I32(SteeringChangeCount, 440), DBL(DistanceChangedAt, 444), DBL(SpeedChangedAt, 452),
        DBL(RPMChangedAt, 460), DBL(GearChangedAt, 468), DBL(BrakeChangedAt, 476),
        DBL(ThrottleChangedAt, 484), DBL(SteeringChangedAt, 492), STR(Source, 500),
        DBL(GPSAltitude, 504), DBL(GPSLatitude, 512), DBL(GPSLongitude, 520),
        BYTES(Reserved528, 528),
    };
    // The two telemetry REC rows in TCompetitorInfo repeat 568 and must change together with it.
    static const RecordTable table = makeTable("TTelemetryData", 568, fields);
    return table;
}

// Eleven lap records lie back to back from BestLap on: 574 + 11 * 270 = 3544, the offset of
// Selected. The same sum checks the telemetry rows: 3772 + 568 = 4340 for InvertSteering and 4342
// + 568 = 4910 for CurrentLapTelemetry.
template <>
const RecordTable& recordTable<TCompetitorInfo>()
{
    using R = TCompetitorInfo;
    // Building these rows calls recordTable for each nested record and array element that is a
    // record, so the first use of this table also builds those tables.
    static const FieldDesc fields[] = {
        STR(CarNumber, 0), STR(CarNo, 4), I32(TransponderID, 8), BYTES(Reserved12, 12),
        STR(LastLapRecordText, 16), STR(FirstName, 20), STR(LastName, 24),
        STR(EntryColumn10, 28), STR(LapStatus, 32), STR(Make, 36), STR(DriverName, 40),
        ARR(Drivers, 44), I32(ClassNr, 48), I32(Rank, 52), I32(PreviousRank, 56),
        I32(Laps, 60), I32(FastLap, 64), I32(SecondBestLap, 68), I32(TrackPosition, 72),
        I32(GapOnTrack, 76), I32(MinimumGap, 80), I32(MinGapOnStraights, 84),
        I32(GridSortKey, 88), BYTES(Reserved92, 92), I32(LapsToGo, 100),
        I64(ElapsedTime, 104), I64(LastLapTime, 112), I64(BestLapTime, 120),
        I64(SecondBestLapTime, 128), I64(LastCrossingTime, 136), I64(LapsLed, 144),
        I64(StartPosition, 152), I64(PitStops, 160), I64(LastPitLap, 168),
        I32(TireSetLaps, 176), I32(NonTowTime, 180), I32(NonTowLap, 184), I32(NonTowRank, 188),
        I32(DiffSpeedCache, 192), I32(AverageLapTime, 196), I32(AverageLapTimeOverride, 200),
        STR(DiffText, 204), STR(GapText, 208), STR(Status, 212), STR(ReservedText216, 216),
        I32(LapsBLeader, 220), I32(LapsBPrec, 224), I64(TimeBLeader, 228), I64(TimeBPrec, 236),
        STR(ReservedText244, 244), STR(GapOnTrackText, 248), STR(PriorCar, 252),
        STR(PriorCarAtLine, 256), DBL(LastLapSpeed, 260), DBL(BestLapSpeed, 268),
        DBL(AverageSpeed, 276), BYTES(Reserved284, 284), STR(TrackStatus, 310),
        I32(DriverPoints, 314), I32(DriverPointsTotal, 318), I32(EntrantPoints, 322),
        I32(ChassisPoints, 326), I32(EnginePoints, 330), BOOL(OffTrack, 334),
        BYTES(Reserved335, 335), STR(ReservedText343, 343), STR(HomeTown, 347),
        STR(Chassis, 351), STR(Aero, 355), STR(Engine, 359), STR(TireSupplier, 363),
        STR(ReservedText367, 367), STR(Sponsor, 371), STR(TeamName, 375), STR(ClassName, 379),
        STR(ReservedText383, 383), BOOL(IsRookie, 387), BYTES(Reserved388, 388),
        I64(OverallBestTime, 398), BYTES(Reserved406, 406), I64(PracticeTime, 414),
        I64(OverallTieBreakTime, 422), I32(QualifyingRank, 430), I32(OverallRank, 434),
        BYTES(Reserved438, 438), I32(QRunStartLap, 442), BYTES(Reserved446, 446),
        STR(ReservedText450, 450), STR(ReservedText454, 454), BYTES(Reserved458, 458),
        ARR(DriverIds, 486), BYTES(Reserved490, 490), DBL(PitEntryTime, 522),
        BYTES(Reserved530, 530), I32(GreenFlagStops, 550), I32(PushToPass, 554),
        I32(MarkerCode, 558), ARR(LapTimes, 562), ARR(FastestLaps, 566),
        ARR(SectionTimes, 570), REC(BestLap, 574, 270), REC(BestLapVsLeader, 844, 270),
        REC(OptimalLap, 1114, 270), REC(OptimalLapVsLeader, 1384, 270),
        REC(OptimalLapVsBest, 1654, 270), REC(BestRollingLap, 1924, 270),
        REC(BestRollingLapVsLeader, 2194, 270), REC(CurrentLap, 2464, 270),
        REC(BestOutLap, 2734, 270), REC(BestInLap, 3004, 270), REC(BestNonTowLap, 3274, 270),
        BOOL(Selected, 3544), DBL(FuelEconomyGreen, 3545), DBL(FuelEconomyYellow, 3553),
        DBL(FuelCapacity, 3561), ARR(FuelStopLaps, 3569), BYTES(Reserved3573, 3573),
        I32(CurrentLapNumber, 3577), BYTES(Reserved3581, 3581), I32(CarColor, 3582),
        I32(PenColor, 3586), OBJ(CarBitmap, 3590), I32(GraphColor, 3594), I32(GraphShape, 3598),
        I32(GraphSize, 3602), I32(GraphWidth, 3606), I32(StintNumber, 3610),
        BYTES(Reserved3614, 3614), ARR(Stints, 3622), I64(PrevLineCrossingTime, 3626),
        I64(LineCrossingTime, 3634), I64(TimeToLine, 3642), I32(LineCrossingRowNo, 3650),
        I32(LastLapRank, 3654), BYTES(Reserved3658, 3658), I32(LiveRank, 3662),
        I32(LeaderDeltaAtLine, 3666), I32(SectorDeltaToBest, 3670), I32(DeltaToBestAtLine, 3674),
        I32(ProjectedTime, 3678), I32(ProjectedBestTime, 3682), I32(ProjectedQTotal, 3686),
        I32(ProjectedPosition, 3690), I32(ProjectedLapPosition, 3694), BYTES(Reserved3698, 3698),
        I32(LastSpeedTime, 3702), STR(ReservedText3706, 3706), I32(QLaps, 3710),
        ARR(QualifyingLaps, 3714), I32(QTime, 3718), STR(QStatus, 3722), I32(QAttempt, 3726),
        BOOL(QOnBubble, 3730), I32(QDay, 3731), I32(QualID, 3735), STR(TireType, 3739),
        I32(OT_Event, 3743), BOOL(OT_Status, 3747), I32(RacePassesTotal, 3748),
        I32(RacePassesPassed, 3752), I32(BP, 3756), I32(WP, 3760), STR(MapLabel, 3764),
        I32(PitInCommitTime, 3768), REC(Telemetry, 3772, 568), BOOL(InvertSteering, 4340),
        BOOL(PassAroundEligible, 4341), REC(SpareTelemetry, 4342, 568),
        OBJ(CurrentLapTelemetry, 4910), OBJ(LastLapTelemetry, 4914),
        REC(TelemetryLapA, 4918, 270), REC(TelemetryLapB, 5188, 270),
        REC(TelemetryGreenLap, 5458, 270), REC(TelemetryLapD, 5728, 270),
        BYTES(Reserved5998, 5998), STR(ReservedText6014, 6014), BYTES(Reserved6018, 6018),
        I32(DriverIdIndex, 6022), I32(ResultId, 6026), BYTES(Reserved6030, 6030),
    };
    // The last row starts at 6030, which leaves 8 bytes for Reserved6030. A row inserted further
    // up shifts each later offset as well as this size.
    static const RecordTable table = makeTable("TCompetitorInfo", 6038, fields);
    return table;
}

// Holds the only variant row. Its width of 16 takes it from 8 to the end at 24, with Reserved4
// covering the bytes between the string and the variant.
template <>
const RecordTable& recordTable<TValuePair>()
{
    using R = TValuePair;
    static const FieldDesc fields[] = {
        STR(Name, 0), BYTES(Reserved4, 4), VAR(Value, 8),
    };
    static const RecordTable table = makeTable("TValuePair", 24, fields);
    return table;
}

// Holds the only Char16 row: PitLaneStatus takes two bytes at 229, so SessionID follows at 231.
// The two reference laps also check by sum: 404 + 270 = 674 and 674 + 270 = 944, where CombineQ
// starts.
template <>
const RecordTable& recordTable<TSessionInfo>()
{
    using R = TSessionInfo;
    static const FieldDesc fields[] = {
        STR(SessionName, 0), I32(LapsToGo, 4), STR(SessionCode, 8), STR(TimeToGoText, 12),
        STR(TODText, 16), STR(ElapsedTimeText, 20), STR(TrackStatus, 24),
        STR(PreviousTrackStatus, 28), STR(ReservedText32, 32), STR(EventName, 36),
        STR(EventShortName, 40), STR(TrackName, 44), STR(Series, 48), STR(RunName, 52),
        STR(RunType, 56), STR(SessionState, 60), I32(RunNumber, 64), I32(LeaderLap, 68),
        I32(FinishAtLap, 72), I32(NumYellows, 76), BYTES(Reserved80, 80), I32(LeadChanges, 88),
        BYTES(Reserved92, 92), I32(RunSequenceNumber, 96), DBL(ElapsedSeconds, 100),
        DBL(TimeToGo, 108), DBL(SessionDuration, 116), DBL(TrackLength, 124),
        DBL(AverageSpeed, 132), I32(QLaps, 140), I32(SessionDate, 144), I32(StartTime, 148),
        DBL(StartDateTime, 152), DBL(FeedDateTime, 160), I32(PitWindowTime, 168),
        BYTES(Reserved172, 172), DBL(GreenTime, 173), DBL(YellowTime, 181), DBL(RedTime, 189),
        I32(GreenLaps, 197), I32(YellowLaps, 201), I32(RedLaps, 205), DBL(FlagStartTime, 209),
        BYTES(Reserved217, 217), I32(RunRecordValue, 221), STR(LeaderCarNumber, 225),
        CH16(PitLaneStatus, 229), I32(SessionID, 231), I32(SeriesId, 235), I32(EventID, 239),
        BYTES(Reserved243, 243), I32(TimeResolution, 247), I32(NullTime, 251),
        I32(PaceLaps, 255), I64(TODTicks, 259), I32(TODOffsetHours, 267),
        I32(RPTODOffsetHours, 271), I32(LapsRemainingAtEnd, 275), I32(HeartbeatSequence, 279),
        DBL(AmbientTemp, 283), DBL(TrackTemp, 291), DBL(Humidity, 299), DBL(Pressure, 307),
        DBL(WindSpeed, 315), STR(WindDirection, 323), DBL(WindChill, 327), DBL(RainToday, 335),
        BYTES(Reserved343, 343), DBL(DewPoint, 359), DBL(HeatIndex, 367), DBL(WeatherTime, 375),
        I32(NonTowLeaderIndex, 383), I32(NonTowLeaderTime, 387), BOOL(Metric, 391),
        DBL(ProjectedFinishTime, 392), BYTES(Reserved400, 400), REC(ReferenceLapA, 404, 270),
        REC(ReferenceLapB, 674, 270), BOOL(CombineQ, 944), I32(OnTrackCount, 945),
        ARR(Values, 949), BYTES(Reserved953, 953), DBL(TelemetryClockOffset, 957),
        I32(TelemetryTODMs, 965), I32(PitWarningThreshold, 969), I32(PitAlertThreshold, 973),
        I32(LastRunningCarIndex, 977), I32(FirstCarChecker, 981), BYTES(Reserved985, 985),
    };
    static const RecordTable table = makeTable("TSessionInfo", 993, fields);
    return table;
}

// Usable is one byte at 52, so SectionType and the two strings after it start at 53, 57 and 61.
// Reserved65 then runs for 16 bytes to 81.
template <>
const RecordTable& recordTable<TSectionData>()
{
    using R = TSectionData;
    static const FieldDesc fields[] = {
        STR(Name, 0), STR(Alias, 4), DBL(Length, 8), DBL(StartDistance, 16),
        DBL(LapDistance, 24), STR(StartLine, 32), STR(EndLine, 36), BYTES(Reserved40, 40),
        I32(X, 44), I32(Y, 48), BOOL(Usable, 52), STR(SectionType, 53),
        STR(ReservedText57, 57), STR(ReservedText61, 61), BYTES(Reserved65, 65),
    };
    static const RecordTable table = makeTable("TSectionData", 81, fields);
    return table;
}

// IsInPit and Live take one byte each at 16 and 17, which is why LastCrossingElapsed starts at 18
// and not at a multiple of four.
template <>
const RecordTable& recordTable<TTimeLine>()
{
    using R = TTimeLine;
    static const FieldDesc fields[] = {
        STR(Name, 0), STR(TrackLine, 4), DBL(LapDistance, 8), BOOL(IsInPit, 16),
        BOOL(Live, 17), I32(LastCrossingElapsed, 18), BYTES(Reserved22, 22),
        STR(ReservedText30, 30), I32(MissCount, 34), DBL(TrackTemp, 38),
        DBL(TrackTempTime, 46), I32(TempLocationX, 54), I32(TempLocationY, 58),
        I32(ZorvikLoopIndex, 62), STR(ZorvikLoopName, 66), BYTES(Reserved70, 70),
    };
    static const RecordTable table = makeTable("TTimeLine", 78, fields);
    return table;
}

// Reserved0 is two bytes, so the first Int32 sits at offset 2. The six array rows at the end take
// 24 bytes, 127 to 151, however many elements the arrays hold, because each counts as a four-byte
// reference.
template <>
const RecordTable& recordTable<TTrackData>()
{
    using R = TTrackData;
    static const FieldDesc fields[] = {
        BYTES(Reserved0, 0), I32(MessageNumber, 2), I32(TimeZoneOffset, 6),
        STR(ReservedText10, 10), STR(ReservedText14, 14), STR(TrackName, 18), STR(Venue, 22),
        DBL(TrackLength, 26), DBL(TrackLengthMeters, 34), I32(SectionCount, 42),
        I32(LSections, 46), I32(SPSections, 50), I32(SSections, 54),
        I32(CustomSectionCount, 58), STR(ControlLine, 62), I32(ControlLineIndex, 66),
        STR(PitControlLine, 70), I32(PitControlLineIndex, 74), STR(StartLine, 78),
        I32(StartLineIndex, 82), I32(MinPlausibleLapTime, 86), STR(OutLap, 90), STR(InLap, 94),
        STR(ReservedText98, 98), I32(OutLapSectionIndex, 102), I32(InLapSectionIndex, 106),
        BYTES(Reserved110, 110), BOOL(CustomDefined, 114), BYTES(Reserved115, 115),
        BOOL(SectionsChanged, 116), BOOL(SectionTimesValid, 117), BOOL(IsOval, 118),
        STR(TrackRecordText, 119), STR(TimelineRecordText, 123), ARR(Sections, 127),
        ARR(ExtraSections, 131), ARR(SpareSections1, 135), ARR(SpareSections2, 139),
        ARR(SpareSections3, 143), ARR(TimeLines, 147),
    };
    static const RecordTable table = makeTable("TTrackData", 151, fields);
    return table;
}

// GreenTime, YellowTime and RedTime are Int32 here but Double in TSessionInfo. Code that copies
// fields by name between tables has to compare the kinds first.
template <>
const RecordTable& recordTable<TFlagInfo>()
{
    using R = TFlagInfo;
    static const FieldDesc fields[] = {
        I32(Id, 0), STR(TrackStatus, 4), BYTES(Reserved8, 8), I32(StartTime, 16),
        STR(ReservedText20, 20), I32(LeaderLap, 24), I32(GreenTime, 28), I32(GreenLaps, 32),
        I32(YellowTime, 36), I32(YellowLaps, 40), I32(RedTime, 44), I32(NumYellows, 48),
        I32(LeadChanges, 52), DBL(AverageSpeed, 56), BYTES(Reserved64, 64),
        STR(ReservedText72, 72),
    };
    static const RecordTable table = makeTable("TFlagInfo", 76, fields);
    return table;
}

// Count is an ordinary Int32 row, separate from the length that the Samples row reports through
// its array operations. Nothing in the table ties the two together.
template <>
const RecordTable& recordTable<ArrayOfTelemetryData>()
{
    using R = ArrayOfTelemetryData;
    static const FieldDesc fields[] = {
        STR(CarNumber, 0), I32(Count, 4), ARR(Samples, 8),
    };
    static const RecordTable table = makeTable("ArrayOfTelemetryData", 12, fields);
    return table;
}

// Two Int32 rows and nothing else, so computeManaged returns false for this record.
template <>
const RecordTable& recordTable<TScoreboard>()
{
    using R = TScoreboard;
    static const FieldDesc fields[] = {
        I32(CompetitorIndex, 0), I32(Laps, 4),
    };
    static const RecordTable table = makeTable("TScoreboard", 8, fields);
    return table;
}

// The three laps fill 32 to 842, as 32 + 3 * 270 = 842. UnusedLap1 and UnusedLap2 need their rows
// in spite of their names: without them the bytes before DefaultLap at 572 would have no
// description.
template <>
const RecordTable& recordTable<TClassLeader>()
{
    using R = TClassLeader;
    static const FieldDesc fields[] = {
        STR(ClassName, 0), I32(LeaderIndex, 4), BYTES(Reserved8, 8), I32(Color, 16),
        BYTES(Reserved20, 20), REC(UnusedLap1, 32, 270), REC(UnusedLap2, 302, 270),
        REC(DefaultLap, 572, 270), BYTES(Reserved842, 842), I32(LSPThreshold, 846),
        I32(MinimumDriveTimes, 850), I32(MaximumDriveTimes, 854), ARR(UnusedOrder1, 858),
        ARR(UnusedOrder2, 862),
    };
    static const RecordTable table = makeTable("TClassLeader", 866, fields);
    return table;
}

// Unused0 does not count as reserved, because isReserved looks for the prefix "Reserved" alone;
// ReservedText12 does.
template <>
const RecordTable& recordTable<TAnnouncements>()
{
    using R = TAnnouncements;
    static const FieldDesc fields[] = {
        I32(Unused0, 0), DBL(AnnouncementTime, 4), STR(ReservedText12, 12),
        STR(ExtraText, 16), STR(MessageText, 20),
    };
    static const RecordTable table = makeTable("TAnnouncements", 24, fields);
    return table;
}

// LapValue has the 8 bytes from 24 to 32 here, the same room as the row of that name in TLapTimes,
// 262 to 270.
template <>
const RecordTable& recordTable<TLapInfo>()
{
    using R = TLapInfo;
    static const FieldDesc fields[] = {
        STR(CarNumber, 0), STR(TrackStatus, 4), STR(LapStatus, 8), I32(ElapsedTime, 12),
        I32(Extra1, 16), I32(Extra2, 20), BYTES(LapValue, 24),
    };
    static const RecordTable table = makeTable("TLapInfo", 32, fields);
    return table;
}

// Crossings is also a row name in TLapTimes. That is no conflict, since find searches one table at
// a time; names need to be unique only within a record.
template <>
const RecordTable& recordTable<TLineCrossings>()
{
    using R = TLineCrossings;
    static const FieldDesc fields[] = {
        STR(LineName, 0), STR(LastCarNumber, 4), I64(LastElapsedTime, 8), I64(LastTOD, 16),
        ARR(Crossings, 24),
    };
    static const RecordTable table = makeTable("TLineCrossings", 28, fields);
    return table;
}

// The array row alone makes this record managed; a byte row on its own would not.
template <>
const RecordTable& recordTable<TLapDetails>()
{
    using R = TLapDetails;
    static const FieldDesc fields[] = {
        BYTES(Reserved0, 0), ARR(LineCrossings, 8),
    };
    static const RecordTable table = makeTable("TLapDetails", 12, fields);
    return table;
}

// Has no managed field: a double, an Int32 and the four bytes of Reserved12 add up to 16.
template <>
const RecordTable& recordTable<THeatMap>()
{
    using R = THeatMap;
    static const FieldDesc fields[] = {
        DBL(Threshold, 0), I32(Color, 8), BYTES(Reserved12, 12),
    };
    static const RecordTable table = makeTable("THeatMap", 16, fields);
    return table;
}

// Compares the first eight characters only, so "ReservedText8" matches as well as "Reserved8". The
// name is the C++ member's own, so renaming a member can change the answer.
bool FieldDesc::isReserved() const
{
    return std::strncmp(name, "Reserved", 8) == 0;
}

// Linear, case-sensitive search that returns the first match, or nullptr when the record has no
// such field, so callers must check the result. The row belongs to the static table and must not
// be freed.
const FieldDesc* RecordTable::find(const char* fieldName) const
{
    for (const FieldDesc& f : *this)
        if (std::strcmp(f.name, fieldName) == 0)
            return &f;
    return nullptr;
}

// Returns a static array and writes its length to count. The first call builds each table that is
// not built yet.
const RecordTable* const* allRecordTables(int32_t& count)
{
    // The list is kept by hand: a new recordTable specialization has to be added here too, or code
    // that walks all tables will miss it. Order has no effect on the building, since each table
    // builds the ones it needs by itself.
    static const RecordTable* const tables[] = {
        &recordTable<TSectionTimes>(), &recordTable<TCrossingInfo>(), &recordTable<TLapTimes>(),
        &recordTable<TStint>(), &recordTable<TTeamDriver>(), &recordTable<TTelemetryData>(),
        &recordTable<TCompetitorInfo>(), &recordTable<TValuePair>(), &recordTable<TSessionInfo>(),
        &recordTable<TSectionData>(), &recordTable<TTimeLine>(), &recordTable<TTrackData>(),
        &recordTable<TFlagInfo>(), &recordTable<ArrayOfTelemetryData>(),
        &recordTable<TScoreboard>(), &recordTable<TClassLeader>(), &recordTable<TAnnouncements>(),
        &recordTable<TLapInfo>(), &recordTable<TLineCrossings>(), &recordTable<TLapDetails>(),
        &recordTable<THeatMap>(),
    };
    count = static_cast<int32_t>(std::size(tables));
    return tables;
}
