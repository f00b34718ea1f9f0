/*
 * Pins down four things: the packed layout that the field tables describe, the way DynArray
 * handles share storage and record writes, the life cycle of the global model state, and the text
 * log. The layout tests walk the tables and compare them with fixed numbers, then use the same
 * tables to reach real members. The model tests work on one global state, so they reset it first
 * and leave it reset for the next test. Telemetry lists made with new are handed to that state,
 * which frees them on release or reset.
 */
#include "model/FieldTables.h"
#include "model/Globals.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <QFile>

#include <string>

namespace {

// Packed sizes of every record as the snapshot lays them out.
struct SizeCase {
    // A reference, so a case checks the table that recordTable hands out and not a copy of it.
    const RecordTable& table;
    // The packed size in bytes, which need not equal sizeof of the C++ struct.
    int32_t size;
};

TEST(RecordTables, SizesAndContiguousOffsets)
{
    // A change to a record's packed layout has to be repeated here by hand. TValuePair shows the
    // counting: its Value starts at 8 and the record ends at 24, so 16 bytes remain from there.
    const SizeCase cases[] = {
        {recordTable<TCompetitorInfo>(), 6038}, {recordTable<TSessionInfo>(), 993},
        {recordTable<TTrackData>(), 151},       {recordTable<TLapTimes>(), 270},
        {recordTable<TSectionTimes>(), 113},    {recordTable<TCrossingInfo>(), 97},
        {recordTable<TStint>(), 112},           {recordTable<TTeamDriver>(), 60},
        {recordTable<TTelemetryData>(), 568},   {recordTable<TSectionData>(), 81},
        {recordTable<TTimeLine>(), 78},         {recordTable<TFlagInfo>(), 76},
        {recordTable<TValuePair>(), 24},        {recordTable<ArrayOfTelemetryData>(), 12},
        {recordTable<TScoreboard>(), 8},        {recordTable<TClassLeader>(), 866},
        {recordTable<TAnnouncements>(), 24},    {recordTable<TLapInfo>(), 32},
        {recordTable<TLineCrossings>(), 28},    {recordTable<TLapDetails>(), 12},
        {recordTable<THeatMap>(), 16},
    };
    int32_t count = 0;
    allRecordTables(count);
    // Ties the list above to the registered tables: a record added to one and not the other fails
    // here, even if its layout is right.
    EXPECT_EQ(count, int32_t(std::size(cases)));

    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.table.name);
        EXPECT_EQ(c.table.size, c.size);
        // Holds the end of the field before. A field must start exactly there, so a gap or an
        // overlap shows at the first field that is out of place, and the last end must be the
        // record's size.
        int32_t next = 0;
        for (const FieldDesc& f : c.table) {
            EXPECT_EQ(f.offset, next) << f.name;
            next = f.offset + f.width;
            switch (f.kind) {
            case FieldKind::Record:
                // ASSERT and not EXPECT, because the next line reads through this pointer.
                ASSERT_NE(f.record, nullptr) << f.name;
                EXPECT_EQ(f.width, f.record->size) << f.name;
                break;
            case FieldKind::DynArray:
                ASSERT_NE(f.array, nullptr) << f.name;
                // The element table is read just for arrays of records; arrays of numbers or
                // strings have no record size to compare with.
                if (f.array->elementKind == FieldKind::Record) {
                    EXPECT_EQ(f.array->elementSize, f.array->elementTable->size) << f.name;
                }
                break;
            case FieldKind::Bytes:
                // A byte block has no size implied by its kind, so its width must be stated; zero
                // would mean it was left out.
                EXPECT_GT(f.width, 0) << f.name;
                break;
            default:
                break;
            }
        }
        EXPECT_EQ(next, c.size);
    }
}

