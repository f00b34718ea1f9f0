// The bridge window's supervising side: the password file; installing and
// configuring the bridge program; the message thread's menu items.
#include "bridge/ui/KestraModuleWindow.h"

#include "model/Globals.h"
#include "platform/Download.h"
#include "platform/Zip.h"
#include "platform/ui/Dialogs.h"
#include "util/IniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QString kSection = QStringLiteral("frmKestraModule");
// This is also the object name of the password box, and SaveSettings deletes the same key from the
// settings file after the form state is written.
const QString kPasswordKey = QStringLiteral("edtKestraPassword");
const QString kBridgeExe = QStringLiteral("ovixKestraBridge.exe");
const QString kTelemetryExe = QStringLiteral("ovixKestraBridge-Telemetry.exe");
const QString kSupport = QStringLiteral("Lapvane support");

// Accepts lower-case letters only, so the caller lowers the setting first. Demanding 64 characters
// also rules out an empty checksum, which would otherwise equal the empty text fileSha256 returns
// for a file it cannot open.
bool isSha256Hex(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && !(c >= u'a' && c <= u'f'))
            return false;
    }
    return true;
}

QString fileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes from the open file to its end, so the archive need not be loaded as one block by this
    // code.
    hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// ---- the password file ------------------------------------------------------------------

QString TfrmKestraModule::PasswordFileName()
{
    // A base name of "/data/lapvane" gives "/data/lapvane_kestra.config". Without one the file
    // lies beside the executable.
    const QString base = ::SettingsBaseName.isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/lapvane")
        : ::SettingsBaseName;
    return base + QStringLiteral("_kestra.config");
}

void TfrmKestraModule::loadPassword(lv::IniFile& ini)
{
    // An older settings file kept the password as typed: it moves to the user-only file once.
    if (ini.valueExists(kSection, kPasswordKey)) {
        // A password found in the settings file wins over the one in the password file and
        // replaces it there.
        edtKestraPassword->setText(ini.readString(kSection, kPasswordKey, QString()));
        savePassword();
        ini.deleteKey(kSection, kPasswordKey);
        ini.updateFile();
        return;
    }
    if (QFileInfo::exists(PasswordFileName())) {
        const lv::IniFile secret(PasswordFileName());
        // The box's present text is the fallback, so a password file without the key changes
        // nothing.
        edtKestraPassword->setText(secret.readString(kSection, kPasswordKey, edtKestraPassword->text()));
    }
}

void TfrmKestraModule::savePassword()
{
    const QString file = PasswordFileName();
    // An empty password creates no file. If the file exists the empty text is still written, so
    // clearing the box also clears the stored password.
    if (edtKestraPassword->text().isEmpty() && !QFileInfo::exists(file))
        return;
    // Made readable by the user alone before anything is written into it.
    if (!QFileInfo::exists(file)) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return;
    }
    // Covers a file that already existed with wider rights. The call is repeated after the write,
    // so the rights hold even if writing replaced the file.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    lv::IniFile secret(file);
    secret.writeString(kSection, kPasswordKey, edtKestraPassword->text());
    secret.updateFile();
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// ---- installing and configuring the bridge program --------------------------------------

