// The flag record "$F" (flag, totals and flag periods), the new-leader record
// "$N" (read, no effect) and the announcement record "$A" (numbered messages,
// pit-lane status and the weather text).

#include "feed/FeedModel.h"
#include "feed/FeedRecords.h"
#include "feed/TimeGear.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"
#include "util/TextUtils.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

// The announcement list grows to the highest number seen; a number beyond
// this is no announcement and changes nothing.
constexpr int32_t kMaxAnnouncementNumber = 100000;

const char* FlagName(char letter)
{
    switch (letter) {
    case 'G': return "GREEN";
    case 'Y': return "YELLOW";
    case 'R': return "RED";
    case 'W': return "WHITE";
    case 'K': return "CHECKERED";
    case 'U': return "UNFLAGGED";
    default: return nullptr;
    }
}

int32_t Resolution()
{
    return std::max(1, LiveSessionInfo.TimeResolution);
}

bool ContainsAscii(QByteArrayView upperText, const char* needle)
{
    return upperText.indexOf(QByteArrayView(needle)) >= 0;
}

// Reads one weather item; an empty item leaves its field, an unreadable one
// ends the reading.
bool WeatherNumber(QByteArrayView item, double& field)
{
    item = FeedTrim(item);
    if (item.isEmpty())
        return true;
    const auto v = FeedDecimal(item);
    if (!v)
        return false;
    field = *v;
    return true;
}

