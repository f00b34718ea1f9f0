// The heartbeat "$H" of the timing feed and the series heartbeat "$X" of the
// series' own timing source: the session clock, the flag and its periods.

#include "feed/FeedModel.h"
#include "feed/FeedRecords.h"
#include "feed/TimeGear.h"
#include "model/SessionDatabase.h"
#include "model/TextCompare.h"
#include "util/DateTime.h"
#include "util/Held.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// Date-time values here count in days, so five seconds is 5/86400 of one.
constexpr double kFiveSeconds = 5.0 / 86400.0;

// "$X" arrives and is to be used.
bool SeriesHeartbeatLive(const TTimeGear& gear, double now)
{
    // The age runs from the receipt of the last "$X" by this computer's clock, not from a time in
    // the record. A source last heard six seconds ago no longer counts, and "$H" then supplies the
    // time to go again.
    return gear.UseRPXTimes && gear.RPSeen && now - gear.LastSeriesHeartbeatTime <= kFiveSeconds;
}

// "$H" arrives.
bool HeartbeatLive(const TTimeGear& gear, double now)
{
    // A clock text of "0:00:00" counts as no heartbeat, however recent LastHeartbeatTime is.
    return LiveSessionInfo.TODText != QLatin1String("0:00:00") && now - gear.LastHeartbeatTime <= kFiveSeconds;
}

int32_t Resolution()
{
    // At least 1, because the callers divide by it.
    return std::max(1, LiveSessionInfo.TimeResolution);
}

// Ticks since midnight, at 1000 times the resolution per second: 90000 leaves 3600 s after the day
// is taken off, which is 36,000,000 ticks at resolution 10. The product is 64-bit because a late
// hour overflows 32 bits from resolution 25 on.
int64_t TicksOfDay(int32_t unixTime)
{
    return int64_t(unixTime % 86400) * 1000 * Resolution();
}

// Looks at the first character only; an empty text matches nothing.
bool BeginsWithOneOf(QByteArrayView text, const char* letters)
{
    if (text.isEmpty())
        return false;
    for (const char* c = letters; *c; ++c) {
        if (text[0] == *c)
            return true;
    }
    return false;
}

// A flag with another first letter leaves the state as it was; the handlers deal with 'C'
// themselves.
void SetSessionStateFromFlag(QByteArrayView flag)
{
    if (BeginsWithOneOf(flag, "GKRWY"))
        LiveSessionInfo.SessionState = QStringLiteral("In Progress");
}

// A FlagTimes row of a new flag period: its totals, and the time it has run (0).
void InsertFlagTimesRow(const TFlagInfo& period, bool withLeaderLap, double duration)
{
    if (!FlagTimesOpen())
        return;
    lv::Table& t = *tblFlagTimes;
    if (!t.append())
        return;
    t.setText(u"TrackStatus", period.TrackStatus);
    t.setInt(u"GreenTime", period.GreenTime);
    t.setInt(u"GreenLaps", period.GreenLaps);
    t.setInt(u"YellowTime", period.YellowTime);
    t.setInt(u"YellowLaps", period.YellowLaps);
    t.setInt(u"RedTime", period.RedTime);
    t.setInt(u"NumYellows", period.NumYellows);
    t.setInt(u"LeadChanges", period.LeadChanges);
    t.setDouble(u"AverageSpeed", period.AverageSpeed);
    // Only "$H" passes a leader lap and duration; for a row from "$X" neither column is set here.
    if (withLeaderLap) {
        t.setInt(u"LeaderLap", period.LeaderLap);
        t.setDouble(u"Duration", duration);
    }
    // A row that cannot be posted is dropped, so that the table is not left with a pending record.
    if (!t.post())
        t.cancel();
}

QString ShortDate(double dateTime)
{
    return QLocale::system().toString(DateTimeToQDateTime(dateTime).date(), QLocale::ShortFormat);
}

} // namespace

