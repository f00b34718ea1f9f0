/*
 * Builds the bridge window and keeps it and its TKestraLink in step. Control changes run
 * syncSwitches or syncSettings, which copy the controls' state into the link, and the link answers
 * through signals and three callbacks wired in followLink. The constructor creates the link, the
 * controls and the menu before FormCreate restores the settings, opens logs and database and
 * starts the link. FormDestroy cuts these ties before shutting the link down. InstallKestraBridge
 * gives the rest of the program its access through hooks that work on the single window in
 * frmKestraModule.
 */
#include "bridge/ui/KestraModuleWindow.h"
#include "bridge/ui/KestraRunPanel.h"

#include "bridge/BridgeHost.h"
#include "bridge/BridgeObjectTypes.h"
#include "bridge/BridgeServers.h"
#include "bridge/BridgeText.h"
#include "platform/ui/FileDialog.h"
#include "shell/KestraBridgeHooks.h"
#include "shell/PopupLinks.h"
#include "shell/Shell.h"
#include "shell/StartupWindows.h"
#include "model/Globals.h"
#include "platform/Install.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/WindowHelpers.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"

#include <QScrollArea>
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
#include <QShowEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

// A QPointer turns null by itself when the window is deleted, which is why the hooks can test it
// before each use.
QPointer<TfrmKestraModule> frmKestraModule;

namespace {

using K = TMenuKind;

// clang-format off
const TMenuRow kMenu[] = {
    {"", "PopupMenu", "", K::Popup, false, "", "", ""},
    {"", "mnuSetKestraDatabase", "Set Kestra Database", K::Command, false, "", "", "setSetKestraDatabasefilename"},
    {"", "mnuLoadReplay", "Load Replay", K::Command, false, "", "Ctrl+Shift+L", "LoadReplay"},
    {"", "mnuPlayKestra", "Play", K::Check, false, "", "Ctrl+Shift+P", "mnuPlayKestraClick"},
    {"", "mnuCloseFile", "Close File", K::Command, false, "", "", "mnuCloseFileClick"},
    {"", "mnuSortTrack", "Sort Track", K::Command, false, "", "", ""},
    {"", "mnuVerboseLogging", "Verbose Logging", K::Check, false, "", "", ""},
    {"", "mnuMultiThread", "MultiThread", K::Check, false, "", "", "mnuMultiThreadClick"},
    {"", "mnuResetKestraMessageThread", "Reset KestraMessage Thread", K::Command, false, "", "", "mnuResetKestraMessageThreadClick"},
    {"", "mnuRefreshDataSets", "Refresh Datasets", K::Command, false, "", "", "RefreshDataSets"},
    {"", "mnuInstallovixKestraBridge", "Install ovixKestraBridge", K::Command, false, "", "", "InstallovixKestraBridge"},
    {"", "mnuConfigureKestraBridge", "Configure Kestra Bridge", K::Command, false, "", "", "mnuConfigureKestraBridgeClick"},
};
// clang-format on

const QString kSection = QStringLiteral("frmKestraModule");

// The state is set before any handler is connected, so creating a box triggers nothing. The object
// name matters later: syncSwitches finds the gate of an object type box by it.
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
    // An empty result means there is nowhere to store settings; SaveSettings then returns at once.
    if (::SettingsBaseName.isEmpty())
        return {};
    const QString base = ::SettingsBaseName + QStringLiteral(".ini");
    if (QFileInfo::exists(base))
        return base;
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    // For an executable lapvane.exe this is lapvane.ini in the same folder.
    const QString own = exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".ini");
    if (QFileInfo::exists(own))
        return own;
    // Neither file exists yet, so the settings will be saved under the base name.
    return base;
}

} // namespace

