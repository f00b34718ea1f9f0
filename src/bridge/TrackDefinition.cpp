/*
 * Turns the track description in the mirror database into the program's live track.
 * BuildKestraTrack runs its queries through TRows, which holds whole results in memory, and
 * gathers the outcome in a TKestraTrackBuild while LiveTrackData is only read. DefineKestraTrack
 * then copies that outcome into LiveTrackData and LiveSessionInfo and notes the change. A failed
 * query or a missing required value raises EBridgeDecodeError, so the build has to be finished
 * before the first live assignment. Loop ids tie the parts together: sections, segments and lap
 * counters all refer to rows of the loops query.
 */
#include "bridge/TrackDefinition.h"

#include "bridge/BridgeHost.h"
#include "bridge/DecoderFrame.h"
#include "bridge/KestraModule.h"
#include "bridge/MirrorDatabase.h"
#include "model/DisplayChanges.h"
#include "model/Globals.h"
#include "model/TrackConfig.h"
#include "platform/Database.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <QList>

#include <vector>

namespace {

// The rows of one query, columns found by name whatever their letter case.
class TRows {
public:
    // Runs the query at once and copies every row, so the statement is finished when the
    // constructor returns and the rows can be searched in any order. A failed prepare or step
    // raises an error; an empty result does not and gives a count of 0.
    TRows(lv::Database& db, const QString& sql, const QVariantList& values = {})
    {
        lv::Statement q = db.prepare(sql);
        if (!q.isValid())
            throw EBridgeDecodeError(("query failed: " + db.lastError()).toStdString());
        // Parameters are numbered from 1, hence the + 1; the columns below count from 0.
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i + 1, values[i]);
        for (int c = 0; c < q.columnCount(); ++c)
            m_names.append(q.columnName(c));
        for (;;) {
            const lv::Statement::Result r = q.step();
            if (r == lv::Statement::Done)
                break;
            if (r == lv::Statement::Error)
                throw EBridgeDecodeError(("query failed: " + db.lastError()).toStdString());
            std::vector<QVariant> row;
            row.reserve(size_t(m_names.size()));
            for (int c = 0; c < m_names.size(); ++c)
                row.push_back(q.value(c));
            m_rows.push_back(std::move(row));
        }
        q.reset();
    }
    int count() const { return int(m_rows.size()); }
    bool has(const char* column) const { return column_(column) >= 0; }
    // An unknown column gives an invalid QVariant, which converts to an empty string, 0 or false,
    // so optional columns may be absent. The row is not checked and must lie between 0 and count()
    // - 1.
    QVariant value(int row, const char* column) const
    {
        const int c = column_(column);
        return c < 0 ? QVariant() : m_rows[size_t(row)][size_t(c)];
    }
    bool isNull(int row, const char* column) const
    {
        const QVariant v = value(row, column);
        return !v.isValid() || v.isNull();
    }
    // A value the track cannot do without.
    QVariant required(int row, const char* column) const
    {
        const QVariant v = value(row, column);
        if (!v.isValid() || v.isNull())
            throw EBridgeDecodeError(std::string("empty column ") + column);
        return v;
    }
    // A missing or NULL id becomes -1, so two such ids compare equal when segments and sections
    // are matched.
    int64_t id(int row, const char* column) const { return isNull(row, column) ? -1 : value(row, column).toLongLong(); }
    // The first row whose column holds the id; -1 when none.
    int find(const char* column, int64_t id) const
    {
        for (int r = 0; r < count(); ++r)
            if (!isNull(r, column) && value(r, column).toLongLong() == id)
                return r;
        return -1;
    }

private:
    int column_(const char* column) const
    {
        for (int c = 0; c < m_names.size(); ++c)
            if (m_names[c].compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    }
    QStringList m_names;
    std::vector<std::vector<QVariant>> m_rows;
};

// Table and column names cannot be bound as ? parameters, so they go into the text as quoted
// identifiers. Order, for one, is an SQL keyword and would not parse bare.
QString q(const char* name)
{
    return lv::sqlQuoteIdentifier(QString::fromLatin1(name));
}

QString tableName(TKestraMirrorDatabase& mirror, const char* type)
{
    lv::Table* t = mirror.Table(QString::fromLatin1(type));
    if (!t)
        throw EBridgeDecodeError(std::string("no mirror table ") + type);
    return lv::sqlQuoteIdentifier(t->tableName());
}

// Removes the listed characters wherever they stand, not just at the ends.
QString stripped(QString text, const char* characters)
{
    for (const char* c = characters; *c; ++c)
        text.remove(QLatin1Char(*c));
    return text;
}

} // namespace

