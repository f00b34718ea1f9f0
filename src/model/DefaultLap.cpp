#include "model/DefaultLap.h"

#include "model/Registry.h"
#include "model/SectionBests.h"
#include "util/IniFile.h"
#include "util/TextUtils.h"

#include "platform/OnThreads.h"

#include <QFileInfo>
#include <QLatin1StringView>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace {

int32_t roundTime(double v)
{
    const double r = std::nearbyint(v);
    if (!(r >= double(std::numeric_limits<int32_t>::min())))
        return r != r ? 0 : std::numeric_limits<int32_t>::min();
    if (r > double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

// The time to cover a section at 250 mph: faster is not plausible.
int32_t minimumPlausibleTime(double miles, int32_t resolution)
{
    return roundTime(miles * 14400.0 * resolution);
}

// The time to cover a section at 50 mph, the expectation under caution.
int32_t fiftyMphTime(double miles, int32_t resolution)
{
    return roundTime(miles * 72000.0 * resolution);
}

bool isTypeS(const TSectionData& s)
{
    return s.SectionType == QLatin1StringView("S");
}

} // namespace

QString DefaultLapFileName()
{
    // The track's name comes from the feed: a separator in it would have the
    // lap read and written outside the program's folder.
    return ProgramFolder + CleanFileName(LiveTrackData.TrackName + QStringLiteral("_DefaultLap.lap"));
}

QString TrackIniFileName()
{
    if (TrackMapFileName.isEmpty())
        return {};
    // The pit-lane file shares the outline's INI: the first "_Pit" goes.
    QString map = TrackMapFileName;
    if (const qsizetype pit = map.indexOf(QLatin1String("_Pit")); pit >= 0)
        map.remove(pit, 4);
    const QFileInfo fi(map);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return map.left(map.size() - name.size()) + stem + QStringLiteral(".ini");
}

void LoadReferenceLaps()
{
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const int32_t count = sections.length();
    const int32_t resolution = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;

    SectionTimesScratch.setLength(count);
    ReferenceLap.Sections.setLength(count);
    DefaultLap.Sections.setLength(count);
    for (TClassLeader& cl : ClassLeaders)
        cl.DefaultLap.Sections.setLength(count);

    lv::IniFile trackIni;
    const QString trackIniName = TrackIniFileName();
    if (!trackIniName.isEmpty())
        trackIni.load(trackIniName);
    const lv::IniFile lapFile(DefaultLapFileName());
    DefaultLap.LapTime = 0;
    for (TClassLeader& cl : ClassLeaders)
        cl.DefaultLap.LapTime = 0;

    for (int32_t i = 0; i < count; ++i) {
        TSectionData& s = LiveTrackData.Sections[i];
        if (s.Name.isEmpty() || s.Name == QLatin1StringView("STOPTIME"))
            continue;
        const int32_t slow = fiftyMphTime(s.Length, resolution);

        SectionTimesScratch[i].SectionName = s.Name;
        SectionTimesScratch[i].SectionTime = minimumPlausibleTime(s.Length, resolution);
        if (s.Alias.isEmpty() || s.Alias == s.Name)
            s.Alias = trackIni.readString(QStringLiteral("Alias"), s.Name, s.Name);
        s.X = trackIni.readInteger(s.Name, QStringLiteral("X"), 0);
        s.Y = trackIni.readInteger(s.Name, QStringLiteral("Y"), 0);

        TSectionTimes& ref = ReferenceLap.Sections[i];
        ref.Lap = -1;
        ref.SectionName = s.Name;
        ref.SectionTime = slow;

        TSectionTimes& def = DefaultLap.Sections[i];
        def.Lap = -1;
        def.SectionName = s.Name;
        def.SectionTime = lapFile.readInteger(s.Name, QStringLiteral("SectionTime"), slow);
        if (isTypeS(s)) {
            DefaultLap.LapTime += def.SectionTime;
            def.ElapsedTime = int32_t(DefaultLap.LapTime);
        }

        for (TClassLeader& cl : ClassLeaders) {
            TSectionTimes& e = cl.DefaultLap.Sections[i];
            e.SectionName = s.Name;
            e.SectionTime = lapFile.readInteger(s.Name, cl.ClassName, slow);
            if (isTypeS(s)) {
                cl.DefaultLap.LapTime += e.SectionTime;
                e.ElapsedTime = int32_t(cl.DefaultLap.LapTime);
            }
        }
    }

    const int32_t lines = LiveTrackData.TimeLines.length();
    DefaultLap.Crossings.setLength(lines);
    for (TClassLeader& cl : ClassLeaders)
        cl.DefaultLap.Crossings.setLength(lines);
    for (int32_t k = 0; k < lines; ++k) {
        TTimeLine& l = LiveTrackData.TimeLines[k];
        l.TempLocationX = trackIni.readInteger(l.Name, QStringLiteral("TempLocation_X"), l.TempLocationX);
        l.TempLocationY = trackIni.readInteger(l.Name, QStringLiteral("TempLocation_Y"), l.TempLocationY);
        DefaultLap.Crossings[k].ElapsedTime = lapFile.readInteger(l.Name, QStringLiteral("TimeToLine"), 0);
        for (TClassLeader& cl : ClassLeaders)
            cl.DefaultLap.Crossings[k].ElapsedTime = lapFile.readInteger(l.Name, cl.ClassName, 0);
    }
}

namespace {

// One ascending pass that moves each named entry to its section's position.
// The entry an exchange brings to a position is looked at too, so a rotated
// order (a new control line) loses nothing; every exchange puts one entry in
// its place, so the pass ends.
void rekeyLap(DynArray<TSectionTimes>& entries)
{
    const DynArray<TSectionData>& track = LiveTrackData.Sections;
    for (int32_t j = 0; j < entries.length(); ++j) {
        for (int32_t moves = 0; moves <= entries.length(); ++moves) {
            TSectionTimes& entry = entries[j];
            if (entry.SectionName.isEmpty() || j >= track.length() || track[j].Name.isEmpty()
                || entry.SectionName == track[j].Name)
                break;
            const int32_t e = GetSectionIndex(entry.SectionName);
            if (e < 0) {
                entry.SectionTime = 0;
                entry.SectionName.clear();
                break;
            }
            // A lap stored while the section list was shorter reaches its section's place.
            if (e >= entries.length())
                entries.setLength(e + 1);
            const TSectionTimes& there = entries[e];
            // That place already holds its own section's time: this one is a second copy.
            const bool taken = !there.SectionName.isEmpty() && (j >= e || there.SectionName == track[e].Name);
            if (taken) {
                entries[j].SectionTime = 0;
                entries[j].SectionName.clear();
                break;
            }
            std::swap(entries[j], entries[e]);
        }
    }
}

} // namespace

namespace {

// The part of a car's realignment that reads nothing but the car and the
// track: it may run for several cars at once. False when the car's data
// failed it.
bool rekeyCar(TCompetitorInfo& c)
{
    try {
        ResolveCarLine(c);
        for (TSectionTimes& best : c.OptimalLap.Sections)
            best.SectionTime = 0;
        for (TLapTimes& lap : c.LapTimes)
            rekeyLap(lap.Sections);
        return true;
    } catch (...) {
        return false;
    }
}

// Below this many laps in all the cars are re-keyed on this thread alone.
constexpr int64_t kLapsForThreads = 4000;

} // namespace

void RealignCompetitorSectionsPlain()
{
    OptimalLap.Sections.setLength(0);
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        // Each car on its own: one car's bad data does not stop the others.
        try {
            TCompetitorInfo& c = LiveCompetitors[i];
            ResolveCarLine(c);
            for (TSectionTimes& best : c.OptimalLap.Sections)
                best.SectionTime = 0;
            for (TLapTimes& lap : c.LapTimes)
                rekeyLap(lap.Sections);
            UpdateBestSectionTime(c, -1);
        } catch (...) {
        }
    }
    LiveTrackData.SectionTimesValid = false;
}

