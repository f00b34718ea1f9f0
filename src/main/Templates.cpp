// Layout templates: files in the settings file's form that hold the layout
// of the main window and the set of open pop-up windows, one per session
// type and track type. The keys they read and write are the rows of the
// settings key table used by the templates (T and L); the windows close and
// reopen through their rows of the window registry.

#include "main/MainWindow.h"

#include "main/DockHost.h"
#include "main/MenuItems.h"
#include "shell/PopupLinks.h"
#include "shell/ProgramOptions.h"
#include "main/ResultsGridModel.h"
#include "main/ResultsGridView.h"
#include "main/SessionStatus.h"
#include "shell/StartupWindows.h"
#include "shell/WindowKinds.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/Install.h"
#include "platform/ui/Docking.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QTabWidget>

#include <algorithm>

namespace {

const QString kSessionResults = QStringLiteral("SessionResults");
const QString kLiveSections = QStringLiteral("LiveSections");
const QString kTemplateFilter = QStringLiteral("Templates (*.ini);;All Files (*.*)");

// A window count read from a file: no more than this many are opened.
constexpr int kMostTemplateWindows = 64;

// The template keys taken only from the settings file itself: fonts, colours
// and the thresholds that go with them; typed templates leave them alone.
bool onlyFromSettingsFile(const TSettingKey& key)
{
    if (key.Key.startsWith(QLatin1String("Font")) || key.Section == QLatin1String("Colors"))
        return true;
    if (key.Section == QLatin1String("PitStops") && key.Key.endsWith(QLatin1String("Theshold")))
        return true;
    return key.Key == QLatin1String("RowsToShade") || key.Key == QLatin1String("MaxLapTime")
        || key.Key == QLatin1String("MaxTrackTime");
}

// The fonts are written into a template only at close.
bool onlyAtClose(const TSettingKey& key)
{
    return key.Key.startsWith(QLatin1String("Font"));
}

// Keys the loader handles in steps of its own.
bool readBySteps(const TSettingKey& key)
{
    return key.Kind == TKeyKind::Columns || key.Kind == TKeyKind::EraseSection || key.Kind == TKeyKind::NormalState
        || key.Section == QLatin1String("TrackMap");
}

// "Practice Road" → the item that loads that template.
QString itemOfTemplateKind(const QString& kind)
{
    QString name = kind;
    name.remove(u' ');
    return QStringLiteral("mnu") + name;
}

QString runTypeOfItem(const QString& itemName)
{
    if (itemName.startsWith(QLatin1String("mnuPractice")))
        return QStringLiteral("P");
    if (itemName.startsWith(QLatin1String("mnuQualifying")))
        return QStringLiteral("Q");
    if (itemName.startsWith(QLatin1String("mnuRace")))
        return QStringLiteral("R");
    return {};
}

bool isTypedItem(const QString& itemName)
{
    const auto items = LayoutTemplateItems();
    return std::any_of(items.begin(), items.end(), [&itemName](const char* n) { return itemName == QLatin1String(n); });
}

// A count of windows from a file: negative is none, beyond the bound none
// are opened and the user is told.
int boundedCount(int count, const QString& what, const std::function<void(const QString&)>& announce)
{
    if (count > kMostTemplateWindows) {
        announce(QStringLiteral("Template asks for ") + QString::number(count) + u' ' + what
                 + QStringLiteral("; none opened (at most ") + QString::number(kMostTemplateWindows)
                 + QStringLiteral(")."));
        return 0;
    }
    return std::max(0, count);
}

// "Points.txt" in the program folder: P1, P2 … while they exist, LapLed, MostLed.
void readPointsTable()
{
    const lv::IniFile ini(ProgramFolder + QStringLiteral("Points.txt"));
    const QString section = QStringLiteral("Points");
    int n = 0;
    while (n < 10000 && ini.valueExists(section, QStringLiteral("P") + QString::number(n + 1)))
        ++n;
    PointsTable.setLength(n + 2);
    PointsTable[0] = 0;
    for (int i = 1; i <= n; ++i)
        PointsTable[i] = ini.readInteger(section, QStringLiteral("P") + QString::number(i), 0);
    PointsTable[n + 1] = 0;
    PointsLapLed = ini.readInteger(section, QStringLiteral("LapLed"), 0);
    PointsMostLed = ini.readInteger(section, QStringLiteral("MostLed"), 0);
}

} // namespace

