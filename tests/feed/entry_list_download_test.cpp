/*
 * Exercises entry lists in both directions: fetching them over HTTP into the program folder, and
 * writing the cars held in the model out as text and INI files. A local canned server supplies
 * good, faulty and broken replies, and the tests compare its request log, the installed files and
 * the announced messages with what is expected. The cars, the classes and the program folder are
 * globals shared with the tested code, so a fixture resets the model around each of its tests and
 * keeps the files in a temporary folder. Smaller table tests cover the validity check, the server
 * address rule and the driver text.
 */
#include "CannedHttpServer.h"
#include "FeedTestSupport.h"

#include "feed/EntryListDownload.h"
#include "model/Globals.h"
#include "util/TextUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string_view>

namespace {

// Returns a reference into the global list. The tests finish with one car before adding the next,
// so they do not depend on elements staying in place when the list grows.
TCompetitorInfo& addCar(const char* number, int32_t classNr)
{
    const int32_t i = LiveCompetitors.length();
    LiveCompetitors.setLength(i + 1);
    TCompetitorInfo& c = LiveCompetitors[i];
    c.CarNumber = QString::fromLatin1(number);
    c.CarNo = c.CarNumber;
    c.ClassNr = classNr;
    return c;
}

// The position of a name here is the class number a car refers to: with two names, 0 and 1 are
// valid and a car of class 5 belongs to no class.
void setClasses(const QStringList& names)
{
    ClassLeaders.setLength(static_cast<int32_t>(names.size()));
    for (int32_t i = 0; i < ClassLeaders.length(); ++i)
        ClassLeaders[i].ClassName = names[i];
}

class EntryListTest : public ::testing::Test
{
protected:
    // Both folder names end in a slash because file names are appended to them directly. The
    // downloads folder is not created here, so a test that puts nothing there beforehand also
    // covers a download into a folder that does not exist yet.
    void SetUp() override
    {
        ResetModelState();
        ProgramFolder = dir.path() + QStringLiteral("/program/");
        downloads = dir.path() + QStringLiteral("/downloads/");
        QDir().mkpath(ProgramFolder);
    }
    // The model outlives the fixture, so cars and classes left behind would show up in whichever
    // test runs next in this process.
    void TearDown() override { ResetModelState(); }

    TAnnounceFn announcer()
    {
        // Newest message first; the tests look messages up by content or expect a single one, so
        // the order does not matter. The function holds the fixture's pointer and must not be used
        // after the test ends.
        return [this](const QString& t) { announced.prepend(t); };
    }

