// The weather record "$W" (one sample: the session's weather, the track
// temperature at each timing line with a sensor, the daily weather log and the
// Weather table) and the message record "$M" (a note for the processing loop,
// the pit lane's state and the manufacturer points).

#include "feed/FeedModel.h"
#include "feed/RecordFields.h"
#include "feed/TimeGear.h"
#include "model/SessionDatabase.h"
#include "model/WeatherLog.h"
#include "util/DateTime.h"
#include "util/TextUtils.h"

#include <QTime>

#include <array>

namespace {

// More sensors than this in one record are no weather station: a bad record.
constexpr int32_t kMaxPlausibleSensors = 256;

// Each name covers the 16 steps of the wind direction that begin at its bearing.
constexpr std::array<const char*, 16> kCompass = {
    "N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW",
};

std::optional<int32_t> Hex(QByteArrayView text)
{
    return FeedHex32(FeedTrim(text));
}

void WriteWeatherRow()
{
    lv::Table& table = *tblWeather;
    const TSessionInfo& s = LiveSessionInfo;
    if (!table.append())
        return;
    const double tod = s.FeedDateTime > 0
        ? s.FeedDateTime
        : double(s.TODTicks) / 1000.0 / std::max(1, s.TimeResolution) / 86400.0;
    bool ok = table.setText(u"TrackStatus", s.TrackStatus);
    ok = table.setDouble(u"TOD", tod) && ok;
    ok = table.setDouble(u"ElapsedTime", s.ElapsedSeconds) && ok;
    ok = table.setDouble(u"TrackTemp", s.TrackTemp) && ok;
    ok = table.setDouble(u"AmbientTemp", s.AmbientTemp) && ok;
    ok = table.setDouble(u"Pressure", s.Pressure) && ok;
    ok = table.setDouble(u"Humidity", s.Humidity) && ok;
    ok = table.setDouble(u"WindSpeed", s.WindSpeed) && ok;
    ok = table.setText(u"WindDirection", s.WindDirection) && ok;
    ok = table.setDouble(u"DewPoint", s.DewPoint) && ok;
    ok = table.setDouble(u"HeatIndex", s.HeatIndex) && ok;
    if (!ok || !table.post()) {
        ErrorLog.writeLine(QStringLiteral("Weather row not written: ") + table.lastError());
        table.cancel();
    }
}

QString MessageClock(double dateTime)
{
    const DateTimeParts p = DecodeDateTime(dateTime);
    return QTime(p.hour, p.minute, p.second).toString(QStringLiteral("hh:mm:ss"));
}

bool StartsWith(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() && text.first(prefix.size()) == prefix;
}

} // namespace

