/*
 * Turns the session, track, car and weather model into single text lines for the timing feed. A
 * Record starts with the tag and message class, and each chained call adds a separator and one
 * field, so the order of the calls is the order of the fields on the wire; take() ends the chain.
 * Values pass through the number helpers, which fix the base, the rounding and the decimal point.
 * The CSV track message is built apart from Record, with commas and quotes. The functions read
 * only their arguments and keep no state between calls, and a record whose guard fails comes back
 * as an empty array.
 */
#include "bridge/BridgeOutput.h"

#include "util/DateTime.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <cmath>

namespace {

constexpr char kSeparator = '\xA6'; // "¦" in the feed's code page

// Digits are taken from the low end into buf and then written out backwards, after any padding
// zeros. The do loop runs at least once, so 0 still gives "0". The value 0x1A with minDigits 4
// leaves two digits in buf, adds two zeros and ends as "001A". A value with more digits than
// minDigits is never cut.
void appendHex(QByteArray& out, uint64_t value, int minDigits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buf[16];
    int n = 0;
    do {
        buf[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0 && n < 16);
    for (int i = n; i < minDigits && i < 16; ++i)
        out.append('0');
    while (n > 0)
        out.append(buf[--n]);
}

// The step through uint32_t prevents sign extension: -1 gives "FFFFFFFF", where a direct cast to
// uint64_t would give sixteen digits.
void appendHex32(QByteArray& out, int32_t value, int minDigits)
{
    // Two's complement of a negative value fills all eight digits.
    appendHex(out, uint64_t(uint32_t(value)), minDigits);
}

void appendHex64(QByteArray& out, int64_t value, int minDigits)
{
    appendHex(out, uint64_t(value), minDigits);
}

void appendText(QByteArray& out, const QString& text)
{
    const QChar* d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Plain ASCII is copied byte by byte. From the first other character on, the whole rest of
        // the text is converted in one call, so the loop must stop there or the tail would be
        // written twice.
        if (d[i].unicode() >= 0x80) {
            out.append(StringToAnsi(QStringView(text).mid(i)));
            return;
        }
        out.append(char(d[i].unicode()));
    }
}

// One record under construction: the tag, then each field after a separator.
class Record {
public:
    // The message class is always the second field, "U" unless the caller names another; a run
    // record therefore begins with "$R", then "U", then its own fields.
    explicit Record(const char* tag, const char* messageClass = "U")
    {
        m_line.reserve(192);
        m_line.append(tag);
        raw(messageClass);
    }
    Record& raw(const char* text)
    {
        m_line.append(kSeparator);
        m_line.append(text);
        return *this;
    }
    Record& raw(const QByteArray& text)
    {
        m_line.append(kSeparator);
        m_line.append(text);
        return *this;
    }
    Record& text(const QString& value)
    {
        m_line.append(kSeparator);
        appendText(m_line, value);
        return *this;
    }
    Record& hex32(int32_t value, int minDigits = 1)
    {
        m_line.append(kSeparator);
        appendHex32(m_line, value, minDigits);
        return *this;
    }
    Record& hex64(int64_t value, int minDigits = 1)
    {
        m_line.append(kSeparator);
        appendHex64(m_line, value, minDigits);
        return *this;
    }
    Record& dec(int64_t value)
    {
        m_line.append(kSeparator);
        m_line.append(QByteArray::number(qlonglong(value)));
        return *this;
    }
    Record& fixed(double value, int decimals)
    {
        m_line.append(kSeparator);
        m_line.append(ZevloFixed(value, decimals));
        return *this;
    }
    // Appends to the last field without a separator.
    Record& joinHex32(int32_t value, int minDigits)
    {
        appendHex32(m_line, value, minDigits);
        return *this;
    }
    // Moves the line out, so the record must not be built on afterwards.
    QByteArray take() { return std::move(m_line); }

private:
    QByteArray m_line;
};

// A text of the track message, in double quotes.
void appendQuoted(QByteArray& out, const QString& text)
{
    out.append(',');
    out.append('"');
    appendText(out, text);
    out.append('"');
}

} // namespace

