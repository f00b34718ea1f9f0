#include "bridge/ui/KestraModuleWindow.h"
#include "bridge/ui/KestraRunPanel.h"

#include "bridge/BridgeHost.h"
#include "bridge/BridgeText.h"
#include "bridge/Decoders.h"
#include "shell/KestraBridgeHooks.h"
#include "shell/PopupLinks.h"
#include "shell/Shell.h"
#include "shell/StartupWindows.h"
#include "model/Globals.h"
#include "platform/Install.h"
#include "platform/Process.h"
#include "platform/ui/Dialogs.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QShowEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

QPointer<TfrmKestraModule> frmKestraModule;

namespace {

const QString kSection = QStringLiteral("frmKestraModule");
const QString kBridgeExe = QStringLiteral("ovixKestraBridge.exe");
const QString kTelemetryExe = QStringLiteral("ovixKestraBridge-Telemetry.exe");

bool isLocalHost(const QString& host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

QString stateName(QAbstractSocket::SocketState state)
{
    switch (state) {
    case QAbstractSocket::UnconnectedState:
        return QStringLiteral("Closed");
    case QAbstractSocket::HostLookupState:
        return QStringLiteral("DnsLookup");
    case QAbstractSocket::ConnectingState:
        return QStringLiteral("Connecting");
    case QAbstractSocket::ConnectedState:
        return QStringLiteral("Connected");
    case QAbstractSocket::BoundState:
        return QStringLiteral("Bound");
    case QAbstractSocket::ListeningState:
        return QStringLiteral("Listening");
    case QAbstractSocket::ClosingState:
        return QStringLiteral("Closed");
    }
    return QStringLiteral("InvalidState");
}

QCheckBox* box(QWidget* parent, const char* name, const QString& caption, bool checked)
{
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setChecked(checked);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, const QString& text)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// The settings file: the settings base name's, else the executable's, else the base name's again.
QString moduleSettingsFile()
{
    if (::SettingsBaseName.isEmpty())
        return {};
    const QString base = ::SettingsBaseName + QStringLiteral(".ini");
    if (QFileInfo::exists(base))
        return base;
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString own = exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".ini");
    if (QFileInfo::exists(own))
        return own;
    return base;
}

} // namespace

TfrmKestraModule::TfrmKestraModule(QWidget* parent) : QWidget(parent)
{
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("Kestra Module"));
    // A floating bridge window never keeps the program running after the main window.
    setAttribute(Qt::WA_QuitOnClose, false);
    BridgeProgramFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    buildControls();
    buildMenu();

    KestraBridgeClient = new QTcpSocket(this);
    KestraBridgeClient->setObjectName(QStringLiteral("KestraBridgeClient"));
    KestraBridgeClient2 = new QTcpSocket(this);
    KestraBridgeClient2->setObjectName(QStringLiteral("KestraBridgeClient2"));
    connectSocket(KestraBridgeClient, m_reader1);
    connectSocket(KestraBridgeClient2, m_reader2);
    tmrStatus = new QTimer(this);
    tmrStatus->setObjectName(QStringLiteral("tmrStatus"));
    tmrStatus->setInterval(5000);
    connect(tmrStatus, &QTimer::timeout, this, [this] { tmrStatusTimer(); });
    m_replayPump = new QTimer(this);
    m_replayPump->setObjectName(QStringLiteral("tmrReplayPump"));
    connect(m_replayPump, &QTimer::timeout, this, [this] { replayStep(); });

    ProgramRunning = [](const QString& exeName) { return lv::IsProcessRunning(exeName); };
    OpenFileDialog = [this](const QString& title, const QString& filter, const QString& extension,
                            const QString& file) -> std::optional<QString> {
        QFileDialog dialog(this, title, QFileInfo(file).absolutePath());
        lv::SetFileDialogTypes(&dialog, filter);
        dialog.setDefaultSuffix(extension.mid(extension.startsWith(u'.') ? 1 : 0));
        dialog.selectFile(file);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    };
    InputBox = [this](const QString& caption, const QString& prompt, const QString& text) {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, text, &ok);
        return ok ? answer : text;
    };
    PasswordBox = [this](const QString& caption, const QString& prompt, const QString& text) {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Password, text, &ok);
        return ok ? answer : text;
    };
    FormCreate();
    RunPanel = new TKestraRunPanel(*this);
}

TfrmKestraModule::~TfrmKestraModule()
{
    FormDestroy();
}

// ---- the window's parts -----------------------------------------------------------------