// For "[101, 102]" the brackets go, NextCsvField takes "101" and leaves " 102" in rest, which
// gives 101 and 102. For "[101]" rest is empty and second becomes 101 too. For "[x, 102]" first
// keeps the caller's value, which is 0 in BuildKestraTrack.
void ParseKestraLapCounter(const QString& text, int64_t& first, int64_t& second)
{
    QString rest = stripped(text, "{}[]");
    const QString head = NextCsvField(QStringLiteral(","), rest).trimmed();
    int64_t v = 0;
    if (TryParseInt64(head, v))
        first = v;
    rest = rest.trimmed();
    if (rest.isEmpty())
        second = first;
    else if (TryParseInt64(rest, v))
        second = v;
}

// NextCsvField cuts what it returns off rest, so each pass uses up one member: the name up to the
// colon, then the value up to the comma. {"12":1,"7":2} gives 12 and then 7; the values have no
// say in the order.
QList<int64_t> ParseKestraSegmentOrder(const QString& text)
{
    QList<int64_t> ids;
    QString rest = stripped(text, "{}");
    while (!rest.trimmed().isEmpty()) {
        QString name = NextCsvField(QStringLiteral(":"), rest);
        NextCsvField(QStringLiteral(","), rest); // the member's value
        name.remove(QLatin1Char('"'));
        int64_t id = 0;
        // An item that is no id is skipped.
        if (TryParseInt64(name.trimmed(), id))
            ids.append(id);
    }
    return ids;
}

