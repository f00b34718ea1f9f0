/*
 * Fetches a small version file over HTTP, compares its version with the running program's,
 * downloads the update it names and puts that in place of the executable. The usual path is
 * CheckUpdate, DownloadUpdate, then btnInstallUpdateClick, each leaving what the next needs in
 * updateversion, updateurl, updatesha256 and downloadpath. Transfers go through request, which
 * runs them on a worker thread while a nested event loop keeps the dialog alive; m_busy makes
 * those three steps return at once meanwhile. The SHA256 checksum from the version file is
 * compared after the download and again before installing. Outcomes are written to the dialog's
 * log box.
 */
#include "util/ui/Updater.h"

#include "platform/Download.h"
#include "platform/Install.h"
#include "platform/Url.h"
#include "platform/Zip.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/WindowHelpers.h"
#include "util/IniFile.h"
#include "util/SystemInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <thread>

#ifndef LAPVANE_UPDATE_SERVER
#define LAPVANE_UPDATE_SERVER ""
#endif

namespace lv {

namespace {

// A version file is a few lines; anything much larger is not one.
constexpr qint64 kVersionFileLimit = 64 * 1024;
// The largest update the program accepts.
constexpr qint64 kUpdateLimit = qint64(1) << 30;

// One string shared by the whole program, set up on first use and handed out by reference, so that
// setUpdateServer can write through it.
QString& serverSetting()
{
    static QString server = QStringLiteral(LAPVANE_UPDATE_SERVER);
    return server;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QString versionField(const QStringList& lines, const QString& label)
{
    const QString prefix = label + QStringLiteral(" = ");
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// A SHA-256 digest has 32 bytes, two hex digits each, hence 64 characters. An empty or cut-off
// value fails on its length before a character is looked at.
bool isSha256Hex(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return false;
    }
    return true;
}

// Lower-case hex digest, read from the open file rather than loaded whole. A file that cannot be
// opened or read gives an empty string, which can never equal a checksum that passed isSha256Hex.
QString fileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// Gives -1 when a is older than b, 1 when it is newer and 0 when they are equal. Parts are
// compared from the left and the first difference decides, so later parts are then not looked at.
// A part that is not a number, such as an empty text or "N/A", gives no answer at all.
std::optional<int> compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.trimmed().split(u'.');
    const QStringList pb = b.trimmed().split(u'.');
    const qsizetype n = std::max<qsizetype>(4, std::max(pa.size(), pb.size()));
    for (qsizetype i = 0; i < n; ++i) {
        bool okA = true;
        bool okB = true;
        const qlonglong x = i < pa.size() ? pa.at(i).trimmed().toLongLong(&okA) : 0;
        const qlonglong y = i < pb.size() ? pb.at(i).trimmed().toLongLong(&okB) : 0;
        if (!okA || !okB)
            return std::nullopt;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QString TOvixUpdater::updateServer()
{
    return serverSetting();
}

// Must be called before a dialog is created to affect it: FormCreate fills checkurl from the
// server in the constructor, and buildCheckUrl is not run again while checkurl holds a text.
void TOvixUpdater::setUpdateServer(const QString& url)
{
    serverSetting() = url;
}

TOvixUpdater::TOvixUpdater(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OvixUpdater"));
    setWindowTitle(QStringLiteral("OvixUpdater"));
    lv::resizeWindow(this, QSize(645, 368));
    auto* grid = new QGridLayout(this);
    labApplication = label(this, "labApplication", QStringLiteral("Application"));
    labTitle = label(this, "labTitle", QStringLiteral("Title"));
    labExecute = label(this, "labExecute", QStringLiteral("Executable"));
    labVersion = label(this, "labVersion", QStringLiteral("Version"));
    labDeveloperLabel = label(this, "labDeveloperLabel", QStringLiteral("Developer"));
    labCopyrightLabel = label(this, "labCopyrightLabel", QStringLiteral("Copyright"));
    labApplicationName = label(this, "labApplicationName", QStringLiteral("N/A"));
    labApplicationTItle = label(this, "labApplicationTItle", QStringLiteral("N/A"));
    labApplicationExe = label(this, "labApplicationExe", QStringLiteral("N/A"));
    labApplicationVersion = label(this, "labApplicationVersion", QStringLiteral("N/A"));
    labDeveloper = label(this, "labDeveloper", QStringLiteral("N/A"));
    labCopyright = label(this, "labCopyright", QStringLiteral("N/A"));
    QLabel* left[] = {labApplication, labTitle, labExecute, labVersion, labDeveloperLabel, labCopyrightLabel};
    QLabel* right[] = {labApplicationName, labApplicationTItle, labApplicationExe, labApplicationVersion, labDeveloper, labCopyright};
    // Captions and values are paired by their position in the two arrays, so both must keep the
    // same order and length.
    for (int i = 0; i < 6; ++i) {
        grid->addWidget(left[i], i, 0);
        grid->addWidget(right[i], i, 1, 1, 3);
    }
    labConnectionState = label(this, "labConnectionState", QStringLiteral("Connection"));
    labConnectionState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(labConnectionState, 6, 0, 1, 4);
    btnCheckUpdate = new QPushButton(QStringLiteral("Check Update"), this);
    btnCheckUpdate->setObjectName(QStringLiteral("btnCheckUpdate"));
    btnDownloadUpdate = new QPushButton(QStringLiteral("Download"), this);
    btnDownloadUpdate->setObjectName(QStringLiteral("btnDownloadUpdate"));
    btnDownloadUpdate->setEnabled(false);
    btnInstallUpdate = new QPushButton(QStringLiteral("Install Update"), this);
    btnInstallUpdate->setObjectName(QStringLiteral("btnInstallUpdate"));
    btnInstallUpdate->setEnabled(false);
    grid->addWidget(btnCheckUpdate, 7, 1);
    grid->addWidget(btnDownloadUpdate, 7, 2);
    grid->addWidget(btnInstallUpdate, 7, 3);
    mmoUpdate = new QPlainTextEdit(this);
    mmoUpdate->setObjectName(QStringLiteral("mmoUpdate"));
    mmoUpdate->setReadOnly(true);
    mmoUpdate->setMinimumSize(619, 200);
    grid->addWidget(mmoUpdate, 8, 0, 1, 4);
    tmrUpdate = new QTimer(this);
    tmrUpdate->setObjectName(QStringLiteral("tmrUpdate"));
    // The interval is only set here; the timer starts when the dialog is first shown.
    tmrUpdate->setInterval(1000);
    connect(tmrUpdate, &QTimer::timeout, this, [this] { tmrUpdateTimer(); });
    connect(btnCheckUpdate, &QPushButton::clicked, this, [this] { CheckUpdate(); });
    connect(btnDownloadUpdate, &QPushButton::clicked, this, [this] { DownloadUpdate(); });
    connect(btnInstallUpdate, &QPushButton::clicked, this, [this] { btnInstallUpdateClick(); });

    // The paths and the two functions below are members so that they can be replaced after
    // construction. executablePath has to be set before FormCreate, because showVersionFields
    // falls back to its file name.
    executablePath = QCoreApplication::applicationFilePath();
    cachePath = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    startProgram = [](const QString& program, const QStringList& arguments, const QString& folder) {
        return QProcess::startDetached(program, arguments, folder);
    };
    // exit(), not quit(): closing must not run the windows' closing handlers.
    terminateApplication = [] { QCoreApplication::exit(0); };
    FormCreate();
}

TOvixUpdater::~TOvixUpdater() = default;

// Fills the labels and currentversion from the program's version information. currentversion is
// the value that is compared and sent to the server, while the label is for display and is
// reworded by CheckUpdate.
void TOvixUpdater::showVersionFields()
{
    QStringList info;
    GetVersionInfoStrings(info);
    labApplicationName->setText(versionField(info, QStringLiteral("Product Name")));
    labApplicationTItle->setText(versionField(info, QStringLiteral("Description")));
    QString exe = versionField(info, QStringLiteral("Original File Name"));
    if (exe.isEmpty())
        exe = QFileInfo(executablePath).fileName();
    labApplicationExe->setText(exe);
    labApplicationVersion->setText(versionField(info, QStringLiteral("File Version")));
    labDeveloper->setText(versionField(info, QStringLiteral("Company Name")));
    labCopyright->setText(versionField(info, QStringLiteral("Copyright")));
    currentversion = versionField(info, QStringLiteral("File Version")).trimmed();
    setWindowTitle(QStringLiteral("About: ") + labApplicationName->text() + QStringLiteral(" version ") + currentversion);
}

// Derives the address of the version file from the executable's name: for "app.exe" it is
// "updates/app.txt" below the server. The slash is added only to a server that is set and lacks
// one.
void TOvixUpdater::buildCheckUrl()
{
    // "N/A" is the text the constructor gives the label, so it marks version fields that have not
    // been read yet.
    if (labApplicationExe->text() == QLatin1String("N/A"))
        showVersionFields();
    QString server = updateServer();
    if (!server.isEmpty() && !server.endsWith(u'/'))
        server += u'/';
    checkurl = (server + QStringLiteral("updates/") + changeFileExt(labApplicationExe->text(), QStringLiteral(".txt"))).trimmed();
}

// Called at the end of the constructor, since it needs the labels, the timer and the log box to
// exist already. A checkurl that is already set is kept.
void TOvixUpdater::FormCreate()
{
    tmrUpdate->stop();
    showVersionFields();
    if (checkurl.isEmpty())
        buildCheckUrl();
    log(QStringLiteral("Your IP Addresses:"));
    const QStringList addresses = GetLocalIPAddresses();
    for (const QString& a : addresses)
        log(a);
}

void TOvixUpdater::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Changing a window flag hides a visible window in Qt, so it has to be shown again. That calls
    // showEvent a second time, but the flag is then already set, nothing is hidden and the nesting
    // ends.
    if (!isVisible())
        show();
    raise();
    showVersionFields();
    tmrUpdate->start();
}

// Shows the logical DPI in the title for one second, then puts the caption back.
void TOvixUpdater::mouseDoubleClickEvent(QMouseEvent* event)
{
    QDialog::mouseDoubleClickEvent(event);
    const QString caption = windowTitle();
    setWindowTitle(QStringLiteral("Form Pixels Per Inch: ") + QString::number(logicalDpiX()));
    QPointer<TOvixUpdater> self(this);
    QTimer::singleShot(1000, this, [self, caption] {
        if (self)
            self->setWindowTitle(caption);
    });
}

void TOvixUpdater::log(const QString& line)
{
    mmoUpdate->appendPlainText(line);
}

// An empty log gives a list with one empty string, not an empty list.
QStringList TOvixUpdater::logLines() const
{
    return mmoUpdate->toPlainText().split(u'\n');
}

void TOvixUpdater::fail(const QString& message)
{
    log(message);
    ShowMessage(message, MessageKind::Error, this);
}

// Makes downloadpath ready for plain joining with a file name: the default folder when none is
// set, and a closing slash. Calling it again changes nothing, so each step that uses the path
// calls it first.
void TOvixUpdater::completeDownloadPath()
{
    if (downloadpath.isEmpty())
        downloadpath = downloadsFolder();
    if (!downloadpath.endsWith(u'/'))
        downloadpath += u'/';
}

// Downloads url into file and returns only when the transfer has ended, although the dialog goes
// on handling events meanwhile. Callers test m_busy beforehand, because a button can be clicked
// during the wait. When the file cannot be opened it returns with that error before m_busy or
// m_state change.
HttpResult TOvixUpdater::request(const QString& url, const QString& file, qint64 limit, bool showProgress)
{
    HttpResult result;
    QFile sink(file);
    if (!sink.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.error = sink.errorString();
        return result;
    }
    m_busy = true;
    m_state = HttpState::WaitingHeader;
    QEventLoop loop;
    QPointer<TOvixUpdater> self(this);
    // Handed to the transfer on the worker thread, so it must not touch widgets itself. Display
    // work is queued to the application object and runs on its thread, with p copied and the
    // dialog held by a QPointer in case it is gone by then.
    const HttpProgressFn progress = [self, limit, showProgress](const HttpProgress& p) {
        if (showProgress) {
            QMetaObject::invokeMethod(qApp, [self, p] {
                if (!self)
                    return;
                self->m_state = HttpState::BodyReceived;
                self->bytesin = p.received;
                if (p.contentLength >= 0)
                    self->bytestotal = p.contentLength;
                // Without a known length only the byte count is shown. With one, 512 of 2048 bytes
                // reads "512/2048 (25.00%)"; testing for 0 first also keeps the division valid.
                if (self->bytestotal <= 0) {
                    self->labConnectionState->setText(QStringLiteral("Downloading Update:") + QString::number(self->bytesin));
                } else {
                    self->labConnectionState->setText(QStringLiteral("Downloading Update:") + QString::number(p.received)
                                                      + u'/' + QString::number(self->bytestotal) + QStringLiteral(" (")
                                                      + QString::number(double(p.received) / double(self->bytestotal) * 100.0, 'f', 2)
                                                      + QStringLiteral("%)"));
                }
            }, Qt::QueuedConnection);
        }
        // Where the size limit is applied: the answer turns false as soon as more than limit bytes
        // have arrived. Exactly limit bytes are still accepted.
        return p.received <= limit;
    };
    std::thread worker([&] {
        result = httpGet(url, sink, HttpOptions{}, progress);
        // Queued rather than called directly, so the loop still ends if the transfer finishes
        // before exec has started. The worker refers to locals of this method, which is why it is
        // joined before they are read or go out of scope.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // Progress notes still queued belong to this transfer.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    sink.close();
    if (!result.ok && result.bytes > limit)
        result.error = QStringLiteral("the answer is larger than %1 bytes").arg(limit);
    // Set only after the queued progress notes have run, since each of them sets BodyReceived and
    // would otherwise leave the state there after the transfer.
    m_state = HttpState::Ready;
    m_busy = false;
    return result;
}

// Asks the server for the version file and takes the version, date, URL and checksum from it.
// Failures are logged without a message box, and the return value is void, so callers judge the
// result by updateversion.
void TOvixUpdater::CheckUpdate()
{
    if (m_busy)
        return;
    if (checkurl.isEmpty())
        buildCheckUrl();
    completeDownloadPath();
    const QString v = currentversion.trimmed();
    // The running version is sent in either case; computer and user names are added only with
    // SendMachineInfo. The values are encoded so that characters such as "&" cannot split the
    // query.
    QString query = QStringLiteral("?version=") + UrlEncodeQueryValue(v);
    if (SendMachineInfo) {
        query = QStringLiteral("?machine=") + UrlEncodeQueryValue(GetComputerNameText()) + QStringLiteral("&user=")
            + UrlEncodeQueryValue(GetUserNameText()) + QStringLiteral("&version=") + UrlEncodeQueryValue(v);
        // The registration request carries nothing but the names; without them it is not sent.
        const QString registerUrl = ExtractUrlPath(checkurl, QStringLiteral("/")) + QStringLiteral("Register/") + query;
        QDir().mkpath(cachePath);
        const QString scratch = cachePath + QStringLiteral("/register.tmp");
        // The answer's body is not used, so it goes to a scratch file that is removed afterwards.
        // A failed registration is logged and the version check goes on.
        if (!request(registerUrl, scratch, kVersionFileLimit, false).ok)
            log(QStringLiteral("Could not register version info: ") + registerUrl);
        QFile::remove(scratch);
    }

    log(QStringLiteral("Connecting to server: ") + checkurl);
    QDir().mkpath(cachePath);
    const QString versionFile = cachePath + u'/' + ExtractUrlFileName(checkurl, QStringLiteral("/"));
    const QString versionUrl = checkurl + query;
    if (!request(versionUrl, versionFile, kVersionFileLimit, false).ok) {
        // A failed transfer may have left part of a file, which must not stay behind as a version
        // file.
        QFile::remove(versionFile);
        log(QStringLiteral("Could not reach update server: ") + versionUrl);
        return;
    }
    if (!QFileInfo::exists(versionFile)) {
        log(versionFile + QStringLiteral(" not found."));
        return;
    }
    const IniFile ini(versionFile);
    const QString section = QStringLiteral("Updater");
    updateversion = ini.readString(section, QStringLiteral("Version"), QStringLiteral("N/A"));
    // An answer without a Version entry is treated as a failed check. Its text replaces the log so
    // that the user can see what the server sent, and "N/A" stays in updateversion, which
    // compareVersions cannot read as a number.
    if (updateversion == QLatin1String("N/A")) {
        QFile f(versionFile);
        mmoUpdate->setPlainText(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(kVersionFileLimit)) : QString());
        log(QStringLiteral("Connection to Server failed. Update Information not available. Please try again later."));
        return;
    }
    log(QStringLiteral("Version=") + updateversion);
    const QString dateText = ini.readString(section, QStringLiteral("date"));
    updatedate = QDate::fromString(dateText.trimmed(), QStringLiteral("M/d/yyyy"));
    // A readable date is logged with two-digit month and day, so 3/7 becomes 03/07; any other text
    // is logged as it came.
    log(QStringLiteral("Updated ") + (updatedate.isValid() ? updatedate.toString(QStringLiteral("MM/dd/yyyy")) : dateText));
    log(QStringLiteral("URL:") + ini.readString(section, QStringLiteral("URL"), QStringLiteral("N/A")));
    updateurl = ini.readString(section, QStringLiteral("URL")).trimmed();
    // Lower case because verifyDownload compares it as text with the lower-case digest from
    // fileSha256.
    updatesha256 = ini.readString(section, QStringLiteral("SHA256")).trimmed().toLower();
    // Depends on the URL alone, not on the version order, so the current version can be downloaded
    // again.
    btnDownloadUpdate->setEnabled(!updateurl.isEmpty());

    // Numbers, not texts: 1.2.10.0 is newer than 1.2.9.0.
    const std::optional<int> order = compareVersions(currentversion, updateversion);
    QPalette buttonPalette = btnDownloadUpdate->palette();
    QPalette labelPalette = labApplicationVersion->palette();
    if (order && *order < 0) {
        buttonPalette.setColor(QPalette::ButtonText, Qt::darkGreen);
        // NeedUpdate can run this on a dialog that is not shown, where there is no focus to move.
        if (isVisible())
            btnDownloadUpdate->setFocus();
        labApplicationVersion->setText(QStringLiteral("Current: ") + currentversion + QStringLiteral(". New version available: ")
                                       + updateversion + u'.');
        labelPalette.setColor(QPalette::WindowText, Qt::red);
    } else {
        buttonPalette.setColor(QPalette::ButtonText, Qt::black);
        labApplicationVersion->setText(QStringLiteral("Current: ") + currentversion + QStringLiteral(" is up to date (")
                                       + updateversion + QStringLiteral(")."));
        labelPalette.setColor(QPalette::WindowText, Qt::black);
    }
    btnDownloadUpdate->setPalette(buttonPalette);
    labApplicationVersion->setPalette(labelPalette);
}

// Runs a full check and waits for it. While no version has been read, updateversion is not a
// number, the comparison gives no answer and the result is false.
bool TOvixUpdater::NeedUpdate()
{
    CheckUpdate();
    const std::optional<int> order = compareVersions(currentversion, updateversion);
    return order && *order < 0;
}

// Tests the form of the checksum before hashing, so a missing one is reported as missing and not
// as a mismatch. Either failure is logged, shown to the user and returned as false.
bool TOvixUpdater::verifyDownload(const QString& file)
{
    if (!isSha256Hex(updatesha256)) {
        fail(QStringLiteral("The update cannot be verified: the version file gives no SHA256 checksum. The update is refused."));
        return false;
    }
    if (fileSha256(file) != updatesha256) {
        fail(QStringLiteral("*** The update ") + QFileInfo(file).fileName()
             + QStringLiteral(" does not match the SHA256 checksum of the version file. The update is refused."));
        return false;
    }
    return true;
}

void TOvixUpdater::DownloadUpdate()
{
    if (m_busy || updateurl.isEmpty())
        return;
    if (!isSha256Hex(updatesha256)) {
        // An update that cannot be checked is not even fetched.
        fail(QStringLiteral("The update cannot be verified: the version file gives no SHA256 checksum. The update is refused."));
        btnInstallUpdate->setEnabled(false);
        return;
    }
    const QString n = ExtractUrlFileName(updateurl, QStringLiteral("/"));
    // The name is appended to downloadpath, so it has to be a plain file name: a separator or ".."
    // would lead out of that folder.
    if (n.isEmpty() || n.contains(u'/') || n.contains(u'\\') || n == QLatin1String("..")) {
        fail(QStringLiteral("The update URL names no file: ") + updateurl);
        return;
    }
    completeDownloadPath();
    QDir().mkpath(downloadpath);
    // The transfer goes to a ".tmp" name, "app.zip" to "app.tmp", and gets its real name only
    // after the checksum matched.
    const QString t = downloadpath + changeFileExt(n, QStringLiteral(".tmp"));
    if (QFileInfo::exists(t) && !QFile::remove(t))
        ShowMessage(QStringLiteral("Could not download file. Please restart the software and try again."), MessageKind::Warning, this);
    log(QStringLiteral("Downloading ") + updateurl + QStringLiteral(" to ") + downloadpath + n);
    // Cleared so that the progress text does not use the total of an earlier download when the
    // server sends no length.
    bytesin = 0;
    bytestotal = 0;
    const HttpResult http = request(updateurl, t, kUpdateLimit, true);
    if (!http.ok) {
        // The temporary file stays; the finished name is never given to a failed transfer.
        fail(QStringLiteral("*** Download failed: ") + http.error);
        btnInstallUpdate->setEnabled(false);
        return;
    }
    if (!verifyDownload(t)) {
        QFile::remove(t);
        btnInstallUpdate->setEnabled(false);
        return;
    }
    QStringList messages;
    moveDownloadIntoPlace(t, downloadpath + n, messages, QStringLiteral("Could not delete previous update file "));
    for (const QString& m : messages)
        ShowMessage(m, MessageKind::Warning, this);
    log(QStringLiteral("Update ") + n + QStringLiteral(" downloaded, ") + QString::number(bytesin) + QStringLiteral(" bytes to ")
        + downloadpath);
    if (QFileInfo::exists(downloadpath + n)) {
        btnInstallUpdate->setEnabled(true);
        log(QStringLiteral("Update downloaded and ready to install."));
        log(QStringLiteral("Please click Install Update to complete the installation."));
        btnInstallUpdate->setFocus();
    } else {
        btnInstallUpdate->setEnabled(false);
    }
}

// Shows the state that request keeps in m_state. BodyReceived is set only by transfers that show
// progress.
void TOvixUpdater::tmrUpdateTimer()
{
    switch (m_state) {
    case HttpState::Ready:
        labConnectionState->setText(QStringLiteral("Ready              "));
        break;
    case HttpState::WaitingHeader:
        labConnectionState->setText(QStringLiteral("WaitingHeader      "));
        break;
    case HttpState::BodyReceived:
        // The progress of the body is shown as it arrives.
        break;
    }
}

// Checks the downloaded file, unpacks it if it is a zip, moves the running executable to a backup
// name, gives its old name to the new file and restarts. Until the backup step it can stop without
// having touched the installed program.
void TOvixUpdater::btnInstallUpdateClick()
{
    if (m_busy)
        return;
    const QFileInfo exe(executablePath);
    const QString e = exe.absoluteFilePath();
    QString n = ExtractUrlFileName(updateurl, QStringLiteral("/"));
    completeDownloadPath();
    const QString d = downloadpath;
    log(QStringLiteral("Installing ") + n);
    // The file on disk is checked again: it may have changed since the download.
    if (!verifyDownload(d + n))
        return;

    if (QFileInfo(n).suffix() == QLatin1String("zip")) {
        log(QStringLiteral("Decompressing ") + n);
        QList<ZipEntryInfo> entries;
        QString error;
        if (!listZipEntries(d + n, entries, &error)) {
            fail(error);
            return;
        }
        // The program file of the archive: the running executable's name, or an ".exe".
        QString program;
        // The first entry that fits either condition is taken, so the order of the archive decides
        // when it holds several programs. Only the part after the last slash is compared.
        for (const ZipEntryInfo& entry : entries) {
            const QString name = entry.name.mid(entry.name.lastIndexOf(u'/') + 1);
            if (!entry.isDirectory
                && (name.compare(exe.fileName(), Qt::CaseInsensitive) == 0 || name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))) {
                program = entry.name;
                break;
            }
        }
        if (!ExtractUpdateArchive(d + n, d, &error)) {
            fail(error);
            return;
        }
        // With no program in the archive n stays the archive's own name, which the name comparison
        // below then turns away.
        if (!program.isEmpty())
            n = program;
    }

    // Compared without regard to case, so "App.exe" and "APP.EXE" count as the same program.
    if (n.toUpper() != exe.fileName().toUpper()) {
        // Another program's file is left where it is: nothing downloaded is handed to the system to open.
        ShowMessage(QStringLiteral("Different filename: ") + n + QStringLiteral("<>") + exe.fileName() + QStringLiteral(" (")
                        + e + u')',
                    MessageKind::Warning, this);
        log(QStringLiteral("Update ") + n + QStringLiteral(" is not ") + exe.fileName() + QStringLiteral(" and is not started."));
        return;
    }

    log(QStringLiteral("Updating ") + n);
    const QString b = versionedBackupName(e, currentversion);
    // QFile::rename does not overwrite an existing file, so an older backup of the same version
    // has to go first. If it cannot be removed the installation stops with the executable still in
    // place.
    if (QFileInfo::exists(b)) {
        if (QFile::remove(b)) {
            log(QStringLiteral("Previous version backup found. Delete backup file: ") + b);
        } else {
            log(QStringLiteral("*** Previous version backup found. Delete backup file: ") + b + QStringLiteral(" failed."));
            ShowMessage(QStringLiteral("*** Unable to delete previous backup: ") + b + QStringLiteral(" Please delete file and try again."),
                        MessageKind::Error, this);
            return;
        }
    }
    const QString movedText = QStringLiteral("Previous version found. Rename previous version to backup file from: ") + e
        + QStringLiteral(" to ") + b;
    // Must come before the next rename, for the same reason: the new file can take the name e only
    // once the old one has left it.
    if (QFile::rename(e, b))
        log(movedText);
    else
        log(QStringLiteral("*** ") + movedText + QStringLiteral(" failed."));

    const QString renameText = QStringLiteral("Rename downloaded file from: ") + d + n + QStringLiteral(" to ") + e;
    if (QFile::rename(d + n, e)) {
        // A downloaded or unpacked file may lack the execute bits on Unix systems; they are added
        // to the permissions it already has.
        QFile::setPermissions(e, QFile::permissions(e) | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
        log(renameText + QStringLiteral(". Update software."));
    } else {
        log(QStringLiteral("*** ") + renameText + QStringLiteral(" failed."));
        log(QStringLiteral("Please Run As administrator to update the software."));
    }

    if (QFileInfo::exists(e)) {
        log(QStringLiteral("Restarting Application"));
        // The new process is started detached, so that it outlives this one, and before the exit
        // below. Both functions may be empty, in which case that step is left out.
        if (startProgram)
            startProgram(e, {QStringLiteral("-UPDATING")}, exe.absolutePath());
        log(QStringLiteral("If this window does not close within 30 seconds, please close the program manually."));
        if (terminateApplication)
            terminateApplication();
        return;
    }
    log(QStringLiteral("Updated file (") + e + QStringLiteral(" not found. Revert back to previous version."));
    // Reached only when nothing stands at e, so the name is free and the backup can take it back.
    QFile::rename(b, e);
    log(QStringLiteral("Please try again with Run As Administrator."));
}

} // namespace lv
