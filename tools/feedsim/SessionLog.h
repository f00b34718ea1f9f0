#pragma once

// Session log files as the program writes them: the feed lines byte for byte,
// framed by "***" comment lines and "$V¦N¦1¦" marker lines. The simulator writes
// a generated session in that form so that replay and the file server can read it.

#include <string>
#include <string_view>

#include <QString>

namespace lv::feedsim {

class RaceGenerator;

struct LogStamp
{
    std::string title = "Lapvane";
    std::string version;           // empty: this build's version
    std::string server = "127.0.0.1";
    int port = 50005;
    std::string dateTime;          // as the locale shows it; empty: the session's start
};

// "$V¦N¦1¦<code>¦0¦0¦<text> (<server>:<port>) : <title> <version> <date time>" with CR LF.
std::string logMarkerLine(std::string_view sessionCode, std::string_view text, const LogStamp &stamp);

// "*** <text>" with CR LF.
std::string logCommentLine(std::string_view text);

// Writes the whole generated session as a session log file: the "New Session"
// comment, the "Start Log" and "Connected" markers, every feed line and the
// "Close Session" comment. Returns false (with a reason) when the file cannot be written.
bool writeSessionLog(RaceGenerator &generator, const QString &path, QString *error = nullptr);

} // namespace lv::feedsim