QByteArray ZevloHex32(int32_t value, int minDigits)
{
    QByteArray out;
    appendHex32(out, value, minDigits);
    return out;
}

QByteArray ZevloHex64(int64_t value, int minDigits)
{
    QByteArray out;
    appendHex64(out, value, minDigits);
    return out;
}

QByteArray ZevloFixed(double value, int decimals)
{
    // Rounded half away from zero on the decimal value, as the program's other
    // fixed-point texts; the separator is "." for every reader of the feed.
    if (std::isfinite(value) && std::fabs(value) < 1e9) {
        QString text = FormatFixedSeconds(value, 15, decimals);
        if (DecimalSeparator() != QLatin1Char('.'))
            text.replace(DecimalSeparator(), QLatin1Char('.'));
        return text.toLatin1();
    }
    // Reached by magnitudes from 1e9 up and by values that are not finite. QByteArray::number
    // writes "." in every locale, so no separator has to be replaced here.
    return QByteArray::number(value, 'f', decimals);
}

// With a resolution of 10, one tick is a ten-thousandth of a second: 1.5 s x 1000 x 10 gives
// 15000.
int64_t ZevloTicks(double seconds, int32_t timeResolution)
{
    return FloatToInt64(seconds * 1000.0 * double(timeResolution));
}

int64_t ZevloInches(double miles)
{
    return FloatToInt64(miles * 63360.0);
}

// Date-times count days, so the difference from the epoch is scaled by 86400 seconds; half a day
// after the epoch gives 43200. Earlier values come out negative.
int64_t ZevloUnixTime(double dateTime)
{
    return FloatToInt64((dateTime - kUnixEpochDateTime) * 86400.0);
}

QByteArray ZevloVersion()
{
    return Record("$V", "R").raw("1").raw(ZevloSourceTag).raw("1").raw("3").raw(ZevloFeedName).take();
}

QByteArray ZevloRun(const TSessionInfo& s)
{
    return Record("$R")
        .raw("000")
        .text(s.SessionCode)
        .text(s.EventName)
        .text(s.EventShortName)
        .text(s.RunName)
        .text(s.RunType)
        .hex32(s.StartTime)
        .take();
}

QByteArray ZevloTrack(const TSessionInfo& s, const TTrackData& t)
{
    Record r("$T");
    // The track id is the number held at the start of the track data.
    r.hex32(t.MessageNumber).text(s.SessionCode).text(t.TrackName).text(t.Venue).fixed(t.TrackLength, 3).hex32(
        t.SectionCount);
    // Four fields follow for each section: name, length in inches, start line and end line. The
    // count written before them comes from SectionCount and not from the list's length, so whoever
    // fills the track data has to keep the two in step.
    for (const TSectionData& section : t.Sections)
        r.text(section.Name).dec(ZevloInches(section.Length)).text(section.StartLine).text(section.EndLine);
    return r.take();
}

QByteArray ZevloRPTrack(const TSessionInfo& s, const TTrackData& t)
{
    Record r("$U");
    r.raw("0")
        .text(s.SessionCode)
        .text(t.TrackName)
        .text(t.Venue)
        .raw(QByteArray::number(t.TrackLength, 'g', 15))
        .hex32(int32_t(t.TimeLines.length()));
    for (const TTimeLine& line : t.TimeLines) {
        // The control line and the pit control line are marked by a "*" after the name, so the
        // name is compared before the mark is added.
        const bool control = line.Name == t.PitControlLine || line.Name == t.ControlLine;
        r.text(control ? line.Name + QLatin1Char('*') : line.Name);
        r.raw(line.IsInPit ? "P" : "T");
        // The distance is converted from metres to miles and then to inches: 1609.344 is one mile
        // and gives 63360.
        r.dec(FloatToInt64(line.LapDistance / 1609.344 * 63360.0));
    }
    return r.take();
}

// The period's times go out as the integers the model holds, without ZevloTicks; only the average
// speed is a fixed-point field.
QByteArray ZevloFlag(const TSessionInfo& s, const TFlagInfo& f)
{
    return Record("$F")
        .hex32(f.Id)
        .text(s.SessionCode)
        .text(f.TrackStatus)
        .hex32(f.LeaderLap)
        .hex32(f.GreenTime)
        .hex32(f.GreenLaps)
        .hex32(f.YellowTime)
        .hex32(f.YellowLaps)
        .hex32(f.RedTime)
        .hex32(f.NumYellows)
        .text(f.ReservedText20) // the leader text of the period
        .hex32(f.LeadChanges)
        .fixed(f.AverageSpeed, 3)
        .take();
}

