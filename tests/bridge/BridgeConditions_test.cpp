// Track temperatures, weather, the heartbeat's clock and car telemetry from
// the bridge: the mirror rows, the session's values and the "$P" record.
#include "BridgeDecoderFixture.h"

#include "bridge/EntryDecoders.h"
#include "bridge/KestraTime.h"
#include "util/NumberText.h"

namespace {

// 100 ns units of a day and seconds after 1970.
QByteArray Units(int64_t days, double seconds)
{
    // The seconds may carry a fraction: 50605.25 becomes 506052500000 units on top of the whole
    // days. The sum is cast to a 64-bit integer so that it is written as plain digits.
    return QByteArray::number(qlonglong(days * kKestraUnitsPerDay + int64_t(seconds * kKestraUnitsPerSecond)));
}

// 50605.25 seconds after midnight is 14:03:25.250, the time the "$P" check expects. The tests
// below make variants by replacing text in a copy, so the exact spelling of "Number":"7" and
// "Speed":187.5 matters to them.
const QByteArray kSample = R"({"Id":"t-1","SeriesId":31,"Number":"7","TimeOfDay":)" + Units(20000, 50605.25)
    + R"(,"Speed":187.5,"RPM":11250,"Gear":6,"Brake":0,"Throttle":98.25,"Steering":-3.5,"Distance":1234.5,)"
      R"("AccelLongitudal":1.25,"AccelLateral":-0.5,"AccelVertical":0.1,"GPSLongitude":-86.2345,"GPSLatitude":39.795,)"
      R"("GPSAltitude":221.4,"FuelUsed":12.5,"HybridData":{"PctRemain":55.5,"DeployActive":true,"RegenActive":false}})";

} // namespace

class BridgeConditions : public BridgeDecoderTest {};

TEST_F(BridgeConditions, HeartbeatSetsTheSessionClock)
{
    struct Case {
        const char* name;
        int32_t resolution;
        double start;     // StartDateTime
        QByteArray time;  // TimeOfDay
        int64_t todTicks;
        const char* todText;
        double elapsed;
    };
    // Units counts days from 1970 while StartDateTime counts from the earlier zero of the
    // date-time scale, hence the added offset.
    const double day = 20000 + kUnixEpochDateTime;
    // Ticks count from midnight, 1000 a second at resolution 1 and 10000 at resolution 10. So 3723
    // s gives 3723000 ticks and 1:02:03, and one second into day 20001 gives 10000, not a day
    // more. The last case lies one unit short of midnight: 863999999.999 ticks are cut to
    // 863999999, never rounded up to a full day. Elapsed time is 0 without a start or before it,
    // not negative.
    const Case cases[] = {
        {"no start known", 1, 0, Units(20000, 3723), 3723000, "1:02:03", 0},
        {"before the start", 1, day + 0.5, Units(20000, 3723), 3723000, "1:02:03", 0},
        {"after the start", 1, day, Units(20000, 3723.5), 3723500, "1:02:03", 3723.5},
        {"resolution 10 wraps at a day", 10, 0, Units(20001, 1), 10000, "0:00:01", 0},
        {"resolution 10 last tick", 10, 0, QByteArray::number(qlonglong(2 * kKestraUnitsPerDay - 1)), 863999999,
         "23:59:60", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LiveSessionInfo.TimeResolution = k.resolution;
        LiveSessionInfo.StartDateTime = k.start;
        Send("HeartBeat", "{\"TimeOfDay\":" + k.time + "}");
        EXPECT_EQ(LiveSessionInfo.TODTicks, k.todTicks);
        EXPECT_NEAR(LiveSessionInfo.ElapsedSeconds, k.elapsed, 1e-3);
        // The tolerance is in days: 1e-9 of a day is about 0.09 ms.
        EXPECT_NEAR(LiveSessionInfo.FeedDateTime, KestraUnitsToDateTime(k.time.toDouble()), 1e-9);
        if (k.todTicks != 863999999)
            EXPECT_EQ(LiveSessionInfo.TODText, QLatin1String(k.todText));
    }
    // Without a time nothing moves; a time that is no number is a bad record.
    Send("HeartBeat", R"({"Id":1})");
    // Both lines must leave the clock as the last case of the table set it, so the check below
    // depends on that case staying last.
    Send("HeartBeat", R"({"TimeOfDay":"noon"})");
    EXPECT_EQ(LiveSessionInfo.TODTicks, 863999999);
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR processing Heartbeat TimeOfDay (0) =\"noon\")")));
}

