// The live lap CSV's lines as pure functions of a car, a lap, the session
// and the track; and the writer's files.

#include "main/LiveCsv.h"
#include "model/Records.h"
#include "util/DecimalSeparatorGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

TSectionData Section(const char* name, const char* type, double length = 0)
{
    TSectionData s;
    s.Name = QString::fromLatin1(name);
    s.SectionType = QString::fromLatin1(type);
    s.Length = length;
    return s;
}

struct Fixture {
    TSessionInfo session;
    TTrackData track;
    TCompetitorInfo car;
    TLiveCsvOptions options;

    // A metric road race at 0.1 ms ticks: S1, T1 (a 0.1 mile trap) and LAP.
    Fixture()
    {
        session.RunType = QStringLiteral("R");
        session.TimeResolution = 10;
        session.NullTime = 3;
        session.TrackLength = 2.5;
        session.Metric = true;
        track.Venue = QStringLiteral("R");
        track.IsOval = false;
        track.ControlLine = QStringLiteral("SF");
        track.PitControlLine = QStringLiteral("SFP");
        track.Sections.append(Section("S1", "S"));
        track.Sections.append(Section("T1", "T", 0.1));
        track.Sections.append(Section("LAP", "L"));
        car.CarNumber = QStringLiteral("7");
        car.FirstName = QStringLiteral("Ann");
        car.LapTimes.setLength(3);
        for (int k = 0; k < 3; ++k) {
            TLapTimes& lap = car.LapTimes[k];
            lap.LapTime = 900000; // 90 s
            lap.ElapsedTime = int64_t(k) * 900000;
            lap.TrackStatus = QStringLiteral("G");
            lap.OTRemain = 100 - 10 * k;
            lap.TireType = QStringLiteral("P");
            lap.TrackTemp = 95;
            lap.AmbTemp = 77;
            lap.Humidity = 0.5;
            lap.Pressure = 30;
            lap.WindSpeed = 10;
            lap.WindDirection = QStringLiteral("NW");
            lap.Sections.setLength(3);
            lap.Sections[0].SectionTime = 312345; // 31.2345 s
            lap.Sections[1].SectionTime = 10000;  // 1 s over 0.1 mile
            lap.Sections[2].SectionTime = 900000;
        }
    }
    QStringList columns() const { return LiveCSVColumns(track, session, options); }
    QStringList fields(int k) const { return CSVFields(car, k, session, track, options); }
    QString line(int k) const { return CSVLine(car, k, session, track, options); }
};

} // namespace

TEST(LiveCsv, MetricRoadRaceHeaderAndSpeeds)
{
    Fixture f;
    EXPECT_EQ(LiveCSVHeader(f.columns()),
              QStringLiteral("\"Car\",\"Driver Name\",\"Lap\",\"LapTime\",\"MPH\",\"S1\",\"T1\",\"Status\",\"TOD\",\"TIRE\","
                             "\"OT Remain\",\"OT Used\",\"TrackTemp\",\"AmbTemp\",\"Humidity\",\"AtmPressure\","
                             "\"WindSpeed\",\"WindDirection\""));
    const QStringList fields = f.fields(1);
    ASSERT_EQ(fields.size(), f.columns().size());
    EXPECT_EQ(fields[0], QStringLiteral("\"7\""));
    EXPECT_EQ(fields[2], QStringLiteral("1"));
    EXPECT_EQ(fields[3], QStringLiteral("90.000"));
    // 2.5 miles in 90 s: 100 mph = 160.934 km/h (the column keeps its name).
    EXPECT_EQ(fields[4], QStringLiteral("160.934"));
    EXPECT_EQ(fields[5], QStringLiteral("31.235")); // the session's 3 decimals
    EXPECT_EQ(fields[6], QStringLiteral("579.364")); // 0.1 mile in 1 s: 360 mph = 579.364 km/h
    EXPECT_EQ(fields[7], QString());                 // green, no pit
    EXPECT_EQ(fields[10], QStringLiteral("90"));     // OT Remain
    EXPECT_EQ(fields[11], QStringLiteral("10"));     // OT Used since lap 0
    EXPECT_EQ(fields[12], QStringLiteral("35"));     // 95 °F
    EXPECT_EQ(fields[13], QStringLiteral("25"));     // 77 °F
    EXPECT_EQ(fields[14], QStringLiteral("50"));
    EXPECT_EQ(fields[15], QStringLiteral("101.59")); // 30 inHg in kPa
    EXPECT_EQ(fields[16], QStringLiteral("16"));     // 10 mph in km/h
    EXPECT_EQ(fields[17], QStringLiteral("NW"));
    // Lap 0 has no OT Used.
    EXPECT_EQ(f.fields(0)[11], QString());
}