void TfrmKestraModule::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pgKestra = new QTabWidget(this);
    pgKestra->setObjectName(QStringLiteral("pgKestra"));
    layout->addWidget(pgKestra, 1);
    tabSettings = new QWidget(pgKestra);
    tabSettings->setObjectName(QStringLiteral("tabSettings"));
    tabOutput = new QWidget(pgKestra);
    tabOutput->setObjectName(QStringLiteral("tabOutput"));
    pgKestra->addTab(tabSettings, QStringLiteral("Settings"));
    pgKestra->addTab(tabOutput, QStringLiteral("Output"));

    auto* grid = new QGridLayout(tabSettings);
    auto* bridges = new QFormLayout();
    edtBridgeAddress = edit(tabSettings, "edtBridgeAddress", QStringLiteral("localhost"));
    edtBridgePort = edit(tabSettings, "edtBridgePort", QStringLiteral("23230"));
    ckKestraBridge = box(tabSettings, "ckKestraBridge", QString(), false);
    edtBridgeAddress2 = edit(tabSettings, "edtBridgeAddress2", QStringLiteral("localhost"));
    edtBridgePort2 = edit(tabSettings, "edtBridgePort2", QStringLiteral("23230"));
    ckKestraBridge2 = box(tabSettings, "ckKestraBridge2", QString(), false);
    auto row = [&](QLineEdit* address, QLineEdit* port, QCheckBox* check) {
        auto* h = new QHBoxLayout();
        h->addWidget(address, 1);
        h->addWidget(new QLabel(QStringLiteral("Port"), tabSettings));
        h->addWidget(port);
        h->addWidget(check);
        bridges->addRow(QStringLiteral("Kestra Bridge IP/Hostname"), h);
    };
    row(edtBridgeAddress, edtBridgePort, ckKestraBridge);
    row(edtBridgeAddress2, edtBridgePort2, ckKestraBridge2);
    edtKestraServerAddress = new QComboBox(tabSettings);
    edtKestraServerAddress->setObjectName(QStringLiteral("edtKestraServerAddress"));
    edtKestraServerAddress->setEditable(true);
    edtKestraServerPort = edit(tabSettings, "edtKestraServerPort", QStringLiteral("23232"));
    auto* server = new QHBoxLayout();
    server->addWidget(edtKestraServerAddress, 1);
    server->addWidget(new QLabel(QStringLiteral("Port"), tabSettings));
    server->addWidget(edtKestraServerPort);
    bridges->addRow(QStringLiteral("Kestra Server IP"), server);
    edtKestraUserName = edit(tabSettings, "edtKestraUserName", QString());
    edtKestraPassword = edit(tabSettings, "edtKestraPassword", QString());
    edtKestraPassword->setEchoMode(QLineEdit::Password);
    bridges->addRow(QStringLiteral("Kestra Username"), edtKestraUserName);
    bridges->addRow(QStringLiteral("Kestra Password"), edtKestraPassword);
    grid->addLayout(bridges, 0, 0, 1, 2);

    auto* options = new QVBoxLayout();
    ckKestraServer = box(tabSettings, "ckKestraServer", QStringLiteral("Kestra Server"), false);
    ckAutoSeries = box(tabSettings, "ckAutoSeries", QStringLiteral("Auto Select LIVE Series"), true);
    ckProcessKestra = box(tabSettings, "ckProcessKestra", QStringLiteral("Process Kestra"), true);
    ckLogDB = box(tabSettings, "ckLogDB", QStringLiteral("Kestra DB"), true);
    ckLogTelemetry = box(tabSettings, "ckLogTelemetry", QStringLiteral("Log Telemetry"), false);
    ckBaseTelemetry = box(tabSettings, "ckBaseTelemetry", QStringLiteral("Base Telemetry"), true);
    ckExtendedTelemetry = box(tabSettings, "ckExtendedTelemetry", QStringLiteral("Extended Telemetry"), false);
    ckTelevisionTelemetry = box(tabSettings, "ckTelevisionTelemetry", QStringLiteral("Television Telemetry"), false);
    ckTireTelemetry = box(tabSettings, "ckTireTelemetry", QStringLiteral("Tire Telemetry"), false);
    ckSpecialTelemetry = box(tabSettings, "ckSpecialTelemetry", QStringLiteral("Special Telemetry"), false);
    ckLiveRun = box(tabSettings, "ckLiveRun", QStringLiteral("LIVE Run"), true);
    for (QCheckBox* b : {ckKestraServer, ckAutoSeries, ckProcessKestra, ckLogDB, ckLogTelemetry, ckBaseTelemetry,
                         ckExtendedTelemetry, ckTelevisionTelemetry, ckTireTelemetry, ckSpecialTelemetry, ckLiveRun})
        options->addWidget(b);
    auto* showHide = new QHBoxLayout();
    mnuShowBridge = new QPushButton(QStringLiteral("Show"), tabSettings);
    mnuShowBridge->setObjectName(QStringLiteral("mnuShowBridge"));
    btnHideBridge = new QPushButton(QStringLiteral("Hide"), tabSettings);
    btnHideBridge->setObjectName(QStringLiteral("btnHideBridge"));
    showHide->addWidget(mnuShowBridge);
    showHide->addWidget(btnHideBridge);
    options->addLayout(showHide);
    grid->addLayout(options, 1, 0);

    auto* types = new QGroupBox(QStringLiteral("Object Types"), tabSettings);
    auto* typesLayout = new QVBoxLayout(types);
    for (const char* name : {"Competitor", "Driver", "Entrant", "Event", "Flag", "Lap", "LineCrossing", "PitStop",
                             "RacePass", "Results", "SectionTime", "Team", "Track", "TrackIndex", "Weather"}) {
        QCheckBox* b = box(types, (QByteArray("ck") + name).constData(), QLatin1String(name), false);
        ObjectTypeBoxes.append(b);
        typesLayout->addWidget(b);
    }
    grid->addWidget(types, 1, 1);

    grpDatasets = new QGroupBox(QStringLiteral("Datasets"), tabSettings);
    grpDatasets->setObjectName(QStringLiteral("grpDatasets"));
    auto* ds = new QVBoxLayout(grpDatasets);
    lstDataSets = new QListWidget(grpDatasets);
    lstDataSets->setObjectName(QStringLiteral("lstDataSets"));
    ds->addWidget(lstDataSets);
    grid->addWidget(grpDatasets, 0, 2, 2, 1);

    auto* command = new QHBoxLayout();
    command->addWidget(new QLabel(QStringLiteral("Kestra Bridge Command"), tabSettings));
    edtBridgeCommand = edit(tabSettings, "edtBridgeCommand", QStringLiteral("$HEARTBEAT"));
    btnSendKestraBridgeCommand = new QPushButton(QStringLiteral("Send"), tabSettings);
    btnSendKestraBridgeCommand->setObjectName(QStringLiteral("btnSendKestraBridgeCommand"));
    command->addWidget(edtBridgeCommand, 1);
    command->addWidget(btnSendKestraBridgeCommand);
    grid->addLayout(command, 2, 0, 1, 3);
    mmoKestraBridgeMessage = new QPlainTextEdit(QStringLiteral("Kestra Bridge Messages"), tabSettings);
    mmoKestraBridgeMessage->setObjectName(QStringLiteral("mmoKestraBridgeMessage"));
    mmoKestraBridgeMessage->setReadOnly(true);
    grid->addWidget(mmoKestraBridgeMessage, 3, 0, 1, 3);
    ckDisplayKestraLog = box(tabSettings, "ckDisplayKestraLog", QStringLiteral("Display Log"), false);
    labKestraInfo = new QLabel(QStringLiteral("Kestra Information"), tabSettings);
    labKestraInfo->setObjectName(QStringLiteral("labKestraInfo"));
    auto* info = new QHBoxLayout();
    info->addWidget(ckDisplayKestraLog);
    info->addWidget(labKestraInfo, 1);
    grid->addLayout(info, 4, 0, 1, 3);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    for (const int width : {80, 150, 150, 40}) {
        auto* panel = new QLabel(StatusBar);
        panel->setFixedWidth(width);
        StatusBar->addWidget(panel);
        StatusPanels.append(panel);
    }
    layout->addWidget(StatusBar);

    // Handlers.
    connect(ckKestraBridge, &QCheckBox::toggled, this, [this] { toggleKestraBridge(); });
    connect(ckKestraBridge2, &QCheckBox::toggled, this, [this] { toggleKestraBridge2(); });
    connect(ckKestraServer, &QCheckBox::toggled, this, [this] { ckKestraServerClick(); });
    connect(ckAutoSeries, &QCheckBox::toggled, this, [this] { UpdateAutoSettings(); });
    connect(ckProcessKestra, &QCheckBox::toggled, this, [this] { ckProcessKestraClick(); });
    for (QCheckBox* b : {ckLogTelemetry, ckBaseTelemetry, ckExtendedTelemetry, ckTelevisionTelemetry, ckTireTelemetry})
        connect(b, &QCheckBox::toggled, this, [this] { syncSwitches(); });
    for (QCheckBox* b : std::as_const(ObjectTypeBoxes))
        connect(b, &QCheckBox::toggled, this, [this] { syncSwitches(); });
    connect(mnuShowBridge, &QPushButton::clicked, this, [this] { SendKestraMessage(QStringLiteral("$SHOW")); });
    connect(btnHideBridge, &QPushButton::clicked, this, [this] { SendKestraMessage(QStringLiteral("$HIDE")); });
    connect(btnSendKestraBridgeCommand, &QPushButton::clicked, this, [this] { SendKestraMessage(edtBridgeCommand->text()); });
    connect(edtBridgeCommand, &QLineEdit::returnPressed, this, [this] { SendKestraMessage(edtBridgeCommand->text()); });
    connect(lstDataSets, &QListWidget::itemClicked, this, [this] { RefreshDataSets(); });
    for (QObject* o : std::initializer_list<QObject*> {edtKestraServerPort, edtKestraUserName, edtKestraPassword,
                                                       edtKestraServerAddress, ckKestraServer})
        o->installEventFilter(this);
    if (edtKestraServerAddress->lineEdit())
        edtKestraServerAddress->lineEdit()->installEventFilter(this);
}

