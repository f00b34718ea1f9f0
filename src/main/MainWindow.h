#pragma once
// The main window: it starts the program's work when first shown (decoder,
// session database, input thread, processing timer), refreshes its caption,
// session-status grid and results grid every 500 ms, keeps the program
// settings file, and closes everything down in order.

#include "feed/FeedProcessor.h"
#include "grid/RowOrder.h"
#include "main/LiveSections.h"
#include "main/SessionStatus.h"
#include "model/DisplayTick.h"
#include "shell/MenuTable.h"
#include "shell/PopupLinks.h"
#include "shell/ProgramOptions.h"
#include "shell/PopupSupport.h"
#include "util/Colors.h"

#include <QFont>
#include <QHash>
#include <QMargins>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QRecursiveMutex>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QPrinter;
class QTabWidget;
class QTableView;
class TGetSessionClient;
class TInputThread;
class TPitStatusBox;
class TRelayServer;
class TReplay;
class TResultsGrid;
class TLiveCsvWriter;
class TMainShell;
class TSessionStatusModel;
struct TCompetitorInfo;

namespace lv {
class ImageView;
class IniFile;
class Panel;
class StringGrid;
class TSVATimer;
}

// The lock of the display refresh; the session reset waits on DisplayBusy.
extern QRecursiveMutex DisplayLock;


// How a settings key is used: read at creation (C), by the window's
// initialisation (I), at first showing (S) or by the layout templates (T);
// written at creation (WC), by Save Settings (P) or by the layout templates (L).
enum TKeyUse : unsigned {
    kReadC = 1u << 0,
    kReadI = 1u << 1,
    kReadS = 1u << 2,
    kReadT = 1u << 3,
    kWriteC = 1u << 4,
    kWriteP = 1u << 5,
    kWriteL = 1u << 6,
};

enum class TKeyKind : unsigned char { Text, Integer, Boolean, Double, Color, EraseSection, Columns, NormalState };

// One key of the main window's settings. Save Settings writes the keys in
// table order; a getter that answers nothing skips its key.
struct TSettingKey {
    QString Section;
    QString Key;
    TKeyKind Kind = TKeyKind::Text;
    unsigned Use = 0;
    int SaveStep = 0; // the step of Save Settings that writes it (11 to 14)
    std::function<QVariant()> Get;
    std::function<void(const QVariant&)> Set;
    std::function<QVariant()> Default; // none: the current value
};

class TfrmMain : public QMainWindow, public TFeedWindows {
    Q_OBJECT

public:
    // What the program block hands the window; tests replace the parts that
    // reach outside the process.
    struct TStartup {
        QStringList Arguments;                   // the command line, program first; empty: the real one
        std::function<bool(TfrmMain*)> Install;  // sets the program folder; empty: InstallVersion
    };

    // Answers of the window's own dialogs; empty members show the real dialog.
    using TDialogs = ::TDialogs;

