/*
 * Checks that a window's state goes into the settings and comes back from them, together with the
 * smaller helpers for grid columns, desktop bounds, file dialog types and DecryptText. A typical
 * test changes a TfrmExample, saves it, and loads the settings into a second window, which finds
 * them because it has the same object name. The fixture points the settings file and the current
 * folder at a temporary folder and collects messages in a list.
 */
#include "util/ui/FormState.h"

#include "ExampleWindow.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/WindowHelpers.h"
#include "util/IniFile.h"
#include "util/ui/DecryptText.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using lvtest::TfrmExample;

class FormStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ensureApp();
        oldCwd = QDir::currentPath();
        // Column-layout files lie in the current folder.
        QDir::setCurrent(dir.path());
        ini.setFileName(dir.filePath(QStringLiteral("Lapvane.ini")));
        lv::setDialogHandlers({[this](const QString& m, lv::MessageKind) { messages << m; }, {}});
    }
    void TearDown() override
    {
        // The old folder is restored before `dir` is destroyed, because some platforms refuse to
        // remove the folder a process is standing in.
        QDir::setCurrent(oldCwd);
        // The handler set in SetUp captures `this`, so it has to be taken out before the fixture
        // is gone.
        lv::setDialogHandlers({});
    }

    // Gives every component of the window a state other than its default.
    static void changeEverything(TfrmExample& w)
    {
        w.mnuShowGrid->setChecked(true);
        w.mnuDeep->setChecked(true);
        w.mnuAutoSize->setChecked(true);
        w.chkAuto->setChecked(true);
        w.edtName->setText(QStringLiteral("Team Lapvane"));
        // The item "1,5" holds a comma on purpose: a list stored with commas could not give it
        // back as one item.
        w.cbxClass->addItems({QStringLiteral("GTP"), QStringLiteral("1,5"), QStringLiteral("LMP2")});
        w.cbxClass->setCurrentIndex(1);
        w.rgpMode->setItemIndex(1);
        w.rbnLeft->setChecked(true);
        w.clbColumns->addCheckItem(QStringLiteral("Pos"), true);
        w.clbColumns->addCheckItem(QStringLiteral("Car"), false);
        w.lstLog->setFont(QFont(QStringLiteral("Courier"), 11));
        w.sgdResults->setFont(QFont(QStringLiteral("Arial"), 12, QFont::Bold));
        w.sgdResults->setCells(0, 0, QStringLiteral("Pos"));
        w.times->appendRow({new QStandardItem(QStringLiteral("7")), new QStandardItem(QStringLiteral("3")),
                            new QStandardItem(QStringLiteral("83.4"))});
        // Column widths and hidden columns travel in the grid's own layout file, not in the
        // settings.
        w.dbgTimes->setColumnWidth(2, 140);
        w.dbgTimes->setColumnHidden(1, true);
        w.tmrRefresh->setInterval(250);
        w.tmrProcessInput->setInterval(100);
        w.pnlTop->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w.move(30, 40);
        w.resize(700, 500);
    }

    QTemporaryDir dir;
    QString oldCwd;
    lv::IniFile ini;
    QStringList messages;
};