TEST_F(BridgeConditions, TrackTemperatureAndWeather)
{
    // Both temperatures carry a fraction that rounding would lift to 31 and 72. The row holds 30
    // and 71: the fraction is dropped, and reading TempFahrenheit as a double shows that this
    // happens on storing, not on reading.
    Send("TrackTemperature", R"({"Id":3,"LoopId":51,"LoopName":"SF","Temperature":30.9,"TempFahrenheit":71.6})");
    lv::Table& tt = Mirror("TrackTemperature");
    ASSERT_TRUE(tt.locate(u"Id", {3}));
    EXPECT_EQ(tt.asDouble(u"TempFahrenheit"), 71.0);
    EXPECT_EQ(tt.asInt(u"Temperature"), 30);

    // 43200 seconds are half a day, which is where the 20000.5 in the WeatherTime check comes
    // from.
    Send("Weather", R"({"Id":1,"MessageTime":)" + Units(20000, 43200)
                        + R"(,"AmbientTemperature":78.5,"RelativeHumidity":40,"BarometricPressure":29.92,)"
                          R"("WindSpeed":7.5,"WindDirection":"NNW","RainToday":0.25,"HeatIndex":80,"DewPoint":52,"Location":"Pit"})");
    // A reference, not a copy: the checks after the second Weather line must see what that line
    // changed.
    const TSessionInfo& s = LiveSessionInfo;
    EXPECT_EQ(s.AmbientTemp, 78.5);
    EXPECT_EQ(s.Humidity, 40);
    EXPECT_EQ(s.Pressure, 29.92);
    EXPECT_EQ(s.WindSpeed, 7.5);
    EXPECT_EQ(s.WindDirection, QStringLiteral("NNW"));
    EXPECT_EQ(s.RainToday, 0.25);
    EXPECT_EQ(s.HeatIndex, 80);
    EXPECT_EQ(s.DewPoint, 52);
    EXPECT_DOUBLE_EQ(s.WeatherTime, 20000.5 + kUnixEpochDateTime);
    EXPECT_EQ(module->WeatherCount, 1);
    // A failing member: the values before it stay, the count does not move.
    Send("Weather", R"({"Id":2,"AmbientTemperature":60,"WindSpeed":[1]})");
    EXPECT_EQ(s.AmbientTemp, 60);
    EXPECT_EQ(s.WindSpeed, 7.5);
    EXPECT_EQ(module->WeatherCount, 1);
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR Posting Weather WindSpeed (2) =")));
    // The one row is that of Id 1; the failed record with Id 2 leaves none in the mirror.
    EXPECT_EQ(Rows("Weather"), 1);
}