THandlerResult TTimeGear::ProcessWeather(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    TFeedFields cut(record);
    QByteArrayView f[12];
    for (int i = 1; i <= 11; ++i)
        f[i] = FeedTrim(cut.next());

    // The count is checked before anything changes: a record that claims more
    // sensors than any track has is not a sample.
    const int32_t n = FeedDec32(f[11]).value_or(0);
    if (n > kMaxPlausibleSensors) {
        LastErrorText = QStringLiteral("Weather record ignored: ") + QString::number(n) + QStringLiteral(" sensors");
        return THandlerResult::Fail();
    }

    if (!f[6].isEmpty()) {
        if (const auto v = Hex(f[6]))
            s.AmbientTemp = *v;
    }
    if (!f[7].isEmpty()) {
        if (const auto v = Hex(f[7]))
            s.Humidity = *v / 100.0;
    }
    if (!f[8].isEmpty()) {
        if (const auto v = Hex(f[8]))
            s.Pressure = *v / 100.0;
    }
    if (!f[9].isEmpty()) {
        if (const auto v = Hex(f[9]))
            s.WindSpeed = *v;
    }
    if (!f[10].isEmpty()) {
        const auto d = Hex(f[10]);
        if (!d)
            return THandlerResult::Fail();
        if (*d >= 0 && *d <= 255) {
            const char* name = kCompass[size_t(*d / 16)];
            if (s.WindDirection != QLatin1StringView(name))
                s.WindDirection = QString::fromLatin1(name);
        }
    }

    for (TTimeLine& line : LiveTrackData.TimeLines) {
        line.TrackTemp = 0;
        line.TrackTempTime = 0;
    }
    const std::optional<int32_t> sampleTime = Hex(f[5]);
    const double today = DateTimeToday();
    double sum = 0;
    for (int32_t k = 0; k < n; ++k) {
        const QByteArrayView name = FeedTrim(cut.next());
        const QByteArrayView temperature = FeedTrim(cut.next());
        // A sensor at a line the track does not have yet adds the line.
        const int32_t i = GetTimeLineIndex(FeedToQString(name), true);
        if (i < 0)
            continue;
        const auto t = Hex(temperature);
        if (!t)
            return THandlerResult::Fail();
        TTimeLine& line = LiveTrackData.TimeLines[i];
        line.TrackTemp = *t / 100.0;
        if (sampleTime)
            line.TrackTempTime = today + double(*sampleTime) / 1000.0 / std::max(1, s.TimeResolution) / 86400.0;
        sum += line.TrackTemp;
    }
    if (n > 0)
        s.TrackTemp = s.Metric ? sum / n : sum / n * 9.0 / 5.0 + 32.0;

    const QByteArrayView heat = FeedTrim(cut.next());
    if (!heat.isEmpty()) {
        if (const auto v = Hex(heat))
            s.HeatIndex = *v;
    }
    const QByteArrayView dew = FeedTrim(cut.next());
    if (!dew.isEmpty()) {
        if (const auto v = Hex(dew))
            s.DewPoint = *v;
    }

    WriteWeatherLog(s, false);
    if (tblWeather && tblWeather->isActive())
        WriteWeatherRow();
    return THandlerResult::Status(stWeather);
}

THandlerResult TTimeGear::ProcessMessage(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    TFeedFields cut(record);
    QByteArrayView f[9];
    for (int i = 1; i <= 8; ++i)
        f[i] = i == 5 ? cut.next() : FeedTrim(cut.next());
    const std::optional<int32_t> unixTime = FeedVersionNumber(*this, f[5]);
    const double time = unixTime ? UnixTimeToDateTime(*unixTime) : -1.0;
    const QByteArrayView text = f[8].isEmpty() ? f[7] : f[8];

    // "Manufacturer Points: Alpha 120, Beta 95": the latest points of each maker.
    if (StartsWith(text, "Manufacturer Points:")) {
        QByteArrayView rest = text;
        NextCsvFieldAnsi(':', rest);
        while (!rest.isEmpty()) {
            rest = FeedTrim(rest);
            const QString name = FeedToQString(FeedTrim(NextCsvFieldAnsi(' ', rest)));
            const QString value = FeedToQString(FeedTrim(NextCsvFieldAnsi(',', rest)));
            DynArray<TValuePair>& values = s.Values;
            int32_t k = 0;
            while (k < values.length() && values[k].Name != name)
                ++k;
            if (k == values.length()) {
                TValuePair pair;
                pair.Name = name;
                values.append(pair);
            }
            values[k].Value = value;
        }
        return THandlerResult::Status(stNothing);
    }

    if (f[7] == QByteArrayView("P") || f[7] == QByteArrayView("T") || f[7] == QByteArrayView("I")) {
        NoteAnnouncement(MessageClock(time) + QStringLiteral(" - ") + FeedToQString(text));
        return THandlerResult::Status(stAnnouncement);
    }
    if (f[2] == QByteArrayView("N") || f[2] == QByteArrayView("U")) {
        NoteAnnouncement(QLatin1Char('[') + s.TODText + QStringLiteral("] - ") + FeedToQString(text));
        if (FeedContainsNoCase(text, "PITS ARE OPEN"))
            s.PitLaneStatus = u'O';
        else if (FeedContainsNoCase(text, "PITS ARE CLOSED"))
            s.PitLaneStatus = u'C';
        return THandlerResult::Status(stAnnouncement);
    }
    // Other messages are not announced; the note stays as it was.
    return THandlerResult::Status(0);
}