TEST_F(FormStateTest, EveryComponentKindIsSavedWithExactKeysAndOrder)
{
    TfrmExample w;
    changeEverything(w);
    w.show();
    QApplication::processEvents();
    w.splMain->setSizes({200, 400});
    // The splitter fits the requested sizes to the width it really has, so the tests compare with
    // what it reports and not with the number asked for.
    const int splitAt = w.splMain->sizes().first();
    lv::SaveFormState(&w, ini);

    // The comparison covers the order as well as the names: first the window's own placement, font
    // and colours, then the components. "DockSite" and "DockParentClass" are absent because the
    // window floats.
    const QStringList formKeys{
        "Docked", "Top", "Left", "Width", "Height", "FormStyle", "BorderStyle", "WindowState", "BorderWidth",
        "FontName", "FontSize", "FontStyle", "FontColor", "Color", "Visible",
        "mnuOptions", "mnuShowGrid", "mnuMore", "mnuDeep", "mnuAutoSize",
        "chkAuto", "edtName", "cbxClass_Items", "cbxClass_Text", "rgpMode", "rbnLeft",
        "splMain_Align", "splMain_Top", "splMain_Left", "tmrRefresh", "tmrProcessInput"};
    EXPECT_EQ(ini.keys("frmExample"), formKeys);
    const auto value = [&](const char* key) { return ini.readString("frmExample", key); };
    EXPECT_EQ(value("Docked"), "0");
    EXPECT_EQ(value("Top"), QString::number(w.y()));
    EXPECT_EQ(value("Width"), "700");
    EXPECT_EQ(value("Visible"), "1");
    EXPECT_EQ(value("FontColor"), "-16777208"); // the theme's window text
    EXPECT_EQ(value("Color"), "-16777201");     // the theme's button face
    EXPECT_EQ(value("mnuShowGrid"), "1");
    EXPECT_EQ(value("mnuMore"), "0");
    EXPECT_EQ(value("cbxClass_Items"), "GTP<CRLF>1,5<CRLF>LMP2<CRLF>");
    EXPECT_EQ(value("cbxClass_Text"), "1,5");
    EXPECT_EQ(value("rgpMode"), "1");
    EXPECT_EQ(value("splMain_Align"), "3");
    // For a horizontal splitter the divider's place, which is the size of the first pane, is
    // stored as Left, and Top is 0.
    EXPECT_EQ(value("splMain_Left"), QString::number(splitAt));
    EXPECT_EQ(value("splMain_Top"), "0");
    EXPECT_EQ(value("tmrProcessInput"), "100");

    // These sections carry the component's name alone, without the window's name in front.
    const QStringList ownSections{"pnlTop", "clbColumns", "lstLog", "dbgTimes", "sgdResults"};
    for (const QString& s : ownSections)
        EXPECT_TRUE(ini.sectionExists(s)) << s.toStdString();
    EXPECT_EQ(ini.keys("pnlTop"), (QStringList{"Top", "Left", "Width", "Height", "Alignment", "FontName", "FontSize",
                                               "FontStyle", "FontColor"}));
    EXPECT_EQ(ini.readString("pnlTop", "Alignment"), "1");
    EXPECT_EQ(ini.keys("lstLog"), (QStringList{"Top", "Left", "Width", "Height", "Align", "FontName", "FontSize",
                                               "FontStyle", "FontColor"}));
    EXPECT_EQ(ini.keys("dbgTimes"), ini.keys("lstLog"));
    EXPECT_EQ(ini.keys("sgdResults"), (QStringList{"FontName", "FontSize", "FontStyle", "FontColor"}));
    EXPECT_EQ(ini.readString("sgdResults", "FontStyle"), "1");
    EXPECT_EQ(ini.keys("clbColumns"), (QStringList{"Pos", "Car"}));
    EXPECT_FALSE(ini.sectionExists("lblInfo")); // labels only with the labels flag
    EXPECT_TRUE(QFile::exists(dir.filePath("frmExample_dbgTimes.dbg")));
    // SaveFormState writes the whole settings file back.
    lv::IniFile fromDisk(ini.fileName());
    EXPECT_EQ(fromDisk.toString(), ini.toString());
}