void TfrmKestraModule::buildMenu()
{
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    auto add = [this](QAction*& item, const char* name, const QString& caption, const QString& shortcut = {}) {
        item = PopupMenu->addAction(caption);
        item->setObjectName(QLatin1String(name));
        if (!shortcut.isEmpty()) {
            item->setShortcut(QKeySequence(shortcut));
            item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(item);
        }
    };
    add(mnuSetKestraDatabase, "mnuSetKestraDatabase", QStringLiteral("Set Kestra Database"));
    add(mnuLoadReplay, "mnuLoadReplay", QStringLiteral("Load Replay"), QStringLiteral("Ctrl+Shift+L"));
    add(mnuPlayKestra, "mnuPlayKestra", QStringLiteral("Play"), QStringLiteral("Ctrl+Shift+P"));
    mnuPlayKestra->setCheckable(true);
    add(mnuCloseFile, "mnuCloseFile", QStringLiteral("Close File"));
    add(mnuSortTrack, "mnuSortTrack", QStringLiteral("Sort Track"));
    add(mnuVerboseLogging, "mnuVerboseLogging", QStringLiteral("Verbose Logging"));
    mnuVerboseLogging->setCheckable(true);
    add(mnuMultiThread, "mnuMultiThread", QStringLiteral("MultiThread"));
    mnuMultiThread->setCheckable(true);
    add(mnuResetKestraMessageThread, "mnuResetKestraMessageThread", QStringLiteral("Reset KestraMessage Thread"));
    add(mnuRefreshDataSets, "mnuRefreshDataSets", QStringLiteral("Refresh Datasets"));
    add(mnuInstallovixKestraBridge, "mnuInstallovixKestraBridge", QStringLiteral("Install ovixKestraBridge"));
    add(mnuConfigureKestraBridge, "mnuConfigureKestraBridge", QStringLiteral("Configure Kestra Bridge"));
    connect(mnuSetKestraDatabase, &QAction::triggered, this, [this] { setSetKestraDatabasefilename(mnuSetKestraDatabase); });
    connect(mnuRefreshDataSets, &QAction::triggered, this, [this] { RefreshDataSets(); });
    connect(mnuVerboseLogging, &QAction::toggled, this, [this] { syncSwitches(); });
    connect(mnuMultiThread, &QAction::toggled, this, [this] { syncSwitches(); });
    connect(mnuMultiThread, &QAction::triggered, this, [this] { mnuMultiThreadClick(); });
    connect(mnuResetKestraMessageThread, &QAction::triggered, this, [this] { mnuResetKestraMessageThreadClick(); });
    connect(mnuInstallovixKestraBridge, &QAction::triggered, this, [this] { InstallovixKestraBridge(); });
    connect(mnuConfigureKestraBridge, &QAction::triggered, this, [this] { mnuConfigureKestraBridgeClick(); });
    connect(mnuLoadReplay, &QAction::triggered, this, [this] { LoadReplay(); });
    connect(mnuPlayKestra, &QAction::triggered, this, [this] { mnuPlayKestraClick(); });
    connect(mnuCloseFile, &QAction::triggered, this, [this] { mnuCloseFileClick(); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(mapToGlobal(at)); });
}