    // Deletes the folder with its contents when the fixture is destroyed, so nothing written by
    // one test is seen by another.
    QTemporaryDir dir;
    QString downloads;
    QStringList announced;
};

// The file extension selects the rules. An INI list must not be empty, hold a key ahead of its
// first section or contain a zero byte; a byte order mark, comments and blank lines are accepted.
// A text list may be separated by bars, commas or tabs, but one line of plain prose rejects it,
// except the "Entry List saved at" footer. The HTML case contains "a|b" to show that a separator
// alone is not enough.
TEST(EntryListCheck, WellFormedListsOnly)
{
    struct Case
    {
        const char* name;
        // Carries its length, so the case with a zero byte inside "Blue" reaches the file whole; a
        // plain char pointer would end at "Bl".
        std::string_view data;
        bool ok;
    };
    using namespace std::literals;
    const Case cases[] = {
        {"a.ini", "[01]\r\nTeam=Blue\r\n; note\r\n\r\n[02]\r\nMake=X\r\n"sv, true},
        {"a.ini", "\xEF\xBB\xBF[01]\nTeam=Blue\n"sv, true},
        {"a.ini", "Team=Blue\r\n[01]\r\n"sv, false},
        {"a.ini", "<html><body>Not Found</body></html>\r\n"sv, false},
        {"a.ini", ""sv, false},
        {"a.ini", "[01]\r\nTeam=Bl\0ue\r\n"sv, false},
        {"a.txt", "01|GTP|A B,Town|Team|Make|Sp|0\r\nEntry List saved at 2024-05-01 9:05:07\r\n"sv, true},
        {"a.txt", "\"01\",\"x\"\r\n\"02\",\"y\"\r\n"sv, true},
        {"a.txt", "01\tGTP\r\n02\tLMP2\r\n"sv, true},
        {"a.txt", "01|GTP\r\nThe list is being updated\r\n"sv, false},
        {"a.txt", "<!DOCTYPE html>\r\n<html><p>a|b</p></html>\r\n"sv, false},
        {"a.txt", "   \r\n"sv, false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.path() + u'/' + QString::fromLatin1(c.name);
        // The size is passed explicitly for the same reason: without it QByteArray would stop at
        // the first zero byte.
        WriteFile(path, QByteArray(c.data.data(), qsizetype(c.data.size())));
        EXPECT_EQ(IsWellFormedEntryList(path), c.ok) << c.name << ": " << c.data;
    }
}

// Three classes plus the whole field, each as .txt and .ini, make eight requests: five lists are
// installed and three fail, each in a different way. The two files of a pair succeed or fail
// separately, as GTD PRO shows with its good .txt and failing .ini.
TEST_F(EntryListTest, DownloadInstallsGoodListsAndKeepsOldOnesOnEveryFailure)
{
    lvtest::CannedHttpServer server;
    ASSERT_TRUE(server.ok());
    setClasses({QStringLiteral("GTP"), QStringLiteral("GTD PRO"), QStringLiteral("LMP2/Am")});
    // Class 0 is GTP and the number matches section [01] of GTP.ini, which is what lets the import
    // replace the old team name.
    TCompetitorInfo& car = addCar("01", 0);
    car.TeamName = QStringLiteral("old team");

    // EntryList.ini names the same team but has no driver, so "A. Driver" turning up in the model
    // shows that the class list was imported.
    const QByteArray gtpIni = "[01]\r\nTeam=Blue Racing\r\nMake=Acura\r\nNumDrivers=1\r\nDriver0_DisplayName=A. Driver\r\n";
    server.file("/Logfiles/Corvanta/EntryList.txt", "01|GTP|A Driver,Town|Blue Racing|Acura||0\r\n");
    server.file("/Logfiles/Corvanta/EntryList.ini", "[01]\r\nTeam=Blue Racing\r\n");
    server.file("/Logfiles/Corvanta/GTP.txt", "01|GTP|A Driver,Town|Blue Racing|Acura||0\r\n");
    server.file("/Logfiles/Corvanta/GTP.ini", gtpIni);
    server.file("/Logfiles/Corvanta/GTD%20PRO.txt", "\"44\",\"x\"\r\n");
    server.status("/Logfiles/Corvanta/GTD%20PRO.ini", "500 Internal Server Error", "<html>oops</html>");
    server.file("/Logfiles/Corvanta/LMP2%2FAm.txt", "<html><body>No such list</body></html>\r\n");
    // The first 20 bytes are "[22]" with its line end (6) and "Team=Cut Short" (14), which already
    // look like a section with a key. The content alone would not reveal that the transfer broke
    // off.
    server.cut("/Logfiles/Corvanta/LMP2%2FAm.ini", "[22]\r\nTeam=Cut Short\r\n" + QByteArray(4000, ';'), 20);

    // Good lists from an earlier download, which the failures must not touch.
    const QByteArray oldGtd = "[44]\r\nTeam=Kept\r\n";
    const QByteArray oldLmp = "22|LMP2|x|Kept|M|S|0\r\n";
    WriteFile(ProgramFolder + QStringLiteral("GTD PRO.ini"), oldGtd);
    WriteFile(ProgramFolder + QStringLiteral("LMP2.txt"), oldLmp);
    WriteFile(ProgramFolder + QStringLiteral("LMP2.ini"), oldGtd);

    // The base address is given a trailing slash here and none in the next test; the requested
    // paths must start with a single slash either way.
    const TGetEntryListResult r = GetEntryList(server.base() + u'/', announcer(), downloads);
    EXPECT_EQ(r.Installed, (QStringList{ProgramFolder + QStringLiteral("EntryList.txt"),
                                        ProgramFolder + QStringLiteral("EntryList.ini"),
                                        ProgramFolder + QStringLiteral("GTP.txt"), ProgramFolder + QStringLiteral("GTP.ini"),
                                        ProgramFolder + QStringLiteral("GTD PRO.txt")}));
    EXPECT_EQ(r.Failed, 3) << announced.join(u'\n').toStdString();
    // Class names are asked for as they stand, percent-encoded.
    EXPECT_EQ(server.requests(),
              (QStringList{QStringLiteral("/Logfiles/Corvanta/EntryList.txt"), QStringLiteral("/Logfiles/Corvanta/EntryList.ini"),
                           QStringLiteral("/Logfiles/Corvanta/GTP.txt"), QStringLiteral("/Logfiles/Corvanta/GTP.ini"),
                           QStringLiteral("/Logfiles/Corvanta/GTD%20PRO.txt"), QStringLiteral("/Logfiles/Corvanta/GTD%20PRO.ini"),
                           QStringLiteral("/Logfiles/Corvanta/LMP2%2FAm.txt"), QStringLiteral("/Logfiles/Corvanta/LMP2%2FAm.ini")}));
    EXPECT_EQ(ReadFile(ProgramFolder + QStringLiteral("GTP.ini")), gtpIni);
    EXPECT_EQ(ReadFile(ProgramFolder + QStringLiteral("GTD PRO.ini")), oldGtd);   // error status
    EXPECT_EQ(ReadFile(ProgramFolder + QStringLiteral("LMP2.txt")), oldLmp);      // error page with 200
    EXPECT_EQ(ReadFile(ProgramFolder + QStringLiteral("LMP2.ini")), oldGtd);      // broken connection
    // Neither partial files nor finished lists may stay behind: a good download is moved on to the
    // program folder and a failed one is removed.
    EXPECT_TRUE(QDir(downloads).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(downloads).entryList({QStringLiteral("*.txt"), QStringLiteral("*.ini")}, QDir::Files).isEmpty());

    // The import ran afterwards with the new list of the car's class.
    EXPECT_EQ(LiveCompetitors[0].TeamName, QStringLiteral("Blue Racing"));
    // Stops the test here if the list is empty, since the next line indexes its first driver.
    ASSERT_EQ(LiveCompetitors[0].Drivers.length(), 1);
    EXPECT_EQ(LiveCompetitors[0].Drivers[0].DisplayName, QStringLiteral("A. Driver"));

    const QString gtpUrl = server.base() + QStringLiteral("/Logfiles/Corvanta/GTP.ini");
    EXPECT_TRUE(announced.contains(QStringLiteral("Downloading ") + gtpUrl + QStringLiteral(" to ") + downloads
                                   + QStringLiteral("GTP.ini")));
    EXPECT_TRUE(announced.contains(QStringLiteral("Downloaded ") + downloads + QStringLiteral("GTP.ini, renamed to ")
                                   + ProgramFolder + QStringLiteral("GTP.ini")));
    // An error status and a broken connection are both announced as "not found", while a complete
    // reply with unusable content gets the "not used" message below.
    EXPECT_TRUE(announced.contains(server.base() + QStringLiteral("/Logfiles/Corvanta/GTD%20PRO.ini not found.")));
    EXPECT_TRUE(announced.contains(server.base() + QStringLiteral("/Logfiles/Corvanta/LMP2%2FAm.ini not found.")));
    EXPECT_TRUE(announced.contains(server.base()
                                   + QStringLiteral("/Logfiles/Corvanta/LMP2%2FAm.txt not used: the file received is not valid.")));
}

TEST_F(EntryListTest, NoClassesAndNoServer)
{
    lvtest::CannedHttpServer server;
    ASSERT_TRUE(server.ok());
    server.file("/Logfiles/Corvanta/EntryList.txt", "01|GTP|x|T|M|S|0\r\n");
    server.file("/Logfiles/Corvanta/EntryList.ini", "[01]\r\nTeam=T\r\n");
    // An earlier download in the Downloads folder is kept as ".bak".
    WriteFile(downloads + QStringLiteral("EntryList.ini"), "[old]\r\n");
    // Without classes just the two whole-field lists are asked for.
    const TGetEntryListResult two = GetEntryList(server.base(), announcer(), downloads);
    EXPECT_EQ(two.Installed.size(), 2);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(ReadFile(downloads + QStringLiteral("EntryList.bak")), QByteArray("[old]\r\n"));

    // Emptied so that the exact comparison below sees the messages of the second call alone.
    announced.clear();
    const TGetEntryListResult none = GetEntryList(QString(), announcer(), downloads);
    EXPECT_TRUE(none.Installed.isEmpty());
    // The server's log keeps growing, so a count still at 2 means the call without a server
    // address sent no request.
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(announced, QStringList{QStringLiteral("No entry-list server set (key \"Server\" of section \"EntryList\").")});
}

// With https any host is accepted, with or without a port or a closing slash. Plain http passes
// for the loopback names and addresses only. User data, a query, another scheme or a missing
// scheme rule the address out.
TEST(EntryListServer, HttpsOrLoopbackOnly)
{
    const struct
    {
        const char* server;
        bool ok;
    } cases[] = {
        {"https://lists.example.org", true},  {"https://lists.example.org:8443/", true},
        {"http://127.0.0.1:8080", true},      {"http://localhost", true},
        {"http://[::1]:81", true},            {"http://lists.example.org", false},
        {"ftp://lists.example.org", false},   {"https://user:pw@lists.example.org", false},
        {"https://lists.example.org/x?y", false}, {"lists.example.org", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsEntryListServerAllowed(QString::fromLatin1(c.server)), c.ok) << c.server;
    QStringList announced;
    GetEntryList(QStringLiteral("http://lists.example.org"), [&](const QString& t) { announced.append(t); });
    // Exact equality also shows that no "Downloading" message came before or after the refusal.
    EXPECT_EQ(announced, QStringList{QStringLiteral("Entry lists are only fetched from an https:// server, not from "
                                                    "http://lists.example.org")});
}

TEST_F(EntryListTest, DownloadFileKeepsTheEarlierCopyAsBak)
{
    lvtest::CannedHttpServer server;
    ASSERT_TRUE(server.ok());
    server.file("/files/a%20b.txt", "new");
    WriteFile(downloads + QStringLiteral("a b.txt"), "old");
    // A single earlier copy is kept: "old" takes the place of "older" in the .bak file.
    WriteFile(downloads + QStringLiteral("a b.bak"), "older");
    EXPECT_EQ(DownloadFile(server.base() + QStringLiteral("/files/a%20b.txt"), announcer(), downloads),
              downloads + QStringLiteral("a b.txt"));
    EXPECT_EQ(ReadFile(downloads + QStringLiteral("a b.txt")), QByteArray("new"));
    EXPECT_EQ(ReadFile(downloads + QStringLiteral("a b.bak")), QByteArray("old"));
    // A name that would leave the folder is cut down to a plain file name.
    server.file("/files/..%2F..%2Fevil.txt", "x");
    const QString got = DownloadFile(server.base() + QStringLiteral("/files/..%2F..%2Fevil.txt"), announcer(), downloads);
    // absolutePath() returns no closing slash, whereas the downloads name has one.
    EXPECT_EQ(QFileInfo(got).absolutePath() + u'/', downloads);
}

// In the second case the blank first name, the joining blank and "Berg," give "  Berg,", which
// trims to "Berg,". The last two cases each meet half of the condition, a slash in the wrong name
// or no semicolon in the town, and so get the long form.
TEST_F(EntryListTest, DriverTextFollowsTheRule)
{
    struct Case
    {
        const char* first;
        const char* last;
        const char* town;
        const char* text;
    };
    // The rule: home town alone when it holds ";" and the LAST name holds "/";
    // otherwise first name, blank, last name, comma, home town, trimmed.
    const Case cases[] = {
        {"Anna", "Berg", "Oslo", "Anna Berg,Oslo"},
        {" ", "Berg", "", "Berg,"},
        {"Anna", "Berg/Cruz", " Oslo;Lima ", "Oslo;Lima"},
        {"Anna/Bo", "Berg", "Oslo;Lima", "Anna/Bo Berg,Oslo;Lima"},
        {"Anna", "Berg/Cruz", "Oslo", "Anna Berg/Cruz,Oslo"},
    };
    for (const Case& c : cases) {
        TCompetitorInfo car;
        car.FirstName = QString::fromLatin1(c.first);
        car.LastName = QString::fromLatin1(c.last);
        car.HomeTown = QString::fromLatin1(c.town);
        EXPECT_EQ(EntryListDriverText(car), QString::fromLatin1(c.text)) << c.first << "|" << c.last << "|" << c.town;
    }
}

// Covers the car order, the backups, the file names derived from classes, and the different
// treatment of existing INI files: the whole-field one is updated in place, a class one is written
// anew.
TEST_F(EntryListTest, SaveWritesWholeFieldAndPerClassLists)
{
    setClasses({QStringLiteral("GT Pro/Am"), QStringLiteral("LMP2")});
    TCompetitorInfo& a = addCar("7", 0);
    a.FirstName = QStringLiteral("Jörg");
    a.LastName = QStringLiteral("Berg");
    a.HomeTown = QStringLiteral("Köln ");
    a.TeamName = QStringLiteral("Team A");
    a.Make = QStringLiteral("Porsche");
    a.Sponsor = QStringLiteral("S");
    a.Drivers.setLength(2);
    a.Drivers[0].DisplayName = QStringLiteral("J. Berg");
    a.Drivers[0].Hometown = QStringLiteral("Köln");
    a.Drivers[0].Nationality = QStringLiteral("GER");
    a.Drivers[0].Grade = QStringLiteral("Gold");
    a.Drivers[1].DisplayName = QStringLiteral("K. Lee");
    TCompetitorInfo& b = addCar("22", 1);
    b.LastName = QStringLiteral("Cruz/Lee");
    b.HomeTown = QStringLiteral("Lima;Seoul");
    addCar("", 0);                          // no car number: left out
    TCompetitorInfo& d = addCar("99", 5);   // no such class: whole-field lists only
    d.TeamName = QStringLiteral("Lost");

    const QString folder = dir.path() + QStringLiteral("/save/");
    const QString f = folder + QStringLiteral("Field.txt");
    WriteFile(f, "previous");
    // Extra must be gone after the save and survive in the backup, whereas Keep in Field.ini below
    // must still be there.
    WriteFile(folder + QStringLiteral("LMP2.ini"), "[22]\r\nTeam=Old\r\nExtra=1\r\n");
    WriteFile(folder + QStringLiteral("Field.ini"), "[7]\r\nKeep=yes\r\n");
    // A fixed time makes the results predictable. The footer shows the hour without a leading
    // zero, 9:05:07, and the backup name uses two digits, 090507.
    const QDateTime now(QDate(2024, 5, 1), QTime(9, 5, 7));
    ASSERT_TRUE(SaveEntryList(f, now));

    const QByteArray footer = "Entry List saved at 2024-05-01 9:05:07\r\n";
    // The lists are compared in the ANSI encoding, where the accented letters differ from their
    // UTF-8 bytes. After the driver count of 2 come four fields per driver: name, home town,
    // nationality and grade; the three missing ones of K. Lee stay as empty fields. The blank
    // after the home town is trimmed.
    const QByteArray lineA = StringToAnsi(u"7|GT Pro/Am|Jörg Berg,Köln|Team A|Porsche|S|2|J. Berg|Köln|GER|Gold|K. Lee|||\r\n");
    // The slash in the last name and the semicolon in the town leave the town alone as driver
    // text; team, make and sponsor are empty.
    const QByteArray lineB = "22|LMP2|Lima;Seoul||||0\r\n";
    // The class field is empty because number 5 has no name, and blank names with no town reduce
    // to a lone comma.
    const QByteArray lineD = "99||,|Lost|||0\r\n";
    EXPECT_EQ(ReadFile(f), lineA + lineB + lineD + footer);
    EXPECT_EQ(ReadFile(folder + QStringLiteral("Field_2024-05-01_090507.bak")), QByteArray("previous"));
    // In the file name the blank of "GT Pro/Am" becomes "-" and the slash "_"; inside the list the
    // class keeps its real name.
    EXPECT_EQ(ReadFile(folder + QStringLiteral("GT-Pro_Am.txt")), lineA + footer);
    EXPECT_EQ(ReadFile(folder + QStringLiteral("LMP2.txt")), lineB + footer);
    EXPECT_EQ(ReadFile(folder + QStringLiteral("LMP2_2024-05-01_090507.bak")), QByteArray("[22]\r\nTeam=Old\r\nExtra=1\r\n"));

    const lv::IniFile field(folder + QStringLiteral("Field.ini"));
    EXPECT_EQ(field.readString(QStringLiteral("7"), QStringLiteral("Keep")), QStringLiteral("yes"));
    EXPECT_EQ(field.readString(QStringLiteral("7"), QStringLiteral("ClassName")), QStringLiteral("GT Pro/Am"));
    EXPECT_EQ(field.readString(QStringLiteral("7"), QStringLiteral("Residence")), QStringLiteral("Köln"));
    EXPECT_EQ(field.readString(QStringLiteral("7"), QStringLiteral("Driver")), QStringLiteral("Jörg Berg"));
    // The default of -1 tells a missing key from a stored count, which matters for the car without
    // drivers below, where 0 must really be written.
    EXPECT_EQ(field.readInteger(QStringLiteral("7"), QStringLiteral("NumDrivers"), -1), 2);
    // Driver keys count from 0, so this is the second driver.
    EXPECT_EQ(field.readString(QStringLiteral("7"), QStringLiteral("Driver1_DisplayName")), QStringLiteral("K. Lee"));
    EXPECT_EQ(field.readString(QStringLiteral("99"), QStringLiteral("Team")), QStringLiteral("Lost"));
    const lv::IniFile lmp(folder + QStringLiteral("LMP2.ini"));
    EXPECT_EQ(lmp.sections(), QStringList{QStringLiteral("22")});
    EXPECT_EQ(lmp.readInteger(QStringLiteral("22"), QStringLiteral("NumDrivers"), -1), 0);
    EXPECT_FALSE(lmp.valueExists(QStringLiteral("22"), QStringLiteral("Extra")));
    EXPECT_TRUE(lmp.keys(QStringLiteral("22")).filter(QStringLiteral("Driver0")).isEmpty());
    EXPECT_EQ(lv::IniFile(folder + QStringLiteral("GT-Pro_Am.ini")).sections(), QStringList{QStringLiteral("7")});

    // A second save in the same second cannot keep a second backup: the old
    // backup stays and the list is written anew.
    d.TeamName = QStringLiteral("Found");
    ASSERT_TRUE(SaveEntryList(f, now));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("Field_2024-05-01_090507.bak")), QByteArray("previous"));
    EXPECT_TRUE(ReadFile(f).contains("99||,|Found|||0\r\n"));
}

} // namespace
