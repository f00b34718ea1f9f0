/*
 * Turns one lap of a car into a CSV line and appends it to the file of its session and day.
 * forEachColumn gives the column names and lapFields the values, and the two must agree in order
 * and conditions. lapFields fills either a FieldList, for rearranging fields, or a LineText, which
 * builds the line in place. TLiveCsvWriter::WriteLiveCSV chooses the file, continues the open one
 * or opens it anew, and lets the header already in the file decide the layout. Queued lines must
 * be written before m_file closes or changes its name, which is why Close flushes first.
 */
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
#include <time.h>

namespace {

// The records hold miles, inches of mercury and Fahrenheit; these factors apply only when
// session.Metric is set.
constexpr double kKmPerMile = 1.609344;
constexpr double kKpaPerInHg = 3.386389;

bool isSectionColumn(const TSectionData& section, const TLiveCsvOptions& options)
{
    // The whole lap has its own LapTime and MPH columns, so a section of this name is left out
    // under either option.
    if (section.Name == QLatin1String("LAP"))
        return false;
    if (!options.BasicCSV)
        return true;
    // Basic CSV keeps a type with S or T in it unless it also holds a P: "ST" stays, "SP" goes.
    const QString& type = section.SectionType;
    return (type.contains(u'S') || type.contains(u'T')) && !type.contains(u'P');
}

bool hasRaceColumns(const TSessionInfo& session)
{
    return session.RunType == QLatin1String("R");
}

double ticksToSeconds(int64_t ticks, const TSessionInfo& session)
{
    // Ticks are thousandths of a second divided further by TimeResolution: 654321 ticks at a
    // resolution of 10 are 65.4321 s. A resolution of zero or less counts as 1, so the division
    // stays defined.
    return double(ticks) / 1000.0 / double(session.TimeResolution > 0 ? session.TimeResolution : 1);
}

int clockDecimals(const TSessionInfo& session)
{
    // NullTime serves as the count of decimals here, held to 0 to 9 whatever the session carries.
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
    QString q;
    lv::AppendQuotedCsvField(q, text);
    return q;
}

// A field written as it stands (tyre, wind direction): quoted only where a
// comma or quote inside would shift the columns.
QString plain(const QString& text)
{
    return lv::CsvField(text);
}

// "In Pit" in any case. Upper case never shortens a text and no shorter one
// grows into these six letters, so most statuses are told by their length.
bool isInPit(const QString& status)
{
    return status.size() == 6 && status.toUpper() == QLatin1String("IN PIT");
}

QString statusText(const TLapTimes& lap, const TTrackData& track)
{
    // The result is at most two letters: the first letter of a track status that does not start
    // with G, then one P for the pits. A status starting with "Y" on a pit lap gives "YP", one
    // starting with G gives "P", and a plain lap gives an empty text.
    QString status;
    if (!lap.TrackStatus.isEmpty() && !lap.TrackStatus.startsWith(u'G'))
        status = lap.TrackStatus.left(1);
    bool pit = isInPit(lap.LapStatus) || lap.LapStatus == QLatin1String("P");
    // A section's bare "P" counts only when the track's two control lines are equal; a section "In
    // Pit" counts on any track.
    const bool pitControlIsControl = track.ControlLine == track.PitControlLine;
    for (const TSectionTimes& s : lap.Sections) {
        if (pit)
            break;
        pit = isInPit(s.Status) || (pitControlIsControl && s.Status == QLatin1String("P"));
    }
    if (pit)
        status += u'P';
    return status;
}

} // namespace