void TfrmKestraModule::syncSwitches()
{
    Switches.ProcessKestra = ckProcessKestra->isChecked();
    Switches.BaseTelemetry = ckBaseTelemetry->isChecked();
    Switches.TelevisionTelemetry = ckTelevisionTelemetry->isChecked();
    Switches.TireTelemetry = ckTireTelemetry->isChecked();
    Switches.ExtendedTelemetry = ckExtendedTelemetry->isChecked();
    Switches.LogTelemetry = ckLogTelemetry->isChecked();
    Switches.VerboseLogging = mnuVerboseLogging->isChecked();
    Switches.MultiThread = mnuMultiThread->isChecked();
    for (QCheckBox* b : std::as_const(ObjectTypeBoxes)) {
        for (size_t g = 0; g < kObjectGateCount; ++g) {
            if (b->objectName() == QLatin1String(ObjectGateBoxName(TObjectGate(g))))
                Switches.ObjectGates[g] = b->isChecked();
        }
    }
    overrideRun = !ckLiveRun->isChecked();
}

// ---- creation and destruction -----------------------------------------------------------

void TfrmKestraModule::FormCreate()
{
    // 1.
    pgKestra->setTabVisible(1, false);
    pgKestra->setCurrentWidget(tabSettings);
    ProcessModified = true;
    ProcessInsert = true;
    // 2-4, 6: the module's section, restored without running the boxes' handlers,
    // so a bridge saved as on is connected by the status timer, not here.
    SettingsFileName = moduleSettingsFile();
    lv::IniFile ini(SettingsFileName);
    lv::LoadFormState(this, ini);
    Output = new TKestraOutput(this);
    Output->LoadSettings(ini);
    Output->TrackTemperatures = [this] { return ReadTrackTemperatureRows(KestraDatabase.Database()); };
    KestraMainIP = ini.readString(kSection, QStringLiteral("KestraMainIP"), edtKestraServerAddress->currentText());
    KestraTelemIP = ini.readString(kSection, QStringLiteral("KestraTelemIP"), QString());
    KestraBridgeDownloadURL = ini.readString(kSection, QStringLiteral("KestraBridgeDownloadURL"), QString());
    KestraBridgeSHA256 = ini.readString(kSection, QStringLiteral("KestraBridgeSHA256"), QString());
    loadPassword(ini);
    // 5.
    KestraDatabaseFileName = DefaultKestraDatabaseName(::DatabaseFolder, now());
    replaypause = ini.readInteger(kSection, QStringLiteral("KestraReplayPause"), 10);
    // 7.
    mnuPlayKestra->setEnabled(false);
    mnuPlayKestra->setChecked(false);
    mnuCloseFile->setEnabled(false);
    mnuMultiThread->setChecked(false);
    mnuMultiThread->setVisible(false);
    syncSwitches();
    // 10-11 before 8, so that a database that cannot be opened is told in the debug log.
    OpenLogs(::LogFolder);
    // 8.
    QString error;
    if (!OpenKestraDatabase(&error) && !error.startsWith(QLatin1String("Could not create the folder")))
        lv::ShowMessage(error, lv::MessageKind::Error, this);
    // 9, 12.
    mnuLoadReplay->setText(QStringLiteral("Load Replay"));
    setWindowTitle(QStringLiteral("Kestra Bridge"));
    tmpstream.clear();
    pgKestra->setCurrentIndex(0);
    // The output servers the settings switch on listen from the start.
    connect(Output, &TKestraOutput::Note, this, [this](const QString& text) { DebugLog(text); });
    Output->ApplyServerSwitches();
    // The status timer keeps connections and servers as their boxes say.
    tmrStatus->start();
}

