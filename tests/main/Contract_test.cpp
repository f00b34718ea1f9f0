// The window contract on the real main window: menu items looked up by name
// exist, the grids draw through the display tick, and no window writes the
// model while drawing.

#include "MainFixture.h"

#include "main/MenuItems.h"
#include "main/ResultsGridModel.h"
#include "main/ResultsGridView.h"
#include "shell/WindowKinds.h"
#include "platform/ui/WindowHelpers.h"
#include "util/IniFile.h"
#include "model/Registry.h"

#include <QDirIterator>
#include <QListWidget>
#include <QFile>
#include <QRegularExpression>

#include <set>

TEST(MenuNames, EveryNameTheWindowsLookUpExists)
{
    std::set<QString> defined;
    for (const TMenuRow& d : MainMenuItems())
        defined.insert(QString::fromLatin1(d.Name));
    // Every item the main window's code looks up by a literal name is an item of the table.
    const QRegularExpression name(QStringLiteral(
        "(?:item|checked|setChecked)\\((?:QStringLiteral\\()?\"(\\w+)\"|\\bon\\(\"(\\w+)\""));
    QStringList unknown;
    QDirIterator it(QStringLiteral(LAPVANE_SOURCE_DIR "/src/main"), {QStringLiteral("*.cpp")});
    while (it.hasNext()) {
        const QString path = it.next();
        // The window manager's items are its own table's.
        if (path.endsWith(QLatin1String("/MenuItems.cpp")) || path.endsWith(QLatin1String("/WindowManager.cpp")))
            continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = name.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch hit = m.next();
            const QString n = hit.captured(1).isEmpty() ? hit.captured(2) : hit.captured(1);
            if (!defined.count(n))
                unknown << n;
        }
    }
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(u' ').toStdString();
    for (const TWindowKind& k : WindowKinds())
        EXPECT_TRUE(!*k.MenuItem || defined.count(QString::fromLatin1(k.MenuItem))) << k.Name;
}

class Contract : public MainTest {};

TEST_F(Contract, AnUnknownMenuItemIsReported)
{
    TfrmMain* w = MakeWindow();
    QStringList missing;
    MissingMenuItemHandler() = [&missing](const QString& n) { missing << n; };
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuNoSuchItem")), nullptr);
    EXPECT_FALSE(w->menus().checked(QStringLiteral("mnuAlsoMissing")));
    EXPECT_EQ(missing, (QStringList {QStringLiteral("mnuNoSuchItem"), QStringLiteral("mnuAlsoMissing")}));
    EXPECT_NE(w->menus().item(QStringLiteral("mnuRefresh")), nullptr);
    EXPECT_EQ(missing.size(), 2);
    MissingMenuItemHandler() = [](const QString& n) { ADD_FAILURE() << "no menu item " << n.toStdString(); };
}

TEST_F(Contract, TheGridsDrawFromTheTickAndWriteNothing)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    w->mnuClearAnnouncementsClick(); // the start-up template's lines
    QStringList writers;
    w->displayTick().setWriteCheck(DisplayModelStamp, [&writers](TDisplayWindow*) { writers << QStringLiteral("w"); });
    TResultsGridModel* m = w->sgdSessionResults->gridModel();
    const int nr = m->indexOfTitle(u"Nr");
    ASSERT_GE(nr, 0);

    w->triggerUpdateDisplays(); // the first tick draws every window once

    const int32_t i = FindOrAddCompetitor(QStringLiteral("7"), -1, true);
    LiveCompetitors[i].Rank = 1;
    LiveCompetitors[i].Status = QStringLiteral("Active");
    Scoreboards[0].setLength(1);
    Scoreboards[0].append({i, 0});
    // The model changed behind the tick's back: a timer tick does not draw the results.
    w->triggerUpdateDisplays();
    EXPECT_NE(m->cell(nr, 1), QStringLiteral("7"));

    // Told by a pass, the next tick draws them; the announcement reaches the list.
    TDisplayChanges pass;
    pass.addCar(QStringLiteral("7"));
    pass.addAnnouncement(QStringLiteral("PITS ARE OPEN"));
    w->NoteChanges(pass);
    EXPECT_EQ(w->lstAnnouncements->count(), 0);
    w->triggerUpdateDisplays();
    EXPECT_EQ(m->cell(nr, 1), QStringLiteral("7"));
    ASSERT_EQ(w->lstAnnouncements->count(), 1);
    EXPECT_EQ(w->lstAnnouncements->item(0)->text(), QStringLiteral("PITS ARE OPEN"));

    // A cleared session empties the results at once and keeps the announcements.
    TDisplayChanges cleared;
    cleared.add(dcSessionCleared);
    w->NoteChanges(cleared);
    EXPECT_TRUE(m->cell(nr, 1).isEmpty());
    EXPECT_EQ(w->lstAnnouncements->count(), 1);
    EXPECT_TRUE(writers.isEmpty());
}

