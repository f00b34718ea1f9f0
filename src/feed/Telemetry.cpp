// The car telemetry record "$P": one sample of one car in one of six layouts
// told apart by the field count. It is most of the feed, so nothing here
// allocates for a record beyond what the model keeps of it (a new car, a
// changed text, the lap trace object and, while logging, the log and the row).

#include "feed/CarRecords.h"
#include "feed/CompletedLap.h"
#include "feed/FeedModel.h"
#include "feed/FeedRecords.h"
#include "feed/RecordFields.h"
#include "feed/TimeGear.h"
#include "model/SessionDatabase.h"
#include "util/NumberText.h"

#include <QDateTime>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

double SteeringThreshold = 0.15;

namespace {

// Where each value of a layout stands (field numbers from 1; 0: not carried).
struct TTelemetryLayout {
    int MinFields;
    uint8_t Kind;     // the car's layout kind after such a record; 0 leaves it
    bool Long;
    bool ServerStatusZero; // the layout carries no server status: it reads "0"
    int8_t Time, Distance, Speed, RPM, Gear, Brake, Throttle, Steering;
    int8_t Tyres;     // first of FLP, FLT, FRP, FRT, RLP, RLT, RRP, RRT
    int8_t Options;   // first of opt1 to opt4
    int8_t Sc1, ServerStatus, TyreText, OTEvent, OTRemain, OTStatus, Source;
    int8_t GPSAltitude, GPSLatitude, GPSLongitude;
    int8_t PctRemain, Regen, Deploy;
};

// Longest first: the first row whose MinFields the record reaches is its layout.
constexpr std::array<TTelemetryLayout, 7> kLayouts = {{
    //  min kind long  "0"    time dist spd rpm gear brk thr steer tyres opts sc1 ss tyre ote otr ots src alt lat lon pct rgn dep
    {37, 3, true,  false, 3, 4, 5, 6, 7, 8, 9, 10, 11, 24, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 55, 56, 57},
    {22, 2, true,  true,  3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 15, 16, 17, 18, 0, 19, 20, 21, 0, 0, 0},
    {17, 1, false, true,  7, 18, 9, 10, 11, 13, 12, 14, 0, 0, 0, 0, 3, 4, 5, 6, 8, 15, 16, 17, 0, 0, 0},
    {14, 1, false, true,  7, 0, 9, 10, 11, 13, 12, 14, 0, 0, 0, 0, 3, 4, 5, 6, 8, 0, 0, 0, 0, 0, 0},
    {9, 0, false, true,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0},
    {6, 0, false, true,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0},
    {4, 0, false, false,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
}};

const TTelemetryLayout& LayoutFor(int fieldCount)
{
    for (const TTelemetryLayout& l : kLayouts) {
        if (fieldCount >= l.MinFields)
            return l;
    }
    return kLayouts.back();
}

constexpr double kDayMs = 86400000.0;
constexpr double kHalfDayMs = 43200000.0;

// The current date-time for every sample without asking the time zone each
// time: the local offset is read again once a minute.
double NowForSample()
{
    static bool offsetRead = false;
    static qint64 offsetReadAt = 0;
    static qint64 offsetMs = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    if (!offsetRead || utc < offsetReadAt || utc - offsetReadAt > 60000) {
        offsetRead = true;
        offsetMs = qint64(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
        offsetReadAt = utc;
    }
    return double(utc + offsetMs) / kDayMs + 25569.0;
}

// The competitor of a car number, added when the session does not hold it yet.
// Equal to FindOrAddCompetitor without filters, but a known car costs no text.
int32_t FindTelemetryCar(QByteArrayView number)
{
    if (number.isEmpty())
        return -1;
    for (int32_t i = LiveCompetitors.length() - 1; i >= 0; --i) {
        if (FeedEquals(LiveCompetitors[i].CarNumber, number))
            return i;
    }
    return FindOrAddCompetitor(FeedToQString(number), -1, true, -1, -1, false);
}

// Sets a channel from its text; true when the value changed. Text that is no
// number leaves the channel.
bool SetChannel(double& target, QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    const std::optional<double> v = FeedDouble(text);
    if (!v || *v == target)
        return false;
    target = *v;
    return true;
}

void SetLatin(QString& target, QLatin1StringView text)
{
    if (target != text)
        target = text;
}

bool FitsInt32(double v)
{
    return std::isfinite(v) && v >= double(std::numeric_limits<int32_t>::min())
        && v <= double(std::numeric_limits<int32_t>::max());
}

// Column positions of the Telemetry table, found once per table object.
enum TelemetryColumn {
    tCar, tTOD, tDistance, tSpeed, tRpm, tGear, tBrake, tThrottle, tSteering, tFLP, tFLT, tFRP, tFRT, tRLP, tRLT,
    tRRP, tRRT, tLongAcc, tLatAcc, tVertAcc, tFrontP, tFuelUsed, tOpt1, tOpt2, tOpt3, tOpt4, tSc1, tServerStatus,
    tFNF, tGPSAltitude, tGPSLatitude, tGPSLongitude, tTyreType, tOTEvent, tOTRemain, tOTStatus, tLap, tLastLine,
    tFlag, tColumnCount
};
constexpr std::array<const char*, tColumnCount> kTelemetryColumns = {
    "Car", "TOD", "Distance", "Speed", "rpm", "gear", "brake", "throttle", "steering", "FLP", "FLT", "FRP", "FRT",
    "RLP", "RLT", "RRP", "RRT", "LongAcc", "LatAcc", "VertAcc", "FrontP", "FuelUsed", "opt1", "opt2", "opt3", "opt4",
    "sc1", "serverstatus", "FNF", "GPSAltitude", "GPSLatitude", "GPSLongitude", "tyretype", "OT_Event", "OT_Remain",
    "OT_Status", "Lap", "LastLine", "Flag",
};

struct TTelemetryColumns {
    const lv::Table* Table = nullptr;
    int FieldCount = -1;
    std::array<int, tColumnCount> Index {};

    void Resolve(const lv::Table& table)
    {
        if (Table == &table && FieldCount == table.fieldCount())
            return;
        for (size_t i = 0; i < Index.size(); ++i)
            Index[i] = table.fieldIndex(QString::fromLatin1(kTelemetryColumns[i]));
        Table = &table;
        FieldCount = table.fieldCount();
    }
};

bool WriteTelemetryRow(const TCompetitorInfo& c, QByteArrayView carField)
{
    static TTelemetryColumns columns;
    lv::Table& table = *tblTelemetry;
    columns.Resolve(table);
    if (!table.append())
        return false;
    const TTelemetryData& s = c.Telemetry;
    bool ok = true;
    auto real = [&](int column, double v) { ok = table.setValue(columns.Index[size_t(column)], QVariant(v)) && ok; };
    auto integer = [&](int column, int64_t v) {
        ok = table.setValue(columns.Index[size_t(column)], QVariant(qlonglong(v))) && ok;
    };
    auto text = [&](int column, const QString& v) { ok = table.setValue(columns.Index[size_t(column)], QVariant(v)) && ok; };
    text(tCar, FeedToQString(carField));
    real(tTOD, s.TOD);
    real(tDistance, s.Distance);
    real(tSpeed, s.Speed);
    real(tRpm, s.RPM);
    real(tGear, s.Gear);
    real(tBrake, s.Brake);
    real(tThrottle, s.Throttle);
    real(tSteering, s.Steering);
    const double tyres[] = {s.FLP, s.FLT, s.FRP, s.FRT, s.RLP, s.RLT, s.RRP, s.RRT};
    for (int i = 0; i < 8; ++i)
        real(tFLP + i, tyres[i]);
    real(tLongAcc, s.LongAcc);
    real(tLatAcc, s.LatAcc);
    real(tVertAcc, s.VertAcc);
    real(tFrontP, s.FrontP);
    real(tFuelUsed, s.FuelUsed);
    text(tOpt1, s.Opt1);
    text(tOpt2, s.Opt2);
    text(tOpt3, s.Opt3);
    text(tOpt4, s.Opt4);
    real(tSc1, s.SC1);
    integer(tServerStatus, s.ServerStatus);
    real(tFNF, s.FNF);
    real(tGPSAltitude, s.GPSAltitude);
    real(tGPSLatitude, s.GPSLatitude);
    real(tGPSLongitude, s.GPSLongitude);
    text(tTyreType, s.TyreType);
    real(tOTEvent, s.OTEvent);
    real(tOTRemain, s.OTRemain);
    integer(tOTStatus, s.OTStatus ? 1 : 0);
    integer(tLap, c.CurrentLapNumber);
    text(tLastLine, s.LastLine);
    text(tFlag, LiveSessionInfo.TrackStatus);
    if (!ok || !table.post()) {
        table.cancel();
        return false;
    }
    return true;
}

// Keeps a copy of the sample in the car's ring. The ring grows as samples come,
// doubling up to maxSize slots, and then overwrites its oldest sample.
void LogSample(int32_t idx, QByteArrayView carField, const TTelemetryData& sample, int32_t maxSize)
{
    if (TelemetryLogs.length() < idx + 1)
        TelemetryLogs.setLength(idx + 1);
    ArrayOfTelemetryData& log = TelemetryLogs[idx];
    if (log.CarNumber.isEmpty()) {
        log.CarNumber = FeedToQString(carField);
        log.Count = 0;
    }
    int32_t length = log.Samples.length();
    if (length > maxSize) {
        log.Samples.setLength(maxSize);
        length = maxSize;
    }
    if (log.Count < 0 || log.Count >= maxSize)
        log.Count = 0;
    if (log.Count >= length) {
        const int64_t grown = std::max<int64_t>(int64_t(length) * 2, 256);
        log.Samples.setLength(int32_t(std::min<int64_t>(grown, maxSize)));
    }
    log.Samples[log.Count] = sample;
    ++log.Count;
}

} // namespace

namespace {

// The car's tyre compound and the laps on its set, in one series (false: the
// laps could not be read).
bool ReadTyreSet(TCompetitorInfo& c, QByteArrayView tyre)
{
    const TSessionInfo& ses = LiveSessionInfo;
    const TTelemetryData& s = c.Telemetry;
    const QString& flag = ses.TrackStatus;
    if (ses.Series == QLatin1String("CORVA") && !tyre.isEmpty()
        && (flag.startsWith(QLatin1Char('G')) || flag.startsWith(QLatin1Char('R')) || flag.startsWith(QLatin1Char('U'))
            || flag.startsWith(QLatin1Char('Y')))
        && (c.Status == QLatin1String("Active") || s.Speed > 15)) {
        const qsizetype x = tyre.indexOf('X');
        QByteArrayView laps;
        if (x < 0) {
            FeedAssign(c.TireType, tyre.first(1));
            laps = tyre.sliced(1, std::min<qsizetype>(6, tyre.size() - 1));
        } else {
            FeedAssign(c.TireType, tyre.first(x));
            laps = tyre.sliced(x + 1, std::min<qsizetype>(6, tyre.size() - x - 1));
        }
        laps = FeedTrim(laps);
        if (!laps.isEmpty()) {
            if (const std::optional<int32_t> v = FeedInt(laps))
                c.TireSetLaps = *v;
            else
                return false;
        }
    }
    return true;
}

// A pedal pressed past its threshold starts timing it; let go, its time is
// added to the lap's.
void TimePedals(TTelemetryData& s, double prevBrake, double prevThrottle)
{
    const TSessionInfo& ses = LiveSessionInfo;
    if (s.Brake != prevBrake) {
        if (prevBrake < BrakeThreshold && s.Brake >= BrakeThreshold) {
            s.BrakeOnTOD = s.TimeOfDayMs;
        } else if (prevBrake >= BrakeThreshold && s.Brake < BrakeThreshold && s.BrakeOnTOD > 0
                   && s.TimeOfDayMs > 0) {
            s.LapBrakeTime += (s.TimeOfDayMs - s.BrakeOnTOD) * ses.TimeResolution;
        }
    }
    if (s.Throttle != prevThrottle) {
        if (prevThrottle < ThrottleThreshold && s.Throttle >= ThrottleThreshold) {
            s.ThrottleOnTOD = s.TimeOfDayMs;
        } else if (prevThrottle >= ThrottleThreshold && s.Throttle < ThrottleThreshold && s.ThrottleOnTOD > 0
                   && s.TimeOfDayMs > 0) {
            s.LapThrottleTime += (s.TimeOfDayMs - s.ThrottleOnTOD) * ses.TimeResolution;
        }
    }
}

// Position: no altitude without a longitude (false: a value could not be read).
bool ReadPosition(TTelemetryData& s, const TRecordSplit& f, const TTelemetryLayout& layout)
{
    auto field = [&f](int8_t number) { return number > 0 ? f[number] : QByteArrayView(); };
    bool ok = true;
    if (const QByteArrayView lat = field(layout.GPSLatitude); !lat.isEmpty()) {
        if (const std::optional<double> v = FeedDouble(lat))
            s.GPSLatitude = *v;
        else
            ok = false;
    }
    if (const QByteArrayView lon = field(layout.GPSLongitude); !lon.isEmpty()) {
        if (const std::optional<double> v = FeedDouble(lon)) {
            s.GPSLongitude = *v;
            if (const QByteArrayView alt = field(layout.GPSAltitude); !alt.isEmpty()) {
                if (const std::optional<double> a = FeedDouble(alt))
                    s.GPSAltitude = *a;
                else
                    ok = false;
            }
        }
    }
    return ok;
}

// Steering moments of the lap in progress, under green only.
void CountSteeringMoment(TCompetitorInfo& c, double prevSteering)
{
    const TSessionInfo& ses = LiveSessionInfo;
    TTelemetryData& s = c.Telemetry;
    if ((ses.TrackStatus.startsWith(QLatin1Char('G')) || ses.TrackStatus.startsWith(QLatin1Char('K')))
        && c.Status == QLatin1String("Active") && std::fabs(prevSteering - s.Steering) > SteeringThreshold) {
        ++s.SteeringChangeCount;
        const int32_t lapNumber = c.CurrentLapNumber;
        if (lapNumber >= 0 && lapNumber <= MaxPlausibleLaps) {
            if (c.LapTimes.length() < lapNumber + 1)
                c.LapTimes.setLength(lapNumber + 1);
            TLapTimes& lap = c.LapTimes[lapNumber];
            ++lap.SteeringChangeCount;
            // The section records keep no count of their own; the lap's
            // section list still follows the section the car is in.
            if (s.SectionIndex >= 0 && s.SectionIndex <= MaxPlausibleSectionIndex
                && lap.Sections.length() < s.SectionIndex + 1)
                lap.Sections.setLength(s.SectionIndex + 1);
        }
    }
}

// The long layout's tyres, options, SC1, source and hybrid values; the short
// layouts' source letter (false: SC1 could not be read, the rest is dropped).
bool ReadLayoutValues(TTelemetryData& s, const TRecordSplit& f, const TTelemetryLayout& layout,
                      QByteArrayView serverStatusText)
{
    auto field = [&f](int8_t number) { return number > 0 ? f[number] : QByteArrayView(); };
    if (layout.Long) {
        double* const tyres[] = {&s.FLP, &s.FLT, &s.FRP, &s.FRT, &s.RLP, &s.RLT, &s.RRP, &s.RRT};
        for (int i = 0; layout.Tyres > 0 && i < 8; ++i) {
            const QByteArrayView t = FeedTrim(f[layout.Tyres + i]);
            if (!t.isEmpty()) {
                if (const std::optional<double> v = FeedDouble(t))
                    *tyres[i] = *v;
            }
        }
        QString* const options[] = {&s.Opt1, &s.Opt2, &s.Opt3, &s.Opt4};
        for (int i = 0; layout.Options > 0 && i < 4; ++i) {
            const QByteArrayView o = f[layout.Options + i];
            if (!FeedTrim(o).isEmpty())
                FeedAssign(*options[i], o);
        }
        const QByteArrayView sc1 = field(layout.Sc1);
        if (!sc1.isEmpty()) {
            const std::optional<double> v = FeedDouble(sc1);
            if (!v)
                return false;
            s.SC1 = *v;
        }
        QByteArrayView source = field(layout.Source);
        if (serverStatusText == QByteArrayView("2") || serverStatusText == QByteArrayView("7"))
            source = serverStatusText;
        if (source == QByteArrayView("7")) {
            SetLatin(s.Source, QLatin1StringView("LoA"));
        } else if (source == QByteArrayView("2")) {
            SetLatin(s.Source, QLatin1StringView("X2"));
        } else {
            SetLatin(s.Source, QLatin1StringView("TVTelem"));
            if (!source.isEmpty()) {
                if (const std::optional<double> v = FeedDouble(source))
                    s.FNF = *v;
            }
        }
        if (const QByteArrayView pct = field(layout.PctRemain); !pct.isEmpty()) {
            if (const std::optional<double> v = FeedDouble(pct))
                s.PctRemain = *v;
        }
        if (const QByteArrayView deploy = field(layout.Deploy); !deploy.isEmpty())
            s.DeployActive = deploy == QByteArrayView("1");
        if (const QByteArrayView regen = field(layout.Regen); !regen.isEmpty())
            s.RegenActive = regen == QByteArrayView("1");
    } else {
        const QByteArrayView letter = field(layout.Source);
        if (letter == QByteArrayView("X"))
            SetLatin(s.Source, QLatin1StringView("X2"));
        else if (letter == QByteArrayView("L"))
            SetLatin(s.Source, QLatin1StringView("LoA"));
        else
            SetLatin(s.Source, QLatin1StringView("---"));
    }
    return true;
}

// A sample with a time of day: the time, the sample count, the distance, the
// channels and the layout's other values, and the record highs (false: a
// value could not be read, the rest of the record is dropped).
bool ReadTimedSample(TCompetitorInfo& c, const TRecordSplit& f, const TTelemetryLayout& layout,
                     QByteArrayView timeText, QByteArrayView serverStatusText, double now, double prevSteering,
                     bool& piTelemetrySeen)
{
    TSessionInfo& ses = LiveSessionInfo;
    TTelemetryData& s = c.Telemetry;
    auto field = [&f](int8_t number) { return number > 0 ? f[number] : QByteArrayView(); };
    // Time of day, in milliseconds, and the same moment on the heartbeat's clock.
    const double prevTimeOfDay = s.TimeOfDayMs;
    const double prevTOD = s.TOD;
    const double heartbeatMs = double(ses.TODTicks) / std::max(1, ses.TimeResolution);
    if (timeText.contains(':')) {
        const std::optional<double> seconds = FeedTimeText(timeText);
        if (!seconds || !std::isfinite(*seconds))
            return false;
        const double ms = RoundHalfEven(*seconds * 1000.0);
        s.TimeOfDayMs = ms;
        if (ms > 0 && FitsInt32(ms))
            ses.TelemetryTODMs = int32_t(std::trunc(ms));
        s.TOD = ses.TODTicks <= 0
            ? 0.0
            : ms - (std::trunc(ms / 3600000.0) - std::trunc(heartbeatMs / 3600000.0)) * 3600000.0;
    } else {
        const std::optional<double> ms = FeedDouble(timeText);
        if (!ms || !std::isfinite(*ms))
            return false;
        s.TimeOfDayMs = *ms;
        s.TOD = ses.TODTicks <= 0 ? 0.0 : *ms - std::trunc((*ms - heartbeatMs) / 60000.0) * 60000.0;
    }
    if (s.TimeOfDayMs != prevTimeOfDay) {
        piTelemetrySeen = true;
        // A sample after midnight stays later than the one before it.
        if (s.TimeOfDayMs + kHalfDayMs < prevTimeOfDay)
            s.TimeOfDayMs += kDayMs;
        if (s.TOD + kHalfDayMs < prevTOD)
            s.TOD += kDayMs;
    }

    // Sample counting.
    if (s.CountStart == 0)
        s.CountStart = now;
    if (++s.SampleCount >= std::numeric_limits<int32_t>::max()) {
        s.CountStart = now;
        s.SampleCount = 1;
    }

    // Distance: a short layout without one takes the distance along the lap.
    const QByteArrayView distanceText = field(layout.Distance);
    const double prevDistance = s.Distance;
    if (!distanceText.isEmpty()) {
        if (const std::optional<double> v = FeedDouble(distanceText))
            s.Distance = *v;
    } else if (!layout.Long) {
        s.Distance = s.LapDistance;
    }
    if (s.Distance != prevDistance)
        s.DistanceChangedAt = now;

    // Channels.
    if (SetChannel(s.Speed, field(layout.Speed))) {
        s.SpeedChangedAt = now;
        s.HasData = true;
    }
    if (SetChannel(s.RPM, field(layout.RPM))) {
        s.RPMChangedAt = now;
        s.HasData = true;
    }
    if (SetChannel(s.Gear, field(layout.Gear)))
        s.GearChangedAt = now;
    if (SetChannel(s.Brake, field(layout.Brake)))
        s.BrakeChangedAt = now;
    if (s.Brake > s.MaxBrake)
        s.MaxBrake = s.Brake;
    if (s.MaxBrake == 0)
        s.MaxBrake = 1.0;
    if (SetChannel(s.Throttle, field(layout.Throttle)))
        s.ThrottleChangedAt = now;
    if (SetChannel(s.Steering, field(layout.Steering)))
        s.SteeringChangedAt = now;

    CountSteeringMoment(c, prevSteering);

    if (!ReadLayoutValues(s, f, layout, serverStatusText))
        return false;
    if (!serverStatusText.isEmpty()) {
        if (const std::optional<int32_t> v = FeedInt(serverStatusText))
            s.ServerStatus = *v;
    }

    // Record highs.
    if (s.Speed > s.MaxSpeed) {
        s.MaxSpeed = s.Speed;
        s.MaxSpeedDistance = s.Distance;
    }
    if (s.RPM > s.MaxRPM) {
        s.MaxRPM = s.RPM;
        s.MaxRPMDistance = s.Distance;
    }
    return true;
}

} // namespace

THandlerResult TTimeGear::ProcessTelemetry(QByteArrayView record)
{
    const TRecordSplit f(record);
    const int n = f.Count();
    if (n <= 3)
        return THandlerResult::Status(0);
    const int32_t idx = FindTelemetryCar(FeedTrim(f[2]));
    if (idx < 0)
        return THandlerResult::Status(0);
    TCompetitorInfo& c = LiveCompetitors[idx];
    TTelemetryData& s = c.Telemetry;
    const TTelemetryLayout& layout = LayoutFor(n);
    auto field = [&f](int8_t number) { return number > 0 ? f[number] : QByteArrayView(); };
    bool failed = false; // a step failed: the status becomes -1 and the record goes on
    auto result = [&failed]() { return failed ? THandlerResult::Fail() : THandlerResult::Status(0); };

    // The layout kind decides whether the short layouts pass the gate below. It
    // is kept per car: one car's long records must not shut out another's.
    if (qsizetype(TelemetryLayoutKinds.size()) > qsizetype(LiveCompetitors.length()))
        TelemetryLayoutKinds.resize(size_t(LiveCompetitors.length())); // the session was cleared
    if (TelemetryLayoutKinds.size() < size_t(idx) + 1)
        TelemetryLayoutKinds.resize(size_t(idx) + 1, 0);
    if (layout.Kind != 0)
        TelemetryLayoutKinds[size_t(idx)] = layout.Kind;
    const uint8_t kind = TelemetryLayoutKinds[size_t(idx)];

    const QByteArrayView serverStatusText = layout.ServerStatusZero ? QByteArrayView("0") : field(layout.ServerStatus);
    const double now = NowForSample();
    s.ReceivedAt = now;

    // The values before this record. A record without a time of day changes no
    // channel, so its pedal events compare the sample with itself.
    const double prevBrake = s.Brake;
    const double prevThrottle = s.Throttle;
    const double prevSteering = s.Steering;

    const QByteArrayView timeText = field(layout.Time);
    if (!timeText.isEmpty()
        && !ReadTimedSample(c, f, layout, timeText, serverStatusText, now, prevSteering, PiTelemetrySeen))
        return result();

    // Tyre and overtake values, in every layout.
    const QByteArrayView tyre = field(layout.TyreText);
    if (!tyre.isEmpty())
        FeedAssign(s.TyreType, tyre);
    const QByteArrayView otEvent = field(layout.OTEvent);
    if (otEvent.size() >= 1 && otEvent.size() <= 4) {
        if (const std::optional<double> v = FeedDouble(otEvent))
            s.OTEvent = *v;
    }
    const QByteArrayView otRemain = field(layout.OTRemain);
    if (otRemain.size() >= 1 && otRemain.size() <= 4) {
        if (const std::optional<double> v = FeedDouble(otRemain))
            s.OTRemain = *v;
    }
    s.OTStatus = field(layout.OTStatus) == QByteArrayView("1");

    // The car's tyre compound and the laps on its set, in one series.
    if (!ReadTyreSet(c, tyre))
        failed = true;

    if (s.OTRemain >= 0) {
        const double remain = RoundHalfEven(s.OTRemain);
        const double event = RoundHalfEven(s.OTEvent);
        if (!FitsInt32(remain) || !FitsInt32(event))
            return result();
        c.PushToPass = int32_t(remain);
        c.OT_Event = int32_t(event);
        c.OT_Status = s.OTStatus;
    }

    // The overtake mark of the section in progress; never cleared here.
    if (c.CurrentLapNumber >= 0 && c.CurrentLapNumber < c.LapTimes.length()) {
        TLapTimes& lap = c.LapTimes[c.CurrentLapNumber];
        if (s.SectionIndex >= 0 && s.SectionIndex < lap.Sections.length() && (c.OT_Status || c.OT_Event >= 1))
            lap.Sections[s.SectionIndex].OTStatus = true;
    }

    // Short records without a time of day pass only for a car whose latest
    // timed record was short as well.
    if (n >= 22 || kind == 1) {
        TimePedals(s, prevBrake, prevThrottle);

        // Position: no altitude without a longitude.
        if (!ReadPosition(s, f, layout))
            failed = true;

        // The lap's trace.
        if (c.CurrentLapNumber >= 0 && c.CurrentLapNumber < c.LapTimes.length()) {
            try {
                if (!c.CurrentLapTelemetry)
                    c.CurrentLapTelemetry = new TTelemetryList();
                c.CurrentLapTelemetry->add(s, c.CurrentLapNumber);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }

        if (LogToDatabase && LogTelemetry && tblTelemetry && tblTelemetry->isActive()) {
            if (!WriteTelemetryRow(c, f[2]))
                failed = true;
        }
    }

    if (LogTelemetry && MaxTelemSize > 0) {
        try {
            LogSample(idx, f[2], s, MaxTelemSize);
        } catch (const std::bad_alloc&) {
            return result();
        }
    }
    return result();
}