void TfrmKestraModule::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    tmrStatus->stop();
    m_replayPump->stop();
    m_replayFile.reset();
    for (QTcpSocket* s : {KestraBridgeClient, KestraBridgeClient2}) {
        s->disconnect(this);
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->abort();
    }
    StopMessageThread();
    CloseLogs();
    KestraDatabase.Close();
}

void TfrmKestraModule::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (RunPanel)
        RunPanel->FormShow();
}

void TfrmKestraModule::closeEvent(QCloseEvent* event)
{
    // Closing only hides the module; it lives until the program ends.
    event->ignore();
    hide();
}

// ---- connections ------------------------------------------------------------------------

void TfrmKestraModule::connectSocket(QTcpSocket* socket, TBridgeLineReader& reader)
{
    reader.Dropped = [this](qsizetype bytes) {
        DebugLog(QStringLiteral("--- ERROR line over 16777216 bytes without CR LF dropped (") + QString::number(bytes)
                 + QStringLiteral(" bytes)"));
    };
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, &reader] { onReadyRead(socket, reader); });
    connect(socket, &QTcpSocket::stateChanged, this, [this, socket] { onStateChanged(socket); });
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        (socket == KestraBridgeClient ? m_attempting1 : m_attempting2) = false;
        (socket == KestraBridgeClient ? m_waitRetry1 : m_waitRetry2) = false;
        KestraBridgeClientSessionConnected(socket);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        // A finished attempt is reported also when it failed; the next attempt
        // is the status timer's.
        bool& attempting = socket == KestraBridgeClient ? m_attempting1 : m_attempting2;
        if (attempting) {
            attempting = false;
            (socket == KestraBridgeClient ? m_waitRetry1 : m_waitRetry2) = true;
            KestraBridgeClientSessionConnected(socket);
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { KestraBridgeClientSessionClosed(socket); });
}

void TfrmKestraModule::onStateChanged(QTcpSocket* socket)
{
    const QString name = stateName(socket->state());
    if (socket->state() == QAbstractSocket::HostLookupState || socket->state() == QAbstractSocket::ConnectingState)
        (socket == KestraBridgeClient ? m_attempting1 : m_attempting2) = true;
    if (!StatusPanels.isEmpty())
        StatusPanels.at(0)->setText(name);
    WriteBridgeLogLine(name);
}

void TfrmKestraModule::onReadyRead(QTcpSocket* socket, TBridgeLineReader& reader)
{
    const QByteArray chunk = reader.Take(socket->readAll());
    if (chunk.isEmpty())
        return;
    KestraBridgeClientDataAvailable(chunk);
    if (ckDisplayKestraLog->isChecked())
        mmoKestraBridgeMessage->setPlainText(QString::fromUtf8(chunk));
}

void TfrmKestraModule::sendLine(QTcpSocket* socket, const QString& line)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (OnSend)
        OnSend(socket == KestraBridgeClient ? 1 : 2, line);
    if (socket->write(line.toUtf8() + "\r\n") < 0)
        DebugLog(QStringLiteral("*** ERROR SendKestraMessage @") + KestraStamp(now(), TStamp::DateTime) + QStringLiteral(" ***"));
}

