/*
 * Builds and runs the main window from its widgets and menus to its close. The constructor makes
 * the components and reads the first settings; the first show event runs FormShow, where InitForm
 * restores the rest, makes the feed objects and opens the session database before the timers
 * start. Menu marks double as option state that painting and start-up read. Closing goes through
 * FormCloseQuery and FormClose, which stops the feed before it saves anything. FormDestroy frees
 * the feed objects by dependence, and FinishClosedSession can do the long last part after the
 * windows are gone.
 */
#include "main/MainWindow.h"

#include "feed/FastestLaps.h"
#include "feed/FeedGlobals.h"
#include "feed/GetSessionClient.h"
#include "feed/InputThread.h"
#include "feed/RelayServer.h"
#include "feed/Replay.h"
#include "feed/SessionFiles.h"
#include "feed/TimeGear.h"
#include "grid/ResultsOptions.h"
#include "main/DockHost.h"
#include "main/LiveCsv.h"
#include "shell/KestraBridgeHooks.h"
#include "main/MainShell.h"
#include "main/MenuItems.h"
#include "shell/ProgramOptions.h"
#include "main/ResultsColoring.h"
#include "main/ResultsGridView.h"
#include "main/SessionStatus.h"
#include "shell/StartupWindows.h"
#include "shell/WindowKinds.h"
#include "main/WindowManager.h"
#include "model/DefaultLap.h"
#include "model/DisplayState.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "platform/Install.h"
#include "platform/SVATimer.h"
#include "platform/SingleInstance.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/MenuShortcuts.h"
#include "platform/ui/PaintedPictures.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/WindowHelpers.h"
#include "util/DateTime.h"
#include "util/IniFile.h"
#include "util/IniWriteBehind.h"
#include "util/ui/FormState.h"
#include "util/ui/Updater.h"

#include <algorithm>
#include <QActionGroup>
#include <QColorDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

QRecursiveMutex DisplayLock;
// A QPointer, so it turns null by itself if the window is deleted. The constructor sets it, and
// FormDestroy clears it only while it still points to that window.
QPointer<TfrmMain> frmMain;

namespace {

// The main window's own start-up windows fill their rows of the registry as
// soon as this library is part of a program, before any window is made.
[[maybe_unused]] const bool g_mainWindowRows = [] {
    // Only the maker is stored here; the window itself is made when somebody asks for it. An
    // existing dock host is handed back, so there is one at a time. The window manager below
    // follows the same rule.
    SetWindowCreate(QStringLiteral("frmDockHost"), [](int) {
        return static_cast<QWidget*>(frmDockHost ? frmDockHost : frmDockHost = new TfrmDockHost());
    });
    SetWindowCreate(QStringLiteral("frmWindowManager"), [](int) {
        return static_cast<QWidget*>(frmWindowManager ? frmWindowManager : frmWindowManager = new TfrmWindowManager());
    });
    SetWindowCreate(QStringLiteral("OvixUpdater"),
                    [](int) { return static_cast<QWidget*>(OvixUpdater = new lv::TOvixUpdater()); });
    // The value has no use of its own: it gives the static initialiser something to return, and
    // the registration is its side effect.
    return true;
}();

} // namespace

namespace {

const QString kApplicationTitle = QStringLiteral("Lapvane");

// The maker's pages the Help menu opens.
const char* const kDocumentationUrl = "https://lapvane.org/docs";
const char* const kReplayFilesUrl = "https://lapvane.org/replays";
const char* const kMapsUrl = "https://lapvane.org/maps";
const char* const kWebSiteUrl = "https://lapvane.org";

QString programVersion()
{
    return lv::fourPartVersion(QCoreApplication::applicationVersion());
}

// Adds a slash unless the folder already ends in either kind: "D:/Replays" becomes "D:/Replays/",
// and "D:\Replays\" stays as it is. An empty folder stays empty, because a lone slash would name
// the root.
QString withSeparator(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder;
}

// This copy's hold on the start-up database of its database folder, and the file it holds.
std::unique_ptr<lv::CopyClaim> g_startupClaim;
// Empty when nothing is held. It changes together with g_startupClaim, so that a repeated claim on
// the same file is recognised.
QString g_startupClaimed;

// True when no other running copy (one allowed beside this one) started on
// the file: this copy holds it from now on.
bool ClaimStartupDatabase(const QString& file)
{
    const QFileInfo info(file);
    // Two spellings of one folder, such as a link and its target, must give the same key, or two
    // copies could both claim the file. Only the folder is resolved, since the file may not exist
    // yet. canonicalFilePath is empty for a missing folder, and then the absolute path serves.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString key = (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
    if (g_startupClaim && key == g_startupClaimed)
        return true;
    // The former claim goes before the new one is tried, so after a failure this copy holds no
    // file at all rather than the wrong one.
    g_startupClaim.reset();
    g_startupClaimed.clear();
    // The path is part of the claim's name, so copies that use different database folders do not
    // stand in each other's way.
    auto claim = std::make_unique<lv::CopyClaim>(kApplicationTitle + QStringLiteral(" database ") + key);
    if (!claim->tryClaim())
        return false;
    g_startupClaim = std::move(claim);
    g_startupClaimed = key;
    return true;
}

// The session is closed: a copy started next may keep its file.
void ReleaseStartupDatabase()
{
    g_startupClaim.reset();
    g_startupClaimed.clear();
}

// A dated name nothing has, or else one with this process's id.
QString FreeDatabaseName(const QString& file)
{
    const QString stamped = StampedDatabaseName(file);
    if (!stamped.isEmpty())
        return stamped;
    // Cuts off the suffix and its dot before adding the id: for "Lapvane.abs" and process 4120 the
    // suffix has 3 characters, 4 are cut, and the result is "Lapvane_4120.abs". Two running
    // processes never share an id.
    return file.chopped(QFileInfo(file).suffix().size() + 1) + QStringLiteral("_%1.abs").arg(QCoreApplication::applicationPid());
}

} // namespace

// The order of the calls matters. The components come before the menus, whose commands connect to
// them, and registerVersion comes last because it restores saved state into both. Nothing here
// starts the feed or opens the database; that waits for the first show event.
TfrmMain::TfrmMain(TStartup startup, QWidget* parent) : QMainWindow(parent), m_startup(std::move(startup))
{
    // Arguments handed in by the caller win over those of the process; both registerVersion and
    // InitForm read them from here.
    if (m_startup.Arguments.isEmpty())
        m_startup.Arguments = QCoreApplication::arguments();
    setObjectName(QStringLiteral("frmMain"));
    frmMain = this;
    // A new main window starts without pop-up windows.
    ForgetWindowInstances();
    m_shell = std::make_unique<TMainShell>(*this);
    SetShell(m_shell.get());
    createComponents();
    // Pop-ups dropped on one another gather in the dock host, made when first needed.
    lv::setDockHostFactory(&DockHostSite);
    createMenus();
    createDisplays();
    createDockSites();
    connectPopupItems();
    placeNewPopups();
    buildSettingKeys();
    registerVersion();
}

TfrmMain::~TfrmMain()
{
    // Called from the destructor's body, while the menus, the shell and the other members still
    // exist; FormDestroy uses them.
    FormDestroy();
}

// ---- components -------------------------------------------------------------

