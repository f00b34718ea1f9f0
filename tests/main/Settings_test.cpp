// The program settings file: every key of the main window's table written by
// Save Settings and read back by the next start, the values start-up
// corrects, the saved results columns, the settings archive and the kept
// session database.

#include "MainFixture.h"

#include "main/ResultsGridView.h"
#include "main/SessionStatus.h"
#include "platform/Zip.h"
#include "platform/ui/StringGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>

#include <map>

namespace {

using Settings = MainTest;

// Keys whose value is the window's geometry: only their presence is checked.
bool isGeometry(const TSettingKey& k)
{
    // Keys are matched by name alone, without their section, so a key of the same name in another
    // section would be left out of the value checks too.
    static const QStringList names = {QStringLiteral("TopHeight"), QStringLiteral("ResultsWidth"),
                                      QStringLiteral("MapWidth"), QStringLiteral("MainPageTabIndex"),
                                      QStringLiteral("WindowHeight"), QStringLiteral("WindowState"),
                                      QStringLiteral("PrintOrientation"), QStringLiteral("Version")};
    return names.contains(k.Key);
}

// These kinds are skipped by the loops over single keys. The columns are checked by hand instead,
// through their titles and widths.
bool isSpecial(const TSettingKey& k)
{
    return k.Kind == TKeyKind::EraseSection || k.Kind == TKeyKind::Columns || k.Kind == TKeyKind::NormalState;
}

// The section has to be part of the id because key names repeat: "Path" occurs under Log, Database
// and Playback.
QString id(const TSettingKey& k)
{
    return k.Section + QLatin1Char('/') + k.Key;
}

// The test runs in three stages: a start from a hand-made file, a save after every settable key
// got a new value, and a second start that must bring those values back from the file alone.
TEST_F(Settings, EveryKeyRoundTrips)
{
    // The folders must exist before the second start, since start-up replaces a playback path that
    // does not exist and the round trip would then fail.
    QDir().mkpath(Folder + QStringLiteral("logs2"));
    QDir().mkpath(Folder + QStringLiteral("db2"));
    QDir().mkpath(Folder + QStringLiteral("replays"));
    QDir().mkpath(Folder + QStringLiteral("loads"));
    // Read at start but never written: a hand-made value is used, then gone after a save.
    {
        lv::IniFile ini = ProgramIni();
        ini.writeInteger(QStringLiteral("SessionResults"), QStringLiteral("MaxTrackTime"), 123456);
        ini.writeString(QStringLiteral("TimeGear"), QStringLiteral("SessionFilter"), QStringLiteral("Q2"));
        ini.writeInteger(QStringLiteral("Team"), QStringLiteral("GrowFont"), 3);
        ini.writeBool(QStringLiteral("Team"), QStringLiteral("BoldFont"), true);
        ini.writeInteger(QStringLiteral("Options"), QStringLiteral("FastLapMargin"), 250);
        ini.writeInteger(QStringLiteral("Telemetry"), QStringLiteral("BrakeThreshold"), 55);
        ini.writeBool(QStringLiteral("Application"), QStringLiteral("UseSectionTime"), true);
        // The values have to be on disk before the window is made, because the window reads this
        // file as it starts.
        ASSERT_TRUE(ini.updateFile());
    }

    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    EXPECT_EQ(MaxTrackTime, 123456);
    EXPECT_EQ(SessionFilter, QStringLiteral("Q2"));
    EXPECT_EQ(TeamGrowFont, 3);
    EXPECT_TRUE(TeamBoldFont);
    EXPECT_EQ(FastLapMargin, 250);
    EXPECT_EQ(BrakeThreshold, 55);
    EXPECT_TRUE(UseSectionTime);
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuFilterSession"))->text(), QStringLiteral("Filter Session (Q2)"));

    // A distinct value for every key the next start reads back.
    std::map<QString, QVariant> expected;
    int n = 0;
    for (const TSettingKey& k : w->SettingKeys()) {
        // A key takes part only if it is written by a save and has a setter. Special kinds and
        // geometry keep the values the window gave them.
        if (!(k.Use & kWriteP) || !k.Set || isSpecial(k) || isGeometry(k))
            continue;
        // The counter advances only for keys that take part and makes their values differ: the
        // third key gets "v3", 5.5 or 109, depending on its kind. Two keys mixed up in the table
        // then show as a mismatch.
        ++n;
        QVariant v;
        // Names are tested before kinds, so that fonts, car numbers and folders get values of a
        // usable form. The general text rule would give a path such as "v5", which is no existing
        // folder.
        if (k.Key == QLatin1String("FontName"))
            v = QStringLiteral("Courier New");
        else if (k.Key == QLatin1String("FontSize"))
            v = 13;
        else if (k.Key == QLatin1String("FontStyle"))
            v = 2;
        else if (id(k) == QLatin1String("Team/TeamCars"))
            v = QStringLiteral("7,12");
        else if (id(k) == QLatin1String("Log/Path"))
            v = Folder + QStringLiteral("logs2/");
        else if (id(k) == QLatin1String("Database/Path"))
            v = Folder + QStringLiteral("db2/");
        else if (id(k) == QLatin1String("Playback/Path"))
            v = Folder + QStringLiteral("replays/");
        else if (id(k) == QLatin1String("Database/LoadPath"))
            v = Folder + QStringLiteral("loads");
        else if (k.Kind == TKeyKind::Text)
            v = QStringLiteral("v") + QString::number(n);
        else if (k.Kind == TKeyKind::Double)
            v = 2.5 + n;
        else if (k.Kind == TKeyKind::Boolean)
            v = !k.Get().toBool();
        else
            v = 100 + 3 * n;
        // The setter changes the running program, so the boolean case above has already read the
        // old state and turned it round. A value left as it was at the start could match later
        // even if the key never reached the file.
        k.Set(v);
        expected[id(k)] = v;
    }
    w->sgdSessionResults->gridModel()->setTitles({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name"),
                                                  QStringLiteral("LastTime"), QStringLiteral("Gap")});
    // The widths run from 40 to 80; column 4 gets 40 + 10 * 4 = 80, the number looked for in the
    // file and after the next start.
    for (int c = 0; c < 5; ++c)
        w->sgdSessionResults->setColWidth(c, 40 + 10 * c);
    w->saveProgramSettings(nullptr);

    const lv::IniFile saved = ProgramIni();
    for (const TSettingKey& k : w->SettingKeys()) {
        // Geometry keys are not skipped here, as their presence is what counts; only
        // PrintOrientation is left out even of that.
        if (!(k.Use & kWriteP) || isSpecial(k) || k.Key == QLatin1String("PrintOrientation"))
            continue;
        EXPECT_TRUE(saved.valueExists(k.Section, k.Key)) << id(k).toStdString();
    }
    EXPECT_EQ(saved.readString(QStringLiteral("SessionResults"), QStringLiteral("ColumnTitle_3"), {}), QStringLiteral("LastTime"));
    EXPECT_EQ(saved.readInteger(QStringLiteral("SessionResults"), QStringLiteral("ColumnWidth_4"), 0), 80);
    EXPECT_FALSE(saved.valueExists(QStringLiteral("SessionResults"), QStringLiteral("MaxTrackTime")));
    // "Righ Margin" and "WarningTheshold" below are spelled this way in the file. A key renamed in
    // the table would no longer find the value in files already saved. The number is compared as
    // text, which also fixes the format it is written in.
    EXPECT_EQ(saved.readString(QStringLiteral("Print"), QStringLiteral("Righ Margin"), {}),
              lv::IniFile::formatFloat(expected[QStringLiteral("Print/Righ Margin")].toDouble()));
    EXPECT_TRUE(saved.valueExists(QStringLiteral("PitStops"), QStringLiteral("WarningTheshold")));
    EXPECT_TRUE(saved.sectionExists(QStringLiteral("frmMain")));
    EXPECT_TRUE(saved.valueExists(QStringLiteral("frmMain"), QStringLiteral("mnuShadeRows")));
    CloseWindow();

    // The next start reads every one of them.
    CloseSessionDatabases();
    // Without both resets the globals would still hold the values set above, and the comparison
    // would succeed without the file being read.
    ResetModelState();
    ResetProgramOptions();
    w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    for (const TSettingKey& k : w->SettingKeys()) {
        // Either read flag is enough. Keys that are only written have nothing to bring back.
        if (!(k.Use & (kReadI | kReadC)) || !(k.Use & kWriteP) || isSpecial(k) || isGeometry(k))
            continue;
        // A key that gets this far must have been given a value in the first loop. For an id that
        // is not in the map, the index operator adds an empty QVariant, and the key would be
        // compared with 0 or an empty text.
        const QVariant want = expected[id(k)];
        const QVariant got = k.Get();
        // Doubles pass through a text form in the file and are compared with a small tolerance.
        // The other kinds are compared as strings, so one check serves numbers, booleans and
        // texts.
        if (k.Kind == TKeyKind::Double)
            EXPECT_DOUBLE_EQ(got.toDouble(), want.toDouble()) << id(k).toStdString();
        else
            EXPECT_EQ(got.toString(), want.toString()) << id(k).toStdString();
    }
    // A saved "LastTime" comes back as "LapTime".
    const TResultsGridModel* m = w->sgdSessionResults->gridModel();
    EXPECT_EQ(m->titles(), (QStringList {QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name"),
                                         QStringLiteral("LapTime"), QStringLiteral("Gap")}));
    EXPECT_EQ(w->sgdSessionResults->colWidth(4), 80);
    // The column number follows the place of the "Nr" title, here the second of five. With the
    // default titles it is 2, as the next test shows.
    EXPECT_EQ(w->NrColumn, 1);
    EXPECT_EQ(TeamCarNumbers, QStringLiteral("7,12"));
    EXPECT_EQ(LogFolder, Folder + QStringLiteral("logs2/"));
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuSetTeamCar"))->text(), QStringLiteral("Set Team Car [7,12]"));
}

// Values start-up corrects, key names in another letter case, and a file
// without saved columns.
TEST_F(Settings, StartUpCorrectsValues)
{
    {
        lv::IniFile ini = ProgramIni();
        // Start-up does not accept a speed of 0, a fuel capacity of 2 or 0 rows to shade; they
        // come back as 1.0, 18.5 and 1.
        ini.writeFloat(QStringLiteral("Playback"), QStringLiteral("Speed"), 0);
        ini.writeFloat(QStringLiteral("PitStops"), QStringLiteral("FuelCapacity"), 2);
        ini.writeInteger(QStringLiteral("Layout"), QStringLiteral("RowsToShade"), 0);
        // Section and key are in small letters here and must still reach PitStopTime.
        ini.writeInteger(QStringLiteral("pitstops"), QStringLiteral("time"), 99000);
        // Blanks around the numbers are trimmed and the empty entry between the two commas is
        // dropped, which leaves "7,12,3".
        ini.writeString(QStringLiteral("Team"), QStringLiteral("TeamCars"), QStringLiteral(" 7, 12 ,,3 "));
        // No folder can be created below /proc, so the log path has to fall back to "Logfiles/" in
        // the program folder.
        ini.writeString(QStringLiteral("Log"), QStringLiteral("Path"), QStringLiteral("/proc/no/such/folder"));
        // A missing playback folder is replaced by the program folder itself, not by a subfolder.
        ini.writeString(QStringLiteral("Playback"), QStringLiteral("Path"), Folder + QStringLiteral("missing"));
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    EXPECT_DOUBLE_EQ(w->PlaybackSpeed, 1.0);
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuPlaybackSpeed"))->text(), QStringLiteral("Speed [1x]"));
    EXPECT_DOUBLE_EQ(FuelCapacity, 18.5);
    EXPECT_EQ(RowsToShade, 1);
    EXPECT_EQ(PitStopTime, 99000);
    EXPECT_EQ(TeamCars, QStringLiteral("7,12,3"));
    EXPECT_EQ(LogPath, Folder + QStringLiteral("Logfiles/"));
    EXPECT_EQ(PlaybackPath, Folder);
    // The file holds no value for this one, so the default applies: 120000 scaled by the session's
    // time resolution.
    EXPECT_EQ(MaxLapTime, 120000 * LiveSessionInfo.TimeResolution);
    EXPECT_EQ(w->RelayServerAddress, QStringLiteral("127.0.0.1"));
    // No saved columns: the default titles of a session that is not a race.
    EXPECT_EQ(w->sgdSessionResults->gridModel()->title(4), QStringLiteral("FastTime"));
    EXPECT_EQ(w->sgdSessionResults->gridModel()->colCount(), 13);
    EXPECT_EQ(w->StatusModel->cell(2, 0), QStringLiteral("Time To Go"));
    EXPECT_EQ(w->NrColumn, 2);
}

TEST_F(Settings, MenuItemsFixedAtStart)
{
    {
        // The three marks meet different ends: the first is kept as saved, while the other two are
        // turned to the opposite of what the file says.
        lv::IniFile ini = ProgramIni();
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuMergePitLane"), true);
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuDisableDocking"), false);
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuExcludeOtherClasses"), true);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    // Fresh installation marks hold where the file has none.
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuCombineQ")));
    EXPECT_FALSE(w->menus().checked(QStringLiteral("mnuUseThread")));
    // A saved mark of a hidden item comes back; some marks are forced at every start.
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuMergePitLane")));
    // The mark and the visibility are independent: the item is hidden and still checked.
    EXPECT_FALSE(w->menus().item(QStringLiteral("mnuMergePitLane"))->isVisible());
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuDisableDocking")));
    EXPECT_FALSE(w->menus().checked(QStringLiteral("mnuExcludeOtherClasses")));
    EXPECT_FALSE(w->menus().item(QStringLiteral("mnuExcludeOtherClasses"))->isVisible());
    EXPECT_FALSE(w->menus().item(QStringLiteral("mnuReplay"))->isVisible());
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuTimeCard"))->isEnabled());
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuFlagTimes"))->isVisible());
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuKestraBridge"))->isVisible());
    EXPECT_FALSE(w->menus().item(QStringLiteral("mnuVsCarBestSplits"))->isEnabled());
}

TEST_F(Settings, ArchiveLeavesOutCredentialsAndRefusesEscapes)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    // Three of these files belong in the archive. "logging.config" must stay out because of the
    // credentials, and "notes.txt" because its type is not one of those exported. Each file holds
    // its own name, so none is empty.
    for (const char* name : {"a.ini", "b.fields", "logging.config", "grid.dbg", "notes.txt"}) {
        QFile f(Folder + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    const QString archive = Folder + QStringLiteral("out.zip");
    QString proposed;
    // The hook takes the locals by reference and records the proposed name. It answers with a
    // different path, so finding the archive at "out.zip" shows that the user's choice is used and
    // not the proposal.
    w->Dialogs.SaveFile = [&](const QString&, const QString&, const QString& file) -> std::optional<QString> {
        proposed = file;
        return archive;
    };
    w->mnuExportSettingsClick();
    EXPECT_EQ(proposed, Folder + QStringLiteral("lapvane_Settings.zip"));
    QList<lv::ZipEntryInfo> entries;
    // The archive is listed from disk, so the checks below see what was really packed.
    ASSERT_TRUE(lv::listZipEntries(archive, entries));
    QStringList names;
    for (const lv::ZipEntryInfo& e : entries)
        names << e.name;
    EXPECT_TRUE(names.contains(QStringLiteral("a.ini")));
    EXPECT_TRUE(names.contains(QStringLiteral("b.fields")));
    EXPECT_TRUE(names.contains(QStringLiteral("grid.dbg")));
    EXPECT_FALSE(names.contains(QStringLiteral("logging.config")));
    EXPECT_FALSE(names.contains(QStringLiteral("notes.txt")));

    // An archive with an entry outside the program folder is refused whole.
    const QString bad = Folder + QStringLiteral("bad.zip");
    // "good.ini" comes first in the archive. An import that unpacked entry by entry would already
    // have written it on reaching "../escape.ini", so its absence below shows that one bad name
    // stops the whole import.
    ASSERT_TRUE(lv::writeZipArchive(bad, {{QStringLiteral("good.ini"), "x", false},
                                          {QStringLiteral("../escape.ini"), "y", false}}));
    w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return bad; };
    w->mnuImportSettingsClick();
    EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("good.ini")));
    EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("../escape.ini")));
    // The refusal must also be reported to the user rather than pass in silence.
    EXPECT_FALSE(Messages.isEmpty());

    // Cancelled dialogs change nothing.
    w->Dialogs.SaveFile = [](const QString&, const QString&, const QString&) -> std::optional<QString> { return {}; };
    // The archive of the first export has to go first, or the check after the cancelled dialog
    // would find that one.
    QFile::remove(archive);
    w->mnuExportSettingsClick();
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST_F(Settings, LoadSettingsAppliesAnotherFileAndSavesTheOwnOne)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    // The file lies in a subfolder under another name, so it cannot be mistaken for the program's
    // own settings file.
    const QString other = Folder + QStringLiteral("other/team.ini");
    QDir().mkpath(Folder + QStringLiteral("other"));
    {
        lv::IniFile ini(other);
        ini.writeString(QStringLiteral("Team"), QStringLiteral("TeamCars"), QStringLiteral("44"));
        ini.writeInteger(QStringLiteral("Colors"), QStringLiteral("TeamCar"), 0x123456);
        ASSERT_TRUE(ini.updateFile());
    }
    w->Dialogs.OpenFile = [&](const QString& title, const QString&, const QString&) -> std::optional<QString> {
        // The title is checked inside the hook, at the moment the program asks. If the dialog
        // never came up, the team car check below would fail instead.
        EXPECT_EQ(title, QStringLiteral("Load Settings"));
        return other;
    };
    w->LoadSettings(w->menus().item(QStringLiteral("mnuLoadSettings")));
    EXPECT_EQ(TeamCars, QStringLiteral("44"));
    // The session goes on in its database.
    EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("Databases/lastdatabase.abs")));
    EXPECT_EQ(TeamCarColor, 0x123456);
    // Loading must not redirect later saves: the loaded values go into the program's own file.
    w->saveProgramSettings(nullptr);
    EXPECT_EQ(ProgramIni().readString(QStringLiteral("Team"), QStringLiteral("TeamCars"), {}), QStringLiteral("44"));
    // A save writes the "frmMain" section, so its absence here shows that the loaded file was not
    // written to. The new IniFile object reads the file afresh.
    EXPECT_FALSE(lv::IniFile(other).sectionExists(QStringLiteral("frmMain")));
}