void TfrmKestraModule::SendKestraMessage(const QString& text)
{
    const std::array<std::pair<QCheckBox*, QTcpSocket*>, 2> bridges = {
        {{ckKestraBridge, KestraBridgeClient}, {ckKestraBridge2, KestraBridgeClient2}}};
    for (const auto& [check, socket] : bridges) {
        // A checked bridge whose connection is down reconnects (unless its last
        // attempt failed: that one waits for the status timer); the line is lost.
        const bool waiting = socket == KestraBridgeClient ? m_waitRetry1 : m_waitRetry2;
        if (check->isChecked() && socket->state() == QAbstractSocket::UnconnectedState && !waiting) {
            if (socket == KestraBridgeClient)
                toggleKestraBridge();
            else
                toggleKestraBridge2();
        }
        sendLine(socket, text);
    }
}

bool TfrmKestraModule::startLocalBridge(QCheckBox* check, const QString& exeName, const QString& failureText)
{
    const QSignalBlocker hold(check);
    check->setChecked(false);
    const QString file = BridgeProgramFolder + exeName;
    if (!QFileInfo::exists(file)) {
        lv::ShowMessage(failureText, lv::MessageKind::Error, this);
        return false;
    }
    // Started as a program of its own, never through a shell.
    if (!QProcess::startDetached(file, {}, BridgeProgramFolder)) {
        lv::ShowMessage(failureText, lv::MessageKind::Error, this);
        return false;
    }
    // Within the same ten seconds the program also gets the time to open its
    // port: a first connection refused would wait for the status timer's retry.
    const QLineEdit* host = check == ckKestraBridge ? edtBridgeAddress : edtBridgeAddress2;
    const QLineEdit* port = check == ckKestraBridge ? edtBridgePort : edtBridgePort2;
    bool running = false;
    for (int i = 0; i < 100; ++i) {
        if (!running && ProgramRunning(exeName)) {
            check->setChecked(true);
            running = true;
        }
        if (running) {
            QTcpSocket probe;
            probe.connectToHost(host->text(), quint16(port->text().toUInt()));
            const bool listening = probe.waitForConnected(100);
            probe.abort();
            if (listening)
                return true;
        }
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
    return running;
}

void TfrmKestraModule::toggleKestraBridge()
{
    // 1.
    if (KestraBridgeClient->state() == QAbstractSocket::ConnectedState)
        KestraBridgeClient->abort();
    if (!ckKestraBridge->isChecked()) {
        // 2, 8.
        tmrStatus->setInterval(5000);
        edtBridgeAddress->setEnabled(true);
        edtBridgePort->setEnabled(true);
        return;
    }
    // 3, 4.
    if (isLocalHost(edtBridgeAddress->text()) && !ProgramRunning(kBridgeExe)) {
        startLocalBridge(ckKestraBridge, kBridgeExe,
                         QStringLiteral("Could not start ") + BridgeProgramFolder + kBridgeExe
                             + QStringLiteral(". Please check that ovixKestraBridge is properly installed or connect to another KestraBridge."));
    }
    // 5.
    if (KestraBridgeClient->state() != QAbstractSocket::UnconnectedState)
        KestraBridgeClient->abort();
    KestraBridgeClientTag = 0;
    m_waitRetry1 = false;
    edtBridgeAddress->setEnabled(false);
    edtBridgePort->setEnabled(false);
    // 6.
    if (ckKestraBridge->isChecked()) {
        m_reader1.Clear();
        KestraBridgeClient->connectToHost(edtBridgeAddress->text(), quint16(edtBridgePort->text().toUInt()));
    }
    // 7.
    tmrStatus->setInterval(1000);
    mainThread = true;
    StartMessageThread();
    // 8.
    edtBridgeAddress->setEnabled(!ckKestraBridge->isChecked());
    edtBridgePort->setEnabled(!ckKestraBridge->isChecked());
}

void TfrmKestraModule::toggleKestraBridge2()
{
    if (KestraBridgeClient2->state() == QAbstractSocket::ConnectedState)
        KestraBridgeClient2->abort();
    if (!ckKestraBridge2->isChecked()) {
        tmrStatus->setInterval(5000);
        edtBridgeAddress2->setEnabled(true);
        edtBridgePort2->setEnabled(true);
        return;
    }
    if (isLocalHost(edtBridgeAddress2->text()) && !ProgramRunning(kTelemetryExe)) {
        const QString copy = BridgeProgramFolder + kTelemetryExe;
        if (!QFileInfo::exists(copy) && QFileInfo::exists(BridgeProgramFolder + kBridgeExe)) {
            QFile::remove(copy);
            QFile::copy(BridgeProgramFolder + kBridgeExe, copy);
        }
        if (KestraTelemIP.isEmpty()) {
            KestraTelemIP = InputBox(QStringLiteral("Set Kestra Telemetry Server IP Address"),
                                     QStringLiteral("Enter Kestra Telemetry Server IP Address"), KestraTelemIP);
            SaveSettings();
        }
        startLocalBridge(ckKestraBridge2, kTelemetryExe,
                         QStringLiteral("Could not start ") + copy
                             + QStringLiteral(". Please check that ovixKestraBridge-Telemetry.exe is properly installed or connect to another KestraBridge."));
    }
    if (KestraBridgeClient2->state() != QAbstractSocket::UnconnectedState)
        KestraBridgeClient2->abort();
    KestraBridgeClient2Tag = 0;
    m_waitRetry2 = false;
    edtBridgeAddress2->setEnabled(false);
    edtBridgePort2->setEnabled(false);
    // The telemetry bridge connects in any case and checks its box (which runs this once more when it was off).
    m_reader2.Clear();
    KestraBridgeClient2->connectToHost(edtBridgeAddress2->text(), quint16(edtBridgePort2->text().toUInt()));
    ckKestraBridge2->setChecked(true);
    tmrStatus->setInterval(1000);
    edtBridgeAddress2->setEnabled(!ckKestraBridge2->isChecked());
    edtBridgePort2->setEnabled(!ckKestraBridge2->isChecked());
}

void TfrmKestraModule::KestraBridgeClientSessionConnected(QTcpSocket* socket)
{
    // 1.
    ReopenBridgeLog();
    const QString port = QStringLiteral("$KESTRASERVER PORT ") + edtKestraServerPort->text();
    const QString user = QStringLiteral("$KESTRASERVER USER ") + edtKestraUserName->text();
    const QString password = QStringLiteral("$KESTRASERVER PASSWORD ") + edtKestraPassword->text();
    // 2, 3: a bridge here gets the server settings directly.
    if (socket == KestraBridgeClient && isLocalHost(edtBridgeAddress->text())) {
        for (const QString& line : {port, user, password,
                                    QStringLiteral("$KESTRASERVER SERVER ") + edtKestraServerAddress->currentText()})
            sendLine(socket, line);
    }
    if (socket == KestraBridgeClient2 && isLocalHost(edtBridgeAddress2->text())) {
        for (const QString& line : {port, user, password, QStringLiteral("$KESTRASERVER SERVER ") + KestraTelemIP})
            sendLine(socket, line);
        SaveSettings();
    }
    // 4.
    if (ckProcessKestra->isChecked() && !MessageThreadActive()) {
        mainThread = !mnuMultiThread->isChecked();
        StartMessageThread();
        setWindowTitle(QStringLiteral("Kestra Bridge - Thread Started."));
    }
    // 5.
    SendKestraMessage(QStringLiteral("$DATASETS"));
    SendKestraMessage(QStringLiteral("$OBJECTTYPES"));
    UpdateAutoSettings();
    for (const char* kind : {"EVENT", "SERIES", "RUN", "TRACK", "LOOP", "SECTION", "SEGMENT", "SEQUENCE", "TRACKINDEX",
                             "TRACKSOLUTION", "TEAM", "ENTRANT", "DRIVER", "COMPETITOR", "RESULTS", "FLAG", "LAP", "PITSTOP"})
        SendKestraMessage(QStringLiteral("$REFRESH ") + QLatin1String(kind));
}

void TfrmKestraModule::KestraBridgeClientSessionClosed(QTcpSocket*)
{
    if (MessageThreadActive()) {
        StopMessageThread();
        setWindowTitle(QStringLiteral("Kestra Bridge - Thread Stopped."));
    }
}

// ---- commands ---------------------------------------------------------------------------

void TfrmKestraModule::ckKestraServerClick()
{
    if (ckKestraServer->isChecked())
        ckKestraServerRightClick();
    else
        SendKestraMessage(QStringLiteral("$KESTRASERVER DISCONNECT"));
}

void TfrmKestraModule::ckKestraServerRightClick()
{
    SendKestraMessage(QStringLiteral("$KESTRASERVER SERVER ") + edtKestraServerAddress->currentText());
    SendKestraMessage(QStringLiteral("$KESTRASERVER PORT ") + edtKestraServerPort->text());
    SendKestraMessage(QStringLiteral("$KESTRASERVER USER ") + edtKestraUserName->text());
    SendKestraMessage(QStringLiteral("$KESTRASERVER PASSWORD ") + edtKestraPassword->text());
    SendKestraMessage(QStringLiteral("$KESTRASERVER CONNECT"));
}

void TfrmKestraModule::UpdateAutoSettings()
{
    SendKestraMessage(ckAutoSeries->isChecked() ? QStringLiteral("$KESTRASERVER AUTOSERIES True")
                                                : QStringLiteral("$KESTRASERVER AUTOSERIES False"));
    SendKestraMessage(QStringLiteral("$KESTRASERVER AUTOSUBSCRIBE True"));
}

void TfrmKestraModule::ckProcessKestraClick()
{
    syncSwitches();
    if (ckProcessKestra->isChecked() && !MessageThreadActive()) {
        mainThread = !mnuMultiThread->isChecked();
        StartMessageThread();
        setWindowTitle(QStringLiteral("Kestra Bridge - Thread Started."));
    }
}

bool TfrmKestraModule::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == edtKestraServerPort)
            SendKestraMessage(QStringLiteral("$KESTRASERVER PORT ") + edtKestraServerPort->text());
        else if (watched == edtKestraUserName)
            SendKestraMessage(QStringLiteral("$KESTRASERVER USER ") + edtKestraUserName->text());
        else if (watched == edtKestraPassword)
            SendKestraMessage(QStringLiteral("$KESTRASERVER PASSWORD ") + edtKestraPassword->text());
        else if (watched == edtKestraServerAddress || watched == edtKestraServerAddress->lineEdit()) {
            // The typed address joins the list; no command goes out.
            const QString text = edtKestraServerAddress->currentText();
            if (!text.isEmpty() && edtKestraServerAddress->findText(text) < 0)
                edtKestraServerAddress->addItem(text);
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched == ckKestraServer) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            ckKestraServerRightClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- settings, database, lists ----------------------------------------------------------