void RealignCompetitorSections(int threads, const std::function<void()>& alongside)
{
    OptimalLap.Sections.setLength(0);
    const int32_t count = LiveCompetitors.length();
    int64_t laps = 0;
    for (const TCompetitorInfo& c : std::as_const(LiveCompetitors))
        laps += c.LapTimes.length();
    if (threads <= 0)
        threads = laps >= kLapsForThreads ? std::max(1, QThread::idealThreadCount()) : 1;
    threads = int(std::clamp<int64_t>(threads, 1, std::max<int32_t>(count, 1)));
    // Re-keying a long race's laps reads each lap's sections from memory: the
    // cars are shared out while this thread first runs what goes alongside.
    // The best sections then go in car order on one thread, as before (the
    // session's best of a section goes to the first car with the time).
    std::vector<uint8_t> rekeyed(size_t(count), 0);
    std::atomic<int32_t> next {0};
    std::atomic<int32_t> done {0};
    const int bestsOn = threads > 1 ? 1 : 0;
    std::exception_ptr failed;
    lv::OnThreads(threads, [&](int w) {
        if (w == 0 && alongside) {
            // Thrown on after the other threads are done with the cars.
            try {
                alongside();
            } catch (...) {
                failed = std::current_exception();
            }
        }
        for (int32_t i = next++; i < count; i = next++) {
            rekeyed[size_t(i)] = rekeyCar(LiveCompetitors[i]) ? 1 : 0;
            ++done;
            done.notify_all();
        }
        if (w != bestsOn)
            return;
        for (int32_t d = done.load(); d < count; d = done.load())
            done.wait(d);
        for (int32_t i = 0; i < count; ++i) {
            if (!rekeyed[size_t(i)])
                continue;
            try {
                UpdateBestSectionTime(LiveCompetitors[i], -1);
            } catch (...) {
            }
        }
    });
    LiveTrackData.SectionTimesValid = false;
    if (failed)
        std::rethrow_exception(failed);
}