QByteArray ZevloEntry(const TSessionInfo& s, const TCompetitorInfo& c)
{
    if (c.CarNumber.isEmpty())
        return {};
    Record r("$E");
    // The transponder number is written twice, first as the record's leading id and again after
    // the car number. The driver ids come last behind their count, since their number varies.
    r.hex32(c.TransponderID)
        .text(s.SessionCode)
        .text(c.CarNumber)
        .hex32(c.TransponderID)
        .text(c.DriverName)
        .hex64(c.StartPosition)
        .hex32(int32_t(c.DriverIds.length()));
    for (const QString& id : c.DriverIds)
        r.text(id);
    return r.take();
}

QByteArray ZevloCompletedLap(const TSessionInfo& s, const TCompetitorInfo& c)
{
    return Record("$C")
        .hex32(c.ResultId)
        .joinHex32(c.Laps, 4)
        .text(s.SessionCode)
        .hex32(c.Rank)
        .text(c.CarNumber)
        .hex32(c.TransponderID)
        .hex32(c.Laps)
        .hex64(c.ElapsedTime)
        .hex64(c.LastLapTime)
        .text(c.LapStatus)
        .hex64(c.BestLapTime)
        .hex32(c.FastLap)
        .hex64(c.TimeBLeader)
        .hex32(c.LapsBLeader)
        .hex64(c.TimeBPrec)
        .hex32(c.LapsBPrec)
        .hex32(c.OverallRank)
        .hex64(c.OverallBestTime)
        .text(c.Status)
        .text(c.TrackStatus)
        .hex64(c.PitStops)
        .hex64(c.LastPitLap)
        .hex64(c.StartPosition)
        .hex64(c.LapsLed)
        .take();
}

QByteArray ZevloSection(const TSessionInfo& s, const TCompetitorInfo& c, const TSectionTimes& section)
{
    if (section.SectionName.isEmpty() || section.SectionTime <= 0)
        return {};
    return Record("$S")
        .hex32(c.TransponderID)
        .text(s.SessionCode)
        .text(c.CarNumber)
        .hex32(c.TransponderID)
        .text(section.SectionName)
        .hex32(section.ElapsedTime)
        .hex32(section.SectionTime)
        .hex32(section.Lap - 1)
        .take();
}

QByteArray ZevloLineCrossing(const TSessionInfo& s, const TCompetitorInfo& c, const TCrossingInfo& x)
{
    // The time of day serves only as a guard; the time in the record is ElapsedTime.
    if (x.TimeLine.isEmpty() || x.TOD <= 0)
        return {};
    return Record("$L")
        .hex32(c.TransponderID)
        .text(s.SessionCode)
        .text(c.CarNumber)
        .hex32(c.TransponderID)
        .text(x.TimeLine)
        .text(x.Source)
        .hex64(x.ElapsedTime)
        .text(x.TrackStatus)
        .text(x.CrossingStatus)
        .take();
}

QByteArray ZevloWeather(const TSessionInfo& s, const QList<TTrackTemperatureRow>& temperatures)
{
    const DateTimeParts t = DecodeDateTime(s.WeatherTime);
    // The hour keeps its natural width while minutes and seconds are padded to two digits: hour 9,
    // minute 5, second 7 gives "9:05:07 P".
    QByteArray clock = QByteArray::number(t.hour) + ':';
    clock += QByteArray::number(t.minute).rightJustified(2, '0') + ':';
    clock += QByteArray::number(t.second).rightJustified(2, '0') + " P";
    Record r("$W");
    r.raw("0")
        .text(s.SessionCode)
        .raw(clock)
        .fixed(s.AmbientTemp, 0)
        .fixed(s.Humidity, 0)
        .fixed(s.Pressure, 0)
        .fixed(s.WindSpeed, 0)
        .text(s.WindDirection)
        .dec(temperatures.size());
    for (const TTrackTemperatureRow& row : temperatures)
        r.text(row.LoopName).fixed(row.TempFahrenheit / 10.0, 0);
    // These two fields stand behind the variable list, so a reader needs the row count to find
    // them.
    r.fixed(s.HeatIndex, 0).fixed(s.DewPoint, 0);
    return r.take();
}