void TfrmKestraModule::SaveSettings()
{
    if (SettingsFileName.isEmpty())
        return;
    lv::IniFile ini(SettingsFileName);
    lv::SaveFormState(this, ini);
    if (Output)
        Output->SaveSettings(ini);
    // The password goes to the user-only file, never into the settings file.
    ini.deleteKey(kSection, QStringLiteral("edtKestraPassword"));
    savePassword();
    ini.writeString(kSection, QStringLiteral("DatabaseFilename"), KestraDatabase.FileName());
    ini.writeString(kSection, QStringLiteral("KestraMainIP"), KestraMainIP);
    ini.writeString(kSection, QStringLiteral("KestraTelemIP"), KestraTelemIP);
    ini.writeString(kSection, QStringLiteral("KestraBridgeDownloadURL"), KestraBridgeDownloadURL);
    ini.writeString(kSection, QStringLiteral("KestraBridgeSHA256"), KestraBridgeSHA256);
    ini.updateFile();
}

void TfrmKestraModule::setSetKestraDatabasefilename(QObject* sender)
{
    QString file = sender ? KestraDatabaseFileName : DefaultKestraDatabaseName(::DatabaseFolder, now());
    if (sender) {
        const std::optional<QString> chosen = OpenFileDialog(QStringLiteral("Set Kestra Database Filename"),
                                                             QStringLiteral("Database|*.abs|All Files|*.*"),
                                                             QStringLiteral(".abs"), file);
        if (!chosen)
            return;
        file = *chosen;
    }
    KestraDatabase.Close();
    KestraDatabaseFileName = file;
    QString error;
    if (!OpenKestraDatabase(&error))
        lv::ShowMessage(error, lv::MessageKind::Error, this);
    if (SettingsFileName.isEmpty())
        return;
    lv::IniFile ini(SettingsFileName);
    lv::SaveFormStateToIniFile(this, ini);
    // Written after the window's state, which rewrites the section.
    ini.writeString(kSection, QStringLiteral("DatabaseFilename"), file);
    ini.deleteKey(kSection, QStringLiteral("edtKestraPassword"));
    ini.updateFile();
}