void ResolveCarLine(TCompetitorInfo& c)
{
    TTelemetryData& t = c.Telemetry;
    if (t.LastLine.isEmpty()) {
        // The pit lane's line index stands in for a car that has crossed no line yet.
        t.SectionIndex = GetTimeLineIndex(PitLaneLine, false);
        return;
    }
    t.TimeLineIndex = GetTimeLineIndex(t.LastLine, false);
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    for (int32_t j = 0; j < sections.length(); ++j)
        if (sections[j].Usable && sections[j].StartLine == t.LastLine) {
            t.SectionIndex = j;
            return;
        }
    for (int32_t j = 0; j < sections.length(); ++j) {
        if (!sections[j].Usable || sections[j].EndLine != t.LastLine)
            continue;
        const QString oldLine = t.LastLine;
        t.LastLine = sections[j].StartLine;
        if (c.LapTimes.isValidIndex(c.CurrentLapNumber) && j < c.LapTimes[c.CurrentLapNumber].Sections.length()) {
            const TSectionTimes& s = c.LapTimes[c.CurrentLapNumber].Sections[j];
            c.LineCrossingTime = int64_t(s.ElapsedTime) - s.SectionTime;
        }
        for (int32_t k = 0; k < sections.length(); ++k)
            if (sections[k].Usable && sections[k].StartLine == t.LastLine && sections[k].EndLine != oldLine) {
                t.SectionIndex = k;
                break;
            }
        return;
    }
}

bool SaveDefaultLap()
{
    lv::IniFile ini(DefaultLapFileName());
    const DynArray<TSectionData>& track = LiveTrackData.Sections;
    const DynArray<TTimeLine>& lines = LiveTrackData.TimeLines;

    TLapTimes source;
    bool chosen = false;
    if (!OwnCar.CarNumber.isEmpty() && OwnCar.BestLap.LapTime > 0
        && OwnCar.BestLap.Crossings.length() == lines.length()) {
        source = OwnCar.BestLap;
        chosen = true;
    }
    if (!chosen && Scoreboards[0].length() >= 2) {
        const int32_t leader = Scoreboards[0][1].CompetitorIndex;
        if (LiveCompetitors.isValidIndex(leader) && LiveCompetitors[leader].BestLap.LapTime > 0) {
            source = LiveCompetitors[leader].BestLap;
            chosen = true;
        }
    }
    if (!chosen)
        source = DefaultLap;

    auto classLeader = [](const TClassLeader& cl) -> const TCompetitorInfo* {
        return LiveCompetitors.isValidIndex(cl.LeaderIndex) ? &LiveCompetitors[cl.LeaderIndex] : nullptr;
    };

    for (int32_t i = 0; i < source.Sections.length(); ++i) {
        const TSectionTimes& e = source.Sections[i];
        if (e.SectionTime > 0 && i < track.length()) {
            ini.writeString(e.SectionName, QStringLiteral("Name"), e.SectionName);
            ini.writeFloat(e.SectionName, QStringLiteral("Length"), track[i].Length);
            ini.writeInteger(e.SectionName, QStringLiteral("SectionTime"), e.SectionTime);
            ini.writeInteger(e.SectionName, QStringLiteral("Lap"), e.Lap);
        }
        for (const TClassLeader& cl : ClassLeaders) {
            const TCompetitorInfo* leader = classLeader(cl);
            if (!leader || i >= leader->BestLap.Sections.length() || leader->BestLap.Sections[i].SectionTime <= 0)
                continue;
            ini.writeInteger(e.SectionName, cl.ClassName, leader->BestLap.Sections[i].SectionTime);
        }
    }

    for (int32_t k = 0; k < lines.length(); ++k) {
        const QString& name = lines[k].Name;
        if (k < source.Crossings.length() && source.Crossings[k].ElapsedTime > 0) {
            ini.writeString(name, QStringLiteral("Name"), name);
            ini.writeString(name, QStringLiteral("TimeToLine"),
                            QString::number(source.Crossings[k].ElapsedTime - source.ElapsedTime + source.LapTime));
        }
        for (const TClassLeader& cl : ClassLeaders) {
            const TCompetitorInfo* leader = classLeader(cl);
            if (!leader || k >= leader->BestLap.Crossings.length() || leader->BestLap.Crossings[k].ElapsedTime <= 0)
                continue;
            const TLapTimes& best = leader->BestLap;
            ini.writeString(name, cl.ClassName,
                            QString::number(best.Crossings[k].ElapsedTime - best.ElapsedTime + best.LapTime));
        }
    }
    return ini.updateFile();
}
