// The conditions of the session: track temperatures, weather readings, the
// heartbeat's clock and the cars' telemetry. None of them asks which run an
// object belongs to.

#include "bridge/BridgeServers.h"
#include "bridge/BridgeText.h"
#include "bridge/DecoderFrame.h"
#include "bridge/Decoders.h"
#include "bridge/EntryDecoders.h"
#include "bridge/KestraModule.h"
#include "bridge/KestraTime.h"
#include "bridge/MirrorDatabase.h"
#include "feed/FeedRecords.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/DbTable.h"
#include "util/Json.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/DateTime.h"
#include "util/TimeFormat.h"

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// The TrackTemperature row's members as the type writes them.
void WriteTrackTemperature(const lv::TJsonObject& obj, lv::Table& t, int& last)
{
    // Each name serves twice, as the member looked up in the object and as the column of the row,
    // so renaming one side alone breaks the pairing.
    for (const char16_t* m : {u"Id", u"LoopId", u"LoopName", u"Temperature", u"TempFahrenheit",
                              u"LastTemperatureTime"}) {
        // Set through the reference before the value is touched: if an assignment below throws,
        // the caller still holds the index of the member at work.
        last = FindBridgeMember(obj, m);
        if (last < 0)
            continue;
        const lv::TJson& v = *obj.GetMemberValue(last);
        const int field = t.fieldIndex(m);
        // Whole degrees: the fraction is cut.
        const bool degrees = QStringView(m) == u"Temperature" || QStringView(m) == u"TempFahrenheit";
        // Only JSON numbers take this path. A temperature sent as text or null goes to
        // AssignMirrorColumn like the other members.
        if (degrees && v.IsNumber()) {
            if (!t.setInt(field, FloatToInt64(v.AsNumber())))
                throw EBridgeDecodeError(t.lastError().toStdString());
        } else {
            AssignMirrorColumn(t, field, v);
        }
    }
}

} // namespace

void ProcessTRACKTEMPERATURE(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // Can be static because WriteTrackTemperature is a plain function without state.
    // ProcessWeather needs a fresh spec for each call, since its writer captures locals.
    static const TDecoderSpec spec {QStringLiteral("TrackTemperature"), {}, {}, WriteTrackTemperature};
    DecodeMirrorObject(ctx, spec, json);
}

namespace {

// Pairs a member, whose name is also its mirror column, with the session value it feeds.
// WindDirection has a null Field too although it reaches the session: it is text, not a double, so
// ProcessWeather picks it out by name.
struct TWeatherMember {
    const char16_t* Member;
    double TSessionInfo::*Field; // null: the mirror only
};

} // namespace

