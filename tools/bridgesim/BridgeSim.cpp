/*
 * Builds timing data as lines of text, each a typed JSON object, and serves them over TCP to
 * clients that send commands. objectsFromSession makes the lines from a generated race and
 * objectsFromLog takes them from a recorded log; both group them by upper-case kind and fill a
 * separate live list. BridgeSimServer answers refresh commands from the groups and, once a client
 * subscribes, feeds it the live list a few lines per timer tick. Unread input, stream position and
 * waiting ticks are kept per socket and must be dropped together when a client goes.
 */
#include "bridgesim/BridgeSim.h"

#include <QDateTime>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace lv::bridgesim {

namespace {

QByteArray escaped(const std::string &text)
{
    QByteArray out;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// One JSON object, members in the order added.
class Obj
{
public:
    Obj &num(const char *name, double v)
    {
        key(name);
        m_text += QByteArray::number(v, 'g', 17);
        return *this;
    }
    Obj &integer(const char *name, int64_t v)
    {
        key(name);
        m_text += QByteArray::number(qlonglong(v));
        return *this;
    }
    Obj &str(const char *name, const std::string &v)
    {
        key(name);
        m_text += '"' + escaped(v) + '"';
        return *this;
    }
    Obj &boolean(const char *name, bool v)
    {
        key(name);
        m_text += v ? "true" : "false";
        return *this;
    }
    // A value already in JSON (an array or object).
    Obj &raw(const char *name, const std::string &json)
    {
        key(name);
        m_text += QByteArray::fromStdString(json);
        return *this;
    }
    Obj &object(const char *name, const Obj &inner)
    {
        key(name);
        m_text += inner.text();
        return *this;
    }
    Obj &integers(const char *name, std::initializer_list<int64_t> values)
    {
        key(name);
        m_text += '[';
        bool first = true;
        for (const int64_t v : values) {
            if (!first)
                m_text += ',';
            m_text += QByteArray::number(qlonglong(v));
            first = false;
        }
        m_text += ']';
        return *this;
    }
    QByteArray text() const { return '{' + m_text + '}'; }

private:
    // m_text holds the members without the outer braces, which text() adds. An empty m_text
    // therefore marks the first member, and later ones get a comma in front, as in
    // {"Id":1,"Name":"A"}. Names are not escaped, so they must hold no quote or backslash.
    void key(const char *name)
    {
        if (!m_text.isEmpty())
            m_text += ',';
        m_text += '"' + QByteArray(name) + "\":";
    }
    QByteArray m_text;
};

// Gives for example *Kestra.Data.Event:{...} and a line end. objectsFromLog relies on this shape:
// a mark of * or +, then two dots, then the type up to the colon.
QByteArray objectLine(const char *type, char mark, const Obj &obj)
{
    return QByteArray(1, mark) + "Kestra.Data." + type + ':' + obj.text() + "\r\n";
}

// The first object of a kind enters its kind in kinds and its type name in objectTypes, so the two
// lists match index by index. Later objects only add a line under byKind. A full refresh sends the
// kinds in this order, so the order of the add() calls decides what a client receives first.
void add(BridgeObjects &o, const char *type, char mark, const Obj &obj)
{
    const QByteArray kind = refreshKind(type);
    if (!o.byKind.contains(kind)) {
        o.kinds.append(kind);
        o.objectTypes.append(QByteArray(type));
    }
    o.byKind[kind].append(objectLine(type, mark, obj));
}

// The bridge's instants: 100 ns since 1970.
int64_t instant(int64_t unixSeconds, int64_t ticks, int64_t ticksPerSecond)
{
    // 10000000 / ticksPerSecond is the number of 100 ns units in a tick and must divide evenly.
    // With 10000 ticks a second it is 1000, so second 2 and 5 ticks give 20005000.
    return unixSeconds * 10000000 + ticks * (10000000 / ticksPerSecond);
}

// A session elapsed time as the bridge writes it: "h:mm:ss" and the tick's decimals.
std::string elapsedText(int64_t ticks, int64_t ticksPerSecond)
{
    // There are as many decimals as ticksPerSecond has zeros, which must be a power of ten. At
    // 10000 ticks a second 37230005 ticks are 3723 s and 5 ticks, written 1:02:03.0005. Without
    // the padding the 5 would read as half a second. One tick a second gives no fraction.
    const int64_t seconds = ticks / ticksPerSecond;
    std::string frac = std::to_string(ticks % ticksPerSecond);
    int digits = 0;
    for (int64_t t = ticksPerSecond; t > 1; t /= 10)
        ++digits;
    frac.insert(0, size_t(std::max<int>(0, digits - int(frac.size()))), '0');
    char head[32];
    std::snprintf(head, sizeof head, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return digits > 0 ? std::string(head) + "." + frac : std::string(head);
}

// The Kestra flag state of a feed flag letter.
int flagState(char letter)
{
    // Only G, Y and R give 0 to 2. runAt tests for that range before it uses a state as an index
    // into its arrays of three.
    switch (letter) {
    case 'G': return 0;
    case 'Y': return 1;
    case 'R': return 2;
    case 'W': return 3;
    case 'K': return 4;
    default: return 6;
    }
}

// The feed's records, each cut into its fields at "\xA6".
std::vector<std::vector<std::string>> feedRecords(const std::string &feed)
{
    // A record is a line that starts with $, one more character and the separator; other lines are
    // dropped. Empty fields are kept so that positions stay fixed: with | for the separator,
    // $L|7||2 gives four fields, the third empty. A last line without a newline still counts.
    std::vector<std::vector<std::string>> records;
    size_t at = 0;
    while (at < feed.size()) {
        size_t end = feed.find('\n', at);
        if (end == std::string::npos)
            end = feed.size();
        const std::string_view record(feed.data() + at, end - at);
        at = end + 1;
        if (record.size() < 3 || record[0] != '$' || record[2] != '\xA6')
            continue;
        std::vector<std::string> f;
        size_t from = 0;
        for (;;) {
            const size_t cut = record.find('\xA6', from);
            std::string field(record.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from));
            if (!field.empty() && field.back() == '\r')
                field.pop_back();
            f.push_back(field);
            if (cut == std::string_view::npos)
                break;
            from = cut + 1;
        }
        records.push_back(std::move(f));
    }
    return records;
}

// 1F gives 31. An empty field counts as 0, but text that does not begin with a hexadecimal number
// makes std::stoll throw.
int64_t hexField(const std::string &text)
{
    return text.empty() ? 0 : std::stoll(text, nullptr, 16);
}

double decimalField(const std::string &text)
{
    return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

// A wind direction of 0..255 as the compass point a weather station names.
std::string compass(int64_t direction)
{
    static const char *const points[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                         "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    // Each point covers 16 steps around its own value; adding 8 makes the division round. 64 gives
    // 72 / 16 = 4, which is E. 250 gives 258 / 16 = 16, which the last % 16 turns back to 0, N.
    // The inner remainders first bring negative or larger values into 0..255.
    return points[((direction % 256 + 256) % 256 + 8) / 16 % 16];
}

} // namespace

// Gives the key under which byKind holds a type: LineCrossing becomes LINECROSSING.
QByteArray refreshKind(QByteArrayView objectType)
{
    return objectType.toByteArray().toUpper();
}

// Gives the plural for the server's comment lines, or an empty array for a kind that is sent
// without them. The keys are upper case, so pass a refreshKind result: LAP gives Laps, Lap gives
// nothing.
QByteArray bulkKind(QByteArrayView kind)
{
    static const std::map<QByteArray, QByteArray> bulk = {
        {"SECTIONTIME", "SectionTimes"}, {"LINECROSSING", "LineCrossings"}, {"WEATHER", "Weather"},
        {"LAP", "Laps"}, {"PITSTOP", "PitStops"}};
    const auto it = bulk.find(kind.toByteArray());
    return it == bulk.end() ? QByteArray() : it->second;
}

feedsim::GeneratorOptions dryRace(int cars, int laps, int sections)
{
    feedsim::GeneratorOptions o;
    o.cars = cars;
    o.laps = laps;
    o.sections = sections;
    o.weather = false;
    return o;
}

// Runs the generator once and draws on two sources: the truth records for results, laps, pit stops
// and flags, and the text feed for crossings, heartbeats, weather and telemetry. Fixed offsets tie
// the objects together: loops count from 51, segments from 61, sections from 71 and teams from
// 201, and the nth car has entrant 300 + n, driver 400 + n, competitor and result 500 + n. An
// offset that changes must change wherever another object refers to it.
BridgeObjects objectsFromSession(const feedsim::GeneratorOptions &options)
{
    feedsim::RaceGenerator gen(options);
    const std::string feed = gen.generateAll();
    const feedsim::GroundTruth &truth = gen.truth();
    const feedsim::TrackLayout &track = gen.track();
    const feedsim::GeneratorOptions &opt = gen.options();
    const int64_t tps = gen.ticksPerSecond();
    const int64_t start = opt.startUnixTime;
    // Durations of laps, sections, pit stops and results are microseconds;
    // instants are 100 ns since 1970.
    const int64_t toUs = 1000000 / tps;
    const int64_t runId = 1001;
    BridgeObjects o;

    const QByteArray day = QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(Qt::ISODate).toUtf8();
    add(o, "Event", '*', Obj().integer("Id", 11).integer("TrackId", 21).integer("SeriesId", 31)
        .str("Name", opt.eventName).str("BeginDate", day.toStdString()).str("EndDate", day.toStdString()).integer("Round", 1));
    add(o, "Series", '*', Obj().integer("Id", 31).str("Preamble", opt.eventShortName).str("Name", opt.eventName).boolean("Active", true));
    // The Kestra run types: 0 practice, 1 qualifying, 2 race.
    const int runType = gen.runType() == 'R' ? 2 : gen.runType() == 'Q' ? 1 : 0;
    // The run as it stands at session time t: the flag shown then and the
    // time and laps under each flag so far (100 ns, laps of the leader). The
    // refresh gives it at the end of the generated session (the chequered
    // flag of a finished race); a live stream gives it as each flag comes out.
    int64_t lastLapEnd = 0;
    // The latest lap end of the field serves as the end of a flag period that has none of its own.
    for (const feedsim::CarTruth &car : truth.cars)
        lastLapEnd = std::max(lastLapEnd, car.laps.empty() ? int64_t(0) : car.laps.back().elapsed);
    const int64_t unitsPerTick = 10000000 / tps;
    // Flag time is cut off at t: a yellow from tick 100000 to 400000 counts 150000 ticks at t =
    // 250000, and a period not yet begun counts 0. The lambda returns an Obj by value, so the
    // object is copied before the temporary behind the chained calls is gone.
    const auto runAt = [&](int64_t t, int trackState, int flagStateValue) {
        int64_t flagTicks[3] = {};
        for (const feedsim::FlagPeriodTruth &f : truth.flags) {
            const int state = flagState(f.flag);
            const int64_t end = std::min(f.endElapsed < 0 ? lastLapEnd : f.endElapsed, t);
            if (state >= 0 && state < 3)
                flagTicks[state] += std::max<int64_t>(0, end - f.startElapsed);
        }
        int64_t flagLaps[3] = {};
        // The laps are those of the car that finishes first, also when t lies earlier in the
        // session.
        for (const feedsim::CarTruth &car : truth.cars) {
            if (car.finalPosition != 1)
                continue;
            for (const feedsim::LapTruth &lap : car.laps) {
                const int state = flagState(lap.flag);
                if (state >= 0 && state < 3 && lap.elapsed <= t)
                    ++flagLaps[state];
            }
        }
        return Obj().integer("Id", runId).str("Name", gen.sessionCode()).str("Preamble", gen.sessionCode().substr(0, 2))
            .integer("RunType", runType).integer("StartTime", instant(start, 0, tps)).integer("ElapsedStartTime", instant(start, 0, tps))
            .integer("FinishAtLap", opt.laps).integer("TimeToGo", 0).boolean("Active", true).integer("EventId", 11)
            .integer("TrackSolutionId", 41).integer("CurrentFlagState", flagStateValue)
            .integer("CurrentTrackState", trackState)
            .object("FlagTotalTime", Obj().integer("Green", flagTicks[0] * unitsPerTick).integer("Yellow", flagTicks[1] * unitsPerTick)
                                         .integer("Red", flagTicks[2] * unitsPerTick))
            .object("FlagTotalLaps", Obj().integer("Green", flagLaps[0]).integer("Yellow", flagLaps[1]).integer("Red", flagLaps[2]));
    };
    const auto runFlagState = [](char flag) { return flag == 'K' ? 4 : flagState(flag); };
    const char lastFlag = truth.flags.empty() ? 'G' : truth.flags.back().flag;
    // The largest int64 as t cuts nothing off, so this is the run after the whole session. Without
    // flag periods it shows green.
    add(o, "Run", '*', runAt(std::numeric_limits<int64_t>::max(), flagState(lastFlag), runFlagState(lastFlag)));
    add(o, "Track", '*', Obj().integer("Id", 21).str("Name", track.name).str("ShortName", "LVR").integer("TrackType", 1)
        .num("TrackLength", track.lengthMiles).integer("TimeZoneOffset", 0));
    for (size_t i = 0; i < track.lines.size(); ++i) {
        const feedsim::TimingLine &l = track.lines[i];
        add(o, "Loop", '*', Obj().integer("Id", 51 + int64_t(i)).str("Name", l.name).str("Description", l.name)
            .integer("Order", int64_t(i)).num("DistanceFromSF", l.distanceM / 1609.344).boolean("IsInPit", l.pit)
            .boolean("IsOnline", true).boolean("IsLapCounter", int(i) == track.controlLine)
            .boolean("IsPitCounter", int(i) == track.pitControlLine).boolean("IsPitIn", int(i) == track.pitInLine)
            .boolean("IsPitOut", int(i) == track.pitOutLine).integer("TrackID", 21));
    }
    for (size_t i = 0; i < track.sections.size(); ++i) {
        const feedsim::TrackSection &s = track.sections[i];
        add(o, "Section", '*', Obj().integer("Id", 71 + int64_t(i)).integer("TrackSolutionId", 41).str("Name", s.name)
            .str("Description", s.name).integer("EntryLoopId", 51 + s.startLine).integer("ExitLoopId", 51 + s.endLine)
            .num("Length", s.lengthM / 1609.344).integer("Order", int64_t(i)).boolean("LapSection", false).integer("TrackID", 21));
    }
    // One segment per section; the "Track" sequence runs the lap's sections,
    // "Pits" the pit lane's.
    std::string trackOrder, pitOrder;
    for (size_t i = 0; i < track.sections.size(); ++i) {
        const feedsim::TrackSection &s = track.sections[i];
        add(o, "Segment", '*', Obj().integer("Id", 61 + int64_t(i)).integer("TrackId", 21).str("Name", s.name)
            .integer("EntryLoopId", 51 + s.startLine).integer("ExitLoopId", 51 + s.endLine).num("Length", s.lengthM / 1609.344));
        // Numbering runs on across both sequences: with 3 track sections the track order is
        // {"61":0,"62":1,"63":2} and the pit order begins with {"64":3. The closing brace is added
        // where the string is used, and an empty order becomes {}.
        std::string &order = int(i) < track.trackSectionCount ? trackOrder : pitOrder;
        order += (order.empty() ? "{\"" : ",\"") + std::to_string(61 + i) + "\":" + std::to_string(i);
    }
    add(o, "Sequence", '*', Obj().integer("Id", 81).integer("TrackSolutionId", 41).str("Name", "Track").integer("Weight", 1)
        .raw("SegmentOrder", trackOrder.empty() ? "{}" : trackOrder + "}"));
    add(o, "Sequence", '*', Obj().integer("Id", 82).integer("TrackSolutionId", 41).str("Name", "Pits").integer("Weight", 2)
        .raw("SegmentOrder", pitOrder.empty() ? "{}" : pitOrder + "}"));
    std::string lapCounter = "[" + std::to_string(51 + track.controlLine);
    if (track.pitControlLine >= 0)
        lapCounter += "," + std::to_string(51 + track.pitControlLine);
    add(o, "TrackSolution", '*', Obj().integer("Id", 41).integer("TrackId", 21).str("Name", "Road").str("Description", "Road course")
        .num("Length", track.lengthMiles).boolean("Active", true).raw("LapCounter", lapCounter + "]"));

    std::map<std::string, int64_t> teams;
    for (const feedsim::CarTruth &car : truth.cars) {
        if (!teams.count(car.team)) {
            // size() must be read before teams[car.team] adds its entry, so that the ids run 201,
            // 202 and on. Cars with the same team name share one Team object.
            const int64_t id = 201 + int64_t(teams.size());
            teams[car.team] = id;
            add(o, "Team", '*', Obj().integer("Id", id).str("Name", car.team));
        }
    }
    for (size_t c = 0; c < truth.cars.size(); ++c) {
        const feedsim::CarTruth &car = truth.cars[c];
        const int64_t n = int64_t(c) + 1;
        // The name is split at its first blank: Ann Lee Kim gives Ann and Lee Kim. Without a blank
        // the whole name becomes the first name, as substr takes npos to mean up to the end.
        const size_t blank = car.driver.find(' ');
        add(o, "Entrant", '*', Obj().integer("Id", 300 + n).integer("TeamId", teams[car.team]).integer("SeriesId", 31)
            .str("Class", car.className).str("Name", car.team).str("CarNo", car.number));
        add(o, "Driver", '*', Obj().integer("Id", 400 + n).str("FirstName", car.driver.substr(0, blank))
            .str("LastName", blank == std::string::npos ? std::string() : car.driver.substr(blank + 1)).str("Hometown", "Lapvane"));
        add(o, "Competitor", '*', Obj().integer("Id", 500 + n).integer("RunId", runId).integer("DriverId", 400 + n)
            .integer("EntrantId", 300 + n).integer("SeriesId", 31).str("Class", car.className).integer("Transponder", car.transponder)
            .str("CarNo", car.number).boolean("IsActive", true));
    }
    // The standing at the end: gaps to the leader and to the car ahead, in
    // laps when a lap or more behind, else in time.
    std::map<int32_t, size_t> byPosition;
    for (size_t c = 0; c < truth.cars.size(); ++c)
        byPosition[truth.cars[c].finalPosition] = c;
    // Both values are 0 when there is no one to measure against: no car holds the position, as
    // when the leader asks for position 0, the car holds it itself, or it has no laps. A car 2
    // laps down gets Laps 2 and Time 0. On equal laps the last lap ends are compared: 12500 ticks
    // at 10000 a second give 1250000 microseconds.
    auto gap = [&](const feedsim::CarTruth &car, int32_t position) {
        Obj g;
        const auto ahead = byPosition.find(position);
        if (ahead == byPosition.end() || car.laps.empty() || &truth.cars[ahead->second] == &car)
            return g.integer("Time", 0).integer("Laps", 0);
        const feedsim::CarTruth &other = truth.cars[ahead->second];
        const int64_t laps = int64_t(other.laps.size()) - int64_t(car.laps.size());
        if (laps > 0 || other.laps.empty())
            return g.integer("Time", 0).integer("Laps", laps);
        return g.integer("Time", (car.laps.back().elapsed - other.laps.back().elapsed) * toUs).integer("Laps", 0);
    };
    for (size_t c = 0; c < truth.cars.size(); ++c) {
        const feedsim::CarTruth &car = truth.cars[c];
        const int64_t n = int64_t(c) + 1;
        const int64_t last = car.laps.empty() ? 0 : car.laps.back().lapTime;
        const int64_t total = car.laps.empty() ? 0 : car.laps.back().elapsed;
        // The Results object's times are microseconds.
        add(o, "Results", '*', Obj().integer("Id", 500 + n).integer("RunId", runId).str("CarNo", car.number)
            .integers("Transponder", {car.transponder}).object("Driver", Obj().integer("Id", 400 + n))
            .object("Team", Obj().integer("Id", teams[car.team])).integer("EntrantId", 300 + n)
            .integer("StartPosition", car.startPosition).integer("Rank", car.finalPosition)
            .integer("Laps", int64_t(car.laps.size())).integer("LapsLed", car.lapsLed)
            .object("Diff", gap(car, 1)).object("Gap", gap(car, car.finalPosition - 1))
            .object("BestLap", Obj().integer("Time", car.bestLapTime * toUs).integer("Number", car.bestLap))
            .object("LastLap", Obj().integer("Time", last * toUs)).integer("TotalTime", total * toUs)
            .str("Status", car.finished ? "Finished" : "Active")
            .object("PitStops", Obj().integer("Total", int64_t(car.pitStops.size()))
                                    .integer("PitLastLap", car.pitStops.empty() ? 0 : car.pitStops.back().lap)));
    }
    // The same entry in a run that is not followed.
    if (!truth.cars.empty())
        add(o, "Results", '*', Obj().integer("Id", 501).integer("RunId", runId + 1).str("CarNo", truth.cars[0].number)
            .integer("Rank", 99).integer("Laps", 1));
    // A FlagEndTime of 0 means the flag is still out, because ended is false or the period has no
    // end. The stream sends a flag open first and, when the next one starts, again closed under
    // the same Id.
    const auto flagObject = [&](size_t k, bool ended) {
        const feedsim::FlagPeriodTruth &f = truth.flags[k];
        const int state = flagState(f.flag);
        return Obj().str("Id", "F-" + std::to_string(k + 1)).integer("FlagStartTime", instant(start, f.startElapsed, tps))
            .integer("FlagEndTime", !ended || f.endElapsed < 0 ? 0 : instant(start, f.endElapsed, tps)).integer("FlagState", state)
            .integer("TrackState", state).integer("RunId", runId);
    };
    for (size_t k = 0; k < truth.flags.size(); ++k)
        add(o, "Flag", '*', flagObject(k, true));
    const std::vector<std::vector<std::string>> records = feedRecords(feed);
    // Ticks from midnight UTC to the start, taken off the feed's times of day to get session time.
    // A start at 14:00 with 10000 ticks a second gives 50400 * 10000 = 504000000.
    const int64_t startTod = (start % 86400) * tps;
    // Where each section ended ("$S": car, transponder, section, time of day,
    // time, laps when it began): its session elapsed time.
    std::map<std::tuple<std::string, std::string, int64_t>, int64_t> sectionExit;
    // The lap count is part of the key because a car runs the same section again on later laps.
    // Row i of a car's laps goes with count i, which is how the lap loop below finds the exit.
    for (const std::vector<std::string> &f : records)
        if (f[0] == "$S" && f.size() >= 10)
            sectionExit[{f[4], f[6], hexField(f[9])}] = hexField(f[7]) - startTod;
    // What a subscribed bridge streams, by the session time it happened.
    std::vector<std::pair<int64_t, QByteArray>> live;
    // Streams the line that add() stored last for this type, so it must be called straight after
    // that add().
    auto liveLine = [&](int64_t t, const char *type) {
        live.emplace_back(t, o.byKind[refreshKind(type)].constLast());
    };
    // The run and its flags change in the stream as they did in the session,
    // so that the flag times it shows never run ahead of its clock: before the
    // start nothing is flagged, and each flag's start ends the one before.
    live.emplace_back(0, objectLine("Run", '*', runAt(0, 6, 6)));
    // At a change the old flag is closed, then the run takes its new state, then the new flag
    // opens. These lines carry the same time, and the stable sort at the end keeps them in this
    // order.
    for (size_t k = 0; k < truth.flags.size(); ++k) {
        const feedsim::FlagPeriodTruth &f = truth.flags[k];
        if (k > 0)
            live.emplace_back(f.startElapsed, objectLine("Flag", '*', flagObject(k - 1, true)));
        live.emplace_back(f.startElapsed, objectLine("Run", '*', runAt(f.startElapsed, flagState(f.flag), runFlagState(f.flag))));
        live.emplace_back(f.startElapsed, objectLine("Flag", '*', flagObject(k, false)));
    }
    int64_t lapId = 0, stopId = 0, sectionId = 0;
    const size_t sections = track.sections.size();
    // Laps and pit stops go into the refresh data only; of the objects built in this loop just the
    // section times also join the stream.
    for (size_t c = 0; c < truth.cars.size(); ++c) {
        const feedsim::CarTruth &car = truth.cars[c];
        for (size_t i = 0; i < car.laps.size(); ++i) {
            const feedsim::LapTruth &lap = car.laps[i];
            add(o, "Lap", '+', Obj().integer("Id", ++lapId).integer("RunId", runId).integer("ResultId", 501 + int64_t(c))
                .str("CarNo", car.number).str("ElapsedTime", elapsedText(lap.elapsed, tps))
                .integer("EntryTime", instant(start, lap.elapsed, tps)).integer("LapTime", lap.lapTime * toUs)
                .integer("LapCount", lap.lap).boolean("Pit", lap.pitLap).integer("FlagState", flagState(lap.flag))
                .integer("LapRank", lap.position));
            // A section time counts the laps complete when the section began: its truth row.
            for (size_t s = 0; s < sections; ++s) {
                const int32_t t = car.sectionTime(i, s, sections);
                if (t <= 0)
                    continue;
                // Entry and exit are instants in microseconds since 1970, the time in microseconds.
                Obj section;
                section.integer("Id", ++sectionId).integer("SectionId", 71 + int64_t(s)).integer("RunId", runId)
                    .integer("ResultId", 501 + int64_t(c));
                // A section without an $S record keeps its time and speed but gets no entry, exit
                // or elapsed members. It is not streamed either, as there is no moment to place it
                // at.
                const auto exit = sectionExit.find({car.number, track.sections[s].name, int64_t(i)});
                if (exit != sectionExit.end()) {
                    const int64_t exitUs = start * 1000000 + exit->second * toUs;
                    section.str("ElapsedTime", elapsedText(exit->second, tps)).integer("EntryTime", exitUs - int64_t(t) * toUs)
                        .integer("ExitTime", exitUs);
                }
                // Ticks become hours, so the speed is in miles per hour: 1609.344 m in 300000
                // ticks at 10000 a second is a mile in 30 s, or 120. LapCount is i, since the lap
                // being driven is not yet complete.
                const double hours = double(t) / double(tps) / 3600.0;
                section.integer("Time", int64_t(t) * toUs)
                    .num("SectionSpeed", hours > 0 ? track.sections[s].lengthM / 1609.344 / hours : 0.0)
                    .integer("LapCount", int64_t(i)).integer("LeaderLap", int64_t(i)).integer("FlagState", flagState(lap.flag))
                    .integer("TrackState", flagState(lap.flag)).str("CarNo", car.number);
                add(o, "SectionTime", '+', section);
                if (exit != sectionExit.end())
                    liveLine(exit->second, "SectionTime");
            }
        }
        for (const feedsim::PitStopTruth &p : car.pitStops) {
            add(o, "PitStop", '+', Obj().integer("Id", ++stopId).integer("RunId", runId).str("CarNo", car.number)
                .integer("PitStopTime", p.stationary * toUs).integer("PitLaneTime", (p.pitOutElapsed - p.pitInElapsed) * toUs)
                .integer("Lap", p.lap));
        }
    }
    // The crossings as the generator sent them ("$L": car, transponder, line,
    // source, elapsed ticks, flag, pit status).
    std::map<std::string, size_t> carIndex;
    for (size_t c = 0; c < truth.cars.size(); ++c)
        carIndex[truth.cars[c].number] = c;
    std::map<std::string, int64_t> loopId;
    for (size_t i = 0; i < track.lines.size(); ++i)
        loopId[track.lines[i].name] = 51 + int64_t(i);
    int64_t crossingId = 0;
    for (const std::vector<std::string> &f : records) {
        // Eleven fields are needed because f[10] is read. Crossings of an unknown car or line are
        // dropped, which also keeps operator[] below from adding entries to the maps.
        if (f[0] != "$L" || f.size() < 11 || !carIndex.count(f[4]) || !loopId.count(f[6]))
            continue;
        const size_t c = carIndex[f[4]];
        const int64_t t = hexField(f[8]);
        int32_t lapCount = 0;
        // A lap that ends exactly at t counts: with laps ending at 1000 and 2000, a crossing at
        // 2000 gets 2 and one at 1999 gets 1.
        for (const feedsim::LapTruth &lap : truth.cars[c].laps)
            lapCount += lap.elapsed <= t;
        o.crossings.push_back({f[4], f[6], t, lapCount});
        add(o, "LineCrossing", '+', Obj().integer("Id", ++crossingId).integer("RunId", runId).str("CarNo", f[4])
            .integer("ResultId", 501 + int64_t(c)).integer("LoopId", loopId[f[6]]).str("ElapsedTime", elapsedText(t, tps))
            .integer("LineCrossingTimeTicks", instant(start, t, tps)).integer("LineCrossingType", 0)
            .integer("TrackState", flagState(f[9].empty() ? 'G' : f[9][0])).boolean("IsInPit", f[10] == "P")
            .integer("LapCount", lapCount));
        liveLine(t, "LineCrossing");
    }

    // The conditions: the heartbeat's time of day ("$H": flag, Unix time,
    // elapsed), the weather station and the loops' track temperatures ("$W":
    // time of day, ambient, humidity, pressure in hundredths of inHg, wind,
    // direction, then each loop's name and temperature in hundredths of a
    // degree, heat index, dew point), and the cars' telemetry ("$P") once a
    // second per car.
    int64_t weatherId = 0, telemetryId = 0;
    std::map<std::string, int> telemetryCount;
    // At 10 Hz a car's records 0, 10 and 20 are used. The lower limit of 1 keeps the remainder
    // below from dividing by 0. The counter is raised last in that condition, so records turned
    // down before it do not count.
    const int every = std::max(1, opt.telemetryHz);
    for (const std::vector<std::string> &f : records) {
        if (f[0] == "$H" && f.size() >= 7) {
            const int64_t t = hexField(f[6]);
            add(o, "HeartBeat", '*', Obj().integer("TimeOfDay", instant(start, t, tps)));
            liveLine(t, "HeartBeat");
        } else if (f[0] == "$W" && f.size() >= 17) {
            const int64_t t = hexField(f[4]) - startTod;
            const double ambient = double(hexField(f[5]));
            add(o, "Weather", '*', Obj().integer("Id", ++weatherId).integer("MessageTime", instant(start, t, tps))
                .num("AmbientTemperature", ambient).num("AmbientTemperatureHigh", ambient).num("AmbientTemperatureLow", ambient)
                .num("HeatIndex", double(hexField(f[15]))).num("DewPoint", double(hexField(f[16])))
                .num("RelativeHumidity", double(hexField(f[6]))).num("BarometricPressure", double(hexField(f[7])) / 100.0)
                .num("BarometricPressureN3", double(hexField(f[7])) / 100.0).num("BarometricPressureStatus", 0)
                .num("WindSpeed", double(hexField(f[8]))).str("WindDirection", compass(hexField(f[9])))
                .num("RainToday", 0).num("RainLastHour", 0).str("Location", track.name));
            liveLine(t, "Weather");
            // Names and temperatures come in pairs from field 11 on, and the last two fields are
            // not part of them: with 17 fields k takes 11 and 13.
            for (size_t k = 11; k + 1 < f.size() - 2; k += 2) {
                if (!loopId.count(f[k]))
                    continue;
                const double celsius = double(hexField(f[k + 1])) / 100.0;
                add(o, "TrackTemperature", '*', Obj().integer("Id", loopId[f[k]]).integer("LoopId", loopId[f[k]])
                    .str("LoopName", f[k]).num("Temperature", celsius).num("TempFahrenheit", celsius * 9.0 / 5.0 + 32.0)
                    .integer("LastTemperatureTime", instant(start, t, tps)));
                liveLine(t, "TrackTemperature");
            }
        } else if (f[0] == "$P" && f.size() >= 37 && carIndex.count(f[1]) && telemetryCount[f[1]]++ % every == 0) {
            // Here the time is a decimal count of milliseconds since midnight, unlike the
            // hexadecimal ticks of the other records.
            int64_t todMs = std::stoll(f[2]);
            const int64_t startMs = (start % 86400) * 1000;
            if (todMs < startMs)
                todMs += 86400000; // past midnight
            const int64_t t = (todMs - startMs) * (tps / 1000);
            const double brake = decimalField(f[7]), throttle = decimalField(f[8]), steer = decimalField(f[9]);
            // This percentage is worked out from the clock alone: it falls evenly from 100 to 0
            // over 600 s and then starts again, so 300 s into the session it is 50.
            const double pct = 100.0 - double(t % (tps * 600)) / double(tps * 6);
            const bool deploy = throttle >= 100, regen = brake > 0;
            add(o, "BaseTelemetry", '*', Obj().str("Id", "T-" + std::to_string(++telemetryId)).integer("SeriesId", 31)
                .str("Number", f[1]).integer("TimeOfDay", instant(start, t, tps)).num("Speed", decimalField(f[4]))
                .num("RPM", decimalField(f[5])).num("Gear", decimalField(f[6])).num("Brake", brake).num("Throttle", throttle)
                .num("Steering", steer).num("LapDistance", decimalField(f[3])).num("Distance", decimalField(f[3]))
                .num("AccelLongitudal", regen ? -1.2 : throttle > 0 ? 0.3 : 0.0).num("AccelLateral", steer * 2.0)
                .num("AccelVertical", 0.05).num("GPSLatitude", decimalField(f[35])).num("GPSLongitude", decimalField(f[36]))
                .num("GPSAltitude", decimalField(f[34])).num("FuelUsed", double(t) / double(tps) * 0.02)
                .object("HybridData", Obj().num("PctRemain", pct).boolean("DeployActive", deploy).boolean("RegenActive", regen))
                .num("PctRemain", pct).boolean("DepolyActive", deploy).boolean("RegenActive", regen));
            liveLine(t, "BaseTelemetry");
        }
    }
    // The lines were gathered by type and by car, and the sort puts them in order of time. It must
    // be stable, since lines of the same instant, such as a Run and its Flag, rely on the order in
    // which they were added.
    std::stable_sort(live.begin(), live.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[t, line] : live)
        o.live.append(line);
    return o;
}

// Rebuilds the groups that add() makes without reading the JSON. Type spellings that differ only
// in case share a group, and the first one seen is kept in objectTypes. The live list follows the
// order of the log, and crossings stays empty.
BridgeObjects objectsFromLog(const QByteArray &log)
{
    BridgeObjects o;
    for (QByteArray line : log.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("---"))
            continue; // banners
        // A verbose line begins with its receive time: "yyyy-mm-dd h:nn:ss.zzz  - ".
        if (line.size() > 4 && line.at(4) == '-' && line.at(0) >= '0' && line.at(0) <= '9') {
            // The search ends at the first " - ", so a later one inside the JSON does no harm. A
            // time followed by  - *Kestra.Data.Lap:{} becomes *Kestra.Data.Lap:{}.
            const qsizetype cut = line.indexOf(" - ");
            if (cut >= 0)
                line = line.mid(cut + 3);
        }
        if (!line.startsWith('*') && !line.startsWith('+'))
            continue; // states, comments
        const qsizetype colon = line.indexOf(':');
        // Only the part before the colon is split, as the JSON may hold dots too: *Kestra.Data.Lap
        // gives *Kestra, Data and Lap, the type being third. A DATASETS answer has a colon and
        // enough dots to pass for an object, so it is shut out by name.
        const QList<QByteArray> names = line.left(colon).split('.');
        if (colon < 0 || names.size() < 3 || line.startsWith("*DATASETS=") || line.startsWith("*OBJECTTYPES="))
            continue;
        const QByteArray type = names.at(2);
        const QByteArray kind = refreshKind(type);
        if (!o.byKind.contains(kind)) {
            o.kinds.append(kind);
            o.objectTypes.append(type);
        }
        o.byKind[kind].append(line + "\r\n");
        static const QList<QByteArray> liveTypes = {"LineCrossing", "SectionTime", "HeartBeat", "Weather", "TrackTemperature",
                                                     "BaseTelemetry", "TelevisionTelemetry", "TPMS", "ExtendedTelemetry"};
        if (liveTypes.contains(type))
            o.live.append(line + "\r\n");
    }
    return o;
}

// objectsFromLog skips the banner and gets the same kinds and lines back, but its live list then
// follows the groups and not the time.
QByteArray logOf(const BridgeObjects &objects)
{
    QByteArray log = "--- Kestra Bridge Client - 2024-06-15 14:00:00 ---\r\n";
    for (const QByteArray &kind : objects.kinds) {
        for (const QByteArray &line : objects.byKind.value(kind))
            log += line;
    }
    return log;
}

BridgeSimServer::BridgeSimServer(BridgeObjects objects, QObject *parent)
    : QObject(parent), m_objects(std::move(objects)), m_server(new QTcpServer(this)), m_liveTimer(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &BridgeSimServer::onNewConnection);
    connect(m_liveTimer, &QTimer::timeout, this, &BridgeSimServer::streamLive);
}

// Switching on only permits subscriptions; the timer starts when a client subscribes. With 0 lines
// a tick a stream would never move forward, hence the lower limit.
void BridgeSimServer::setLiveStream(bool on, int intervalMs, int linesPerTick)
{
    m_live = on;
    m_linesPerTick = std::max(1, linesPerTick);
    m_liveTimer->setInterval(std::max(1, intervalMs));
    if (!on)
        m_liveTimer->stop();
}

void BridgeSimServer::send(QTcpSocket *socket, const QByteArray &bytes)
{
    m_bytesSent += bytes.size();
    socket->write(bytes);
}

qsizetype BridgeSimServer::liveSent() const
{
    qsizetype least = m_livePos.isEmpty() ? 0 : m_objects.live.size();
    for (const qsizetype at : m_livePos)
        least = std::min(least, at);
    return least;
}

void BridgeSimServer::streamLive()
{
    bool more = false;
    for (auto it = m_livePos.begin(); it != m_livePos.end(); ++it) {
        // The subscription's data follows once the client's commands have come in.
        int &quiet = m_liveQuiet[it.key()];
        // A waiting client uses up one tick. It must count as having more to come, or the timer
        // would stop before its first line.
        if (quiet > 0) {
            --quiet;
            more = true;
            continue;
        }
        const qsizetype end = std::min(m_objects.live.size(), it.value() + m_linesPerTick);
        QByteArray chunk;
        for (qsizetype i = it.value(); i < end; ++i)
            chunk += m_objects.live.at(i);
        if (!chunk.isEmpty())
            send(it.key(), chunk);
        it.value() = end;
        more = more || end < m_objects.live.size();
    }
    if (!more)
        m_liveTimer->stop();
}

BridgeSimServer::~BridgeSimServer()
{
    stop();
}

bool BridgeSimServer::start(quint16 port, const QHostAddress &address)
{
    return m_server->listen(address, port);
}

// The descriptor must belong to a socket that is already listening; clients then arrive through
// newConnection as after start().
bool BridgeSimServer::adopt(qintptr socketDescriptor)
{
    return m_server->setSocketDescriptor(socketDescriptor);
}

void BridgeSimServer::stop()
{
    m_server->close();
    for (QTcpSocket *s : std::as_const(m_clients)) {
        // abort() emits disconnected at once, and the handler would take the socket out of
        // m_clients during this loop, so the connections to this object are cut first. deleteLater
        // is needed because stop() may be reached from a signal of the same socket.
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    m_clients.clear();
    m_pending.clear();
    m_livePos.clear();
    m_liveQuiet.clear();
    m_liveTimer->stop();
}

quint16 BridgeSimServer::port() const
{
    return m_server->serverPort();
}

QString BridgeSimServer::errorString() const
{
    return m_server->errorString();
}

void BridgeSimServer::sendToAll(const QByteArray &bytes)
{
    for (QTcpSocket *s : std::as_const(m_clients))
        send(s, bytes);
}

void BridgeSimServer::onNewConnection()
{
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        m_clients.append(s);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // The socket is the key in these tables. An entry left in m_livePos would make
            // streamLive write to a deleted socket.
            m_clients.removeAll(s);
            m_pending.remove(s);
            m_livePos.remove(s);
            m_liveQuiet.remove(s);
            s->deleteLater();
        });
    }
}

void BridgeSimServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &pending = m_pending[socket];
    pending += socket->readAll();
    qsizetype end;
    // TCP may deliver half a command or several at once. From "$REFRESH LAP\r\n$QU" the first
    // command is handled, and $QU waits in m_pending for the next bytes.
    while ((end = pending.indexOf("\r\n")) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 2);
        m_commands.append(QString::fromUtf8(line));
        // This holds only until the first lines have gone out; later commands no longer delay the
        // stream.
        if (m_liveQuiet.contains(socket) && m_livePos.value(socket) == 0)
            m_liveQuiet[socket] = 10; // another command: the stream waits a little longer
        if (!m_recordFile.isEmpty()) {
            QFile f(m_recordFile);
            if (f.open(QIODevice::WriteOnly | QIODevice::Append))
                f.write(line + "\n");
        }
        Q_EMIT commandReceived(QString::fromUtf8(line));
        answer(socket, line);
        // A slot on quitRequested may call stop(), which clears m_pending, and pending is a
        // reference into it. Once the socket is off the list the loop must not touch pending
        // again.
        if (!m_clients.contains(socket))
            return;
    }
}

void BridgeSimServer::answer(QTcpSocket *socket, const QByteArray &command)
{
    if (command == "$QUIT") {
        Q_EMIT quitRequested();
        return;
    }
    // The text must match exactly. With streaming off, or from a client already subscribed, the
    // command gets no answer. The first lines wait 10 ticks, and a further command in that time
    // sets the wait back to 10.
    if (command == "$KESTRASERVER AUTOSUBSCRIBE True" && m_live && !m_livePos.contains(socket)) {
        m_livePos[socket] = 0;
        m_liveQuiet[socket] = 10;
        m_liveTimer->start();
        return;
    }
    if (command == "$DATASETS") {
        send(socket, "*DATASETS=Kestra.Bridge.Data.Sets.List:{\"1\":\"LIVE\",\"2\":\"ARCHIVE\"}\r\n");
        return;
    }
    if (command == "$OBJECTTYPES") {
        for (const QByteArray &type : std::as_const(m_objects.objectTypes))
            send(socket, "*OBJECTTYPES=Kestra." + type + "\r\n");
        return;
    }
    if (!command.startsWith("$REFRESH"))
        return;
    // 8 is the length of $REFRESH. What follows names one kind, spelled as refreshKind gives it,
    // such as LAP; nothing after it means all stored kinds in their order.
    const QByteArray kind = command.mid(8).trimmed();
    const QList<QByteArray> kinds = kind.isEmpty() ? m_objects.kinds : QList<QByteArray> {kind};
    for (const QByteArray &k : kinds) {
        const QList<QByteArray> lines = m_objects.byKind.value(k);
        // Bulk kinds are framed by two comment lines, even when a kind asked for by name holds
        // nothing: the client then reads "Sending 0 Laps." and "Laps sent".
        const QByteArray bulk = bulkKind(k);
        if (!bulk.isEmpty())
            send(socket, "#Comment Sending " + QByteArray::number(lines.size()) + ' ' + bulk + ".\r\n");
        for (const QByteArray &line : lines)
            send(socket, line);
        if (!bulk.isEmpty())
            send(socket, "#Comment " + bulk + " sent\r\n");
    }
}

} // namespace lv::bridgesim
