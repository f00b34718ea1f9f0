/*
 * Checks the JSON parser, the writer and the value tree against each other. Texts go through
 * TJsonParser into a tree owned by a JsonPtr, are read or edited there, and are compared again as
 * the text that ToString() gives. Failures are tested by their exact message, caught as EJsonError
 * or returned in a TJsonParseError. null, true, false and small whole numbers are shared
 * instances, so several tests compare pointers and then check that these outlive the trees that
 * held them. The randomised tests use fixed seeds and so repeat the same inputs on each run.
 */
#include "util/Json.h"
#include "util/JsonParser.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace lv;

namespace {

// The tree outlives the parser that built it. A parse error is not caught here and fails the
// calling test.
JsonPtr parse(QStringView text)
{
    TJsonParser p;
    return p.Parse(text);
}

// The message of the error a parse raises, or "" when it succeeds.
QString parseError(QStringView text)
{
    // Parser messages are not empty, so an empty result can stand for success.
    TJsonParser p;
    try {
        p.Parse(text);
    } catch (const EJsonError& e) {
        return e.message();
    }
    return QString();
}

// Runs any call and gives back its message. A call that raises nothing yields a marker text, which
// differs from the messages expected, and exceptions of other types pass through.
template <class F>
QString errorOf(F&& f)
{
    try {
        f();
    } catch (const EJsonError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(JsonParser, ErrorsNameMessageRowAndColumn)
{
    // Rows and columns count from 1. A tab moves to the next column after a multiple of 8: in
    // "[0,<tab><tab>q]" three characters fill columns 1 to 3, the tabs lead to 9 and 17, and q is
    // reported at 17. CR LF and a lone LF each count as one row. In "01" the number ends after the
    // 0, so the 1 is unexpected at the top level, but inside an array it stands where "]" should
    // be.
    struct Case {
        QString text;
        QString message;
    } cases[] = {
        {"", "Error at 1, 1: No JSON value found"},
        {"  \t", "Error at 1, 9: No JSON value found"},
        {"\r\n\r\n", "Error at 3, 1: No JSON value found"},
        {"01", "Error at 1, 2: Unexpected character"},
        {"1 2", "Error at 1, 3: Unexpected character"},
        {"\"a\"\r\nx", "Error at 2, 1: Unexpected character"},
        {"[01]", "Error at 1, 3: ']' expected"},
        {"[1 2]", "Error at 1, 4: ']' expected"},
        {"[1", "Error at 1, 3: ']' expected"},
        {"[", "Error at 1, 2: ']' expected"},
        {"[1,", "Error at 1, 4: No JSON value found"},
        {"{", "Error at 1, 2: '}' expected"},
        {"{\"a\":1", "Error at 1, 7: '}' expected"},
        {"{\"a\" 1}", "Error at 1, 6: ':' expected"},
        {"+1", "Error at 1, 1: Incorrect value +1"},
        {".5", "Error at 1, 1: Incorrect value .5"},
        {u"\uFEFF1"_qs, u"Error at 1, 1: Incorrect value \uFEFF1"_qs},
        {"nul", "Error at 1, 1: Incorrect value nul"},
        {"[True]", "Error at 1, 2: Incorrect value True"},
        {"[1,]", "Error at 1, 4: Incorrect value "},
        {"{\"a\":1,}", "Error at 1, 8: String expected"},
        {"{1:2}", "Error at 1, 2: String expected"},
        {"1.e5", "Error at 1, 3: Digit expected"},
        {"1e", "Error at 1, 3: Digit expected"},
        {"1e+", "Error at 1, 4: Digit expected"},
        {"-", "Error at 1, 2: Number expected"},
        {"-a", "Error at 1, 2: Number expected"},
        {"\"abc", "Error at 1, 5: Unterminated string"},
        {"\"ab\\", "Error at 1, 5: Unterminated string"},
        {"\"a\\x\"", "Error at 1, 3: Incorrect escape sequence"},
        {"\"\\u12G4\"", "Error at 1, 6: Hexadecimal digit expected"},
        {"\"\\u12", "Error at 1, 6: Hexadecimal digit expected"},
        {"[1,\r\n  x]", "Error at 2, 3: Incorrect value x"},
        {"[1,\n\r\n,]", "Error at 3, 1: Incorrect value "},
        {"\tx", "Error at 1, 9: Incorrect value x"},
        {"ab\tx", "Error at 1, 1: Incorrect value ab"},
        {"[0,\t\tq]", "Error at 1, 17: Incorrect value q"},
        // The exponent must fit 32 bits; the error names the digit that overflows.
        {"1e2147483648", "Error at 1, 12: Integer overflow"},
        {"[1E-99999999999]", "Error at 1, 14: Integer overflow"},
    };
    // One parser goes through all the failing texts, so state left by one error would spoil the
    // next case.
    TJsonParser p;
    for (const Case& c : cases) {
        EXPECT_EQ(parseError(c.text), c.message) << c.text.toStdString();
        // The parse that does not raise returns the same message, with the
        // row and column it names and the offset they were counted to.
        TJsonParseError error;
        EXPECT_FALSE(p.TryParse(c.text, &error)) << c.text.toStdString();
        EXPECT_EQ(error.Message, c.message);
        EXPECT_TRUE(error.Message.startsWith(QStringLiteral("Error at %1, %2: ").arg(error.Row).arg(error.Column)));
        // The position may equal the length of the text, since many of these errors are found at
        // its end.
        EXPECT_GE(error.Position, 0);
        EXPECT_LE(error.Position, c.text.size());
    }
}

// Random edits of valid texts: the raising and the returning parses agree on
// every text, success or failure, and a parser reused after failures still
// reads the same trees.
TEST(JsonParser, TryParseAgreesWithParse)
{
    // Valid texts with escapes, nesting, empty containers, UTF-8 bytes and loose white space, so
    // that a single edit can hit many different parser branches.
    const QByteArray seeds[] = {
        "{\"Id\":12,\"Name\":\"Lap \\u00e9\\n\",\"Times\":[1.5,-2e3,0,null,true,false],\"Sub\":{\"a\":[[]],\"b\":{}}}",
        "[\"x\",{\"k\":\"v\"},[1,[2,[3]]],\"\xC3\xA9\"]",
        "\r\n\t{ \"a\" : 1 ,\n \"b\" : [ true , \"\\\"q\" ] }  ",
    };
    const char alphabet[] = "{}[]\",:\\u0e.-+ \tnlx\r\n\xC3\xFF";
    // A small generator with a fixed start gives the same edits on every platform. Unsigned
    // overflow wraps by definition, and the shift drops the low bits, which repeat after short
    // periods in this kind of generator.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    TJsonParser raising, returning;
    int failures = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray text = seeds[round % 3];
        // Zero to three edits: the rounds without any keep the seed valid, so successes are
        // certain to occur too.
        for (int edits = int(next() % 4); edits > 0; --edits) {
            // The extra position allows an insert at the very end; removal and replacement skip
            // it, as there is no byte there.
            const qsizetype at = qsizetype(next() % uint32_t(text.size() + 1));
            // One less than sizeof leaves out the terminating zero. The bytes C3 and FF can make
            // the text invalid UTF-8.
            const char c = alphabet[next() % (sizeof alphabet - 1)];
            switch (next() % 3) {
            case 0: text.insert(at, c); break;
            case 1: if (at < text.size()) text.remove(at, 1); break;
            default: if (at < text.size()) text[at] = c; break;
            }
        }
        QString thrown;
        QString written;
        try {
            written = raising.ParseUtf8(text)->ToString();
        } catch (const EJsonError& e) {
            thrown = e.message();
        }
        // A new error object each round, so the empty message checked after a success is not
        // hiding the last failure.
        TJsonParseError error;
        const JsonPtr tree = returning.TryParseUtf8(text, &error);
        // Both parses must agree on success before the results are compared; a mismatch ends the
        // test, as tree could be null below.
        ASSERT_EQ(!tree, !thrown.isEmpty()) << text.toStdString();
        if (tree) {
            EXPECT_EQ(tree->ToString(), written) << text.toStdString();
            EXPECT_TRUE(error.Message.isEmpty());
        } else {
            ++failures;
            EXPECT_EQ(error.Message, thrown) << text.toStdString();
        }
    }
    // Both kinds of text were met.
    EXPECT_GT(failures, 1000);
    EXPECT_LT(failures, 4000);
    // The error argument is optional, and a null pointer must not be written through.
    EXPECT_FALSE(returning.TryParseUtf8(QByteArray(), nullptr));
}

TEST(JsonParser, NestingIsLimited)
{
    const int limit = TJsonCustomParser::MaxDepth;
    // Exactly MaxDepth open arrays are accepted. One more fails at column limit + 1, the very
    // bracket that goes too deep.
    const QString ok = QString(limit, u'[') + QString(limit, u']');
    EXPECT_EQ(parseError(ok), QString());
    const QString deep = QString(limit + 1, u'[') + QString(limit + 1, u']');
    EXPECT_EQ(parseError(deep), QStringLiteral("Error at 1, %1: Nesting too deep").arg(limit + 1));
    // Far deeper input still fails cleanly instead of exhausting the stack.
    QString veryDeep;
    // Each piece opens an object and an array, giving 400000 levels that are never closed. The
    // depth error has to come long before the end of the text is reached.
    for (int i = 0; i < 200000; ++i)
        veryDeep += QLatin1String("{\"a\":[");
    EXPECT_TRUE(parseError(veryDeep).endsWith("Nesting too deep"));
}

TEST(JsonParser, ReadsValuesInTextOrderWithDuplicates)
{
    // The name "Lap" occurs twice, at index 1 with 12 and at index 7 with 13. Both members are
    // kept; access by index reaches either, access by name the later one.
    JsonPtr root = parse(u"{\"Id\":\"7a\",\"Lap\":12,\"Time\":83.456,\"Pit\":false,\"Best\":true,\"Note\":null,"
                         "\"Lines\":[1,[2,[]],{}],\"Lap\":13,\"Neg\":-0,\"Exp\":1e2,\"Big\":1.5E300,"
                         "\"Tiny\":-2.5e-3,\"Huge\":1e400,\"Under\":1e-400}");
    ASSERT_TRUE(root->IsObject());
    auto* o = static_cast<TJsonObject*>(root.get());
    EXPECT_EQ(o->MemberCount(), 14);
    EXPECT_EQ(o->GetMemberName(0), "Id");
    EXPECT_EQ(o->GetMemberName(7), "Lap");
    EXPECT_EQ(o->Find(u"Lap"), 7);   // the later of two equal names
    EXPECT_EQ(o->Find(u"lap"), -1);
    EXPECT_EQ(o->GetMember(u"Lap")->AsNumber(), 13);
    EXPECT_EQ(o->GetMemberValue(1)->AsNumber(), 12);
    EXPECT_EQ(o->GetMember(u"Missing"), nullptr);
    EXPECT_EQ(o->GetMember(u"Id")->AsString(), "7a");
    EXPECT_DOUBLE_EQ(o->GetMember(u"Time")->AsNumber(), 83.456);
    EXPECT_FALSE(o->GetMember(u"Pit")->AsBoolean());
    EXPECT_TRUE(o->GetMember(u"Best")->AsBoolean());
    // Compared as a pointer: a null in the text is the shared instance, while a missing member
    // above is a null pointer.
    EXPECT_EQ(o->GetMember(u"Note"), JsonNullValue);
    const double negZero = o->GetMember(u"Neg")->AsNumber();
    // -0 equals 0, so only the sign bit shows that the minus was read.
    EXPECT_TRUE(negZero == 0 && std::signbit(negZero));
    EXPECT_EQ(o->GetMember(u"Exp")->AsNumber(), 100);
    EXPECT_EQ(o->GetMember(u"Exp")->ToString(), "100");
    EXPECT_EQ(o->GetMember(u"Big")->AsNumber(), 1.5e300);
    EXPECT_EQ(o->GetMember(u"Tiny")->AsNumber(), -0.0025);
    // A number too large for a double becomes infinity and one too small becomes 0; neither is a
    // parse error.
    EXPECT_TRUE(std::isinf(o->GetMember(u"Huge")->AsNumber()));
    EXPECT_EQ(o->GetMember(u"Under")->AsNumber(), 0);

    TJsonArray* lines = o->GetArrayItem(u"Lines");
    ASSERT_EQ(lines->ElementCount(), 3);
    EXPECT_EQ(lines->GetArrayAt(1)->GetArrayAt(1)->ElementCount(), 0);
    EXPECT_EQ(lines->GetObjectAt(2)->MemberCount(), 0);
    // Writing is not a mirror of the input: -0 loses its sign, 1e2 becomes 100, and the infinity
    // from 1e400 becomes null, as JSON has no way to write it.
    EXPECT_EQ(root->ToString(), "{\"Id\":\"7a\",\"Lap\":12,\"Time\":83.456,\"Pit\":false,\"Best\":true,\"Note\":null,"
                                "\"Lines\":[1,[2,[]],{}],\"Lap\":13,\"Neg\":0,\"Exp\":100,\"Big\":1.5E300,"
                                "\"Tiny\":-0.0025,\"Huge\":null,\"Under\":0}");
}

TEST(JsonParser, StringsAndEscapes)
{
    struct Case {
        QString text;
        QString value;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u00C9")", u"AéÉ"_qs},
        {R"("\uD83D\uDE00")", u"😀"_qs},
        {"\"raw\ttab\nand line\"", "raw\ttab\nand line"},
        {u"\"ünï 東\""_qs, u"ünï 東"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text)->AsString(), c.value) << c.text.toStdString();
    // A lone escaped high surrogate stays a lone code unit.
    const QString lone = parse(uR"("x\uD83Dy")")->AsString();
    // Three code units: x, the surrogate and y. Nothing is replaced or dropped.
    ASSERT_EQ(lone.size(), 3);
    EXPECT_EQ(lone[1].unicode(), 0xD83D);
}

TEST(JsonParser, Utf8InputAndFiles)
{
    TJsonParser p;
    // The byte-order mark is skipped before the parse and does not count as a column, as the error
    // for a text with only the mark shows.
    EXPECT_EQ(p.ParseUtf8(QByteArray("\xEF\xBB\xBF[\"\xC3\xA9\"]"))->GetStringAt(0)->Value(), u"é"_qs);
    // Malformed bytes read as U+FFFD rather than failing the record.
    EXPECT_EQ(p.ParseUtf8(QByteArray("\"a\xFF" "b\""))->AsString(), u"a\uFFFDb"_qs);
    // Only the beginning is compared, so the test does not depend on how many replacement
    // characters the cut sequence gives.
    EXPECT_TRUE(p.ParseUtf8(QByteArray("\"cut \xE2\x82\""))->AsString().startsWith(u"cut \uFFFD"_qs));
    EXPECT_EQ(errorOf([&] { p.ParseUtf8(QByteArray("\xEF\xBB\xBF")); }), "Error at 1, 1: No JSON value found");
    // A second byte-order mark is text, and not JSON.
    EXPECT_EQ(errorOf([&] { p.ParseUtf8(QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "1")); }),
              u"Error at 1, 1: Incorrect value \uFEFF1"_qs);
    // One parser serves many texts, also after an error.
    EXPECT_EQ(p.ParseUtf8(QByteArray("{\"a\":[1,2]}"))->ToString(), "{\"a\":[1,2]}");