TEST_F(Settings, SaveAtCloseOnlyWhenAsked)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    // The option is set after the window is shown, so that nothing done at start-up can change it
    // before the close.
    SaveAtClose = false;
    CloseWindow();
    EXPECT_TRUE(Questions.contains(QStringLiteral("Close Lapvane?")));
    EXPECT_TRUE(Questions.contains(QStringLiteral("Save Settings")));
    // A section is looked for rather than the file, because the program can have a settings file
    // from its start alone, before any settings are saved.
    EXPECT_FALSE(ProgramIni().sectionExists(QStringLiteral("SessionResults")));

    // Both runs share one process, so the first run's databases must be closed before a second
    // window opens its own.
    CloseSessionDatabases();
    w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    SaveAtClose = true;
    CloseWindow();
    EXPECT_TRUE(ProgramIni().sectionExists(QStringLiteral("SessionResults")));
    // The version is written along with the settings, so it also shows that the save ran.
    EXPECT_EQ(ProgramIni().readString(QStringLiteral("Application"), QStringLiteral("Version"), {}), QStringLiteral("0.1.0.0"));
}

TEST_F(Settings, ResetFontsGivesEveryGridTheFont)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    const QFont before = w->sgdSessionResults->font();
    // An empty optional stands for a cancelled dialog, and the grid must then keep the font noted
    // before.
    w->Dialogs.ChooseFont = [](const QFont&) -> std::optional<QFont> { return {}; };
    w->ResetFonts();
    EXPECT_EQ(w->sgdSessionResults->font(), before);
    QFont chosen(QStringLiteral("Courier New"), 15);
    w->Dialogs.ChooseFont = [&](const QFont&) -> std::optional<QFont> { return chosen; };
    w->ResetFonts();
    // The choice has to reach the grids and the announcement list alike, not just the grid whose
    // font was compared above.
    EXPECT_EQ(w->sgdSessionResults->font().pointSize(), 15);
    EXPECT_EQ(w->sgdSessionStatus->font().pointSize(), 15);
    EXPECT_EQ(w->lstAnnouncements->font().pointSize(), 15);
    EXPECT_EQ(w->sgdLiveSections->font().pointSize(), 15);
}

