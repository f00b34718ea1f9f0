// A second start in the middle of a session: the program joins the feed where
// it stands (a late client first gets the session's opening records). The feed
// is dated years before this computer's clock and stamps its crossings with
// their date-time, so that nothing but the feed's own clock may give the
// session's start: the status grid's "Session" clock must read the session's
// time after both starts, as its green time does.

#include "main/ProgramProcess.h"

#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"

#include <QRegularExpression>

namespace {

using namespace lv::feedsim;

// A clock text of the status grid in seconds ("s", "m:ss" or "h:mm:ss");
// none for anything else (a negative time, days).
std::optional<int> ClockSeconds(const QString& text)
{
    static const QRegularExpression clock(QStringLiteral("^(?:(?:(\\d+):)?(\\d{1,2}):)?(\\d{1,2})$"));
    const QRegularExpressionMatch m = clock.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

class RestartClock : public Program {
protected:
    // The generated race as a session log whose crossings carry their
    // date-time (transponder "-1", microseconds since 1970).
    QString DatedLog(const GeneratorOptions& options)
    {
        RaceGenerator generator(options);
        const QByteArray stream = QByteArray::fromStdString(generator.generateAll());
        const int64_t ticksPerMs = sanitized(options).ticksPerMs;
        QByteArray out;
        for (const QByteArray& line : stream.split('\n')) {
            if (line.isEmpty())
                continue;
            QByteArray l = line;
            if (l.startsWith("$L")) {
                QList<QByteArray> f = l.chopped(1).split('\xA6');
                const int64_t ticks = f[8].toLongLong(nullptr, 16);
                f[5] = "-1";
                f[8] = QByteArray::number(qint64(options.startUnixTime * 1000000 + ticks * 1000 / ticksPerMs), 16).toUpper();
                l = f.join('\xA6') + '\r';
            }
            out += l + '\n';
        }
        const QString path = m_dir.path() + QStringLiteral("/dated.log");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(out);
        return path;
    }

    // One start of the program with a user who waits for the cars, turns the
    // grid's second column to the session clock and ends by File > Exit; the
    // status rows it read, once the clock showed "Session".
    QStringList RunOnce(const QString& driver)
    {
        Env.insert(QStringLiteral("LAPVANE_DRIVE"), QStringLiteral("cars=6;status=3000;then=exit"));
        QProcess* p = Start({}, driver);
        QByteArray output;
        EXPECT_TRUE(WaitFor(
            [&] {
                output += p->readAll();
                return p->state() == QProcess::NotRunning;
            },
            60000))
            << output.toStdString();
        output += p->readAll();
        QStringList rows;
        // Rows from before the feed's first heartbeat have no clock yet.
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("STATUS ") && line.contains("|Session|") && !line.contains(" / 0:00:00|"))
                rows << QString::fromUtf8(line.mid(7).trimmed());
        }
        return rows;
    }
};

TEST_F(RestartClock, SessionClockReadsTheFeedsTimeAfterASecondStart)
{
    const QString driver = QStringLiteral(LAPVANE_BINARY_DIR "/tests/app/lapvane_driven");
    ASSERT_TRUE(QFileInfo::exists(driver));
    // The settings file beside the driver's copy in the test's folder.
    const QString exe = m_dir.path() + QStringLiteral("/lapvane_driven");
    ASSERT_TRUE(QFile::copy(driver, exe));

    GeneratorOptions options;
    options.cars = 6;
    options.sections = 3;
    options.durationHours = 0.5;
    options.weather = false;
    options.yellowFlag = false;
    options.startUnixTime = 1560600000; // June 2019
    FeedServer server;
    ASSERT_TRUE(server.setLogFile(DatedLog(options), 20));
    ASSERT_TRUE(server.start());
    PointAtServer(m_dir.path(), server.port(), QStringLiteral("lapvane_driven"));

    // The second start first gets the session's opening records, whose heartbeat
    // is the session's first (a busy machine may show it before the live ones
    // come): its clock runs on from there and ends past where the first start's
    // ended.
    int lastOfFirst = -1;
    for (const char* start : {"first start", "second start"}) {
        SCOPED_TRACE(start);
        const QStringList rows = RunOnce(exe);
        ASSERT_FALSE(rows.isEmpty()) << "no reading of the session clock";
        int previous = -1;
        for (const QString& row : rows) {
            // "Time|Session|To Go|Green|Yellow|Red / <values>"
            const QStringList values = row.section(QStringLiteral(" / "), 1).split(QLatin1Char('|'));
            ASSERT_EQ(values.size(), 6) << row.toStdString();
            const std::optional<int> session = ClockSeconds(values[1]);
            const std::optional<int> green = ClockSeconds(values[3]);
            ASSERT_TRUE(session && green) << row.toStdString();
            // Green from the start: the green time is the session's time.
            EXPECT_LE(std::abs(*session - *green), 2) << row.toStdString();
            EXPECT_GE(*session, previous) << row.toStdString();
            previous = *session;
        }
        EXPECT_GT(previous, lastOfFirst) << rows.last().toStdString();
        lastOfFirst = previous;
    }
}

} // namespace