TEST_F(BridgeConditions, TelemetrySampleRecordAndRows)
{
    StartOutput();
    // A comma as the program's separator makes the "$P" check below fail if a number is written by
    // locale, as "187,5".
    SetDecimalSeparator(QLatin1Char(','));
    // The car has to be known first: CarIndex only looks up and gives -1 for a number it does not
    // find, which would be no valid index on the next line.
    Send("Competitor", R"({"Id":501,"RunId":1001,"DriverId":1,"EntrantId":1,"CarNo":"7"})");
    TCompetitorInfo* car = &LiveCompetitors[CarIndex("7")];

    // "$P" off, logging off: the sample only.
    module->Switches.LogTelemetry = false;
    output->ckP = false;
    Send("BaseTelemetry", kSample);
    EXPECT_EQ(car->Telemetry.Speed, 187.5);
    EXPECT_EQ(car->Telemetry.LatAcc, 1.25); // longitudinal, as the record sends it
    EXPECT_EQ(car->Telemetry.LongAcc, -0.5);
    EXPECT_EQ(car->Telemetry.Distance, 1234.5);
    // Milliseconds since midnight, the day dropped: 50605.25 s is 50605250.
    EXPECT_EQ(car->Telemetry.TimeOfDayMs, 50605250);
    EXPECT_EQ(car->Telemetry.Source, QStringLiteral("KESTRA"));
    EXPECT_TRUE(car->Telemetry.DeployActive);
    EXPECT_EQ(Rows("Telemetry"), 0);
    EXPECT_EQ(Rows("TelemetryLog"), 0);
    // Received waits until the client has read every byte written, so an empty list means that no
    // record was sent, not that it is still on its way.
    EXPECT_TRUE(Received("$P").isEmpty());

    // "$P" on: the record, with "." whatever the locale.
    output->ckP = true;
    Send("BaseTelemetry", kSample);
    const QList<QByteArray> p = Received("$P");
    ASSERT_EQ(p.size(), 1);
    // The literals are split after each \xA6 because a hex escape takes in all hex digits that
    // follow: "\xA67" would be read as one character. Altitude, latitude and longitude go out in
    // that order, unlike in the sample, and the two hybrid flags as -1 for true and 0 for false.
    EXPECT_EQ(p[0], QByteArray("$P\xA6" "7\xA6" "14:03:25.250\xA6" "0\xA6" "187.5\xA6" "11250\xA6" "6\xA6" "0\xA6"
                               "98.25\xA6" "-3.5\xA6" "1.25\xA6" "-0.5\xA6" "0.1\xA6" "0\xA6\xA6" "0\xA6" "0\xA6" "0\xA6"
                               "221.4\xA6" "39.795\xA6" "-86.2345\xA6" "55.5\xA6" "-1\xA6" "0"));
    // 23 separators make 24 fields, counting the tag and the empty one.
    EXPECT_EQ(p[0].count('\xA6'), 23);
    SetDecimalSeparator(QLatin1Char('.'));

    // Logging on: one row per car, one log row per message; an unknown car is
    // logged but neither added nor re-served.
    module->Switches.LogTelemetry = true;
    // Drops the record already checked, so that the count below covers only the next three
    // messages.
    client->data.clear();
    Send("TelevisionTelemetry", kSample);
    // replace() changes the array it is called on, so each variant starts from a copy of the
    // constant sample.
    Send("BaseTelemetry", QByteArray(kSample).replace("\"Number\":\"7\"", "\"Number\":\"99\""));
    Send("BaseTelemetry", QByteArray(kSample).replace("\"Speed\":187.5", "\"Speed\":190"));
    // Cars 99 and 7 each have a row although both messages carry the Id "t-1": rows are told apart
    // by series and number, not by Id.
    EXPECT_EQ(Rows("Telemetry"), 2);
    EXPECT_EQ(Rows("TelemetryLog"), 2); // the television kind is not checked: not even logged
    EXPECT_EQ(CarIndex("99"), -1);
    // The one record is car 7's at speed 190; neither the television message nor car 99 produced
    // any.
    EXPECT_EQ(Received("$P").size(), 1);
    lv::Table& row = Mirror("Telemetry");
    ASSERT_TRUE(row.locate(u"SeriesID;Number", {31, QStringLiteral("7")}));
    EXPECT_EQ(row.asDouble(u"Speed"), 190);
    EXPECT_EQ(row.asText(u"Id"), QStringLiteral("t-1"));
    EXPECT_EQ(row.asDouble(u"AccelLongitudal"), 1.25);

    // Without a number only the rows.
    Send("BaseTelemetry", R"({"Id":"t-2","SeriesId":31,"Speed":10})");
    EXPECT_EQ(Rows("TelemetryLog"), 3);
    // The message's speed of 10 reached no car; 190 is still there from the sample before.
    EXPECT_EQ(car->Telemetry.Speed, 190);
}