// Decodes in two steps: the writer fills the mirror row and gathers the session's values on the
// side, then one ctx.ui call copies them into LiveSessionInfo. The session therefore gets whatever
// was gathered even when the row itself could not be posted.
void ProcessWeather(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // The order matters on a failure: members listed before the failing one have already been
    // gathered and still reach the session, those after it do not.
    static const TWeatherMember members[] = {
        {u"Id", nullptr},
        {u"MessageTime", &TSessionInfo::WeatherTime},
        {u"AmbientTemperature", &TSessionInfo::AmbientTemp},
        {u"AmbientTemperatureHigh", nullptr},
        {u"AmbientTemperatureLow", nullptr},
        {u"HeatIndex", &TSessionInfo::HeatIndex},
        {u"DewPoint", &TSessionInfo::DewPoint},
        {u"RelativeHumidity", &TSessionInfo::Humidity},
        {u"BarometricPressure", &TSessionInfo::Pressure},
        {u"BarometricPressureN3", nullptr},
        {u"BarometricPressureStatus", nullptr},
        {u"WindSpeed", &TSessionInfo::WindSpeed},
        {u"WindDirection", nullptr},
        {u"RainToday", &TSessionInfo::RainToday},
        {u"RainLastHour", nullptr},
        {u"Location", nullptr},
    };
    // The session's values as the members are written; those written before a
    // failure stay set.
    std::vector<std::pair<double TSessionInfo::*, double>> values;
    QString windDirection;
    // Tells a member that was absent from one that was sent with an empty text. Only the second
    // may overwrite the session's wind direction.
    bool hasWindDirection = false;
    TDecoderSpec spec {QStringLiteral("Weather")};
    spec.Write = [&](const lv::TJsonObject& obj, lv::Table& t, int& last) {
        for (const TWeatherMember& m : members) {
            last = FindBridgeMember(obj, m.Member);
            if (last < 0)
                continue;
            const lv::TJson& v = *obj.GetMemberValue(last);
            const int field = t.fieldIndex(m.Member);
            // Comes before the value is gathered, so a value whose column assignment throws never
            // reaches the session. The MessageTime branch also reads its result back from this
            // column.
            AssignMirrorColumn(t, field, v);
            if (QStringView(m.Member) == u"WindDirection") {
                windDirection = v.IsString() ? v.AsString() : v.ToString();
                hasWindDirection = true;
            } else if (m.Field == &TSessionInfo::WeatherTime) {
                // Taken from the column just written rather than from the JSON, so the session
                // holds the time in the form the mirror converted it to.
                values.emplace_back(m.Field, t.value(field).toDouble());
            } else if (m.Field && !v.IsNull()) {
                values.emplace_back(m.Field, v.AsNumber());
            }
        }
    };
    const bool posted = DecodeMirrorObject(ctx, spec, json);
    // Nothing of the object came through (no object, or no numeric key): nothing to tell.
    if (!posted && values.empty() && !hasWindDirection)
        return;
    // The lambda refers to locals of this function, so ctx.ui has to have run it by the time it
    // returns.
    ctx.ui([&] {
        TSessionInfo& s = LiveSessionInfo;
        for (const auto& [field, value] : values)
            s.*field = value;
        if (hasWindDirection)
            s.WindDirection = windDirection;
        // A redraw is due as soon as any session value changed, posted or not, while WeatherCount
        // goes up only for rows that were posted.
        if (!values.empty() || hasWindDirection)
            ctx.Changes.addTrack(tcRedraw);
        if (posted)
            ++ctx.Module.WeatherCount;
    });
}

// Sets the session's clock from the feed, not from this computer's time. Elapsed time is the
// difference of two day counts in seconds: a feed time 0.25 days after the start gives 21600.
void ProcessHEARTBEAT(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // A heartbeat is keyed by its time of day.
    const std::optional<TBridgeObject> in =
        OpenNumberKeyedObject(ctx, json, QStringLiteral("*** ERROR processing Heartbeat "), u"TimeOfDay");
    if (!in)
        return;
    const lv::TJson& v = in->Key();
    const int64_t units = FloatToInt64(v.AsNumber());
    ctx.ui([&] {
        TSessionInfo& s = LiveSessionInfo;
        const int32_t tr = KestraResolution(s.TimeResolution);
        s.FeedDateTime = KestraUnitsToDateTime(double(units));
        // Must be set before TODText, which is computed from it. Ticks are thousandths of a second
        // times the resolution: with a resolution of 10, 37230000 ticks are 3723 seconds, shown as
        // "1:02:03".
        s.TODTicks = KestraTimeOfDayTicks(units, tr);
        // The clock's text as the feed's heartbeat writes it ("h:mm:ss").
        s.TODText = ClockText(double(s.TODTicks) / 1000.0 / tr / 86400.0);
        // Before the start is known, and before the start, no time has elapsed.
        s.ElapsedSeconds = s.StartDateTime > kUnixEpochDateTime
            ? std::max(0.0, (s.FeedDateTime - s.StartDateTime) * 86400.0)
            : 0.0;
    });
}