void TfrmMain::createComponents()
{
    lv::resizeWindow(this, QSize(1280, 800));
    pgMaster = new QTabWidget(this);
    pgMaster->setObjectName(QStringLiteral("pgMaster"));
    setCentralWidget(pgMaster);
    tabMain = new QWidget(pgMaster);
    tabMain->setObjectName(QStringLiteral("tabMain"));
    pgMaster->addTab(tabMain, QStringLiteral("Main"));
    auto* mainLayout = new QVBoxLayout(tabMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    splLiveSplits = new QSplitter(Qt::Vertical, tabMain);
    splLiveSplits->setObjectName(QStringLiteral("splLiveSplits"));
    mainLayout->addWidget(splLiveSplits);

    pnlTop = new lv::Panel(splLiveSplits);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* topLayout = new QHBoxLayout(pnlTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    splSessionResults = new QSplitter(Qt::Horizontal, pnlTop);
    splSessionResults->setObjectName(QStringLiteral("splSessionResults"));
    topLayout->addWidget(splSessionResults);

    // The results: status grid and track-state box above the results grid.
    pnlSessionResults = new lv::Panel(splSessionResults);
    pnlSessionResults->setObjectName(QStringLiteral("pnlSessionResults"));
    pnlSessionResults->setMinimumHeight(160);
    auto* resultsLayout = new QVBoxLayout(pnlSessionResults);
    resultsLayout->setContentsMargins(2, 2, 2, 2);
    resultsLayout->setSpacing(2);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(4);
    sgdSessionStatus = new QTableView(pnlSessionResults);
    sgdSessionStatus->setObjectName(QStringLiteral("sgdSessionStatus"));
    // setModel does not take ownership, so the grid is given as parent and deletes the model with
    // itself. The delegate below is handled alike.
    StatusModel = new TSessionStatusModel(sgdSessionStatus);
    sgdSessionStatus->setModel(StatusModel);
    sgdSessionStatus->setItemDelegate(new lv::PictureItemDelegate(sgdSessionStatus));
    sgdSessionStatus->horizontalHeader()->hide();
    sgdSessionStatus->verticalHeader()->hide();
    sgdSessionStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgdSessionStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgdSessionStatus->setSelectionMode(QAbstractItemView::NoSelection);
    sgdSessionStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgdSessionStatus->setFocusPolicy(Qt::NoFocus);
    QFont statusFont(QStringLiteral("Arial"), 7);
    sgdSessionStatus->setFont(statusFont);
    statusRow->addWidget(sgdSessionStatus);
    imgPitStatus = new TPitStatusBox(pnlSessionResults);
    imgPitStatus->setObjectName(QStringLiteral("imgPitStatus"));
    statusRow->addWidget(imgPitStatus, 1);
    resultsLayout->addLayout(statusRow);
    sgdSessionResults = new TResultsGrid(pnlSessionResults);
    sgdSessionResults->setObjectName(QStringLiteral("sgdSessionResults"));
    resultsLayout->addWidget(sgdSessionResults, 1);
    // Stays hidden until a results column is to be changed. It is placed in no layout, and the end
    // of editing in its line edit runs changeResultsField (connected below).
    cbxFieldList = new QComboBox(pnlSessionResults);
    cbxFieldList->setObjectName(QStringLiteral("cbxFieldList"));
    cbxFieldList->setEditable(true);
    cbxFieldList->hide();

    // The track-map panel with its overlay texts and the announcements.
    pnlTrackMap = new lv::Panel(splSessionResults);
    pnlTrackMap->setObjectName(QStringLiteral("pnlTrackMap"));
    pnlTrackMap->setMinimumWidth(120);
    auto* mapLayout = new QVBoxLayout(pnlTrackMap);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    mapLayout->setSpacing(0);
    txtCarsInPit = new QLabel(QStringLiteral("CARS IN PIT:"), pnlTrackMap);
    txtCarsInPit->setObjectName(QStringLiteral("txtCarsInPit"));
    txtCarsInPit->setAutoFillBackground(true);
    txtLappedCars = new QLabel(QStringLiteral("LAPPED:"), pnlTrackMap);
    txtLappedCars->setObjectName(QStringLiteral("txtLappedCars"));
    txtLappedCars->setAutoFillBackground(true);
    txtLappedCars->hide();
    splAnnouncements = new QSplitter(Qt::Vertical, pnlTrackMap);
    splAnnouncements->setObjectName(QStringLiteral("splAnnouncements"));
    imgTrackmap = new lv::ImageView(splAnnouncements);
    imgTrackmap->setObjectName(QStringLiteral("imgTrackmap"));
    imgTrackmap->setMinimumHeight(60);
    // The hook is looked up at each resize and not when connecting, so it may be set long after
    // this window was made, or never.
    connect(imgTrackmap, &lv::ImageView::resized, this, [] {
        if (TrackMapHooks.PanelResized)
            TrackMapHooks.PanelResized();
    });
    lstAnnouncements = new QListWidget(splAnnouncements);
    lstAnnouncements->setObjectName(QStringLiteral("lstAnnouncements"));
    lstAnnouncements->setMinimumHeight(8);
    // The list keeps its height when the window grows; the map takes the room.
    splAnnouncements->setStretchFactor(0, 1);
    splAnnouncements->setStretchFactor(1, 0);
    txtAnnouncements = new QLabel(pnlTrackMap);
    txtAnnouncements->setObjectName(QStringLiteral("txtAnnouncements"));
    txtAnnouncements->setAutoFillBackground(true);
    mapLayout->addWidget(txtCarsInPit);
    mapLayout->addWidget(txtLappedCars);
    mapLayout->addWidget(splAnnouncements, 1);
    mapLayout->addWidget(txtAnnouncements);
    splSessionResults->setStretchFactor(0, 3);
    splSessionResults->setStretchFactor(1, 1);

    // The live sections and best splits below (hidden at start).
    pgMain = new QTabWidget(splLiveSplits);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    auto* tabLiveSections = new QWidget(pgMain);
    tabLiveSections->setObjectName(QStringLiteral("tabLiveSections"));
    auto* liveLayout = new QVBoxLayout(tabLiveSections);
    liveLayout->setContentsMargins(0, 0, 0, 0);
    sgdLiveSections = new lv::StringGrid(12, 2, tabLiveSections);
    sgdLiveSections->setObjectName(QStringLiteral("sgdLiveSections"));
    liveLayout->addWidget(sgdLiveSections);
    pnlSplits = new lv::Panel(tabLiveSections);
    pnlSplits->setObjectName(QStringLiteral("pnlSplits"));
    auto* splitsLayout = new QVBoxLayout(pnlSplits);
    splitsLayout->setContentsMargins(0, 0, 0, 0);
    sgdFastestSplits = new lv::StringGrid(12, 8, pnlSplits);
    sgdFastestSplits->setObjectName(QStringLiteral("sgdFastestSplits"));
    splitsLayout->addWidget(sgdFastestSplits);
    liveLayout->addWidget(pnlSplits);
    pgMain->addTab(tabLiveSections, QStringLiteral("Live Sections"));
    // The upper part keeps its height ([Layout] TopHeight) as the window's size
    // changes; the pages below take the change, or none while collapsed.
    splLiveSplits->setStretchFactor(splLiveSplits->indexOf(pgMain), 1);

    // Gathers the paint options anew at each call, so a changed menu mark or window colour counts
    // from the next paint without telling the delegates. Both grids get the live-sections model;
    // only Grid and FastestSplits differ between them. The delegates keep a copy of this lambda,
    // which is why it may be a local, but it refers to the window through this.
    const auto sectionsContext = [this](bool splits) {
        TSectionsPaintContext cx;
        cx.Grid = splits ? sgdFastestSplits->gridModel() : sgdLiveSections->gridModel();
        cx.LiveSections = sgdLiveSections->gridModel();
        cx.FastestSplits = splits;
        cx.WindowColor = WindowColor;
        cx.ShadeRows = m_menu.checked(QStringLiteral("mnuShadeRows"));
        cx.CarColorRows = m_menu.checked(QStringLiteral("mnuCarColorRows"));
        cx.GridBorders = m_menu.checked(QStringLiteral("mnuGridborders"));
        cx.VsBestSplits = m_menu.checked(QStringLiteral("mnuVsBS"));
        cx.VsBestLap = m_menu.checked(QStringLiteral("mnuVsBL"));
        cx.VsP1Lap = m_menu.checked(QStringLiteral("mnuVsP1"));
        cx.VsSessionOptimal = m_menu.checked(QStringLiteral("mnuvsOptimal"));
        return cx;
    };
    sgdLiveSections->setItemDelegate(new TSectionsCellDelegate([sectionsContext] { return sectionsContext(false); }, sgdLiveSections));
    sgdFastestSplits->setItemDelegate(new TSectionsCellDelegate([sectionsContext] { return sectionsContext(true); }, sgdFastestSplits));

    tmrDisplay = new lv::TSVATimer(this);
    tmrDisplay->setObjectName(QStringLiteral("tmrDisplay"));
    tmrDisplay->setInterval(500);
    // Asks for a display update twice a second once the event loop runs. FormClose switches this
    // timer off before it saves anything.
    tmrDisplay->setOnTimer([this](QObject*) { triggerUpdateDisplays(true); });
    tmrDisplay->setEnabled(true);

    connect(sgdSessionResults, &TResultsGrid::cellPressed, this, &TfrmMain::setPopUpSource);
    connect(sgdSessionResults, &QAbstractItemView::doubleClicked, this, [this] { LaunchTimeCardFromResults(); });
    connect(sgdSessionStatus, &QTableView::clicked, this,
            [this](const QModelIndex& index) { sgdSessionStatusClick(index.column()); });
    connect(cbxFieldList->lineEdit(), &QLineEdit::editingFinished, this, [this] { changeResultsField(); });
    sgdSessionResults->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgdSessionResults->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint& pos) {
                // A click on the header names a column but no data row, hence row 0. The logical
                // index stays with its column even when the user has moved columns about; right of
                // the last column it is -1.
                PopupCol = sgdSessionResults->horizontalHeader()->logicalIndexAt(pos);
                PopupRow = 0;
                PopupGrid = sgdSessionResults;
                if (ppmResults)
                    ppmResults->popup(sgdSessionResults->horizontalHeader()->mapToGlobal(pos));
            });
    sgdSessionResults->setContextMenuPolicy(Qt::CustomContextMenu);
    // The popup source is not set here: for the cells that is the work of setPopUpSource,
    // connected to cellPressed above. Positions inside the grid are relative to its viewport, not
    // to the header.
    connect(sgdSessionResults, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (ppmResults)
            ppmResults->popup(sgdSessionResults->viewport()->mapToGlobal(pos));
    });
}