// The session state takes precedence over the track status. The comparison is exact, and any state
// other than these three leaves the track's own flag in place.
QString HeartBeatFlag(const TSessionInfo& s)
{
    if (s.SessionState == QLatin1String("Waiting to Begin"))
        return QStringLiteral("U");
    if (s.SessionState == QLatin1String("Checkered"))
        return QStringLiteral("K");
    if (s.SessionState == QLatin1String("Finished"))
        return QStringLiteral("C");
    return s.TrackStatus;
}

QByteArray ZevloHeartBeat(const TSessionInfo& s, const TTrackData& t, int64_t counter, double utcNow)
{
    // The feed's clock is used as it stands. Only the fallback from UTC is shifted by the track's
    // offset, so an offset of -5 takes off 18000 seconds.
    const int64_t timeOfDay = s.FeedDateTime > 0 ? ZevloUnixTime(s.FeedDateTime)
                                                 : ZevloUnixTime(utcNow) + int64_t(t.TimeZoneOffset) * 3600;
    return Record("$H")
        .hex64(counter)
        .text(s.SessionCode)
        .text(HeartBeatFlag(s))
        .hex64(timeOfDay)
        .hex64(ZevloTicks(s.ElapsedSeconds, s.TimeResolution))
        .hex32(s.LapsToGo)
        .hex64(ZevloTicks(s.TimeToGo, s.TimeResolution))
        .take();
}

QByteArray ZevloRPHeartbeat(const TSessionInfo& s, const TTrackData& t, int64_t counter)
{
    const int32_t tr = s.TimeResolution;
    return Record("$X")
        .hex64(counter, 16)
        .text(s.SessionCode)
        .text(s.EventName)
        .text(t.TrackName)
        .fixed(t.TrackLength, 3)
        .text(t.Venue)
        .hex64(ZevloTicks(s.GreenTime, tr))
        .hex64(ZevloTicks(s.YellowTime, tr))
        .hex64(ZevloTicks(s.RedTime, tr))
        .text(s.TrackStatus)
        .hex64(ZevloTicks(s.FlagStartTime, tr))
        .hex64(ZevloTicks(s.TimeToGo, tr))
        .hex32(s.FinishAtLap)
        .hex64(ZevloUnixTime(s.FeedDateTime))
        .hex64(ZevloTicks(s.ElapsedSeconds, tr))
        .hex32(s.StartTime)
        .take();
}

QByteArray VantelTrackMessage(const TTrackData& t)
{
    QByteArray out;
    out.reserve(256);
    out.append("$T");
    appendQuoted(out, t.TrackName);
    appendQuoted(out, t.Venue);
    out.append(",\"");
    out.append(ZevloFixed(t.TrackLength, 3));
    out.append('"');
    // Starts at 1 for the "LAP" entry, which covers the whole track. Two sections plus "STOPTIME"
    // give 3. The later loop must leave out the same section, or the count would not match the
    // entries that follow.
    int32_t entries = 1;
    for (const TSectionData& section : t.Sections) {
        if (section.Name != QLatin1String("STOPTIME"))
            ++entries;
    }
    out.append(',');
    out.append(QByteArray::number(entries));
    out.append(",\"LAP\"");
    appendQuoted(out, t.ControlLine);
    appendQuoted(out, t.PitControlLine);
    out.append(',');
    out.append(QByteArray::number(qlonglong(ZevloInches(t.TrackLength))));
    for (const TSectionData& section : t.Sections) {
        if (section.Name == QLatin1String("STOPTIME"))
            continue;
        appendQuoted(out, section.Name);
        appendQuoted(out, section.StartLine);
        appendQuoted(out, section.EndLine);
        out.append(',');
        out.append(QByteArray::number(qlonglong(ZevloInches(section.Length))));
    }
    return out;
}
