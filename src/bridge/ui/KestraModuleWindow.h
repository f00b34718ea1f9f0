#pragma once
// The bridge module's window: the settings of one or two bridge programs
// (here or on another host), the commands sent to them, what they send back,
// the Datasets list and the mirror database's menu. The link (TKestraLink)
// holds the connections, their supervision, the replay and the decoding; the
// window keeps the link's settings in step with its controls and shows what
// the link tells. Made once at start-up and kept until the program ends;
// closing it hides it.

#include "bridge/KestraLink.h"
#include "model/DisplayTick.h"
#include "shell/MenuTable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class TKestraRunPanel;
namespace lv {
class IniFile;
}

class TfrmKestraModule : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmKestraModule(QWidget* parent = nullptr);
    ~TfrmKestraModule() override;

    // The connections, their supervision and the decoding (a child of the window).
    TKestraLink* Link = nullptr;

    // The run selection and the Results page.
    TKestraRunPanel* RunPanel = nullptr;

    // ---- Settings page ----
    QTabWidget* pgKestra = nullptr;
    QWidget* tabSettings = nullptr;
    QWidget* tabOutput = nullptr;
    QLineEdit* edtBridgeAddress = nullptr;
    QLineEdit* edtBridgePort = nullptr;
    QCheckBox* ckKestraBridge = nullptr;
    QLineEdit* edtBridgeAddress2 = nullptr;
    QLineEdit* edtBridgePort2 = nullptr;
    QCheckBox* ckKestraBridge2 = nullptr;
    QComboBox* edtKestraServerAddress = nullptr;
    QLineEdit* edtKestraServerPort = nullptr;
    QLineEdit* edtKestraUserName = nullptr;
    QLineEdit* edtKestraPassword = nullptr;
    QCheckBox* ckKestraServer = nullptr;
    QCheckBox* ckAutoSeries = nullptr;
    QCheckBox* ckProcessKestra = nullptr;
    QCheckBox* ckLogDB = nullptr;
    QCheckBox* ckLogTelemetry = nullptr;
    QCheckBox* ckBaseTelemetry = nullptr;
    QCheckBox* ckExtendedTelemetry = nullptr;
    QCheckBox* ckTelevisionTelemetry = nullptr;
    QCheckBox* ckTireTelemetry = nullptr;
    QCheckBox* ckSpecialTelemetry = nullptr;
    QList<QCheckBox*> ObjectTypeBoxes; // ckCompetitor ... ckWeather (the threaded decoder's)
    QCheckBox* ckLiveRun = nullptr;
    QPushButton* mnuShowBridge = nullptr;
    QPushButton* btnHideBridge = nullptr;
    QListWidget* lstDataSets = nullptr;
    QLineEdit* edtBridgeCommand = nullptr;
    QPushButton* btnSendKestraBridgeCommand = nullptr;
    QPlainTextEdit* mmoKestraBridgeMessage = nullptr;
    QCheckBox* ckDisplayKestraLog = nullptr;
    QLabel* labKestraInfo = nullptr;
    QStatusBar* StatusBar = nullptr;
    QList<QLabel*> StatusPanels;

    // ---- components ----
    // The window's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }
    QMenu* PopupMenu = nullptr;
    QAction* mnuSetKestraDatabase = nullptr;
    QAction* mnuLoadReplay = nullptr;
    QAction* mnuPlayKestra = nullptr;
    QAction* mnuCloseFile = nullptr;
    QAction* mnuSortTrack = nullptr;
    QAction* mnuVerboseLogging = nullptr;
    QAction* mnuMultiThread = nullptr;
    QAction* mnuResetKestraMessageThread = nullptr;
    QAction* mnuRefreshDataSets = nullptr;
    QAction* mnuInstallovixKestraBridge = nullptr;
    QAction* mnuConfigureKestraBridge = nullptr;
    // The settings file of the module's section (chosen at creation).
    QString SettingsFileName;

    // ---- operations ----
    void ckKestraServerClick();
    // The server settings and "connect" to the bridges (a right click on the box).
    void ckKestraServerRightClick();
    void ckProcessKestraClick();
    void SaveSettings();
    void setSetKestraDatabasefilename(QObject* sender);
    void RefreshDataSets();

    // Dialogs the tests answer: the file dialog (nothing when cancelled) and
    // the input box (its text, the given text when cancelled).
    std::function<std::optional<QString>(const QString& title, const QString& filter, const QString& extension,
                                         const QString& file)>
        OpenFileDialog;
    std::function<QString(const QString& caption, const QString& prompt, const QString& text)> InputBox;

    // ---- supervision, settings, installation (status timer and menu items) ----
    // The link's status tick, which the window then shows.
    void tmrStatusTimer() { Link->tmrStatusTimer(); }
    void InstallovixKestraBridge();
    void mnuConfigureKestraBridgeClick();
    void mnuMultiThreadClick();
    void mnuResetKestraMessageThreadClick();
    // Key-up in the object combo box: Enter refreshes the object, Ctrl+Delete
    // removes the typed entry from the list.
    void edtKestraServerAddressKeyUp(QComboBox* box, int key, Qt::KeyboardModifiers modifiers);
    // Run selection's results table, refreshed by the tick while "Auto
    // Refresh" is checked and the window shows (empty: no table open).
    std::function<void()> RefreshResultsTable;
    // Run selection's refresh of the chosen object (Enter in the object box).
    std::function<void(const QString& object)> RefreshObject;
    // The bridge archive: its address and SHA-256 (settings, empty by default);
    // an archive that does not match is refused before extraction.
    QString KestraBridgeDownloadURL;
    QString KestraBridgeSHA256;
    // The user-only file that keeps the Kestra password out of the settings file.
    static QString PasswordFileName();
    // The password box (tests answer it): its text, the given text when cancelled.
    std::function<QString(const QString& caption, const QString& prompt, const QString& text)> PasswordBox;

    // ---- replay of a bridge log ----
    void LoadReplay();
    void mnuPlayKestraClick();
    void mnuCloseFileClick();
    QGroupBox* grpDatasets = nullptr;

    // The display tick: the window shows no session data; it stays in step
    // with its own lists instead.
    bool note(const TDisplayChanges&) override { return false; }
    void draw(const TDisplayView&) override {}
    bool shown() const override { return isVisible(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Showing sizes the run and event grids (run selection's FormShow).
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The link's lists into the Datasets box.
    void DataSetsChanged();

private:
    void buildControls();
    void buildMenu();
    void FormCreate();
    void FormDestroy();
    // The link's signals into the window.
    void followLink();
    // The controls' values into the link's settings and switches.
    void syncSwitches();
    // The edits' addresses, ports and server settings and the bridges' boxes into the link.
    void syncSettings();
    // What the window shows after the link's status tick.
    void showTick();
    void resetReplayItems();

    void loadPassword(lv::IniFile& ini);
    void savePassword();

    bool m_destroyed = false;
    // Shown at least once in this run: until then its bounds are a hidden window's, no place of its own.
    bool m_shown = false;
    // Takes the place keys out of the section again while the window has none of its own.
    void forgetPlaceNeverShown(lv::IniFile& ini) const;
    TMenuTable m_menu;
};

// The one bridge module (null before the program made it).
extern QPointer<TfrmKestraModule> frmKestraModule;

// Fills the main window's bridge hooks and BridgeHost, and sets the File
// menu's "Kestra Bridge" command.
void InstallKestraBridge();
