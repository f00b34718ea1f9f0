// Parse speed of bridge-like JSON records: one million generated lines of
// lap, line-crossing and result objects, parsed one line at a time as the
// bridge decoders do. Prints "name<TAB>value<TAB>unit" lines.
#include "util/Json.h"
#include "util/JsonParser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <random>
#include <vector>

namespace {

// Builds the whole input in memory before a clock runs, then times five blocks over it, each with
// its own parser setup and a restart of the one shared timer. The four parsing blocks read the
// full set of lines and divide the same UTF-8 size by their seconds, so their MB/s figures compare
// directly. What they read from the trees is summed into a checksum and printed at the end, which
// keeps the parsing results in use.
constexpr int LineCount = 1000000;

// The remainder of i by 3 picks the record shape, so the three shapes take turns. The draws from
// rng are arguments of one call, whose evaluation order C++ leaves open, so another compiler may
// put the same draws into different fields.
QByteArray makeLine(std::mt19937& rng, int i)
{
    std::uniform_int_distribution<int> car(1, 99), lap(1, 250), loop(1, 24);
    std::uniform_real_distribution<double> speed(150.0, 240.0);
    // snprintf returns the length the full text needs, even when it had to cut it, and that length
    // later sizes the QByteArray. A record must therefore stay below 1024 characters; enlarge the
    // buffer when adding fields.
    char buf[1024];
    int n = 0;
    switch (i % 3) {
    case 0:
        n = std::snprintf(buf, sizeof buf,
                          "{\"Id\":%d,\"RunId\":1207,\"ResultId\":%d,\"CarNo\":\"%d\",\"ElapsedTime\":\"01:%02d:%02d.%03d\","
                          "\"EntryTime\":%lld,\"LapTime\":%d,\"LapSpeed\":%.3f,\"LapCount\":%d,\"LeaderLap\":%d,"
                          "\"Pit\":%s,\"FlagState\":1,\"TrackState\":0,\"Manual\":false,\"TowLap\":true,\"TireType\":2,"
                          "\"DiffTime\":-%d,\"GapTime\":%d,\"StintLap\":12,\"LapRank\":%d,\"LapStatus\":null,"
                          "\"Sections\":[%d,%d,%d,[%d,%d]],\"Driver\":{\"First\":\"J\\u00e9r\\u00f4me\",\"Last\":\"O'Neil\"}}",
                          i, car(rng), car(rng), i % 60, i % 60, i % 1000, 43953418000LL + i * 83456LL, 83000000 + i % 9999,
                          speed(rng), lap(rng), lap(rng), i % 7 == 0 ? "true" : "false", i % 5000, i % 3000, car(rng),
                          27000 + i % 99, 28000 + i % 77, 29000 + i % 55, loop(rng), loop(rng));
        break;
    case 1:
        // Covers number forms the other shapes lack: %.4e writes an exponent, such as 1.8000e+03,
        // and the tick count is above 2^53, where a double no longer holds each integer exactly.
        n = std::snprintf(buf, sizeof buf,
                          "{\"Id\":%d,\"RunId\":1207,\"CarNo\":\"%d\",\"ResultId\":%d,\"LoopId\":%d,"
                          "\"ElapsedTime\":\"00:%02d:%02d.%03d\",\"LineCrossingTimeTicks\":%lld,\"LineCrossingType\":2,"
                          "\"TrackState\":0,\"IsInPit\":%s,\"TireType\":1,\"Resend\":false,\"LiveGapAhead\":%.4e,"
                          "\"LiveGapBehind\":%.6f,\"LapCount\":%d,\"LeaderLap\":%d,\"FlagState\":1,"
                          "\"Stamp\":\"2024-05-01T13:%02d:%02d.%03d+02:00\"}",
                          i, car(rng), car(rng), loop(rng), i % 60, i % 60, i % 1000, 638512345678901234LL + i,
                          i % 11 == 0 ? "true" : "false", speed(rng) * 10, speed(rng) / 7, lap(rng), lap(rng), i % 60,
                          i % 60, i % 1000);
        break;
    default:
        n = std::snprintf(buf, sizeof buf,
                          "{\"Id\":%d,\"RunId\":1207,\"CarNo\":\"%d\",\"Rank\":%d,\"Laps\":%d,\"BestLapTime\":%d,"
                          "\"BestLapSpeed\":%.3f,\"LastLapTime\":%d,\"Status\":\"Active\",\"Comment\":\"Tab\\there \\\"q\\\"\","
                          "\"OvalQualifyingTimes\":[38.9021,39.011,null],\"OffTrack\":false,\"TotalTime\":%lld}",
                          i, car(rng), car(rng), lap(rng), 82000000 + i % 5000, speed(rng), 83000000 + i % 7000,
                          3600000000LL + i);
    }
    // The explicit length spares a search for the terminator, and the constructor copies the
    // bytes, since buf ends with this call.
    return QByteArray(buf, n);
}

void report(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.1f\t%s\n", name, value, unit);
}

} // namespace