// Reads the same fields as ProcessHeartbeat, the code from the fourth and the time from the sixth,
// and must stay in step with it. While a session filter is set the result is empty even for a
// record that passes the filter.
QString TTimeGear::HeartbeatSessionCode(QByteArrayView record) const
{
    // A heartbeat the handler gives up on before its clock (no time, a feed
    // dated days ahead, a session filter) gives no code either.
    if (!SessionFilter.isEmpty())
        return {};
    TFeedFields cut(record);
    cut.skip(3);
    const QByteArrayView code = cut.next();
    cut.next();
    const auto unixTime = FeedHex32(cut.next());
    if (code.isEmpty() || !unixTime || DateTimeNow() + 3 < UnixTimeToDateTime(*unixTime))
        return {};
    return FeedToQString(code);
}

// The body returns true when the record counts as a heartbeat, even if an unreadable number
// stopped it halfway; values stored up to that point stay. It returns false for a refused record,
// which then does not renew LastHeartbeatTime and so does not keep "$H" live. A record without a
// time changes nothing at all.
THandlerResult TTimeGear::ProcessHeartbeat(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    QByteArrayView f[11];
    TFeedFields cut(record);
    for (int i = 1; i <= 10; ++i)
        f[i] = cut.next();
    if (f[6].isEmpty())
        return THandlerResult::Status(0);

    const double now = DateTimeNow();
    int status = 0;
    // Steps that stop at an unreadable number still leave the bookkeeping.
    auto body = [&]() -> bool {
        const auto unixTime = FeedHex32(f[6]);
        if (!unixTime)
            return true;
        s.TODTicks = TicksOfDay(*unixTime);
        const double feedTime = UnixTimeToDateTime(*unixTime);
        // The ticks above are the feed's own time; only the text has the offset added. Once "$X"
        // is seen and in use, the text is left to it.
        if (!(UseRPXTimes && RPSeen))
            s.TODText = ClockText(feedTime + s.TODOffsetHours / 24.0);
        s.FeedDateTime = feedTime;
        // Zero means not set yet: the first feed time fixes the day, to which "$X" later adds its
        // start time.
        if (s.SessionDate == 0)
            s.SessionDate = int32_t(std::floor(feedTime));

        // A feed dated days ahead of this computer means a wrong system clock:
        // the operator is told once per session, and the record goes no further.
        if (now + 3 < feedTime) {
            // A changed session code allows the warning again. The clock values above are already
            // stored by now, but flag, laps and session code stay untouched.
            if (!ClockWarned || ClockWarningSession != s.SessionCode) {
                ClockWarned = true;
                ClockWarningSession = s.SessionCode;
                NoteAnnouncement(QStringLiteral("System Clock (") + ShortDate(now) + QStringLiteral(") does not match data feed (")
                                 + ShortDate(feedTime) + QStringLiteral("), please check system clock."));
                status = 5;
            }
            return false;
        }

        if (!SessionFilter.isEmpty() && !PassesSessionFilter('H', record)) {
            s.TrackStatus = QStringLiteral("SESSION ") + FeedToQString(f[4]) + QStringLiteral(" FILTERED");
            return false;
        }

        // Under the flag "C" the elapsed time stands still. Otherwise the hexadecimal ticks become
        // seconds: 5B8D80 is 6,000,000, which at resolution 10 gives 600 s.
        if (!(f[5] == QByteArrayView("C")) && !f[7].isEmpty()) {
            const auto elapsed = FeedHex64(f[7]);
            if (!elapsed)
                return true;
            s.ElapsedSeconds = double(*elapsed) / 1000.0 / Resolution();
        }
        s.ElapsedTimeText = FormatTimeValue(true, 0, s.ElapsedSeconds);

        const bool race = s.RunType == QLatin1String("R");
        if (race) {
            // Empty, "0" and "FFFF" all mean that no laps to go are given.
            if (f[8].isEmpty() || f[8] == QByteArrayView("0") || f[8] == QByteArrayView("FFFF")) {
                s.LapsToGo = 0;
            } else {
                const auto laps = FeedHex32(f[8]);
                if (!laps)
                    return true;
                s.LapsToGo = *laps;
            }
            // Without a finish lap in the record, the largest laps to go seen serves as one.
            if (s.LapsToGo > s.FinishAtLap)
                s.FinishAtLap = s.LapsToGo;
            // Two entries are needed because index 1 is read. A finish lap above 6000 is dropped
            // when laps done and to go do not add up to it: with 9999, 10 laps done and 9980 to go
            // make 9990, so it becomes 0. A finish lap of 200 is never dropped here. The sum is
            // 64-bit so that it cannot overflow.
            if (Scoreboards[0].length() >= 2) {
                const int64_t l = int64_t(Scoreboards[0][1].Laps) + s.LapsToGo;
                if (s.FinishAtLap > 6000 && (l > int64_t(s.FinishAtLap) + 1 || (s.LapsToGo > 0 && l < s.FinishAtLap)))
                    s.FinishAtLap = 0;
            }
        }

        if (!SeriesHeartbeatLive(*this, now)) {
            if (!f[9].isEmpty()) {
                const auto toGo = FeedHex32(f[9]);
                if (!toGo)
                    return true;
                s.TimeToGo = double(*toGo) / 1000.0 / Resolution();
                // At zero time to go the duration is kept, unless the flag is empty or begins with
                // 'F'; otherwise it would grow with the elapsed time. Before that, 600 s elapsed
                // and 3000 s to go give 3600 s.
                if (!(s.TimeToGo <= 0 && !f[5].isEmpty() && f[5][0] != 'F'))
                    s.SessionDuration = s.ElapsedSeconds + s.TimeToGo;
            } else if (s.SessionDuration < s.ElapsedSeconds && s.LapsToGo >= 1) {
                // The time has run out but laps remain, so the session no longer goes by time.
                s.SessionDuration = 0;
                s.TimeToGo = 0;
            } else if (s.SessionDuration > 0 && s.ElapsedSeconds <= s.SessionDuration) {
                // With no time in the record it is counted down from the known duration: 3600 s
                // less 900 s elapsed leaves 2700 s.
                s.TimeToGo = s.SessionDuration - s.ElapsedSeconds;
            }
        }
        // Only the text stops at zero; TimeToGo keeps its value.
        s.TimeToGoText = FormatTimeValue(true, 0, std::max(0.0, s.TimeToGo));

        // Copied before TrackStatus is overwritten below, since every test for a flag change needs
        // the earlier flag.
        const QString old = s.TrackStatus;
        if (!f[5].isEmpty()) {
            SetSessionStateFromFlag(f[5]);
            if (f[5][0] == 'C')
                s.SessionState = QStringLiteral("FINISHED");
            const bool change = !FeedEquals(old, f[5]);
            if (race && !old.isEmpty()) {
                if (old[0] == QLatin1Char('G') || old[0] == QLatin1Char('R'))
                    s.PitLaneStatus = u'U';
                else if (old[0] == QLatin1Char('Y') && change)
                    s.PitLaneStatus = u'C';
                if (change) {
                    // Set before the row is inserted, so the row's duration comes out as 0.
                    s.FlagStartTime = s.ElapsedSeconds;
                    // The series heartbeat appends to the same list; a period it has already
                    // opened for this flag is not added twice.
                    if (FlagList.isEmpty() || !FeedEquals(FlagList.last().TrackStatus, f[5])) {
                        TFlagInfo period;
                        period.TrackStatus = FeedToQString(f[5]);
                        period.Id = FeedHex32(f[3]).value_or(0);
                        // The row copies its totals from the period, so they must be filled in
                        // first.
                        FillFlagPeriod(period);
                        FlagList.append(period);
                        InsertFlagTimesRow(period, true, s.ElapsedSeconds - s.FlagStartTime);
                    }
                }
            }
            if (!old.isEmpty()) {
                if (lv::beginsWithOneOf(old, "GY"))
                    s.PreviousTrackStatus = old;
                if (old[0] != QLatin1Char('Y') && s.PitLaneStatus == u'C')
                    s.PitLaneStatus = u'U';
            }
        }
        FeedAssign(s.TrackStatus, f[5]);
        // Reached only when the numbers before it could be read; otherwise the session keeps its
        // former code.
        if (const QString code = HeartbeatSessionCode(record); !code.isEmpty() && code != s.SessionCode)
            s.SessionCode = code;
        return true;
    };
    if (body()) {
        LastHeartbeatTime = now;
        ZevloSeen = true;
    }
    return THandlerResult::Status(status);
}