void TfrmMain::createMenus()
{
    // The best-splits grid answers its own copy keys; the other pop-ups' keys work in the window.
    static const char* const splitsKeys[] = {"mnuFastestSplitsCopyToClipboard", "mnuFastestSplitsCopyGraphic"};
    static const char* const optionalGroups[] = {"layout"};
    m_menu.build(this, MainMenuItems(),
                 {.MenuBar = menuBar(),
                  .KeysShownOnly = splitsKeys,
                  // Start-up hides whole menus (Replay) whose items are still used by their keys.
                  .KeepShortcutsOfHiddenItems = true,
                  .ShortcutContext = Qt::WindowShortcut,
                  .OptionalGroups = optionalGroups});
    // Any of these may be null when the table has no such menu, so the places that open one check
    // it first.
    ppmResults = m_menu.menu("ppmResults");
    ppmLiveSections = m_menu.menu("ppmLiveSections");
    ppmFastestSplits = m_menu.menu("ppmFastestSplits");
    mnuAnnouncementPopup = m_menu.menu("mnuAnnouncementPopup");

    connectFileCommands();
    connectFeedCommands();
    connectTemplateItems();
    connectExportCommands();
    m_menu.on("mnuClearAnnouncements", [this] { mnuClearAnnouncementsClick(); });
    m_menu.on("mnuDarkTheme", [this] { toggleDarkTheme(); });
    m_menu.on("mnuSaveAnnouncements", [] {}); // kept as the menu has it; the lines are not saved
    lstAnnouncements->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstAnnouncements, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (mnuAnnouncementPopup)
            mnuAnnouncementPopup->popup(lstAnnouncements->viewport()->mapToGlobal(pos));
    });
    m_menu.on("mnuExit", [this] { close(); });
    m_menu.on("mnuWindowManager", [] { ShowWindowManager(); });
    m_menu.on("mnuRunningOrder", [this] { toggleRunningOrder(); });
    m_menu.on("mnuConnecttoTimingScoring", [this](QAction* a) { ConnectToTimingScoring(a); });
    m_menu.on("mnuRelayServer", [this](QAction* a) { toggleRelayServer(a); });
    m_menu.on("mnuGetSession", [this] { mnuGetSessionClick(); });
    m_menu.on("mnuPlay", [this] {
        createFeedServices();
        if (Replay)
            Replay->TogglePlay();
        // The Play item's text is more than decoration: FormCloseQuery takes the word "Pause" in
        // it as the sign that a replay is running.
        syncReplayItems();
    });
    m_menu.on("mnuCloseFile", [this] {
        createFeedServices();
        if (Replay)
            Replay->Close();
        syncReplayItems();
    });
    m_menu.on("mnuPlaybackSpeed", [this](QAction* a) { setPlaybackSpeed(a); });
    m_menu.on("mnuLoadSettings", [this](QAction* a) { LoadSettings(a); });
    m_menu.on("mnuSaveSettings", [this](QAction* a) { saveProgramSettings(a); });
    m_menu.on("mnuExportSettings", [this] { mnuExportSettingsClick(); });
    m_menu.on("mnuImportSettings", [this] { mnuImportSettingsClick(); });
    m_menu.on("mnuResetFonts", [this] { ResetFonts(); });
    m_menu.on("mnuCleanRegistry", [this] { CleanRegistry(); });
    m_menu.on("mnuConfiguration", [this] { ConfigurationDialog(); });
    m_menu.on("mnuAbout", [this] { DisplayAbout(); });
    // Items whose windows live in the window libraries run the command the program set.
    for (const char* name : {"mnuFlagTimes", "mnuTimeCard", "mnuPostPitSettings", "mnuKestraBridge"}) {
        // Captured by value, because the command runs long after this loop has ended.
        const QString itemName = QString::fromLatin1(name);
        m_menu.on(name, [itemName] { RunWindowCommand(itemName); });
    }
    m_menu.on("mnuFixMap", [] {
        if (TrackMapHooks.FixMap)
            TrackMapHooks.FixMap();
    });
    m_menu.on("mnuRefresh", [this](QAction* a) { refreshGrids(a); });
    m_menu.on("mnuRefreshAll", [this](QAction* a) { refreshGrids(a); });
    m_menu.on("mnuEditColumn", [this](QAction* a) { EditColumn(a); });
    m_menu.on("mnuInsertColumn", [this] { InsertColumn(); });
    m_menu.on("mnuDeleteColumn", [this] { DeleteColumn(); });
    m_menu.on("mnuFont", [this] {
        // A cancelled dialog gives no font and changes nothing. Otherwise the font is set first,
        // as the panel's layout and the column widths are worked out after it.
        const std::optional<QFont> f = askFont(pnlSessionResults->font());
        if (f) {
            setResultsFont(*f);
            pnlSessionResultsResize();
            SizeColumnsToSamples(nullptr);
        }
    });
    m_menu.on("mnuAutoSizeColumns", [this] {
        // Sized once on demand, from the texts shown now.
        sgdSessionResults->resizeColumnsToContents();
        // Ten pixels of air on top of the fitted width: a column fitted to 54 ends at 64. A later
        // SizeColumnsToSamples sets its own widths again.
        for (int c = 0; c < sgdSessionResults->gridModel()->colCount(); ++c)
            sgdSessionResults->setColumnWidth(c, sgdSessionResults->columnWidth(c) + 10);
    });
    m_menu.on("mnuClearAll", [this] {
        const TArrayOfScoreboard& order = Scoreboards[0];
        // Positions count from 1, so entry 0 is passed over. Cars of classes that are not shown
        // keep their selection, and a place without a valid competitor is skipped.
        for (int32_t pos = 1; pos < order.length(); ++pos) {
            const int32_t i = order[pos].CompetitorIndex;
            if (LiveCompetitors.isValidIndex(i) && classShown(LiveCompetitors[i]))
                LiveCompetitors[i].Selected = false;
        }
    });
    // Without a browser the system only writes to the error output: the user
    // gets the address to open by hand.
    const auto link = [this](const char* url) {
        // Makes one handler per address. The pointer may be captured because it refers to a
        // constant that lasts as long as the program.
        return [this, url] {
            const QString address = QString::fromLatin1(url);
            if (!QDesktopServices::openUrl(QUrl(address)))
                lv::ShowMessage(QStringLiteral("No web browser could be started. Please open ") + address
                                    + QStringLiteral(" in a web browser."),
                                lv::MessageKind::Warning, this);
        };
    };
    m_menu.on("mnuLaunchDocumentation", link(kDocumentationUrl));
    m_menu.on("mnuLaunchLogfiles", link(kReplayFilesUrl));
    m_menu.on("mnuLaunchMaps", link(kMapsUrl));
    m_menu.on("mnuLaunchWebSite", link(kWebSiteUrl));
    for (const char* name : {"mnuHideFastestSplits", "mnuHideTeamCar", "mnuHideDeltaRank", "mnuHideTeamLive"})
        m_menu.on(name, [this] { pnlSplitsResize(); });
    connectLiveSections();
    connectSessionCommands();

    // The option items apply themselves at once.
    m_menu.on("mnuHeatMap", [this] { UpdateDisplays(); });
    // One handler serves the whole list and is told which item was clicked. InitForm and FormShow
    // call it with null instead, to apply the options when no single item has changed.
    for (const char* name : OptionMenuItems())
        m_menu.on(name, [this](QAction* a) { toggleMenuItem(a); });
}