int main()
{
    std::mt19937 rng(12345);
    std::vector<QByteArray> lines;
    lines.reserve(LineCount);
    qint64 bytes = 0;
    for (int i = 0; i < LineCount; ++i) {
        lines.push_back(makeLine(rng, i));
        bytes += lines.back().size();
    }
    const double mb = double(bytes) / 1e6;
    report("json_input_size", mb, "MB");

    // One parser for every line: the decoder's buffers are reused.
    double checksum = 0;
    QElapsedTimer t;
    {
        // Built before the clock starts, so its construction is not in the figure.
        lv::TJsonParser parser;
        t.start();
        for (const QByteArray& line : lines) {
            lv::JsonPtr v = parser.ParseUtf8(line);
            // The cast is unchecked and relies on makeLine writing nothing but objects at the top
            // level. The tree goes out of scope here too, so its release is part of the measured
            // time.
            checksum += static_cast<lv::TJsonObject*>(v.get())->MemberCount();
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        report("json_parse_utf8_shared_parser", mb / s, "MB/s");
        report("json_parse_utf8_shared_parser_lines", LineCount / s, "lines/s");
    }

    // A new parser per line, as each bridge record is decoded.
    {
        t.start();
        for (const QByteArray& line : lines) {
            // Construction and destruction now fall inside the timed loop; the gap to the
            // shared-parser figure is what they and the lost reuse cost.
            lv::TJsonParser parser;
            lv::JsonPtr v = parser.ParseUtf8(line);
            checksum += static_cast<lv::TJsonObject*>(v.get())->MemberCount();
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        report("json_parse_utf8_parser_per_line", mb / s, "MB/s");
    }

    // Parsing alone, from text already in UTF-16.
    {
        // The conversion is finished before the clock starts. The rate below still uses the UTF-8
        // size, although a QString holds two bytes for each of these ASCII characters.
        std::vector<QString> texts;
        texts.reserve(lines.size());
        for (const QByteArray& line : lines)
            texts.push_back(QString::fromUtf8(line));
        lv::TJsonParser parser;
        t.start();
        for (const QString& text : texts) {
            lv::JsonPtr v = parser.Parse(text);
            checksum += static_cast<lv::TJsonObject*>(v.get())->MemberCount();
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        report("json_parse_utf16", mb / s, "MB/s");
    }

    // Looking members up and reading them, as a decoder does after parsing.
    {
        lv::TJsonParser parser;
        t.start();
        for (const QByteArray& line : lines) {
            lv::JsonPtr v = parser.ParseUtf8(line);
            auto* o = static_cast<lv::TJsonObject*>(v.get());
            // Two ways of access are timed on top of the parse: an index that is negative when the
            // name is absent, and below a pointer that is null then. All three shapes carry both
            // names, so both branches run for each line.
            const int id = o->Find(u"Id");
            if (id >= 0)
                checksum += o->GetMemberValue(id)->AsNumber();
            if (lv::TJson* car = o->GetMember(u"CarNo"))
                checksum += car->AsString().size();
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        report("json_parse_and_lookup", mb / s, "MB/s");
    }

    // Writing the trees back as compact text.
    {
        lv::TJsonParser parser;
        std::vector<lv::JsonPtr> trees;
        // Must not exceed LineCount, because it indexes lines directly.
        const int n = 200000;
        trees.reserve(n);
        for (int i = 0; i < n; ++i)
            trees.push_back(parser.ParseUtf8(lines[size_t(i)]));
        qint64 written = 0;
        QString out;
        t.start();
        for (const lv::JsonPtr& tree : trees) {
            // Emptying the string instead of making a new one lets its storage serve the next
            // tree, so the loop measures writing more than allocation.
            out.resize(0);
            tree->WriteCompact(out);
            written += out.size();
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        report("json_write_compact", double(written) / 1e6 / s, "Mchars/s");
    }
    std::fprintf(stderr, "checksum %.0f\n", checksum);
    return 0;
}