namespace {

// The columns of a file begun now, in order, each handed to `column`.
template <class Column>
void forEachColumn(const TTrackData& track, const TSessionInfo& session, const TLiveCsvOptions& options, Column&& column)
{
    // Each name here needs exactly one field from lapFields, in the same place and under the same
    // conditions, because CSVLineInColumns uses a name's index to pick the field.
    column(QStringLiteral("Car"));
    column(QStringLiteral("Driver Name"));
    column(QStringLiteral("Lap"));
    column(QStringLiteral("LapTime"));
    column(QStringLiteral("MPH"));
    for (const TSectionData& section : track.Sections) {
        if (isSectionColumn(section, options))
            column(section.Name);
    }
    column(QStringLiteral("Status"));
    column(QStringLiteral("TOD"));
    if (!track.IsOval) {
        column(QStringLiteral("TIRE"));
        if (hasRaceColumns(session)) {
            column(QStringLiteral("OT Remain"));
            column(QStringLiteral("OT Used"));
        }
    }
    column(QStringLiteral("TrackTemp"));
    column(QStringLiteral("AmbTemp"));
    column(QStringLiteral("Humidity"));
    column(QStringLiteral("AtmPressure"));
    column(QStringLiteral("WindSpeed"));
    column(QStringLiteral("WindDirection"));
}

// Whether a file's columns are those of a file begun now, without building them.
bool sameColumns(const QStringList& columns, const TTrackData& track, const TSessionInfo& session,
                 const TLiveCsvOptions& options)
{
    qsizetype i = 0;
    bool same = true;
    forEachColumn(track, session, options, [&](const QString& name) {
        // The walk cannot be stopped early, so a mismatch is remembered in same and the size check
        // keeps the index in range. Comparing i with the size at the end catches a file that has
        // more columns than this.
        same = same && i < columns.size() && columns[i] == name;
        ++i;
    });
    return same && i == columns.size();
}

// The fields of a lap as a list of texts, one per column.
class FieldList {
public:
    explicit FieldList(QStringList& fields) : m_fields(fields) { m_fields.reserve(24); }
    void raw(QStringView text) { m_fields << text.toString(); }
    // The leading :: reaches the free function; the member of the same name would hide it.
    void quoted(const QString& text) { m_fields << ::quoted(text); }
    void plain(const QString& text) { m_fields << ::plain(text); }
    void integer(int value) { m_fields << QString::number(value); }
    void number(double value, int precision, int decimals) { m_fields << ::number(value, precision, decimals); }
    void timeOfDay(int decimals, double seconds)
    {
        const QString tod = FormatTimeValue(true, decimals, seconds);
        m_fields << (tod.contains(u',') ? lv::CsvField(tod) : tod);
    }

private:
    QStringList& m_fields;
};

// The same fields appended to one line, commas between them: no text per
// field, for the line written at every lap.
class LineText {
public:
    explicit LineText(QString& line) : m_line(line) {}
    void raw(QStringView text)
    {
        next();
        m_line += text;
    }
    void quoted(QStringView text)
    {
        next();
        lv::AppendQuotedCsvField(m_line, text);
    }
    void plain(QStringView text)
    {
        next();
        if (lv::CsvFieldNeedsQuotes(text))
            lv::AppendQuotedCsvField(m_line, text);
        else
            m_line += text;
    }
    void integer(int value)
    {
        next();
        char16_t digits[24];
        if (value < 0)
            m_line += u'-';
        // Subtracting from zero in unsigned arithmetic gives the magnitude of every negative int,
        // even the lowest one, whose plain negation would overflow. For -5 the sign is already
        // written and the digits are "5".
        const int n = DecimalDigits(digits, value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value);
        m_line += QStringView(digits, n);
    }
    void number(double value, int precision, int decimals)
    {
        char16_t text[kFixedSecondsMaxChars];
        const int n = FormatFixedSeconds(text, value, precision, decimals);
        commaQuoted(QStringView(text, n));
    }
    void timeOfDay(int decimals, double seconds)
    {
        char16_t text[kTimeValueMaxChars];
        const int n = WriteTimeValue(text, true, decimals, seconds);
        commaQuoted(QStringView(text, n));
    }

private:
    void next()
    {
        // The count, not the line's length, decides the comma, so text already in the line gets
        // none after it. An empty field still passes through here and keeps its place between
        // commas.
        if (m_fields++ > 0)
            m_line += u',';
    }
    // A number is quoted only when the locale's separator is a comma.
    void commaQuoted(QStringView text)
    {
        next();
        if (text.contains(u','))
            lv::AppendQuotedCsvField(m_line, text);
        else
            m_line += text;
    }