TEST_F(Settings, PreviousSessionDatabaseIsKept)
{
    QDir().mkpath(Folder + QStringLiteral("Databases"));
    // The session database is named after the running executable. Here that is the test program,
    // so the name is worked out rather than written as "lapvane.abs".
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".abs");
    for (const char* file : {"lastdatabase.abs"}) {
        QFile f(Folder + QStringLiteral("Databases/") + QString::fromLatin1(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The two files get different contents so that the check below can tell which one ended up
        // as "lastdatabase.abs": the "older" text must have given way to "previous run".
        f.write("older");
    }
    {
        QFile f(Folder + QStringLiteral("Databases/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous run");
    }
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    QFile last(Folder + QStringLiteral("Databases/lastdatabase.abs"));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), QByteArray("previous run"));
    // The old file was moved away, so a file under this name again belongs to the new session.
    EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("Databases/") + name));
}

// The previous file moves with its write-ahead log (which holds its last
// commits after a crash); when "lastdatabase.abs" cannot be replaced, the file
// is kept under a dated name rather than written into.
TEST_F(Settings, PreviousSessionDatabaseIsNeverWrittenInto)
{
    const QString folder = Folder + QStringLiteral("Databases/");
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".abs");
    // A folder with something in it stands where "lastdatabase.abs" would go. A file cannot be
    // renamed over it, which forces start-up onto the dated name.
    QDir().mkpath(folder + QStringLiteral("lastdatabase.abs/held"));
    for (const QString& file : {name, name + QStringLiteral("-wal")}) {
        QFile f(folder + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous run");
    }
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    // The pattern asks for an underscore and a digit after the base name and for ".abs" at the
    // end. It therefore passes over both the new session's database and the "-wal" file, and
    // exactly one match is expected.
    const QStringList dated = QDir(folder).entryList({QFileInfo(name).completeBaseName() + QStringLiteral("_[0-9]*.abs")}, QDir::Files);
    ASSERT_EQ(dated.size(), 1) << dated.join(QLatin1Char(' ')).toStdString();
    QFile kept(folder + dated.front());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("previous run"));
    // A write-ahead log belongs to its database by name, so it has to take the same dated name;
    // left behind, it would lie beside the new session's database.
    EXPECT_TRUE(QFileInfo::exists(folder + dated.front() + QStringLiteral("-wal")));
    ASSERT_TRUE(dbSession && dbSession->isOpen());
    // The new session must be open under the usual name, not under the dated one. Comparing
    // QFileInfo objects leaves differences in how the path is written out of account.
    EXPECT_EQ(QFileInfo(dbSession->fileName()), QFileInfo(folder + name));
}

} // namespace
