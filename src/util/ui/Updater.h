#pragma once

// The About box and self-updater: asks the update server for the version file
// of this program, downloads the offered update, checks it against the
// SHA-256 the version file gives, puts it in place of the running executable
// and restarts the program.

#include <QDate>
#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace lv {

struct HttpResult;

// Compares two versions of dot-separated numbers piece by piece, a missing
// piece counting 0: −1, 0 or 1; nothing when either is not such a version.
std::optional<int> compareVersions(const QString& a, const QString& b);

class TOvixUpdater : public QDialog
{
    Q_OBJECT

public:
    explicit TOvixUpdater(QWidget* parent = nullptr);
    ~TOvixUpdater() override;

    // The update server (its "updates/" folder lies below it); empty means the
    // build names none.
    static QString updateServer();
    static void setUpdateServer(const QString& url);

    // Checks for an update and tells whether the offered version is newer.
    bool NeedUpdate();

    void CheckUpdate();
    void DownloadUpdate();
    void btnInstallUpdateClick();
    void tmrUpdateTimer();

    QStringList logLines() const;

    // Read (and `checkurl` rewritten) by the main window.
    QString checkurl;
    QString currentversion;
    QString updateversion;
    QDate updatedate;
    QString updateurl;
    QString updatesha256;
    QString downloadpath;
    qint64 bytesin = 0;
    qint64 bytestotal = 0;

    // Whether the requests may carry this computer's and user's names (off
    // unless the user allows it in the settings).
    bool SendMachineInfo = false;

    // What the installation acts on; the running program unless set otherwise.
    QString executablePath;
    QString cachePath; // where the version file is kept
    std::function<bool(const QString& program, const QStringList& arguments, const QString& folder)> startProgram;
    std::function<void()> terminateApplication;

    QLabel* labApplication;
    QLabel* labTitle;
    QLabel* labExecute;
    QLabel* labVersion;
    QLabel* labDeveloperLabel;
    QLabel* labCopyrightLabel;
    QLabel* labApplicationName;
    QLabel* labApplicationTItle;
    QLabel* labApplicationExe;
    QLabel* labApplicationVersion;
    QLabel* labDeveloper;
    QLabel* labCopyright;
    QLabel* labConnectionState;
    QPushButton* btnCheckUpdate;
    QPushButton* btnDownloadUpdate;
    QPushButton* btnInstallUpdate;
    QPlainTextEdit* mmoUpdate;
    QTimer* tmrUpdate;

protected:
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void FormCreate();
    void showVersionFields();
    void buildCheckUrl();
    void completeDownloadPath();
    void log(const QString& line);
    void fail(const QString& message);
    // Runs one GET on a worker thread while the window stays live.
    HttpResult request(const QString& url, const QString& file, qint64 limit, bool showProgress);
    bool verifyDownload(const QString& file);

    enum class HttpState { Ready, WaitingHeader, BodyReceived };
    HttpState m_state = HttpState::Ready;
    bool m_busy = false;
};

} // namespace lv