// The order of the calls matters. Handlers and menu commands use Link, so it comes first;
// followLink needs the controls; FormCreate needs all of them and fills them from the settings.
// RunPanel is made last and is null until then, which showEvent allows for.
TfrmKestraModule::TfrmKestraModule(QWidget* parent) : QWidget(parent)
{
    // The object name equals the settings section that this window's keys are read from and
    // deleted from.
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("Kestra Module"));
    // A floating bridge window never keeps the program running after the main window.
    setAttribute(Qt::WA_QuitOnClose, false);
    Link = new TKestraLink(this);
    buildControls();
    buildMenu();
    followLink();

    // The dialogs are held as function members, and the window's commands and the link's Ask
    // callback go through them. An empty optional means the user cancelled.
    OpenFileDialog = [this](const QString& title, const QString& filter, const QString& extension,
                            const QString& file) -> std::optional<QString> {
        lv::FileDialog dialog(this, title, QFileInfo(file).absolutePath());
        lv::SetFileDialogTypes(&dialog, filter);
        // The suffix is passed without its dot: ".abs" becomes "abs", and "abs" stays as it is.
        dialog.setDefaultSuffix(extension.mid(extension.startsWith(u'.') ? 1 : 0));
        dialog.selectFile(file);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    };
    InputBox = [this](const QString& caption, const QString& prompt, const QString& text) {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, text, &ok);
        // Cancel returns the text that was passed in, so a caller cannot tell it from an unchanged
        // answer and needs no branch for it.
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
    // Runs while the controls still exist. The base class deletes them only afterwards, and by
    // then the link must no longer call into this window.
    FormDestroy();
}

// ---- the window's parts -----------------------------------------------------------------