namespace {

// The telemetry members of the mirror rows, in their order.
const char16_t* const kTelemetryColumns[] = {
    u"SeriesId", u"Number", u"TimeOfDay", u"Speed", u"RPM", u"Gear", u"Brake", u"Throttle", u"Steering",
    u"LapDistance", u"AccelLongitudal", u"AccelLateral", u"AccelVertical", u"GPSLongitude", u"GPSLatitude",
    u"GPSAltitude", u"GPSSpeed", u"GPSSatellites", u"LastTimeline", u"SensorIdLF", u"SensorIdLR", u"SensorIdRF",
    u"SensorIdRR", u"PressureLF", u"PressureLR", u"PressureRF", u"PressureRR", u"TemperatureLF", u"TemperatureLR",
    u"TemperatureRF", u"TemperatureRR", u"TireType", u"LapNumber", u"FuelUsed", u"OverTakeEnabled",
    u"OverTakeEvent", u"OverTakeRemain", u"OverTakeStatus"};

// The car's hybrid state as its sample holds it, for the mirror rows.
struct THybridSample {
    double PctRemain = 0;
    bool DeployActive = false;
    bool RegenActive = false;
};

// The threaded decoding writes the car's hybrid state into three columns, each
// when its member (top level, "DepolyActive" spelled so by the bridge) is
// there; without the car they stay as they were.
void WriteHybridColumns(lv::Table& t, const lv::TJsonObject& obj, const THybridSample& car, int& last)
{
    // Member and column are named apart here because they differ: PctRemain, for instance, is
    // stored in HybridRemain. Value is a QVariant so that one loop can write both the number and
    // the flags.
    struct TColumn {
        const char16_t* Member;
        const char16_t* Column;
        QVariant Value;
    };
    const TColumn columns[] = {{u"PctRemain", u"HybridRemain", car.PctRemain},
                               {u"DepolyActive", u"DeployActive", car.DeployActive},
                               {u"RegenActive", u"RegenActive", car.RegenActive}};
    for (const TColumn& c : columns) {
        last = FindBridgeMember(obj, c.Member);
        // The member's presence only decides whether the column is written. The value stored is
        // the car's, whatever the member itself says.
        if (last >= 0 && !t.setValue(t.fieldIndex(c.Column), c.Value))
            throw EBridgeDecodeError(t.lastError().toStdString());
    }
}

// Fills a row of either telemetry table; the caller must have put the table into edit or insert
// state and posts it afterwards.
void WriteTelemetryColumns(lv::Table& t, const lv::TJsonObject& obj, int& last)
{
    last = FindBridgeMember(obj, u"Id");
    if (last >= 0) {
        const lv::TJson& id = *obj.GetMemberValue(last);
        if (!t.setText(u"Id", id.IsString() ? id.AsString() : id.ToString()))
            throw EBridgeDecodeError(t.lastError().toStdString());
    }
    // A missing member leaves its column alone, so an edited Telemetry row keeps the value of an
    // earlier sample there.
    for (const char16_t* m : kTelemetryColumns) {
        last = FindBridgeMember(obj, m);
        if (last >= 0)
            AssignMirrorColumn(t, t.fieldIndex(m), *obj.GetMemberValue(last));
    }
}

struct TSampleMember {
    const char16_t* Member;
    double TTelemetryData::*Field;
};

// The longitudinal acceleration goes to LatAcc and the lateral one to LongAcc,
// so that "$P" sends them in the source's order.
const TSampleMember kSampleMembers[] = {
    {u"Speed", &TTelemetryData::Speed},
    {u"RPM", &TTelemetryData::RPM},
    {u"Gear", &TTelemetryData::Gear},
    {u"Brake", &TTelemetryData::Brake},
    {u"Throttle", &TTelemetryData::Throttle},
    {u"Steering", &TTelemetryData::Steering},
    {u"Distance", &TTelemetryData::Distance},
    {u"AccelLongitudal", &TTelemetryData::LatAcc},
    {u"AccelLateral", &TTelemetryData::LongAcc},
    {u"AccelVertical", &TTelemetryData::VertAcc},
    {u"GPSLongitude", &TTelemetryData::GPSLongitude},
    {u"GPSLatitude", &TTelemetryData::GPSLatitude},
    {u"GPSAltitude", &TTelemetryData::GPSAltitude},
    {u"FuelUsed", &TTelemetryData::FuelUsed},
};

} // namespace