    explicit TfrmMain(TStartup startup = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // ---- lifecycle
    void registerVersion();
    void InitForm(QObject* sender);
    void FormShow(QObject* sender);
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    // Closes as a desktop logout or a termination signal asks: no questions,
    // the session file saved, the session database closed with its rows, and
    // the settings and the layout saved as File > Exit saves them (left as they
    // are when the window never finished its start-up).
    void CloseWithoutQuestions();
    // Set by the program: the close stops the input and saves the settings,
    // and leaves the session file, the session database and the model for
    // FinishClosedSession once every window is gone, so the user need not
    // wait for them.
    bool FinishSessionAfterWindows = false;
    // The first showing has run its start-up: the windows stand as the settings placed them.
    bool StartedUp() const { return m_shownOnce; }
    void FormActivate();
    void ConfigurationDialog();
    void DisplayAbout();
    void ConnectToTimingScoring(QObject* sender);
    // ---- commands on the feed and its log (FeedCommands.cpp)
    // File > New > Logfile: the current log is closed and the session's log opened.
    void mnuNewLogfileClick();
    // File > New > Track: the next "$T" and pass take the track as changed.
    void mnuNewTrackClick();
    // File > Insert Message: a comment line in the session log.
    void mnuInsertMessageClick();
    // Help > Unstick Cars: every held line crossing forgotten, the processing timer running.
    void mnuUnstickCarsClick();
    // Help > Reset: a processing pass or display refresh left busy is freed.
    void mnuResetClick();
    // Starts the relay server listening (first showing, with "Relay Server" checked).
    void StartRelayServer();
    // The "Relay Server" item: sender given when the user switched it.
    void toggleRelayServer(QObject* sender);
    void mnuGetSessionClick();
    void setPlaybackSpeed(QObject* sender);

    // ---- commands on files (replay, session files, database, entry lists, packaging)
    void LoadFile();
    void SetReplayStopPoint();
    void JumpTo();
    void mnuDisableDBClick();
    // From its menu item asks for the file; else (closing) the name at close.
    void SaveSessionStream(QObject* sender);
    void LoadSessionStream();
    void mnuSaveTelemetryClick();
    void mnuLoadTelemetryClick();
    void NewDatabase();
    void mnuNewWeatherClick();
    void mnuCopyDatabaseClick();
    void mnuCreateTimeCardtableClick();
    void PopulateLapData();
    void GetEntryList();
    void SaveEntryList();
    void mnuUploadLogfileClick();
    void PackageAndSendFiles();
    // A session snapshot replaced the live session (Get Session, Load Session).
    void SessionLoaded();
    std::optional<QString> askOpenFile(const QString& title, const QString& filter, const QString& file);
    std::optional<QString> askSaveFile(const QString& title, const QString& filter, const QString& file,
                                       const QString& defaultSuffix);

    // ---- settings
    const std::vector<TSettingKey>& SettingKeys() const { return m_keys; }
    const TSettingKey* FindSettingKey(const QString& section, const QString& key) const;
    // Reads every key with one of the uses in `uses`.
    void ReadSettingKeys(const lv::IniFile& ini, unsigned uses);
    void saveProgramSettings(QObject* sender);
    void LoadSettings(QObject* sender);
    void mnuExportSettingsClick();
    void mnuImportSettingsClick();
    void ResetFonts();
    void CleanRegistry();

    // ---- layout templates (Templates.cpp)
    // From the main window: the settings file itself; from a Layout item: its template file.
    void LoadTemplate(QObject* sender);
    // Nil (closing): the program settings first, then the current template with the fonts.
    void SaveTemplate(QObject* sender);
    // The template file of a Layout item: "_" + its name without "mnu" + ".ini".
    QString TemplateFileName(const QString& itemName) const;

    // ---- live lap CSV, printing, clipboard and pictures (ExportCommands.cpp)
    void mnuAutoSaveCSVClick();
    void WriteLiveCSV(TCompetitorInfo& competitor, int lap);
    void CopyToClipboard();
    void mnuCopytoClipboardCSVClick();
    void CopyStringGridToClipboard(QObject* sender);
    void CopyGraphicToClipboard(QObject* sender);
    void PrintResults();
    void PrintSetup();
    void RenderColorList();

    // ---- refresh
    // The display timer's refresh; sliced, its windows draw one per turn of
    // the event loop (the timer's way), else all at once.
    void triggerUpdateDisplays(bool sliced = false);
    void UpdateDisplays();
    void UpdateSessionStatus();
    void UpdateScoreboard();
    void SetResultTitles(QObject* sender);
    void SizeColumnsToSamples(QObject* sender);
    void pnlSessionResultsResize();
    void refreshGrids(QObject* sender);
    void toggleMenuItem(QObject* sender);
    // Layout > Dark Theme: colours switched at once and kept in the settings file.
    void toggleDarkTheme();

    // ---- results columns and mouse actions
    void EditColumn(QObject* sender = nullptr);
    void changeResultsField();
    void InsertColumn();
    void DeleteColumn();
    void setPopUpSource(int col, int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void sgdSessionStatusClick(int col);
    // Double-click on the results grid: the time-card table, and the status of a car.
    void LaunchTimeCardFromResults();
    // The fastest-splits grid's rows as the options show them.
    void pnlSplitsResize();
    // Colour dialogs of the colour settings (the configuration editor calls them).
    void SetPersonalBestColor();
    void SetSessionBestColor();
    void SetLappedCarColor();
    void setHighlightColor();
    void setShadeColor();
    void SetTeamCarColor();
    void SetFlashColor();
    void SetBackgroundColor();
    void setTitleColor() {}
    std::optional<QFont> askFont(const QFont& current);
    std::optional<TColor> askColor(const QString& title, TColor current);
    // askColor for one of the colour settings: the setting is left as it was on Cancel.
    void pickColor(const QString& title, TColor& setting);
    std::optional<QString> askText(const QString& title, const QString& prompt, const QString& text);
    // The team car from the first number of TeamCars.
    void setTeamCar();
    void repaintTeamCarRows(const QString& before, const QString& after);
    // The class items generated under the results pop-up menu's Classes item.
    QList<QAction*> classItems() const;

    // ---- operator commands on the session (SessionCommands.cpp)
    // Double-click on the session-status grid's column col.
    void SetSessionDuration(int col);
    void SetTODoffset();
    void SetSessionCode(QObject* sender);
    void mnuValidateTimelinesClick();
    // Options > Track Status > GREEN and YELLOW set the track status by hand.
    void SetFlagGREEN();
    void mnuFlagYELLOWClick();
    // Telemetry > Enabled: the decoder's telemetry switch follows the item.
    void mnuTelemetryEnabledClick();
    // With a sender asks for the lap; without, only the item's mark and caption follow QRankLap.
    void setSortByQRankPlus(QObject* sender);
    void SetLapFactor();
    void SetGap2UsType(QObject* sender);
    void mnuCalculateQRollingLapAverageClick();
    void RecalculatePasses();
    // Double-click on the best-splits grid's cell (col, row), row 0 the titles.
    void setMinimumSectionTime(int col, int row);

    // ---- team cars, hidden competitors and classes (TeamCommands.cpp)
    // From its menu item asks for the list; from elsewhere only applies TeamCars.
    void setTeamCar(QObject* sender);
    void FindCar();
    void mnuOverRideAverageLaptimeClick(QObject* sender);
    void HideCompetitor();
    void mnuHideAllCarsClick();
    // The Classes sub-menu of a pop-up menu for the session's classes, marks from "ClassMenus.ini".
    void FillClassesSubMenu(QMenu* popup);
    void ClearClassesSubMenu(QMenu* popup);
    void SelectAllClasses(QAction* clicked);
    void SelectMyClass(QAction* clicked);

    // ---- live sections and best splits (LiveSections.cpp)
    void ResetSectionColumns(QObject* sender);
    void sgdLiveSectionsTopLeftChanged(QObject* sender);
    // Carries the "vs P1 Optimal" choice to the track maps; without a sender nothing happens.
    void UpdateFastestSplitsMenus(QObject* sender);
    void SetLiveSectionsFont(QObject* sender);
    // The map's "vs P1" item was switched: the radio pair follows, the map is not called back.
    void MapVsP1Changed(bool vsP1);
    // The live-sections columns of a settings or template file ([LiveSections] ColumnTitle_n, ColumnWidth_n).
    void LoadLiveSectionColumns(const lv::IniFile& ini);
    // The live-sections page is on screen.
    bool LiveSectionsShown() const;

    // ---- menu items by name
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }

    // ---- TFeedWindows
    bool MergePitLane() const override;
    bool CombineQSessions() const override;
    bool AutoTemplate() const override;
    bool ResetOnNewSession() const override;
    bool SortByQRank() const override;
    bool CalculateQRollingLapAverage() const override;
    bool ReplayFileLoaded() const override;
    bool ReplayAtFullSpeed() const override;
    void PauseReplay() override;
    void ResumeReplay() override;
    // The new-session question of a replay: "Ignore New Session Prompt" answers yes.
    bool IgnoreNewSessionPrompt() const override;
    void PrepareNewSessionPrompt() override;
    bool ConfirmNewSession(const QString& newCode, const QString& oldCode) override;
    void RestoreAfterNewSessionPrompt(bool cleared) override;
    void SetCaption(const QString& text) override;
    void LoadTemplate(const QString& kind) override;
    void NoteChanges(const TDisplayChanges& changes) override;
    // A line on top without the highlight and without scrolling (layout
    // templates, entry-list downloads).
    void InsertAnnouncement(const QString& text);
    void mnuClearAnnouncementsClick();
    void SetAnnouncementFont();
    void SetAnnouncementHightlightColor();
    bool MapExists() const override;
    int LiveSectionsColumns() const override;
    void SetLiveSectionsColumns(int count) override;
    void RecordCrossing(TCompetitorInfo& competitor) override;
    void RecordBlendedCrossing(TCompetitorInfo& competitor) override;
    bool RunningOrderUpdatesOnEvents() const override;
    bool BuildRunningOrder() override;
    void ShowInCount(int records) override;
    void ShowBufferLength(qsizetype characters) override;
    void RefreshTrackEditor() override;

    // ---- the display tick
    // Every window that shows session data draws from it (see TDisplayTick).
    TDisplayTick& displayTick() { return m_tick; }
    // A line for the announcement list from the main window's own services.
    void AddAnnouncement(const QString& text);
    void ClearResults();

    // "Running Order" (F9): shows the running-order window, or hides it when it shows.
    void toggleRunningOrder();

    // ---- pop-up windows (Popups.cpp): the commands of the PopUps, Telemetry
    // and Windows menus; the registry (shell/WindowKinds.h) keeps the windows
    // of each kind (WindowsOf).
    // "Scoreboard" (F7): the first free or hidden board slot, else a new one.
    void OpenTimingWindow(QObject* sender);
    // The settings file of a new scoreboard: per the checked layout item.
    QString TimingWindowSettingsFile() const;
    void TogglePopupForm(QWidget* form);
    void CloseAllPopups(QObject* sender);
    void updateWindowsList(QObject* sender);
    // PopUps > "Add Map": the first empty or hidden map slot, else a new one.
    void AddTrackMapWindow();
    // PopUps > "Add Graph": one more graph window, "frmGraphAnalysis", "frmGraphAnalysis_1", …
    void AddGraphWindow();
    // The desktop the telemetry displays are laid out on (tests set it).
    QRect TelemetryDesktop;

    // ---- state
    bool InstallOk = false;
    double StartTime = 0;
    QString VersionText;
    int QRankLap = -1;
    int NrColumn = -1;
    double PlaybackSpeed = 1.0;
    TColor AnnouncementColor = 0xFFFF00;
    TColor FlashColor = 0x0000FF;
    int ReplayStopLap = -1;
    int ReplayStopElapsed = -1;
    int ReplayStopTimeOfDay = -1;
    QString ReplayStopFlag;
    // The car "Delta vs Car BestSplits" and "Delta vs Car Best Lap" compare with.
    QString CompareCarNumber;
    int RowSpace = -2;
    int PopupCol = -1;
    int PopupRow = -1;
    QObject* PopupGrid = nullptr;
    int FuelWindowFinishLap = 0;
    double LastAnnouncementTime = 0;
    QString RelayServerAddress = QStringLiteral("127.0.0.1");
    QString RelayServerPort = QStringLiteral("9000");
    QString RelayServerAllowedPeers;
    QString ClientSocketAddr = QStringLiteral("127.0.0.1");
    QString ClientSocketPort = QStringLiteral("50005");
    QString TrackMapFile = QStringLiteral("map.csv");
    bool DoubleBuffered = true;
    int PrintOrientation = -1; // 0 portrait, 1 landscape, -1 unknown
    TColor WindowColor = clWhite;
    // Command-line results of the program block.
    bool ConnectAtStart = true;
    bool DetachPopups = false;
    TDialogs Dialogs;

    // ---- components
    TTimeGear* gear() const;
    TFeedProcessor* FeedProcessor = nullptr;
    TInputThread* InputThread = nullptr;
    TRelayServer* RelayServer = nullptr;
    TReplay* Replay = nullptr;
    TGetSessionClient* GetSession = nullptr;
    QTabWidget* pgMaster = nullptr;
    QWidget* tabMain = nullptr;
    lv::Panel* pnlTop = nullptr;
    QSplitter* splLiveSplits = nullptr;
    QSplitter* splSessionResults = nullptr;
    lv::Panel* pnlSessionResults = nullptr;
    QTableView* sgdSessionStatus = nullptr;
    TSessionStatusModel* StatusModel = nullptr;
    TPitStatusBox* imgPitStatus = nullptr;
    TResultsGrid* sgdSessionResults = nullptr;
    QComboBox* cbxFieldList = nullptr;
    lv::Panel* pnlTrackMap = nullptr;
    QLabel* txtAnnouncements = nullptr;
    QLabel* txtCarsInPit = nullptr;
    QLabel* txtLappedCars = nullptr;
    lv::ImageView* imgTrackmap = nullptr;
    QSplitter* splAnnouncements = nullptr;
    QListWidget* lstAnnouncements = nullptr;
    QTabWidget* pgMain = nullptr;
    lv::StringGrid* sgdLiveSections = nullptr;
    lv::Panel* pnlSplits = nullptr;
    lv::StringGrid* sgdFastestSplits = nullptr;
    lv::TSVATimer* tmrDisplay = nullptr;
    QMenu* ppmResults = nullptr;
    QMenu* ppmLiveSections = nullptr;
    QMenu* ppmFastestSplits = nullptr;
    QMenu* mnuAnnouncementPopup = nullptr;

    // Seconds the last refresh took (caption, scoreboard and status).
    double LastRefreshSeconds = 0;
    // TeamCars as last signalled by TeamCarsChanged.
    QString SignalledTeamCars;

Q_SIGNALS:
    // A loaded snapshot replaced the live session (Get Session, Load Session):
    // windows that keep their own state of the session start over.
    void SessionReplaced();
    // TeamCars changed (a Shift+click on the results, Set Team Car, Find Car,
    // another window): windows that follow the team's cars build their lists again.
    void TeamCarsChanged();
    // The window closed for good (not a tab closed, not a refused close): the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The height limit on the window's screen, and once it is framed, its inside moved onto the screen.
    void limitHeightToScreen();
    void keepInsideOnScreen();
    void checkOnceFramed();
    void createComponents();
    void createMenus();
    void buildSettingKeys();
    void applyStartupMenuRules(const lv::IniFile& ini);
    void applyTheme();
    void setThemeColors(bool dark, TColor darkShade);
    void applyWindowColor(TColor color);
    void setResultsFont(const QFont& font);
    void layoutStatusGrid();
    void setStatusTitles();
    QString buildCaption() const;
    void createDisplays();
    void createDockSites();
    void connectPopupItems();
    // Pop-ups without a place of their own open centred on this window, below its menu.
    void placeNewPopups();
    void connectLiveSections();
    void connectSessionCommands();
    void connectTeamCommands();
    // TeamCars normalised, its item's caption, the option mirrors and the team car.
    void applyTeamCars();
    void drawLiveSections();
    // The refresh: caption, the tick (every window when force), the database commit.
    void refreshDisplays(bool force, bool sliced = false);
    // The next window of a sliced tick; the commit after the last.
    void drawDisplaySlice();
    void endDisplayTick();
    // The syncs of the tick: the session status and the results rows.
    void syncSessionStatus();
    void syncResultRows();
    void drawSessionStatus();
    void drawResults();
    void drawAnnouncements();
    void syncResultsOptions();
    bool classShown(const TCompetitorInfo& competitor) const;
    void writeResultRow(int row, int32_t competitorIndex);
    void clearResultRow(int row);
    void loadResultColumns(const lv::IniFile& ini);
    void openSessionDatabase();
    void setCaptionProgress(const QString& text);
    QString settingsText(const TSettingKey& key, const QVariant& value) const;
    void writeSettingKey(lv::IniFile& ini, const TSettingKey& key);
    // The visible scoreboard windows as "TimingWindow_" + k, and their number.
    void saveTimingWindows(lv::IniFile& ini);
    QVariant readSettingKey(const lv::IniFile& ini, const TSettingKey& key) const;
    void fillFieldList(bool forLoadSettings);
    void createFeedServices();
    void connectFileCommands();
    void connectFeedCommands();
    // The connect question: the server's address and port, each pre-filled.
    // False (with a message) for an answer that is no address or port; the
    // server is then left as it was. A cancelled question keeps the server it
    // showed, or with cancelEnds set refuses quietly.
    bool askFeedServer(bool cancelEnds = false);
    // The Replay menu's caption: the read position of an open file, playing or paused.
    QString replayMenuCaption() const;
    void connectTemplateItems();
    void connectExportCommands();
    void loadTemplateColumns(const lv::IniFile& ini);
    void reopenTemplateWindows(const lv::IniFile& ini);
    void addAnnouncements(const QStringList& texts);
    // Points the relay and the replay at the current input thread.
    void attachInputThread();
    void syncReplayItems();
    // The class items' marks into "ClassMenus.ini"; none checked shows them all.
    void saveClassMenus();
    bool trackSectionsChanged();

    TStartup m_startup;
    std::vector<TSettingKey> m_keys;
    TMenuTable m_menu;
    QMetaObject::Connection m_relayFeed;
    bool m_shownOnce = false;
    bool m_closeQueryAttached = true;
    bool m_closing = false;
    bool m_closeWithoutQuestions = false;
    bool m_announcementHighlighted = false;
    bool m_closed = false;
    bool m_darkTheme = false;
    bool m_loadingSettings = false;
    bool m_displayBusy = false;
    int m_topHeight = 400;
    int m_mapWidth = 300;
    int m_resultsWidth = 700;
    QFont m_liveSectionsFont;
    std::vector<QString> m_sectionNames; // the track's sections the titles were bound to
    TDisplayTick m_tick;
    // Hands out the windows of a sliced tick, one per turn of the event loop.
    QTimer* m_sliceTimer = nullptr;
    double m_tickSeconds = 0; // the sliced tick's own time so far
    TDisplayCallbacks m_statusDisplay;
    TDisplayCallbacks m_resultsDisplay;
    TDisplayCallbacks m_announcementsDisplay;
    QList<QPointer<QWidget>> m_minimisedForPrompt; // map windows the new-session question minimised
    TDisplayCallbacks m_liveSectionsDisplay;
    TLiveSectionsFiller m_liveSections;
    TSessionStatusResult m_status;
    bool m_statusComputed = false;
    TRowOrder m_rows;
    QStringList m_newAnnouncements; // noted, not yet drawn
    QList<QPointer<QAction>> m_windowItems; // the Windows menu's generated items
    QString m_templateFile; // while a template loads: the file its scoreboards read
    std::unique_ptr<TLiveCsvWriter> m_liveCsv;
    std::unique_ptr<TMainShell> m_shell; // what the windows see of this window
};

// The name of a generated class item of the Classes sub-menus ("mnu" + the
// class, "-" as "_", no blanks, no file-name characters): its key in "ClassMenus.ini".
QString ClassMenuItemName(const QString& className);

// The one main window.
extern QPointer<TfrmMain> frmMain;

// The main window's greatest height (its inside) on a screen's free area with
// the window manager's frame: the frame may pass the bottom by 15 pixels, for
// a bottom border the screen hides, but the inside stays on the free area.
int MainWindowHeightLimit(const QRect& freeArea, const QMargins& frame);

// The rest of a close the main window left for after the windows
// (FinishSessionAfterWindows): the session file saved and synced, the session
// database given its closing indexes and closed, the settings on disk. False
// when no close left anything.
bool FinishClosedSession();
// Once FinishClosedSession has run and the program ends right after: hands the
// session's records and the kept fastest-lap orders to a state that is never
// freed, so the system takes their memory back with the process instead of
// the program freeing it block by block. Frees nothing itself.
void LeaveClosedSessionToProcessEnd();
