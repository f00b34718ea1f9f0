// Generated sessions with telemetry, weather and qualifying records, served on
// loopback, received by the input thread and decoded by the processing loop:
// what the model and the database hold is compared with the stream itself and
// with the generator's ground truth.

#include "FeedTestSupport.h"

#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/SessionLog.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"

#include <QFile>
#include <QMutexLocker>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace lv::feedsim;

using Fields = std::vector<std::string>;

Fields Split(const std::string& line)
{
    Fields f;
    size_t start = 0;
    for (;;) {
        const size_t sep = line.find('\xA6', start);
        f.push_back(line.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos)
            return f;
        start = sep + 1;
    }
}

// Every record of the stream by letter, each cut into its fields (f1 at index 0).
std::map<char, std::vector<Fields>> Records(const std::string& stream)
{
    std::map<char, std::vector<Fields>> out;
    size_t start = 0;
    while (start < stream.size()) {
        size_t end = stream.find("\r\n", start);
        if (end == std::string::npos)
            end = stream.size();
        const std::string line = stream.substr(start, end - start);
        if (line.size() > 2 && line[0] == '$')
            out[line[1]].push_back(Split(line));
        start = end + 2;
    }
    return out;
}

double Num(const std::string& text)
{
    return std::stod(text);
}

int64_t Hex(const std::string& text)
{
    return int64_t(int32_t(std::stoul(text, nullptr, 16)));
}

int64_t CountRows(const char* table, lv::Database* db)
{
    lv::Statement st = db->prepare(QStringLiteral("SELECT COUNT(*) FROM ") + lv::sqlQuoteIdentifier(QString::fromLatin1(table)));
    return st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
}

class SimRecords : public InputFeedTest {
protected:
    void SetUp() override
    {
        InputFeedTest::SetUp();
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("sim.abs"), true));
    }
    void TearDown() override
    {
        LogTelemetry = false;
        CloseSessionDatabases();
        WeatherLogFile.close();
        InputFeedTest::TearDown();
    }

    // Serves the session paced at `speed` times real time and decodes it as it
    // arrives, the way the 125 ms timer would; true when all of it arrived.
    bool Run(const GeneratorOptions& options, double speed, size_t streamSize)
    {
        FeedServer server;
        server.setGenerator(options, speed);
        if (!server.start())
            return false;
        TInputThread thread;
        thread.SetPrimary(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        thread.PassIntervalMs = 20;
        // A slow run (sanitizers, a loaded machine) must not count as a silent server.
        thread.IdleTimeout = 100;
        TFeedProcessor processor(gear);
        processor.SetInputThread(&thread);
        qsizetype received = 0;
        QObject receiver;
        QObject::connect(&thread, &TInputThread::LinesReceived, &receiver,
                         [&received](const QByteArray& lines) { received += lines.size(); });
        thread.Resume();
        const bool all = WaitFor(
            [&] {
                processor.ProcessInputTimer();
                return received >= qsizetype(streamSize);
            },
            60000);
        thread.Stop();
        for (int i = 0; i < 100000 && InputBuffer.size() >= 5; ++i)
            processor.ProcessInput();
        CommitSessionDatabase();
        return all;
    }

    const TCompetitorInfo* Car(const std::string& number)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromStdString(number), -1, false, -1, -1, false);
        return i >= 0 ? &LiveCompetitors[i] : nullptr;
    }
};