TEST(RecordTables, SpotOffsetsAndManagedFlags)
{
    // Two neighbouring fields of equal width could change places and still pass the contiguity
    // test. Fixed offsets catch that for the fields named here.
    const struct {
        const RecordTable& table;
        const char* field;
        int32_t offset;
        FieldKind kind;
    } spots[] = {
        {recordTable<TCompetitorInfo>(), "BestLap", 574, FieldKind::Record},
        {recordTable<TCompetitorInfo>(), "CarBitmap", 3590, FieldKind::ObjectRef},
        {recordTable<TCompetitorInfo>(), "Telemetry", 3772, FieldKind::Record},
        {recordTable<TCompetitorInfo>(), "DriverIdIndex", 6022, FieldKind::Int32},
        {recordTable<TSessionInfo>(), "PitLaneStatus", 229, FieldKind::Char16},
        {recordTable<TSessionInfo>(), "Values", 949, FieldKind::DynArray},
        {recordTable<TTrackData>(), "TimeLines", 147, FieldKind::DynArray},
        {recordTable<TLapTimes>(), "LapValue", 262, FieldKind::Bytes},
        {recordTable<TValuePair>(), "Value", 8, FieldKind::Variant},
    };
    for (const auto& s : spots) {
        // A lookup by name gives null for an unknown field, so the pointer is asserted before its
        // offset is read.
        const FieldDesc* f = s.table.find(s.field);
        ASSERT_NE(f, nullptr) << s.field;
        EXPECT_EQ(f->offset, s.offset) << s.field;
        EXPECT_EQ(f->kind, s.kind) << s.field;
    }
    EXPECT_TRUE(recordTable<TCompetitorInfo>().managed);
    EXPECT_TRUE(recordTable<TTelemetryData>().managed);
    EXPECT_FALSE(recordTable<TScoreboard>().managed);
    EXPECT_FALSE(recordTable<THeatMap>().managed);
    // Compared by address: the array must point to the very table that recordTable returns, not to
    // an equal one.
    EXPECT_EQ(recordTable<TSessionInfo>().find("Values")->array->elementTable, &recordTable<TValuePair>());
    EXPECT_EQ(recordTable<TCompetitorInfo>().find("DriverIds")->array->elementKind, FieldKind::String);
    EXPECT_EQ(recordTable<TCompetitorInfo>().find("FuelStopLaps")->array->elementKind, FieldKind::Int32);
}

TEST(RecordTables, AccessorsReachTheMembers)
{
    TCompetitorInfo c;
    c.CarNumber = QStringLiteral("7");
    c.BestLap.LapTime = 91234;
    const RecordTable& t = recordTable<TCompetitorInfo>();
    // in() gives an untyped address inside the object passed to it, so the cast must fit the
    // field's kind: QString for a text, int64_t for LapTime.
    EXPECT_EQ(*static_cast<const QString*>(t.find("CarNumber")->in(&c)), QStringLiteral("7"));

    const FieldDesc* best = t.find("BestLap");
    void* lap = best->in(&c);
    // Offsets in the nested table count from the nested record. The inner in() therefore takes the
    // address of BestLap, not that of the competitor.
    EXPECT_EQ(*static_cast<int64_t*>(best->record->find("LapTime")->in(lap)), 91234);

    const FieldDesc* laps = t.find("LapTimes");
    void* arr = laps->in(&c);
    // The array's own functions take the address of the handle, so code that knows just the table
    // can resize the list. The typed member then sees the new length of 3.
    laps->array->setLength(arr, 3);
    EXPECT_EQ(c.LapTimes.length(), 3);
    auto* third = static_cast<TLapTimes*>(laps->array->element(arr, 2));
    third->Lap = 2;
    EXPECT_EQ(c.LapTimes[2].Lap, 2);
    EXPECT_EQ(laps->array->length(arr), 3);
}

TEST(DynArray, HandlesShareElementsAndLength)
{
    // A handle without elements has equal begin and end, so a loop over it runs zero times.
    DynArray<TLapTimes> a;
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.begin(), a.end());
    a.setLength(2);
    a[1].Lap = 5;
    // Copying a handle copies no elements. The write through b below therefore shows in a.
    DynArray<TLapTimes> b = a;
    EXPECT_TRUE(b.sharesWith(a));
    b[1].LapTime = 42;
    EXPECT_EQ(a[1].LapTime, 42);

    // A new length keeps old elements, zeroes new ones and is seen by both.
    b.setLength(4);
    EXPECT_EQ(a.length(), 4);
    EXPECT_EQ(a[1].Lap, 5);
    EXPECT_EQ(a[3].Lap, 0);
    EXPECT_TRUE(a[3].Sections.isEmpty());
    EXPECT_EQ(a[3].TelemetryTrace, nullptr);

    // An explicit copy owns its elements; their own arrays stay shared.
    a[0].Sections.setLength(1);
    // copy() goes one level deep. Lap 1 of c is separate from lap 1 of a, but the Sections handle
    // inside lap 0 was copied as a handle, so the 77 written through c appears in a.
    DynArray<TLapTimes> c = a.copy();
    c[1].Lap = 9;
    EXPECT_EQ(a[1].Lap, 5);
    c[0].Sections[0].SectionTime = 77;
    EXPECT_EQ(a[0].Sections[0].SectionTime, 77);

    // reset() drops one handle only; setLength(0) empties the shared storage.
    c.reset();
    EXPECT_TRUE(c.isEmpty());
    // Called through b, yet a becomes empty too, since both still hold the same storage.
    b.setLength(0);
    EXPECT_TRUE(a.isEmpty());
}