// "TEMP:" (or any text before the first ":") and nine items: ambient and track
// temperature, time, humidity, pressure, wind speed and direction, dew point
// and heat index.
void ReadWeatherText(QByteArrayView text)
{
    TSessionInfo& s = LiveSessionInfo;
    const qsizetype colon = text.indexOf(':');
    QByteArrayView rest = colon >= 0 ? text.sliced(colon + 1) : QByteArrayView();
    if (!WeatherNumber(NextCsvFieldAnsi(',', rest), s.AmbientTemp))
        return;
    if (!WeatherNumber(NextCsvFieldAnsi(',', rest), s.TrackTemp))
        return;
    const QByteArrayView time = FeedTrim(NextCsvFieldAnsi(',', rest));
    if (!time.isEmpty()) {
        QTime t = QTime::fromString(QString::fromLatin1(time.data(), time.size()), QStringLiteral("H:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(QString::fromLatin1(time.data(), time.size()), QStringLiteral("H:mm"));
        if (!t.isValid())
            return;
        s.WeatherTime = DateTimeToday() + t.msecsSinceStartOfDay() / 86400000.0;
    }
    double humidity = -1;
    const QByteArrayView h = NextCsvFieldAnsi(',', rest);
    if (!WeatherNumber(h, humidity))
        return;
    if (humidity >= 0)
        s.Humidity = humidity > 1 ? humidity / 100.0 : humidity;
    if (!WeatherNumber(NextCsvFieldAnsi(',', rest), s.Pressure))
        return;
    if (!WeatherNumber(NextCsvFieldAnsi(' ', rest), s.WindSpeed))
        return;
    const QByteArrayView direction = FeedTrim(NextCsvFieldAnsi(',', rest));
    if (!direction.isEmpty())
        s.WindDirection = FeedToQString(direction);
    if (!WeatherNumber(NextCsvFieldAnsi(',', rest), s.DewPoint))
        return;
    WeatherNumber(NextCsvFieldAnsi(',', rest), s.HeatIndex);
}

QString AnnouncementClock(double dateTime)
{
    const DateTimeParts p = DecodeDateTime(dateTime);
    return QTime(p.hour, p.minute, p.second).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

THandlerResult TTimeGear::ProcessFlag(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    QByteArrayView f[16];
    TFeedFields cut(record);
    for (int i = 1; i <= 15; ++i)
        f[i] = cut.next();
    if (f[2] == QByteArrayView("R"))
        return THandlerResult::Status(0);

    QString flag = FeedToQString(f[5]);
    // Steps 2 to 5; an unreadable number ends them and the flag period is still kept.
    [&] {
        if (!flag.isEmpty() && !FlagName(f[5][0]))
            flag = s.TrackStatus;
        const QString old = s.TrackStatus;
        // The record repeats the flag of the period under way: that flag's
        // total before the period was read when the period began.
        const bool continuing = !old.isEmpty() && old == flag && !FlagList.isEmpty() && FlagList.last().TrackStatus == flag;
        if (!old.isEmpty() && old != flag) {
            if (old.startsWith(QLatin1Char('G')) || old.startsWith(QLatin1Char('Y')))
                s.PreviousTrackStatus = old;
            if (old.startsWith(QLatin1Char('G')))
                s.GreenTime = s.ElapsedSeconds - s.YellowTime;
            else if (old.startsWith(QLatin1Char('Y')))
                s.YellowTime = s.ElapsedSeconds - s.GreenTime;
            else if (old.startsWith(QLatin1Char('R')))
                s.RedTime = s.RedTime + (s.ElapsedSeconds - s.FlagStartTime);
            s.FlagStartTime = s.ElapsedSeconds;
            s.TrackStatus = flag;
            if (s.RunType == QLatin1String("R")) {
                if (flag.startsWith(QLatin1Char('G')))
                    s.PitLaneStatus = u'U';
                else if (flag.startsWith(QLatin1Char('Y')))
                    s.PitLaneStatus = u'C';
            }
        }
        if (flag.isEmpty())
            return;
        const double running = s.ElapsedSeconds - s.FlagStartTime;
        const QChar letter = flag[0];
        auto total = [&](QByteArrayView text, QChar own, double& target) {
            const auto ticks = FeedHex64(text);
            if (!ticks)
                return false;
            // The feed's total of the running flag counts to the record's own moment, the
            // elapsed time only to the last whole-second heartbeat before it: their
            // difference wavers by up to a second from record to record. So the total
            // before the period is taken once, as the period begins (where the running
            // part is 0), and kept while the period runs; the flag times and clocks
            // built on it would otherwise step back. Taken mid-period it is never below 0.
            if (letter == own && continuing)
                return true;
            target = std::max(0.0, double(*ticks / Resolution()) / 1000.0 - (letter == own ? running : 0.0));
            return true;
        };
        if (!total(f[7], u'G', s.GreenTime))
            return;
        const auto greenLaps = FeedHex32(f[8]);
        if (!greenLaps)
            return;
        s.GreenLaps = *greenLaps;
        if (!total(f[9], u'Y', s.YellowTime))
            return;
        const auto yellowLaps = FeedHex32(f[10]);
        if (!yellowLaps)
            return;
        s.YellowLaps = *yellowLaps;
        if (!total(f[11], u'R', s.RedTime))
            return;
        if (!f[12].isEmpty()) {
            const auto n = FeedHex32(f[12]);
            if (!n)
                return;
            s.NumYellows = *n;
        }
        if (!f[14].isEmpty()) {
            const auto n = FeedHex32(f[14]);
            if (!n)
                return;
            s.LeadChanges = *n;
        }
        if (!f[15].isEmpty()) {
            if (const auto speed = FeedDecimal(f[15]))
                s.AverageSpeed = *speed;
        }
    }();

    // The flag period: a new one at a change, else the last one refreshed.
    bool row = false;
    if (FlagList.isEmpty() || FlagList.last().TrackStatus != flag) {
        FlagList.append(TFlagInfo {});
        row = FlagTimesOpen() && tblFlagTimes->append();
    } else {
        row = EditLastFlagTimesRow();
    }
    TFlagInfo& period = FlagList.last();
    if (const auto id = FeedHex32(f[3]))
        period.Id = *id;
    period.TrackStatus = flag;
    FillFlagPeriod(period);
    if (row) {
        lv::Table& t = *tblFlagTimes;
        t.setText(u"SessionCode", s.SessionCode);
        t.setText(u"TrackStatus", period.TrackStatus);
        t.setInt(u"GreenTime", period.GreenTime);
        t.setInt(u"GreenLaps", period.GreenLaps);
        t.setInt(u"YellowTime", period.YellowTime);
        t.setInt(u"YellowLaps", period.YellowLaps);
        t.setInt(u"RedTime", period.RedTime);
        t.setInt(u"NumYellows", period.NumYellows);
        t.setInt(u"LeadChanges", period.LeadChanges);
        t.setDouble(u"AverageSpeed", period.AverageSpeed);
        t.setText(u"Leader", FeedToQString(f[13]));
        t.setInt(u"LeaderLap", period.LeaderLap);
        t.setDouble(u"Duration", s.ElapsedSeconds - s.FlagStartTime);
        if (!t.post())
            t.cancel();
    }
    return THandlerResult::Status(0);
}

THandlerResult TTimeGear::ProcessNewLeader(QByteArrayView record)
{
    // The leader follows from the completed laps; the record is only read.
    TFeedFields cut(record);
    cut.skip(9);
    return THandlerResult::Status(0);
}

THandlerResult TTimeGear::ProcessAnnouncement(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    QByteArrayView f[10];
    TFeedFields cut(record);
    for (int i = 1; i <= 9; ++i)
        f[i] = cut.next();
    const int32_t n = FeedHex32(f[5]).value_or(0);
    const auto seconds = FeedHex32(f[8]);
    const double t = seconds ? UnixTimeToDateTime(*seconds) : 0.0;

    if (f[2] == QByteArrayView("N") || f[2] == QByteArrayView("U")) {
        const QByteArray upper = QByteArray(f[9].data(), f[9].size()).toUpper();
        if (ContainsAscii(upper, "PITS ARE OPEN"))
            s.PitLaneStatus = u'O';
        else if (ContainsAscii(upper, "PITS ARE CLOSED"))
            s.PitLaneStatus = u'C';
    }
    if (n < 0 || n > kMaxAnnouncementNumber)
        return THandlerResult::Status(stAnnouncement);
    if (n >= Announcements.length())
        Announcements.setLength(n + 1);
    TAnnouncements& a = Announcements[n];
    const QString text = FeedToQString(f[9]);
    const QString head = QLatin1Char('[') + QString::number(n) + QLatin1Char(']') + AnnouncementClock(t);
    if (f[6] == QByteArrayView("D")) {
        a.MessageText.clear();
        a.ExtraText = FeedToQString(f[7]);
        a.AnnouncementTime = t;
        NoteAnnouncement(head + QStringLiteral("-> DELETE ") + text);
        return THandlerResult::Status(stAnnouncement);
    }
    const bool fresh = a.MessageText != text;
    if (fresh)
        NoteAnnouncement(head + QStringLiteral("-> ") + text);
    a.ExtraText = FeedToQString(f[7]);
    a.AnnouncementTime = t;
    if (f[9].startsWith("TEMP:")) {
        if (fresh) {
            a.MessageText = text;
            ReadWeatherText(f[9]);
        }
    } else {
        a.MessageText = text;
    }
    return THandlerResult::Status(stAnnouncement);
}
