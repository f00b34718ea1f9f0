#pragma once
// The live lap CSV: one line per completed lap of every car, appended to a
// file per event, run, session type and day in the log folder while
// "AutoSave CSV" is checked. The lines are pure functions of the model's
// records; the writer only appends.

#include "platform/AppendWriter.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

struct TCompetitorInfo;
struct TSessionInfo;
struct TTrackData;

struct TLiveCsvOptions {
    bool BasicCSV = false;      // "Basic CSV": only S and T sections, no pit sections
    int LiveSectionsDigits = 4; // decimals of the lap speed, at most 3
};

// The column names of a file begun now: "Car", "Driver Name", "Lap", …, the
// sections, "Status", "TOD", the tyre and overtake columns, the weather.
QStringList LiveCSVColumns(const TTrackData& track, const TSessionInfo& session, const TLiveCsvOptions& options);
// The header line of those columns, each in double quotes.
QString LiveCSVHeader(const QStringList& columns);
// The fields of lap k of the car, one per column of LiveCSVColumns.
QStringList CSVFields(const TCompetitorInfo& competitor, int lap, const TSessionInfo& session, const TTrackData& track,
                      const TLiveCsvOptions& options);
// The data line of lap k, fields joined by commas (no line end).
QString CSVLine(const TCompetitorInfo& competitor, int lap, const TSessionInfo& session, const TTrackData& track,
                const TLiveCsvOptions& options);
// The same line appended to line, without a text per field: what the writer
// builds for a file whose columns are those of a file begun now.
void AppendCSVLine(QString& line, const TCompetitorInfo& competitor, int lap, const TSessionInfo& session,
                   const TTrackData& track, const TLiveCsvOptions& options);
// The same lap laid out in a file's own columns: a column the lap has no
// field for stays empty, so a file begun under other sections keeps its shape.
QString CSVLineInColumns(const QStringList& fileColumns, const TCompetitorInfo& competitor, int lap,
                         const TSessionInfo& session, const TTrackData& track, const TLiveCsvOptions& options);
// Log folder + the cleaned "Event-Run_Type_yyyy-mm-dd_live.csv".
QString LiveCSVFileName(const QString& logFolder, const TSessionInfo& session, const QDate& day);

// Appends lap lines to the live CSV files. Each line goes to the file in one
// write of its own, so the file can be read or copied at any time; the file
// stays open between lines (opening it for each of a race's laps cost more
// than the rest of the lap's work) and is opened again when another file is
// due or the file under its name is no longer the one open (deleted, moved).
// The writes run on a thread of their own (the processing pass never waits
// for the disk): a line is in the file a moment after its lap, and a write
// that failed is told at the next lap, whose line goes to the file opened
// afresh.
class TLiveCsvWriter {
public:
    ~TLiveCsvWriter();
    // Told once per file name that cannot be written.
    std::function<void(const QString& text)> Announce;
    // False: each line is written before WriteLiveCSV returns (the plain
    // writer), and a failed write is that lap's answer.
    bool WriteOnThread = true;
    // Closes the file kept open ("AutoSave CSV" unchecked), its lines written.
    void Close();
    // Returns once every line handed over is in its file.
    void Flush();

    // Appends lap k of the car to the day's file of the live session (no
    // day: today's); false when the file could not be written (the lap's
    // line is lost).
    bool WriteLiveCSV(const TCompetitorInfo& competitor, int lap, const QString& logFolder, const TSessionInfo& session,
                      const TTrackData& track, const TLiveCsvOptions& options, const QDate& day = QDate());

private:
    QStringList fileColumns(const QString& fileName, bool& exists);
    // True when the file open is still the file under its name, with its header.
    bool openFileStands() const;

    bool write(const QByteArray& bytes, QString& error);
    QDate today();
    // The file of the day, kept while the session's names stay the same.
    const QString& fileName(const QString& logFolder, const TSessionInfo& session, const QDate& day);
    void announce(const QString& fileName, const QString& error);

    lv::AppendWriter m_writer;
    QFile m_file;          // the file written last, open for appending
    QByteArray m_encodedName;
    quint64 m_device = 0;  // and its identity on disk
    quint64 m_inode = 0;

    QHash<QString, QStringList> m_columns; // the header of each file written to
    QSet<QString> m_failed;                // files already announced

    QDate m_today;
    qint64 m_todayUntil = 0; // when the date is read again (monotonic ms)
    QString m_name;          // the last file name and what it was made of
    QDate m_nameDay;
    QString m_nameFolder, m_nameEvent, m_nameRun, m_nameType;
    QString m_line;          // the line and its bytes, kept for their room
    QByteArray m_bytes;
};
