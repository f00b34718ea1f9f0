// Records that correct or complete what the session already holds: the track
// timeline "$U" (distances of the timing lines and the start/finish lines),
// the lap edit "$D", the pit-stop times "$G" and the driver id "$USAC:".

#include "feed/CarRecords.h"
#include "feed/CompletedLap.h"
#include "feed/FeedModel.h"
#include "feed/RecordFields.h"
#include "feed/TimeGear.h"
#include "model/SessionDatabase.h"
#include "model/Stints.h"
#include "model/TrackConfig.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <QVarLengthArray>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// A track has a few dozen timing lines; a record naming more is a bad record.
constexpr int32_t kMaxPlausibleTimelines = 256;

constexpr double kInchesPerMile = 63360.0;

// Adds the lap length while the distance is below 0 (subtracts it while above
// the lap, when asked), without looping for ever on a distance far off the lap.
void AddLapsWhileNegative(double& d, double lap)
{
    if (!(lap > 0) || !std::isfinite(d))
        return;
    if (d < 0)
        d += std::floor(-d / lap) * lap;
    for (int i = 0; d < 0 && i < 4; ++i)
        d += lap;
}

void SubtractLapsWhileBeyond(double& d, double lap)
{
    if (!(lap > 0) || !std::isfinite(d))
        return;
    if (d > lap)
        d -= std::floor((d - lap) / lap) * lap;
    for (int i = 0; d > lap && i < 4; ++i)
        d -= lap;
}

int32_t IndexOrZero(const QString& lineName)
{
    const int32_t i = GetTimeLineIndex(lineName, false);
    return i < 0 ? 0 : i;
}

struct TTimelineEntry {
    QString Name;
    double Distance = 0; // metres from the start/finish line
};

} // namespace

THandlerResult TTimeGear::ProcessTrackTimeline(QByteArrayView record)
{
    TTrackData& t = LiveTrackData;
    if (LastTimelineRecord != record)
        LastTimelineRecord = record.toByteArray();
    if (FeedEquals(t.TimelineRecordText, record) || t.TrackRecordText.isEmpty() || t.TrackRecordText == QLatin1String("X"))
        return THandlerResult::Status(0);

    TFeedFields cut(record);
    QByteArrayView f[9];
    for (int i = 1; i <= 8; ++i)
        f[i] = FeedTrim(cut.next());
    const int32_t n = std::max(0, FeedHex32(f[8]).value_or(0));
    if (n > kMaxPlausibleTimelines) {
        LastErrorText = QStringLiteral("Track timeline ignored: ") + QString::number(n) + QStringLiteral(" lines");
        return THandlerResult::Status(0);
    }
    if (const std::optional<double> length = FeedDouble(f[7]))
        t.TrackLength = *length;

    QString trackStartFinish;
    QString pitStartFinish;
    double offset = 0;
    QVarLengthArray<TTimelineEntry, 32> entries;
    for (int32_t k = 0; k < n; ++k) {
        const QByteArrayView nameText = FeedTrim(cut.next());
        const QByteArrayView kind = FeedTrim(cut.next());
        const QByteArrayView inches = FeedTrim(cut.next());
        TTimelineEntry entry;
        entry.Name = FeedToQString(nameText);
        if (entry.Name.contains(QLatin1Char('*'))) {
            entry.Name.remove(QLatin1Char('*'));
            if (GetTimeLineIndex(entry.Name, false) < 0) {
                t.TimelineRecordText.clear();
                return THandlerResult::Status(0);
            }
            (kind == QByteArrayView("P") ? pitStartFinish : trackStartFinish) = entry.Name;
        } else {
            GetTimeLineIndex(entry.Name, true);
        }
        entry.Distance = double(FeedDec32(inches).value_or(0)) / kInchesPerMile * MetresPerMile;
        if (entry.Name == t.ControlLine)
            offset = -entry.Distance;
        entries.append(entry);
    }

    const double lap = t.TrackLength * MetresPerMile;
    for (const TTimelineEntry& entry : entries) {
        const int32_t i = GetTimeLineIndex(entry.Name, true);
        if (i < 0)
            continue;
        TTimeLine& line = t.TimeLines[i];
        line.Name = entry.Name;
        line.LapDistance = entry.Distance + offset;
        AddLapsWhileNegative(line.LapDistance, lap);
    }

    // Every line onto the lap, then sorted by distance; at equal distance the
    // pit lines (names with "P") come after the track lines.
    DynArray<TTimeLine>& lines = t.TimeLines;
    for (int32_t i = 0; i < lines.length(); ++i) {
        AddLapsWhileNegative(lines[i].LapDistance, lap);
        SubtractLapsWhileBeyond(lines[i].LapDistance, lap);
        for (int32_t j = i; j > 0; --j) {
            const TTimeLine& before = lines[j - 1];
            const TTimeLine& at = lines[j];
            const bool after = before.LapDistance > at.LapDistance
                || (before.LapDistance == at.LapDistance && before.Name.contains(QLatin1Char('P')));
            if (!after)
                break;
            std::swap(lines[j - 1], lines[j]);
        }
    }

    t.ControlLineIndex = IndexOrZero(t.ControlLine);
    t.PitControlLineIndex = IndexOrZero(t.PitControlLine);
    t.OutLapSectionIndex = GetSectionIndex(t.OutLap);
    t.InLapSectionIndex = GetSectionIndex(t.InLap);
    PitInLineIndex = GetTimeLineIndex(PitInLine, false);
    PitOutLineIndex = GetTimeLineIndex(PitOutLine, false);

    if (trackStartFinish.isEmpty())
        trackStartFinish = pitStartFinish;
    if (pitStartFinish.isEmpty())
        pitStartFinish = trackStartFinish;
    if (!trackStartFinish.isEmpty() && !pitStartFinish.isEmpty())
        t.TimelineRecordText = FeedToQString(record);

    // Start/finish lines other than the track's: the track map checks them.
    if (t.ControlLine != trackStartFinish || t.PitControlLine != pitStartFinish) {
        Note.ControlLine = trackStartFinish.trimmed();
        Note.PitControlLine = pitStartFinish.trimmed();
        return THandlerResult::Status(stControlLines);
    }
    return THandlerResult::Status(0);
}