// A null mirrorDb selects the module's own database. The steps depend on one another: the solution
// supplies the ids for the segment, section and sequence queries, and the loops must be loaded
// before lap counters and section ends can be given names.
TKestraTrackBuild BuildKestraTrack(TKestraModuleState& module, TKestraMirrorDatabase* mirrorDb)
{
    TKestraMirrorDatabase& mirror = mirrorDb ? *mirrorDb : module.KestraDatabase;
    if (!mirror.IsOpen())
        throw EBridgeDecodeError("no mirror database");
    lv::Database& db = mirror.Database();
    TKestraTrackBuild out;
    {
        // 1. The active solution.
        const TRows solution(db, QStringLiteral("SELECT * FROM ") + tableName(mirror, "TrackSolution")
                                     + QStringLiteral(" WHERE ") + q("Active") + QStringLiteral("=?"),
                             {true});
        int64_t solutionId = 0, trackId = 0, lapCounter1 = 0, lapCounter2 = 0;
        bool haveLength = false;
        double length = 0;
        // Without an active solution both ids stay 0 and haveLength stays false, yet the build
        // goes on. Of several active ones the first row counts.
        if (solution.count() > 0) {
            solutionId = solution.required(0, "Id").toLongLong();
            length = solution.required(0, "Length").toDouble();
            haveLength = true;
            trackId = solution.id(0, "TrackID");
            if (solution.has("LapCounter") && !solution.isNull(0, "LapCounter"))
                ParseKestraLapCounter(solution.value(0, "LapCounter").toString(), lapCounter1, lapCounter2);
        }

        // 2. Timing lines from every loop, in their order.
        const TRows loops(db, QStringLiteral("SELECT * FROM ") + tableName(mirror, "Loop") + QStringLiteral(" ORDER BY ")
                                  + q("Order"));
        // Starting from a copy of the live lines, fields not assigned below keep the value of the
        // live line at the same index.
        DynArray<TTimeLine> lines = LiveTrackData.TimeLines.copy();
        lines.setLength(loops.count());
        for (int i = 0; i < loops.count(); ++i) {
            TTimeLine& line = lines[i];
            line.Name = loops.required(i, "Name").toString();
            line.IsInPit = loops.value(i, "IsInPit").toBool();
            line.TrackLine = line.Name;
            // Converted from miles, so a loop at 0.5 lies at half of MetresPerMile.
            line.LapDistance = loops.required(i, "DistanceFromSF").toDouble() * MetresPerMile;
            line.Live = true;
        }

        // 3. The control lines named by the lap counters.
        QString controlLine, pitControlLine;
        if (const int r = loops.find("Id", lapCounter1); r >= 0)
            controlLine = loops.value(r, "Name").toString();
        if (const int r = loops.find("Id", lapCounter2); r >= 0)
            pitControlLine = loops.value(r, "Name").toString();

        // 4. The geometry.
        const TRows segments(db, QStringLiteral("SELECT * FROM ") + tableName(mirror, "Segment") + QStringLiteral(" WHERE ")
                                     + q("TrackID") + QStringLiteral("=? ORDER BY ") + q("Id"),
                             {qlonglong(trackId)});
        const QString sectionTable = tableName(mirror, "Section");
        TRows sections(db, QStringLiteral("SELECT * FROM ") + sectionTable + QStringLiteral(" WHERE ")
                               + q("TrackSolutionId") + QStringLiteral("=? ORDER BY ") + q("Order"),
                       {qlonglong(solutionId)});
        // A solution without sections of its own falls back on every section in the table.
        if (sections.count() == 0)
            sections = TRows(db, QStringLiteral("SELECT * FROM ") + sectionTable + QStringLiteral(" ORDER BY ") + q("Order"));
        const TRows sequences(db, QStringLiteral("SELECT * FROM ") + tableName(mirror, "Sequence")
                                      + QStringLiteral(" WHERE ") + q("TrackSolutionId") + QStringLiteral("=? ORDER BY ")
                                      + q("Id"),
                              {qlonglong(solutionId)});

        DynArray<TSectionData> built = LiveTrackData.Sections.copy();
        // The sequences decide the outcome. With them the sections are rebuilt; with sections but
        // no sequences the copy goes unused and the live sections stay; with neither, the S01 and
        // LAP pair is made.
        const bool rebuild = sequences.count() > 0;
        if (rebuild) {
            int n = 0;
            // Writes a section at position n and steps n on. Positions below the live count start
            // as copies of live sections, so what is not set here, such as SectionType, keeps its
            // copied value. Use the returned reference before the next call, which may resize the
            // array.
            auto fill = [&](int row) -> TSectionData& {
                if (built.length() < n + 1)
                    built.setLength(n + 1);
                TSectionData& s = built[n];
                s.Name = sections.required(row, "Name").toString();
                s.Alias = sections.value(row, "Description").toString();
                s.Length = sections.value(row, "Length").toDouble();
                if (const int l = loops.find("Id", sections.id(row, "EntryLoopId")); l >= 0)
                    s.StartLine = loops.value(l, "Name").toString();
                if (const int l = loops.find("Id", sections.id(row, "ExitLoopId")); l >= 0)
                    s.EndLine = loops.value(l, "Name").toString();
                s.Usable = true;
                ++n;
                return s;
            };
            // Segments and sections are matched by the pair of loops at their ends; the first
            // section with the same pair wins.
            auto sectionOfSegment = [&](int segment) {
                const int64_t entry = segments.id(segment, "EntryLoopId");
                const int64_t exit = segments.id(segment, "ExitLoopId");
                for (int r = 0; r < sections.count(); ++r)
                    if (sections.id(r, "EntryLoopId") == entry && sections.id(r, "ExitLoopId") == exit)
                        return r;
                return -1;
            };
            // Appends one section for each usable segment, in the sequence's order. Ids that are
            // no segment of this track, segments without a matching section and sections without a
            // name are passed over, and a sequence that does not exist adds nothing.
            auto followSequence = [&](const char* name, const QString& type) {
                int r = -1;
                for (int i = 0; i < sequences.count() && r < 0; ++i)
                    if (sequences.value(i, "Name").toString() == QLatin1String(name))
                        r = i;
                if (r < 0)
                    return;
                const QString order = sequences.value(r, "SegmentOrder").toString();
                for (const int64_t segmentId : ParseKestraSegmentOrder(order)) {
                    const int segment = segments.find("Id", segmentId);
                    const int section = segment < 0 ? -1 : sectionOfSegment(segment);
                    if (section < 0 || sections.isNull(section, "Name"))
                        continue;
                    TSectionData& s = fill(section);
                    // The test is for null, not empty: the QString() passed for "Track" leaves the
                    // type alone.
                    if (!type.isNull())
                        s.SectionType = type;
                }
            };
            // The order of these steps is the order of the finished array: track, pits, then the
            // uncovered sections.
            followSequence("Track", QString());
            followSequence("Pits", QStringLiteral("P"));
            // The sections no segment of the track covers.
            for (int r = 0; r < sections.count(); ++r) {
                // Covered is judged by the segment table, not by what was filled. A section whose
                // segment stands in neither sequence is therefore not added here either.
                bool covered = false;
                for (int g = 0; g < segments.count() && !covered; ++g)
                    covered = segments.id(g, "EntryLoopId") == sections.id(r, "EntryLoopId")
                              && segments.id(g, "ExitLoopId") == sections.id(r, "ExitLoopId");
                if (covered)
                    continue;
                TSectionData& s = fill(r);
                s.SectionType.clear();
                if (!sections.value(r, "UseSpeed").toBool())
                    s.SectionType += QLatin1Char('T');
            }
            // Cuts off copied live sections beyond the last one filled: with 12 live and n at 9, 9
            // remain.
            built.setLength(n);
            for (int i = 0; i < built.length(); ++i) {
                // Distances copied from the live sections belong to the old order, so none is
                // carried over.
                built[i].StartDistance = -1;
                built[i].LapDistance = -1;
            }
        } else if (sections.count() == 0) {
            // No description at all: one section over the lap and the lap itself.
            built = DynArray<TSectionData>();
            built.setLength(2);
            const double trackLength = haveLength ? length : LiveTrackData.TrackLength;
            const char* names[2] = {"S01", "LAP"};
            const char* types[2] = {"S", "L"};
            for (int i = 0; i < 2; ++i) {
                TSectionData& s = built[i];
                s.Name = s.Alias = QString::fromLatin1(names[i]);
                s.Length = trackLength;
                s.StartLine = s.EndLine = LiveTrackData.StartLine;
                s.StartDistance = 0;
                s.SectionType = QString::fromLatin1(types[i]);
            }
        }

        out.HaveLength = haveLength;
        out.Length = length;
        out.Lines = lines;
        out.Sections = built;
        out.Rebuilt = rebuild;
        out.LapSections = !rebuild && sections.count() == 0;
        out.ControlLine = controlLine;
        out.PitControlLine = pitControlLine;
    }
    return out;
}

