// The main window's commands on files: replay files (Load File, Play Until,
// Jump To, Disable DB), session and telemetry files, the session database,
// entry lists and the diagnostic package. The work is done by the feed
// library; here are the dialogs, the menu state and the announcements.

#include "main/MainWindow.h"

#include "feed/EntryListDownload.h"
#include "feed/FeedGlobals.h"
#include "feed/InputThread.h"
#include "feed/LogUpload.h"
#include "feed/Replay.h"
#include "feed/SessionFiles.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/ProgressRun.h"
#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QMessageBox>

namespace {

const QString kReplayFilter = QStringLiteral("Replay Files (*.log *.txt);;Zipped Files (*.zip);;All Files (*.*)");
// The telemetry dialogs use this filter as well, so the dialog itself does not tell a session file
// from a telemetry file.
const QString kSessionFilter = QStringLiteral("Session File (*.bin);;All Files (*.*)");

} // namespace

// Returns no value when the user cancels, and callers test for just that. A function set in
// Dialogs.OpenFile takes the place of the whole dialog, and its answer is passed on unchanged.
std::optional<QString> TfrmMain::askOpenFile(const QString& title, const QString& filter, const QString& file)
{
    if (Dialogs.OpenFile)
        return Dialogs.OpenFile(title, filter, file);
    const QString f = lv::GetOpenFileName(this, title, file, filter);
    // The dialog reports a cancel as an empty name. It becomes nullopt here, so that callers need
    // only one test.
    return f.isEmpty() ? std::nullopt : std::optional<QString>(f);
}