    QString& m_line;
    int m_fields = 0;
};

// Works with any type that has the methods of FieldList and LineText, so both outputs come from
// one list of fields. A new column needs its line here and in forEachColumn.
template <class Fields>
void lapFields(Fields& f, const TCompetitorInfo& competitor, int k, const TSessionInfo& session, const TTrackData& track,
               const TLiveCsvOptions& options)
{
    const DynArray<TLapTimes>& laps = competitor.LapTimes;
    static const TLapTimes kNoLap;
    // An index outside the car's laps is no error: the line is built from a default TLapTimes.
    const TLapTimes& lap = laps.isValidIndex(k) ? laps[k] : kNoLap;
    const int decimals = clockDecimals(session);

    f.quoted(competitor.CarNumber);
    f.quoted(competitor.FirstName);
    f.integer(k);
    const double lapSeconds = ticksToSeconds(lap.LapTime, session);
    f.number(lapSeconds, 6, decimals);
    if (lapSeconds > 0) {
        // Speed is length times 3600 over seconds: 2.5 miles in 45 s is 200 mph, or 321.869 km/h
        // with Metric set. The test above keeps a zero lap time out of the division.
        const double length = session.Metric ? session.TrackLength * kKmPerMile : session.TrackLength;
        f.number(length * 3600.0 / lapSeconds, 6, std::clamp(options.LiveSectionsDigits, 0, 3));
    } else {
        // The quotes are part of the text because raw writes it unchanged.
        f.raw(u"\"n/a\"");
    }
    // The lap's sections by position against the track's; a shorter list counts as empty.
    for (int i = 0; i < track.Sections.length(); ++i) {
        const TSectionData& section = track.Sections[i];
        if (!isSectionColumn(section, options))
            continue;
        const int32_t time = i < lap.Sections.length() ? lap.Sections[i].SectionTime : 0;
        const double t = ticksToSeconds(time, session);
        // A missing time, and one of exactly 3600 s, is written as zero; this also keeps zero out
        // of the speed division below.
        if (time == 0 || t == 3600.0) {
            f.number(0, 6, decimals);
        } else if (section.SectionType.contains(u'T') && section.Length > 0) {
            // A section with T in its type and a known length shows a speed instead of a time: 0.5
            // miles in 10 s gives 180 mph, with three decimals whatever LiveSectionsDigits says.
            const double length = session.Metric ? section.Length * kKmPerMile : section.Length;
            f.number(length * 3600.0 / t, 6, 3);
        } else {
            f.number(t, 6, decimals);
        }
    }
    const QString status = statusText(lap, track);
    if (status.isEmpty())
        f.raw({});
    else
        f.quoted(status);
    // The three values are summed as ticks and converted once, so they must share the session's
    // resolution.
    f.timeOfDay(decimals, ticksToSeconds(lap.ElapsedTime + session.StartTime + session.PitWindowTime, session));
    if (!track.IsOval) {
        f.plain(lap.TireType);
        if (hasRaceColumns(session)) {
            f.integer(std::max(0, lap.OTRemain));
            if (k > 0 && laps.isValidIndex(k - 1))
                f.integer(std::max(0, laps[k - 1].OTRemain - lap.OTRemain));
            else
                f.raw({});
        }
    }
    // With Metric set, 104 becomes 40; otherwise the Fahrenheit value passes unchanged.
    const auto celsius = [&session](double t) { return session.Metric ? (t - 32.0) * 5.0 / 9.0 : t; };
    f.number(celsius(lap.TrackTemp), 12, 0);
    f.number(celsius(lap.AmbTemp), 12, 0);
    // Humidity is held as a fraction: 0.45 is written as 45.
    f.number(lap.Humidity * 100.0, 12, 0);
    // 29.92 inches of mercury become 101.32 kPa.
    f.number(session.Metric ? lap.Pressure * kKpaPerInHg : lap.Pressure, 12, 2);
    f.number(session.Metric ? lap.WindSpeed * kKmPerMile : lap.WindSpeed, 12, 0);
    f.plain(lap.WindDirection);
}

} // namespace

QStringList LiveCSVColumns(const TTrackData& track, const TSessionInfo& session, const TLiveCsvOptions& options)
{
    QStringList columns;
    forEachColumn(track, session, options, [&columns](const QString& name) { columns << name; });
    return columns;
}

QString LiveCSVHeader(const QStringList& columns)
{
    QStringList fields;
    fields.reserve(columns.size());
    // Names are quoted even without a comma inside, and splitHeader takes the quotes off again
    // when the file is continued.
    for (const QString& c : columns)
        fields << quoted(c);
    return fields.join(u',');
}