// Updates the live car first and the mirror tables second, inside one try block: an exception in
// the first part also skips the second. The live part works without the tables, which are required
// only when LogTelemetry is on.
void ProcessTelemetry(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    const std::optional<TBridgeObject> in = OpenBridgeObject(json);
    if (!in)
        return;
    const lv::TJsonObject& obj = in->Obj();
    // Declared outside the try block, as are the tables, because the handler needs both: one to
    // report the member, the other to cancel open rows.
    int last = -1;
    lv::Table* rows[2] = {ctx.Mirror().Table(u"Telemetry"), ctx.Mirror().Table(u"TelemetryLog")};
    std::optional<THybridSample> hybrid;
    try {
        // A missing series gives -1, which skips the live update. Since just 32 bits are kept,
        // 4294967303 (2^32 + 7) becomes series 7.
        last = FindBridgeMember(obj, u"SeriesId");
        // The series' low 32 bits.
        const int32_t series = last >= 0 ? int32_t(uint32_t(uint64_t(FloatToInt64(obj.GetMemberValue(last)->AsNumber()))))
                                         : -1;
        last = FindBridgeMember(obj, u"Number");
        const QString number = last < 0                                 ? QString()
            : obj.GetMemberValue(last)->IsString()                      ? obj.GetMemberValue(last)->AsString()
                                                                        : obj.GetMemberValue(last)->ToString();
        // Without a usable series or number only the model is left alone; the mirror step below
        // still runs.
        if (series >= 0 && !number.isEmpty()) {
            // The sample's values, read here; written where the model lives.
            struct TValue {
                double TTelemetryData::*Field;
                double Value;
            };
            // Everything is converted before the model is touched, so a conversion that throws
            // cannot leave a car with half a sample.
            std::vector<TValue> values;
            std::optional<double> timeOfDay;
            std::optional<double> pctRemain;
            std::optional<bool> deploy, regen;
            last = FindBridgeMember(obj, u"TimeOfDay");
            if (last >= 0) {
                const lv::TJson& v = *obj.GetMemberValue(last);
                const double dt = v.IsNumber() ? KestraUnitsToDateTime(v.AsNumber()) : v.AsDateTime();
                // Keeps the time of day and drops the date: 45000.5 leaves 0.5, which is 43200000
                // ms, noon.
                timeOfDay = RoundHalfEven((dt - std::floor(dt)) * 86400000.0);
            }
            for (const TSampleMember& m : kSampleMembers) {
                last = FindBridgeMember(obj, m.Member);
                if (last >= 0)
                    values.push_back({m.Field, obj.GetMemberValue(last)->AsNumber()});
            }
            last = FindBridgeMember(obj, u"HybridData");
            if (last >= 0 && obj.GetMemberValue(last)->IsObject()) {
                // The cast relies on the IsObject() test above. Within this block the name means
                // the JSON object and hides the outer sample.
                const auto& hybrid = static_cast<const lv::TJsonObject&>(*obj.GetMemberValue(last));
                // Uses its own index because last counts members of the outer object; it stays on
                // HybridData, which is what an error line can then refer to.
                if (const int i = FindBridgeMember(hybrid, u"PctRemain"); i >= 0)
                    pctRemain = hybrid.GetMemberValue(i)->AsNumber();
                if (const int i = FindBridgeMember(hybrid, u"DeployActive"); i >= 0)
                    deploy = hybrid.GetMemberValue(i)->AsBoolean();
                if (const int i = FindBridgeMember(hybrid, u"RegenActive"); i >= 0)
                    regen = hybrid.GetMemberValue(i)->AsBoolean();
            }
            // The mirror step reads the outer hybrid sample after this call, so the lambda must
            // have finished when ctx.ui returns.
            ctx.ui([&] {
                // Telemetry never adds a car.
                const int32_t index = FindOrAddCompetitor(number, -1, false);
                if (index < 0)
                    return;
                TCompetitorInfo& c = LiveCompetitors[index];
                TTelemetryData& d = c.Telemetry;
                if (timeOfDay)
                    d.TimeOfDayMs = *timeOfDay;
                for (const TValue& v : values)
                    d.*v.Field = v.Value;
                if (pctRemain)
                    d.PctRemain = *pctRemain;
                if (deploy)
                    d.DeployActive = *deploy;
                if (regen)
                    d.RegenActive = *regen;
                d.Source = QStringLiteral("KESTRA");
                // Copied after the assignments above, so it holds the merged state, including
                // flags this sample did not carry. The copy lets the mirror rows be written
                // without going back to the model.
                hybrid = THybridSample {d.PctRemain, d.DeployActive, d.RegenActive};
                ctx.Changes.add(dcTelemetry);
                if (ctx.Module.Output && ctx.Module.Output->ckP)
                    ctx.Module.Output->SendFeedLine(ZevloTelemetry(c));
            });
        }

        if (ctx.Module.Switches.LogTelemetry) {
            if (!rows[0] || !rows[1])
                throw EBridgeDecodeError("no mirror table");
            lv::Table& car = *rows[0];
            // Telemetry keeps a current row per series and number, edited when found and appended
            // otherwise, whereas TelemetryLog gains a new row for each sample.
            const bool found = car.locate(u"SeriesID;Number", {series, number});
            if (found ? !car.edit() : !car.append())
                throw EBridgeDecodeError(car.lastError().toStdString());
            WriteTelemetryColumns(car, obj, last);
            if (ctx.Threaded && hybrid)
                WriteHybridColumns(car, obj, *hybrid, last);
            if (!car.post())
                throw EBridgeDecodeError(car.lastError().toStdString());
            // The car's row is already posted here, so a failure from this point on loses the log
            // row only.
            if (!rows[1]->append())
                throw EBridgeDecodeError(rows[1]->lastError().toStdString());
            WriteTelemetryColumns(*rows[1], obj, last);
            if (ctx.Threaded && hybrid)
                WriteHybridColumns(*rows[1], obj, *hybrid, last);
            if (!rows[1]->post())
                throw EBridgeDecodeError(rows[1]->lastError().toStdString());
        }
    } catch (const std::exception&) {
        // An open row would otherwise stay pending in the table for the next sample. Tables
        // already posted, or never opened, are in neither state and are skipped.
        for (lv::Table* t : rows) {
            if (t && (t->state() == lv::Table::State::Edit || t->state() == lv::Table::State::Insert))
                t->cancel();
        }
        WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Posting Telemetry "), obj, last, json);
    }
}