void TfrmKestraModule::InstallovixKestraBridge()
{
    // The running bridges quit and their boxes go off before the new program comes.
    Link->tmrStatus->stop();
    // The status timer is already stopped, because it is what connects a bridge marked as on. Both
    // ways out of this method start it again, and a new early return must do so too.
    Link->QuitBridges();
    // Clearing a checked box runs its toggled handler, which hands the new state to the link and
    // toggles that bridge.
    ckKestraBridge->setChecked(false);
    ckKestraBridge2->setChecked(false);
    const QString failed = QStringLiteral("ovixKestraBridge.exe not installed. Could not downloaded archive. Please contact ")
        + kSupport + QStringLiteral(" for assistance.");
    // Downloaded beside, checked against its checksum, and only then unpacked.
    bool installed = false;
    {
        // The folder and the archive in it are deleted when this block ends, so unpacking has to
        // happen inside it.
        QTemporaryDir downloads;
        const QString expected = KestraBridgeSHA256.trimmed().toLower();
        // Without a download address nothing is tried, installed stays false and the general
        // failure message is shown at the end.
        if (downloads.isValid() && !KestraBridgeDownloadURL.isEmpty()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const lv::DownloadResult r = lv::DownloadUpdateFile(KestraBridgeDownloadURL, QString(), downloads.path() + QLatin1Char('/'));
            QApplication::restoreOverrideCursor();
            if (!r.ok) {
                Link->DebugLog(QStringLiteral("--- ERROR Install ovixKestraBridge: ") + r.httpError);
            } else if (!isSha256Hex(expected) || fileSha256(r.file) != expected) {
                Link->DebugLog(QStringLiteral("--- ERROR Install ovixKestraBridge: the archive does not match KestraBridgeSHA256; refused"));
                lv::ShowMessage(QStringLiteral("ovixKestraBridge.exe not installed. The downloaded archive does not match its SHA-256 checksum (setting KestraBridgeSHA256). Please contact ")
                                    + kSupport + QStringLiteral(" for assistance."),
                                lv::MessageKind::Error, this);
                // Returns here because the user has already been told the particular reason; going
                // on would show the general message as well.
                Link->tmrStatus->start();
                return;
            } else {
                QString why;
                installed = lv::ExtractUpdateArchive(r.file, Link->BridgeProgramFolder, &why);
                if (!installed)
                    Link->DebugLog(QStringLiteral("--- ERROR Install ovixKestraBridge: ") + why);
            }
        }
    }
    if (installed) {
        // The new program asks for the server settings, and the telemetry bridge is a copy of it.
        mnuConfigureKestraBridgeClick();
        // The file name is appended directly, so BridgeProgramFolder must end with a separator.
        const QString exe = Link->BridgeProgramFolder + kBridgeExe;
        if (QFileInfo::exists(exe)) {
            const QString copy = Link->BridgeProgramFolder + kTelemetryExe;
            // QFile::copy does not overwrite an existing file, so an earlier telemetry copy has to
            // go first.
            QFile::remove(copy);
            QFile::copy(exe, copy);
        } else {
            lv::ShowMessage(QStringLiteral("ovixKestraBridge.exe not installed. Could not find ovixKestraBridge.exe in downloaded archive. Please contact ")
                                + kSupport + QStringLiteral(" for assistance."),
                            lv::MessageKind::Error, this);
        }
    } else {
        lv::ShowMessage(failed, lv::MessageKind::Error, this);
    }
    Link->tmrStatus->start();
}

// Cancelling a prompt gives back the old text, so that value stays and the next prompt still
// appears. Changed boxes reach the link through their change handlers; the telemetry address has
// no box and is set on the link directly. Saving comes last to store all the answers together.
void TfrmKestraModule::mnuConfigureKestraBridgeClick()
{
    const QString caption = QStringLiteral("Configure Kestra Server Settings");
    edtKestraServerAddress->setEditText(InputBox(caption, QStringLiteral("Kestra Main IP Address"), edtKestraServerAddress->currentText()));
    edtKestraServerPort->setText(InputBox(caption, QStringLiteral("Kestra Port Number"), edtKestraServerPort->text()));
    Link->KestraTelemIP = InputBox(caption, QStringLiteral("Kestra Telemetry Server IP Address"), Link->KestraTelemIP);
    edtKestraUserName->setText(InputBox(caption, QStringLiteral("Kestra User Name"), edtKestraUserName->text()));
    edtKestraPassword->setText(PasswordBox(caption, QStringLiteral("Kestra Password"), edtKestraPassword->text()));
    SaveSettings();
}

// ---- the message thread's items ---------------------------------------------------------

void TfrmKestraModule::mnuMultiThreadClick()
{
    // The two flags are opposites: MultiThread checked means mainThread is false.
    Link->mainThread = !mnuMultiThread->isChecked();
    // A running pass moves to the new mode at once.
    if (Link->MessageThreadActive())
        Link->StartMessageThread();
}

void TfrmKestraModule::mnuResetKestraMessageThreadClick()
{
    if (Link->MessageThreadActive()) {
        Link->StopMessageThread();
        setWindowTitle(Link->MessageThreadActive() ? QStringLiteral("Kestra Bridge Message Thread stop error.")
                                             : QStringLiteral("Kestra Bridge Message Thread stopped."));
    }
    // The mode is read again before the start, which is tried whatever came of the stop. The title
    // set below replaces the stop's title, so the one left standing tells about the start.
    Link->mainThread = !mnuMultiThread->isChecked();
    Link->StartMessageThread();
    setWindowTitle(Link->MessageThreadActive() ? QStringLiteral("Kestra Bridge Message Thread started.")
                                         : QStringLiteral("Kestra Bridge Message Thread start error."));
}

void TfrmKestraModule::edtKestraServerAddressKeyUp(QComboBox* box, int key, Qt::KeyboardModifiers modifiers)
{
    // Enter passes the text to RefreshObject, if one is set, and leaves the list alone.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (RefreshObject)
            RefreshObject(box->currentText());
        return;
    }
    if (key == Qt::Key_Delete && (modifiers & Qt::ControlModifier)) {
        // Text that was typed but never joined the list has no index; then only the edit field is
        // emptied.
        const int i = box->findText(box->currentText());
        if (i >= 0)
            box->removeItem(i);
        box->setEditText(QString());
    }
}