QString TfrmMain::TemplateFileName(const QString& itemName) const
{
    QString name = itemName;
    const qsizetype mnu = name.indexOf(QLatin1String("mnu"));
    if (mnu >= 0)
        name.remove(mnu, 3);
    return SettingsFileWithExtension(u'_' + name + QStringLiteral(".ini"));
}

void TfrmMain::connectTemplateItems()
{
    for (const char* name : LayoutTemplateItems())
        m_menu.on(name, [this](QAction* a) { LoadTemplate(a); });
    m_menu.on("mnuLoadTemplate", [this](QAction* a) { LoadTemplate(a); });
    m_menu.on("mnuSaveTemplate", [this](QAction* a) { SaveTemplate(a); });
}

// The feed's automatic choice: "Practice Road" and the like.
void TfrmMain::LoadTemplate(const QString& kind)
{
    QAction* a = m_menu.item(itemOfTemplateKind(kind));
    if (a && !a->isChecked())
        LoadTemplate(a);
}

void TfrmMain::LoadTemplate(QObject* sender)
{
    auto* senderItem = qobject_cast<QAction*>(sender);
    const bool self = sender == this;
    const QString itemName = senderItem ? senderItem->objectName() : QString();
    const bool typed = isTypedItem(itemName);
    const QString settingsFile = SettingsFileWithExtension(QStringLiteral(".ini"));

    QString file;
    if (self) {
        file = settingsFile;
    } else if (senderItem) {
        file = TemplateFileName(itemName);
        if (typed && senderItem->isChecked())
            LiveSessionInfo.RunType = runTypeOfItem(itemName);
    }
    if (itemName == QLatin1String("mnuLoadTemplate") || file.isEmpty()) {
        const QString offered = ::ProgramFolder + QFileInfo(file).fileName();
        const std::optional<QString> chosen = askOpenFile(QStringLiteral("Display Template"), kTemplateFilter, offered);
        if (!chosen)
            return;
        file = *chosen;
    }
    if (!QFileInfo::exists(file))
        file = settingsFile;

    // 1. The file, and the first announcement.
    const lv::IniFile ini(file);
    InsertAnnouncement(QStringLiteral("Loading Template ") + file + QLatin1Char('.'));

    // 2. The numbered windows go; the template opens its own.
    CloseWindowsOf(QStringLiteral("Scoreboard"));
    CloseWindowsOf(QStringLiteral("Clock"));
    // A map window is hidden, not closed (closing a map asks the main window
    // to close), and goes at once: its slot is opened again below.
    QList<QPointer<QWidget>>& mapWindows = WindowsOf(QStringLiteral("Map"));
    for (const QPointer<QWidget>& w : std::as_const(mapWindows)) {
        if (w) {
            w->hide();
            delete w.data();
        }
    }
    mapWindows.clear();

    // 3 to 9. The keys of the table; fonts, colours and their thresholds only
    // from the settings file itself.
    if (typed)
        senderItem->setChecked(true);
    m_menu.setChecked(QStringLiteral("mnuDisableDocking"), true);
    lv::setDockingLocked(true);
    for (const TSettingKey& key : SettingKeys()) {
        if (!(key.Use & kReadT) || !key.Set || readBySteps(key) || (!self && onlyFromSettingsFile(key)))
            continue;
        key.Set(readSettingKey(ini, key));
    }
    TowFilterEnabled = m_menu.checked(QStringLiteral("mnuTowFilter"));
    HideInactive = m_menu.checked(QStringLiteral("mnuHideInactive"));
    ApplyProgramOptionMirrors();

    // 6. The session-status grid as at start-up.
    sgdSessionStatus->setFont(pnlSessionResults->font());
    setStatusTitles();
    layoutStatusGrid();

    // 7, 8 and 10. Titles, widths and the columns of both grids.
    SetResultTitles(this);
    SizeColumnsToSamples(this);
    loadTemplateColumns(ini);

    // 11 to 17. The windows of the template.
    m_templateFile = file;
    reopenTemplateWindows(ini);
    m_templateFile.clear();

    // 18. Points.
    readPointsTable();

    // 19. The main tab; the dock host shows only with a visible page.
    pgMaster->setCurrentWidget(tabMain);
    if (frmDockHost) {
        bool visiblePage = false;
        for (int i = 0; i < frmDockHost->pgPageControl->count(); ++i)
            visiblePage = visiblePage || frmDockHost->pgPageControl->isTabVisible(i);
        frmDockHost->setVisible(visiblePage);
    }

    // 20.
    InsertAnnouncement(QStringLiteral("Template ") + file + QStringLiteral(" loaded."));
}