namespace {

// A number of "$P": the shortest general form of up to 15 digits, with ".".
QByteArray Number(double v)
{
    // Very large or small values switch to an exponent: 1234.5 stays "1234.5", but 0.00001 becomes
    // "1e-05".
    return QByteArray::number(v, 'g', 15);
}

QByteArray Flag(bool on)
{
    return on ? QByteArrayLiteral("-1") : QByteArrayLiteral("0");
}

} // namespace

// Builds the record by position: a field without a value is still written, as 0 or empty text, so
// the later ones keep their places. Any change of order here changes what clients read.
QByteArray ZevloTelemetry(const TCompetitorInfo& c)
{
    const TTelemetryData& d = c.Telemetry;
    // A single byte, not UTF-8, which is why the texts are converted with StringToAnsi before they
    // are joined.
    const QByteArray sep = QByteArrayLiteral("\xA6");
    QByteArray line = QByteArrayLiteral("$P");
    auto add = [&](const QByteArray& field) {
        line += sep;
        line += field;
    };
    add(StringToAnsi(c.CarNumber));
    // The stamp expects days, hence the division: 3723004 ms comes out as "1:02:03.004", the hour
    // without a leading zero.
    add(KestraStamp(d.TimeOfDayMs / 86400000.0, TStamp::TimeMs).toLatin1());
    add(Number(d.LapDistance));
    for (double v : {d.Speed, d.RPM, d.Gear, d.Brake, d.Throttle, d.Steering, d.LatAcc, d.LongAcc, d.VertAcc, d.FrontP})
        add(Number(v));
    add(StringToAnsi(c.TireType));
    add(Number(d.OTEvent));
    add(Number(d.OTRemain));
    add(Flag(d.OTStatus));
    add(Number(d.GPSAltitude));
    add(Number(d.GPSLatitude));
    add(Number(d.GPSLongitude));
    add(Number(d.PctRemain));
    add(Flag(d.DeployActive));
    add(Flag(d.RegenActive));
    return line;
}
