/*
 * Checks how raw feed bytes become records, fields, numbers and status codes. Bytes are appended
 * to a TFeedBuffer, TTimeGear::NextMessage cuts one record at a time from its front, and
 * TFeedFields splits a record into fields that the FeedHex and FeedDec functions turn into
 * numbers. The first tests call these pieces directly. The Decoder tests go through the fixture's
 * gear, by Feed or by ProcessRecord on a buffer of their own where the bytes left behind matter.
 * They also depend on state outside the gear, such as LiveSessionInfo and SessionFilter, which has
 * to be set before a record is fed.
 */
#include "FeedTestSupport.h"

#include "feed/FeedBuffer.h"
#include "feed/FeedText.h"
#include "util/TextUtils.h"

namespace {

// One call of NextMessage on a fresh buffer: what goes in, the record cut out and the bytes that
// must still wait for the next call.
struct FramingCase {
    const char* name;
    QByteArray input;
    QByteArray record;    // expected record ("" = none)
    QByteArray remaining; // buffer afterwards
};

TEST(FeedFraming, CutsRecordsOutOfTheBuffer)
{
    // Literals are split after \xA6 where a hexadecimal digit follows, because the escape would
    // otherwise swallow that digit. A record starts at the last dollar of a run, so "abc$$$C"
    // loses "abc$$". Text with no dollar is discarded even if it has a line end, but a dollar at
    // the very end stays, as its letter may still arrive.
    const FramingCase cases[] = {
        {"run of dollars", "abc$$$C\xA6U\xA6" "1\r\n$H", "$C\xA6U\xA6" "1", "$H"},
        {"lone dollar at the end", "xyz$", "", "xyz$"},
        {"no dollar", "hello\r\nworld", "", ""},
        {"no line end yet", "junk$C\xA6U\xA6" "12", "", "$C\xA6U\xA6" "12"},
        {"blanks trimmed", "$C\xA6x  \t\r\n", "$C\xA6x", ""},
        {"bare CR inside", "$A\rB\r\n", "$A\rB", ""},
        {"second record waits", "$V\xA6N\r\n$C\xA6", "$V\xA6N", "$C\xA6"},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFeedBuffer buffer;
        buffer.append(c.input);
        // The view owns no bytes, so the record is compared before anything else is done to the
        // buffer.
        QByteArrayView record;
        TTimeGear::NextMessage(buffer, record);
        EXPECT_EQ(record.toByteArray(), c.record);
        EXPECT_EQ(buffer.toByteArray(), c.remaining);
    }
}

TEST(FeedFraming, PartialRecordCompletesLater)
{
    TFeedBuffer buffer;
    buffer.append("$V\xA6N\xA6" "1\xA6R1.L\xA6" "1\xA6" "5");
    QByteArrayView record;
    TTimeGear::NextMessage(buffer, record);
    // An empty view means that no whole record is there yet. The partial text has to stay in the
    // buffer, or the second append would have nothing to complete.
    EXPECT_TRUE(record.isEmpty());
    buffer.append("\xA6x\xA6" "1.5.3\r\n");
    TTimeGear::NextMessage(buffer, record);
    EXPECT_EQ(record.toByteArray(), QByteArray("$V\xA6N\xA6" "1\xA6R1.L\xA6" "1\xA6" "5\xA6x\xA6" "1.5.3"));
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(FeedText, HexadecimalAndDecimalFields)
{
    // Eight F digits fill all 32 bits and read as -1 in two's complement, while the 64-bit reader
    // makes 4294967295 of the same digits. The limit is on the value, not on the digit count: nine
    // digits pass when the first ones are zeros, but "100000000" needs a 33rd bit.
    EXPECT_EQ(FeedHex32("FFFFFFFF"), -1);
    EXPECT_EQ(FeedHex32("7fffffff"), 0x7FFFFFFF);
    EXPECT_EQ(FeedHex32("000000001"), 1); // leading zeros do not overflow
    EXPECT_FALSE(FeedHex32("100000000"));
    EXPECT_FALSE(FeedHex32(""));
    EXPECT_FALSE(FeedHex32("1G"));
    EXPECT_FALSE(FeedHex32(" 1"));
    EXPECT_FALSE(FeedHex32("-1"));
    EXPECT_EQ(FeedHex64("FFFFFFFF"), 4294967295LL);
    EXPECT_EQ(FeedHex64("FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(FeedHex64("00000000000000000001"), 1);
    EXPECT_FALSE(FeedHex64("10000000000000000"));
    EXPECT_FALSE(FeedHex64("F-"));
    // Decimal fields may carry a sign, which the hexadecimal readers refuse. 2147483648 is one
    // more than a signed 32-bit number can hold.
    EXPECT_EQ(FeedDec32("-42"), -42);
    EXPECT_FALSE(FeedDec32("2147483648"));
    // 1A is 1 * 16 + 10 = 26. With false as the second argument the same valid digits give no
    // value at all, which is not the same as zero.
    EXPECT_EQ(TTimeGear::HexField("1A", true), 26);
    EXPECT_EQ(TTimeGear::HexField("1A", false), std::nullopt);
}

TEST(FeedText, FieldCursorFollowsQuotesAndEnds)
{
    // The separator inside the quotes belongs to the second field, and the quotes themselves are
    // not returned. Reading past the last field gives empty fields, so a short record needs no
    // length check first.
    TFeedFields f(QByteArrayView("$C\xA6\"a\xA6" "b\"\xA6" "c"));
    EXPECT_EQ(f.next().toByteArray(), QByteArray("$C"));
    EXPECT_EQ(f.next().toByteArray(), QByteArray("a\xA6" "b"));
    EXPECT_EQ(f.next().toByteArray(), QByteArray("c"));
    EXPECT_TRUE(f.next().isEmpty());
    EXPECT_EQ(FeedToQString("caf\xE9 \x80"), QStringLiteral("caf\u00E9 \u20AC"));
}

TEST(FeedText, TextEqualsBytesReadAsTheCodePage)
{
    struct Case {
        QString text;
        QByteArray bytes;
        bool equal;
    };
    // "T10" guards against a match on the prefix alone, and "y\x80" against skipping the plain
    // characters before a non-ASCII one. Byte 80 reads as the euro sign, so text holding U+0080 is
    // not equal to it although the numbers agree.
    const Case cases[] = {
        {QStringLiteral("T1"), "T1", true},
        {QStringLiteral("T1"), "T2", false},
        {QStringLiteral("T1"), "T10", false},
        {QString(), "", true},
        {QStringLiteral("caf\u00E9"), "caf\xE9", true},
        {QStringLiteral("\u20AC1"), "\x80" "1", true},
        {QStringLiteral("x\u20AC"), "y\x80", false},
        {QStringLiteral("x\u0080"), "x\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeedEquals(c.text, c.bytes), c.equal) << c.bytes.toHex().constData();
}

// The cursor cuts plain fields itself and quoted ones through the general
// splitter: over random records both must cut the same fields.
TEST(FeedText, FieldCursorCutsAsTheSplitter)
{
    // The separator is listed twice, so about a quarter of the bytes drawn are separators and the
    // short records still have several fields.
    const char alphabet[] = {'a', '1', ' ', '"', '\xA6', '\xA6', '\xE9', '\0'};
    // The fixed seed gives the same records on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the remainder is taken.
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        QByteArray record;
        const uint32_t length = next() % 24;
        for (uint32_t k = 0; k < length; ++k)
            record.append(alphabet[next() % sizeof(alphabet)]);
        TFeedFields cursor(record);
        QByteArrayView rest(record);
        // At most 23 bytes make at most 24 fields, so 30 calls also compare what both do after the
        // end.
        for (int field = 0; field < 30; ++field) {
            const QByteArrayView mine = cursor.next();
            const QByteArrayView theirs = NextCsvFieldAnsi(kFeedFieldSeparator, rest);
            // These are pointers into the same record: both fields must lie at the same place, not
            // merely hold equal text. The assertion stops the test at the first difference, since
            // everything cut after it would be out of step.
            ASSERT_EQ(mine.data(), theirs.data()) << record.toHex().constData() << " field " << field;
            ASSERT_EQ(mine.size(), theirs.size()) << record.toHex().constData() << " field " << field;
            ASSERT_EQ(cursor.rest().data(), rest.data());
            ASSERT_EQ(cursor.rest().size(), rest.size());
        }
    }
}

TEST(FeedBuffer, DropsOnlyTelemetryLines)
{
    TFeedBuffer buffer;
    buffer.append("$P\xA6" "1\r\n$C\xA6" "2\r\n$P\xA6" "3\r\n$L\xA6" "4\r\n$P\xA6" "5");
    buffer.consume(0);
    const qsizetype removed = buffer.dropTelemetryLines();
    EXPECT_EQ(buffer.toByteArray(), QByteArray("$C\xA6" "2\r\n$L\xA6" "4\r\n$P\xA6" "5"));
    // Two whole lines of 6 bytes each, line ends included. The last "$P" has no line end yet and
    // stays, so that its remainder does not arrive as text without a start.
    EXPECT_EQ(removed, 12);
}

// Lines put first are read before the rest, after records already taken
// and with a partial record still waiting at the end.
TEST(FeedBuffer, PrependedLinesAreReadNext)
{
    TFeedBuffer buffer;
    buffer.append("$C\xA6" "1\r\n$L\xA6" "2\r\n$H\xA6");
    QByteArrayView record;
    TTimeGear::NextMessage(buffer, record);
    EXPECT_EQ(record.toByteArray(), QByteArray("$C\xA6" "1"));
    buffer.prepend("$T\xA6" "9\r\n");
    for (const char* expected : {"$T\xA6" "9", "$L\xA6" "2"}) {
        TTimeGear::NextMessage(buffer, record);
        EXPECT_EQ(record.toByteArray(), QByteArray(expected));
    }
    EXPECT_EQ(buffer.toByteArray(), QByteArray("$H\xA6"));
}

// Text put back is known as such while it is read, whatever the buffer does
// meanwhile (text appended, space reclaimed, telemetry dropped), and only then.
TEST(FeedBuffer, TextPutBackIsKnownUntilRead)
{
    TFeedBuffer buffer;
    buffer.append("$C\xA6" "1\r\n$P\xA6" "7\r\n$H\xA6");
    QByteArrayView record;
    TTimeGear::NextMessage(buffer, record);
    EXPECT_FALSE(buffer.readingPutBack());
    buffer.putBack("$T\xA6" "9\r\n$P\xA6" "8\r\n$U\xA6" "9\r\n");
    EXPECT_TRUE(buffer.readingPutBack());
    // One telemetry line of 6 bytes goes from the text put back and one from the text behind it.
    // The end of the put-back part must move by the first only, or "$H" would be taken for text
    // put back.
    EXPECT_EQ(buffer.dropTelemetryLines(), 12);
    buffer.append("1\r\n$L\xA6" "2\r\n");
    for (const auto& [expected, putBack] : {std::pair {"$T\xA6" "9", true}, std::pair {"$U\xA6" "9", true},
                                            std::pair {"$H\xA6" "1", false}, std::pair {"$L\xA6" "2", false}}) {
        // Asked before the record is cut, because the answer is about the text to be read next.
        // "$H" was completed by the later append and counts as ordinary text.
        EXPECT_EQ(buffer.readingPutBack(), putBack) << expected;
        TTimeGear::NextMessage(buffer, record);
        EXPECT_EQ(record.toByteArray(), QByteArray(expected));
    }
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_FALSE(buffer.readingPutBack());
    // Text put first the ordinary way is no text put back.
    buffer.prepend("$C\xA6" "3\r\n");
    EXPECT_FALSE(buffer.readingPutBack());
}

TEST(ProtocolVersions, CompareNumberByNumber)
{
    // Parts are compared as numbers: 10 is above 5, although "1.10" sorts before "1.5.3" as text.
    // Missing parts count as zero, so "1.5" equals "1.5.0" and an empty version equals "0".
    EXPECT_GT(CompareProtocolVersions(u"1.10", u"1.5.3"), 0);
    EXPECT_LT(CompareProtocolVersions(u"1.5.3", u"1.10"), 0);
    EXPECT_EQ(CompareProtocolVersions(u"1.5", u"1.5.0"), 0);
    EXPECT_GT(CompareProtocolVersions(u"2", u"1.99"), 0);
    EXPECT_GT(CompareProtocolVersions(u"1.5.3", u"1.5"), 0);
    EXPECT_EQ(CompareProtocolVersions(u"", u"0"), 0);
}

using Decoder = FeedTest;

TEST_F(Decoder, StatusOfShortUnknownAndIgnoredRecords)
{
    EXPECT_EQ(Feed("$ABCDEF\r\n"), -1); // seven characters
    // A record that is too short is answered with -1 and not counted, whereas the three records
    // after it are counted although their status is 0.
    EXPECT_EQ(gear.InCount, 0);
    EXPECT_EQ(Feed(Rec({"$Z", "U", "1", "R1.L", "x"})), 0);
    EXPECT_EQ(Feed(Rec({"$z", "U", "1", "R1.L", "x"})), 0);
    EXPECT_EQ(Feed(Rec({"$J", "U", "1", "R1.L", "x"})), 0);
    EXPECT_EQ(gear.InCount, 3);
    EXPECT_EQ(Feed("no record here\r\n"), -1);
}

TEST_F(Decoder, VersionRecordAndMarkerLine)
{
    // The feed version is made of the fifth and sixth fields, "1" and "5", and the protocol
    // version is the eighth. The marker line below has no eighth field, which clears the protocol
    // version instead of leaving the old one.
    EXPECT_EQ(Feed(Rec({"$V", "N", "1", "R1.L", "1", "5", "any", "1.5.3"})), 0);
    EXPECT_EQ(gear.FeedVersion, QStringLiteral("1.5"));
    EXPECT_EQ(gear.ProtocolVersion, QStringLiteral("1.5.3"));
    EXPECT_EQ(Feed(Rec({"$V", "N", "1", "R1.L", "0", "0", "Start Log (127.0.0.1:50005) : Lapvane 1 x"})), 0);
    EXPECT_EQ(gear.FeedVersion, QStringLiteral("0.0"));
    EXPECT_TRUE(gear.ProtocolVersion.isEmpty());

    gear.SetFilter(TTimeGear::fsVersion, false);
    // With the switch off the status is still 0, so only the unchanged version shows that the
    // record was ignored.
    EXPECT_EQ(Feed(Rec({"$V", "N", "1", "R1.L", "2", "0", "x", "2.0"})), 0);
    EXPECT_EQ(gear.FeedVersion, QStringLiteral("0.0"));
}

TEST_F(Decoder, SessionFilter)
{
    struct Case {
        const char* filter;
        const char* code;
        bool passes;
    } cases[] = {
        {"R1", "r1", true},
        {"R1", "R2", false},
        {"*R1*", "XR1.L", true},
        {"*R1*", "R2", false},
        {"*r1*", "XR1.L", false}, // the filter is compared as stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter + std::string(" / ") + c.code);
        // The version record serves as a probe: "1.5" appears only if the record got past the
        // filter. Without the clearing, a case that passed would make the next one seem to pass
        // too.
        gear.FeedVersion.clear();
        SessionFilter = QString::fromLatin1(c.filter);
        Feed(Rec({"$V", "N", "1", c.code, "1", "5", "x", "1.5.3"}));
        EXPECT_EQ(gear.FeedVersion == QStringLiteral("1.5"), c.passes);
    }
    // Letters the dispatcher never filters by session.
    for (char letter : {'H', 'P', 'B', 'G', 'M', 'W', 'Y'})
        EXPECT_FALSE(TTimeGear::RouteFor(letter).SessionFiltered) << letter;
    SessionFilter = QStringLiteral("R1");
    LiveSessionInfo.TrackName = QStringLiteral("Raceway");
    // The record's session is R2 while the filter asks for R1, yet it gets the telemetry status.
    EXPECT_EQ(Feed(Rec({"$P", "x", "1", "R2", "1", "2", "3"})), -10);
}

TEST_F(Decoder, TelemetryRunsAreDiscardedInOneCall)
{
    gear.SetFilter(TTimeGear::fsTelemetry, false);
    LiveSessionInfo.TrackName = QStringLiteral("Raceway");
    TFeedBuffer buffer;
    for (int i = 0; i < 10; ++i)
        buffer.append(Rec({"$P", "12", "1", "2", "3", "4"}));
    const QByteArray lap = Rec({"$C", "U", "1", "R1.L", "1", "7"});
    buffer.append(lap);
    // One call takes the whole run of ten and stops at the lap record. The run adds one to
    // InCount, not ten.
    EXPECT_EQ(gear.ProcessRecord(buffer), -10);
    EXPECT_EQ(buffer.toByteArray(), lap);
    EXPECT_EQ(gear.InCount, 1);

    // Without a track name only the one record goes.
    LiveSessionInfo.TrackName.clear();
    TFeedBuffer second;
    // The second fields differ, 12 and 13, so the bytes left show which record was taken.
    second.append(Rec({"$P", "12", "1", "2", "3", "4"}) + Rec({"$P", "13", "1", "2", "3", "4"}));
    EXPECT_EQ(gear.ProcessRecord(second), 0);
    EXPECT_EQ(second.toByteArray(), Rec({"$P", "13", "1", "2", "3", "4"}));
}

TEST_F(Decoder, TelemetryBackPressureAboveTheLimit)
{
    LiveSessionInfo.TrackName = QStringLiteral("Raceway");
    TFeedBuffer buffer;
    const QByteArray p = Rec({"$P", "12", "1", "2", "3", "4", "5", "6", "7", "8"});
    buffer.append(p);
    EXPECT_EQ(gear.ProcessRecord(buffer), -10); // handled: little waits
    // The extra 100 bytes are more than one of these records, so the waiting text is still above
    // the limit once the first has been taken.
    while (buffer.size() < TTimeGear::TelemetryBackPressure + 100)
        buffer.append(p);
    const QByteArray lap = Rec({"$C", "U", "1", "R1.L", "1", "7"});
    buffer.append(lap);
    buffer.append(p);
    EXPECT_EQ(gear.ProcessRecord(buffer), -10);
    // Dropping stops at the first record of another kind, so the telemetry behind the lap record
    // also stays.
    EXPECT_EQ(buffer.toByteArray(), lap + p); // the timing record is kept
}

TEST_F(Decoder, TimeResolutionFollowsSwitch17)
{
    Feed(Rec({"$Z", "U", "1", "R1.L", "x"}));
    // The values are checked after a record has been fed, on both sides of the change of switch.
    EXPECT_EQ(LiveSessionInfo.TimeResolution, 10);
    EXPECT_EQ(LiveSessionInfo.NullTime, 4);
    gear.SetFilter(TTimeGear::fsTenthMs, false);
    Feed(Rec({"$Z", "U", "1", "R1.L", "x"}));
    EXPECT_EQ(LiveSessionInfo.TimeResolution, 1);
    EXPECT_EQ(LiveSessionInfo.NullTime, 3);
}

TEST_F(Decoder, SettingsRoundTrip)
{
    lv::IniFile ini;
    gear.SetFilter(TTimeGear::fsAltName, true);
    gear.SetFilter(TTimeGear::fsCompletedLap, false);
    gear.MaxTelemSize = 1234;
    LogTelemetry = true;
    gear.SaveSettings(ini);
    // Each default is the opposite of the value expected, so a key that was never written fails
    // the check.
    EXPECT_TRUE(ini.readBool(QStringLiteral("TimeGear"), QStringLiteral("Use AltName"), false));
    EXPECT_FALSE(ini.readBool(QStringLiteral("TimeGear"), QStringLiteral("$C - Completed Lap"), true));

    TTimeGear other;
    // LogTelemetry lies outside both gears and is still true from the saving, so it is reset to
    // show that loading restores it.
    LogTelemetry = false;
    other.LoadSettings(ini);
    EXPECT_TRUE(other.Filter(TTimeGear::fsAltName));
    EXPECT_FALSE(other.Filter(TTimeGear::fsCompletedLap));
    EXPECT_TRUE(other.Filter(TTimeGear::fsTrack));
    EXPECT_FALSE(other.Filter(TTimeGear::fsMonitorTimelines));
    EXPECT_EQ(other.MaxTelemSize, 1234);
    EXPECT_TRUE(LogTelemetry);
    EXPECT_EQ(other.EncryptionKey.size(), 51);
}

} // namespace