TEST_F(FormStateTest, FreshWindowRestoresEverySavedState)
{
    int splitAt = 0;
    {
        // The inner block destroys this window before the next one is built, so the state can
        // reach it only through the files.
        TfrmExample w;
        changeEverything(w);
        w.show();
        QApplication::processEvents();
        w.splMain->setSizes({180, 420});
        splitAt = w.splMain->sizes().first();
        lv::SaveFormState(&w, ini);
    }
    TfrmExample r;
    r.show();
    QApplication::processEvents();
    int clicks = 0;
    // Both controls go from unchecked to checked during the load, so each would count once if its
    // signal got through.
    QObject::connect(r.chkAuto, &QCheckBox::toggled, [&] { ++clicks; });
    QObject::connect(r.mnuShowGrid, &QAction::toggled, [&] { ++clicks; });
    // Reading the file into a new object, instead of using `ini` again, also tests the written
    // text.
    lv::IniFile loaded(ini.fileName());
    lv::LoadFormState(&r, loaded);
    QApplication::processEvents();

    EXPECT_EQ(clicks, 0); // loading runs no handler
    EXPECT_EQ(r.pos(), QPoint(30, 40));
    EXPECT_EQ(r.size(), QSize(700, 500));
    EXPECT_TRUE(r.mnuShowGrid->isChecked());
    EXPECT_TRUE(r.mnuDeep->isChecked());
    EXPECT_TRUE(r.mnuAutoSize->isChecked());
    EXPECT_TRUE(r.chkAuto->isChecked());
    EXPECT_EQ(r.edtName->text(), "Team Lapvane");
    ASSERT_EQ(r.cbxClass->count(), 3);
    EXPECT_EQ(r.cbxClass->itemText(1), "1,5");
    EXPECT_EQ(r.cbxClass->currentIndex(), 1);
    EXPECT_EQ(r.rgpMode->itemIndex(), 1);
    EXPECT_TRUE(r.rbnLeft->isChecked());
    EXPECT_EQ(r.clbColumns->itemTexts(), (QStringList{"Pos", "Car"})); // empty list takes the section's keys
    EXPECT_TRUE(r.clbColumns->isChecked(0));
    EXPECT_FALSE(r.clbColumns->isChecked(1));
    EXPECT_EQ(r.lstLog->font().family(), "Courier");
    EXPECT_EQ(r.lstLog->font().pointSize(), 11);
    EXPECT_TRUE(r.sgdResults->font().bold());
    EXPECT_EQ(r.splMain->sizes().first(), splitAt);
    EXPECT_EQ(r.tmrRefresh->interval(), 250);
    EXPECT_EQ(r.tmrProcessInput->interval(), 100u);
    EXPECT_EQ(r.pnlTop->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_FALSE(r.testAttribute(Qt::WA_SetPalette)); // theme colours stay the theme's
    // The data grid's column layout came back from its file.
    EXPECT_TRUE(r.dbgTimes->isColumnHidden(1));
    EXPECT_EQ(r.dbgTimes->columnWidth(2), 140);
}

TEST_F(FormStateTest, MissingKeysLeaveCurrentValues)
{
    TfrmExample w;
    w.chkAuto->setChecked(true);
    w.edtName->setText("keep");
    w.cbxClass->addItems({"A", "B"});
    w.cbxClass->setCurrentIndex(1);
    ini.writeString("frmExample", "Width", "655");
    lv::LoadFormState(&w, ini, false);
    EXPECT_EQ(w.width(), 655);
    EXPECT_TRUE(w.chkAuto->isChecked());
    EXPECT_EQ(w.edtName->text(), "keep");
    EXPECT_EQ(w.cbxClass->count(), 2);
    EXPECT_EQ(w.cbxClass->currentIndex(), 1);
    EXPECT_EQ(w.tmrProcessInput->interval(), 125u);
}

TEST_F(FormStateTest, ComboItemsKeepTheirStoredFormAndLegacyCommaLists)
{
    // The "<CRLF>" mark decides how a value is read. With it, only the marks split, so "1,5<CRLF>"
    // is one item; without it, commas split, so "a,b,c" is three, unless the first character is a
    // comma.
    const struct
    {
        QString stored;
        QStringList items;
    } cases[] = {
        {"1,5<CRLF>", {"1,5"}},                 // the single item 1,5 comes back as it was
        {"a<CRLF>b<CRLF>", {"a", "b"}},
        {"a,b,c", {"a", "b", "c"}},             // a value of older settings files
        {",a", {",a"}},                         // a comma in the first place is no list
        {"GTP<CRLF>1,5<CRLF>", {"GTP", "1,5"}},
        {"x", {"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lv::comboItemsFromSetting(c.stored), c.items) << c.stored.toStdString();

    TfrmExample w;
    ini.writeString("frmExample", "cbxClass_Items", "   ");
    ini.writeString("frmExample", "cbxClass_Text", "zz");
    // Adding an item to an empty combo box selects it, so the index is 0 before the load and the
    // -1 below comes from the unmatched text.
    w.cbxClass->addItems({"A"});
    lv::LoadFormState(&w, ini, false);
    EXPECT_EQ(w.cbxClass->count(), 1); // a blank list changes nothing
    EXPECT_EQ(w.cbxClass->currentIndex(), -1); // a text not among the items selects none
}

TEST_F(FormStateTest, MinimisedWindowIsStoredAndLeftNormalMaximisedKeepsNormalBounds)
{
    TfrmExample w;
    w.show();
    w.setWindowState(Qt::WindowMinimized);
    lv::SaveFormState(&w, ini);
    EXPECT_EQ(ini.readString("frmExample", "WindowState"), "0");
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);

    TfrmExample m;
    lv::markAsForm(&m); // as LoadFormState does when a window is created
    m.move(50, 60);
    m.resize(300, 200);
    // The normal size is set before maximising. The saved width must be that 300, not the width of
    // the maximised window, so that the window has a size to return to.
    m.showMaximized();
    QApplication::processEvents();
    lv::SaveFormState(&m, ini);
    EXPECT_EQ(ini.readString("frmExample", "WindowState"), "2");
    EXPECT_EQ(ini.readString("frmExample", "Width"), "300");

    TfrmExample r;
    lv::LoadFormState(&r, ini, false);
    EXPECT_TRUE(r.windowState() & Qt::WindowMaximized);
}

TEST_F(FormStateTest, PlacementFlagAndDiskVariant)
{
    TfrmExample w;
    // With the flag false, the keys from Top to BorderWidth and Visible are left out, so FontName
    // follows Docked directly.
    lv::SaveFormStateToIniFile(&w, ini, false);
    const QStringList keys = ini.keys("frmExample");
    EXPECT_EQ(keys.mid(0, 6), (QStringList{"Docked", "FontName", "FontSize", "FontStyle", "FontColor", "Color"}));
    EXPECT_FALSE(keys.contains("Visible"));
    EXPECT_FALSE(keys.contains("Top"));
    EXPECT_TRUE(QFile::exists(ini.fileName()));
}

TEST_F(FormStateTest, LabelsFlagGivesEachLabelItsSection)
{
    TfrmExample w;
    w.lblInfo->setText("Leader");
    w.lblInfo->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    lv::SaveFormState(&w, ini, true, true);
    EXPECT_EQ(ini.keys("lblInfo"), (QStringList{"Top", "Left", "Width", "Height", "Caption", "Alignment", "FontName",
                                                "FontSize", "FontStyle", "FontColor"}));
    EXPECT_EQ(ini.readString("lblInfo", "Alignment"), "2");
    TfrmExample r;
    // The load without the flag comes first: after the other one the label would already read
    // "Leader" and this check would prove nothing.
    lv::LoadFormState(&r, ini, false, false);
    EXPECT_EQ(r.lblInfo->text(), "Info"); // without the flag labels are not read
    lv::LoadFormState(&r, ini, false, true);
    EXPECT_EQ(r.lblInfo->text(), "Leader");
    EXPECT_EQ(r.lblInfo->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST_F(FormStateTest, DockedWindowNamesItsSiteAndParentClass)
{
    QWidget host;
    host.setObjectName("frmDockHost");
    auto* panel = lvtest::named(new lv::Panel(&host), "pnlDock");
    TfrmExample w(panel);
    // QMainWindow makes itself a separate window even when it has a parent. Clearing the flags
    // turns it into a real child of the panel, which is what counts as docked here.
    w.setWindowFlags(Qt::Widget);
    lv::SaveFormState(&w, ini);
    EXPECT_EQ(ini.keys("frmExample").mid(0, 3), (QStringList{"Docked", "DockSite", "DockParentClass"}));
    EXPECT_EQ(ini.readString("frmExample", "DockSite"), "pnlDock");
    EXPECT_EQ(ini.readString("frmExample", "DockParentClass"), "TPanel");

    // The host's own state does not take in the docked window's controls.
    lv::IniFile hostIni;
    // A second settings object keeps the keys written for `w` out of the check on the host.
    hostIni.setFileName(dir.filePath("host.ini"));
    lv::SaveFormState(&host, hostIni);
    EXPECT_FALSE(hostIni.keys("frmDockHost").contains("chkAuto"));
    EXPECT_TRUE(hostIni.sectionExists("pnlDock"));
}

TEST_F(FormStateTest, MenuSectionOfOlderFilesIsReadFirstAndWindowSectionWins)
{
    TfrmExample w;
    // mnuShowGrid is set only in the old section and must come from there. mnuDeep is set in both
    // with opposite values, and the window's own section, read later, must win.
    ini.writeBool("Menu", "mnuShowGrid", true);
    ini.writeBool("Menu", "mnuDeep", true);
    ini.writeBool("frmExample", "mnuDeep", false);
    lv::LoadFormState(&w, ini, false);
    EXPECT_TRUE(w.mnuShowGrid->isChecked());
    EXPECT_FALSE(w.mnuDeep->isChecked());
}

TEST_F(FormStateTest, RadioGroupIndexOutOfRangeIsIgnored)
{
    TfrmExample w;
    w.rgpMode->setItemIndex(0);
    // The group has two choices, so 7 names none and the current choice stays. The -1 further down
    // is a valid value that means no choice, and it does clear the group.
    ini.writeInteger("frmExample", "rgpMode", 7);
    lv::LoadFormState(&w, ini, false);
    EXPECT_EQ(w.rgpMode->itemIndex(), 0);
    ini.writeInteger("frmExample", "rgpMode", -1);
    lv::LoadFormState(&w, ini, false);
    EXPECT_EQ(w.rgpMode->itemIndex(), -1);
}

TEST_F(FormStateTest, DataGridWithOneColumnWritesNothingAndLoadNeedsItsFile)
{
    TfrmExample w;
    w.times->setColumnCount(1);
    lv::SaveFormState(&w, ini);
    EXPECT_FALSE(ini.sectionExists("dbgTimes"));
    EXPECT_FALSE(QFile::exists(dir.filePath("frmExample_dbgTimes.dbg")));

    // Without its file the grid's keys are not read.
    TfrmExample r;
    // No layout file exists for this grid, so the key must be passed over; applied, it would show
    // as a width of 333.
    ini.writeInteger("dbgTimes", "Width", 333);
    lv::LoadFormState(&r, ini, false);
    EXPECT_NE(r.dbgTimes->width(), 333);
}

TEST_F(FormStateTest, UnreadableColumnLayoutIsReportedDeletedAndReset)
{
    TfrmExample w;
    // The column is hidden beforehand so that the reset can be seen: a load that only reported the
    // file would leave it hidden. The file has to be closed before the load, so that its bytes are
    // written out.
    w.dbgTimes->setColumnHidden(0, true);
    QFile bad(dir.filePath("frmExample_dbgTimes.dbg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x01\x02 not a layout");
    bad.close();
    lv::LoadFormState(&w, ini, false);
    EXPECT_EQ(messages, QStringList{"dbgTimes grid cannot be restored. Error loading frmExample_dbgTimes.dbg"});
    EXPECT_FALSE(bad.exists());
    EXPECT_FALSE(w.dbgTimes->isColumnHidden(0));
}

TEST_F(FormStateTest, StringGridColumnsTitlesAndWidths)
{
    // The grid has three columns and two rows, and cells are addressed by column first, so row 0
    // holds the titles. Column 2 has no title but still gets both keys, and its width of 0 must
    // come back as 0 and not as the default.
    lv::StringGrid g(3, 2);
    g.setObjectName("sgdSplits");
    g.setCells(0, 0, "Car");
    g.setCells(1, 0, "S1");
    g.setColWidth(1, 77);
    g.setColWidth(2, 0);
    lv::SaveGridColumns(&g, ini);
    EXPECT_EQ(ini.keys("sgdSplits"), (QStringList{"Col_0_Name", "Col_0_Width", "Col_1_Name", "Col_1_Width",
                                                  "Col_2_Name", "Col_2_Width"}));
    EXPECT_EQ(ini.readString("sgdSplits", "Col_1_Width"), "77");
    EXPECT_EQ(ini.readString("sgdSplits", "Col_2_Width"), "0");
    lv::StringGrid r(3, 2);
    r.setObjectName("sgdSplits");
    lv::LoadGridColumns(&r, ini);
    EXPECT_EQ(r.cells(1, 0), "S1");
    EXPECT_EQ(r.colWidth(1), 77);
    EXPECT_EQ(r.colWidth(2), 0);
}

TEST_F(FormStateTest, KeepFormOnDesktopMovesWindowBackInside)
{
    const QRect desk = lv::desktopRect();
    QWidget w;
    w.resize(200, 100);
    w.move(desk.x() + desk.width(), desk.y() - 50); // left at the right edge, above the top
    lv::KeepFormOnDesktop(&w);
    // Only the position changes, not the size. On a desktop 1920 wide starting at 0, a window 200
    // wide at x 1920 moves to 1720, where its right edge meets the desktop's.
    EXPECT_EQ(w.x(), desk.x() + desk.width() - 200);
    EXPECT_EQ(w.y(), desk.y());
    w.move(desk.x() - 10, desk.y() + desk.height());
    lv::KeepFormOnDesktop(&w);
    EXPECT_EQ(w.x(), desk.x());
    EXPECT_EQ(w.y(), desk.y() + desk.height() - 100);
}

TEST_F(FormStateTest, FileDialogTypesComeInPairs)
{
    QFileDialog dialog;
    // The text is taken two parts at a time, a name and then its pattern, so four parts give two
    // entries.
    const auto items = lv::SetFileDialogTypes(&dialog, "Text files|*.txt|All files|*.*");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0), qMakePair(QString("Text files"), QString("*.txt")));
    EXPECT_EQ(dialog.nameFilters(), (QStringList{"Text files (*.txt)", "All files (*.*)"}));
}

// The scrambling side, written here only to check that DecryptText undoes it.
QString scramble(const QString& plain, const QString& abc)
{
    const qsizetype n = abc.size();
    // The text is taken from its end. Each character's position moves on by the offset, and the
    // resulting position is the next offset, so every output character depends on those before it.
    // With ten digits the offset starts at 5, and "90210" gives the positions 5, 6, 8, 8 and 7, so
    // "56887".
    qsizetype offset = n / 2;
    QString out;
    for (qsizetype k = plain.size() - 1; k >= 0; --k) {
        // Every character of `plain` has to be in `abc`: indexOf gives -1 for others, which would
        // shift to a wrong place that cannot be undone.
        const qsizetype i = (abc.indexOf(plain.at(k)) + offset) % n;
        out += abc.at(i);
        offset = i;
    }
    return out;
}

TEST(DecryptTextTest, UndoesScramblingAndHandlesEdgeCases)
{
    const QString abc = lv::builtInScrambleAlphabet();
    // The count enters the check of "!" below: the offset starts at 51 / 2 = 25, so position -1
    // becomes -26 and wraps to 25. The characters must also differ, because a repeated one would
    // be found only at its first place.
    EXPECT_EQ(abc.size(), 51);
    EXPECT_EQ(QSet<QChar>(abc.begin(), abc.end()).size(), 51);
    EXPECT_EQ(lv::DecryptText(QString()), QString());
    EXPECT_EQ(lv::DecryptText(scramble("HelloLapvane", abc)), "HelloLapvane");
    // Outside the alphabet: position -1, so the result wraps to the end.
    EXPECT_EQ(lv::DecryptText("!"), QString(abc.at(51 - 1 - 25)));
    const QString own = "0123456789";
    EXPECT_EQ(lv::DecryptText(scramble("90210", own), own), "90210");
}

} // namespace