TEST(LiveCsv, ColumnsFollowTrackSessionAndBasicCsv)
{
    struct Case {
        const char* what;
        bool oval;
        const char* runType;
        bool basic;
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"oval race", true, "R", false, {}, {"TIRE", "OT Remain", "OT Used"}},
        {"road practice", false, "P", false, {"TIRE"}, {"OT Remain", "OT Used"}},
        {"road qualifying", false, "Q", false, {"TIRE"}, {"OT Remain"}},
        {"basic csv", false, "R", true, {"S1", "T1", "SP2"}, {"P1"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.track.IsOval = c.oval;
        f.session.RunType = QString::fromLatin1(c.runType);
        f.options.BasicCSV = c.basic;
        f.track.Sections.insert(2, Section("P1", "SP"));
        f.track.Sections.insert(3, Section("SP2", "S"));
        const QStringList columns = f.columns();
        for (const QString& name : c.present)
            EXPECT_TRUE(columns.contains(name)) << c.what << " " << name.toStdString();
        for (const QString& name : c.absent)
            EXPECT_FALSE(columns.contains(name)) << c.what << " " << name.toStdString();
        if (!c.basic)
            EXPECT_TRUE(columns.contains(QStringLiteral("P1"))) << c.what;
        // The lines have the header's columns (the lap lists only three sections).
        EXPECT_EQ(f.fields(2).size(), columns.size()) << c.what;
    }
}

TEST(LiveCsv, StatusOfYellowPitAndGreenLaps)
{
    Fixture f;
    f.car.LapTimes[1].TrackStatus = QStringLiteral("Y");
    f.car.LapTimes[1].LapStatus = QStringLiteral("in pit");
    EXPECT_EQ(f.fields(1)[7], QStringLiteral("\"YP\""));
    f.car.LapTimes[1].LapStatus.clear();
    f.car.LapTimes[1].Sections[2].Status = QStringLiteral("In Pit");
    EXPECT_EQ(f.fields(1)[7], QStringLiteral("\"YP\""));
    // "P" on a section counts only where the pit control line is the control line.
    f.car.LapTimes[1].Sections[2].Status = QStringLiteral("P");
    EXPECT_EQ(f.fields(1)[7], QStringLiteral("\"Y\""));
    f.track.PitControlLine = f.track.ControlLine;
    EXPECT_EQ(f.fields(1)[7], QStringLiteral("\"YP\""));
    // A green lap: an empty field between the last section and TOD.
    EXPECT_TRUE(f.line(2).contains(QStringLiteral("579.364,,"))) << f.line(2).toStdString();
}

TEST(LiveCsv, ZeroTimesAndQuotes)
{
    Fixture f;
    f.car.LapTimes[0].LapTime = 0;
    f.car.LapTimes[0].Sections[0].SectionTime = 3600 * 10000; // exactly an hour
    f.car.LapTimes[0].Sections.setLength(1);                    // T1 missing
    f.car.FirstName = QStringLiteral("Ann \"Fast\" Lee");
    const QStringList fields = f.fields(0);
    EXPECT_EQ(fields[1], QStringLiteral("\"Ann \"\"Fast\"\" Lee\""));
    EXPECT_EQ(fields[4], QStringLiteral("\"n/a\""));
    EXPECT_EQ(fields[5], QStringLiteral("0.000"));
    EXPECT_EQ(fields[6], QStringLiteral("0.000"));
    // A lap the car does not have gives a line of the same shape.
    EXPECT_EQ(f.fields(9).size(), f.columns().size());
}

TEST(LiveCsv, CommaDecimalSeparatorKeepsTheColumns)
{
    DecimalSeparatorGuard comma(QLatin1Char(','));
    Fixture f;
    const QString line = f.line(1);
    EXPECT_TRUE(line.contains(QStringLiteral("\"90,000\""))) << line.toStdString();
    // Parsed as CSV, the line has as many fields as the header.
    int fields = 1;
    bool inQuotes = false;
    for (QChar ch : line) {
        if (ch == u'"')
            inQuotes = !inQuotes;
        else if (ch == u',' && !inQuotes)
            ++fields;
    }
    EXPECT_EQ(fields, f.columns().size());
}

// The line the writer builds field by field into one text is the plain
// line, over random cars, laps, sessions, tracks and separators.
TEST(LiveCsv, AppendedLineIsThePlainLine)
{
    const unsigned seed = qEnvironmentVariableIsSet("LV_TEST_SEED") ? unsigned(qEnvironmentVariableIntValue("LV_TEST_SEED"))
                                                                    : std::random_device {}();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    auto real = [&random](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const QString texts[] = {QString(), QStringLiteral("7"), QStringLiteral("Zoë \"Z\" Ölund"), QStringLiteral("a,b"),
                             QStringLiteral("IN PIT"), QStringLiteral("in pit"), QStringLiteral("P"), QStringLiteral("Y"),
                             QStringLiteral("G"), QStringLiteral("line\r\nbreak"), QStringLiteral("  ")};
    auto text = [&] { return texts[pick(int(std::size(texts)))]; };
    const QChar separators[] = {u'.', u','};
    for (int round = 0; round < 300; ++round) {
        DecimalSeparatorGuard separator(separators[pick(2)]);
        Fixture f;
        f.session.RunType = pick(2) ? QStringLiteral("R") : QStringLiteral("P");
        f.session.Metric = pick(2);
        f.session.TimeResolution = pick(3) == 0 ? 1 : 10;
        f.session.NullTime = pick(5);
        f.session.StartTime = pick(1000000000);
        f.session.TrackLength = real(0, 5);
        f.track.IsOval = pick(3) == 0;
        f.track.PitControlLine = pick(2) ? f.track.ControlLine : QStringLiteral("SFP");
        f.track.Sections.setLength(0);
        const char* types[] = {"S", "T", "P", "ST", "PT", "L"};
        for (int i = pick(8); i > 0; --i)
            f.track.Sections.append(Section(pick(6) ? "S2" : "LAP", types[pick(6)], pick(3) ? real(0, 1) : 0));
        f.options.BasicCSV = pick(2);
        f.options.LiveSectionsDigits = pick(6) - 1;
        f.car.CarNumber = text();
        f.car.FirstName = text();
        const int laps = pick(4);
        f.car.LapTimes.setLength(laps);
        for (int k = 0; k < laps; ++k) {
            TLapTimes& lap = f.car.LapTimes[k];
            lap.LapTime = pick(4) ? pick(4000000) - 1000 : 36000000;
            lap.ElapsedTime = int64_t(pick(1 << 30)) * (pick(2) ? 1 : -1);
            lap.TrackStatus = text();
            lap.LapStatus = text();
            lap.OTRemain = pick(200) - 20;
            lap.TireType = text();
            lap.WindDirection = text();
            lap.TrackTemp = real(-50, 200);
            lap.AmbTemp = pick(10) ? real(-50, 200) : 1e15;
            lap.Humidity = real(0, 1);
            lap.Pressure = real(0, 40);
            lap.WindSpeed = real(0, 100);
            lap.Sections.setLength(pick(8));
            for (TSectionTimes& section : lap.Sections) {
                section.SectionTime = pick(4) ? pick(2000000) : (pick(2) ? 0 : 36000000);
                section.Status = text();
            }
        }
        for (int k = -1; k <= laps; ++k) {
            QString line = QStringLiteral("kept");
            line.resize(0);
            AppendCSVLine(line, f.car, k, f.session, f.track, f.options);
            ASSERT_EQ(line, f.line(k)) << round << " lap " << k;
        }
    }
}

TEST(LiveCsv, WriterKeepsTheFileHeaderAndTellsAFailureOnce)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    Fixture f;
    f.session.EventName = QStringLiteral("Cup: 24h");
    f.session.RunName = QStringLiteral("Race");
    QStringList told;
    TLiveCsvWriter writer;
    writer.Announce = [&told](const QString& text) { told << text; };
    const QDate day(2026, 12, 15);
    ASSERT_TRUE(writer.WriteLiveCSV(f.car, 0, folder, f.session, f.track, f.options, day));
    // A section more on the track: the file keeps its header's columns.
    f.track.Sections.insert(1, Section("S2", "S"));
    ASSERT_TRUE(writer.WriteLiveCSV(f.car, 1, folder, f.session, f.track, f.options, day));
    // Another writer (the program started again, once the first one's lines
    // were written) goes on without a second header.
    writer.Flush();
    TLiveCsvWriter again;
    ASSERT_TRUE(again.WriteLiveCSV(f.car, 2, folder, f.session, f.track, f.options, day));
    again.Flush();

    const QString name = LiveCSVFileName(folder, f.session, day);
    EXPECT_EQ(name, folder + QStringLiteral("Cup_ 24h-Race_R_2026-12-15_live.csv"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 5); // header, three laps, the end
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i].endsWith('\r'));
        EXPECT_EQ(lines[i].count(','), lines[0].count(',')) << i;
    }
    EXPECT_TRUE(lines[0].startsWith("\"Car\""));
    EXPECT_FALSE(lines[0].contains("S2"));

    // A folder that cannot be written: told once, each lap still answered.
    const QString missing = folder + QStringLiteral("no/such/folder/");
    EXPECT_FALSE(writer.WriteLiveCSV(f.car, 0, missing, f.session, f.track, f.options, day));
    EXPECT_FALSE(writer.WriteLiveCSV(f.car, 1, missing, f.session, f.track, f.options, day));
    EXPECT_EQ(told.size(), 1);
}

