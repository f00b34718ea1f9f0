#include "main/LiveCsv.h"

#include "model/Records.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"
#include "util/ui/GridExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <sys/stat.h>

namespace {

constexpr double kKmPerMile = 1.609344;
constexpr double kKpaPerInHg = 3.386389;

bool isSectionColumn(const TSectionData& section, const TLiveCsvOptions& options)
{
    if (section.Name == QLatin1String("LAP"))
        return false;
    if (!options.BasicCSV)
        return true;
    const QString& type = section.SectionType;
    return (type.contains(u'S') || type.contains(u'T')) && !type.contains(u'P');
}

bool hasRaceColumns(const TSessionInfo& session)
{
    return session.RunType == QLatin1String("R");
}

double ticksToSeconds(int64_t ticks, const TSessionInfo& session)
{
    return double(ticks) / 1000.0 / double(session.TimeResolution > 0 ? session.TimeResolution : 1);
}

int clockDecimals(const TSessionInfo& session)
{
    return std::clamp(session.NullTime, 0, 9);
}

// A number field: fixed point with the locale's separator. With "," as the
// separator the field is quoted, so the columns stay where the header has them.
QString number(double value, int precision, int decimals)
{
    QString text = FormatFixedSeconds(value, precision, decimals);
    return text.contains(u',') ? lv::CsvField(text) : text;
}

// Quoted as the file has it, with quotes inside doubled.
QString quoted(const QString& text)
{
    QString q = text;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// A field written as it stands (tyre, wind direction): quoted only where a
// comma or quote inside would shift the columns.
QString plain(const QString& text)
{
    return lv::CsvField(text);
}

QString statusText(const TLapTimes& lap, const TTrackData& track)
{
    QString status;
    if (!lap.TrackStatus.isEmpty() && !lap.TrackStatus.startsWith(u'G'))
        status = lap.TrackStatus.left(1);
    bool pit = lap.LapStatus.toUpper() == QLatin1String("IN PIT") || lap.LapStatus == QLatin1String("P");
    const bool pitControlIsControl = track.ControlLine == track.PitControlLine;
    for (const TSectionTimes& s : lap.Sections) {
        if (pit)
            break;
        pit = s.Status.toUpper() == QLatin1String("IN PIT") || (pitControlIsControl && s.Status == QLatin1String("P"));
    }
    if (pit)
        status += u'P';
    return status;
}

QString sectionField(const TLapTimes& lap, int i, const TSectionData& section, const TSessionInfo& session)
{
    const int decimals = clockDecimals(session);
    const int32_t time = i < lap.Sections.length() ? lap.Sections[i].SectionTime : 0;
    const double t = ticksToSeconds(time, session);
    if (time == 0 || t == 3600.0)
        return number(0, 6, decimals);
    if (section.SectionType.contains(u'T') && section.Length > 0) {
        const double length = session.Metric ? section.Length * kKmPerMile : section.Length;
        return number(length * 3600.0 / t, 6, 3);
    }
    return number(t, 6, decimals);
}

} // namespace

QStringList LiveCSVColumns(const TTrackData& track, const TSessionInfo& session, const TLiveCsvOptions& options)
{
    QStringList columns {QStringLiteral("Car"), QStringLiteral("Driver Name"), QStringLiteral("Lap"),
                         QStringLiteral("LapTime"), QStringLiteral("MPH")};
    for (const TSectionData& section : track.Sections) {
        if (isSectionColumn(section, options))
            columns << section.Name;
    }
    columns << QStringLiteral("Status") << QStringLiteral("TOD");
    if (!track.IsOval) {
        columns << QStringLiteral("TIRE");
        if (hasRaceColumns(session))
            columns << QStringLiteral("OT Remain") << QStringLiteral("OT Used");
    }
    columns << QStringLiteral("TrackTemp") << QStringLiteral("AmbTemp") << QStringLiteral("Humidity")
            << QStringLiteral("AtmPressure") << QStringLiteral("WindSpeed") << QStringLiteral("WindDirection");
    return columns;
}

QString LiveCSVHeader(const QStringList& columns)
{
    QStringList fields;
    fields.reserve(columns.size());
    for (const QString& c : columns)
        fields << quoted(c);
    return fields.join(u',');
}

QStringList CSVFields(const TCompetitorInfo& competitor, int k, const TSessionInfo& session, const TTrackData& track,
                      const TLiveCsvOptions& options)
{
    const DynArray<TLapTimes>& laps = competitor.LapTimes;
    static const TLapTimes kNoLap;
    const TLapTimes& lap = laps.isValidIndex(k) ? laps[k] : kNoLap;
    const int decimals = clockDecimals(session);

    QStringList f;
    f.reserve(24);
    f << quoted(competitor.CarNumber) << quoted(competitor.FirstName) << QString::number(k);
    const double lapSeconds = ticksToSeconds(lap.LapTime, session);
    f << number(lapSeconds, 6, decimals);
    if (lapSeconds > 0) {
        const double length = session.Metric ? session.TrackLength * kKmPerMile : session.TrackLength;
        f << number(length * 3600.0 / lapSeconds, 6, std::clamp(options.LiveSectionsDigits, 0, 3));
    } else {
        f << QStringLiteral("\"n/a\"");
    }
    // The lap's sections by position against the track's; a shorter list counts as empty.
    for (int i = 0; i < track.Sections.length(); ++i) {
        const TSectionData& section = track.Sections[i];
        if (isSectionColumn(section, options))
            f << sectionField(lap, i, section, session);
    }
    const QString status = statusText(lap, track);
    f << (status.isEmpty() ? QString() : quoted(status));
    const QString tod = FormatTimeValue(true, decimals,
                                        ticksToSeconds(lap.ElapsedTime + session.StartTime + session.PitWindowTime, session));
    f << (tod.contains(u',') ? lv::CsvField(tod) : tod);
    if (!track.IsOval) {
        f << plain(lap.TireType);
        if (hasRaceColumns(session)) {
            f << QString::number(std::max(0, lap.OTRemain));
            if (k > 0 && laps.isValidIndex(k - 1))
                f << QString::number(std::max(0, laps[k - 1].OTRemain - lap.OTRemain));
            else
                f << QString();
        }
    }
    const auto celsius = [&session](double t) { return session.Metric ? (t - 32.0) * 5.0 / 9.0 : t; };
    f << number(celsius(lap.TrackTemp), 12, 0) << number(celsius(lap.AmbTemp), 12, 0)
      << number(lap.Humidity * 100.0, 12, 0)
      << number(session.Metric ? lap.Pressure * kKpaPerInHg : lap.Pressure, 12, 2)
      << number(session.Metric ? lap.WindSpeed * kKmPerMile : lap.WindSpeed, 12, 0) << plain(lap.WindDirection);
    return f;
}

QString CSVLine(const TCompetitorInfo& competitor, int lap, const TSessionInfo& session, const TTrackData& track,
                const TLiveCsvOptions& options)
{
    return CSVFields(competitor, lap, session, track, options).join(u',');
}

QString CSVLineInColumns(const QStringList& fileColumns, const TCompetitorInfo& competitor, int lap,
                         const TSessionInfo& session, const TTrackData& track, const TLiveCsvOptions& options)
{
    const QStringList columns = LiveCSVColumns(track, session, options);
    const QStringList fields = CSVFields(competitor, lap, session, track, options);
    if (columns == fileColumns)
        return fields.join(u',');
    QStringList out;
    out.reserve(fileColumns.size());
    for (const QString& c : fileColumns) {
        const qsizetype i = columns.indexOf(c);
        out << (i >= 0 ? fields[i] : QString());
    }
    return out.join(u',');
}

QString LiveCSVFileName(const QString& logFolder, const TSessionInfo& session, const QDate& day)
{
    return logFolder
        + CleanFileName(session.EventName + u'-' + session.RunName + u'_' + session.RunType + u'_'
                        + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_live.csv"));
}

// ---- the writer ---------------------------------------------------------------------

namespace {

// The columns of a header line as the file has it: quoted names split at commas.
QStringList splitHeader(const QByteArray& line)
{
    QStringList columns;
    const QString text = QString::fromLocal8Bit(line).trimmed();
    QString current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'"') {
            if (inQuotes && i + 1 < text.size() && text[i + 1] == u'"') {
                current += u'"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (ch == u',' && !inQuotes) {
            columns << current;
            current.clear();
        } else {
            current += ch;
        }
    }
    columns << current;
    return columns;
}

} // namespace

QStringList TLiveCsvWriter::fileColumns(const QString& fileName, bool& exists)
{
    // An empty file gets its header as a new one would.
    const QFileInfo info(fileName);
    exists = info.exists() && info.size() > 0;
    if (!exists) {
        m_columns.remove(fileName);
        return {};
    }
    const auto it = m_columns.constFind(fileName);
    if (it != m_columns.constEnd())
        return *it;
    // A file of an earlier run of the program: its own header decides.
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList columns = splitHeader(f.readLine(1 << 16));
    m_columns.insert(fileName, columns);
    return columns;
}

TLiveCsvWriter::~TLiveCsvWriter()
{
    Close();
}

void TLiveCsvWriter::Close()
{
    Flush();
    m_file.close();
}

void TLiveCsvWriter::Flush()
{
    QString error;
    if (!m_writer.wait(&error))
        announce(m_file.fileName(), error);
}

void TLiveCsvWriter::announce(const QString& fileName, const QString& error)
{
    if (m_failed.contains(fileName))
        return;
    m_failed.insert(fileName);
    if (Announce)
        Announce(QStringLiteral("AutoSave CSV: cannot write ") + QDir::toNativeSeparators(fileName)
                 + QStringLiteral(" (") + error + QLatin1Char(')'));
}

bool TLiveCsvWriter::openFileStands() const
{
    struct stat named {};
    return m_file.isOpen() && ::stat(m_encodedName.constData(), &named) == 0
        && quint64(named.st_dev) == m_device && quint64(named.st_ino) == m_inode && named.st_size > 0;
}

bool TLiveCsvWriter::write(const QByteArray& bytes, QString& error)
{
    if (WriteOnThread) {
        m_writer.append(m_file.handle(), bytes);
        return true;
    }
    if (m_file.write(bytes) == bytes.size())
        return true;
    error = m_file.errorString();
    return false;
}

bool TLiveCsvWriter::WriteLiveCSV(const TCompetitorInfo& competitor, int lap, const QString& logFolder,
                                  const TSessionInfo& session, const TTrackData& track, const TLiveCsvOptions& options,
                                  const QDate& day)
{
    // A line the thread could not write: told, and the file opened afresh.
    if (m_writer.failed())
        Close();
    const QString fileName = LiveCSVFileName(logFolder, session, day);
    QByteArray bytes;
    QStringList columns;
    const bool continued = m_file.fileName() == fileName && openFileStands();
    if (continued) {
        columns = m_columns.value(fileName);
    } else {
        // The lines of the file open go to it before it closes; the header
        // read below may be of that file.
        Close();
        bool exists = false;
        columns = fileColumns(fileName, exists);
        if (!exists || columns.isEmpty()) {
            columns = LiveCSVColumns(track, session, options);
            if (!exists)
                bytes = LiveCSVHeader(columns).toLocal8Bit() + "\r\n";
        }
    }
    bytes += CSVLineInColumns(columns, competitor, lap, session, track, options).toLocal8Bit() + "\r\n";

    bool ok = continued;
    QString error;
    if (!continued) {
        // Unbuffered: each write below reaches the file at once.
        m_file.setFileName(fileName);
        ok = m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        struct stat opened {};
        ok = ok && ::fstat(m_file.handle(), &opened) == 0;
        if (!ok)
            error = m_file.errorString();
        m_encodedName = QFile::encodeName(fileName);
        m_device = quint64(opened.st_dev);
        m_inode = quint64(opened.st_ino);
    }
    ok = ok && write(bytes, error);
    if (!ok) {
        m_file.close();
        announce(fileName, error);
        return false;
    }
    if (!continued)
        m_columns.insert(fileName, columns);
    return true;
}