// Works like askOpenFile, but also completes a name typed without a suffix. An empty defaultSuffix
// leaves the name as it was chosen.
std::optional<QString> TfrmMain::askSaveFile(const QString& title, const QString& filter, const QString& file,
                                             const QString& defaultSuffix)
{
    std::optional<QString> chosen;
    if (Dialogs.SaveFile) {
        chosen = Dialogs.SaveFile(title, filter, file);
    } else {
        lv::FileDialog dialog(this, title, file, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    // This covers both branches, because Dialogs.SaveFile is never told the suffix. With "bin",
    // the name "race" becomes "race.bin", while "race.dat" already has a suffix and stays as it
    // is.
    if (chosen && !defaultSuffix.isEmpty() && QFileInfo(*chosen).suffix().isEmpty())
        *chosen += QLatin1Char('.') + defaultSuffix;
    return chosen;
}

void TfrmMain::addAnnouncements(const QStringList& texts)
{
    for (const QString& text : texts)
        AddAnnouncement(text);
}

// ---- Replay ---------------------------------------------------------------------------

void TfrmMain::LoadFile()
{
    // The services are created on first use. Replay is only created once there is a FeedProcessor,
    // so it can still be null after this call.
    createFeedServices();
    if (!Replay)
        return;
    // Only an archive without a replay file leads to another round. A cancel leaves the method
    // before the live connection, the database flag or the window title is touched.
    for (;;) {
        const std::optional<QString> chosen = askOpenFile(QStringLiteral("Open Replay File"), kReplayFilter, PlaybackPath);
        if (!chosen)
            return;
        const TReplay::OpenResult result = Replay->Open(*chosen);
        if (result == TReplay::OpenResult::NoReplayEntry)
            continue; // an archive without a replay file: ask again
        // Open has worked out the folder. The slash at the end marks the value as a folder, and
        // the next Open dialog is given it as its starting place.
        PlaybackPath = Replay->PlaybackPath + QLatin1Char('/');
        // Done before the result is tested: the menu items follow Replay->IsOpen(), which a failed
        // attempt may have changed too.
        syncReplayItems();
        if (result != TReplay::OpenResult::Opened)
            return;
        break;
    }
    // The replayed lines are the only input: the live connection ends.
    if (m_menu.checked(QStringLiteral("mnuConnecttoTimingScoring"))) {
        // The item is unchecked before the handler is called, so the menu already says "not
        // connected" when ConnectToTimingScoring runs.
        m_menu.setChecked(QStringLiteral("mnuConnecttoTimingScoring"), false);
        ConnectToTimingScoring(m_menu.item(QStringLiteral("mnuConnecttoTimingScoring")));
    }
    LogToDatabase = true;
    setWindowTitle(TReplay::WindowCaption(QApplication::applicationName(), true));
}

void TfrmMain::SetReplayStopPoint()
{
    // The menu item is disabled while no file is open, but Replay stays null until the feed
    // services have been created, so both conditions are tested here.
    if (!Replay || !Replay->IsOpen())
        return;
    const QString prompt = QStringLiteral("Enter the Elapsed Time (h:mm:ss), Time of Day (TOD=h:mm:ss), Lap (n), or flag "
                                          "('G','Y','K','R','C') to pause replay.");
    const QString text = Replay->StopPointText();
    // Cancelling gives the default text, which is then read like an answer.
    Replay->SetStopPoint(askText(QStringLiteral("Set Replay Stop Point"), prompt, text).value_or(text));
}

// Shares its default text with SetReplayStopPoint, and treats a cancelled question the same way:
// the default text goes to Replay->JumpTo as if it had been typed.
void TfrmMain::JumpTo()
{
    if (!Replay || !Replay->IsOpen())
        return;
    const QString prompt = QStringLiteral("Enter the Elapsed Time (h:mm:ss), Time of Day (TOD=h:mm:ss), or flag "
                                          "('G','Y','K','R','C') to start replay.\r\nNOTE: Jump To ignores any data skipped.");
    const QString text = Replay->StopPointText();
    // Read again from the menu just before the jump, because mnuDisableDBClick can pass the
    // setting on only when a Replay already exists.
    Replay->DisableDB = m_menu.checked(QStringLiteral("mnuDisableDB"));
    Replay->JumpTo(askText(QStringLiteral("Jump to Point"), prompt, text).value_or(text));
    // A jump can change the state of the replay, and the Play item shows that state in its caption
    // and check mark.
    syncReplayItems();
}

// Keeps two flags with opposite meanings in step: a checked item gives DisableDB true and
// LogToDatabase false. LogToDatabase is set even when there is no Replay yet.
void TfrmMain::mnuDisableDBClick()
{
    const bool disable = m_menu.checked(QStringLiteral("mnuDisableDB"));
    if (Replay)
        Replay->DisableDB = disable;
    LogToDatabase = !disable;
}

// ---- session and telemetry files ----------------------------------------------------------

void TfrmMain::SaveSessionStream(QObject* sender)
{
    QString fileName;
    // The sender is used only for its identity. The menu item asks for a name; any other caller
    // gets the name from SessionFileNameAtClose, without a question.
    if (sender == m_menu.item(QStringLiteral("mnuSaveStream"))) {
        const std::optional<QString> chosen =
            askSaveFile(QStringLiteral("Save Session"), kSessionFilter, SessionFileDefaultName(), QStringLiteral("bin"));
        if (!chosen)
            return;
        fileName = *chosen;
    } else {
        fileName = SessionFileNameAtClose();
    }
    const TSessionFileResult result = SaveSessionFile(fileName, FeedProcessor);
    addAnnouncements(result.Announcements);
    lstAnnouncements->scrollToTop();
}

void TfrmMain::LoadSessionStream()
{
    const std::optional<QString> chosen =
        askOpenFile(QStringLiteral("Load Session"), kSessionFilter, SessionFileDefaultName());
    if (!chosen)
        return;
    setWindowTitle(QStringLiteral("Load Session"));
    const TSessionFileResult result = LoadSessionFile(*chosen);
    addAnnouncements(result.Announcements);
    if (!result.Error.isEmpty())
        lv::ShowMessage(result.Error, lv::MessageKind::Error, this);
    // SessionLoaded rebuilds the running orders and resets the displays, so it runs only after a
    // successful load. The "Get Session" client ends in the same method, which keeps both ways of
    // loading alike.
    if (result.Ok)
        SessionLoaded();
}

void TfrmMain::mnuSaveTelemetryClick()
{
    // The empty suffix means that askSaveFile adds nothing: the file gets exactly the name that
    // was chosen.
    const std::optional<QString> chosen = askSaveFile(QStringLiteral("Save Telemetry"), kSessionFilter, QString(), QString());
    if (!chosen)
        return;
    addAnnouncements(SaveTelemetryFile(*chosen, m_menu.checked(QStringLiteral("mnuLogTelemetry"))).Announcements);
    lstAnnouncements->scrollToTop();
}

void TfrmMain::mnuLoadTelemetryClick()
{
    const std::optional<QString> chosen = askOpenFile(QStringLiteral("Load Telemetry"), kSessionFilter, QString());
    if (!chosen)
        return;
    const TSessionFileResult result = LoadTelemetryFile(*chosen);
    addAnnouncements(result.Announcements);
    if (!result.Error.isEmpty())
        lv::ShowMessage(result.Error, lv::MessageKind::Error, this);
    setTeamCar();
}

// ---- the session database ---------------------------------------------------------------

void TfrmMain::NewDatabase()
{
    NewSessionDatabase(FeedProcessor);
}

void TfrmMain::mnuNewWeatherClick()
{
    NewWeatherTable();
}

void TfrmMain::mnuCopyDatabaseClick()
{
    const QString proposed = CopyDatabaseProposedName();
    const std::optional<QString> chosen = askSaveFile(QStringLiteral("Save Session Database"),
                                                      QStringLiteral("Database (*.abs);;All Files (*.*)"), proposed,
                                                      QStringLiteral("abs"));
    if (!chosen)
        return;
    // Handles waiting events, such as the repaint of the area the dialog covered, before the copy
    // starts.
    QCoreApplication::processEvents();
    const TSessionFileResult result = CopySessionDatabase(*chosen, FeedProcessor);
    addAnnouncements(result.Announcements);
    // A failed copy is told in the announcement list, not in a message box as a failed session
    // load is. A failure without an error text adds no line here.
    if (!result.Ok && !result.Error.isEmpty())
        AddAnnouncement(result.Error);
}

void TfrmMain::mnuCreateTimeCardtableClick()
{
    CreateTimeCardTable();
}

// The leading :: in the body is essential: the plain name would find this method first, and it
// would call itself without end.
void TfrmMain::PopulateLapData()
{
    ::PopulateLapData();
}

// ---- entry lists and log packaging ----------------------------------------------------------

void TfrmMain::GetEntryList()
{
    ::GetEntryList(EntryListServer(), [this](const QString& text) { InsertAnnouncement(text); });
}

void TfrmMain::SaveEntryList()
{
    const std::optional<QString> chosen = askSaveFile(QStringLiteral("Open Entry List"),
                                                      QStringLiteral("EntryList (*.txt);;All Files (*.*)"),
                                                      ::ProgramFolder, QStringLiteral("txt"));
    if (!chosen)
        return;
    // The :: selects the library's function, since this method's own name hides it inside the
    // class. A false result means the file was not written.
    if (!::SaveEntryList(*chosen))
        lv::ShowMessage(QStringLiteral("Could not write ") + *chosen, lv::MessageKind::Error, this);
}

void TfrmMain::mnuUploadLogfileClick()
{
    // An empty name means there is no log to send, so the user is told and no upload is started.
    if (SessionLogName.isEmpty()) {
        lv::ShowMessage(QString::fromLatin1(NoLogfileToUploadText), lv::MessageKind::Information, this);
        return;
    }
    TLogUploadContext context;
    context.Announce = [this](const QString& text) { AddAnnouncement(text); };
    UploadLogPackage(SessionLogName, false, context);
}

// Puts the window's dialogs and announcements into a context of callbacks, then hands over to the
// library function of the same name. That function does the packing and uses the callbacks to ask,
// report and run long work.
void TfrmMain::PackageAndSendFiles()
{
    TPackageContext context;
    context.Announce = [this](const QString& text) { AddAnnouncement(text); };
    context.AskYesNo = [this](const QString& text) { return lv::ConfirmYesNo(text, this); };
    context.ShowMessage = [this](const QString& text) { lv::ShowMessage(text, lv::MessageKind::Information, this); };
    // The window goes on painting and answering while the logs are packed and sent.
    context.RunLong = [this](const QString& label, bool cancellable, const lv::BackgroundJob::Work& work) {
        // The result of the run goes straight back to the library, which gave the label, the work
        // and whether it may be cancelled.
        return lv::RunWithProgress(this, label, cancellable, work);
    };
    context.AskLogFiles = [this](const QString& text) {
        // Created with NoButton so that each button is added by hand and its pointer kept: the
        // answer is found by comparing pointers.
        QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::NoButton, this);
        QAbstractButton* ok = box.addButton(QMessageBox::Ok);
        box.addButton(QMessageBox::Cancel);
        QAbstractButton* ignore = box.addButton(QMessageBox::Ignore);
        QAbstractButton* all = box.addButton(QStringLiteral("All"), QMessageBox::AcceptRole);
        box.exec();
        const QAbstractButton* clicked = box.clickedButton();
        // OK gives the last seven days, Ignore the last day and All every log. Cancel has no test
        // of its own and falls through to None, as does closing the box with Escape. The captions
        // of OK and Ignore don't show this, so the text passed in has to explain it.
        return clicked == ok       ? TLogFileChoice::LastSevenDays
            : clicked == ignore ? TLogFileChoice::LastDay
            : clicked == all    ? TLogFileChoice::All
                                : TLogFileChoice::None;
    };
    ::PackageAndSendFiles(context);
}

// Ties menu items to their handlers by item name, so a name here must match the one the menu uses.
// The handlers capture this window and must not be called after it is gone.
void TfrmMain::connectFileCommands()
{
    m_menu.on("mnuLoadFile", [this] { LoadFile(); });
    m_menu.on("mnuPlayUntil", [this] { SetReplayStopPoint(); });
    m_menu.on("mnuJumpTo", [this] { JumpTo(); });
    m_menu.on("mnuDisableDB", [this] { mnuDisableDBClick(); });
    m_menu.on("mnuRemoteControl", [] {}); // kept for its shortcut; it has no remote to control
    // The action is passed on because SaveSessionStream compares it with the menu item. Without
    // it, the command would save under the automatic name and not ask.
    m_menu.on("mnuSaveStream", [this](QAction* a) { SaveSessionStream(a); });
    m_menu.on("mnuLoadStream", [this] { LoadSessionStream(); });
    m_menu.on("mnuSaveTelemetry", [this] { mnuSaveTelemetryClick(); });
    m_menu.on("mnuLoadTelemetry", [this] { mnuLoadTelemetryClick(); });
    m_menu.on("mnuNewDatabase", [this] { NewDatabase(); });
    m_menu.on("mnuNewWeather", [this] { mnuNewWeatherClick(); });
    m_menu.on("mnuCopyDatabase", [this] { mnuCopyDatabaseClick(); });
    m_menu.on("mnuCreateTimeCardtable", [this] { mnuCreateTimeCardtableClick(); });
    m_menu.on("mnuPopulateLapData", [this] { PopulateLapData(); });
    m_menu.on("mnuRestoreSession", [] {}); // stints and pit stops come back with Load Session
    m_menu.on("mnuGetEntryList", [this] { GetEntryList(); });
    m_menu.on("mnuSaveEntryList", [this] { SaveEntryList(); });
    m_menu.on("mnuUploadLogfile", [this] { mnuUploadLogfileClick(); });
    m_menu.on("mnuPackageFiles", [this] { PackageAndSendFiles(); });
}
