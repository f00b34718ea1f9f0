// The section record "$S": one car's time over one track section, with the
// session start time it reveals, the car's pit-lane passes and fuel since its
// stop, the rolling and caution section estimates and a SectionLog row.

#include "feed/FeedModel.h"
#include "feed/FeedRecords.h"
#include "feed/TimeGear.h"
#include "model/Crossings.h"
#include "model/LapDeltas.h"
#include "model/PitLaneLog.h"
#include "model/SectionBests.h"
#include "model/SectionColumn.h"
#include "model/SessionDatabase.h"
#include "model/TextCompare.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr int32_t kMaxAveragedSectionTime = 36000000;

bool Is(const QString& text, QLatin1String literal)
{
    return lv::sameText(text, literal);
}

// A section record mostly writes the texts the lap section already holds
// (often the same string, shared): assigning an equal text again would cost
// two atomic reference-count updates for nothing.
void AssignText(QString& target, const QString& text)
{
    if (target.size() != text.size() || target.isNull() != text.isNull() || !lv::sameText(target, text))
        target = text;
}

// The record's section name: the track's own text when one reads the same,
// so that no new string is made per record.
QString SectionNameOf(QByteArrayView bytes)
{
    if (!bytes.isEmpty()) {
        for (const TSectionData& section : LiveTrackData.Sections)
            if (FeedEquals(section.Name, bytes))
                return section.Name;
    }
    return FeedToQString(bytes);
}

char16_t AsciiLower(char16_t u)
{
    return u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
}

// The record's section name (as SectionNameOf gives it) with the index of the
// section it names (as GetSectionIndex finds it), in one pass over the track's
// sections for the ASCII names a feed sends: the first section whose name
// reads the same ignoring ASCII case is the one named, and the first that
// reads the same exactly (never an earlier one) gives the text. Any other
// character leaves both to the general look-ups.
struct TRecordSection {
    QString name;
    int32_t index;
};

TRecordSection FindRecordSection(QByteArrayView bytes)
{
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const qsizetype n = bytes.size();
    bool ascii = n > 0;
    for (qsizetype k = 0; k < n && ascii; ++k)
        ascii = static_cast<unsigned char>(bytes[k]) < 0x80;
    if (ascii) {
        int32_t blind = -1;
        bool exact = false;
        for (int32_t i = 0; i < sections.length() && blind < 0; ++i) {
            const QString& name = sections[i].Name;
            if (name.size() != n)
                continue;
            const QChar* d = name.constData();
            bool same = true;
            bool sameCase = true;
            for (qsizetype k = 0; k < n; ++k) {
                const char16_t u = d[k].unicode();
                const char16_t v = char16_t(static_cast<unsigned char>(bytes[k]));
                if (u == v)
                    continue; // v is ASCII, so u is too
                if (u >= 0x80) {
                    ascii = false; // the library's case folding decides
                    break;
                }
                if (AsciiLower(u) != AsciiLower(v)) {
                    same = false;
                    break;
                }
                sameCase = false;
            }
            if (!ascii)
                break;
            if (same) {
                blind = i;
                exact = sameCase;
            }
        }
        if (ascii) {
            if (blind < 0) {
                QString name = FeedToQString(bytes);
                const int32_t index = sections.isEmpty() ? -1 : GetSectionIndexByAlias(name);
                return {std::move(name), index};
            }
            if (exact)
                return {sections[blind].Name, blind};
            for (int32_t i = blind + 1; i < sections.length(); ++i)
                if (FeedEquals(sections[i].Name, bytes))
                    return {sections[i].Name, blind};
            return {FeedToQString(bytes), blind};
        }
    }
    QString name = SectionNameOf(bytes);
    const int32_t index = GetSectionIndex(name);
    return {std::move(name), index};
}

const TSectionTimes* SectionOf(const TCompetitorInfo& c, int64_t lap, int32_t i)
{
    return SectionColumn(c, i).at(lap);
}

void GrowSections(DynArray<TSectionTimes>& sections, int32_t length)
{
    if (sections.length() < length)
        sections.setLength(length);
}

// The rolling green average of section i (and the session's expected time of
// it while that is unknown), or, off green, the caution reference time. The
// record's times come from the timing system's own section clock: flag words
// count as their letters, an oval qualifying run counts every flagged lap, an
// implausible time (ten hours or more) never counts, and the expected time
// keeps the first average.
void UpdateSectionEstimates(TCompetitorInfo& c, int32_t q, int32_t i, const QString& name)
{
    TSectionAverageRules rules;
    rules.FlagWords = true;
    rules.OvalQualifyingAnyFlag = true;
    rules.MaxSectionTime = kMaxAveragedSectionTime;
    rules.DefaultLapKeepsFirst = true;
    rules.EntryName = &name;
    UpdateSectionAverage(c, i, q, rules);
}

bool FitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

} // namespace