    QBuffer buf;
    buf.setData("xx[true]");
    buf.open(QIODevice::ReadOnly);
    // Reading starts at the device's current position. From the beginning, the two x would make
    // the text invalid.
    buf.seek(2);
    EXPECT_EQ(p.ParseUtf8(&buf)->GetAt(0), JsonTrueValue);

    QTemporaryDir dir;
    const QString path = dir.filePath("track.json");
    JsonPtr v = p.Parse(u"{\"Name\":\"Sebring\",\"Loops\":[\"L1\",\"L2\"]}");
    v->ToUtf8File(path, true, false, 2);
    // The file holds the indented layout; after reading it back, the compact texts must agree.
    EXPECT_EQ(p.ParseUtf8File(path)->ToString(), v->ToString());
    // Opening for writing creates a file of no bytes. That is a parse error, while a file that
    // cannot be opened gives a message of its own.
    QFile empty(dir.filePath("empty.json"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(errorOf([&] { p.ParseUtf8File(empty.fileName()); }), "Error at 1, 1: No JSON value found");
    EXPECT_TRUE(errorOf([&] { p.ParseUtf8File(dir.filePath("none.json")); }).startsWith("Cannot open file"));
    EXPECT_EQ(p.ParseAnsi(QByteArray("[1]"))->GetNumberAt(0)->Value(), 1);
}

TEST(JsonWriter, PrettyAndCompactText)
{
    JsonPtr v = parse(u"{\"a\":[1,2],\"b\":{}}");
    // The arguments choose the layout: with the second one false, each level is indented by two
    // spaces, with true by two tabs. An empty container still puts its closing bracket on a new
    // line.
    EXPECT_EQ(v->ToString(true, false, 2), "{\r\n  \"a\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"b\": {\r\n  }\r\n}");
    EXPECT_EQ(v->ToString(true, true, 2), "{\r\n\t\t\"a\": [\r\n\t\t\t\t1,\r\n\t\t\t\t2\r\n\t\t],\r\n\t\t\"b\": {\r\n\t\t}\r\n}");
    EXPECT_EQ(v->ToString(), "{\"a\":[1,2],\"b\":{}}");
    EXPECT_EQ(parse(u"[]")->ToString(true, false, 2), "[\r\n]");
    EXPECT_EQ(parse(u"\"x\"")->ToString(true, false, 2), "\"x\"");
    EXPECT_EQ(v->ToUtf8(), QByteArray("{\"a\":[1,2],\"b\":{}}"));

    TJsonArray a(2);   // nil slots write as null
    EXPECT_EQ(a.ToString(), "[null,null]");

    QString text = u"\x1F\"\\/\b\t\n\f\r\x7F é"_qs;
    text += QChar(0xD83D);   // a lone surrogate is written unchanged
    QString quoted;
    WriteQuotedString(quoted, text);
    QString expected = u"\"\\u001F\\\"\\\\/\\b\\t\\n\\f\\r\x7F é"_qs;
    expected += QChar(0xD83D);
    expected += u'"';
    EXPECT_EQ(quoted, expected);
}

TEST(JsonWriter, NumberFormat)
{
    // Fifteen significant digits are written: 1234567890123456 has sixteen and is rounded to
    // 1.23456789012346E15. Plain digits are used up to 1e14 and down to 0.0001, the exponent form
    // beyond that. Minus zero loses its sign, and NaN and the infinities become null.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"}, {-0.0, "0"}, {1, "1"}, {-1.5, "-1.5"}, {100, "100"}, {0.1 + 0.2, "0.3"},
        {83.456, "83.456"}, {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"},
        {123456789012345.0, "123456789012345"}, {1234567890123456.0, "1.23456789012346E15"},
        {1e15, "1E15"}, {1e14, "100000000000000"}, {1e20, "1E20"}, {0.0001, "0.0001"},
        {0.00012345, "0.00012345"}, {0.00001, "1E-5"}, {1.5e-7, "1.5E-7"}, {-2.5e-300, "-2.5E-300"},
        {1.7976931348623157e308, "1.79769313486232E308"}, {5e-324, "4.94065645841247E-324"},
        {9.9999999999999999, "10"}, {NAN, "null"}, {INFINITY, "null"}, {-INFINITY, "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatJsonNumber(c.value), QString::fromLatin1(c.text)) << c.text;
    // Round trip through the parser for the written finite numbers.
    for (const Case& c : cases) {
        // Infinities and NaN were written as null, which has no number to read. The largest double
        // is rounded up to 1.79769313486232E308, which is beyond the range and would read as
        // infinity.
        if (!std::isfinite(c.value) || c.value > 1e308)   // 15 digits round the largest double up
            continue;
        const double back = parse(QString::fromLatin1(c.text))->AsNumber();
        // For the smallest value, 5e-324, the product underflows to 0, so there the number must
        // come back exactly.
        EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-14) << c.text;
    }
}

TEST(JsonDateTime, ParseAndFormat)
{
    // Days since 30 December 1899 of 1 May 2024.
    const double may1 = 45413;
    // The value is the clock time as written; the offset is kept apart in minutes and not applied,
    // so 13:45+02:30 keeps 13:45 and gives 150. Digits beyond the milliseconds are cut: .1239
    // counts as 0.123 s. Before the zero day the time of day is subtracted: 29 December 1899 is
    // day -1, and noon makes it -1.5.
    struct Case {
        const char* text;
        bool ok;
        double value;
        int offset;
    } cases[] = {
        {"2024-05-01T13:45:00Z", true, may1 + (13 * 60 + 45) / 1440.0, 0},
        {"2024-05-01 13:45:00.5+02:30", true, may1 + ((13 * 60 + 45) * 60 + 0.5) / 86400.0, 150},
        {"2024-05-01t00:00:00.1239-05:30", true, may1 + 0.123 / 86400, -330},
        {"2024-05-01T00:00:00z", true, may1, 0},
        {"1899-12-29T12:00:00Z", true, -1.5, 0},
        {"2024-02-29T00:00:00Z", true, 45351, 0},
        {"2024-05-01T13:45:00", false, 0, 0},
        {"2024-02-30T00:00:00Z", false, 0, 0},
        {"2023-02-29T00:00:00Z", false, 0, 0},
        {"2024-05-01T24:00:00Z", false, 0, 0},
        {"2024-05-01T23:60:00Z", false, 0, 0},
        {"2024-05-01T13:45:00.Z", false, 0, 0},
        {"2024-05-01T13:45:00+24:00", false, 0, 0},
        {"2024-05-01T13:45:00+0200", false, 0, 0},
        {"2024-05-01T13:45:00Zx", false, 0, 0},
        {"0000-05-01T13:45:00Z", false, 0, 0},
        {"2024/05/01T13:45:00Z", false, 0, 0},
    };
    for (const Case& c : cases) {
        TJsonString s(QString::fromLatin1(c.text));
        EXPECT_EQ(s.IsDateTime(), c.ok) << c.text;
        // DateTime() and DateTimeOffset() give 0 for a text that is no date, where the As... forms
        // raise.
        EXPECT_NEAR(s.DateTime(), c.value, 1e-9) << c.text;
        EXPECT_EQ(s.DateTimeOffset(), c.offset) << c.text;
        if (c.ok) {
            EXPECT_NEAR(s.AsDateTime(), c.value, 1e-9);
        } else {
            EXPECT_EQ(errorOf([&] { s.AsDateTime(); }), "JSON date/time required") << c.text;
            EXPECT_EQ(errorOf([&] { s.AsDateTimeOffset(); }), "JSON date/time required");
        }
    }

    EXPECT_EQ(FormatIsoDateTime(may1 + 0.5, 0), "2024-05-01T12:00:00+00:00");
    // Milliseconds appear only when they are not zero: 7.25 s gives 07.250, while noon above has
    // no fraction.
    EXPECT_EQ(FormatIsoDateTime(may1 + (13 * 3600 + 45 * 60 + 7.25) / 86400, -330), "2024-05-01T13:45:07.250-05:30");
    EXPECT_EQ(FormatIsoDateTime(-1.5, 60), "1899-12-29T12:00:00+01:00");
    // The time lies about a microsecond before midnight and rounds up, which must carry into the
    // next day instead of giving 24:00:00. An offset of 1500 minutes is 25 hours and comes out as
    // 01:00.
    EXPECT_EQ(FormatIsoDateTime(may1 + 0.99999999999, 1500), "2024-05-02T00:00:00+01:00");
    TJsonObject o;
    o.SetDateTime(u"When", may1, 0);
    EXPECT_EQ(o.ToString(), "{\"When\":\"2024-05-01T00:00:00+00:00\"}");
    EXPECT_TRUE(o.GetMember(u"When")->IsDateTime());
}

TEST(JsonModel, KindErrorsAndTypedGetters)
{
    JsonPtr v = parse(u"{\"n\":1,\"s\":\"x\",\"a\":[null,false,true],\"o\":{}}");
    TJsonObject* o = v->GetObjectItem(u"o");
    TJson* n = v->GetItem(u"n");
    // Two kinds of message: "required" when the value the call is made on has the wrong kind,
    // "expected" when an item inside a container has. The lambdas hold references to v, o and n,
    // which live until the end of the test.
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { n->GetAt(0); }, "JSON array required"},
        {[&] { n->GetItem(u"x"); }, "JSON object required"},
        {[&] { n->SetAt(0, nullptr); }, "JSON array required"},
        {[&] { n->SetItem(u"x", nullptr); }, "JSON object required"},
        {[&] { n->AsString(); }, "JSON string required"},
        {[&] { n->AsBoolean(); }, "JSON boolean required"},
        {[&] { n->AsDateTime(); }, "JSON date/time required"},
        {[&] { v->GetItem(u"s")->AsNumber(); }, "JSON number required"},
        {[&] { v->GetNumberItem(u"s"); }, "JSON number expected"},
        {[&] { v->GetStringItem(u"n"); }, "JSON string expected"},
        {[&] { v->GetArrayItem(u"o"); }, "JSON array expected"},
        {[&] { v->GetObjectItem(u"a"); }, "JSON object expected"},
        {[&] { v->GetArrayItem(u"a")->GetNullAt(1); }, "Value 'null' expected"},
        {[&] { v->GetArrayItem(u"a")->GetFalseAt(2); }, "Value 'false' expected"},
        {[&] { v->GetArrayItem(u"a")->GetTrueAt(0); }, "Value 'true' expected"},
        {[&] { v->GetItem(u"missing"); }, "Item 'missing' not found"},
        {[&] { v->GetArrayItem(u"a")->GetElement(3); }, "Incorrect index 3"},
        {[&] { v->GetArrayItem(u"a")->GetAt(-1); }, "Incorrect index -1"},
        {[&] { o->GetMemberName(0); }, "Incorrect index 0"},
        {[&] { static_cast<TJsonObject*>(v.get())->GetMemberValue(-1); }, "Incorrect index -1"},
        {[&] { v->GetArrayItem(u"a")->SetElementCount(-1); }, "Value can't be negative"},
        {[&] { TJsonArray bad(-2); }, "Value can't be negative"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.call), QString::fromLatin1(c.message)) << c.message;
    // The same getters succeed when the index matches the literal, and they return the shared
    // instances.
    EXPECT_EQ(v->GetArrayItem(u"a")->GetNullAt(0), JsonNullValue);
    EXPECT_EQ(v->GetArrayItem(u"a")->GetFalseAt(1), JsonFalseValue);
    EXPECT_EQ(v->GetArrayItem(u"a")->GetTrueAt(2), JsonTrueValue);
    EXPECT_EQ(v->GetArrayItem(u"a")->ElementCount(), 3);   // failed checks change nothing
}

TEST(JsonModel, ArrayEditing)
{
    TJsonArray a;
    a.AppendNumber(1);
    a.AppendString("two");
    // Inserting at 0 pushes 1 and "two" back, giving [true,1,"two"], so index 3 is the end. With
    // four elements after that, index 5 would leave a gap and is refused.
    a.InsertTrue(0);
    a.InsertNull(3);   // at ElementCount: appends
    EXPECT_EQ(errorOf([&] { a.InsertFalse(5); }), "Incorrect index 5");
    EXPECT_EQ(a.ToString(), "[true,1,\"two\",null]");
    // The returned pointer is the element inside the array, so setting a member on it changes the
    // array's own text.
    TJsonObject* o = a.InsertObject(1);
    o->SetNumber(u"x", 5);
    // Index 4 holds the null inserted above. It is replaced by an array of two empty slots, of
    // which only the second is then filled.
    TJsonArray* inner = a.SetArray(4, 2);
    inner->SetFalse(1);
    EXPECT_EQ(a.ToString(), "[true,{\"x\":5},1,\"two\",[null,false]]");
    // The swap brings the inner array to the front and true to the end; deleting index 1 then
    // removes the object, and the rest move up in order.
    a.Swap(0, 4);
    a.Delete(1);
    EXPECT_EQ(a.ToString(), "[[null,false],1,\"two\",true]");
    // Shrinking drops "two" and true for good: growing again adds an empty slot, which reads as
    // null.
    a.SetElementCount(2);
    a.SetElementCount(3);
    EXPECT_EQ(a.ToString(), "[[null,false],1,null]");
    EXPECT_EQ(a.GetElement(2), JsonNullValue);
    a.AppendDateTime(45413, 60);
    EXPECT_EQ(a.GetStringAt(3)->Value(), "2024-05-01T00:00:00+01:00");

    // Set/Append/Insert of a value store a copy and leave the argument alone.
    JsonPtr src = parse(u"{\"k\":[1]}");
    TJson* stored = a.AppendJson(src.get());
    EXPECT_NE(stored, src.get());
    // The change is made in the copy; src must still hold its own array afterwards.
    static_cast<TJsonObject*>(stored)->SetNumber(u"k", 2);
    EXPECT_EQ(src->ToString(), "{\"k\":[1]}");
    // A null pointer is stored as a JSON null, but the call hands the null pointer back, so its
    // result must be checked before use.
    EXPECT_EQ(a.AppendJson(nullptr), nullptr);
    EXPECT_EQ(a.ToString(), "[[null,false],1,null,\"2024-05-01T00:00:00+01:00\",{\"k\":2},null]");
    // The shared literals are an exception to copying: the very same instance is stored.
    EXPECT_EQ(a.InsertJson(0, JsonTrueValue), JsonTrueValue);

    JsonPtr copy = a.Clone();
    // The clone was taken with seven elements and must keep them when the original loses its
    // first.
    a.Delete(0);
    EXPECT_EQ(copy->GetAt(0), JsonTrueValue);
    EXPECT_EQ(static_cast<TJsonArray*>(copy.get())->ElementCount(), 7);
}

TEST(JsonModel, ObjectEditingAndDelete)
{
    JsonPtr v = parse(u"{\"a\":1,\"b\":2,\"a\":3,\"c\":4}");
    auto* o = static_cast<TJsonObject*>(v.get());
    // Delete by name removes the later "a" and moves the last member into its place.
    o->Delete(u"a");
    EXPECT_EQ(o->ToString(), "{\"a\":1,\"b\":2,\"c\":4}");
    // Deleting a name that does not exist does nothing and raises no error.
    o->Delete(u"zz");
    // The last member, c, moves to the freed place 0, so deleting from an object changes the
    // order, unlike deleting from an array.
    o->Delete(0);
    EXPECT_EQ(o->ToString(), "{\"c\":4,\"b\":2}");
    o->SetString(u"c", "x");   // replaces in place
    o->SetTrue(u"d");          // appends
    o->SetMemberName(1, "e");
    JsonPtr arr = parse(u"[1,2]");
    // The value is copied, so arr still owns its own tree.
    o->SetMemberValue(0, arr.get());
    EXPECT_EQ(o->ToString(), "{\"c\":[1,2],\"e\":2,\"d\":true}");
    o->SetJson(u"e", nullptr);
    EXPECT_EQ(o->GetMemberValue(1), JsonNullValue);
    EXPECT_EQ(o->ToString(), "{\"c\":[1,2],\"e\":null,\"d\":true}");
    // The source is a member of the same object. The new member gets its own copy, so the text
    // shows [1,2] twice.
    o->SetItem(u"f", o->GetMember(u"c"));
    EXPECT_EQ(o->ToString(), "{\"c\":[1,2],\"e\":null,\"d\":true,\"f\":[1,2]}");
    JsonPtr copy = o->Clone();
    o->DeleteAll();
    EXPECT_EQ(o->MemberCount(), 0);
    EXPECT_EQ(copy->ToString(), "{\"c\":[1,2],\"e\":null,\"d\":true,\"f\":[1,2]}");

    // Many members, then most deleted: lookups and order stay right.
    TJsonObject big;
    for (int i = 0; i < 100; ++i)
        big.SetNumber(QString::number(i), i);
    // Each deletion at 0 moves the last member there: first 99, then 98, and after 90 rounds 10.
    // The survivors are 10 and then 1 to 9, so the loop below checks that name and value still
    // belong together instead of expecting a sorted order.
    for (int i = 0; i < 90; ++i)
        big.Delete(0);
    EXPECT_EQ(big.MemberCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(big.GetMemberValue(i)->AsNumber(), big.GetMemberName(i).toInt());
}

TEST(JsonModel, SharedLiteralsSurviveReleases)
{
    // Repeated so that a release that wrongly freed a shared literal would show in a later round.
    for (int i = 0; i < 100; ++i) {
        JsonPtr v = parse(u"[null,null,true,false,{\"n\":null}]");
        auto* a = static_cast<TJsonArray*>(v.get());
        // Replaces a shared null by the same shared null, so releasing the old value must not harm
        // the new one.
        a->SetNull(0);
        a->Delete(1);
        JsonPtr c = JsonNullValue->Clone();
        EXPECT_EQ(c.get(), JsonNullValue);
    }
    EXPECT_TRUE(JsonNullValue->IsNull());
    EXPECT_EQ(JsonTrueValue->ToString(), "true");
    EXPECT_EQ(JsonFalseValue->ToString(), "false");
}

// Small whole numbers come from the shared instances, every other number from
// the plain conversion: random number texts around the shared range's edges
// read as the standard library converts them (sign of zero included), and
// releasing the shared ones leaves them intact.
TEST(JsonParser, SharedWholeNumbersReadAsConverted)
{
    std::mt19937 rng(111);
    // Gives one of the edges moved by -2 to +2, so values just inside and just outside the shared
    // range both occur.
    auto pick = [&](std::initializer_list<int64_t> edges) {
        const std::vector<int64_t> v(edges);
        return v[rng() % v.size()] + int64_t(rng() % 5) - 2;
    };
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        switch (rng() % 4) {
        case 0: text = std::to_string(pick({SharedJsonNumberLow, 0, SharedJsonNumberHigh})); break;
        case 1: text = std::to_string(int64_t(rng() % 20000) - 10000); break;
        // One to three equal digits, 0 or 1, with an optional minus: this yields "-0", but also
        // texts such as "00", which are skipped below.
        case 2: text = (rng() % 2 ? "-" : "") + std::string(rng() % 3 + 1, '0' + char(rng() % 2)); break;
        // Whole values written with ".0" or "e0" take the plain path, even when the value lies in
        // the shared range.
        default: text = std::to_string(int64_t(rng() % 9000) - 100) + (rng() % 2 ? ".0" : "e0"); break;
        }
        const size_t digits = text[0] == '-' ? 1 : 0;
        if (text[digits] == '0' && digits + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[digits + 1])))
            continue;   // a leading zero is no JSON number
        SCOPED_TRACE(text);
        double expected = 0;
        // The conversion starts after the minus and the sign is applied separately, so "-0"
        // becomes a negative zero.
        std::from_chars(text.data() + (text[0] == '-'), text.data() + text.size(), expected);
        if (text[0] == '-')
            expected = -expected;
        // The same text stands twice in one array. If the number is shared, both elements are the
        // same pointer, otherwise they are two objects.
        JsonPtr root = parse(QString::fromStdString("[" + text + "," + text + "]"));
        const auto& a = static_cast<const TJsonArray&>(*root);
        for (int k = 0; k < 2; ++k) {
            const double got = a.GetElement(k)->AsNumber();
            EXPECT_EQ(got, expected);
            EXPECT_EQ(std::signbit(got), std::signbit(expected));
        }
        // "-0" is left out because the shared zero has no sign to carry.
        const bool whole = text.find_first_of(".e") == std::string::npos && !(expected == 0 && text[0] == '-');
        const bool shared = whole && expected >= SharedJsonNumberLow && expected <= SharedJsonNumberHigh;
        EXPECT_EQ(a.GetElement(0) == a.GetElement(1), shared);
        if (shared)
            EXPECT_EQ(a.GetElement(0), SharedJsonNumber(int64_t(expected)));
    }
    // Released with their containers, edited away and cloned: still there.
    for (int i = 0; i < 3; ++i) {
        JsonPtr v = parse(u"{\"a\":7,\"b\":[7,7],\"c\":-64}");
        auto* o = static_cast<TJsonObject*>(v.get());
        // Replaces a shared 7 by an 8 and so releases the 7 here, while the array b still uses it
        // twice.
        o->SetNumber(u"a", 8);
        o->Delete(u"c");
        JsonPtr c = o->GetMember(u"b")->Clone();
        EXPECT_EQ(c->ToString(), "[7,7]");
    }
    EXPECT_EQ(SharedJsonNumber(7)->AsNumber(), 7);
    EXPECT_EQ(SharedJsonNumber(SharedJsonNumberLow)->AsNumber(), SharedJsonNumberLow);
    // Just outside either end there is no shared instance, and the lookup says so with a null
    // pointer.
    EXPECT_EQ(SharedJsonNumber(SharedJsonNumberHigh + 1), nullptr);
    EXPECT_EQ(SharedJsonNumber(SharedJsonNumberLow - 1), nullptr);
}