// Null until InitForm has run and again after FormDestroy.
TTimeGear* TfrmMain::gear() const
{
    return TimeGear;
}

// ---- dialogs -----------------------------------------------------------------------

std::optional<QFont> TfrmMain::askFont(const QFont& current)
{
    // A chooser set in Dialogs takes the place of the system's dialog and its answer is passed on
    // unchanged; askColor and askText do the same. An empty optional means that the user
    // cancelled, and callers then leave things as they are.
    if (Dialogs.ChooseFont)
        return Dialogs.ChooseFont(current);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, this);
    return ok ? std::optional<QFont>(f) : std::nullopt;
}

std::optional<TColor> TfrmMain::askColor(const QString& title, TColor current)
{
    if (Dialogs.ChooseColor)
        return Dialogs.ChooseColor(title, current);
    // The colour is converted on the way in and back again on the way out, since TColor and Qt's
    // colours are different types. A cancelled dialog returns an invalid QColor, which becomes the
    // empty optional.
    const QColor c = QColorDialog::getColor(QColor::fromRgb(Color32(current)), this, title);
    return c.isValid() ? std::optional<TColor>(WinColor(c.rgb())) : std::nullopt;
}

std::optional<QString> TfrmMain::askText(const QString& title, const QString& prompt, const QString& text)
{
    if (Dialogs.InputText)
        return Dialogs.InputText(title, prompt, text);
    // The flag tells a cancelled question from an empty answer, which is a legal one: the first
    // gives no value, the second an empty string.
    bool ok = false;
    const QString answer = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, text, &ok);
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

// ---- creation -----------------------------------------------------------------

void TfrmMain::registerVersion()
{
    const bool updating = lv::HasCmdSwitch(QStringLiteral("INSTALLING"), m_startup.Arguments)
        || lv::HasCmdSwitch(QStringLiteral("UPDATING"), m_startup.Arguments);
    if (updating && OtherCopyRunning()) {
        lv::ShowMessage(QStringLiteral("Please close any other copies of ") + kApplicationTitle
                            + QStringLiteral(" and then restart the software."),
                        lv::MessageKind::Information, this);
        // Leaves before any path is set or any setting is read. With InstallOk false, FormDestroy
        // also skips the closing steps, so this run writes no settings over those of the copy that
        // is still open.
        InstallOk = false;
        return;
    }

    // An installer given at start-up replaces the normal one. The folder and the settings name are
    // copied only afterwards, and the paths below are built from them.
    InstallOk = m_startup.Install ? m_startup.Install(this) : lv::InstallVersion(this);
    ::ProgramFolder = lv::ProgramFolder;
    ::SettingsBaseName = lv::SettingsBaseName;
    ExecutableFolder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QLatin1Char('/');

    StartTime = DateTimeNow();
    LogPath = ::ProgramFolder + QStringLiteral("Logfiles/");
    DatabasePath = ::ProgramFolder + QStringLiteral("Databases/");
    ApplyProgramOptionMirrors();

    SettingsIni.setFileName(::ProgramFolder + QStringLiteral("Drivers.txt"));
    SettingsIni.load(SettingsIni.fileName());

    VersionText = programVersion();
    // After a failed installation the paths and the version text are set, but the settings file is
    // neither written nor read.
    if (!InstallOk)
        return;
    lv::IniFile ini(ProgramSettingsFile());
    ini.writeString(QStringLiteral("Application"), QStringLiteral("Version"), VersionText);
    ini.updateFile();

    lv::LoadFormState(this, ini);
    ReadSettingKeys(ini, kReadC);
    // Sorting by this rank needs a lap to rank by. A negative QRankLap means none is set, so a
    // mark restored from the file is taken off. InitForm repeats the check because it reads the
    // file again.
    if (m_menu.checked(QStringLiteral("mnuSortByQRankPlus")) && QRankLap < 0)
        m_menu.setChecked(QStringLiteral("mnuSortByQRankPlus"), false);

    m_darkTheme = m_menu.checked(QStringLiteral("mnuDarkTheme"));
    applyTheme();
    InitSessionInfo();
    // Stands only until InitForm sets the program's title at the first showing.
    setWindowTitle(QStringLiteral("ThreadID:") + QString::number(quintptr(QThread::currentThreadId())));
}

void TfrmMain::applyTheme()
{
    setThemeColors(m_darkTheme, 0x696969);
    ApplyProgramOptionMirrors();
}

void TfrmMain::setThemeColors(bool dark, TColor darkShade)
{
    if (dark) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
        palette.setColor(QPalette::ButtonText, Qt::white);
        QApplication::setPalette(palette);
        WindowColor = clBlack;
        ShadedColor = darkShade;
        TitleColor = 0x000000;
        // Lightens the colours as they stand, so a second pass would make them lighter still.
        // BuildGraphColors has to come before each pass; toggleDarkTheme and InitForm both do
        // this.
        for (int32_t& c : GraphColors)
            c = LightenColor(c, 50);
    } else {
        // m_darkTheme still holds the old theme at this point, which is why it is set last. The
        // palette is put back only when leaving the dark theme, so a light start never touches the
        // application's palette.
        if (m_darkTheme)
            QApplication::setPalette(QApplication::style()->standardPalette());
        WindowColor = clWhite;
        ShadedColor = 0xC0C0C0;
        TitleColor = 0x808080;
    }
    m_darkTheme = dark;
}

void TfrmMain::toggleDarkTheme()
{
    lv::IniFile ini(SettingsFileWithExtension(QStringLiteral(".ini")));
    // Starts again from the base colours, since setThemeColors lightens what it finds; without
    // this, switching back and forth would fade the graphs.
    BuildGraphColors(99, 0, 0, 1.0f);
    // Switched while running the dark shade is the darker one; start-up uses 0x696969.
    setThemeColors(m_menu.checked(QStringLiteral("mnuDarkTheme")), 0x202020);
    // setThemeColors has changed the member only. This call brings the colour into the results
    // grid's palette.
    applyWindowColor(WindowColor);
    ApplyProgramOptionMirrors();
    // Only the two colours that the theme decides are written; a key missing from the settings
    // table is passed over.
    for (const char* key : {"Application", "Shaded"}) {
        if (const TSettingKey* k = FindSettingKey(QStringLiteral("Colors"), QString::fromLatin1(key)))
            writeSettingKey(ini, *k);
    }
    // Kept in the section named after the window, "frmMain". When the file cannot be written the
    // user is told, and the new theme stays in use for this run.
    ini.writeBool(objectName(), QStringLiteral("mnuDarkTheme"), m_darkTheme);
    if (!ini.updateFile())
        lv::ShowMessage(QStringLiteral("Could not write ") + ini.fileName(), lv::MessageKind::Error, this);
    UpdateDisplays();
}

