// The daily mirror database and the frame every object decoder follows.
#include "BridgeTestSupport.h"

#include "bridge/BridgeDispatch.h"
#include "bridge/DecoderFrame.h"
#include "bridge/MirrorDatabase.h"
#include "platform/DbTable.h"

#include <QTemporaryDir>

namespace {

// The one spec here that lists fields. The Driver spec below lists none, yet its names are still
// stored, so a row does not depend on this list.
const TDecoderSpec kTeam {QStringLiteral("Team"), {QStringLiteral("Id"), QStringLiteral("Name")}, {}};
void TeamDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    DecodeMirrorObject(ctx, kTeam, json);
}
// The spec is a temporary that lives until the call returns, which is enough because the frame
// does its work within the call.
void DriverDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    DecodeMirrorObject(ctx, {QStringLiteral("Driver"), {}, {}}, json);
}
void CompetitorDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    DecodeMirrorObject(ctx, {QStringLiteral("Competitor"), {}, {}}, json);
}
void FlagDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    DecodeMirrorObject(ctx, {QStringLiteral("Flag"), {}, {}}, json);
}

// Gives the declared type of a column through a table object of its own, leaving the position of
// the mirror's tables alone. An empty result can mean that the table did not open or that the
// column does not exist.
QString declared(lv::Database& db, const QString& table, const QString& column)
{
    lv::Table t(&db, table);
    if (!t.open())
        return {};
    const int i = t.fieldIndex(column);
    return i < 0 ? QString() : lv::declaredType(t.field(i));
}

} // namespace

TEST(MirrorDb, TablesColumnsAndTypesAsDefined)
{
    // The folder is declared before the mirror so that it is destroyed after it; the database file
    // is let go before its folder is removed.
    QTemporaryDir dir;
    TKestraMirrorDatabase mirror;
    ASSERT_TRUE(mirror.OpenKestraDatabase(dir.filePath("KESTRA_2026-12-15.abs")));
    const auto& defs = KestraMirrorTables();
    EXPECT_STREQ(defs.front().Name, "Competitor");
    // The file holds the defined tables and no other.
    lv::Statement count =
        mirror.Database().prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"));
    // The count can be read only once step has delivered the row. SQLite lists its own tables here
    // too, such as sqlite_sequence, so an AUTOINCREMENT column would push the count past the
    // number of definitions.
    ASSERT_EQ(count.step(), lv::Statement::Row);
    EXPECT_EQ(count.intValue(0), int(defs.size()));
    // Valid indexes end at size - 1; one past the end gives null instead of a table.
    EXPECT_EQ(mirror.Table(defs.size()), nullptr);
    for (size_t i = 0; i < defs.size(); ++i) {
        lv::Table* t = mirror.Table(i);
        ASSERT_NE(t, nullptr);
        // This has to stop the test on a mismatch, since the loop below uses the table's field
        // count to index the definition's columns.
        ASSERT_EQ(t->fieldCount(), int(defs[i].Columns.size())) << defs[i].Name;
        for (int c = 0; c < t->fieldCount(); ++c) {
            EXPECT_EQ(t->field(c).name, QLatin1String(defs[i].Columns[size_t(c)].Name));
            EXPECT_EQ(t->field(c).type, defs[i].Columns[size_t(c)].Type) << defs[i].Name << "." << defs[i].Columns[size_t(c)].Name;
        }
    }
    // Spellings and widths that stand as the bridge names them.
    struct Col {
        const char* Table;
        const char* Column;
        const char* Type;
    };
    for (const Col& c : std::vector<Col> {{"Competitor", "EntrantID", "VARCHAR"},
                                          {"Track", "TimeZoneOffSet", ""},
                                          {"Results", "NonTownSpeed", ""},
                                          {"Telemetry", "AccelLongitudal", ""},
                                          {"Loop", "Order", ""}}) {
        EXPECT_FALSE(declared(mirror.Database(), QLatin1String(c.Table), QLatin1String(c.Column)).isEmpty()) << c.Column;
    }
    // These ids are text: FrameUpsertsByKeyAndKeepsNames feeds a Flag with the Id "F-1" and finds
    // it again by that string.
    for (const char* table : {"Flag", "Telemetry", "TelemetryLog"})
        EXPECT_EQ(declared(mirror.Database(), QLatin1String(table), QStringLiteral("Id")), QStringLiteral("VARCHAR(50)")) << table;
    EXPECT_EQ(mirror.Table(u"Lap")->field(0).type, lv::ColumnType::Integer);
    EXPECT_EQ(mirror.Table(u"Driver")->field(0).type, lv::ColumnType::LargeInt);
    // Taken by position, so a table defined ahead of it moves it; the name check on the next line
    // then tells why the index check fails.
    const TMirrorTableDef& section = defs[11];
    EXPECT_STREQ(section.Name, "SectionTime");
    EXPECT_EQ(MirrorTableDefinition(section).indexes.front().fields, (QStringList {"Id", "SectionId"}));
    // A two-part key, joined by a semicolon: the same Id in two runs makes two rows, not one
    // overwritten.
    EXPECT_EQ(MirrorKeyFields(u"Results"), QStringLiteral("Id;RunId"));
    EXPECT_EQ(MirrorKeyFields(u"Section"), QStringLiteral("Id;TrackSolutionId"));
}