QStringList CSVFields(const TCompetitorInfo& competitor, int k, const TSessionInfo& session, const TTrackData& track,
                      const TLiveCsvOptions& options)
{
    QStringList fields;
    // FieldList keeps a reference, so lapFields fills the list returned below.
    FieldList f(fields);
    lapFields(f, competitor, k, session, track, options);
    return fields;
}

QString CSVLine(const TCompetitorInfo& competitor, int lap, const TSessionInfo& session, const TTrackData& track,
                const TLiveCsvOptions& options)
{
    return CSVFields(competitor, lap, session, track, options).join(u',');
}

void AppendCSVLine(QString& line, const TCompetitorInfo& competitor, int lap, const TSessionInfo& session,
                   const TTrackData& track, const TLiveCsvOptions& options)
{
    // A new LineText starts its field count at zero, so one object must write the whole line.
    LineText f(line);
    lapFields(f, competitor, lap, session, track, options);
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
        // Fields are matched by name, not position. If the file has Car, Lap, S1 and a lap now
        // yields Car, Lap, S2, the S1 place stays empty and the S2 value is dropped, since the
        // file has no heading for it.
        const qsizetype i = columns.indexOf(c);
        out << (i >= 0 ? fields[i] : QString());
    }
    return out.join(u',');
}

QString LiveCSVFileName(const QString& logFolder, const TSessionInfo& session, const QDate& day)
{
    // No separator is added, so logFolder must end with one. Only the name part goes through
    // CleanFileName, not the folder.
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
    // Trimming takes off the line end, which would otherwise stick to the last column name and
    // make it differ.
    const QString text = QString::fromLocal8Bit(line).trimmed();
    QString current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'"') {
            // Inside quotes a doubled quote stands for one character, and the second is skipped.
            // The header "A ""B"", C","Lap" gives two names: A "B", C and Lap.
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
    // The last name has no comma after it, so it is added once the loop ends.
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
        // A file deleted or emptied is begun anew, perhaps with other sections, so its remembered
        // header no longer holds.
        m_columns.remove(fileName);
        return {};
    }
    const auto it = m_columns.constFind(fileName);
    if (it != m_columns.constEnd())
        return *it;
    // A file of an earlier run of the program: its own header decides.
    QFile f(fileName);
    // An empty list with exists true tells WriteLiveCSV that the header could not be read; it then
    // uses the current columns and writes no second header.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The limit of 65536 bytes keeps a file without line breaks from being read whole.
    const QStringList columns = splitHeader(f.readLine(1 << 16));
    m_columns.insert(fileName, columns);
    return columns;
}

TLiveCsvWriter::~TLiveCsvWriter()
{
    // Members are destroyed in reverse order, m_file before m_writer, so the queued lines have to
    // be written here while the file is open.
    Close();
}

void TLiveCsvWriter::Close()
{
    // The writer thread works on the raw handle of m_file, so closing before the queue is empty
    // would take the handle away from lines still waiting.
    Flush();
    m_file.close();
}

void TLiveCsvWriter::Flush()
{
    QString error;
    // The error is reported under the name m_file has now, so this must run before setFileName
    // moves on to another file.
    if (!m_writer.wait(&error))
        announce(m_file.fileName(), error);
}

void TLiveCsvWriter::announce(const QString& fileName, const QString& error)
{
    if (m_failed.contains(fileName))
        return;
    // Names are never taken out again, so a file that fails at each lap is announced once in the
    // writer's lifetime.
    m_failed.insert(fileName);
    if (Announce)
        Announce(QStringLiteral("AutoSave CSV: cannot write ") + QDir::toNativeSeparators(fileName)
                 + QStringLiteral(" (") + error + QLatin1Char(')'));
}

bool TLiveCsvWriter::openFileStands() const
{
    struct stat named {};
    // A file moved away and replaced under the same name has another inode, and an emptied one has
    // size 0; both end the continuation. A new file whose first bytes are still queued also shows
    // size 0: WriteLiveCSV then closes it, which waits for those bytes, and reopens it without a
    // second header.
    return m_file.isOpen() && ::stat(m_encodedName.constData(), &named) == 0
        && quint64(named.st_dev) == m_device && quint64(named.st_ino) == m_inode && named.st_size > 0;
}

bool TLiveCsvWriter::write(const QByteArray& bytes, QString& error)
{
    if (WriteOnThread) {
        // True here means only that the bytes were handed over. A failure shows later, through
        // failed() at the next lap or wait() in Flush.
        m_writer.append(m_file.handle(), bytes);
        return true;
    }
    if (m_file.write(bytes) == bytes.size())
        return true;
    error = m_file.errorString();
    return false;
}