void TfrmMain::loadTemplateColumns(const lv::IniFile& ini)
{
    // Results columns close up past empty titles: the loaded ones sit side by side.
    TResultsGridModel* m = sgdSessionResults->gridModel();
    QStringList titles = m->titles();
    std::vector<int> widths;
    for (int c = 0; c < titles.size(); ++c)
        widths.push_back(sgdSessionResults->colWidth(c));
    int j = 0;
    for (int i = 0; i < 1000 && ini.valueExists(kSessionResults, QStringLiteral("ColumnWidth_") + QString::number(i)); ++i) {
        QString title = ini.readString(kSessionResults, QStringLiteral("ColumnTitle_") + QString::number(i), titles.value(i));
        if (title.isEmpty())
            continue;
        if (title == QLatin1String("LastTime"))
            title = QStringLiteral("LapTime");
        while (titles.size() <= j) {
            titles << QString();
            widths.push_back(sgdSessionResults->horizontalHeader()->defaultSectionSize());
        }
        titles[j] = title;
        widths[size_t(j)] = ini.readInteger(kSessionResults, QStringLiteral("ColumnWidth_") + QString::number(i), 64);
        ++j;
    }
    if (j == 0) {
        SetResultTitles(qApp);
    } else {
        const int count = std::max(j, 5);
        while (titles.size() > count) {
            titles.removeLast();
            widths.pop_back();
        }
        while (titles.size() < count) {
            titles << QString();
            widths.push_back(sgdSessionResults->horizontalHeader()->defaultSectionSize());
        }
        m->setTitles(titles);
        for (int c = 0; c < titles.size(); ++c)
            sgdSessionResults->setColWidth(c, widths[size_t(c)]);
    }
    NrColumn = m->indexOfTitle(u"Nr");

    // Live-section columns by position; "Laps" is shown as "Lap".
    int i = 0;
    for (; i < 1000 && ini.valueExists(kLiveSections, QStringLiteral("ColumnWidth_") + QString::number(i)); ++i) {
        if (sgdLiveSections->colCount() < i + 1)
            sgdLiveSections->setColCount(i + 1);
        sgdLiveSections->setColWidth(i, ini.readInteger(kLiveSections, QStringLiteral("ColumnWidth_") + QString::number(i),
                                                        sgdLiveSections->colWidth(i)));
        QString title = ini.readString(kLiveSections, QStringLiteral("ColumnTitle_") + QString::number(i),
                                       sgdLiveSections->cells(i, 0));
        if (title == QLatin1String("Laps"))
            title = QStringLiteral("Lap");
        sgdLiveSections->setCells(i, 0, title);
    }
    sgdLiveSections->setColCount(std::max(i, 13));
}