namespace {

// The times the session spent under the flags other than the current one
// (false: one of them could not be read).
bool ReadOtherFlagTimes(TSessionInfo& s, char flag, std::optional<int32_t> green, std::optional<int32_t> yellow,
                        std::optional<int32_t> red)
{
    // The current flag's own time is neither required nor stored: under 'G' an unreadable green
    // time does no harm. A flag other than these three needs all of them. Nothing is stored unless
    // every needed time was read.
    switch (flag) {
    case 'G':
        if (!yellow || !red)
            return false;
        s.YellowTime = *yellow;
        s.RedTime = *red;
        break;
    case 'Y':
        if (!green || !red)
            return false;
        s.GreenTime = *green;
        s.RedTime = *red;
        break;
    case 'R':
        if (!green || !yellow)
            return false;
        s.GreenTime = *green;
        s.YellowTime = *yellow;
        break;
    default:
        if (!green || !yellow || !red)
            return false;
        s.GreenTime = *green;
        s.YellowTime = *yellow;
        s.RedTime = *red;
        break;
    }
    return true;
}

} // namespace

// Names and track data are taken first, then flag and flag times, then the clock as far as "$H"
// does not supply it, and last the flag period. An unreadable required number ends the work there,
// and what was stored before it remains.
THandlerResult TTimeGear::ProcessSeriesHeartbeat(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    const double now = DateTimeNow();
    // Stamped before anything is read, so even a record without a flag keeps the series source
    // live.
    LastSeriesHeartbeatTime = now;
    RPSeen = true;

    QByteArrayView f[26];
    TFeedFields cut(record);
    for (int i = 1; i <= 25; ++i) {
        f[i] = cut.next();
        // Padding is removed so that the tests for empty fields below hold.
        if (i >= 17)
            f[i] = FeedTrim(f[i]);
    }
    // Protocol versions before 1.5.3 have their numbers read as hexadecimal: "10" is then 16,
    // later 10.
    const bool hex = CompareProtocolVersions(ProtocolVersion, u"1.5.3") < 0;
    auto N = [hex](QByteArrayView text) { return HexField(text, hex); };

    if (QByteArray(f[5].data(), f[5].size()).toUpper() != "UNKNOWN")
        FeedAssign(s.EventName, f[5]);
    if (QByteArray(f[6].data(), f[6].size()).toUpper() != "UNKNOWN")
        FeedAssign(s.TrackName, f[6]);
    if (!f[7].isEmpty() && f[7] != QByteArrayView("0")) {
        if (const auto length = FeedDecimal(f[7]))
            s.TrackLength = *length;
    }
    // Set anew by each record; any other text, or none, clears it.
    LiveTrackData.IsOval = f[8] == QByteArrayView("Oval") || f[8] == QByteArrayView("Corva")
        || f[8] == QByteArrayView("O") || f[8] == QByteArrayView("I");
    if (f[12].isEmpty())
        return THandlerResult::Status(stNothing);

    const char flag = f[12][0];
    SetSessionStateFromFlag(f[12]);
    // TrackStatus still holds the flag from before this record, as it is assigned further down.
    if (flag == 'C' && s.TrackStatus.toUpper() == QLatin1String("CHECKERED"))
        s.SessionState = QStringLiteral("FINISHED");
    const bool heartbeatLive = HeartbeatLive(*this, now);
    // The flag of "$H" has precedence only while that filter is on and "$H" is arriving.
    const bool heartbeatRules = Filter(fsHeartbeat) && heartbeatLive;
    if (!heartbeatRules)
        FeedAssign(s.TrackStatus, f[12]);

    // The flag's own time runs on: the other flags' times are the record's.
    const auto green = N(f[9]);
    const auto yellow = N(f[10]);
    const auto red = N(f[11]);
    if (!ReadOtherFlagTimes(s, flag, green, yellow, red))
        return THandlerResult::Status(stNothing);

    // Kept for the comparison at the end, where a different start time marks a new flag period.
    const double previousStart = s.FlagStartTime;
    const auto flagStart = N(f[13]);
    if (!flagStart)
        return THandlerResult::Status(stNothing);
    s.FlagStartTime = double(*flagStart) / 1000.0 / Resolution();
    int status = 0;

    // A filled, nonzero field 16, the time of day, marks the old layout.
    const bool oldLayout = !f[16].isEmpty() && f[16] != QByteArrayView("0");
    // The clock of the old layout: start time, time of day and elapsed seconds.
    auto oldClock = [&]() -> bool {
        if (!f[18].isEmpty()) {
            const auto start = N(f[18]);
            if (!start)
                return false;
            if (*start != s.StartTime) {
                s.StartTime = *start;
                // Ticks to a fraction of a day: 36,000,000 at resolution 1 are 36,000 s, or 10:00
                // on the session's date.
                s.StartDateTime = s.SessionDate + double(s.StartTime) / 86400.0 / 1000.0 / Resolution();
            }
        }
        const auto tod = N(f[16]);
        if (!tod)
            return false;
        s.TODTicks = TicksOfDay(*tod);
        const double at = UnixTimeToDateTime(*tod);
        // Worked out only while the offset is 0 and the clocks differ by more than half an hour
        // (1/48 day), then rounded to whole hours. Feed time 14:00 against 18:00 here gives -4; a
        // difference of 20 minutes is left alone.
        if (s.RPTODOffsetHours == 0 && s.FeedDateTime > 0 && std::fabs(s.FeedDateTime - at) > 1.0 / 48.0)
            s.RPTODOffsetHours = int32_t(RoundHalfEven((s.FeedDateTime - at) * 24.0));
        s.TODText = ClockText(at + s.RPTODOffsetHours / 24.0);
        if (!f[17].isEmpty()) {
            const auto elapsed = N(f[17]);
            if (!elapsed)
                return false;
            // Whole seconds as they stand, unlike the ticks of "$H".
            s.ElapsedSeconds = *elapsed;
        }
        return true;
    };

    if (UseRPXTimes || !heartbeatLive) {
        const auto toGo = N(f[14]);
        if (!toGo)
            return THandlerResult::Status(status);
        s.TimeToGo = *toGo;
        s.TimeToGoText = FormatTimeValue(true, 0, std::max(0.0, s.TimeToGo));
        s.ElapsedTimeText = FormatTimeValue(true, 0, s.ElapsedSeconds);
        // As in ProcessHeartbeat, zero time to go must not stretch the duration, except with no
        // flag or one beginning with 'F'.
        if (s.TimeToGo > 0 || s.TrackStatus.isEmpty() || s.TrackStatus.startsWith(QLatin1Char('F')))
            s.SessionDuration = s.ElapsedSeconds + s.TimeToGo;
        if (oldLayout && !oldClock())
            return THandlerResult::Status(status);
    }

    if (!heartbeatLive) {
        // Field 20 decides how the others are read. When filled, 17 is the time of day and 18 the
        // elapsed seconds; when empty, oldClock takes 16 as the time of day, 17 as elapsed and 18
        // as the start time.
        if (!f[20].isEmpty()) {
            if (!f[18].isEmpty()) {
                const auto elapsed = N(f[18]);
                if (!elapsed)
                    return THandlerResult::Status(status);
                s.ElapsedSeconds = *elapsed;
            }
            const auto tod = N(f[17]);
            if (!tod)
                return THandlerResult::Status(status);
            s.TODTicks = TicksOfDay(*tod);
            s.TODText = ClockText(UnixTimeToDateTime(*tod) + s.RPTODOffsetHours / 24.0);
        } else if (!oldClock()) {
            return THandlerResult::Status(status);
        }

        const QByteArrayView laps = oldLayout ? f[15] : f[19];
        if (!laps.isEmpty()) {
            const auto finish = N(laps);
            if (!finish)
                return THandlerResult::Status(status);
            // An empty field 19 falls back to field 15 below, where "0" means no finish lap.
            s.FinishAtLap = *finish;
        } else if (!f[15].isEmpty() && f[15] != QByteArrayView("0")) {
            const auto finish = N(f[15]);
            if (!finish)
                return THandlerResult::Status(status);
            s.FinishAtLap = *finish;
        }
        if (!f[20].isEmpty()) {
            const auto leader = N(f[20]);
            if (!leader)
                return THandlerResult::Status(status);
            // The field is one behind the lap stored: 41 gives 42. The addition is 64-bit so that
            // the largest value cannot overflow.
            s.LeaderLap = lv::Held32(int64_t(*leader) + 1);
        }
        // The placeholder is replaced once class names are known: A and B give "A_B_". With only
        // blank names it stays, and a later record tries again.
        if (s.Series == QLatin1String("Series") && !ClassLeaders.isEmpty()) {
            QString series;
            for (const TClassLeader& c : ClassLeaders) {
                const QString name = c.ClassName.trimmed();
                if (!name.isEmpty())
                    series += name + QLatin1Char('_');
            }
            s.Series = series.isEmpty() ? QStringLiteral("Series") : series;
        }
        if (!f[22].isEmpty())
            FeedAssign(s.RunType, f[22]);
        if (!f[23].isEmpty())
            FeedAssign(s.SessionState, f[23]);
        // A clock text in the record replaces the one worked out above; "14:05:09.00" is stored as
        // "14:05:09".
        if (!f[25].isEmpty())
            s.TODText = FeedToQString(f[25]).remove(QStringLiteral(".00"));
    }

    if (s.FlagStartTime != previousStart) {
        // The flag's own time, left out by ReadOtherFlagTimes, is taken only here, when a period
        // begins.
        if (!heartbeatRules) {
            if (flag == 'G' && green)
                s.GreenTime = *green;
            else if (flag == 'Y' && yellow)
                s.YellowTime = *yellow;
            else if (flag == 'R' && red)
                s.RedTime = *red;
        }
        bool rowReady = false;
        // If "$H" has already opened the period for this flag, its row is completed instead of a
        // second one being added.
        if (FlagList.isEmpty() || FlagList.last().TrackStatus != s.TrackStatus) {
            TFlagInfo period;
            period.TrackStatus = s.TrackStatus;
            FillFlagPeriod(period);
            FlagList.append(period);
            InsertFlagTimesRow(period, false, 0);
            rowReady = FlagTimesOpen() && tblFlagTimes->hasRow();
        } else {
            rowReady = EditLastFlagTimesRow();
        }
        // The list cannot be empty here. StartTime holds the record's ticks, whereas FlagStartTime
        // is in seconds.
        FlagList.last().StartTime = *flagStart;
        NoteAnnouncement(QStringLiteral("FLAG -> ") + FeedToQString(f[12]) + QStringLiteral(" flag at ElapsedTime: ")
                         + FormatTimeValue(false, s.NullTime, double(*flagStart) / 1000.0 / Resolution()));
        status = 5;
        if (rowReady) {
            lv::Table& t = *tblFlagTimes;
            // The row may be in edit state already; a row just inserted was posted and has to be
            // reopened.
            if (t.state() == lv::Table::State::Edit || t.edit()) {
                t.setDouble(u"ElapsedTime", FlagList.last().StartTime);
                // This column receives the seconds between the two flag starts: 600 followed by
                // 900 gives 300.
                t.setDouble(u"TOD", s.FlagStartTime - previousStart);
                if (!t.post())
                    t.cancel();
            }
        }
    }
    return THandlerResult::Status(status);
}