TEST(MirrorDb, SameDayRestartKeepsRowsAndAnOldFileGetsItsMissingTable)
{
    QTemporaryDir dir;
    // The test does not make the "db" folder itself, so opening the database depends on it being
    // created on the way.
    const QString file = dir.filePath("db/KESTRA_2026-12-15.abs");
    {
        TTestModule module(dir.path(), file);
        ASSERT_TRUE(module.KestraDatabase.IsOpen());
        // Set before Feed, so that the Team object goes through TeamDecoder and leaves the row
        // looked for after the restart.
        TDecoderOverride team {"Team", &TeamDecoder};
        module.Feed("*a.b.Team:{\"Id\":7,\"Name\":\"Blue\"}\r\n");
        // Drop a table and give another a column of its own: an older layout.
        ASSERT_TRUE(module.KestraDatabase.Database().exec(QStringLiteral("DROP TABLE \"RacePass\"")));
        ASSERT_TRUE(module.KestraDatabase.Database().exec(QStringLiteral("ALTER TABLE \"Driver\" ADD COLUMN \"Extra\" INTEGER")));
        // Closed, and the module then destroyed at the end of the block, before a second module
        // opens the same file.
        module.KestraDatabase.Close();
    }
    TTestModule again(dir.path(), file);
    ASSERT_TRUE(again.KestraDatabase.IsOpen());
    lv::Table* team = again.KestraDatabase.Table(u"Team");
    // Locate also moves the table to the row found, which asText reads on the next line; without a
    // match there would be no row to check.
    ASSERT_TRUE(team->locate(u"Id", {7}));
    EXPECT_EQ(team->asText(u"Name"), QStringLiteral("Blue"));
    EXPECT_NE(again.KestraDatabase.Table(u"RacePass"), nullptr);
    EXPECT_TRUE(again.KestraDatabase.Database().tableExists(QStringLiteral("RacePass")));
    // Opening adds what is absent and leaves the rest: a Driver table rebuilt from its definition
    // would have lost this column.
    EXPECT_GE(again.KestraDatabase.Table(u"Driver")->fieldIndex(u"Extra"), 0);
}

TEST(MirrorDb, FolderThatCannotBeMadeLeavesNoDatabaseSaidOnce)
{
    QTemporaryDir dir;
    // A plain file stands where the path needs a folder, so "file/sub" cannot be made whatever
    // rights the test runs with.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TTestModule module(dir.path(), dir.filePath("file/sub/KESTRA_2026-12-15.abs"));
    EXPECT_FALSE(module.KestraDatabase.IsOpen());
    EXPECT_FALSE(module.OpenKestraDatabase());
    // Two attempts have been made by now, one while the module was constructed and one by the call
    // above, yet the text holds a single error line.
    EXPECT_EQ(module.DebugText().count(QStringLiteral("--- ERROR OpenKestraDatabase")), 1);
    // Objects still pass through the frame without a row and without a crash.
    TDecoderOverride team {"Team", &TeamDecoder};
    // Nothing is checked afterwards; the test passes if the call returns.
    module.Feed("*a.b.Team:{\"Id\":7,\"Name\":\"Blue\"}\r\n");
}