void TfrmMain::reopenTemplateWindows(const lv::IniFile& ini)
{
    const QString file = ini.fileName();
    const auto announce = [this](const QString& text) { InsertAnnouncement(text); };

    // 11. The telemetry table; a file without its section leaves it as it stands.
    if (const TWindowKind* kind = FindWindowKind(QStringLiteral("frmTelemetryTable")); kind && kind->LoadSettings) {
        if (QWidget* table = StartupWindow("frmTelemetryTable"); table && ini.sectionExists(table->objectName()))
            kind->LoadSettings(table, file, QString::fromLatin1(kind->SettingsSection));
    }

    // 12. Scoreboards, each from its own section; one that fails is skipped.
    const int scoreboards = boundedCount(WindowCountOf(QStringLiteral("Scoreboard")), QStringLiteral("scoreboard windows"), announce);
    for (int l = 0; l < scoreboards; ++l) {
        try {
            OpenTimingWindow(nullptr);
        } catch (...) {
        }
    }

    // 13. Clocks: a slot per number; a missing section leaves its slot empty.
    const TWindowKind* clock = FindWindowKind(QStringLiteral("Clock"));
    const int clocks = boundedCount(WindowCountOf(QStringLiteral("Clock")), QStringLiteral("clock windows"), announce);
    for (int l = 0; l < clocks; ++l) {
        const QString section = QStringLiteral("Clock_") + QString::number(l);
        QWidget* w = ini.sectionExists(section) ? CreateWindowOf(QStringLiteral("Clock"), l) : nullptr;
        WindowsOf(QStringLiteral("Clock")).append(w);
        if (!w)
            continue;
        w->setProperty("Tag", l);
        w->show();
        if (clock->LoadSettings)
            clock->LoadSettings(w, file, section);
    }

    // 14. Map folder: the file's, else the registry's, else beside the program.
    const QString mapPath = ini.readString(QStringLiteral("TrackMap"), QStringLiteral("Path"), QString());
    if (!mapPath.isEmpty())
        MapFolder = mapPath;
    if (!QFileInfo(MapFolder).isDir()) {
        const lv::IniFile registry(lv::VersionRegistryFile());
        MapFolder = registry.readString(QStringLiteral("Application"), QStringLiteral("MapPath"), QString());
        if (MapFolder.isEmpty() || !QFileInfo(MapFolder).isDir())
            MapFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/Maps");
    }
    if (!MapFolder.endsWith(u'/'))
        MapFolder += u'/';
    // 15. The track-map file.
    const QString mapEntry = ini.readString(QStringLiteral("TrackMap"), QStringLiteral("filename"), QString());
    if (TrackMapFileName.isEmpty())
        TrackMapFileName = mapEntry;
    if (!QFileInfo(TrackMapFileName).isFile() && !TrackMapFileName.isEmpty())
        TrackMapFileName = MapFolder
            + QFileInfo(mapEntry.isEmpty() ? TrackMapFileName : QString(mapEntry).replace(u'\\', u'/')).fileName();

    // 16. The primary map's menu states and settings, then the extra map
    // windows, each reading its own settings.
    if (MapExists() && TrackMapHooks.LoadMapSettings)
        TrackMapHooks.LoadMapSettings(file);
    const TWindowKind* map = FindWindowKind(QStringLiteral("Map"));
    const int maps = boundedCount(WindowCountOf(QStringLiteral("Map")), QStringLiteral("map windows"), announce);
    for (int l = 0; l < maps; ++l) {
        QWidget* w = CreateWindowOf(QStringLiteral("Map"), l);
        WindowsOf(QStringLiteral("Map")).append(w);
        if (!w)
            continue;
        w->setProperty("Tag", l);
        if (map->LoadSettings)
            map->LoadSettings(w, file, QStringLiteral("Map_") + QString::number(l));
        lv::revealForm(w);
        w->show();
    }

    // 17. The running order shows as its section says (the plain item click
    // would not restore it).
    if (RunningOrderLink) {
        if (QWidget* order = RunningOrderLink->Window()) {
            const QString section = order->objectName();
            const bool wanted = ini.readBool(section, QStringLiteral("Visible"), false)
                || ini.readBool(section, QStringLiteral("Docked"), false);
            if (ini.sectionExists(section) && wanted != order->isVisible())
                TogglePopupForm(order);
        }
    }
}

