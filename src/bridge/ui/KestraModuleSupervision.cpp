// The bridge window's supervising side: the status timer that keeps the
// connections, the message thread and the output servers as their boxes say
// and shows the counters; the password file; installing and configuring the
// bridge program; the message thread's menu items.
#include "bridge/ui/KestraModuleWindow.h"

#include "bridge/BridgeText.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "platform/Download.h"
#include "platform/Zip.h"
#include "platform/ui/Dialogs.h"
#include "util/IniFile.h"
#include "util/NumberText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QString kSection = QStringLiteral("frmKestraModule");
const QString kPasswordKey = QStringLiteral("edtKestraPassword");
const QString kBridgeExe = QStringLiteral("ovixKestraBridge.exe");
const QString kTelemetryExe = QStringLiteral("ovixKestraBridge-Telemetry.exe");
const QString kSupport = QStringLiteral("Lapvane support");

// A whole number with thousands separators.
QString thousands(qint64 value)
{
    QString digits = QString::number(value < 0 ? -value : value);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString percent(int32_t count, int32_t total)
{
    return thousands(qint64(RoundHalfEven(double(count) / double(total) * 100.0)));
}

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
    hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// ---- status timer -----------------------------------------------------------------------

void TfrmKestraModule::tmrStatusTimer()
{
    const double t = now();
    const bool connected1 = KestraBridgeClient->state() == QAbstractSocket::ConnectedState;
    // The main window makes the session database when it is first shown; before that no retry.
    const bool session = dbSession != nullptr;
    // 1.
    if (!ckKestraBridge->isChecked()) {
        tmrStatus->setInterval(5000);
        Active = false;
    }
    // 2.
    if (session && ckKestraBridge->isChecked() && !connected1) {
        Active = false;
        if (++KestraBridgeClientTag > 5)
            toggleKestraBridge();
    } else if (ckKestraBridge->isChecked() && (t - LastMessageTimestamp) * 86400.0 > 5.0) {
        Active = false;
    }
    // 3.
    if (session && ckKestraBridge2->isChecked() && KestraBridgeClient2->state() != QAbstractSocket::ConnectedState) {
        if (++KestraBridgeClient2Tag > 5)
            toggleKestraBridge2();
    }
    // 4.
    if (Output)
        Output->ApplyServerSwitches();
    // 5.
    const bool active = MessageThreadActive();
    QString text = active ? QStringLiteral("Kestra Module - Thread active. Loop Enabled.")
                          : QStringLiteral("Kestra Module - Thread not active. Loop Enabled.");
    if (!active) {
        bool waiting = false;
        {
            QMutexLocker lock(&streamcriticalsection);
            waiting = !instream.isEmpty();
        }
        if (waiting)
            StartMessageThread();
    }
    // 6.
    if (!mainThread.load())
        text += QStringLiteral("(MultiThreaded)");
    setWindowTitle(text + (overrideRun.load() ? QStringLiteral(" Viewing RunId:") : QStringLiteral(" Active RunId:"))
                   + QString::number(activeRunId.load()));
    // 7.
    grpDatasets->setTitle(QStringLiteral("Datasets (") + QString::number(DataSetList.size()) + QLatin1Char(')'));
    // 8.
    if (ckDisplayKestraLog->isChecked() && !lastKestramessage.isEmpty())
        mmoKestraBridgeMessage->setPlainText(QString::fromUtf8(lastKestramessage));
    // 9.
    StatusPanels.at(0)->setText(QString::number(incount));
    if (streamcriticalsection.tryLock()) {
        const qsizetype waiting = instream.size();
        streamcriticalsection.unlock();
        StatusPanels.at(1)->setText(thousands(waiting) + QLatin1Char('/') + thousands(inbytes));
    } else {
        StatusPanels.at(1)->setText(QString::number(inbytes));
    }
    // 10.
    const QString& name = LastCollectionName;
    QString progress = name;
    if (name == QLatin1String("SectionTime") && SectionTimesTotal >= 1)
        progress = name + QLatin1Char('(') + percent(SectionTimesCount, SectionTimesTotal) + QStringLiteral("% ")
            + QString::number(SectionTimesCount) + QLatin1Char('/') + QString::number(SectionTimesTotal) + QLatin1Char(')');
    else if (name == QLatin1String("LineCrossing") && LineCrossingsTotal >= 1)
        progress = name + QLatin1Char('(') + percent(LineCrossingsCount, LineCrossingsTotal) + QStringLiteral("% ")
            + QString::number(LineCrossingsCount) + QLatin1Char('/') + QString::number(LineCrossingsTotal) + QLatin1Char(')');
    else if (name == QLatin1String("Weather") && WeatherTotal >= 1)
        progress = name + QLatin1Char('(') + QString::number(WeatherCount) + QLatin1Char('/') + QString::number(WeatherTotal)
            + QLatin1Char(' ') + QString::number(qint64(RoundHalfEven(double(WeatherCount) / WeatherTotal * 100.0)))
            + QStringLiteral("%)");
    else if (name == QLatin1String("Lap") && LapTotal >= 1)
        progress = name + QLatin1Char('(') + QString::number(qint64(RoundHalfEven(double(LapCount) / LapTotal * 100.0)))
            + QStringLiteral("% ") + QString::number(LapCount) + QLatin1Char('/') + QString::number(LapTotal) + QLatin1Char(')');
    StatusPanels.at(2)->setText(progress);
    // 11.
    if (!ckProcessKestra->isChecked())
        ClearInstream();
    // 12.
    DataSetsChanged();
    // 13.
    if (isVisible() && RefreshResultsTable) {
        if (auto* autoRefresh = findChild<QCheckBox*>(QStringLiteral("ckAutoRefresh")); autoRefresh && autoRefresh->isChecked())
            RefreshResultsTable();
    }
    // 14.
    if (Output)
        Output->UpdateBanners(t);
}

// ---- the password file ------------------------------------------------------------------

QString TfrmKestraModule::PasswordFileName()
{
    const QString base = ::SettingsBaseName.isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/lapvane")
        : ::SettingsBaseName;
    return base + QStringLiteral("_kestra.config");
}

void TfrmKestraModule::loadPassword(lv::IniFile& ini)
{
    // An older settings file kept the password as typed: it moves to the user-only file once.
    if (ini.valueExists(kSection, kPasswordKey)) {
        edtKestraPassword->setText(ini.readString(kSection, kPasswordKey, QString()));
        savePassword();
        ini.deleteKey(kSection, kPasswordKey);
        ini.updateFile();
        return;
    }
    if (QFileInfo::exists(PasswordFileName())) {
        const lv::IniFile secret(PasswordFileName());
        edtKestraPassword->setText(secret.readString(kSection, kPasswordKey, edtKestraPassword->text()));
    }
}

void TfrmKestraModule::savePassword()
{
    const QString file = PasswordFileName();
    if (edtKestraPassword->text().isEmpty() && !QFileInfo::exists(file))
        return;
    // Made readable by the user alone before anything is written into it.
    if (!QFileInfo::exists(file)) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return;
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    lv::IniFile secret(file);
    secret.writeString(kSection, kPasswordKey, edtKestraPassword->text());
    secret.updateFile();
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// ---- installing and configuring the bridge program --------------------------------------

void TfrmKestraModule::InstallovixKestraBridge()
{
    // 1.
    tmrStatus->stop();
    for (QTcpSocket* socket : {KestraBridgeClient, KestraBridgeClient2})
        sendLine(socket, QStringLiteral("$QUIT"));
    // The line leaves before the boxes close the connections; a bridge that
    // takes nothing in holds the installation up for two seconds at most.
    QElapsedTimer waited;
    waited.start();
    for (QTcpSocket* socket : {KestraBridgeClient, KestraBridgeClient2}) {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0
               && waited.elapsed() < 2000)
            socket->waitForBytesWritten(int(2000 - waited.elapsed()));
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState && waited.elapsed() < 2000)
                socket->waitForDisconnected(int(2000 - waited.elapsed()));
        }
    }
    ckKestraBridge->setChecked(false);
    ckKestraBridge2->setChecked(false);
    const QString failed = QStringLiteral("ovixKestraBridge.exe not installed. Could not downloaded archive. Please contact ")
        + kSupport + QStringLiteral(" for assistance.");
    // 2. Downloaded beside, checked against its checksum, and only then unpacked.
    bool installed = false;
    {
        QTemporaryDir downloads;
        const QString expected = KestraBridgeSHA256.trimmed().toLower();
        if (downloads.isValid() && !KestraBridgeDownloadURL.isEmpty()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const lv::DownloadResult r = lv::DownloadUpdateFile(KestraBridgeDownloadURL, QString(), downloads.path() + QLatin1Char('/'));
            QApplication::restoreOverrideCursor();
            if (!r.ok) {
                DebugLog(QStringLiteral("--- ERROR Install ovixKestraBridge: ") + r.httpError);
            } else if (!isSha256Hex(expected) || fileSha256(r.file) != expected) {
                DebugLog(QStringLiteral("--- ERROR Install ovixKestraBridge: the archive does not match KestraBridgeSHA256; refused"));
                lv::ShowMessage(QStringLiteral("ovixKestraBridge.exe not installed. The downloaded archive does not match its SHA-256 checksum (setting KestraBridgeSHA256). Please contact ")
                                    + kSupport + QStringLiteral(" for assistance."),
                                lv::MessageKind::Error, this);
                tmrStatus->start();
                return;
            } else {
                QString why;
                installed = lv::ExtractUpdateArchive(r.file, BridgeProgramFolder, &why);
                if (!installed)
                    DebugLog(QStringLiteral("--- ERROR Install ovixKestraBridge: ") + why);
            }
        }
    }
    if (installed) {
        // 3.
        mnuConfigureKestraBridgeClick();
        const QString exe = BridgeProgramFolder + kBridgeExe;
        if (QFileInfo::exists(exe)) {
            const QString copy = BridgeProgramFolder + kTelemetryExe;
            QFile::remove(copy);
            QFile::copy(exe, copy);
        } else {
            lv::ShowMessage(QStringLiteral("ovixKestraBridge.exe not installed. Could not find ovixKestraBridge.exe in downloaded archive. Please contact ")
                                + kSupport + QStringLiteral(" for assistance."),
                            lv::MessageKind::Error, this);
        }
    } else {
        // 4.
        lv::ShowMessage(failed, lv::MessageKind::Error, this);
    }
    // 5.
    tmrStatus->start();
}