THandlerResult TTimeGear::ProcessDeleteLap(QByteArrayView record)
{
    TFeedFields cut(record);
    QByteArrayView f[10];
    f[1] = cut.next();
    for (int i = 2; i <= 9; ++i)
        f[i] = FeedTrim(cut.next());

    if (f[2] == QByteArrayView("I")) {
        const std::optional<int32_t> transponder = FeedHex32(f[5]);
        if (!transponder)
            return THandlerResult::Fail();
        const int32_t idx = FindOrAddCompetitor(FeedToQString(f[7]), -1, false, *transponder, -1, false);
        if (idx < 0)
            return THandlerResult::Status(0);
        const std::optional<int32_t> lap = FeedHex32(f[8]);
        if (!lap || !FeedHex32(f[9]))
            return THandlerResult::Fail();
        TCompetitorInfo& c = LiveCompetitors[idx];
        if (*lap >= 0 && *lap < c.LapTimes.length())
            c.LapTimes[*lap].LapStatus = QStringLiteral("Invalidated");
    } else if (f[2] == QByteArrayView("D")) {
        const std::optional<int32_t> elapsed = FeedHex32(f[9]);
        const std::optional<int32_t> lap = FeedHex32(f[8]);
        if (!elapsed || !lap)
            return THandlerResult::Fail();
        if (!LogToDatabase || !dbSession || !tblSessionLog)
            return THandlerResult::Status(0);
        // Session code and car number come from the feed: bound, never spliced in.
        lv::Statement st = dbSession->prepare(
            QStringLiteral("UPDATE \"SessionLog\" SET \"Status\" = 'DELETED' WHERE \"SessionCode\" = ?1 AND "
                           "\"Number\" = ?2 AND \"Laps\" = ?3 AND \"ElapsedTime\" = ?4"));
        if (!st.isValid())
            return THandlerResult::Fail();
        st.bindText(1, FeedToQString(f[4]));
        st.bindText(2, FeedToQString(f[7]));
        st.bindInt(3, *lap);
        st.bindInt(4, *elapsed);
        if (!st.exec())
            return THandlerResult::Fail();
    }
    return THandlerResult::Status(0);
}