// Every car's samples at 10 Hz and a weather sample every 10 s: the latest
// sample of each car is its last record, every record reached the car's log
// and the Telemetry table, and the weather is the last sample's.
TEST_F(SimRecords, TelemetryAndWeatherThroughTheConnection)
{
    GeneratorOptions options;
    options.cars = 3;
    options.sections = 3;
    options.durationHours = 60.0 / 3600.0;
    options.telemetry = true;
    options.telemetryHz = 10;
    options.telemetryServerStatus = 0; // a source of neither kind the table knows
    options.weatherIntervalSec = 10;
    options.seed = 11;
    RaceGenerator reference(options);
    const std::string stream = reference.generateAll();
    const auto records = Records(stream);
    ASSERT_GT(records.at('P').size(), 1000u);

    LogTelemetry = true;
    ASSERT_TRUE(Run(options, 20.0, stream.size()));

    std::map<std::string, int64_t> perCar;
    std::map<std::string, const Fields*> last;
    for (const Fields& f : records.at('P')) {
        ++perCar[f[1]];
        last[f[1]] = &f;
    }
    ASSERT_EQ(perCar.size(), size_t(options.cars));
    for (const auto& [number, count] : perCar) {
        SCOPED_TRACE(number);
        const TCompetitorInfo* c = Car(number);
        ASSERT_TRUE(c);
        const Fields& f = *last[number];
        ASSERT_EQ(f.size(), 37u);
        const TTelemetryData& s = c->Telemetry;
        EXPECT_EQ(s.SampleCount, count);
        EXPECT_EQ(s.TimeOfDayMs, Num(f[2]));
        EXPECT_EQ(s.Distance, Num(f[3]));
        EXPECT_EQ(s.Speed, Num(f[4]));
        EXPECT_EQ(s.RPM, Num(f[5]));
        EXPECT_EQ(s.Steering, Num(f[9]));
        EXPECT_EQ(s.RRT, Num(f[17]));
        EXPECT_EQ(s.GPSLatitude, Num(f[35]));
        EXPECT_EQ(s.GPSLongitude, Num(f[36]));
        EXPECT_EQ(s.TyreType, QString::fromStdString(f[29]));
        EXPECT_EQ(s.Source, QStringLiteral("TVTelem"));
        EXPECT_GT(s.MaxSpeed, 0.0);
        const int32_t idx = int32_t(c - &LiveCompetitors[0]);
        ASSERT_GT(TelemetryLogs.length(), idx);
        EXPECT_EQ(TelemetryLogs[idx].Count, count);
        EXPECT_LT(TelemetryLogs[idx].Samples.length(), gear.MaxTelemSize);
        EXPECT_EQ(TelemetryLogs[idx].Samples[int32_t(count - 1)].Speed, s.Speed);
    }
    EXPECT_TRUE(gear.PiTelemetrySeen);
    EXPECT_EQ(CountRows("Telemetry", dbSession), int64_t(records.at('P').size()));

    // Weather: one row and one log line per sample; the session holds the last.
    const std::vector<Fields>& weather = records.at('W');
    ASSERT_GE(weather.size(), 6u);
    EXPECT_EQ(CountRows("Weather", dbWeather), int64_t(weather.size()));
    const Fields& w = weather.back();
    const TSessionInfo& s = LiveSessionInfo;
    EXPECT_EQ(s.AmbientTemp, double(Hex(w[5])));
    EXPECT_DOUBLE_EQ(s.Humidity, Hex(w[6]) / 100.0);
    EXPECT_DOUBLE_EQ(s.Pressure, Hex(w[7]) / 100.0);
    EXPECT_EQ(s.WindSpeed, double(Hex(w[8])));
    EXPECT_EQ(s.HeatIndex, double(Hex(w[15])));
    EXPECT_EQ(s.DewPoint, double(Hex(w[16])));
    const int32_t sf = GetTimeLineIndex(QString::fromStdString(w[11]), false);
    ASSERT_GE(sf, 0);
    EXPECT_DOUBLE_EQ(LiveTrackData.TimeLines[sf].TrackTemp, Hex(w[12]) / 100.0);
    EXPECT_DOUBLE_EQ(s.TrackTemp, (Hex(w[12]) + Hex(w[14])) / 200.0 * 9.0 / 5.0 + 32.0);
    QFile log(WeatherLogFile.fileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("\r\n"), qsizetype(weather.size()) + 1); // with the banner
}

// The qualifying variant: each car's standing follows its last "$Q", its best
// lap and its attempt's laps are the ground truth, and its Session row is kept.
TEST_F(SimRecords, QualifyingThroughTheConnection)
{
    GeneratorOptions options;
    options.cars = 4;
    options.sections = 3;
    options.session = SessionType::Qualifying;
    options.durationHours = 0.1;
    options.baseLapMs = 30000;
    options.weather = false;
    options.seed = 5;
    RaceGenerator reference(options);
    const std::string stream = reference.generateAll();
    const auto records = Records(stream);
    const GroundTruth& truth = reference.truth();
    ASSERT_GT(records.at('Q').size(), 20u);

    ASSERT_TRUE(Run(options, 0, stream.size()));
    EXPECT_EQ(LiveSessionInfo.RunType, QStringLiteral("Q"));

    std::map<std::string, const Fields*> last;
    for (const Fields& f : records.at('Q'))
        last[f[29]] = &f;
    for (const CarTruth& truthCar : truth.cars) {
        SCOPED_TRACE(truthCar.number);
        const TCompetitorInfo* c = Car(truthCar.number);
        ASSERT_TRUE(c);
        ASSERT_TRUE(last.count(truthCar.number));
        const Fields& f = *last[truthCar.number];
        EXPECT_EQ(c->BestLapTime, truthCar.bestLapTime);
        EXPECT_EQ(c->QTime, truthCar.bestLapTime);
        EXPECT_EQ(c->QualifyingRank, Hex(f[8]));
        EXPECT_EQ(c->QLaps, int32_t(truthCar.laps.size()));
        ASSERT_EQ(c->QualifyingLaps.length(), 5);
        for (size_t i = 0; i < 5 && i < truthCar.laps.size(); ++i)
            EXPECT_EQ(c->QualifyingLaps[int32_t(i)].LapTime, truthCar.laps[i].lapTime) << "lap " << i;
        EXPECT_EQ(c->QStatus, truthCar.finished ? QStringLiteral("Single Lap") : QStringLiteral("Qualifying"));
        EXPECT_EQ(c->TeamName, QString::fromStdString(truthCar.team));
        EXPECT_EQ(c->QualID, int32_t(Hex(f[51])));
        const int32_t idx = int32_t(c - &LiveCompetitors[0]);
        ASSERT_GT(Scoreboards[2].length(), c->QualifyingRank);

        lv::Statement st = dbSession->prepare(
            QStringLiteral("SELECT \"QTime\", \"QRank\", \"QStatus\" FROM \"Session\" WHERE \"Number\" = ?1"));
        st.bindText(1, c->CarNumber);
        ASSERT_EQ(st.step(), lv::Statement::Row);
        EXPECT_EQ(st.int64Value(0), truthCar.bestLapTime);
        EXPECT_EQ(st.intValue(1), c->QualifyingRank);
        EXPECT_EQ(st.intValue(2), truthCar.finished ? 201 : 100);
        EXPECT_EQ(st.step(), lv::Statement::Done);
        Q_UNUSED(idx);
    }
}

} // namespace