void TfrmKestraModule::mnuConfigureKestraBridgeClick()
{
    const QString caption = QStringLiteral("Configure Kestra Server Settings");
    edtKestraServerAddress->setEditText(InputBox(caption, QStringLiteral("Kestra Main IP Address"), edtKestraServerAddress->currentText()));
    edtKestraServerPort->setText(InputBox(caption, QStringLiteral("Kestra Port Number"), edtKestraServerPort->text()));
    KestraTelemIP = InputBox(caption, QStringLiteral("Kestra Telemetry Server IP Address"), KestraTelemIP);
    edtKestraUserName->setText(InputBox(caption, QStringLiteral("Kestra User Name"), edtKestraUserName->text()));
    edtKestraPassword->setText(PasswordBox(caption, QStringLiteral("Kestra Password"), edtKestraPassword->text()));
    SaveSettings();
}

// ---- the message thread's items ---------------------------------------------------------

void TfrmKestraModule::mnuMultiThreadClick()
{
    mainThread = !mnuMultiThread->isChecked();
    // A running pass moves to the new mode at once.
    if (MessageThreadActive())
        StartMessageThread();
}

void TfrmKestraModule::mnuResetKestraMessageThreadClick()
{
    if (MessageThreadActive()) {
        StopMessageThread();
        setWindowTitle(MessageThreadActive() ? QStringLiteral("Kestra Bridge Message Thread stop error.")
                                             : QStringLiteral("Kestra Bridge Message Thread stopped."));
    }
    mainThread = !mnuMultiThread->isChecked();
    StartMessageThread();
    setWindowTitle(MessageThreadActive() ? QStringLiteral("Kestra Bridge Message Thread started.")
                                         : QStringLiteral("Kestra Bridge Message Thread start error."));
}

void TfrmKestraModule::edtKestraServerAddressKeyUp(QComboBox* box, int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (RefreshObject)
            RefreshObject(box->currentText());
        return;
    }
    if (key == Qt::Key_Delete && (modifiers & Qt::ControlModifier)) {
        const int i = box->findText(box->currentText());
        if (i >= 0)
            box->removeItem(i);
        box->setEditText(QString());
    }
}