TEST(MirrorDb, FrameUpsertsByKeyAndKeepsNames)
{
    QTemporaryDir dir;
    TTestModule module(dir.path());
    TDecoderOverride driver {"Driver", &DriverDecoder};
    TDecoderOverride competitor {"Competitor", &CompetitorDecoder};
    TDecoderOverride flag {"Flag", &FlagDecoder};
    // The second Driver object names only new fields, and the first one's names must survive it:
    // an update writes the fields it brings and clears no others. The third has no Id and adds no
    // row. Of the Competitors, the two with RunId 300 and 301 share Id 1 and still make two rows.
    module.Feed("*a.b.Driver:{\"Id\":5,\"FirstName\":\"Łukasz\",\"LastName\":\"Żółć 山田\"}\r\n"
                "+a.b.Driver:{\"Id\":5,\"Hometown\":\"Kraków\",\"License\":12}\r\n"
                "*a.b.Driver:{\"FirstName\":\"no key\"}\r\n"
                "*a.b.Competitor:{\"Id\":1,\"CarNo\":\"9\"}\r\n"
                "*a.b.Competitor:{\"Id\":1,\"RunId\":300,\"CarNo\":\"9\",\"IsActive\":true}\r\n"
                "*a.b.Competitor:{\"Id\":1,\"RunId\":301,\"CarNo\":\"9\"}\r\n"
                "*a.b.Flag:{\"Id\":\"F-1\",\"FlagState\":2,\"FlagStartTime\":17184600000000000}\r\n");
    lv::Table* d = module.KestraDatabase.Table(u"Driver");
    EXPECT_EQ(d->recordCount(), 1);
    ASSERT_TRUE(d->locate(u"Id", {5}));
    EXPECT_EQ(d->asText(u"FirstName"), QStringLiteral(u"Łukasz"));
    EXPECT_EQ(d->asText(u"LastName"), QStringLiteral(u"Żółć 山田"));
    EXPECT_EQ(d->asText(u"Hometown"), QStringLiteral(u"Kraków"));
    EXPECT_EQ(d->asText(u"License"), QStringLiteral("12"));
    lv::Table* c = module.KestraDatabase.Table(u"Competitor");
    EXPECT_EQ(c->recordCount(), 2); // the object without its RunId is not stored
    lv::Table* f = module.KestraDatabase.Table(u"Flag");
    ASSERT_TRUE(f->locate(u"Id", {QStringLiteral("F-1")}));
    // 17184600000000000 units / 10000000 = 1718460000 seconds since 1970. The column holds a
    // date-time in days, so the tolerance of 1e-9 is about 0.09 ms.
    EXPECT_NEAR(f->asDouble(u"FlagStartTime"), UnixTimeToDateTime(1718460000), 1e-9);
    // Objects without their full key are dropped silently, with no error line.
    EXPECT_FALSE(module.DebugText().contains(QStringLiteral("ERROR")));
}

TEST(MirrorDb, TeamPostingPairGoldenAndTheRowIsCancelled)
{
    QTemporaryDir dir;
    TTestModule module(dir.path());
    TDecoderOverride team {"Team", &TeamDecoder};
    // An array cannot be posted to the Name column, so the whole row of Id 7 is given up although
    // its Id was good. The Team after it in the same feed must still be stored.
    module.Feed("*a.b.Team:{\"Id\":7,\"Name\":[1,{\"a\":2}]}\r\n*a.b.Team:{\"Id\":8,\"Name\":\"Red\"}\r\n");
    // The error comes as a pair: first the value laid out over several lines, then the object as
    // it was received, between "> " and " <".
    const QString expected = QStringLiteral("*** ERROR Posting Team Name (1) =[\r\n  1,\r\n  {\r\n    \"a\": 2\r\n  }\r\n]) @2026-12-15 9:05:07 ***\r\n"
                                            "> {\"Id\":7,\"Name\":[1,{\"a\":2}]} <\r\n");
    // Compared at the end of the text, so earlier output does not matter, but the Team with Id 8
    // must add nothing after the pair.
    EXPECT_TRUE(module.DebugText().endsWith(expected)) << module.DebugText().toStdString();
    lv::Table* t = module.KestraDatabase.Table(u"Team");
    EXPECT_EQ(t->recordCount(), 1);
    EXPECT_FALSE(t->locate(u"Id", {7}));
    EXPECT_TRUE(t->locate(u"Id", {8}));
}