// The writer keeps its file open between laps: each line is in the file once
// written (at once for the plain writer, after Flush for the one whose thread
// writes), and a file deleted or moved aside is begun afresh, with its
// header, at the next lap.
TEST(LiveCsv, EachLineIsOnDiskAndARemovedFileStartsAgain)
{
    for (const bool onThread : {true, false}) {
        SCOPED_TRACE(onThread ? "written on a thread" : "written at once");
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        Fixture f;
        const QDate day(2026, 12, 15);
        const QString name = LiveCSVFileName(folder, f.session, day);
        TLiveCsvWriter writer;
        writer.WriteOnThread = onThread;
        auto lines = [&name, &writer, onThread] {
            if (onThread)
                writer.Flush();
            QFile file(name);
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
        };
        ASSERT_TRUE(writer.WriteLiveCSV(f.car, 0, folder, f.session, f.track, f.options, day));
        EXPECT_EQ(lines(), 2);
        ASSERT_TRUE(writer.WriteLiveCSV(f.car, 1, folder, f.session, f.track, f.options, day));
        EXPECT_EQ(lines(), 3);

        ASSERT_TRUE(QFile::rename(name, folder + QStringLiteral("copied.csv")));
        ASSERT_TRUE(writer.WriteLiveCSV(f.car, 2, folder, f.session, f.track, f.options, day));
        EXPECT_EQ(lines(), 2);
        ASSERT_TRUE(QFile::remove(name));
        ASSERT_TRUE(writer.WriteLiveCSV(f.car, 3, folder, f.session, f.track, f.options, day));
        EXPECT_EQ(lines(), 2);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readLine().startsWith("\"Car\""));
        // Nothing was written to the file moved aside after it moved.
        QFile moved(folder + QStringLiteral("copied.csv"));
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll().count('\n'), 3);

        writer.Close();
        ASSERT_TRUE(writer.WriteLiveCSV(f.car, 4, folder, f.session, f.track, f.options, day));
        EXPECT_EQ(lines(), 3);
    }
}