void TfrmKestraModule::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pgKestra = new QTabWidget(this);
    pgKestra->setObjectName(QStringLiteral("pgKestra"));
    // The pages scroll, so that the window fits a small screen; a page taller
    // than the room scrolls down, not also sideways.
    QScrollArea* pages = lv::scrollableArea(pgKestra, this);
    lv::widenForVerticalScrollBar(pages);
    layout->addWidget(pages, 1);
    tabSettings = new QWidget(pgKestra);
    tabSettings->setObjectName(QStringLiteral("tabSettings"));
    tabOutput = new QWidget(pgKestra);
    tabOutput->setObjectName(QStringLiteral("tabOutput"));
    pgKestra->addTab(tabSettings, QStringLiteral("Settings"));
    pgKestra->addTab(tabOutput, QStringLiteral("Output"));

    // The grid has three columns. The connection form spans the first two in row 0, options and
    // object types share row 1, and the datasets take the third column over both rows. Command
    // line, messages and log line each span the full width below.
    auto* grid = new QGridLayout(tabSettings);
    auto* bridges = new QFormLayout();
    edtBridgeAddress = edit(tabSettings, "edtBridgeAddress", QStringLiteral("localhost"));
    edtBridgePort = edit(tabSettings, "edtBridgePort", QStringLiteral("23230"));
    ckKestraBridge = box(tabSettings, "ckKestraBridge", QString(), false);
    edtBridgeAddress2 = edit(tabSettings, "edtBridgeAddress2", QStringLiteral("localhost"));
    edtBridgePort2 = edit(tabSettings, "edtBridgePort2", QStringLiteral("23230"));
    ckKestraBridge2 = box(tabSettings, "ckKestraBridge2", QString(), false);
    // Lays out one bridge: address, port and the box that switches it. Both bridges use it, so
    // their rows stay alike.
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
    // One box for each gate of the object types' table, named after its type.
    for (size_t g = 1; g < kObjectGateCount; ++g) {
        const char* name = ObjectGateBoxName(TObjectGate(g));
        // The caption is the object name without its first two characters, so a name such as
        // ckSample would read Sample. Counting starts at 1, so gate 0 gets no box.
        QCheckBox* b = box(types, name, QLatin1String(name + 2), false);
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
    // The link addresses these panels by position in its Panel signal, so their order here is part
    // of that agreement.
    for (const int width : {80, 150, 150, 40}) {
        auto* panel = new QLabel(StatusBar);
        panel->setFixedWidth(width);
        StatusBar->addWidget(panel);
        StatusPanels.append(panel);
    }
    layout->addWidget(StatusBar);

    // Handlers.
    connect(ckKestraBridge, &QCheckBox::toggled, this, [this] {
        // The settings go over first, so the link already holds the present address, port and box
        // state when it toggles the bridge.
        syncSettings();
        Link->toggleKestraBridge();
    });
    connect(ckKestraBridge2, &QCheckBox::toggled, this, [this] {
        // The same order as for the first bridge: settings, then toggle.
        syncSettings();
        Link->toggleKestraBridge2();
    });
    // Every change of text is copied to the link at once. Commands to the bridge wait until the
    // field loses the focus, see eventFilter.
    for (QLineEdit* e : {edtBridgeAddress, edtBridgePort, edtBridgeAddress2, edtBridgePort2, edtKestraServerPort,
                         edtKestraUserName, edtKestraPassword})
        connect(e, &QLineEdit::textChanged, this, [this] { syncSettings(); });
    connect(edtKestraServerAddress, &QComboBox::currentTextChanged, this, [this] { syncSettings(); });
    connect(ckKestraServer, &QCheckBox::toggled, this, [this] { ckKestraServerClick(); });
    connect(ckAutoSeries, &QCheckBox::toggled, this, [this] {
        // Copied first because UpdateAutoSettings belongs to the link, which reads its own
        // AutoSeries and not the box.
        syncSettings();
        Link->UpdateAutoSettings();
    });
    connect(ckProcessKestra, &QCheckBox::toggled, this, [this] { ckProcessKestraClick(); });
    for (QCheckBox* b : {ckLogTelemetry, ckBaseTelemetry, ckExtendedTelemetry, ckTelevisionTelemetry, ckTireTelemetry})
        connect(b, &QCheckBox::toggled, this, [this] { syncSwitches(); });
    for (QCheckBox* b : std::as_const(ObjectTypeBoxes))
        connect(b, &QCheckBox::toggled, this, [this] { syncSwitches(); });
    connect(mnuShowBridge, &QPushButton::clicked, this, [this] { Link->SendKestraMessage(QStringLiteral("$SHOW")); });
    connect(btnHideBridge, &QPushButton::clicked, this, [this] { Link->SendKestraMessage(QStringLiteral("$HIDE")); });
    connect(btnSendKestraBridgeCommand, &QPushButton::clicked, this,
            [this] { Link->SendKestraMessage(edtBridgeCommand->text()); });
    connect(edtBridgeCommand, &QLineEdit::returnPressed, this, [this] { Link->SendKestraMessage(edtBridgeCommand->text()); });
    // A click on any entry asks for all the datasets again; which entry was clicked plays no part.
    connect(lstDataSets, &QListWidget::itemClicked, this, [this] { RefreshDataSets(); });
    // eventFilter sends a field's value when the focus leaves it and handles the right click on
    // the server box, so a widget missing from this list would get neither.
    for (QObject* o : std::initializer_list<QObject*> {edtKestraServerPort, edtKestraUserName, edtKestraPassword,
                                                       edtKestraServerAddress, ckKestraServer})
        o->installEventFilter(this);
    // An editable combo box contains a line edit of its own. Both are watched, and eventFilter
    // treats them alike.
    if (edtKestraServerAddress->lineEdit())
        edtKestraServerAddress->lineEdit()->installEventFilter(this);
}