bool DefineKestraTrack(TKestraModuleState& module, TDisplayChanges& changes, TKestraMirrorDatabase* mirror)
{
    try {
        const TKestraTrackBuild b = BuildKestraTrack(module, mirror);
        // Complete: into the live track.
        TTrackData& t = LiveTrackData;
        if (b.HaveLength) {
            // The same length is held in miles, in metres and in the session, so the three are set
            // together or not at all.
            t.TrackLength = b.Length;
            t.TrackLengthMeters = b.Length * MetresPerMile;
            LiveSessionInfo.TrackLength = b.Length;
        }
        t.TimeLines = b.Lines;
        if (b.Rebuilt || b.LapSections)
            t.Sections = b.Sections;
        // The validation request goes out first, with the control line names. The lines assigned
        // above are then emptied, so UpdateSectionTimes(true) starts from the new sections and no
        // timing lines.
        if (b.Rebuilt) {
            if (!b.ControlLine.isEmpty() && BridgeHost.ValidateTrack)
                BridgeHost.ValidateTrack(b.ControlLine, b.PitControlLine);
            t.TimeLines = DynArray<TTimeLine>();
            UpdateSectionTimes(true);
        }
        changes.addTrack(tcRedraw | tcDefinition);
        return true;
    } catch (const std::exception& e) {
        module.DebugLog(QStringLiteral("--- ERROR DefineTrack: ") + QString::fromUtf8(e.what()));
        return false;
    }
}