void TfrmMain::applyWindowColor(TColor color)
{
    WindowColor = color;
    QPalette p = sgdSessionResults->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(Color32(color)));
    sgdSessionResults->setPalette(p);
}

void TfrmMain::setResultsFont(const QFont& font)
{
    pnlSessionResults->setFont(font);
    sgdSessionResults->setFont(font);
    const QFontMetrics fm(font);
    // The default section size of the vertical header is the height of a results row, so the rows
    // follow the font exactly, without extra space.
    sgdSessionResults->verticalHeader()->setDefaultSectionSize(fm.height());
    sgdSessionStatus->setFont(font);
    // Comes after the status grid got its font, because the layout is measured from that font.
    layoutStatusGrid();
}

void TfrmMain::setStatusTitles()
{
    // The arguments are column, then row: row 0 holds the titles and row 1 is left for the values.
    // The six columns here must match the six that layoutStatusGrid sizes.
    StatusModel->setCell(0, 0, QStringLiteral("Time"));
    StatusModel->setCell(1, 0, m_menu.checked(QStringLiteral("mnuSessionTime")) ? QStringLiteral("Session")
                                                                          : QStringLiteral("Elapsed"));
    StatusModel->setCell(2, 0, QStringLiteral("To Go"));
    StatusModel->setCell(3, 0, QStringLiteral("Green"));
    StatusModel->setCell(4, 0, QStringLiteral("Yellow"));
    StatusModel->setCell(5, 0, QStringLiteral("Red"));
}

void TfrmMain::layoutStatusGrid()
{
    const QFontMetrics fm(sgdSessionStatus->font());
    // A few pixels more than the sample, for the cell's own margins.
    const int colWidth = fm.horizontalAdvance(QStringLiteral("0:00:00.000")) + 8;
    const int rowHeight = fm.height() + 2;
    const int lines = sgdSessionStatus->showGrid() ? 1 : 0;
    for (int c = 0; c < 6; ++c)
        sgdSessionStatus->setColumnWidth(c, colWidth);
    for (int r = 0; r < 2; ++r)
        sgdSessionStatus->setRowHeight(r, rowHeight);
    sgdSessionStatus->verticalHeader()->setDefaultSectionSize(rowHeight);
    sgdSessionStatus->horizontalHeader()->setDefaultSectionSize(colWidth);
    const int frame = 2 * sgdSessionStatus->frameWidth();
    // Fixes the grid to exactly six columns and two rows, as it has no scroll bars. With a column
    // width of 68, grid lines on and a frame of 1 on either side, the width is (68 + 2) * 6 + 2 =
    // 422. With a row height of 14 the height is (14 + 1) * 2 + 2 = 32. The width allows two
    // pixels of line per column, the height one per row.
    sgdSessionStatus->setFixedWidth((colWidth + 2 * lines) * 6 + frame);
    sgdSessionStatus->setFixedHeight((rowHeight + lines) * 2 + frame);
    imgPitStatus->setFixedHeight(sgdSessionStatus->height());
}

// ---- first showing --------------------------------------------------------------

void TfrmMain::applyStartupMenuRules(const lv::IniFile& ini)
{
    const QString section = objectName();
    m_menu.applyFixes(StartupMenuRules(), [&](const QString& name) {
        // Tells the rules whether the file has a mark of its own for an item, either in the
        // window's section or in the general "Menu" one.
        return ini.valueExists(section, name) || ini.valueExists(QStringLiteral("Menu"), name);
    });
}