TEST(DynArray, CompetitorCopySharesLapsAndPicture)
{
    ResetModelState();
    LiveCompetitors.setLength(1);
    LiveCompetitors[0].LapTimes.setLength(3);
    // Assigning a competitor copies its plain members and shares its lists. The lap time of 12345
    // written through OwnCar reaches the live car, while Laps = 99 stays with the copy.
    OwnCar = LiveCompetitors[0];
    OwnCar.LapTimes[2].LapTime = 12345;
    OwnCar.Laps = 99;
    EXPECT_EQ(LiveCompetitors[0].LapTimes[2].LapTime, 12345);
    EXPECT_EQ(LiveCompetitors[0].Laps, 0);
    DisplayCompetitors = LiveCompetitors;
    EXPECT_TRUE(DisplayCompetitors.sharesWith(LiveCompetitors));
    ResetModelState();

    // The display set shares the live arrays even before the first car.
    DisplayCompetitors = LiveCompetitors;
    // Both display handles are taken while the live arrays are empty. If an empty global array had
    // no storage to share, the append below would reach the live handle and leave the display at
    // length 0.
    DisplayOrder = Scoreboards[0];
    LiveCompetitors.append(TCompetitorInfo {});
    Scoreboards[0].setLength(2);
    EXPECT_EQ(DisplayCompetitors.length(), 1);
    EXPECT_EQ(DisplayOrder.length(), 2);
    ResetModelState();
}

TEST(DynArray, AppendInsertRemove)
{
    DynArray<int32_t> a {1, 2, 3};
    // append returns the index of the new element, here 3 for the fourth one.
    EXPECT_EQ(a.append(4), 3);
    a.insert(0, 0);
    // Arguments are first index and count. After the insert the list is 0, 1, 2, 3, 4; taking two
    // from index 2 leaves 0, 1, 4.
    a.remove(2, 2);
    ASSERT_EQ(a.length(), 3);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 1);
    EXPECT_EQ(a[2], 4);
    // Removing outside the range changes nothing, and a copy that starts past the end is empty.
    a.remove(5);
    a.remove(-1);
    EXPECT_EQ(a.length(), 3);
    EXPECT_FALSE(a.isValidIndex(3));
    EXPECT_TRUE(a.copy(5, 2).isEmpty());
}

