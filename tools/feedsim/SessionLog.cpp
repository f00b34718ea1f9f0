/*
 * Wraps a generated session in comment and marker lines and saves it as one log file. The head
 * goes out first, then the generator streams its records straight into the same file, and the
 * closing comment comes last because its time depends on the end the run has recorded. One stamp
 * feeds the text helpers, so server, title and version agree throughout.
 */
#include "feedsim/SessionLog.h"

#include "feedsim/FeedWriter.h"
#include "feedsim/RaceGenerator.h"

#include <QDateTime>
#include <QSaveFile>

namespace lv::feedsim {

namespace {

std::string serverPart(const LogStamp &stamp)
{
    return " (" + stamp.server + ":" + std::to_string(stamp.port) + ") : ";
}

std::string dateTimeText(int64_t unixTime)
{
    // Formatted in UTC, so the same start time gives the same text in every time zone.
    return QDateTime::fromSecsSinceEpoch(unixTime, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string versionOf(const LogStamp &stamp)
{
    // An empty version falls back to the one set at build time.
    return stamp.version.empty() ? std::string(LAPVANE_FEEDSIM_VERSION) : stamp.version;
}

} // namespace

// The text, server, title, version and time share the last field, after N, 1, the session code, 0
// and 0.
std::string logMarkerLine(std::string_view sessionCode, std::string_view text, const LogStamp &stamp)
{
    std::string line = "$V";
    line += kFieldSeparator;
    line += 'N';
    line += kFieldSeparator;
    line += '1';
    line += kFieldSeparator;
    line.append(sessionCode);
    line += kFieldSeparator;
    line += '0';
    line += kFieldSeparator;
    line += '0';
    line += kFieldSeparator;
    line.append(text);
    line += serverPart(stamp);
    line += stamp.title + " " + versionOf(stamp) + " " + stamp.dateTime;
    line.append(kLineEnd);
    return line;
}

std::string logCommentLine(std::string_view text)
{
    std::string line = "*** ";
    line.append(text);
    line.append(kLineEnd);
    return line;
}

bool writeSessionLog(RaceGenerator &generator, const QString &path, QString *error)
{
    // QSaveFile keeps the output apart until commit(), so a failed run leaves an existing log at
    // this path untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    LogStamp stamp;
    stamp.dateTime = dateTimeText(generator.options().startUnixTime);
    const std::string code = generator.sessionCode();
    const std::string &event = generator.options().eventName;
    const std::string title = stamp.title + " " + versionOf(stamp);

    std::string head = logCommentLine("New Session - " + event + " (" + code + ")" + serverPart(stamp) + title + " @ " + stamp.dateTime);
    head += logMarkerLine(code, "Start Log", stamp);
    head += logMarkerLine(code, "Connected", stamp);
    bool ok = file.write(head.data(), static_cast<qint64>(head.size())) == static_cast<qint64>(head.size());
    if (ok)
        ok = generator.run(file) >= 0;
    if (ok) {
        // Whole seconds only: at 10000 ticks per second, 36005000 ticks add 3600 s and the half
        // second is dropped.
        const int64_t end = generator.options().startUnixTime + generator.truth().endElapsed / generator.ticksPerSecond();
        const std::string tail = logCommentLine("Close Session - " + event + " (" + code + ") " + title + " @ " + dateTimeText(end));
        ok = file.write(tail.data(), static_cast<qint64>(tail.size())) == static_cast<qint64>(tail.size());
    }
    if (!ok) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace lv::feedsim