void TfrmMain::InitForm(QObject* sender)
{
    // Loading settings from the menu passes through here again. The objects made below are then
    // kept, and the time gear does not read its settings a second time.
    const bool forLoadSettings = sender && sender == m_menu.item(QStringLiteral("mnuLoadSettings"));
    // Zero counts as not set and is replaced by 1.
    if (LiveSessionInfo.TimeResolution == 0)
        LiveSessionInfo.TimeResolution = 1;
    VersionText = programVersion();

    lv::IniFile ini(ProgramSettingsFile());
    if (!TimeGear)
        TimeGear = new TTimeGear();
    if (!forLoadSettings)
        TimeGear->LoadSettings(ini);
    // Made after the time gear because it holds a reference to it. FormDestroy deletes the two in
    // the opposite order for the same reason.
    if (!FeedProcessor)
        FeedProcessor = new TFeedProcessor(*TimeGear, this, this);

    // Items fixed for the run; their marks only where the file has none.
    applyStartupMenuRules(ini);
    // Collapsed, not hidden: dragging the splitter shows it and what docks there.
    pgMain->setMinimumHeight(0);
    splLiveSplits->setCollapsible(splLiveSplits->indexOf(pgMain), true);
    // All the height goes to the upper part. At least 1 is passed, so that the two sizes are not
    // both zero when the window has no height yet.
    splLiveSplits->setSizes({std::max(splLiveSplits->height(), 1), 0});

    setWindowTitle(kApplicationTitle + QStringLiteral(" - Lapvane ") + VersionText);

    lv::LoadFormState(this, ini);
    ReadSettingKeys(ini, kReadC);
    if (m_menu.checked(QStringLiteral("mnuSortByQRankPlus")) && QRankLap < 0)
        m_menu.setChecked(QStringLiteral("mnuSortByQRankPlus"), false);

    // No layout item checked: the settings file itself is the template.
    if (std::none_of(LayoutTemplateItems().begin(), LayoutTemplateItems().end(),
                     [this](const char* name) { return m_menu.checked(QString::fromLatin1(name)); }))
        LoadTemplate(this);
    BuildGraphColors(99, 0, 0, 1.0f);
    m_menu.setChecked(QStringLiteral("mnuLoadTemplate"), false);
    TimeGear->TelemetryEnabled = m_menu.checked(QStringLiteral("mnuTelemetryEnabled"));
    LogTelemetry = m_menu.checked(QStringLiteral("mnuLogTelemetry"));
    // The live CSV follows the restored mark of "AutoSave CSV".
    mnuAutoSaveCSVClick();
    m_menu.setChecked(QStringLiteral("mnuDisableDocking"), true);
    m_menu.setChecked(QStringLiteral("mnuDisableDB"), false);

    // Every key of the main window's initialisation, then what follows from them.
    const QString oldLog = LogPath;
    const QString oldDatabase = DatabasePath;
    ReadSettingKeys(ini, kReadI);
    // A playback folder that is gone, such as one on a removed drive, falls back to the program
    // folder. Then the separator is added, so that file names can be appended directly.
    if (!QFileInfo(PlaybackPath).isDir())
        PlaybackPath = ::ProgramFolder;
    PlaybackPath = withSeparator(PlaybackPath);

    LogPath = LogPath.isEmpty() ? oldLog : LogPath;
    DatabasePath = DatabasePath.isEmpty() ? oldDatabase : DatabasePath;
    // Said once here, not at each file that would otherwise fail to be written.
    for (const QString& text : SettleDataFolders())
        lv::ShowMessage(text, lv::MessageKind::Warning, this);
    if (!QFileInfo(DatabaseLoadPath).isDir())
        DatabaseLoadPath = ::ProgramFolder;

    if (QAction* speed = m_menu.item(QStringLiteral("mnuPlaybackSpeed")))
        speed->setText(QStringLiteral("Speed [") + QString::number(PlaybackSpeed) + QStringLiteral("x]"));
    if (QAction* filter = m_menu.item(QStringLiteral("mnuFilterSession")))
        filter->setText(SessionFilter.isEmpty() ? QStringLiteral("Filter Session (disabled)")
                                                : QStringLiteral("Filter Session (") + SessionFilter + QLatin1Char(')'));
    TowFilterEnabled = m_menu.checked(QStringLiteral("mnuTowFilter"));
    LiveSessionInfo.Metric = m_menu.checked(QStringLiteral("mnuMetric"));
    HideInactive = m_menu.checked(QStringLiteral("mnuHideInactive"));
    // Normalised before the menu shows it, so the item displays the same text that the program
    // works with.
    TeamCars = NormalizeTeamCars(TeamCars);
    if (QAction* team = m_menu.item(QStringLiteral("mnuSetTeamCar")))
        team->setText(QStringLiteral("Set Team Car [") + TeamCars + QLatin1Char(']'));

    setResultsFont(pnlSessionResults->font());
    setStatusTitles();
    for (const char* name : {"mnuExcludeOtherClasses", "mnuLiveSectionsExcludeOtherClasses"}) {
        // Starts off whatever the file said, and the item is hidden.
        m_menu.setChecked(QString::fromLatin1(name), false);
        if (QAction* a = m_menu.item(QString::fromLatin1(name)))
            a->setVisible(false);
    }

    SetResultTitles(qApp);
    // Hiding the current tab makes the tab bar pick another page (a window
    // docked there): the live-sections page stays the active, shown page.
    const bool liveSectionsActive = pgMain->currentIndex() <= 0;
    pgMain->setTabVisible(0, false);
    if (liveSectionsActive) {
        pgMain->setCurrentIndex(0);
        pgMain->widget(0)->show();
    }
    LiveSectionsDigits = ReportsDigits = PitStopsDigits = 4;
    SizeColumnsToSamples(this);
    loadResultColumns(ini);

    if (QAction* relay = m_menu.item(QStringLiteral("mnuRelayServer")))
        relay->setText(QStringLiteral("Relay Server (") + RelayServerPort + QLatin1Char(')'));
    ApplyProgramOptionMirrors();

    // Needs DatabasePath in its final form, so it comes after the settings are read and the
    // folders settled.
    openSessionDatabase();

    HoldTime = 50000.0;
    // A map file with "_PQ" in its name keeps the control lines that are already set; for the
    // others they get these two names.
    if (!TrackMapFileName.contains(QLatin1String("_PQ"))) {
        LiveTrackData.ControlLine = QStringLiteral("SF");
        LiveTrackData.PitControlLine = QStringLiteral("SFP");
    }
    LiveTrackData.InLap = QStringLiteral("L4");
    LiveTrackData.OutLap = QStringLiteral("L3");
    pnlSessionResultsResize();
    ShowMinutes = m_menu.checked(QStringLiteral("mnuShowMinutes"));
    FillHeatMap();

    // -OFFLINE, -KESTRA or -ZORVIK (any case, the whole parameter) start without the feed.
    ConnectAtStart = true;
    for (const QString& a : m_startup.Arguments) {
        const QString u = a.toUpper();
        if (u == QLatin1String("-OFFLINE") || u == QLatin1String("-KESTRA") || u == QLatin1String("-ZORVIK"))
            ConnectAtStart = false;
    }
    // Made once and kept when settings are loaded again. The processor must know the thread before
    // the feed services are created and the connection starts.
    if (!InputThread) {
        InputThread = new TInputThread(this);
        FeedProcessor->SetInputThread(InputThread);
    }
    // Must come before the lines below, which use Replay without a check.
    createFeedServices();
    setPlaybackSpeed(nullptr);
    // cleanPath also takes off the separator that was added above: "D:/Replays/" is handed over as
    // "D:/Replays".
    Replay->PlaybackPath = QDir::cleanPath(PlaybackPath);
    toggleMenuItem(nullptr);
    SetGap2UsType(nullptr);
    setSortByQRankPlus(nullptr);
    // Only the mark is set here. The connection itself is made at the end of FormShow, or in
    // FormActivate when the window becomes active.
    m_menu.setChecked(QStringLiteral("mnuConnecttoTimingScoring"), ConnectAtStart);

    BuildGraphColors(99, 0, 0, 1.0f);
    if (m_menu.checked(QStringLiteral("mnuDarkTheme"))) {
        // The colours were built anew just above, so they are lightened once here, however often
        // this method runs.
        for (int32_t& c : GraphColors)
            c = LightenColor(c, 50);
    }
    // Puts the four stop conditions of a replay back to their unset values, also when settings are
    // loaded while the program runs.
    ReplayStopLap = -1;
    ReplayStopElapsed = -1;
    ReplayStopFlag.clear();
    ReplayStopTimeOfDay = -1;
}

void TfrmMain::openSessionDatabase()
{
    // The database is named after the program file: "lapvane.exe" gives "lapvane.abs" in the
    // database folder.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".abs");
    const QString file = DatabasePath + name;
    // Loading settings runs this again: the session that is open on the file
    // (or on the name this copy took beside another's) goes on in it.
    static QString takenFor;
    // Kept between calls: takenFor is the file that was wanted, taken the one opened in its place.
    // If "lapvane.abs" belongs to another copy and this one opened "lapvane_4120.abs", the next
    // call sees that the wanted file is the same and the open one is the taken one, and returns.
    // Without the pair, loading settings would start a second database in mid-session.
    static QString taken;
    if (dbSession && dbSession->isOpen()
        && (QFileInfo(dbSession->fileName()) == QFileInfo(file)
            || (takenFor == file && QFileInfo(dbSession->fileName()) == QFileInfo(taken))))
        return;
    QString opened = file;
    // The claim comes before anything touches the file, because the other branch moves it away,
    // which must not happen to a file another copy has open.
    if (!ClaimStartupDatabase(file)) {
        // Another copy started from this folder has the file open: this one
        // leaves it and the previous run's file alone and takes a name of its own.
        opened = FreeDatabaseName(file);
        takenFor = file;
        taken = opened;
    } else if (QFileInfo::exists(file)) {
        // The previous run's session is kept once, as "lastdatabase.abs", with
        // its write-ahead log: after a crash that holds its last commits.
        const QString last = DatabasePath + QStringLiteral("lastdatabase.abs");
        // Makes the name free for the move. Only one earlier session is kept under it; the one
        // before that is lost here.
        QFile::remove(last);
        // Never written over: when it cannot be moved there, it keeps a dated
        // name, or else the new session takes that name.
        if (!lv::moveDatabaseFile(file, last) && !lv::moveDatabaseFile(file, FreeDatabaseName(file)))
            opened = FreeDatabaseName(file);
    }
    // Set before the database is created, so that an error while creating it already reaches the
    // user.
    ShowDatabaseMessage = [this](const QString& text) { lv::ShowMessage(text, lv::MessageKind::Error, this); };
    CreateSessionDatabase(opened, false);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        // Set before FormShow runs. That method can open messages with an event loop of their own,
        // and another show event arriving there must not begin the start-up again.
        m_shownOnce = true;
        // The height limit is the screen's: it follows the window onto another one.
        if (QWindow* handle = windowHandle())
            connect(handle, &QWindow::screenChanged, this, [this] { limitHeightToScreen(); });
        checkOnceFramed();
        FormShow(this);
    }
}