THandlerResult TTimeGear::ProcessSection(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    const TTrackData& t = LiveTrackData;
    QByteArrayView f[11];
    TFeedFields cut(record);
    f[1] = cut.next();
    f[2] = cut.next();
    if (f[2] == QByteArrayView("R"))
        return THandlerResult::Status(stNothing);
    for (int i = 3; i <= 9; ++i)
        f[i] = cut.next();
    if (f[9].isEmpty() || f[9] == QByteArrayView("0"))
        return THandlerResult::Status(stNothing);
    f[10] = cut.next();

    const int32_t transponder = FeedHex32(FeedTrim(f[6])).value_or(-1);
    const QString number = FeedToQString(f[5]);
    const int32_t index = Is(FeedVersion, QLatin1String("1.3"))
        ? FindOrAddCompetitor(number, -1, true, transponder, -1, false)
        : FindOrAddCompetitor(number, -1, false, -1, -1, false);
    if (index < 0)
        return THandlerResult::Status(stNothing);
    TCompetitorInfo& c = LiveCompetitors[index];
    const auto todOfEnd = FeedHex32(f[8]);

    if (c.ElapsedTime < 0 && s.RunType.toUpper() == QLatin1String("R") && todOfEnd)
        c.LastCrossingTime = *todOfEnd;

    const auto lapField = FeedHex32(f[10]);
    int64_t m = lapField ? int64_t(*lapField) + 1 : int64_t(c.Laps) + 1;
    if (s.ElapsedSeconds <= 0)
        --m;
    const auto [sectionName, i] = FindRecordSection(f[7]);
    PrefetchBestSection(c, i);
    // A lap number no session reaches is no lap: the record goes no further.
    if (m < 0 || m > MaxLapIndex)
        return THandlerResult::Fail();
    const int32_t M = int32_t(m);

    if (i >= 0 && i < t.Sections.length()) {
        if (!todOfEnd)
            return THandlerResult::Fail();
        const auto sectionTime = FeedHex32(f[9]);
        if (!sectionTime)
            return THandlerResult::Fail();
        const int64_t tod = *todOfEnd;
        const TSectionData& section = t.Sections[i];
        if (c.LapTimes.length() < M + 1) {
            c.LapTimes.setLength(M + 1);
            c.LapTimes[M].Sections.setLength(t.SectionCount);
        }
        GrowSections(c.LapTimes[M].Sections, t.Sections.length());
        TSectionTimes& e = c.LapTimes[M].Sections[i];
        // The section's own text when it reads the same: a long race then holds
        // no copy of the name per lap.
        const QString& storedName = lv::sameText(section.Name, sectionName) ? section.Name : sectionName;

        AssignText(e.SectionName, storedName);
        if (e.ElapsedTime == 0 && s.StartTime > 0) {
            const int64_t elapsed = tod - s.StartTime - s.PitWindowTime;
            if (!FitsInt32(elapsed))
                return THandlerResult::Fail();
            e.ElapsedTime = int32_t(elapsed);
        }
        e.TOD = tod;
        if (Is(s.TrackStatus, QLatin1String("U")))
            c.LastCrossingTime = tod;
        e.SectionTime = *sectionTime;
        e.OTRemain = c.PushToPass;

        const bool statusKnown = !s.TrackStatus.isEmpty() && !Is(s.TrackStatus, QLatin1String("U"));
        const bool endsAtCarLine = lv::sameText(section.EndLine, c.Telemetry.LastLine)
            && lv::sameText(c.Telemetry.LastLine, t.ControlLine);
        if (s.StartTime < 1 && statusKnown && endsAtCarLine) {
            const int64_t start = tod - c.ElapsedTime;
            if (!FitsInt32(start))
                return THandlerResult::Fail();
            s.StartTime = int32_t(start);
            s.StartDateTime = s.SessionDate + s.StartTime / 1000.0 / 86400.0 / std::max(1, s.TimeResolution);
        } else if (s.RedTime > 0 && statusKnown && endsAtCarLine
                   && tod - c.ElapsedTime != int64_t(s.StartTime) + s.PitWindowTime) {
            const int64_t window = tod - c.ElapsedTime - s.StartTime;
            if (!FitsInt32(window))
                return THandlerResult::Fail();
            s.PitWindowTime = int32_t(window);
        }

        AssignText(e.SectionName, storedName);
        e.Lap = M;
        static const QString statusActive = QStringLiteral("T");
        static const QString statusInPit = QStringLiteral("P");
        static const QString statusOther = QStringLiteral("U");
        AssignText(e.Status, Is(c.Status, QLatin1String("Active")) ? statusActive
                       : Is(c.Status, QLatin1String("In Pit"))     ? statusInPit
                                                                    : statusOther);
        AssignText(e.TrackStatus, s.TrackStatus);
        const int64_t entry = e.TOD - e.SectionTime;
        if (!FitsInt32(entry) || !FitsInt32(e.TOD))
            return THandlerResult::Fail();
        e.EntryTime = int32_t(entry);
        e.ExitTime = int32_t(e.TOD);
        e.GapOnTrack = c.GapOnTrack;
        AssignText(e.PriorCar, c.PriorCar);
        const double ticksPerDay = 86400000.0 * std::max(1, s.TimeResolution);
        e.EntryDateTime = e.EntryTime / ticksPerDay + s.StartDateTime;
        e.ExitDateTime = e.ExitTime / ticksPerDay + s.StartDateTime;
        SetSectionBrakeThrottle(e, c.Telemetry.LapBrakeTime, c.Telemetry.LapThrottleTime);

        if (c.MinimumGap <= 0 || e.GapOnTrack < c.MinimumGap) {
            c.MinimumGap = e.GapOnTrack;
            AssignText(c.PriorCarAtLine, e.PriorCar);
        }

        if (OptimalLap.Sections.length() < i + 1)
            OptimalLap.Sections.setLength(t.Sections.length());
        if (c.OptimalLap.Sections.length() < i + 1)
            c.OptimalLap.Sections.setLength(t.Sections.length());
        UpdateBestSectionTime(c, i, M);

        int32_t q = c.Laps + 1;
        if (lv::sameText(section.EndLine, t.ControlLine)) {
            q = c.Laps;
            c.LastCrossingTime = tod;
        }

        double ratio = 1.0;
        const TSectionTimes* best = i < c.BestLap.Sections.length() ? &std::as_const(c.BestLap.Sections)[i] : nullptr;
        const TSectionTimes* current = SectionOf(c, c.Laps, i);
        if (best && best->SectionTime >= 1 && current && current->SectionTime > 0
            && std::as_const(c.LapTimes)[M].Sections[i].ElapsedTime >= c.Telemetry.LastCrossingTime)
            ratio = double(best->SectionTime) / double(current->SectionTime);
        c.Telemetry.SectionPaceRatio = ratio;

        UpdateSectionEstimates(c, q, i, sectionName);
    }

    // The pit lane: one pass per lap, with the fuel used since the last stop.
    if (lv::beginsWithOneOf(s.TrackStatus, "GRY") && lv::sameText(sectionName, PitLaneLine)) {
        const auto tod = FeedHex32(f[8]);
        const auto sectionTime = FeedHex32(f[9]);
        if (!tod || !sectionTime)
            return THandlerResult::Fail();
        TPitLanePass pass;
        pass.StopLap = M;
        pass.SectionIndex = i;
        pass.SectionName = sectionName;
        pass.TOD = *tod;
        pass.SectionTime = *sectionTime;
        pass.ElapsedTime = int64_t(*tod) - s.StartTime - s.PitWindowTime;
        if (!RecordPitLanePass(c, pass))
            return THandlerResult::Fail();
    }

    if (LogToDatabase) {
        if (!tblSectionLog || !tblSectionLog->isActive())
            return THandlerResult::Status(stNothing);
        lv::Table& row = *tblSectionLog;
        const auto tod = FeedHex32(f[8]);
        const auto sectionTime = FeedHex32(f[9]);
        if (tod && sectionTime) {
            // The code is nearly always the one of the record before: kept
            // (per thread) and assigned only when it differs, so that the row's
            // text shares it rather than allocating a copy per record.
            thread_local QString keptCode;
            FeedAssign(keptCode, f[4]);
            const QString& code = keptCode;
            const bool found = row.locate(SectionLogRowKey, {code, number, transponder, sectionName, M, *sectionTime});
            if (found ? row.edit() : row.append()) {
                const int* n = SectionLogColumns(row);
                row.setText(n[sSessionCode], code);
                row.setText(n[sNumber], number);
                row.setText(n[sDriver], c.DriverName);
                row.setInt(n[sTransponderID], transponder);
                row.setText(n[sSection], sectionName);
                row.setInt(n[sElapsedTime], std::max<int64_t>(0, int64_t(*tod) - s.StartTime - s.PitWindowTime));
                row.setInt(n[sTOD], *tod);
                row.setInt(n[sSectionTime], *sectionTime);
                row.setInt(n[sLap], M);
                row.setText(n[sStatus], c.Status);
                row.setText(n[sLapStatus], c.LapStatus);
                row.setText(n[sTrackStatus], s.TrackStatus);
                row.setInt(n[sGapOnTrack], c.GapOnTrack);
                row.setText(n[sPriorCar], c.PriorCar);
                row.setText(n[sTireType], c.TireType);
                row.setBool(n[sOT_Status], c.OT_Status);
                row.setDouble(n[sBrake], c.Telemetry.LapBrakeTime);
                row.setDouble(n[sThrottle], c.Telemetry.LapThrottleTime);
                if (!row.post())
                    row.cancel();
            }
        }
    }
    UpdateLapDeltas(LiveCompetitors[index]);
    return THandlerResult::Status(stNothing);
}