// Short names and string values come from the thread's caches, the others
// from the plain read: random strings (empty, escaped, around the cached
// lengths, more of them than there are slots, each met several times) read
// back as written, and an empty one is never null.
TEST(JsonParser, CachedStringsReadAsWritten)
{
    std::mt19937 rng(112);
    // Contains characters that need an escape, and others of two and three bytes in UTF-8.
    const char16_t alphabet[] = u"ab7\"\\/\u00e9\u20ac\t x";
    std::vector<QString> pool;
    for (int i = 0; i < 600; ++i) {
        QString s;
        // A third of the strings have 0 to 3 characters, the others 0 to 44, so empty and very
        // short ones are frequent.
        const int length = int(rng() % 3 == 0 ? rng() % 4 : rng() % 45);
        // Three of four characters are a, b or c, which makes many strings similar, so a cache
        // that compared them carelessly would return the wrong one.
        for (int k = 0; k < length; ++k)
            s.append(QChar(rng() % 4 ? char16_t(u'a' + rng() % 3) : alphabet[rng() % (std::size(alphabet) - 1)]));
        pool.push_back(s);
    }
    // 200 rounds draw 24 strings each, 4800 from a pool of 600, so a string is met about eight
    // times on average.
    for (int round = 0; round < 200; ++round) {
        std::vector<std::pair<QString, QString>> members;
        QString text = QStringLiteral("{");
        for (int m = 0; m < 12; ++m) {
            members.emplace_back(pool[rng() % pool.size()], pool[rng() % pool.size()]);
            if (m)
                text += u',';
            WriteQuotedString(text, members.back().first);
            text += u':';
            WriteQuotedString(text, members.back().second);
        }
        text += u'}';
        JsonPtr root = parse(text);
        const auto& o = static_cast<const TJsonObject&>(*root);
        // Names may repeat within one object. All twelve members are still kept, which is why they
        // are read by index below.
        ASSERT_EQ(o.MemberCount(), 12);
        for (int m = 0; m < 12; ++m) {
            EXPECT_EQ(o.GetMemberName(m), members[size_t(m)].first);
            const QString value = o.GetMemberValue(m)->AsString();
            EXPECT_EQ(value, members[size_t(m)].second);
            // Qt treats a null and an empty string as equal, so the comparison above would not
            // notice a null one.
            EXPECT_FALSE(value.isNull());
        }
    }
}