void TfrmMain::FormShow(QObject* sender)
{
    // InitForm has to be first: it makes the objects that the rest of this method uses, among them
    // FeedProcessor, which is started below without a check.
    InitForm(sender);
    LoadSettings(sender ? sender : this);
    pgMaster->setCurrentIndex(0);
    toggleMenuItem(nullptr);

    // The relay server listens from here on when "Relay Server" is checked.
    if (m_menu.checked(QStringLiteral("mnuRelayServer")))
        StartRelayServer();

    // No close question while the timers start.
    m_closeQueryAttached = false;
    ShowStartupAlert();
    FeedProcessor->Start(125, 1000);
    m_closeQueryAttached = true;

    // The primary map draws into the track-map panel and reads its map file now.
    if (TrackMapHooks.EnableTrackMap)
        TrackMapHooks.EnableTrackMap();
    if (TrackMapHooks.LoadTrackMapFile)
        TrackMapHooks.LoadTrackMapFile();

    // Update check, only against a configured update server.
    if (OvixUpdater && !lv::TOvixUpdater::updateServer().isEmpty()) {
        // A reference, so the updater's own address is changed. A name ending in "version.txt"
        // becomes "version32.txt"; the test for "32.txt" keeps a name that already has it from
        // being changed again.
        QString& file = OvixUpdater->checkurl;
        if (!file.isEmpty() && !file.contains(QLatin1String("32.txt")))
            file = file.left(file.lastIndexOf(QLatin1Char('.'))) + QStringLiteral("32.txt");
        if (OvixUpdater->NeedUpdate()) {
            const QString date = QLocale().toString(OvixUpdater->updatedate, QLocale::ShortFormat);
            const QString text = QStringLiteral("New Version Available. Updated ") + date + QStringLiteral(" V")
                + OvixUpdater->updateversion + QStringLiteral(" vs Current Version V") + VersionText + QLatin1Char('.');
            AddAnnouncement(text);
            // Adds to the title that InitForm has set, so the notice stays visible after the
            // announcement is gone.
            setWindowTitle(windowTitle() + QStringLiteral(" ***New Version Available. Updated ") + date
                           + QStringLiteral(" V") + OvixUpdater->updateversion + QStringLiteral(" vs Current Version V")
                           + VersionText + QStringLiteral("***"));
        }
    }

    // Automatic layout: the first checked template item.
    for (const char* name : LayoutTemplateItems()) {
        if (m_menu.checked(QString::fromLatin1(name))) {
            LoadTemplate(m_menu.item(QString::fromLatin1(name)));
            break;
        }
    }
    // Last, when the layout and the map are in place. The null sender marks a call from the
    // program, so no server question comes up if the address and port are known.
    if (m_menu.checked(QStringLiteral("mnuConnecttoTimingScoring")) && InputThread && !InputThread->Connected())
        ConnectToTimingScoring(nullptr);
}

void TfrmMain::ConnectToTimingScoring(QObject* sender)
{
    if (!InputThread)
        return;
    QAction* item = m_menu.item(QStringLiteral("mnuConnecttoTimingScoring"));
    // A click has already flipped the mark when this runs, so an unchecked mark after a click
    // means that the user wants to disconnect. The sender is compared because calls from the
    // program may come with the mark off and still ask to connect.
    if (sender == item && !m_menu.checked(QStringLiteral("mnuConnecttoTimingScoring"))) {
        DisconnectFromTimingScoring(*InputThread);
        return;
    }
    // Calls that did not come from the item leave its mark behind; here it is brought into line.
    // It is taken off again if the server question is cancelled.
    m_menu.setChecked(QStringLiteral("mnuConnecttoTimingScoring"), true);
    // The live feed and a replay file never feed the session together: the
    // file is closed, as Load File ends the live connection, but only once the
    // server is known, so that a cancelled question keeps the replay.
    const bool replayOpen = Replay && Replay->IsOpen();
    if (InputThread->Connected() && !InputThread->IsSuspended())
        return;
    if (InputThread->isFinished()) {
        // A thread that was ended is replaced by a fresh one.
        FeedProcessor->SetInputThread(nullptr);
        delete InputThread;
        InputThread = new TInputThread(this);
        FeedProcessor->SetInputThread(InputThread);
        attachInputThread();
    }
    // Asked from the menu, or when no server is known; an answer that names
    // none leaves the server and the connection as they were.
    if ((sender == item || InputThread->SocketAddress().isEmpty() || InputThread->SocketPort().isEmpty())
        && !askFeedServer(replayOpen)) {
        m_menu.setChecked(QStringLiteral("mnuConnecttoTimingScoring"), false);
        return;
    }
    if (replayOpen) {
        // From here the switch to the live feed is certain, so the replay can end and the title
        // loses the replay's caption.
        Replay->Close();
        syncReplayItems();
        // The replayed session is none the feed sends: the feed's own opens a session and a log of its own.
        AwaitFeedSession();
        setWindowTitle(TReplay::WindowCaption(QApplication::applicationName(), false));
    }
    // Reached only with a known server, so a cancelled question never overwrites the saved
    // addresses.
    InputThread->SaveServerAddresses();
    // Running but not yet connected: the thread is already at work, and there is nothing to
    // resume.
    if (InputThread->isRunning() && !InputThread->IsSuspended())
        return;
    InputThread->Resume();
    // A feed on this machine must not use the relay's port.
    if (m_menu.checked(QStringLiteral("mnuRelayServer")))
        StartRelayServer();
}

void TfrmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; only the first is
    // wanted.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfrmMain::FormActivate()
{
    // Activation also happens before the start-up has run and, after a question box, in the middle
    // of closing. Neither may start a connection.
    if (!m_shownOnce || m_closing)
        return;
    // Resumes the feed when the item is marked but the thread is idle or suspended. While the
    // bridge is connected the feed is left alone.
    if (m_menu.checked(QStringLiteral("mnuConnecttoTimingScoring")) && InputThread
        && (!InputThread->isRunning() || InputThread->IsSuspended()) && !KestraBridgeConnected())
        ConnectToTimingScoring(nullptr);
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    limitHeightToScreen();
    pnlSessionResultsResize();
}

void TfrmMain::ConfigurationDialog()
{
    // The configuration editor lives in a library of its own.
    if (!SetupLink || !SetupLink->Window())
        return;
    QString address;
    QString port;
    // Without an input thread the dialog opens with an empty address and port.
    if (InputThread) {
        address = InputThread->SocketAddress();
        port = InputThread->SocketPort();
    }
    SetupLink->ShowConfiguration(LogPath, DatabasePath, address, port);
}

void TfrmMain::ShowInCount(int records)
{
    // Counts arrive while the feed runs, so they are passed on only when the window that shows
    // them is visible.
    if (SetupLink && SetupLink->Window() && SetupLink->Window()->isVisible())
        SetupLink->ShowInCount(records);
}

void TfrmMain::RefreshTrackEditor()
{
    if (SetupLink)
        SetupLink->RefreshTrackEditor();
}

void TfrmMain::ShowBufferLength(qsizetype characters)
{
    if (SetupLink && SetupLink->Window() && SetupLink->Window()->isVisible())
        SetupLink->ShowBufferLength(characters);
}

void TfrmMain::DisplayAbout()
{
    // The start-up alert would stand over the about box.
    if (QWidget* alert = StartupWindow("frmAlert"))
        alert->hide();
    // The updater's window doubles as the about box. Without it the command shows nothing.
    if (OvixUpdater) {
        OvixUpdater->show();
        OvixUpdater->raise();
    }
}

// ---- closing ----------------------------------------------------------------------

namespace {
// What a close left for after the windows.
struct TCloseLeft {
    // Set by FormClose when it leaves the session's end for later, and cleared when
    // FinishClosedSession takes over the work.
    bool Pending = false;
    // Decided while the feed processor still exists, as its unsaved mark is gone afterwards.
    bool SaveSession = false;
};
// Kept outside the window because it is read after the window has been destroyed.
TCloseLeft g_closeLeft;
} // namespace

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // The closing work is done once. A further close event for a window already closed is only
    // accepted.
    if (m_closed) {
        event->accept();
        return;
    }
    // The question is asked only when it is attached and nobody has asked for a silent close. A
    // refusal leaves the window and its feed as they are.
    if (m_closeQueryAttached && !m_closeWithoutQuestions && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    Q_EMIT Closed();
}

void TfrmMain::CloseWithoutQuestions()
{
    if (m_closed)
        return;
    // Set before close(), since closeEvent and FormClose both read it: the first skips its
    // question, the second saves the settings without asking.
    m_closeWithoutQuestions = true;
    // A replay stops where it is; its file is closed with the window.
    if (Replay && Replay->IsOpen())
        Replay->Close();
    close();
}

