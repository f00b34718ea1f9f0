#pragma once
// A real HTTP server on 127.0.0.1 (port chosen by the system) that answers
// each path with a canned response: a file, an error status, an error page
// sent with status 200, or a body cut off before its announced length. It runs
// on its own thread, so blocking clients can be tested from the test thread.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace lvtest {

class CannedHttpServer
{
public:
    CannedHttpServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~CannedHttpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    bool ok() const { return m_port != 0; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // `path` as the request line carries it (percent-encoded).
    void file(const QByteArray& path, const QByteArray& body) { set(path, response("200 OK", body, body.size())); }
    void status(const QByteArray& path, const char* status, const QByteArray& body)
    {
        set(path, response(status, body, body.size()));
    }
    // Announces the whole body but closes the connection after `sent` bytes.
    void cut(const QByteArray& path, const QByteArray& body, qsizetype sent)
    {
        set(path, response("200 OK", body.left(sent), body.size()));
    }

    QStringList requests()
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    static QByteArray response(const char* status, const QByteArray& body, qsizetype announced)
    {
        return QByteArray("HTTP/1.0 ") + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + QByteArray::number(announced) + "\r\nConnection: close\r\n\r\n" + body;
    }

    void set(const QByteArray& path, const QByteArray& raw)
    {
        QMutexLocker lock(&m_mutex);
        m_responses.insert(path, raw);
    }

    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray request;
            char buffer[4096];
            for (int i = 0; i < 100 && !request.contains("\r\n\r\n") && request.size() < 65536; ++i) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            // "GET /path HTTP/1.0"
            const QByteArray path = request.split(' ').value(1);
            QByteArray raw;
            {
                QMutexLocker lock(&m_mutex);
                m_requests.append(QString::fromLatin1(path));
                raw = m_responses.value(path, response("404 Not Found", "<html>Not found</html>", 22));
            }
            for (qsizetype off = 0; off < raw.size();) {
                const ssize_t n = ::send(client, raw.constData() + off, size_t(raw.size() - off), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                off += n;
            }
            ::close(client);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    QMutex m_mutex;
    QHash<QByteArray, QByteArray> m_responses;
    QStringList m_requests;
};

} // namespace lvtest