// A file whose writes fail (a full disk): the plain writer answers the lap
// with false, the threaded one tells it at the next lap or flush; either tells
// it once, and the laps go on being answered.
TEST(LiveCsv, AFullDiskIsToldOnce)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    for (const bool onThread : {true, false}) {
        SCOPED_TRACE(onThread ? "written on a thread" : "written at once");
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        Fixture f;
        const QDate day(2026, 12, 15);
        const QString name = LiveCSVFileName(folder, f.session, day);
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), name));
        QStringList told;
        TLiveCsvWriter writer;
        writer.WriteOnThread = onThread;
        writer.Announce = [&told](const QString& text) { told << text; };
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(writer.WriteLiveCSV(f.car, k, folder, f.session, f.track, f.options, day), onThread) << k;
        writer.Flush();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("AutoSave CSV: cannot write "))) << told[0].toStdString();
    }
}

// The writer on a thread leaves every file as the plain writer does, over a
// random run of laps, days, files moved aside or removed and closes.
TEST(LiveCsv, ThreadedWriterWritesWhatThePlainOneWrites)
{
    const unsigned seed = qEnvironmentVariableIsSet("LV_TEST_SEED") ? unsigned(qEnvironmentVariableIntValue("LV_TEST_SEED"))
                                                                    : std::random_device {}();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    QTemporaryDir dirs[2];
    TLiveCsvWriter writers[2];
    writers[1].WriteOnThread = false;
    Fixture f;
    QDate day(2026, 12, 15);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int step = 0; step < 400; ++step) {
        const int what = pick(40);
        if (what == 0) {
            day = day.addDays(1);
            continue;
        }
        if (what == 1)
            f.session.RunName = QStringLiteral("Run %1").arg(pick(3));
        for (int w = 0; w < 2; ++w) {
            const QString folder = dirs[w].path() + QLatin1Char('/');
            const QString name = LiveCSVFileName(folder, f.session, day);
            if (what == 2) {
                QFile::remove(folder + QStringLiteral("aside.csv"));
                QFile::rename(name, folder + QStringLiteral("aside.csv"));
            } else if (what == 3) {
                QFile::remove(name);
            } else if (what == 4) {
                writers[w].Close();
            } else {
                f.car.FirstName = QStringLiteral("Driver %1").arg(what % 5);
                EXPECT_TRUE(writers[w].WriteLiveCSV(f.car, what % 3, folder, f.session, f.track, f.options, day));
            }
            // What another program reads or moves must already be in the file.
            if (what == 2 || what == 3)
                writers[w].Flush();
        }
    }
    writers[0].Flush();
    QStringList names[2];
    for (int w = 0; w < 2; ++w)
        names[w] = QDir(dirs[w].path()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names[0], names[1]);
    EXPECT_GT(names[0].size(), 1);
    for (const QString& name : names[0]) {
        QFile a(dirs[0].path() + QLatin1Char('/') + name);
        QFile b(dirs[1].path() + QLatin1Char('/') + name);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(a.readAll() == b.readAll()) << name.toStdString();
    }
}