// On the message thread the car's hybrid state goes into the three hybrid
// columns of both rows, each when its top-level member is there; on this
// thread they stay empty.
TEST_F(BridgeConditions, ThreadedTelemetryWritesTheHybridColumnsFromTheCarsSample)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The closing brace is cut off to append top-level members that contradict "HybridData": 12
    // against 55.5, and both flags reversed. The values found in the columns therefore tell which
    // source they came from.
    const QByteArray sample = QByteArray(kSample).chopped(1) + R"(,"PctRemain":12,"DepolyActive":false,"RegenActive":true})";
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "main thread");
        const QString folder = dir.filePath(threaded ? QStringLiteral("t") : QStringLiteral("m"));
        QDir().mkpath(folder);
        // Each pass gets its own folder and mirror file, so the rows read below cannot stem from
        // the other pass.
        module = std::make_unique<TTestModule>(folder, folder + QStringLiteral("/mirror.abs"));
        module->activeRunId = kRun;
        module->Switches.LogTelemetry = true;
        const int32_t car = FindOrAddCompetitor(QStringLiteral("7"), -1, true);
        // The model is not reset between the passes. Without this, the 187.5 left by the first
        // pass would end the second pass's wait at once.
        LiveCompetitors[car].Telemetry.Speed = 0;
        const QByteArray lines = "*Kestra.Data.BaseTelemetry:" + sample + "\r\n";
        if (threaded) {
            module->mainThread = false;
            module->StartMessageThread();
            module->KestraBridgeClientDataAvailable(lines);
            ASSERT_TRUE(WaitFor([&] { return LiveCompetitors[car].Telemetry.Speed == 187.5; }));
            // The wait shows only that the speed has reached the car. The thread is stopped before
            // the tables are read, so the test does not read them while it may still be writing.
            module->StopMessageThread();
        } else {
            module->Feed(lines);
        }
        EXPECT_EQ(LiveCompetitors[car].Telemetry.PctRemain, 55.5); // the sample takes "HybridData"
        for (const char* table : {"Telemetry", "TelemetryLog"}) {
            lv::Table& row = Mirror(table);
            ASSERT_TRUE(row.first()) << table;
            if (threaded) {
                EXPECT_EQ(row.asDouble(u"HybridRemain"), 55.5) << table;
                EXPECT_TRUE(row.asBool(u"DeployActive")) << table;
                EXPECT_FALSE(row.asBool(u"RegenActive")) << table;
            } else {
                EXPECT_TRUE(row.isNull(u"HybridRemain")) << table;
                EXPECT_TRUE(row.isNull(u"DeployActive")) << table;
            }
        }
    }
}

// Unset names give the fallback letters D/D/U/F. Chassis, engine and tire supplier then replace
// the first, third and fourth with their initials, while the second stays D. The hex text is upper
// case without padding, and -1 shows as the 16 digits of its 64-bit two's complement.
TEST(BridgeTelemetryRecord, EquipmentCodeAndHexTexts)
{
    TCompetitorInfo c;
    EXPECT_EQ(EquipmentCode(c), QStringLiteral("D/D/U/F"));
    c.Chassis = QStringLiteral("Xeno");
    c.Engine = QStringLiteral("Yamo");
    c.TireSupplier = QStringLiteral("Zed");
    EXPECT_EQ(EquipmentCode(c), QStringLiteral("X/D/Y/Z"));
    EXPECT_EQ(EntryHex(0), QStringLiteral("0"));
    EXPECT_EQ(EntryHex(0x2A5), QStringLiteral("2A5"));
    EXPECT_EQ(EntryHex(-1), QStringLiteral("FFFFFFFFFFFFFFFF"));
}
