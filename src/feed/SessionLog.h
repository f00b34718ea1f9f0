#pragma once
// The session log: every feed line as received, plus the program's marker and
// comment lines. The input thread writes received lines and markers, the
// user-interface thread opens, closes and comments; one lock keeps the lines
// whole and in order.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>

class TSessionLog {
public:
    // The texts of the marker lines.
    static constexpr const char* StartLog = "Start Log";
    static constexpr const char* Connected = "Connected";
    static constexpr const char* Closed = "Closed";
    static constexpr const char* ResetIdle = "Reset Input Connection (idle)";

    ~TSessionLog();

    // Opens the file for appending when it exists (returns true with created =
    // false), else creates it (created = true). False when it cannot be opened.
    bool Open(const QString& path, bool* created = nullptr);
    void Close();
    bool IsOpen() const;
    QString FileName() const;

    // Received feed text, written byte for byte (it carries its own CR LF).
    void WriteRaw(QByteArrayView bytes);
    // One line of the program's own; CR LF is added.
    void WriteLine(const QString& text);
    // Cuts the log off before the line that holds `record` (its text without
    // CR LF) and returns what followed, that line first: the last such line
    // with at least `after` bytes behind it, looked for among the last
    // `within` bytes. Empty, and the log as it was, when there is none.
    QByteArray TakeTailFrom(QByteArrayView record, qint64 after, qint64 within);
    // The "$V" marker line with the session code last given to SetSessionCode.
    void WriteMarker(const QString& text, const QString& address, const QString& port);
    // The session code the marker lines carry (set on the thread that owns the
    // session record, read by the input thread).
    void SetSessionCode(const QString& code);

    static QString MarkerLine(const QString& sessionCode, const QString& text, const QString& address,
                              const QString& port);

private:
    mutable QMutex m_lock;
    QFile m_file;
    QString m_sessionCode;
};

// The program's identity as the log lines show it.
struct TFeedLogIdentity {
    static QString Title();       // the application title
    static QString Version();     // the program version text
    static QString Stamp();       // date and time in the user's locale format
    static QString Stamp(const QDateTime& at);
    static QString IsoStamp();    // "yyyy-mm-dd hh:nn:ss"
};

struct TSessionInfo;

// The session log's file name (without folder) for the current session, or
// for the names and code given. atClose: a session code "new" counts as none.
QString SessionLogFileName(bool atClose = false);
QString SessionLogFileName(const TSessionInfo& s, bool atClose = false);
// The file name of the log between sessions.
QString IntersessionLogFileName();