void TfrmKestraModule::RefreshDataSets()
{
    SendKestraMessage(QStringLiteral("$REFRESH EVENT"));
    SendKestraMessage(QStringLiteral("$REFRESH RUN"));
}

void TfrmKestraModule::DataSetsChanged()
{
    for (const QString& entry : std::as_const(DataSetList)) {
        if (lstDataSets->findItems(entry, Qt::MatchExactly).isEmpty())
            lstDataSets->addItem(entry);
    }
}

// ---- the program's hooks ----------------------------------------------------------------

void InstallKestraBridge()
{
    RegisterBridgeDecoders();
    KestraBridgeHooks.Create = [] {
        if (!frmKestraModule)
            frmKestraModule = new TfrmKestraModule();
        if (Shell())
            Shell()->displayTick().add(frmKestraModule);
    };
    KestraBridgeHooks.Destroy = [] {
        if (Shell() && frmKestraModule)
            Shell()->displayTick().remove(frmKestraModule);
        delete frmKestraModule.data();
    };
    KestraBridgeHooks.Active = [] { return frmKestraModule && frmKestraModule->Active; };
    KestraBridgeHooks.Connected = [] {
        return frmKestraModule && frmKestraModule->KestraBridgeClient->state() == QAbstractSocket::ConnectedState;
    };
    KestraBridgeHooks.SaveSettings = [] {
        if (frmKestraModule)
            frmKestraModule->SaveSettings();
    };
    // The map checks the lines as it does the feed's: through the change notice.
    BridgeHost.ValidateTrack = [](const QString& control, const QString& pit) {
        if (!Shell())
            return;
        TDisplayChanges check;
        check.addTrack(tcValidate);
        check.ControlLine = control;
        check.PitControlLine = pit;
        Shell()->displayTick().note(check);
    };
    BridgeHost.NoteChanges = [](const TDisplayChanges& changes) {
        if (Shell())
            Shell()->displayTick().note(changes);
    };
    SetWindowCommand(QStringLiteral("mnuKestraBridge"), [] {
        if (!frmKestraModule)
            return;
        frmKestraModule->show();
        frmKestraModule->raise();
        frmKestraModule->activateWindow();
    });
}
