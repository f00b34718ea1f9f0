/*
 * Appends one row per lap to a table of the session database. The columns are a fixed front, a
 * pair for each section of the live track and a fixed tail; definition joins them, and
 * BuildTimeCardTable compares the result with the table in place before it walks the cars. Laps
 * whose key is already stored are skipped, and for the rest Writer sets the fields between append
 * and post. Times arrive as ticks whose size depends on the session's resolution, and Writer turns
 * them into seconds and speeds. Track, session and laps are read from global live data, which must
 * stay unchanged while the build runs.
 */
#include "model/TimeCardTable.h"

#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "util/NumberText.h"

#include <QLatin1StringView>
#include <QSet>

#include <cmath>
#include <vector>

namespace {

using lv::ColumnDef;
using lv::ColumnType;

constexpr double KmPerMile = 1.609344;

const QString& timeCardName()
{
    static const QString name = QStringLiteral("TimeCard");
    return name;
}

// A section that gets a column pair: the time (or trap speed) and the
// push-to-pass flag.
struct SectionColumn {
    QString name;
    QString otName;
};

ColumnDef column(const char* name, ColumnType type, int size = 0)
{
    return ColumnDef {QString::fromLatin1(name), type, size};
}

QList<ColumnDef> leadingColumns()
{
    return {column("P", ColumnType::String, 3),       column("Car", ColumnType::String, 6),
            column("Driver", ColumnType::String, 16), column("Lap", ColumnType::Integer),
            column("LapTime", ColumnType::Float),     column("Diff", ColumnType::String, 16),
            column("Gap", ColumnType::String, 16),    column("Status", ColumnType::String, 1),
            column("Speed", ColumnType::Float),       column("LSP", ColumnType::Integer),
            column("Flag", ColumnType::String, 1)};
}

// SessionCode comes last, so the columns before it keep their places.
QList<ColumnDef> trailingColumns()
{
    return {column("ElapsedTime", ColumnType::Float),       column("GapOnTrack", ColumnType::Float),
            column("LeaderLap", ColumnType::Integer),       column("TOD", ColumnType::Float),
            column("MinimumGap", ColumnType::Float),        column("MinGapOnStraight", ColumnType::Float),
            column("Tire", ColumnType::String, 2),          column("OT_Remain", ColumnType::Integer),
            column("OT_Used", ColumnType::Integer),         column("Track", ColumnType::Integer),
            column("Ambient", ColumnType::Integer),         column("Humidity", ColumnType::Integer),
            column("Pressure", ColumnType::Float),          column("WindSpeed", ColumnType::Float),
            column("WindDirection", ColumnType::String, 10), column("WindChill", ColumnType::Float),
            column("Brake", ColumnType::Float),             column("Throttle", ColumnType::Float),
            column("SessionCode", ColumnType::String, 4)};
}

bool hasColumn(const TSectionData& section)
{
    // A section of length 0, such as the STOPTIME entry put in by the track build or a custom
    // section that could not be measured, gets no columns.
    return section.Length > 0 && section.Name != QLatin1StringView("LAP");
}

// The sections that get columns, in track order. Column names are matched
// without regard to case, so a section whose name (or "_OT" name) is already
// taken by another column gets none.
std::vector<SectionColumn> sectionColumns()
{
    // Seeded with the fixed names in lower case, so a section called "speed" gets no pair because
    // of the Speed column, and "s1" gets none after "S1". Both names of a pair must be free,
    // otherwise neither is added.
    QSet<QString> taken;
    for (const ColumnDef& c : leadingColumns())
        taken.insert(c.name.toLower());
    for (const ColumnDef& c : trailingColumns())
        taken.insert(c.name.toLower());
    std::vector<SectionColumn> out;
    for (const TSectionData& s : LiveTrackData.Sections) {
        if (!hasColumn(s) || s.Name.isEmpty())
            continue;
        SectionColumn col {s.Name, s.Name + QStringLiteral("_OT")};
        const QString a = col.name.toLower();
        const QString b = col.otName.toLower();
        if (taken.contains(a) || taken.contains(b))
            continue;
        taken.insert(a);
        taken.insert(b);
        out.push_back(col);
    }
    return out;
}

lv::TableDef definition(const std::vector<SectionColumn>& sections)
{
    lv::TableDef def;
    def.name = timeCardName();
    def.columns = leadingColumns();
    for (const SectionColumn& s : sections) {
        def.columns << ColumnDef {s.name, ColumnType::Float, 0};
        def.columns << ColumnDef {s.otName, ColumnType::Boolean, 0};
    }
    def.columns << trailingColumns();
    // Each index covers one column and bears its name. BuildTimeCardTable selects "ElapsedTime" by
    // that name, so it must stay in this list.
    for (const char* name : {"Car", "Lap", "LapTime", "ElapsedTime", "TOD"}) {
        lv::IndexDef index;
        index.name = QString::fromLatin1(name);
        index.fields = QStringList {index.name};
        def.indexes << index;
    }
    for (const SectionColumn& s : sections) {
        lv::IndexDef index;
        index.name = s.name;
        index.fields = QStringList {s.name};
        def.indexes << index;
    }
    return def;
}

// The table is outdated when it lacks any column of the definition.
bool isOutdated(lv::Database& db, const lv::TableDef& def)
{
    // Only names are compared, not types, sizes or indexes, and columns beyond the definition do
    // no harm. A changed type under an old name is therefore not noticed here.
    QSet<QString> present;
    for (const ColumnDef& c : db.columns(timeCardName()))
        present.insert(c.name.toLower());
    for (const ColumnDef& c : def.columns) {
        if (!present.contains(c.name.toLower()))
            return true;
    }
    return false;
}

// Texts are bound as text even when empty, so that a stored empty text and a
// looked-up one compare equal.
QString nonNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

double finite(double value)
{
    // An infinite or NaN result is stored as 0, and the rounding to whole numbers is kept from
    // seeing one.
    return std::isfinite(value) ? value : 0.0;
}

// Blanks and control characters off both ends.
QString trimControl(const QString& text)
{
    // A text of nothing but blanks moves from up to to; the second loop then stops at once and the
    // result is empty.
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from].unicode() <= 32)
        ++from;
    while (to > from && text[to - 1].unicode() <= 32)
        --to;
    return text.mid(from, to - from);
}