bool TfrmMain::FormCloseQuery()
{
    QAction* play = m_menu.item(QStringLiteral("mnuPlay"));
    const bool playing = play && play->text().contains(QLatin1String("Pause"));
    // A running replay is paused while the question is on screen; triggering the same item again
    // later lets it go on.
    if (playing)
        play->trigger();
    bool canClose = false;
    bool appStays = true;
    if (pgMaster->currentWidget() == tabMain) {
        canClose = lv::ConfirmYesNo(QStringLiteral("Close Lapvane?"), this);
        appStays = !canClose;
    } else {
        const QString text = QStringLiteral("Close Tab ") + pgMaster->tabText(pgMaster->currentIndex())
            + QStringLiteral(" (Yes)? or Close Application (All)?");
        // The answers are 0 for closing the tab, 1 for the whole application and 2 for neither. A
        // message box closed without a button also counts as 2.
        int answer = 2;
        if (Dialogs.CloseTab) {
            answer = Dialogs.CloseTab(text);
        } else {
            QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::NoButton, this);
            QAbstractButton* yes = box.addButton(QMessageBox::Yes);
            box.addButton(QMessageBox::Cancel);
            QAbstractButton* all = box.addButton(QStringLiteral("All"), QMessageBox::AcceptRole);
            box.exec();
            answer = box.clickedButton() == yes ? 0 : box.clickedButton() == all ? 1 : 2;
        }
        if (answer == 0) {
            QWidget* tab = pgMaster->currentWidget();
            for (QWidget* w : tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (w->isWindow() || !lv::isForm(w))
                    continue;
                // Windows docked in the tab are taken out and closed one by one. Left inside, they
                // would be deleted with the page and never get a close event in which to save
                // their state. Only direct children that are forms are treated so; the rest goes
                // with the page.
                w->setParent(nullptr, Qt::Window);
                w->close();
            }
            pgMaster->removeTab(pgMaster->currentIndex());
            // removeTab only takes the page out of the tab bar and does not delete it. canClose
            // stays false here, so the main window remains open.
            tab->deleteLater();
        } else if (answer == 1) {
            canClose = true;
            appStays = false;
        }
    }
    if (playing && appStays)
        play->trigger();
    else if (QAction* closeFile = m_menu.item(QStringLiteral("mnuCloseFile")); closeFile && closeFile->isEnabled())
        closeFile->trigger();
    return canClose;
}

void TfrmMain::FormClose()
{
    if (m_closed)
        return;
    // Keeps FormActivate from connecting again when the save question below closes and the window
    // becomes active.
    m_closing = true;
    QElapsedTimer t0;
    t0.start();
    // Seconds since t0 with three decimals for the title: 1250 ms reads "1.250".
    const auto s = [&t0] { return QString::number(t0.elapsed() / 1000.0, 'f', 3); };
    setWindowTitle(QStringLiteral("Lapvane closing... Saving settings..."));
    tmrDisplay->setEnabled(false);
    // The sources of change are stopped first, timer, processor, input thread, relay and session
    // download, so that the session stands still while it is saved.
    if (FeedProcessor)
        FeedProcessor->Stop();

    setWindowTitle(QStringLiteral("Lapvane closing... Saving settings... Closing Input - ") + s());
    if (InputThread) {
        // An error while stopping or closing the connection is swallowed on purpose of the order
        // here: the settings and the session still have to be saved after it.
        try {
            InputThread->Stop();
        } catch (...) {
        }
        setWindowTitle(QStringLiteral("Lapvane closing... Input Thread Terminated. ") + s());
        try {
            InputThread->CloseConnection();
        } catch (...) {
        }
    }
    if (RelayServer)
        RelayServer->Close();
    if (GetSession && GetSession->Busy())
        GetSession->Abort();

    // Closing on a signal asks nothing and saves what File > Exit saves, so the
    // next start finds the windows as they were; before the start-up ran there is
    // nothing of this run to keep.
    if (m_closeWithoutQuestions ? m_shownOnce : lv::ConfirmYesNo(QStringLiteral("Save Settings"), this)) {
        // The clock starts again, so the time spent on the question is not counted.
        t0.restart();
        setWindowTitle(QStringLiteral("Lapvane closing... Saving settings... Saving Program Settings - ") + s());
        try {
            // The layout-template writer saves the program settings first.
            SaveTemplate(nullptr);
        } catch (...) {
        }
    }
    setWindowTitle(QStringLiteral("Lapvane closing... Saving settings... Saving Track Map - ") + s());

    // There is something to save only when a car is known and the processor marks the session as
    // unsaved. This is worked out before ClearSessionData empties the list.
    const bool saveSession = LiveCompetitors.length() > 0 && FeedProcessor && FeedProcessor->UnsavedSession;
    ClearClassesSubMenu(ppmResults);
    ClearClassesSubMenu(ppmLiveSections);
    if (FinishSessionAfterWindows) {
        // The window closes at once and the rest is handed to FinishClosedSession. The claim on
        // the database file is kept until then, since the session in it is not finished yet.
        g_closeLeft = {true, saveSession};
        setWindowTitle(QStringLiteral("Lapvane closing... Settings Saved. - ") + s());
        m_closed = true;
        return;
    }
    if (saveSession)
        setWindowTitle(QStringLiteral("Lapvane closing... Saving settings... Saving Session - ") + s());
    for (const QString& text : FinishSessionAtClose(FeedProcessor, saveSession).Announcements)
        AddAnnouncement(text);
    // Only after the session is finished: a copy started from now on may claim the file and move
    // it to "lastdatabase.abs".
    ReleaseStartupDatabase();
    ClearSessionData();
    // The settings written on the way are on disk before the close says so.
    if (!lv::flushIniWrites())
        ErrorLog.writeLine(QStringLiteral("ERROR: Settings NOT Saved at close"));
    setWindowTitle(QStringLiteral("Lapvane closing... Settings Saved. - ") + s());
    m_closed = true;
}

bool FinishClosedSession()
{
    // Returns false when no close has left work behind, so a caller may ask in any case; a second
    // call does nothing.
    if (!g_closeLeft.Pending)
        return false;
    g_closeLeft.Pending = false;
    // The settings the windows wrote as they went are put on disk before the long part.
    if (!lv::flushIniWrites())
        ErrorLog.writeLine(QStringLiteral("ERROR: Settings NOT Saved at close"));
    // The processor is gone with the main window; nothing reads its unsaved mark again.
    FinishSessionAtClose(nullptr, g_closeLeft.SaveSession);
    // Again only after the session is finished, as in FormClose.
    ReleaseStartupDatabase();
    return true;
}

void LeaveClosedSessionToProcessEnd()
{
    // Nothing reads or writes the session again: its records (after a long
    // race millions of blocks) go with the process, not freed one by one
    // here and by the model's destructors at exit.
    LeaveSessionToProcessEnd();
    LeaveFastestLapsToProcessEnd();
}

void TfrmMain::FormDestroy()
{
    // For a window destroyed without having been closed. The closing steps run now, unless the
    // installation failed or the start-up never ran, when there is nothing of this run to save.
    if (!m_closed && InstallOk && m_shownOnce) {
        m_closeQueryAttached = false;
        FormClose();
    }
    if (!SettingsIni.fileName().isEmpty())
        SettingsIni.updateFile();
    if (InputThread) {
        InputThread->Stop();
        // Stopped first, then taken from the processor, then deleted, so that neither side can use
        // the other after it is gone.
        if (FeedProcessor)
            FeedProcessor->SetInputThread(nullptr);
        delete InputThread;
        InputThread = nullptr;
    }
    // Both refer to the processor: they go first.
    delete Replay;
    Replay = nullptr;
    delete GetSession;
    GetSession = nullptr;
    delete RelayServer;
    RelayServer = nullptr;
    delete FeedProcessor;
    FeedProcessor = nullptr;
    if (TimeGear) {
        // The time gear goes last of the feed objects, because the processor was built with a
        // reference to it.
        TimeGear->FreeFilters();
        delete TimeGear;
        TimeGear = nullptr;
    }
    // A newer main window may already have put itself here; its pointer must not be cleared. The
    // shell below is treated the same way.
    if (frmMain == this)
        frmMain = nullptr;
    if (Shell() == m_shell.get())
        SetShell(nullptr);
}