void TfrmMain::SaveTemplate(QObject* sender)
{
    // 1. The settings file, or the checked layout item's template.
    QString file = SettingsFileWithExtension(QStringLiteral(".ini"));
    for (const char* name : {"mnuRaceOval", "mnuPracticeOval", "mnuQualifyingOval", "mnuRaceRoad", "mnuPracticeRoad",
                             "mnuQualifyingRoad"}) {
        if (m_menu.checked(QString::fromLatin1(name)))
            file = TemplateFileName(QString::fromLatin1(name));
    }

    // 2. At close the whole settings first; from Save a dialog.
    const bool closing = sender == nullptr;
    if (closing) {
        saveProgramSettings(nullptr);
    } else if (sender == m_menu.item(QStringLiteral("mnuSaveTemplate"))) {
        const std::optional<QString> chosen = askSaveFile(QStringLiteral("Display Template"), kTemplateFilter,
                                                          ::ProgramFolder + QFileInfo(file).fileName(), QStringLiteral("ini"));
        if (!chosen)
            return;
        file = *chosen;
    }

    // 7 and 9. The visible clocks and extra maps are numbered again from 0.
    const auto visible = [](const QList<QPointer<QWidget>>& list) {
        QList<QWidget*> shown;
        for (const QPointer<QWidget>& w : list) {
            if (w && w->isVisible())
                shown << w.data();
        }
        return shown;
    };
    const QList<QWidget*> clocks = visible(WindowsOf(QStringLiteral("Clock")));
    const QList<QWidget*> maps = visible(WindowsOf(QStringLiteral("Map")));
    WindowCountOf(QStringLiteral("Clock")) = int(clocks.size());
    WindowCountOf(QStringLiteral("Map")) = int(maps.size());

    // 3 to 5. The keys of the table, in its order.
    {
        lv::IniFile ini(file);
        QDir::setCurrent(QFileInfo(file).absolutePath());
        lv::SaveFormState(this, ini);
        for (const TSettingKey& key : SettingKeys()) {
            if ((key.Use & kWriteL) && (closing || !onlyAtClose(key)))
                writeSettingKey(ini, key);
        }
        // 6 and 8. The primary map's settings, its menu states in its own section.
        setCaptionProgress(QStringLiteral("Saving template"));
        if (MapExists() && TrackMapHooks.WriteMapSettings) {
            setCaptionProgress(windowTitle() + QStringLiteral(" Primary Map,"));
            TrackMapHooks.WriteMapSettings(ini);
        }
        // The scoreboards too, as the settings file has them: the loader opens the
        // ones a template names, at their places, and a typed template would
        // otherwise lose every scoreboard of the session at the next start.
        saveTimingWindows(ini);
        ini.updateFile();
    }

    // 7 to 10. The windows write their own sections into the file.
    const auto save = [&file](const char* kindName, QWidget* w, const QString& section) {
        const TWindowKind* kind = FindWindowKind(QString::fromLatin1(kindName));
        if (kind && kind->SaveSettings)
            kind->SaveSettings(w, file, section);
    };
    for (qsizetype k = 0; k < clocks.size(); ++k) {
        clocks[k]->setProperty("Tag", int(k));
        save("Clock", clocks[k], QStringLiteral("Clock_") + QString::number(k));
    }
    for (qsizetype k = 0; k < maps.size(); ++k) {
        maps[k]->setProperty("Tag", int(k));
        save("Map", maps[k], QStringLiteral("Map_") + QString::number(k));
    }
    if (QWidget* table = StartupWindow("frmTelemetryTable"))
        save("frmTelemetryTable", table, QStringLiteral("Telemetry"));

    // 11.
    for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
        if (!c.CarNumber.isEmpty())
            SaveCarColors(c);
    }

    // 12.
    InsertAnnouncement(QStringLiteral("Template ") + file + QStringLiteral(" saved."));
}