// Sets the fields of the row that the caller has just appended to t and will post. ticksPerSecond
// is 1000 times the time resolution, so with a resolution of 10 a tick is a tenth of a
// millisecond.
struct Writer {
    lv::Table& t;
    double ticksPerSecond;
    bool metric;

    double seconds(int64_t ticks) const { return double(ticks) / ticksPerSecond; }
    int32_t temperature(double fahrenheit) const
    {
        // Input is in degrees Fahrenheit: 68 gives (68 - 32) * 5 / 9 = 20 for a metric session and
        // stays 68 otherwise.
        const double value = metric ? (fahrenheit - 32) * 5 / 9 : fahrenheit;
        return FloatToInt32(RoundHalfEven(finite(value)));
    }

    void fixedColumns(const TCompetitorInfo& c, const TLapTimes& lap, int32_t index, int32_t lapsSincePit) const
    {
        const TSessionInfo& s = LiveSessionInfo;
        t.setText(u"P", QString::number(lap.Rank));
        t.setText(u"Car", nonNull(c.CarNumber));
        // The driver recorded with the lap wins, since a car may change drivers; the competitor's
        // name only fills in. Trimming removes the joining blank when one half of the name is
        // empty.
        const QString driver = lap.Driver.isEmpty()
            ? trimControl(c.FirstName + QLatin1Char(' ') + c.LastName)
            : lap.Driver;
        t.setText(u"Driver", nonNull(driver));
        t.setInt(u"Lap", index);
        t.setDouble(u"LapTime", seconds(lap.LapTime));
        t.setText(u"Diff", nonNull(lap.Diff));
        t.setText(u"Gap", nonNull(lap.Gap));
        t.setText(u"Status", nonNull(lap.LapStatus));
        double speed = 0;
        // Miles per tick are scaled to miles per hour, and the resolution cancels out. A 2.5 mile
        // lap of 40 seconds is 40000 ticks at resolution 1: 2.5 / 40000 * 3600000 = 225, or about
        // 362.1 in a metric session. Without a track length or lap time the speed stays 0.
        if (s.TrackLength > 0 && lap.LapTime > 0)
            speed = s.TrackLength / double(lap.LapTime) * 3600000.0 * (ticksPerSecond / 1000.0)
                * (metric ? KmPerMile : 1.0);
        t.setDouble(u"Speed", finite(speed));
        t.setInt(u"LSP", lapsSincePit);
        t.setText(u"Flag", nonNull(lap.TrackStatus));

        t.setDouble(u"ElapsedTime", seconds(lap.ElapsedTime));
        t.setDouble(u"GapOnTrack", seconds(lap.GapOnTrack));
        t.setInt(u"LeaderLap", lap.LeaderLap);
        t.setDouble(u"TOD", seconds(lap.TOD));
        t.setDouble(u"MinimumGap", seconds(lap.MinimumGap));
        t.setDouble(u"MinGapOnStraight", seconds(lap.MinGapOnStraights));
        t.setText(u"Tire", nonNull(lap.TireType));
        t.setInt(u"OT_Remain", lap.OTRemain);
        // Use on this lap is the drop since the previous entry: 150 left before and 138 now gives
        // 12. The first entry has nothing to compare with, so its field is left unset. The
        // subtraction is done in 64 bits to keep it from overflowing.
        if (index > 0) {
            const int64_t used = int64_t(c.LapTimes[index - 1].OTRemain) - lap.OTRemain;
            t.setInt(u"OT_Used", FloatToInt32(double(used)));
        }
        t.setInt(u"Track", temperature(lap.TrackTemp));
        t.setInt(u"Ambient", temperature(lap.AmbTemp));
        // The lap holds humidity as a fraction, so 0.45 is stored as 45.
        t.setInt(u"Humidity", FloatToInt32(RoundHalfEven(finite(lap.Humidity * 100))));
        t.setDouble(u"Pressure", finite(metric ? lap.Pressure * 3.386389 : lap.Pressure));
        t.setDouble(u"WindSpeed", finite(metric ? lap.WindSpeed * KmPerMile : lap.WindSpeed));
        t.setText(u"WindDirection", nonNull(lap.WindDirection));
        t.setDouble(u"WindChill", finite(lap.WindChill));
        t.setDouble(u"Brake", finite(lap.Brake / ticksPerSecond));
        t.setDouble(u"Throttle", finite(lap.Throttle / ticksPerSecond));
        t.setText(u"SessionCode", nonNull(s.SessionCode));
    }