THandlerResult TTimeGear::ProcessPitStopTime(QByteArrayView record)
{
    TTrackData& t = LiveTrackData;
    if (t.Sections.isEmpty())
        return THandlerResult::Status(0);
    TFeedFields cut(record);
    QByteArrayView f[7];
    for (int i = 1; i <= 6; ++i)
        f[i] = FeedTrim(cut.next());
    const int32_t idx = FindOrAddCompetitor(FeedToQString(f[5]), -1, false, -1, -1, false);
    if (idx < 0)
        return THandlerResult::Status(0);

    const QString stopTime = QStringLiteral("STOPTIME");
    int32_t s = GetSectionIndex(stopTime);
    if (s < 0) {
        TSectionData section;
        section.Name = stopTime;
        section.Alias = stopTime;
        section.Length = 1.0;
        section.StartLine = QStringLiteral("PO");
        section.EndLine = QStringLiteral("PO");
        section.Usable = true;
        section.SectionType = QStringLiteral("P");
        t.Sections.append(section);
        ++t.SSections;
        // The rebuild gives every lap an element for the new section; it may
        // also reorder the sections, so the index is taken after it.
        UpdateSectionTimes(true);
        s = GetSectionIndex(stopTime);
        if (s < 0)
            return THandlerResult::Status(0);
    }

    const std::optional<int32_t> n = FeedHex32(f[6]);
    if (!n || *n < 1)
        return THandlerResult::Status(0);
    TCompetitorInfo& c = LiveCompetitors[idx];
    // The pairs end where the record does: an empty field is no number.
    for (int32_t k = 0; k < *n; ++k) {
        const std::optional<int32_t> lap = FeedHex32(FeedTrim(cut.next()));
        if (!lap)
            return THandlerResult::Status(0);
        const QByteArrayView stopText = FeedTrim(cut.next());
        if (*lap < 0 || *lap >= c.LapTimes.length())
            continue;
        const std::optional<int32_t> stop = FeedHex32(stopText);
        if (!stop)
            return THandlerResult::Status(0);
        // The track's rebuild keeps the laps' section lists as they were; a lap
        // without an element for the stop time gets one for every section.
        // The lap itself is handed out for writing only then: the record lists
        // every stop of the car, and a lap marked as written far back would have
        // the totals kept over the laps worked out again from there.
        if (s >= std::as_const(c.LapTimes)[*lap].Sections.length())
            c.LapTimes[*lap].Sections.setLength(t.Sections.length());
        // A handle on the lap's list shares its elements.
        DynArray<TSectionTimes> sections = std::as_const(c.LapTimes)[*lap].Sections;
        // Hundredths of a second below 20000, time units from there on; a time
        // that does not fit the section record is no stop time.
        const int64_t ticks = *stop < 20000 ? int64_t(*stop) * 100 : *stop;
        if (ticks < std::numeric_limits<int32_t>::min())
            continue;
        TSectionTimes& section = sections[s];
        section.Lap = *lap;
        if (section.SectionName != stopTime)
            section.SectionName = stopTime;
        section.SectionTime = int32_t(ticks);
    }
    return THandlerResult::Status(0);
}

int32_t TTimeGear::FindCompetitorById(int32_t id) const
{
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        if (LiveCompetitors[i].TransponderID == id)
            return i;
    }
    return -1;
}

THandlerResult TTimeGear::ProcessDriverId(QByteArrayView record)
{
    if (!record.contains(QByteArrayView("DRIVERID")))
        return THandlerResult::Status(0);
    TFeedFields cut(record);
    QByteArrayView f[7];
    for (int i = 1; i <= 6; ++i)
        f[i] = cut.next();
    const std::optional<int32_t> id = FeedDec32(f[3]);
    if (!id)
        return THandlerResult::Status(1);
    const int32_t idx = FindCompetitorById(*id);
    if (idx < 0)
        return THandlerResult::Status(1);
    TCompetitorInfo& c = LiveCompetitors[idx];
    const bool changed = !FeedEquals(c.DriverName, f[6]);
    const QString name = FeedToQString(f[6]);
    c.DriverName = name;
    c.FirstName = ExtractFirstName(name);
    c.LastName = ExtractLastName(name);

    const std::optional<int32_t> driverIndex = FeedDec32(f[5]);
    if (!driverIndex)
        return THandlerResult::Status(1);
    if (*driverIndex > MaxPlausibleDriverIndex) {
        LastErrorText = QStringLiteral("Driver id of car ") + c.CarNumber + QStringLiteral(" ignored: driver ")
            + QString::number(*driverIndex);
        return THandlerResult::Status(1);
    }
    if (*driverIndex >= 0) {
        if (c.Drivers.length() < *driverIndex + 1)
            c.Drivers.setLength(*driverIndex + 1);
        c.Drivers[*driverIndex].DisplayName = name;
    }
    if (changed)
        ApplyDriverChange(c);
    return THandlerResult::Status(1);
}