TEST(DynArray, LapWriteMarkKeepsTheLowestIndexHandedOutForWriting)
{
    // The value of lowest when nothing was written since the last take. Being the largest int32_t,
    // it gives way to the first real index in a minimum.
    constexpr int32_t none = std::numeric_limits<int32_t>::max();
    DynArray<TLapTimes> laps;
    EXPECT_EQ(laps.takeWriteMark().storage, nullptr); // no storage, nothing to trust
    laps.setLength(6);
    const DynArray<TLapTimes>::WriteMark first = laps.takeWriteMark();
    EXPECT_EQ(first.lowest, 0); // new storage counts as written
    EXPECT_EQ(laps.takeWriteMark().lowest, none);

    DynArray<TLapTimes> holder = laps; // a record copy shares laps and mark
    // Indexing through the plain handle counts as a write even if the value is just read, because
    // it hands out a writable reference. Readers that must not disturb the mark go through a const
    // view.
    const DynArray<TLapTimes>& view = laps;
    EXPECT_EQ(view[1].LapTime, 0);
    EXPECT_EQ(laps.takeWriteMark().lowest, none); // reading through a const view marks nothing

    struct Case {
        const char* what;
        std::function<void()> write;
        int32_t lowest;
    };
    // The cases run in order on one array and depend on the length left by those before. It starts
    // at 6, append makes 7, insert 8, remove 7; growing by 2 then marks index 7, the first new
    // element, and cutting to 3 marks index 3.
    const Case cases[] = {
        {"element", [&] { laps[4].LapTime = 1; laps[3].LapTime = 2; }, 3},
        {"through a copy", [&] { holder[2].LapTime = 1; }, 2},
        {"last", [&] { laps.last().LapTime = 1; }, 5},
        {"append", [&] { laps.append(TLapTimes{}); }, 6},
        {"insert", [&] { laps.insert(1, TLapTimes{}); }, 1},
        {"remove", [&] { laps.remove(4); }, 4},
        {"grow", [&] { laps.setLength(laps.length() + 2); }, 7},
        {"cut", [&] { laps.setLength(3); }, 3},
        {"raw data", [&] { laps.begin()->LapTime = 1; }, 0},
    };
    // This take also clears the mark, so the first case starts clean. From here on the number must
    // rise by exactly one per take.
    uint64_t take = laps.takeWriteMark().take;
    for (const Case& c : cases) {
        c.write();
        const DynArray<TLapTimes>::WriteMark mark = laps.takeWriteMark();
        EXPECT_EQ(mark.lowest, c.lowest) << c.what;
        EXPECT_EQ(mark.take, ++take) << c.what;
        // The storage identity stays the same while the list grows and shrinks, so a changed
        // identity tells a reader that it looks at another list.
        EXPECT_EQ(mark.storage, first.storage) << c.what;
    }
    laps.setLength(0);
    EXPECT_EQ(laps.takeWriteMark().lowest, 0);
}

TEST(ModelState, InitialValuesAndReset)
{
    ResetModelState();
    EXPECT_EQ(OwnCarIndex, -1);
    EXPECT_EQ(ReferenceLapCount, 1);
    EXPECT_TRUE(LogToDatabase);
    EXPECT_EQ(LapsToAverage, 3);
    EXPECT_EQ(MinimumCleanGap, 70000);
    EXPECT_EQ(PitInLineIndex, -1);
    EXPECT_EQ(MostImprovedCarIndex, -1);
    EXPECT_EQ(PitLaneLine, QStringLiteral("L2"));
    EXPECT_EQ(PitInCommitLine, QStringLiteral("PIC"));
    EXPECT_EQ(SpeedTrapLines, QStringLiteral(",SF,SFT,T1,T1T,BS,T3,T3T,FS,"));
    EXPECT_TRUE(BlendTrackLine.isEmpty());

    LiveCompetitors.setLength(3);
    Scoreboards[4].setLength(2);
    TowFilter = true;
    PitInLine = QStringLiteral("PX");
    LiveCompetitors[0].CurrentLapTelemetry = new TTelemetryList;
    ResetModelState();
    EXPECT_TRUE(LiveCompetitors.isEmpty());
    EXPECT_TRUE(Scoreboards[4].isEmpty());
    EXPECT_FALSE(TowFilter);
    EXPECT_EQ(PitInLine, QStringLiteral("PI"));
    // Compared by address: the short name and the member of gModel must be one object, not two
    // that happen to be equal.
    EXPECT_EQ(&LiveCompetitors, &gModel.LiveCompetitors);
}

TEST(ModelState, SwapExchangesTheSessionOnly)
{
    ResetModelState();
    LiveCompetitors.setLength(1);
    LiveCompetitors[0].CarNumber = QStringLiteral("old");
    LogFolder = QStringLiteral("/logs/");
    {
        // The scratch state lives in an inner block, so it is destroyed, with the old session
        // inside it, before the checks on the globals below.
        TModelState loaded;
        loaded.LiveCompetitors.setLength(2);
        loaded.LiveCompetitors[1].CarNumber = QStringLiteral("new");
        loaded.LiveCompetitors[1].CarBitmap = nullptr;
        loaded.LiveSessionInfo.EventName = QStringLiteral("Event");
        loaded.FlagList.setLength(3);
        loaded.LogFolder = QStringLiteral("/other/");
        // The old session's object goes with the scratch state and is freed there.
        LiveCompetitors[0].LastLapTelemetry = new TTelemetryList;
        SwapModelState(loaded);
        EXPECT_EQ(loaded.LiveCompetitors[0].CarNumber, QStringLiteral("old"));
    }
    ASSERT_EQ(LiveCompetitors.length(), 2);
    EXPECT_EQ(LiveCompetitors[1].CarNumber, QStringLiteral("new"));
    EXPECT_EQ(LiveSessionInfo.EventName, QStringLiteral("Event"));
    EXPECT_EQ(FlagList.length(), 3);
    // The folder is not exchanged: it stays "/logs/" although the loaded state carried "/other/".
    EXPECT_EQ(LogFolder, QStringLiteral("/logs/"));
    ResetModelState();
}