    void sectionColumns(const TLapTimes& lap, int64_t noTime) const
    {
        const DynArray<TSectionData>& sections = LiveTrackData.Sections;
        for (const TSectionData& section : sections) {
            if (!hasColumn(section))
                continue;
            const int32_t k = GetSectionIndex(section.Name);
            // The index found by name is used on the lap's own list, which may be shorter than the
            // track's; such a section is skipped for this lap.
            if (k < 0 || k >= lap.Sections.length())
                continue;
            const TSectionTimes& time = lap.Sections[k];
            const int64_t ticks = time.SectionTime;
            // Zero, negative times and those from one tick below an hour upwards count as no time,
            // and the field is left unset. The flag below is still written.
            if (ticks >= 1 && ticks < noTime - 1 && t.fieldIndex(section.Name) >= 0) {
                // The length and type come from the section whose time was read, found by index k.
                // For a type containing T the column holds a speed, worked out as for the whole
                // lap: 0.1 miles in 1600 ticks at resolution 1 gives 225.
                const TSectionData& timed = sections[k];
                double value = seconds(ticks);
                if (timed.Length > 0 && timed.SectionType.contains(QLatin1Char('T')))
                    value = timed.Length * (metric ? KmPerMile : 1.0) / double(ticks) * 3600000.0
                        * (ticksPerSecond / 1000.0);
                t.setDouble(section.Name, finite(value));
            }
            const QString ot = section.Name + QStringLiteral("_OT");
            if (t.fieldIndex(ot) >= 0)
                t.setBool(ot, time.OTStatus);
        }
    }
};

} // namespace

bool BuildTimeCardTable()
{
    if (!dbSession || !dbSession->isOpen())
        return false;
    lv::Database& db = *dbSession;
    // The definition follows the live track, so another track can ask for columns the stored table
    // lacks. Dropping the table then discards its rows, and only laps still in LiveCompetitors are
    // written again.
    const lv::TableDef def = definition(sectionColumns());

    // A table without a column the track needs now is built anew.
    if (db.tableExists(timeCardName()) && isOutdated(db, def))
        db.dropTable(timeCardName());

    lv::Table t(&db, timeCardName());
    if (!t.exists() && !t.create(def)) {
        ErrorLog.writeLine(QStringLiteral("TimeCard: ") + t.lastError());
        return false;
    }
    t.setIndexName(QStringLiteral("ElapsedTime"));
    if (!t.open()) {
        ErrorLog.writeLine(QStringLiteral("TimeCard: ") + t.lastError());
        return false;
    }

    // A resolution of zero or less is read as 1, because every conversion to seconds divides by
    // it.
    const int32_t res = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
    const Writer writer {t, 1000.0 * res, LiveSessionInfo.Metric};
    // One hour in ticks, the bound for section times in Writer::sectionColumns.
    const int64_t noTime = int64_t(res) * 3600000;
    const bool withSections = LiveTrackData.SSections >= 2;
    const QString sessionCode = nonNull(LiveSessionInfo.SessionCode);
    const QString key = QStringLiteral("SessionCode;Car;ElapsedTime");

    lv::Database::Transaction transaction(db);
    for (const TCompetitorInfo& c : LiveCompetitors) {
        const QString car = nonNull(c.CarNumber);
        int32_t lastPitLap = 0;
        for (int32_t index = 0; index < c.LapTimes.length(); ++index) {
            const TLapTimes& lap = c.LapTimes[index];
            if (lap.Lap < 1)
                continue;
            // Taken before lastPitLap moves, so a pit lap carries the count of the stint it ends:
            // with a "P" at index 10 after none before, that row gets 10 and the next one 1.
            const int32_t lapsSincePit = index - lastPitLap;
            // A pit lap counts for the laps after it also when its row was written earlier.
            if (lap.LapStatus == QLatin1StringView("P"))
                lastPitLap = index;
            // The elapsed time is looked up through the same division that fixedColumns stores, so
            // the two floating point values can match exactly. A row found is left as it is, not
            // updated.
            if (t.locate(key, {sessionCode, car, writer.seconds(lap.ElapsedTime)}))
                continue;
            if (!t.append())
                continue;
            writer.fixedColumns(c, lap, index, lapsSincePit);
            if (withSections)
                writer.sectionColumns(lap, noTime);
            // A row that cannot be posted is logged and the build goes on, so the result stays
            // true.
            if (!t.post())
                ErrorLog.writeLine(QStringLiteral("TimeCard: ") + t.lastError());
        }
    }
    transaction.commit();
    t.close();
    return true;
}