namespace {

// The worked example of docs/ARCHITECTURE.md, "Adding a window".
class TfrmLapCount : public QWidget, public TDisplayWindow {
public:
    TfrmLapCount() : QWidget(nullptr, Qt::Window)
    {
        setObjectName(QStringLiteral("frmLapCount"));
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    void reset() override { Text = QStringLiteral("0"); }
    bool note(const TDisplayChanges& c) override { return c.has(dcLaps | dcSessionCleared); }
    void draw(const TDisplayView& view) override
    {
        ++Draws;
        int laps = 0;
        for (const TCompetitorInfo& c : view.Competitors())
            laps += c.Laps;
        Text = QString::number(laps);
    }
    bool shown() const override { return isVisible(); }
    void LoadSettings(const QString& file, const QString& section)
    {
        setWindowTitle(lv::IniFile(file).readString(section, QStringLiteral("Caption"), QStringLiteral("Laps")));
    }
    QString Text;
    int Draws = 0;
};

} // namespace

TEST_F(Contract, LapCountWindowThroughTheRealMenu)
{
    RegisterWindowKind({.Name = "frmLapCount",
                        .MenuItem = "mnuPitWindows",
                        .SettingsSection = "LapCount",
                        .Create = [](int) { return new TfrmLapCount(); },
                        .LoadSettings = [](QWidget* w, const QString& file, const QString& section) {
                            static_cast<TfrmLapCount*>(w)->LoadSettings(file, section);
                        }});
    lv::IniFile ini = ProgramIni();
    ini.writeString(QStringLiteral("LapCount"), QStringLiteral("Caption"), QStringLiteral("Laps so far"));
    ASSERT_TRUE(ini.updateFile());
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    w->displayTick().setWriteCheck(DisplayModelStamp, [](TDisplayWindow*) { ADD_FAILURE() << "a window wrote the model"; });

    w->menus().item(QStringLiteral("mnuPitWindows"))->trigger();
    auto* window = dynamic_cast<TfrmLapCount*>(lv::findForm(QStringLiteral("frmLapCount")));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Laps so far"));

    const int32_t i = FindOrAddCompetitor(QStringLiteral("7"), -1, true);
    LiveCompetitors[i].Laps = 12;
    w->triggerUpdateDisplays(); // the first tick draws every window
    EXPECT_EQ(window->Text, QStringLiteral("12"));
    const int draws = window->Draws;
    w->triggerUpdateDisplays();
    EXPECT_EQ(window->Draws, draws); // nothing changed

    LiveCompetitors[i].Laps = 13;
    TDisplayChanges pass;
    pass.add(dcLaps);
    w->NoteChanges(pass);
    w->triggerUpdateDisplays();
    EXPECT_EQ(window->Text, QStringLiteral("13"));

    // The same item again hides it; a hidden window is not drawn.
    w->menus().item(QStringLiteral("mnuPitWindows"))->trigger();
    EXPECT_FALSE(window->isVisible());
    w->NoteChanges(pass);
    w->triggerUpdateDisplays();
    EXPECT_EQ(window->Draws, draws + 1);

    delete window; // leaves the tick with it
    w->triggerUpdateDisplays();
    TWindowKind row = *FindWindowKind(QStringLiteral("frmLapCount"));
    row.Create = {};
    RegisterWindowKind(row);
}
