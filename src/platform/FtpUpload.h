#pragma once

// A small FTP client over libcurl: log in, put files, quit. TLS is used
// whenever the server offers it (and its certificate is then checked); the
// password goes to the server only and never into a message.

#include <QString>

namespace lv {

struct FtpAccount
{
    QString host;        // "name", "name:port", "[v6-address]:port"
    QString user;
    QString password;
    bool passive = true; // false: the server connects back to us (active mode)
};

// The ftp:// URL of `remoteFile` on `host`. The remote path counts from the
// server's root ("/logs/a.zip"); each part is percent-encoded. Empty when the
// host is not a plain host name or address (with an optional port) or the path
// holds a control character.
QString ftpUrl(const QString& host, const QString& remoteFile);

class FtpClient
{
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connects and logs in; an open connection is closed first. False with
    // `error` set when the server cannot be reached or refuses the login.
    bool connect(const FtpAccount& account, QString* error = nullptr);
    bool isConnected() const { return m_curl != nullptr; }
    QString host() const { return m_host; }

    // Sends the local file to `remoteFile` (from the server's root), replacing
    // a file of that name. False with `error` set when the file cannot be read
    // or the server does not take all of it.
    bool put(const QString& localFile, const QString& remoteFile, QString* error = nullptr);

    // Says goodbye to the server and forgets the login.
    void quit();

    // Seconds allowed for connecting, and for a transfer that stands still.
    void setTimeouts(int connectSeconds, int stallSeconds);

private:
    void* m_curl = nullptr;
    QString m_host;
    int m_connectSeconds = 20;
    int m_stallSeconds = 60;
    char m_errorBuffer[256] = {};
};

} // namespace lv
