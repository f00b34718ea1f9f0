/*
 * Writes small entry lists into a temporary folder and checks what ImportEntryList copies from
 * them into one prepared car. The car's class name, up to the slash, picks the file, and its
 * number picks the section or row. An .ini file is used when there is one, otherwise the .txt
 * file, which may be separated by bars, tabs or commas. The car starts with a make and one driver,
 * so the tests can tell replaced values from kept ones.
 */
#include "model/EntryList.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

struct EntryListTest : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        ResetModelState();
        // File names are appended directly, so the folder must end in a slash.
        ProgramFolder = dir.path() + QLatin1Char('/');
        TCompetitorInfo c;
        c.CarNumber = c.CarNo = QStringLiteral("12");
        c.ClassNr = -1;
        c.ClassName = QStringLiteral("GTP/LMDh");
        c.Make = QStringLiteral("Old Make");
        TTeamDriver d;
        d.DisplayName = QStringLiteral("Kept");
        c.Drivers.append(d);
        LiveCompetitors.append(c);
    }
    void TearDown() override { ResetModelState(); }
    TCompetitorInfo& car() { return LiveCompetitors[0]; }
    void write(const char* name, const QByteArray& content)
    {
        QFile f(ProgramFolder + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The import returns true even when the file or the car is not found; the message alone
    // reports it, so tests check the returned text.
    QString import()
    {
        QString message;
        EXPECT_TRUE(ImportEntryList(car(), message));
        return message;
    }
};

} // namespace

TEST_F(EntryListTest, IniFormReadsTheCarsSection)
{
    write("GTP.ini",
          "[12]\r\nTeam=Blue Team\r\nSponsor=Acme\r\nNumDrivers=2\r\n"
          "Driver0_DisplayName=A. Driver\r\nDriver0_Nationality=USA\r\nDriver1_DisplayName=B. Driver\r\n"
          "Driver1_Grade=Gold\r\n");
    EXPECT_TRUE(import().isEmpty());
    EXPECT_EQ(car().TeamName, QStringLiteral("Blue Team"));
    EXPECT_EQ(car().Make, QStringLiteral("Old Make")); // a missing key changes nothing
    ASSERT_EQ(car().Drivers.length(), 2);
    EXPECT_EQ(car().Drivers[0].DisplayName, QStringLiteral("A. Driver"));
    EXPECT_EQ(car().Drivers[0].Nationality, QStringLiteral("USA"));
    EXPECT_EQ(car().Drivers[1].Grade, QStringLiteral("Gold"));
}

TEST_F(EntryListTest, IniDriverCountsAreBounded)
{
    // Too large, negative or unreadable, each count leaves the list one driver long.
    for (const char* count : {"100000000", "-3", "lots"}) {
        write("GTP.ini", QByteArray("[12]\nNumDrivers=") + count + "\n");
        import();
        EXPECT_EQ(car().Drivers.length(), 1) << count;
    }
    // A car the list does not hold stays unchanged, and the text file is not read.
    write("GTP.txt", "12|GTP|x|Text Team|M|S|0\n");
    // The lookup goes by CarNo; CarNumber still holds 12, which the list does contain.
    car().CarNo = QStringLiteral("99");
    EXPECT_EQ(import(), QStringLiteral("99 not in ") + ProgramFolder + QStringLiteral("GTP.ini"));
    EXPECT_TRUE(car().TeamName.isEmpty());
}

TEST_F(EntryListTest, BarFormWithDrivers)
{
    // After the driver count each driver takes four fields: name, town, nationality and grade.
    // Empty fields must stay in place, or the second driver's Silver would land in another field.
    write("GTP.txt",
          "1|GTP|someone|Other|X|Y|1|Z|||\r\n"
          "12|GTP|\"Pat Driver\"|  Red Team |Old|Big Sponsor|3|First One| Town |USA||Second|B-Town||Silver\r\n"
          "13|GTP|x|y|z|w|0");
    EXPECT_TRUE(import().isEmpty());
    // Blanks around a field are trimmed.
    EXPECT_EQ(car().TeamName, QStringLiteral("Red Team"));
    EXPECT_EQ(car().Make, QStringLiteral("Old Make")); // "Old" is already part of it
    EXPECT_EQ(car().Sponsor, QStringLiteral("Big Sponsor"));
    ASSERT_EQ(car().Drivers.length(), 2); // three announced, two on the line
    EXPECT_EQ(car().Drivers[0].DisplayName, QStringLiteral("First One"));
    EXPECT_EQ(car().Drivers[0].Hometown, QStringLiteral("Town"));
    EXPECT_EQ(car().Drivers[1].Grade, QStringLiteral("Silver"));
}

TEST_F(EntryListTest, BarFormCountsOutsideOneToNineKeepTheDrivers)
{
    // The count must be a single digit from 1 to 9; otherwise the driver New on the line is
    // ignored.
    for (const char* count : {"10", "0", "x"}) {
        write("GTP.txt", QByteArray("12|GTP|d|Team|Make|Sponsor|") + count + "|New||||");
        import();
        ASSERT_EQ(car().Drivers.length(), 1) << count;
        EXPECT_EQ(car().Drivers[0].DisplayName, QStringLiteral("Kept"));
    }
}

TEST_F(EntryListTest, QuotedFormsTabAndCommaLastLineWithoutBreak)
{
    // The separator replaces each %1, so both passes test the same columns: number first, make
    // ninth, team eleventh and tyres sixteenth.
    const char* header = "\"No\"%1\"a\"%1\"b\"%1\"c\"%1\"d\"%1\"e\"%1\"f\"%1\"g\"%1\"Make\"\r\n";
    for (const char* sep : {"\t", ","}) {
        const QString line = QStringLiteral(
            "\"12\"%1x%1x%1x%1x%1x%1x%1x%1\" Ford \"%1C10%1Team Q%1Spons%1Home%1Chassis%1Engine%1Tyres");
        write("GTP.txt", QString::fromLatin1(header).arg(QLatin1String(sep)).toUtf8()
                             + line.arg(QLatin1String(sep)).toUtf8());
        EXPECT_TRUE(import().isEmpty()) << sep;
        EXPECT_EQ(car().Make, QStringLiteral("Ford"));
        EXPECT_EQ(car().EntryColumn10, QStringLiteral("C10"));
        EXPECT_EQ(car().TeamName, QStringLiteral("Team Q"));
        EXPECT_EQ(car().HomeTown, QStringLiteral("Home"));
        EXPECT_EQ(car().TireSupplier, QStringLiteral("Tyres"));
        // Emptied so that the second separator has to fill in the make again.
        car().Make.clear();
    }
}

TEST_F(EntryListTest, ClassNamesAndMissingFiles)
{
    // The class comes from the class list when the car has none.
    TClassLeader leader;
    leader.ClassName = QStringLiteral("LMP2");
    ClassLeaders.append(leader);
    car().ClassName.clear();
    // Index 0 points at the class just appended; -1 below means no class.
    car().ClassNr = 0;
    // With neither file present, the message names the .ini one, and the class name is filled in
    // all the same.
    EXPECT_EQ(import(), QStringLiteral("Entry List ") + ProgramFolder + QStringLiteral("LMP2.ini not found."));
    EXPECT_EQ(car().ClassName, QStringLiteral("LMP2"));

    // No class at all: nothing happens.
    car().ClassName.clear();
    car().ClassNr = -1;
    EXPECT_TRUE(import().isEmpty());
    EXPECT_EQ(car().Make, QStringLiteral("Old Make"));
}