TEST(ModelState, ReleaseFreesSharedListsOnce)
{
    ResetModelState();
    LiveCompetitors.setLength(1);
    TCompetitorInfo& c = LiveCompetitors[0];
    c.LapTimes.setLength(2);
    c.LapTimes[1].TelemetryTrace = new TTelemetryList;
    c.LapTimes[1].TelemetryTrace->add(TTelemetryObj {});
    // BestLap is a copy of lap 1 and shares its list.
    c.BestLap = c.LapTimes[1];
    c.TelemetryLapD.TelemetryTrace = new TTelemetryList;
    // The trace of lap 1 is now reachable from the shared lap array, from BestLap and from
    // OwnCar's BestLap. The release has to free it once and clear the pointer in each of these
    // places.
    OwnCar = c;
    LiveSessionInfo.ReferenceLapA.TelemetryTrace = new TTelemetryList;
    ReleaseCompetitorObjects(gModel);
    EXPECT_EQ(c.LapTimes[1].TelemetryTrace, nullptr);
    EXPECT_EQ(c.BestLap.TelemetryTrace, nullptr);
    EXPECT_EQ(OwnCar.TelemetryLapD.TelemetryTrace, nullptr);
    // The release covers the competitors' objects. A reference lap belongs to the session and must
    // survive it.
    EXPECT_NE(LiveSessionInfo.ReferenceLapA.TelemetryTrace, nullptr);
    ResetModelState(); // frees the reference lap's list
}

TEST(TextLog, KeepsLinesWithoutAFileAndWritesToOne)
{
    TTextLog log;
    // False says that no file took the line; the line is kept in memory all the same.
    EXPECT_FALSE(log.writeLine(QStringLiteral("first")));
    EXPECT_EQ(log.recentLines(), QStringList {QStringLiteral("first")});
    // With "first" this puts in 11 lines more than the log keeps, so the oldest have to go.
    for (int i = 0; i < TTextLog::MaxKeptLines + 10; ++i)
        log.writeLine(QString::number(i));
    EXPECT_EQ(log.recentLines().size(), TTextLog::MaxKeptLines);

    const QString path = QStringLiteral(LAPVANE_BINARY_DIR "/textlog_test.txt");
    // A file left by an earlier run would spoil the exact comparison of the contents below.
    QFile::remove(path);
    ASSERT_TRUE(log.open(path));
    EXPECT_TRUE(log.writeLine(QStringLiteral("to file")));
    log.close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Lines kept before the file was opened are not written to it afterwards.
    EXPECT_EQ(f.readAll(), QByteArray("to file\n"));
    EXPECT_FALSE(log.open(QStringLiteral("/nonexistent-dir/x/log.txt")));
    EXPECT_FALSE(log.writeLine(QStringLiteral("still kept")));
    EXPECT_EQ(log.recentLines().last(), QStringLiteral("still kept"));
    QFile::remove(path);
}

} // namespace

namespace {

TEST(SessionInfo, TimeDecimalsFollowTheTicksPerSecond)
{
    TSessionInfo s;
    // One tick per second gives 3 decimals, and a factor of ten adds one: 10 gives 4 and 100 gives
    // 5. Zero and negative values count as 1.
    for (const auto& [resolution, decimals] : {std::pair{0, 3}, std::pair{-5, 3}, std::pair{1, 3}, std::pair{10, 4},
                                               std::pair{100, 5}}) {
        s.TimeResolution = resolution;
        EXPECT_EQ(SessionTimeDecimals(s), decimals) << resolution;
    }
}

} // namespace
