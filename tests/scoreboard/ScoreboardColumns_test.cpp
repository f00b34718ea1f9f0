// Column sets of the boards: fields files named after the session, the
// defaults of each session type, column editing, and each board's settings
// saved and read back through the main window.

#include "scoreboard/BoardFixture.h"
#include "scoreboard/FieldsFiles.h"

#include "model/Orders.h"

#include "platform/ui/Docking.h"
#include "platform/ui/StringGrid.h"
#include "util/IniFile.h"
#include "util/TimeFormat.h"
#include "shell/WindowKinds.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// QFile writes the bytes as given here, so a test chooses CR LF or LF itself, and a second call
// replaces the earlier content. The file closes when f leaves scope, before the code under test
// reads it. ASSERT_TRUE returns from this helper only: after a failed open the calling test is
// marked failed but runs on.
void Write(const QString& file, const QByteArray& text)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Reading goes through the program's own reader, so these checks compare codes. Where the exact
// bytes matter, the tests open the file with QFile instead.
QStringList Lines(const QString& file)
{
    return ReadFieldsFile(file, 100);
}

} // namespace

TEST(ScoreboardFieldsFiles, TheSessionCodeIsShortenedUntilAFileExists)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // The folder is still empty, so "R2" loses one character after the other until nothing is
    // left, and ".fields" is the answer although that file does not exist either.
    EXPECT_EQ(SessionFieldsFile(folder, QStringLiteral("R2")), folder + QStringLiteral(".fields"));
    Write(folder + QStringLiteral("R.fields"), "P\r\nNr\r\nName\r\n");
    // Now the shortening stops at "R". "Q1" on the next line has no such file and still falls
    // through to ".fields".
    EXPECT_EQ(SessionFieldsFile(folder, QStringLiteral("R2")), folder + QStringLiteral("R.fields"));
    EXPECT_EQ(SessionFieldsFile(folder, QStringLiteral("Q1")), folder + QStringLiteral(".fields"));
    EXPECT_EQ(Lines(folder + QStringLiteral("R.fields")), QStringList({"P", "Nr", "Name"}));
    // LF alone reads the same; the first empty line ends the codes.
    Write(folder + QStringLiteral("Q.fields"), "P\nNr\n\nLaps\n");
    const QStringList q = Lines(folder + QStringLiteral("Q.fields"));
    // The lines are "P", "Nr", "" and "Laps"; counting stops at the empty one, so "Laps" does not
    // count.
    EXPECT_EQ(LeadingCodes(q), 2);
    // Names from the feed never leave the folder.
    for (const char* code : {"../evil", "a/b", "..\\x", "/abs"}) {
        const QString file = SessionFieldsFile(folder, QString::fromLatin1(code));
        // Both sides go through absolutePath, so a directory part kept from the code would show as
        // a different folder. The write below then proves that the resulting name can really be
        // created.
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(folder + QStringLiteral("x")).absolutePath()) << code;
        ASSERT_TRUE(WriteFieldsFile(file, {QStringLiteral("P")})) << code;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/../evil.fields")));
    // CR LF when written.
    ASSERT_TRUE(WriteFieldsFile(folder + QStringLiteral("W.fields"), {QStringLiteral("P"), QStringLiteral("Nr")}));
    QFile f(folder + QStringLiteral("W.fields"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw bytes are compared because Lines would give the same codes for either line ending.
    // The last code ends with CR LF too.
    EXPECT_EQ(f.readAll(), QByteArray("P\r\nNr\r\n"));
}

TEST(ScoreboardFieldsFiles, OvalQualifyingDefaultsEndWithTheQualifyingLaps)
{
    TSessionInfo s;
    s.RunType = QStringLiteral("Q");
    s.QLaps = 4;
    const QStringList codes = ScoreboardDefaultCodes(s, true, false);
    // With QLaps at 4 the last five codes are the four laps and then QStatus, hence the start at
    // size - 5.
    EXPECT_EQ(codes.mid(codes.size() - 5), QStringList({"QL1", "QL2", "QL3", "QL4", "QStatus"}));
    s.QLaps = 0;
    // A lap count of zero must not drop the lap columns: QL2 is still there.
    EXPECT_TRUE(ScoreboardDefaultCodes(s, true, false).contains(QStringLiteral("QL2")));
    s.RunType = QStringLiteral("R");
    EXPECT_TRUE(ScoreboardDefaultCodes(s, false, false).contains(QStringLiteral("Tire")));
    // Both calls use the same race session, so the first flag alone decides whether Tire is among
    // the defaults.
    EXPECT_FALSE(ScoreboardDefaultCodes(s, true, false).contains(QStringLiteral("Tire")));
}

class ScoreboardColumns : public BoardTest {
protected:
    // The boards look in this same Folder, so a file written here is what they load, and what they
    // save can be read back here.
    QString File(const char* name) const { return Folder + QString::fromLatin1(name); }
};

TEST_F(ScoreboardColumns, FieldsFilesChooseTheColumnsAndAResizeWritesThemBack)
{
    TfrmMain* w = MakeProgram();
    w->show();
    LiveSessionInfo.SessionCode = QStringLiteral("R2");
    LiveSessionInfo.RunType = QStringLiteral("R");
    // The file must exist before the board opens, because opening is what reads it. The session is
    // "R2", so the name is found by dropping the "2".
    Write(File("R.fields"), "P\r\nNr\r\nLaps\r\nStatus\r\n");
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Codes(), QStringList({"P", "Nr", "Laps", "Status"}));
    EXPECT_EQ(b->NrColumn, 1);
    b->SetCodes({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name")});
    // SetCodes changes the board alone; the resize is what writes the file. The added 10 makes it
    // a real change of size, since Qt sends no resize event for an unchanged one. The codes go
    // back to R.fields, and no R2.fields is expected.
    b->resize(b->width() + 10, b->height());
    EXPECT_EQ(Lines(File("R.fields")), QStringList({"P", "Nr", "Name"}));
    EXPECT_TRUE(b->RebuildPending);

    // An empty third line: two codes, then the defaults of the session type.
    Write(File("R.fields"), "P\r\nNr\r\n\r\nLaps\r\n");
    // The file changed under an open board, so the columns are set up again by hand to read it.
    b->SetupColumns();
    // "Name" is nowhere in the file, so finding it at index 2 shows that the defaults take over
    // right after the two leading codes.
    EXPECT_EQ(b->Codes().mid(0, 4), QStringList({"P", "Nr", "Name", "Laps"}));
    EXPECT_GT(b->Codes().size(), 4);

    // A file of an older installation: "±" as its one code-page byte; a resize writes it as UTF-8.
    Write(File("R.fields"), "P\r\nNr\r\n\xb1 FLT\r\n");
    b->SetupColumns();
    // A lone 0xB1 byte is not valid UTF-8, so the reader has to take it as a single-byte character
    // for this to match.
    EXPECT_EQ(b->Codes(), QStringList({QStringLiteral("P"), QStringLiteral("Nr"), QString::fromUtf8("± FLT")}));
    b->resize(b->width() + 10, b->height());
    QFile written(File("R.fields"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("P\r\nNr\r\n\xc2\xb1 FLT\r\n"));
    // Closed before the removal below, which Windows refuses while a file is open.
    written.close();

    // No file at all: a resize writes ".fields".
    QFile::remove(File("R.fields"));
    // The session is still "R2", and with R.fields gone the shortening runs down to the empty
    // name.
    b->resize(b->width() + 10, b->height());
    EXPECT_EQ(Lines(File(".fields")), b->Codes());
}

TEST_F(ScoreboardColumns, InsertEditDeleteMoveAndLoadFields)
{
    TfrmMain* w = MakeProgram();
    w->show();
    // There is no R1.fields or R.fields in this test, so every edit below is saved to ".fields".
    LiveSessionInfo.SessionCode = QStringLiteral("R1");
    LiveSessionInfo.RunType = QStringLiteral("R");
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b);
    b->SetCodes({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name")});

    // Insert at the clicked column, then the code box over its title.
    b->ClickCol = 1;
    // ClickCol stands in for a mouse click: the column commands act on it. Inserting at 1 puts an
    // empty code there and pushes "Nr" to 2.
    b->menus().item(QStringLiteral("mnuAddColumn"))->trigger();
    EXPECT_EQ(b->Codes(), QStringList({"P", "", "Nr", "Name"}));
    ASSERT_TRUE(b->cbxFieldList->isVisible());
    // A QFont holds either a point size or a pixel size and reports the other as -1, so the larger
    // of the two is the one in use.
    EXPECT_GE(b->cbxFieldList->width(), 10 * std::max(b->sgdResults->font().pointSize(), b->sgdResults->font().pixelSize()));
    b->cbxFieldList->setCurrentText(QStringLiteral("Laps"));
    // Called directly in place of the user's choice in the box. It puts the text into the clicked
    // column, hides the box and saves the file, and the next three checks follow these in turn.
    b->ChangeField();
    EXPECT_FALSE(b->cbxFieldList->isVisible());
    EXPECT_EQ(b->Codes(), QStringList({"P", "Laps", "Nr", "Name"}));
    EXPECT_EQ(Lines(File(".fields")), b->Codes());

    // A code that is not in the list deletes the column.
    b->ClickCol = 3;
    b->menus().item(QStringLiteral("mnuEditColumn"))->trigger();
    b->cbxFieldList->setCurrentText(QStringLiteral("NoSuchField"));
    b->ChangeField();
    EXPECT_EQ(b->Codes(), QStringList({"P", "Laps", "Nr"}));
    EXPECT_EQ(Lines(File(".fields")), b->Codes());

    // Delete, then a drag of a title moves the code.
    b->ClickCol = 1;
    b->menus().item(QStringLiteral("mnuDeleteColumn"))->trigger();
    EXPECT_EQ(b->Codes(), QStringList({"P", "Nr"}));
    b->SetCodes({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name")});
    // Moves the third title to the front, as a drag would: "Name" goes from index 2 to 0 and the
    // other two shift right.
    b->sgdResults->horizontalHeader()->moveSection(2, 0);
    EXPECT_EQ(b->Codes(), QStringList({"Name", "P", "Nr"}));
    // The header's own order has to be back to normal after the move. The codes have already
    // moved, so a header left rearranged would show the columns shifted twice.
    EXPECT_EQ(b->sgdResults->horizontalHeader()->logicalIndex(0), 0);
    EXPECT_EQ(Lines(File(".fields")), b->Codes());
    // NrColumn must follow its code: "Nr" went from index 1 to 2.
    EXPECT_EQ(b->NrColumn, 2);

    // Load Fields: 8 codes in a grid of 50 columns.
    Write(File("eight.fields"), "P\nNr\nName\nLaps\nGap\nDiff\nPits\nStatus\n");
    // The hook answers in place of a modal file dialog, which would block the test. It captures
    // this, so the fixture clears the hooks in TearDown before the test object goes away.
    TF7::Dialogs().OpenFile = [this](const QString& title, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Load Fields"));
        return std::optional<QString>(File("eight.fields"));
    };
    b->menus().item(QStringLiteral("mnuLoadFields"))->trigger();
    const QStringList codes = b->Codes();
    ASSERT_EQ(codes.size(), 50);
    EXPECT_EQ(codes.mid(0, 8), QStringList({"P", "Nr", "Name", "Laps", "Gap", "Diff", "Pits", "Status"}));
    // The other 42 codes joined together are empty only if each one of them is empty.
    EXPECT_EQ(codes.mid(8).join(QString()), QString());
}

TEST_F(ScoreboardColumns, SaveSettingsWritesTheVisibleBoardsAndARestartBringsThemBack)
{
    TfrmMain* w = MakeProgram();
    w->show();
    LiveSessionInfo.SessionCode = QStringLiteral("P1");
    LiveSessionInfo.RunType = QStringLiteral("P");
    TF7* first = OpenBoard(w);
    TF7* second = OpenBoard(w);
    TF7* third = OpenBoard(w);
    ASSERT_TRUE(first && second && third);
    // The first board: manual columns, a font and a mark of its own.
    first->menus().item(QStringLiteral("mnuAutoDisplayMode"))->trigger();
    first->SetCodes({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Laps")});
    first->sgdResults->setColWidth(2, 77);
    QFont f = first->font();
    f.setPointSize(15);
    first->setFont(f);
    first->menus().item(QStringLiteral("mnuGridBorders"))->setChecked(true);
    // A hidden board is left out of the save. The third board therefore becomes number 1 in the
    // section names below, and TimingWindows is 2 although three boards were opened.
    second->hide();
    third->menus().item(QStringLiteral("mnuShowSpeed"))->setChecked(true);
    // The third board sits docked in pgMain.
    ASSERT_TRUE(lv::dockForm(third, lv::DockSite::find(QStringLiteral("pgMain"))));
    // A docked board is a child widget, so isWindow turns false.
    ASSERT_FALSE(third->isWindow());

    w->saveProgramSettings(nullptr);
    const lv::IniFile ini = ProgramIni();
    EXPECT_EQ(ini.readInteger(QStringLiteral("Application"), QStringLiteral("TimingWindows"), -1), 2);
    EXPECT_EQ(ini.readInteger(QStringLiteral("TimingWindow_0"), QStringLiteral("ColCount"), 0), 3);
    // Columns are numbered from zero, so "_2" is the third one, "Laps", with the width of 77 set
    // above.
    EXPECT_EQ(ini.readString(QStringLiteral("TimingWindow_0"), QStringLiteral("ColumnTitle_2")), QStringLiteral("Laps"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("TimingWindow_0"), QStringLiteral("ColumnWidth_2"), 0), 77);
    EXPECT_EQ(ini.readInteger(QStringLiteral("TimingWindow_0"), QStringLiteral("FontSize"), 0), 15);
    EXPECT_TRUE(ini.readBool(QStringLiteral("TimingWindow_1"), QStringLiteral("mnuShowSpeed"), false));
    // The docking place is kept in a section of its own, "F7_1", which uses the same number as
    // "TimingWindow_1".
    EXPECT_TRUE(ini.readBool(QStringLiteral("F7_1"), QStringLiteral("Docked"), false));
    EXPECT_EQ(ini.readString(QStringLiteral("F7_1"), QStringLiteral("DockSite")), QStringLiteral("pgMain"));
    // The start-up board saves into "F7".
    EXPECT_TRUE(ini.sectionExists(QStringLiteral("F7")));
    // These two values are kept so that the checks after the column command can compare against
    // them.
    const int f7Columns = ini.readInteger(QStringLiteral("F7"), QStringLiteral("ColCount"), -1);
    const int f7Size = ini.readInteger(QStringLiteral("F7"), QStringLiteral("FontSize"), -1);

    // A board's own commands save into its own section: "F7" stays as it was.
    first->ClickCol = 0;
    first->menus().item(QStringLiteral("mnuDeleteColumn"))->trigger();
    // Read afresh, because ini still holds the state before the command. No saveProgramSettings
    // call comes between, so a count of 2 shows that the delete saved by itself.
    const lv::IniFile after = ProgramIni();
    EXPECT_EQ(after.readInteger(QStringLiteral("F7"), QStringLiteral("ColCount"), -1), f7Columns);
    EXPECT_EQ(after.readInteger(QStringLiteral("F7"), QStringLiteral("FontSize"), -1), f7Size);
    EXPECT_EQ(after.readInteger(QStringLiteral("TimingWindow_0"), QStringLiteral("ColCount"), 0), 2);
    // ClickCol is still 0, so "P" returns to the front and the codes are "P", "Nr", "Laps" again,
    // as the restart expects them.
    first->menus().item(QStringLiteral("mnuAddColumn"))->trigger();
    first->cbxFieldList->setCurrentText(QStringLiteral("P"));
    first->ChangeField();
    w->saveProgramSettings(nullptr);

    // A restart: the settings file, loaded as the start-up template, gives the two boards back as
    // they were saved.
    CloseWindow();
    // The old windows have to go before MakeProgram runs again; otherwise the boards found below
    // could be the old ones and not those made from the settings.
    DestroyStartupWindows();
    TfrmMain* again = MakeProgram();
    again->show();
    ASSERT_EQ(WindowsOf(QStringLiteral("Scoreboard")).size(), 2);
    TF7* a = Board(again, 0);
    TF7* b = Board(again, 1);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->menus().checked("mnuAutoDisplayMode"));
    EXPECT_EQ(a->Codes(), QStringList({"P", "Nr", "Laps"}));
    EXPECT_EQ(a->font().pointSize(), 15);
    EXPECT_TRUE(a->menus().checked("mnuGridBorders"));
    EXPECT_TRUE(b->menus().checked("mnuShowSpeed"));
    EXPECT_FALSE(b->isWindow());
    EXPECT_EQ(lv::dockSiteName(b), QStringLiteral("pgMain"));
}

TEST_F(ScoreboardColumns, ApplyToAllAndCopyFieldsFromSessionResults)
{
    TfrmMain* w = MakeProgram();
    w->show();
    TF7* a = OpenBoard(w);
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(a && b);
    a->menus().item(QStringLiteral("mnuAutoDisplayMode"))->trigger();
    a->menus().item(QStringLiteral("mnuShowSpeed"))->setChecked(true);
    a->SetCodes({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("QTotal")});
    QFont f = a->font();
    f.setPointSize(19);
    a->setFont(f);
    // One command carries the menu marks, the codes and the font over to the other board.
    a->menus().item(QStringLiteral("mnuApplyToAll"))->trigger();
    EXPECT_FALSE(b->menus().checked("mnuAutoDisplayMode"));
    EXPECT_TRUE(b->menus().checked("mnuShowSpeed"));
    EXPECT_EQ(b->Codes(), a->Codes());
    EXPECT_EQ(b->font().pointSize(), 19);
    // The test has not called saveProgramSettings, so this entry shows that the command also saves
    // the board it changed.
    EXPECT_EQ(ProgramIni().readInteger(QStringLiteral("TimingWindow_1"), QStringLiteral("ColCount"), 0), 3);

    // The main results grid's titles.
    a->menus().item(QStringLiteral("mnuCopyFieldsfromSessionResults"))->trigger();
    QStringList titles;
    for (int c = 0; c < lv::gridColCount(w->sgdSessionResults); ++c)
        titles << lv::gridCell(w->sgdSessionResults, c, 0);
    // Without this, two empty lists would pass as equal.
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(a->Codes(), titles);
}

// "Reset Column Widths" leaves each time and gap column wide enough for the
// widest text of the session's format, whatever the board shows now: no
// leading digit is ever lost once a gap passes a minute.
TEST_F(ScoreboardColumns, ResetWidthsFitTheWidestTimeOfTheSessionsFormat)
{
    TfrmMain* w = MakeProgram();
    w->show();
    LiveSessionInfo.SessionCode = QStringLiteral("R1");
    LiveSessionInfo.RunType = QStringLiteral("R");
    Write(File("R.fields"), "P\r\nNr\r\nGap\r\nDiff\r\nLapTime\r\nFastTime\r\nLaps\r\n");
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b);
    for (const int resolution : {1, 10}) {
        SCOPED_TRACE(resolution);
        // The resolution has to be set before the reset, because the widths depend on the format
        // it selects.
        LiveSessionInfo.TimeResolution = resolution;
        b->menus().item(QStringLiteral("mnuResetColumnWidths"))->trigger();
        const QFontMetrics fm(b->sgdResults->font());
        for (const double seconds : {0.0885, 65.1949, 95.9298, 590.5}) {
            // The value is a count of 1/(1000 * resolution) seconds: 590.5 gives 590500 at
            // resolution 1 and 5905000 at 10. The four values run from below a second through gaps
            // past a minute to nearly ten minutes.
            const QString text = FormatGapText(int64_t(seconds * 1000.0 * resolution), LiveSessionInfo);
            for (int c = 0; c < b->sgdResults->colCount(); ++c) {
                const QString code = b->sgdResults->cells(c, 0);
                // These three columns hold no times, so the time texts say nothing about their
                // width.
                if (code == QLatin1String("P") || code == QLatin1String("Nr") || code == QLatin1String("Laps"))
                    continue;
                EXPECT_LE(fm.horizontalAdvance(text), b->sgdResults->colWidth(c)) << code.toStdString() << " " << text.toStdString();
            }
        }
    }
}

namespace {

// "Reset Column Widths" gives every column room for its code and the widest
// value its kind of cell can take, whatever the board shows now: three-digit
// places and laps, ten-minute times, day-long elapsed and stint times, speeds
// of 999.9.
TEST_F(ScoreboardColumns, ResetWidthsFitTheWidestValueOfEveryKind)
{
    TfrmMain* w = MakeProgram();
    w->show();
    LiveSessionInfo.SessionCode = QStringLiteral("R1");
    LiveSessionInfo.RunType = QStringLiteral("R");
    Write(File("R.fields"), "P\r\nNr\r\nLaps\r\nPits\r\nOR\r\nLapTime\r\nGap\r\nQL1\r\nElapsedTime\r\nSTINT\r\n"
                            "BestSpeed\r\n");
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b);
    for (const int resolution : {1, 10}) {
        SCOPED_TRACE(resolution);
        LiveSessionInfo.TimeResolution = resolution;
        // Set together with the resolution, as the ElapsedTime text below is formatted with
        // NullTime.
        LiveSessionInfo.NullTime = resolution == 10 ? 4 : 3;
        b->menus().item(QStringLiteral("mnuResetColumnWidths"))->trigger();
        const QFontMetrics fm(b->sgdResults->font());
        // The cast cuts the fraction off, so at resolution 1 the 599999.9 becomes 599999 and stays
        // just under ten minutes.
        const int64_t tenMinutes = int64_t(599.9999 * 1000.0 * resolution);
        // Built anew for each resolution, since several texts depend on it. A day has 86400
        // seconds, so 86399 is the last whole second before the count would pass a day.
        const struct {
            const char* Code;
            QString Widest;
        } cases[] = {
            {"P", QStringLiteral("*999")},
            {"Laps", QStringLiteral("999")},
            {"Pits", QStringLiteral("999")},
            {"OR", QStringLiteral("999")},
            {"LapTime", FormatGapText(tenMinutes, LiveSessionInfo)},
            {"Gap", FormatGapText(tenMinutes, LiveSessionInfo)},
            {"QL1", FormatGapText(tenMinutes, LiveSessionInfo)},
            {"ElapsedTime", FormatTimeValue(true, LiveSessionInfo.NullTime, 86399.9999)},
            {"STINT", FormatTimeValue(true, 0, 86399)},
            {"BestSpeed", QStringLiteral("999.9999")},
        };
        for (const auto& c : cases) {
            int col = -1;
            for (int k = 0; k < b->sgdResults->colCount(); ++k) {
                if (b->sgdResults->cells(k, 0) == QLatin1String(c.Code))
                    col = k;
            }
            // Stops here when a code has no column, before colWidth is asked for column -1.
            ASSERT_GE(col, 0) << c.Code;
            const int width = b->sgdResults->colWidth(col);
            // Six pixels beyond the text are demanded here, so a text that only just fits fails.
            // The title has to pass the same test, so the wider of the two decides.
            EXPECT_LE(fm.horizontalAdvance(c.Widest) + 6, width) << c.Code << " " << c.Widest.toStdString();
            EXPECT_LE(fm.horizontalAdvance(QLatin1String(c.Code)) + 6, width) << c.Code;
        }
    }
}

} // namespace
