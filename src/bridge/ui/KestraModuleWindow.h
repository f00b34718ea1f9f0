#pragma once
// The bridge module's window: the settings of one or two bridge programs
// (here or on another host), their two connections, the commands sent to
// them, what they send back (into the daily bridge log and the decoders'
// buffer), the Datasets list and the mirror database's menu. Made once at
// start-up and kept until the program ends; closing it hides it.

#include "bridge/BridgeLineReader.h"
#include "bridge/BridgeServers.h"
#include "bridge/KestraModule.h"
#include "model/DisplayTick.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFile;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTcpSocket;
class QTimer;
class TKestraRunPanel;
namespace lv {
class IniFile;
}

class TfrmKestraModule : public QWidget, public TKestraModuleState, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmKestraModule(QWidget* parent = nullptr);
    ~TfrmKestraModule() override;

    // Output (TKestraModuleState): the feed and track servers, made here and
    // switched by the module's settings section.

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
    QTcpSocket* KestraBridgeClient = nullptr;
    QTcpSocket* KestraBridgeClient2 = nullptr;
    QTimer* tmrStatus = nullptr;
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
    // Ticks of the status timer without a connection, per socket.
    int KestraBridgeClientTag = 0;
    int KestraBridgeClient2Tag = 0;

    // Where the bridge program is looked for: the executable's folder.
    QString BridgeProgramFolder;
    // The settings file of the module's section (chosen at creation).
    QString SettingsFileName;

    // ---- operations ----
    void SendKestraMessage(const QString& text);
    void toggleKestraBridge();
    void toggleKestraBridge2();
    void KestraBridgeClientSessionConnected(QTcpSocket* socket);
    void KestraBridgeClientSessionClosed(QTcpSocket* socket);
    void ckKestraServerClick();
    void ckKestraServerRightClick();
    void UpdateAutoSettings();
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
    // Sees every command line a socket was given, with the bridge's number (1 or 2).
    std::function<void(int bridge, const QString& line)> OnSend;
    // Whether a bridge program of that name runs on this machine (its process
    // list); the tests ask only about the program they started themselves.
    std::function<bool(const QString& exeName)> ProgramRunning;

    // ---- supervision, settings, installation (status timer and menu items) ----
    void tmrStatusTimer();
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
    bool ReplayLoaded() const;
    bool Replaying() const;
    // Lines a replay skipped for being too long (each also logged).
    int ReplaySkippedLines = 0;
    // The longest replayed line; a longer one is skipped.
    static constexpr qsizetype kReplayLineLimit = TBridgeLineReader::kLineLimit;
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
    void DataSetsChanged() override;

private:
    void buildControls();
    void buildMenu();
    void FormCreate();
    void FormDestroy();
    void connectSocket(QTcpSocket* socket, TBridgeLineReader& reader);
    void sendLine(QTcpSocket* socket, const QString& line);
    // Starts the local bridge program when it is not running; false when it
    // could not be started (the box is then unchecked).
    bool startLocalBridge(QCheckBox* box, const QString& exeName, const QString& failureText);
    void onReadyRead(QTcpSocket* socket, TBridgeLineReader& reader);
    void onStateChanged(QTcpSocket* socket);
    void syncSwitches();

    void loadPassword(lv::IniFile& ini);
    void savePassword();
    void replayStep();
    void replayFinished();

    TBridgeLineReader m_reader1;
    std::unique_ptr<QFile> m_replayFile;
    QTimer* m_replayPump = nullptr;
    TBridgeLineReader m_reader2;
    bool m_attempting1 = false;
    bool m_attempting2 = false;
    // A connection attempt that failed waits for the status timer's retry
    // rather than reconnecting at once (which would try again and again).
    bool m_waitRetry1 = false;
    bool m_waitRetry2 = false;
    bool m_destroyed = false;
};

// The one bridge module (null before the program made it).
extern QPointer<TfrmKestraModule> frmKestraModule;

// Fills the main window's bridge hooks and BridgeHost, and sets the File
// menu's "Kestra Bridge" command.
void InstallKestraBridge();
