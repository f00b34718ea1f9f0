#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// A text log whose writing never throws and never stops the caller: each line
// goes to the open file (flushed at once) and into a short in-memory tail, so
// diagnostics survive when no file could be opened.
class TTextLog {
public:
    static constexpr int MaxKeptLines = 500;

    TTextLog();
    ~TTextLog();
    TTextLog(TTextLog&&) noexcept;
    TTextLog& operator=(TTextLog&&) noexcept;

    // Opens (appending) or creates the file; false when it cannot be opened,
    // in which case lines are only kept in memory.
    bool open(const QString& fileName, bool append = true);
    void close();
    bool isOpen() const;
    QString fileName() const;

    // Appends one line. False when the file write failed or no file is open;
    // the line is kept in memory either way.
    bool writeLine(const QString& line) noexcept;
    void flush() noexcept;

    // The last lines written (at most MaxKeptLines), oldest first.
    QStringList recentLines() const;
    void clearRecent();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