void TfrmKestraModule::buildMenu()
{
    // Items are looked up by the object names in kMenu, and commands by the names in its last
    // column. Renaming an entry there means changing the matching text here as well.
    m_menu.build(this, kMenu);
    PopupMenu = m_menu.menu("PopupMenu");
    mnuSetKestraDatabase = m_menu.item("mnuSetKestraDatabase");
    mnuLoadReplay = m_menu.item("mnuLoadReplay");
    mnuPlayKestra = m_menu.item("mnuPlayKestra");
    mnuCloseFile = m_menu.item("mnuCloseFile");
    mnuSortTrack = m_menu.item("mnuSortTrack");
    mnuVerboseLogging = m_menu.item("mnuVerboseLogging");
    mnuMultiThread = m_menu.item("mnuMultiThread");
    mnuResetKestraMessageThread = m_menu.item("mnuResetKestraMessageThread");
    mnuRefreshDataSets = m_menu.item("mnuRefreshDataSets");
    mnuInstallovixKestraBridge = m_menu.item("mnuInstallovixKestraBridge");
    mnuConfigureKestraBridge = m_menu.item("mnuConfigureKestraBridge");
    // The two switches tell the link of every change, whoever made it.
    connect(mnuVerboseLogging, &QAction::toggled, this, [this] { syncSwitches(); });
    // The toggled signal also fires when the program sets the check itself, as FormCreate does.
    connect(mnuMultiThread, &QAction::toggled, this, [this] { syncSwitches(); });
    using C = TMenuTable::TCommand;
    m_menu.connectCommands({
        {QStringLiteral("setSetKestraDatabasefilename"), C([this](QAction* a) { setSetKestraDatabasefilename(a); })},
        {QStringLiteral("RefreshDataSets"), C([this](QAction*) { RefreshDataSets(); })},
        {QStringLiteral("mnuMultiThreadClick"), C([this](QAction*) { mnuMultiThreadClick(); })},
        {QStringLiteral("mnuResetKestraMessageThreadClick"), C([this](QAction*) { mnuResetKestraMessageThreadClick(); })},
        {QStringLiteral("InstallovixKestraBridge"), C([this](QAction*) { InstallovixKestraBridge(); })},
        {QStringLiteral("mnuConfigureKestraBridgeClick"), C([this](QAction*) { mnuConfigureKestraBridgeClick(); })},
        {QStringLiteral("LoadReplay"), C([this](QAction*) { LoadReplay(); })},
        {QStringLiteral("mnuPlayKestraClick"), C([this](QAction*) { mnuPlayKestraClick(); })},
        {QStringLiteral("mnuCloseFileClick"), C([this](QAction*) { mnuCloseFileClick(); })},
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives a position inside the window, while popup wants one on the screen, hence
    // mapToGlobal.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(mapToGlobal(at)); });
}

// Copies all the switches from the controls to the link, in that direction only. It ends with
// syncSettings, so one call brings the link fully up to date. FormCreate relies on this after
// restoring the controls.
void TfrmKestraModule::syncSwitches()
{
    // The controls going away with the window tell the link nothing.
    if (m_destroyed)
        return;
    TKestraSwitches& sw = Link->Switches;
    sw.ProcessKestra = ckProcessKestra->isChecked();
    sw.BaseTelemetry = ckBaseTelemetry->isChecked();
    sw.TelevisionTelemetry = ckTelevisionTelemetry->isChecked();
    sw.TireTelemetry = ckTireTelemetry->isChecked();
    sw.ExtendedTelemetry = ckExtendedTelemetry->isChecked();
    sw.LogTelemetry = ckLogTelemetry->isChecked();
    sw.VerboseLogging = mnuVerboseLogging->isChecked();
    sw.MultiThread = mnuMultiThread->isChecked();
    // Each box is matched to its gate by object name and not by its place in the list, so gates
    // and boxes need not line up. A gate without a box keeps its value.
    for (QCheckBox* b : std::as_const(ObjectTypeBoxes)) {
        for (size_t g = 0; g < kObjectGateCount; ++g) {
            if (b->objectName() == QLatin1String(ObjectGateBoxName(TObjectGate(g))))
                sw.ObjectGates[g] = b->isChecked();
        }
    }
    // Reversed on purpose: with LIVE Run checked, overrideRun is false.
    Link->overrideRun = !ckLiveRun->isChecked();
    syncSettings();
}

void TfrmKestraModule::syncSettings()
{
    // Tested here as well as in syncSwitches, because the text and bridge handlers call this
    // method directly.
    if (m_destroyed)
        return;
    // The fields of each bridge are given by position: address, port, switched on. Ports are
    // passed on as the typed text, with no check that they are numbers.
    Link->Bridge1 = {edtBridgeAddress->text(), edtBridgePort->text(), ckKestraBridge->isChecked()};
    Link->Bridge2 = {edtBridgeAddress2->text(), edtBridgePort2->text(), ckKestraBridge2->isChecked()};
    Link->ServerAddress = edtKestraServerAddress->currentText();
    Link->ServerPort = edtKestraServerPort->text();
    Link->UserName = edtKestraUserName->text();
    Link->Password = edtKestraPassword->text();
    Link->AutoSeries = ckAutoSeries->isChecked();
}

// Connects the link's side to the window. Failure, Ask and SettingsChanged are plain callbacks and
// everything else is a signal. FormDestroy has to clear the first kind by hand, so a new callback
// added here must be cleared there too.
void TfrmKestraModule::followLink()
{
    Link->Failure = [this](const QString& text) { lv::ShowMessage(text, lv::MessageKind::Error, this); };
    Link->Ask = [this](const QString& caption, const QString& prompt, const QString& text) {
        return InputBox(caption, prompt, text);
    };
    Link->SettingsChanged = [this] { SaveSettings(); };
    connect(Link, &TKestraLink::Caption, this, [this](const QString& text) { setWindowTitle(text); });
    connect(Link, &TKestraLink::Panel, this, [this](int index, const QString& text) {
        // Text for a panel past the last one is dropped.
        if (index < StatusPanels.size())
            StatusPanels.at(index)->setText(text);
    });
    // Serves live and replayed messages alike. The text replaces what was shown, so the box holds
    // the latest message and not a history, and it stays unchanged while Display Log is off.
    auto display = [this](const QByteArray& text) {
        if (ckDisplayKestraLog->isChecked())
            mmoKestraBridgeMessage->setPlainText(QString::fromUtf8(text));
    };
    connect(Link, &TKestraLink::Received, this, display);
    connect(Link, &TKestraLink::Replayed, this, display);
    connect(Link, &TKestraLink::ReplayEnded, this, [this] { resetReplayItems(); });
    // The link switched a bridge itself (a program that could not be started,
    // the telemetry bridge): the box follows without running its handler.
    connect(Link, &TKestraLink::BridgeSwitched, this, [this](int bridge, bool on) {
        QCheckBox* check = bridge == 1 ? ckKestraBridge : ckKestraBridge2;
        {
            // Without the blocker, setChecked would run the toggled handler and make the link
            // toggle the bridge it has just switched. The inner block ends the hold as soon as the
            // box is set.
            const QSignalBlocker hold(check);
            check->setChecked(on);
        }
        (bridge == 1 ? edtBridgeAddress : edtBridgeAddress2)->setEnabled(!on);
        (bridge == 1 ? edtBridgePort : edtBridgePort2)->setEnabled(!on);
    });
    connect(Link, &TKestraLink::ListsChanged, this, [this] { DataSetsChanged(); });
    connect(Link, &TKestraLink::Ticked, this, [this] { showTick(); });
}

// Runs on each Ticked signal of the link. It refreshes the dataset count, then the message box,
// then the results table if there is one to refresh.
void TfrmKestraModule::showTick()
{
    grpDatasets->setTitle(QStringLiteral("Datasets (") + QString::number(Link->DataSetList.size()) + QLatin1Char(')'));
    if (ckDisplayKestraLog->isChecked() && !Link->lastKestramessage.isEmpty())
        mmoKestraBridgeMessage->setPlainText(QString::fromUtf8(Link->lastKestramessage));
    // The table is refreshed only while the window can be seen. The ckAutoRefresh box is found by
    // name; if no child has that name, nothing is refreshed.
    if (isVisible() && RefreshResultsTable) {
        if (auto* autoRefresh = findChild<QCheckBox*>(QStringLiteral("ckAutoRefresh")); autoRefresh && autoRefresh->isChecked())
            RefreshResultsTable();
    }
}

// ---- creation and destruction -----------------------------------------------------------

void TfrmKestraModule::FormCreate()
{
    // Index 1 is the Output page, the second one added in buildControls.
    pgKestra->setTabVisible(1, false);
    pgKestra->setCurrentWidget(tabSettings);
    Link->ProcessModified = true;
    Link->ProcessInsert = true;
    // The module's section, restored without running the boxes' handlers, so
    // a bridge saved as on is connected by the status timer, not here.
    SettingsFileName = moduleSettingsFile();
    // The form state is loaded before the single values, because the fallback for KestraMainIP is
    // the text just restored into the address box.
    lv::IniFile ini(SettingsFileName);
    lv::LoadFormState(this, ini);
    Link->Output->LoadSettings(ini);
    Link->KestraMainIP = ini.readString(kSection, QStringLiteral("KestraMainIP"), edtKestraServerAddress->currentText());
    Link->KestraTelemIP = ini.readString(kSection, QStringLiteral("KestraTelemIP"), QString());
    KestraBridgeDownloadURL = ini.readString(kSection, QStringLiteral("KestraBridgeDownloadURL"), QString());
    KestraBridgeSHA256 = ini.readString(kSection, QStringLiteral("KestraBridgeSHA256"), QString());
    // Comes after the form state so that the password from its own file ends up in the box.
    loadPassword(ini);
    // Formed from the database folder and the link's clock. It must be set before
    // OpenKestraDatabase is called below.
    Link->KestraDatabaseFileName = DefaultKestraDatabaseName(::DatabaseFolder, Link->now());
    Link->replaypause = ini.readInteger(kSection, QStringLiteral("KestraReplayPause"), 10);
    // Play and Close File start disabled, since no replay has been loaded at this point.
    mnuPlayKestra->setEnabled(false);
    mnuPlayKestra->setChecked(false);
    mnuCloseFile->setEnabled(false);
    // Set after the form state, so a restored check does not survive: each start begins with
    // MultiThread off and its item hidden.
    mnuMultiThread->setChecked(false);
    mnuMultiThread->setVisible(false);
    // The restored boxes ran no handlers, so the link learns their state only through this call.
    // It has to come before the link is started.
    syncSwitches();
    // The logs before the database, so that one that cannot be opened is told in the debug log.
    Link->OpenLogs(::LogFolder);
    QString error;
    // A folder that could not be created brings up no message box; other errors do. The test
    // compares the start of the message, so it depends on the link's exact wording.
    if (!Link->OpenKestraDatabase(&error) && !error.startsWith(QLatin1String("Could not create the folder")))
        lv::ShowMessage(error, lv::MessageKind::Error, this);
    mnuLoadReplay->setText(QStringLiteral("Load Replay"));
    setWindowTitle(QStringLiteral("Kestra Bridge"));
    Link->tmpstream.clear();
    pgKestra->setCurrentIndex(0);
    // Last, so that the link starts with its settings, logs and database step behind it.
    Link->Start();
}

void TfrmKestraModule::FormDestroy()
{
    if (m_destroyed)
        return;
    // Set before anything is taken down, so handlers that still fire find it and leave the link
    // alone. It also makes a second call harmless.
    m_destroyed = true;
    // This removes the signal connections from the link to the window. The three callbacks are no
    // connections and are cleared one by one.
    Link->disconnect(this);
    Link->Failure = nullptr;
    Link->Ask = nullptr;
    Link->SettingsChanged = nullptr;
    // Shut down only after the callbacks are gone, so a failure during it opens no message box and
    // a settings change saves nothing.
    Link->Shutdown();
}

void TfrmKestraModule::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and do not count as the first showing. forgetPlaceNeverShown also relies on
    // m_shown.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        // A place kept smaller than the pages (from an older start) opens them
        // whole where the screen has room; a first place is sized by its own rule.
        if (lv::HasSavedPlace(this))
            lv::growToScrolledPages(this);
    }
    // Runs at every showing, not just the first.
    if (RunPanel)
        RunPanel->FormShow();
}