QDate TLiveCsvWriter::today()
{
    // The clock's date is read once a second: reading it looks up the time
    // zone, a file system call, and a lap's line at midnight may go to the
    // day before's file for that second.
    timespec now {};
    // The monotonic clock does not follow changes to the system time, so setting the clock back
    // cannot stretch the one-second hold.
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const qint64 ms = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (!m_today.isValid() || ms >= m_todayUntil) {
        m_today = QDate::currentDate();
        m_todayUntil = ms + 1000;
    }
    return m_today;
}

const QString& TLiveCsvWriter::fileName(const QString& logFolder, const TSessionInfo& session, const QDate& day)
{
    // The name is rebuilt only when one of its five inputs changes; any new part of the name must
    // join this test and the copies below. The reference returned is to m_name, which a later call
    // may overwrite.
    if (day != m_nameDay || logFolder != m_nameFolder || session.EventName != m_nameEvent
        || session.RunName != m_nameRun || session.RunType != m_nameType) {
        m_name = LiveCSVFileName(logFolder, session, day);
        m_nameDay = day;
        m_nameFolder = logFolder;
        m_nameEvent = session.EventName;
        m_nameRun = session.RunName;
        m_nameType = session.RunType;
    }
    return m_name;
}

namespace {

// Local 8-bit text (UTF-8 here) appended to bytes; a line of ASCII, as most
// are, without a text of its own.
void appendLocal8Bit(QByteArray& bytes, QStringView text)
{
    const qsizetype start = bytes.size();
    // Room is made for one byte per character, which is right only for ASCII. At the first other
    // character the bytes are cut back to start and the whole text is converted, leaving a header
    // already in front untouched.
    bytes.resize(start + text.size());
    char* out = bytes.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            bytes.truncate(start);
            bytes += text.toLocal8Bit();
            return;
        }
        out[i] = char(c);
    }
}

} // namespace

bool TLiveCsvWriter::WriteLiveCSV(const TCompetitorInfo& competitor, int lap, const QString& logFolder,
                                  const TSessionInfo& session, const TTrackData& track, const TLiveCsvOptions& options,
                                  const QDate& day)
{
    // A line the thread could not write: told, and the file opened afresh.
    if (m_writer.failed())
        Close();
    const QString fileName = this->fileName(logFolder, session, day.isValid() ? day : today());
    m_bytes.resize(0); // both keep their room
    QStringList columns;
    // Both tests are needed: the name changes with day or session, while the file under an
    // unchanged name may have been replaced.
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
            // The header shares a buffer with the first lap line and goes out in the same write,
            // so the two are handed over together.
            if (!exists)
                m_bytes = LiveCSVHeader(columns).toLocal8Bit() + "\r\n";
        }
    }
    m_line.resize(0);
    // In the usual case the line is built straight into m_line; only a file begun under other
    // columns needs the slower match by name.
    if (sameColumns(columns, track, session, options))
        AppendCSVLine(m_line, competitor, lap, session, track, options);
    else
        m_line = CSVLineInColumns(columns, competitor, lap, session, track, options);
    m_line += QLatin1String("\r\n");
    appendLocal8Bit(m_bytes, m_line);

    bool ok = continued;
    QString error;
    if (!continued) {
        // Unbuffered: each write below reaches the file at once.
        m_file.setFileName(fileName);
        // Unbuffered also matters for the thread, which writes to the handle and bypasses any
        // buffer of QFile.
        ok = m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        struct stat opened {};
        // Asking the open handle rather than the name records the file really opened, even if the
        // name has since passed to another.
        ok = ok && ::fstat(m_file.handle(), &opened) == 0;
        if (!ok)
            error = m_file.errorString();
        m_encodedName = QFile::encodeName(fileName);
        m_device = quint64(opened.st_dev);
        m_inode = quint64(opened.st_ino);
    }
    ok = ok && write(m_bytes, error);
    if (!ok) {
        // Closing makes openFileStands false, so the next lap opens the file afresh instead of
        // continuing after a failed write.
        m_file.close();
        announce(fileName, error);
        return false;
    }
    if (!continued)
        m_columns.insert(fileName, columns);
    return true;
}