void TfrmKestraModule::closeEvent(QCloseEvent* event)
{
    // Closing only hides the module; it lives until the program ends.
    event->ignore();
    hide();
}

// ---- commands ---------------------------------------------------------------------------

void TfrmKestraModule::ckKestraServerClick()
{
    // Checking the box takes the same path as a right click on it. Unchecking sends a disconnect
    // command and leaves the stored settings alone.
    if (ckKestraServer->isChecked())
        ckKestraServerRightClick();
    else
        Link->SendKestraMessage(QStringLiteral("$KESTRASERVER DISCONNECT"));
}

// The right click connects without changing the box, so a connection can be asked for again while
// it is already checked.
void TfrmKestraModule::ckKestraServerRightClick()
{
    // ConnectServer takes no arguments; the address, port and login have to be in the link
    // beforehand.
    syncSettings();
    Link->ConnectServer();
}

void TfrmKestraModule::ckProcessKestraClick()
{
    // The switch is passed on before the thread is ensured, so ProcessKestra is already up to date
    // by then. Clearing the box changes the switch and does not stop the thread here.
    syncSwitches();
    if (ckProcessKestra->isChecked())
        Link->EnsureMessageThread();
}

// Sees the events of the widgets registered in buildControls before they do. Focus events are
// acted on and then passed along, so the fields behave as usual.
bool TfrmKestraModule::eventFilter(QObject* watched, QEvent* event)
{
    // Sending on focus loss means one command for a finished entry instead of one for each key. It
    // goes out even if the text was not changed.
    if (event->type() == QEvent::FocusOut) {
        if (watched == edtKestraServerPort)
            Link->SendKestraMessage(QStringLiteral("$KESTRASERVER PORT ") + edtKestraServerPort->text());
        else if (watched == edtKestraUserName)
            Link->SendKestraMessage(QStringLiteral("$KESTRASERVER USER ") + edtKestraUserName->text());
        else if (watched == edtKestraPassword)
            Link->SendKestraMessage(QStringLiteral("$KESTRASERVER PASSWORD ") + edtKestraPassword->text());
        else if (watched == edtKestraServerAddress || watched == edtKestraServerAddress->lineEdit()) {
            // The typed address joins the list; no command goes out.
            const QString text = edtKestraServerAddress->currentText();
            // Empty text and addresses already listed are not added, so leaving the field
            // repeatedly makes no duplicates.
            if (!text.isEmpty() && edtKestraServerAddress->findText(text) < 0)
                edtKestraServerAddress->addItem(text);
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched == ckKestraServer) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            ckKestraServerRightClick();
            // Returning true keeps the right click from the box. A left click falls through and
            // toggles it in the usual way.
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
    // The form state is written first because the steps after it correct or add to the same
    // section: an unusable place and the password are taken out, then the link's values are put
    // in.
    lv::SaveFormState(this, ini);
    forgetPlaceNeverShown(ini);
    Link->Output->SaveSettings(ini);
    // The password goes to the user-only file, never into the settings file.
    ini.deleteKey(kSection, QStringLiteral("edtKestraPassword"));
    savePassword();
    ini.writeString(kSection, QStringLiteral("DatabaseFilename"), Link->KestraDatabase.FileName());
    // KestraTelemIP, the download address and the checksum have no control in this window, so the
    // form state cannot carry them and they are written by name.
    ini.writeString(kSection, QStringLiteral("KestraMainIP"), Link->KestraMainIP);
    ini.writeString(kSection, QStringLiteral("KestraTelemIP"), Link->KestraTelemIP);
    ini.writeString(kSection, QStringLiteral("KestraBridgeDownloadURL"), KestraBridgeDownloadURL);
    ini.writeString(kSection, QStringLiteral("KestraBridgeSHA256"), KestraBridgeSHA256);
    ini.updateFile();
}

// Has to be called after the form state is written, since it deletes the place keys that this
// writing puts there.
void TfrmKestraModule::forgetPlaceNeverShown(lv::IniFile& ini) const
{
    // A window never shown reports the desktop's corner and a default size:
    // kept, they would open it there, too small for its pages, at its first
    // showing of a later start. Without them it gets a first place and its
    // pages' size as any new window does; a place kept from an earlier start
    // was loaded into the window and is written back unchanged.
    if (m_shown || lv::HasSavedPlace(this))
        return;
    for (const char* key : {"Top", "Left", "Width", "Height"})
        ini.deleteKey(kSection, QString::fromLatin1(key));
}

// With a sender, as from the menu, the user is asked for a file. With null the default name for
// the present time is taken without asking.
void TfrmKestraModule::setSetKestraDatabasefilename(QObject* sender)
{
    QString file = sender ? Link->KestraDatabaseFileName : DefaultKestraDatabaseName(::DatabaseFolder, Link->now());
    if (sender) {
        const std::optional<QString> chosen = OpenFileDialog(QStringLiteral("Set Kestra Database Filename"),
                                                             QStringLiteral("Database|*.abs|All Files|*.*"),
                                                             QStringLiteral(".abs"), file);
        // Cancelling leaves here before the database is closed, so the current one stays in use.
        if (!chosen)
            return;
        file = *chosen;
    }
    // The old database is closed before the name changes, so the link never holds one file open
    // under another file's name.
    Link->KestraDatabase.Close();
    Link->KestraDatabaseFileName = file;
    QString error;
    // A failure is shown but does not end the method: the chosen name stays in the link and is
    // saved below.
    if (!Link->OpenKestraDatabase(&error))
        lv::ShowMessage(error, lv::MessageKind::Error, this);
    if (SettingsFileName.isEmpty())
        return;
    lv::IniFile ini(SettingsFileName);
    lv::SaveFormStateToIniFile(this, ini);
    forgetPlaceNeverShown(ini);
    // Written after the window's state, which rewrites the section.
    ini.writeString(kSection, QStringLiteral("DatabaseFilename"), file);
    // The form state includes the password box, so its key is removed here as in SaveSettings. The
    // password file itself is not touched.
    ini.deleteKey(kSection, QStringLiteral("edtKestraPassword"));
    ini.updateFile();
}

void TfrmKestraModule::RefreshDataSets()
{
    // These are only requests. New entries arrive later through the link's ListsChanged signal,
    // which runs DataSetsChanged.
    Link->SendKestraMessage(QStringLiteral("$REFRESH EVENT"));
    Link->SendKestraMessage(QStringLiteral("$REFRESH RUN"));
}

// Adds entries that are not yet listed and removes none, so the user's selection and the order
// stay. If the list shows A and B and the link now holds B and C, it shows A, B and C afterwards.
void TfrmKestraModule::DataSetsChanged()
{
    for (const QString& entry : std::as_const(Link->DataSetList)) {
        if (lstDataSets->findItems(entry, Qt::MatchExactly).isEmpty())
            lstDataSets->addItem(entry);
    }
}

// ---- the program's hooks ----------------------------------------------------------------

void InstallKestraBridge()
{
    // An existing window is reused, so the program has at most one bridge window through this
    // hook.
    KestraBridgeHooks.Create = [] {
        if (!frmKestraModule)
            frmKestraModule = new TfrmKestraModule();
        if (Shell())
            Shell()->displayTick().add(frmKestraModule);
    };
    KestraBridgeHooks.Destroy = [] {
        // The window leaves the display tick before it is deleted, or the tick would keep a
        // pointer to a dead object. Deleting a null pointer does nothing, so no test is needed for
        // that.
        if (Shell() && frmKestraModule)
            Shell()->displayTick().remove(frmKestraModule);
        delete frmKestraModule.data();
    };
    // The hooks can be called at any time; without a window they answer false.
    KestraBridgeHooks.Active = [] { return frmKestraModule && frmKestraModule->Link->Active; };
    KestraBridgeHooks.Connected = [] {
        // Asks about bridge 1 only, the one belonging to the first address row.
        return frmKestraModule && frmKestraModule->Link->Connected(1);
    };
    KestraBridgeHooks.SaveSettings = [] {
        if (frmKestraModule)
            frmKestraModule->SaveSettings();
    };
    // The map checks the lines as it does the feed's: through the change notice.
    BridgeHost.ValidateTrack = [](const QString& control, const QString& pit) {
        // DefineKestraTrack calls this after a rebuild. Without a shell there is no display tick
        // to take the notice, so the request is dropped.
        if (!Shell())
            return;
        // A notice of its own, carrying only the validation flag and the two line names. An empty
        // pit name is passed on as it is.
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
        // closeEvent merely hides the window, so show brings back the same one with its state.
        // Raising and activating it also helps when it is open behind others.
        frmKestraModule->show();
        frmKestraModule->raise();
        frmKestraModule->activateWindow();
    });
}
