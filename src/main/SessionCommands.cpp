// The operator's corrections of the live session: start, duration, laps and
// flag times from the session-status grid, time-of-day offsets, the session
// filter, the QRank+ lap, the lap factor, the Gap2Us method, qualifying
// rolling averages, the timeline check, a recount of passes and the section
// minimums of the best-splits grid. Every answer that cannot be read leaves
// its value as it was.

#include "feed/FeedGlobals.h"
#include "feed/TimeGear.h"
#include "grid/ResultsOptions.h"
#include "main/MainWindow.h"
#include "main/SessionCommands.h"
#include "shell/ProgramOptions.h"
#include "model/DisplayState.h"
#include "model/Globals.h"
#include "model/LapFlags.h"
#include "model/Passes.h"
#include "model/Registry.h"
#include "model/SectionBests.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "util/DateTime.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTableView>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Ticks per millisecond in the feed's integer times. The fallback to 1 keeps the divisions below
// from dividing by zero before a resolution is known.
int32_t resolution()
{
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

// An empty text, stray letters or a number too large for an int all give nullopt, which callers
// take as "keep the old value".
std::optional<int> readInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Reads a clock text such as h:mm:ss into seconds. The ok flag separates an unreadable text from a
// genuine zero.
std::optional<double> readSeconds(const QString& text)
{
    bool ok = false;
    const double v = ParseTimeText(QStringView(text).trimmed(), &ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<double> readNumber(const QString& text)
{
    double v = 0;
    return TryParseDouble(QStringView(text).trimmed(), v) ? std::optional<double>(v) : std::nullopt;
}

QString timeText(double seconds, int decimals)
{
    return FormatTimeValue(true, decimals, seconds);
}

} // namespace

// Turns a typed time of day into a full date and time, counted in days. Where a reference moment
// is known, the day is chosen so that the result lies within half a day of it: with a start at
// 45000.99 (23:45) and 00:15 typed, round(45000.99 - 0.0104) is 45001, so the result is
// 45001.0104, just after that midnight and not almost a day before it.
double TypedStartDateTime(const TSessionInfo& session, double startSeconds, double now)
{
    const double time = startSeconds / 86400.0;
    // A replay or a feed dated another day keeps its own date: this
    // computer's date would put the session clock days off.
    if (session.StartDateTime > 0)
        return std::round(session.StartDateTime - time) + time;
    // A session date already names the day, so the time is added to it without looking for the
    // nearest day.
    if (session.SessionDate > 0)
        return session.SessionDate + time;
    // With neither a start nor a session date, the feed's clock is the reference, and the caller's
    // `now` serves when the feed has given none.
    const double nearTo = session.FeedDateTime > 0 ? session.FeedDateTime : now;
    return std::round(nearTo - time) + time;
}

// The column double-clicked in the session-status grid chooses what is corrected. Columns outside
// 0 to 5 do nothing.
void TfrmMain::SetSessionDuration(int col)
{
    TSessionInfo& s = LiveSessionInfo;
    // A cancelled box answers the value it offered.
    const auto ask = [this](const QString& title, const QString& prompt, const QString& value) {
        return askText(title, prompt, value).value_or(value);
    };
    const QString prefix = QLatin1Char('[') + QString::number(col) + QStringLiteral("] ");
    switch (col) {
    case 0:
        SetTODoffset();
        break;
    case 1: {
        const QString answer = ask(prefix + QStringLiteral("Session Start Time"), QStringLiteral("Enter Session Start Time (h:mm:ss)"),
                                   timeText(s.StartTime / 1000.0 / resolution(), 3));
        if (const std::optional<double> v = readSeconds(answer)) {
            // Seconds back to ticks: at a resolution of 10, 1:00:00 is 3600 * 1000 * 10 =
            // 36,000,000.
            const int32_t start = int32_t(std::lround(*v * 1000.0 * resolution()));
            // The box confirmed as offered moves nothing (its text drops the
            // ticks below a millisecond): the start the feed set stays.
            const bool same = std::abs(int64_t(start) - int64_t(s.StartTime)) < resolution();
            // A confirmed but unchanged time still goes through when the session has no start date
            // yet, so that the date gets filled in. The difference above is taken in 64 bits
            // because two 32-bit ticks could overflow it.
            if (!same || s.StartDateTime <= 0) {
                s.StartTime = start;
                s.StartDateTime = TypedStartDateTime(s, s.StartTime / 1000.0 / resolution(), DateTimeNow());
            }
        }
        break;
    }
    case 2: {
        const QString answer = ask(prefix + QStringLiteral("Session Duration"), QStringLiteral("Enter Session Duration (h:mm:ss)"),
                                   timeText(s.SessionDuration, 3));
        // The duration is held in seconds, unlike StartTime, so no tick conversion is needed.
        if (const std::optional<double> v = readSeconds(answer))
            s.SessionDuration = *v;
        // The lap total is asked for run type R alone, and its answer is taken separately: an
        // unreadable duration does not stop it.
        if (s.RunType == QLatin1String("R")) {
            const QString laps = ask(prefix + QStringLiteral("Session Duration"), QStringLiteral("Enter Total Laps (Laps)"),
                                     QString::number(s.FinishAtLap));
            if (const std::optional<int> v = readInt(laps))
                s.FinishAtLap = *v;
        }
        for (TCompetitorInfo& c : LiveCompetitors) {
            // A car whose refresh throws is passed over, so that the cars after it are still
            // brought up to date with the new duration.
            try {
                RefreshDisplayState(c);
            } catch (...) {
            }
        }
        break;
    }
    case 3:
        if (lv::ConfirmYesNo(QStringLiteral("Reset Flag Times?"), this))
            s.GreenTime = s.YellowTime = s.RedTime = 0;
        // The lap counts are rebuilt, not just zeroed: every lap in LapOrder is counted again by
        // the track status of its entry 1. Laps whose status starts with neither Y nor G go into
        // neither count.
        if (lv::ConfirmYesNo(QStringLiteral("Reset Lap Counts?"), this)) {
            s.GreenLaps = s.YellowLaps = 0;
            for (const DynArray<TLapInfo>& lap : std::as_const(LapOrder)) {
                // Entry 1 is read below, so a lap holding fewer than two entries has to be
                // skipped.
                if (lap.length() < 2)
                    continue;
                const QString& status = lap[1].TrackStatus;
                if (status.startsWith(QLatin1Char('Y')))
                    ++s.YellowLaps;
                else if (status.startsWith(QLatin1Char('G')))
                    ++s.GreenLaps;
            }
        }
        break;
    case 4: {
        const QString answer = ask(QStringLiteral("Set Yellow Laps"), QStringLiteral("Enter Number of Yellow Laps in race."),
                                   QString::number(s.YellowLaps));
        if (const std::optional<int> v = readInt(answer)) {
            s.YellowLaps = *v;
            // Green laps are what remains of the laps before the leader's current one: at leader
            // lap 50 with 8 yellow laps typed, 50 - 8 - 1 = 41.
            s.GreenLaps = s.LeaderLap - s.YellowLaps - 1;
        }
        break;
    }
    // Three questions in a row, where the yellow and red boxes offer the elapsed time not yet
    // given to an earlier flag. An unreadable answer ends the sequence, and the times stored
    // before it stay.
    case 5: {
        const int d = SessionTimeDecimals(LiveSessionInfo);
        const std::optional<double> green = readSeconds(ask(
            QStringLiteral("Set Green Time"), QStringLiteral("Enter Green Time in h:mm:ss.zzz format"), timeText(s.GreenTime, d)));
        if (!green)
            break;
        s.GreenTime = *green;
        const std::optional<double> yellow =
            readSeconds(ask(QStringLiteral("Set Yellow Time"), QStringLiteral("Enter Yellow Time in h:mm:ss.zzz format"),
                            timeText(s.ElapsedSeconds - s.GreenTime, d)));
        if (!yellow)
            break;
        s.YellowTime = *yellow;
        const std::optional<double> red =
            readSeconds(ask(QStringLiteral("Set Red Time"), QStringLiteral("Enter Red Time in h:mm:ss.zzz format"),
                            timeText(s.ElapsedSeconds - s.GreenTime - s.YellowTime, d)));
        if (!red)
            break;
        s.RedTime = *red;
        // The green time kept in the end is a remainder; the typed one serves to work out what the
        // next boxes offer. With no flag start, 3600 s elapsed, 600 s yellow and 120 s red, the
        // flag start becomes 3599 and green 2880. The max keeps the flag start from going below
        // zero in the first second.
        if (s.FlagStartTime == 0) {
            s.FlagStartTime = std::max(s.ElapsedSeconds - 1, 0.0);
            s.GreenTime = s.ElapsedSeconds - s.YellowTime - s.RedTime;
        } else {
            // With a flag start known, the split covers the time up to that start, not up to the
            // present elapsed time.
            s.GreenTime = s.FlagStartTime - s.YellowTime - s.RedTime;
        }
        break;
    }
    default:
        break;
    }
}

// Asks for two separate offsets in whole hours. Cancelling a box answers its present value, so
// either one can be changed alone.
void TfrmMain::SetTODoffset()
{
    TSessionInfo& s = LiveSessionInfo;
    const QString tod = QString::number(s.TODOffsetHours);
    if (const std::optional<int> v =
            readInt(askText(QStringLiteral("Time Of Day Offset"), QStringLiteral("Hours to offset TOD"), tod).value_or(tod)))
        s.TODOffsetHours = *v;
    const QString rp = QString::number(s.RPTODOffsetHours);
    if (const std::optional<int> v =
            readInt(askText(QStringLiteral("RP Time Of Day Offset"), QStringLiteral("Hours to offset TOD"), rp).value_or(rp)))
        s.RPTODOffsetHours = *v;
}

// Asks for a new filter when the sender is the filter's own menu item. Any other sender, or null,
// leaves the filter as it is and goes on to bring the menu text and the settings file into line
// with it.
void TfrmMain::SetSessionCode(QObject* sender)
{
    QAction* filter = m_menu.item(QStringLiteral("mnuFilterSession"));
    if (sender && sender == filter) {
        const std::optional<QString> answer = askText(QStringLiteral("Session Filter"),
                                                      QStringLiteral("Only process data for session (clear to disable filter):"),
                                                      SessionFilter);
        // The filter is kept in upper case whatever was typed; a cancelled box keeps the old one,
        // while an empty answer clears it.
        SessionFilter = answer.value_or(SessionFilter).toUpper();
    }
    if (filter)
        filter->setText(SessionFilter.isEmpty() ? QStringLiteral("Filter Session (disabled)")
                                                : QStringLiteral("Filter Session (") + SessionFilter + QLatin1Char(')'));
    // A filter is written to the settings only if it contains an asterisk and the operator agrees.
    // Otherwise the stored key is deleted, so an earlier saved filter does not come back in the
    // next session.
    lv::IniFile ini(ProgramSettingsFile());
    if (SessionFilter.contains(QLatin1Char('*'))
        && lv::ConfirmYesNo(QStringLiteral("Save SessionFilter (restore filter between sessions)?"), this))
        ini.writeString(QStringLiteral("TimeGear"), QStringLiteral("SessionFilter"), SessionFilter);
    else
        ini.deleteKey(QStringLiteral("TimeGear"), QStringLiteral("SessionFilter"));
    // The change to the settings reaches the disk here; a failure is logged and the filter stays
    // in force for this run.
    if (!ini.updateFile())
        ErrorLog.writeLine(QStringLiteral("Could not write ") + ini.fileName());
}

void TfrmMain::SetFlagGREEN()
{
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
}

void TfrmMain::mnuFlagYELLOWClick()
{
    LiveSessionInfo.TrackStatus = QStringLiteral("Y");
}

void TfrmMain::mnuTelemetryEnabledClick()
{
    // There may be no feed object yet, in which case the menu item's state is not passed on.
    if (TTimeGear* g = gear())
        g->TelemetryEnabled = m_menu.checked(QStringLiteral("mnuTelemetryEnabled"));
}

void TfrmMain::mnuValidateTimelinesClick()
{
    TTimeGear* g = gear();
    if (!g)
        return;
    g->SetFilter(TTimeGear::fsMonitorTimelines, m_menu.checked(QStringLiteral("mnuValidateTimelines")));
    const TSessionInfo& s = LiveSessionInfo;
    // The extra call with 0 is made once the session has a start time: at once for run type R,
    // otherwise when the car in first place has completed a lap.
    if (s.StartTime > 0) {
        if (s.RunType == QLatin1String("R")) {
            g->MonitorTimelines(0);
        } else {
            const TArrayOfScoreboard& order = Scoreboards[0];
            // Entry 1 of the scoreboard is the leader. A board without it gives -1, which fails
            // the index check below.
            const int32_t leader = order.length() > 1 ? order[1].CompetitorIndex : -1;
            if (LiveCompetitors.isValidIndex(leader) && LiveCompetitors[leader].Laps > 0)
                g->MonitorTimelines(0);
        }
    }
    g->MonitorTimelines(s.StartTime);
}

// Without a sender no question is asked, and the item's check mark and text are simply set from
// QRankLap.
void TfrmMain::setSortByQRankPlus(QObject* sender)
{
    QAction* a = m_menu.item(QStringLiteral("mnuSortByQRankPlus"));
    if (!a)
        return;
    // The box opens for a sender; the lap it accepts then decides the check mark, not the click
    // itself.
    if (sender) {
        // The item checked or unchecked itself; an invalid answer puts it back.
        const bool before = sender == a ? !a->isChecked() : a->isChecked();
        const QString current = QString::number(QRankLap);
        const QString answer =
            askText(QStringLiteral("Set Lap for QRank to sort by"),
                    QStringLiteral("Set Lap for QRank. Enter <0 to disable.") + QLatin1Char('\n')
                        + QStringLiteral("Only available with Kestra OvalDHQualifying"),
                    current)
                .value_or(current)
                .trimmed();
        // A negative number is a valid answer and switches the sorting off, so only text that is
        // no whole number is turned away here.
        const std::optional<int> lap = readInt(answer);
        if (!lap) {
            lv::ShowMessage(QStringLiteral("Invalid Lap Number ") + answer + QStringLiteral(". Lap not changed."),
                            lv::MessageKind::Information, this);
            a->setChecked(before);
            return;
        }
        QRankLap = *lap;
    }
    // Lap 3 gives a checked item reading "Sort By QRank_3"; lap -1 gives an unchecked one reading
    // "Sort By QRank+". Clicking a checked item and confirming lap 3 therefore leaves it checked.
    a->setChecked(QRankLap >= 0);
    a->setText(a->isChecked() ? QStringLiteral("Sort By QRank_") + QString::number(QRankLap)
                              : QStringLiteral("Sort By QRank+"));
}

void TfrmMain::SetLapFactor()
{
    const QString current = QString::number(LapFactor);
    if (const std::optional<int> v = readInt(
            askText(QStringLiteral("Lap Factor for Outing Laps"), QStringLiteral("Laps per marker"), current).value_or(current))) {
        // The new factor must be stored before the option mirrors are applied, and an unreadable
        // answer skips both.
        LapFactor = *v;
        ApplyProgramOptionMirrors();
    }
}

void TfrmMain::SetGap2UsType(QObject* sender)
{
    QAction* laps = m_menu.item(QStringLiteral("mnuGap2UsLaps"));
    // "Laps" keeps the state the saved options gave it.
    if (laps && sender == laps)
        laps->setChecked(!laps->isChecked());
    // All three options are copied from the menu whichever item was clicked, so the options and
    // the check marks agree afterwards.
    ResultsOptions.Gap2UsCompareElapsedTime = m_menu.checked(QStringLiteral("mnuGap2UsCompareElapsedTime"));
    ResultsOptions.Gap2UsLaps = laps && laps->isChecked();
    ResultsOptions.Gap2UsCalculateLaptimes = m_menu.checked(QStringLiteral("mnuGap2UsCalculateLaptimes"));
}

void TfrmMain::mnuCalculateQRollingLapAverageClick()
{
    // Unchecking the item ends here: averages already calculated are not taken back.
    if (!m_menu.checked(QStringLiteral("mnuCalculateQRollingLapAverage")))
        return;
    TSessionInfo& s = LiveSessionInfo;
    if ((s.RunType == QLatin1String("Q") || s.RunType == QLatin1String("I"))
        && !lv::ConfirmYesNo(QStringLiteral("Currently in Qualifying Session, are you sure you want to overwrite RP data?"), this))
        return;
    // The average covers at least two laps: a setting of 0 or 1 becomes 2, while 5 stays 5.
    s.QLaps = std::max(s.QLaps, 2);
    for (TCompetitorInfo& c : LiveCompetitors)
        CalcQualifyingRun(c, 1);
    // The order is renewed once, after every car's run has been calculated, since it compares the
    // cars with one another.
    UpdateQualifyingOrder();
}

namespace {

// The crossings of every car by line, for counting passes without a query per
// crossing: the same question UpdatePasses asks the session database.
class TCrossingIndex {
public:
    // Takes one snapshot of the crossings, from lap 0 on. Counting changes pass counts but no
    // crossing times, so the index stays valid for a whole recount; it must be built again if
    // cars, laps or crossings change.
    TCrossingIndex()
    {
        const DynArray<TTimeLine>& lines = LiveTrackData.TimeLines;
        m_carLines.resize(size_t(std::max(LiveCompetitors.length(), 0)));
        for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
            const TCompetitorInfo& c = std::as_const(LiveCompetitors)[i];
            for (int32_t n = 0; n < c.LapTimes.length(); ++n) {
                const TLapTimes& lap = c.LapTimes[n];
                // A crossing's position in its lap is also the position of its timing line, so
                // crossings beyond the known lines have no name to be filed under and are left
                // out.
                for (int32_t k = 0; k < lap.Crossings.length() && k < lines.length(); ++k) {
                    const TCrossingInfo& x = lap.Crossings[k];
                    // Times of zero or less stand for crossings that did not happen.
                    if (x.ElapsedTime <= 0)
                        continue;
                    const QString& line = lines[k].Name;
                    m_byLine[line].push_back({x.ElapsedTime, i, n, x.TrackStatus == QLatin1String("Y")});
                    m_carLines[size_t(i)][line].push_back(x.ElapsedTime);
                }
            }
        }
        // The searches in count and crossedBetween are binary, so both sets of lists must be in
        // time order before the first question.
        for (auto& list : m_byLine)
            std::sort(list.begin(), list.end(), [](const Row& x, const Row& y) { return x.Elapsed < y.Elapsed; });
        for (auto& car : m_carLines) {
            for (auto& times : car)
                std::sort(times.begin(), times.end());
        }
    }

    // UpdatePasses on the index.
    void count(int32_t car, int64_t a, const QString& previousLine, const QString& line, int64_t b, int32_t passLap)
    {
        // The car crossed previousLine at a and line at b. Another car passed it if it crossed
        // both lines strictly between those times: behind at the first, ahead at the second. With
        // a = 1000 and b = 2000, a rival at 1100 and then 1900 made a pass; one at 900 and then
        // 1900 was ahead already. Both lines must be known and outside the pits.
        if (!isTrackLine(line) || a <= 0 || previousLine.isEmpty() || !isTrackLine(previousLine))
            return;
        TCompetitorInfo& c = LiveCompetitors[car];
        // A negative passLap stands for the car's current lap.
        const int32_t myLap = passLap >= 0 ? passLap : c.CurrentLapNumber;
        if (!c.LapTimes.isValidIndex(myLap))
            return;
        const auto found = m_byLine.constFind(line);
        if (found == m_byLine.cend())
            return;
        const std::vector<Row>& rows = *found;
        // Starts after a and stops before b, so a crossing on the very same tick as the car's own
        // is no pass.
        auto from = std::upper_bound(rows.begin(), rows.end(), a, [](int64_t t, const Row& r) { return t < r.Elapsed; });
        const DynArray<TSectionData>& sections = LiveTrackData.Sections;
        for (auto r = from; r != rows.end() && r->Elapsed < b; ++r) {
            // Crossings under yellow do not count, nor do the car's own.
            if (r->Yellow || r->Car == car || !crossedBetween(r->Car, previousLine, a, b))
                continue;
            TCompetitorInfo& passer = LiveCompetitors[r->Car];
            if (!passer.LapTimes.isValidIndex(r->Lap))
                continue;
            // The car itself was excluded above, so these two references belong to different cars.
            // The passer is credited on its own lap, which can differ in number from the lap of
            // the car it passed.
            TLapTimes& passerLap = passer.LapTimes[r->Lap];
            TLapTimes& passedLap = c.LapTimes[myLap];
            ++passerLap.Passes;
            ++passedLap.PassedBy;
            // The pass is also booked on the section ending at this line; if several sections end
            // there, each one gets it.
            for (int32_t k = 0; k < sections.length(); ++k) {
                if (sections[k].EndLine != line)
                    continue;
                // A lap may hold fewer section entries than the track has sections, so the list is
                // lengthened before entry k is touched.
                if (passerLap.Sections.length() < sections.length())
                    passerLap.Sections.setLength(sections.length());
                ++passerLap.Sections[k].Passes;
                if (passedLap.Sections.length() < sections.length())
                    passedLap.Sections.setLength(sections.length());
                ++passedLap.Sections[k].PassedBy;
            }
        }
    }

private:
    // Car is a position in LiveCompetitors and Lap a position in that car's LapTimes, so a row is
    // good only while neither list is rearranged.
    struct Row {
        int64_t Elapsed;
        int32_t Car;
        int32_t Lap;
        bool Yellow;
    };

    // A name that belongs to no timing line gives a negative index and counts as off the track, as
    // a pit line does.
    static bool isTrackLine(const QString& name)
    {
        const int32_t index = GetTimeLineIndex(name, false);
        return index >= 0 && !LiveTrackData.TimeLines[index].IsInPit;
    }

    // Finds the car's first crossing of the line later than a; if that one is not before b, no
    // later one can be.
    bool crossedBetween(int32_t car, const QString& line, int64_t a, int64_t b) const
    {
        const auto found = m_carLines[size_t(car)].constFind(line);
        if (found == m_carLines[size_t(car)].cend())
            return false;
        const auto t = std::upper_bound(found->begin(), found->end(), a);
        return t != found->end() && *t < b;
    }

    // For each line name, the crossings of all cars in time order.
    QHash<QString, std::vector<Row>> m_byLine;
    // For each car, by its position in LiveCompetitors, its own crossing times at each line, in
    // time order.
    std::vector<QHash<QString, std::vector<int64_t>>> m_carLines;
};

} // namespace

// Clears the pass counts, then walks every car's crossings in lap and line order and pairs each
// with the one before it. For each pair that counts, the index or UpdatePasses finds who overtook
// between the two. The result is the number of pairs examined, not of passes found.
int64_t RecountPasses(const std::function<void(const QString&)>& progress, TPassesSource source)
{
    QElapsedTimer timer;
    timer.start();
    // The counting below only adds, so without this reset a second recount would double the
    // figures.
    for (TCompetitorInfo& c : LiveCompetitors) {
        for (TLapTimes& lap : c.LapTimes) {
            lap.Passes = lap.PassedBy = 0;
            for (TSectionTimes& section : lap.Sections)
                section.Passes = section.PassedBy = 0;
        }
    }
    // Built once, and only for the Crossings source; with the other source it stays empty and each
    // pair goes to UpdatePasses.
    std::optional<TCrossingIndex> index;
    if (source == TPassesSource::Crossings)
        index.emplace();
    const DynArray<TTimeLine>& lines = LiveTrackData.TimeLines;
    const int32_t count = LiveCompetitors.length();
    int64_t iterations = 0;
    // Starting far enough below zero lets the very first pair report its progress at once.
    qint64 lastProgress = -1000;
    for (int32_t i = 0; i < count; ++i) {
        TCompetitorInfo& c = LiveCompetitors[i];
        // The previous crossing is forgotten between cars but carried from lap to lap, so the
        // first crossing of lap 5 is paired with the last one of lap 4.
        bool havePrevious = false;
        int64_t previousTime = 0;
        QString previousLine;
        // Starting at lap 1 means that lapNumber - 1 below is a valid index.
        for (int32_t lapNumber = 1; lapNumber < c.LapTimes.length(); ++lapNumber) {
            const TLapTimes& lap = std::as_const(c.LapTimes)[lapNumber];
            // After a lap with status K, none of the following lap's crossings is counted, though
            // they still serve as the previous crossing for later ones.
            const bool afterK = std::as_const(c.LapTimes)[lapNumber - 1].TrackStatus == QLatin1String("K");
            for (int32_t k = 0; k < lap.Crossings.length(); ++k) {
                const TCrossingInfo& crossing = lap.Crossings[k];
                if (crossing.ElapsedTime <= 0)
                    continue;
                const QString line = lines.isValidIndex(k) ? lines[k].Name : QString();
                const QString& status = crossing.TrackStatus;
                const bool counted = status != QLatin1String("U") && status != QLatin1String("C")
                    && status != QLatin1String("R");
                if (havePrevious && !afterK && counted) {
                    ++iterations;
                    // At most ten reports a second: one per crossing would cost more than the count.
                    if (progress && timer.elapsed() - lastProgress >= 100) {
                        lastProgress = timer.elapsed();
                        progress(QStringLiteral("Calculating Passes: #") + c.CarNumber + QStringLiteral(" (")
                                 + QString::number(i + 1) + QLatin1Char('/') + QString::number(count)
                                 + QStringLiteral(") Lap ") + QString::number(lapNumber));
                    }
                    if (index)
                        index->count(i, previousTime, previousLine, line, crossing.ElapsedTime, lapNumber);
                    else
                        UpdatePasses(c, int32_t(previousTime), previousLine, line, int32_t(crossing.ElapsedTime),
                                     lapNumber);
                }
                // Done for uncounted crossings too: the next pair must start at the line the car
                // crossed last, not at the last one that counted.
                havePrevious = true;
                previousTime = crossing.ElapsedTime;
                previousLine = line;
            }
        }
    }
    return iterations;
}

void TfrmMain::RecalculatePasses()
{
    QElapsedTimer timer;
    timer.start();
    // The progress text goes to the window's caption while the recount runs; the message box
    // follows when it is finished.
    const int64_t iterations = RecountPasses([this](const QString& text) { setCaptionProgress(text); });
    lv::ShowMessage(QStringLiteral("Recalculate Passes (") + QString::number(iterations) + QStringLiteral(" iterations) took ")
                        + QString::number(timer.nsecsElapsed() / 1e9, 'f', 3) + QStringLiteral(" s."),
                    lv::MessageKind::Information, this);
}

// Row 0 is the title row. Column 2 holds two commands: row 1 renews the session bests by section,
// and the rows below it renew every car's best sections. Columns beyond 3 set the minimum time of
// the section named in their title; the rest do nothing.
void TfrmMain::setMinimumSectionTime(int col, int row)
{
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    if (col == 2 && row == 1) {
        for (TCompetitorInfo& c : LiveCompetitors) {
            for (int32_t k = 0; k < sections.length(); ++k)
                UpdateSessionBestSection(c, k);
        }
        lv::ShowMessage(QStringLiteral("Session and Class Optimal Lap updated."), lv::MessageKind::Information, this);
        return;
    }
    if (col == 2 && row > 1) {
        for (TCompetitorInfo& c : LiveCompetitors)
            UpdateBestSectionTime(c, -1);
        lv::ShowMessage(QStringLiteral("All Competitor, Session and Class Optimal Laps updated."),
                        lv::MessageKind::Information, this);
        return;
    }
    if (col <= 3 || row <= 0)
        return;
    const QString title = sgdFastestSplits->cells(col, 0);
    // The title may carry an asterisk that is not part of the section's name, so the first one is
    // taken out before the lookup. The box below still shows the title as it stands.
    QString name = title;
    if (const qsizetype star = name.indexOf(QLatin1Char('*')); star >= 0)
        name.remove(star, 1);
    const int32_t k = name.isEmpty() ? -1 : GetSectionIndex(name);
    // The section must be known and have an entry in the scratch list, which can be shorter than
    // the track's list of sections.
    if (k < 0 || !SectionTimesScratch.isValidIndex(k))
        return;
    TSectionTimes& entry = SectionTimesScratch[k];
    const QString current = QString::number(entry.SectionTime / 1000.0 / resolution(), 'f', SessionTimeDecimals(LiveSessionInfo));
    const QString answer = askText(QStringLiteral("Set Section Minimum Time for:") + entry.SectionName,
                                   QStringLiteral("Minimum Section Time for ") + title, current)
                               .value_or(current);
    // Read as plain seconds, not as h:mm:ss, to match the form in which the current value is
    // offered.
    const std::optional<double> v = readNumber(answer);
    if (!v)
        return;
    // Stored in ticks: at a resolution of 10, 21.5 s becomes 215,000. The recalculation has to
    // come after this, so that it works with the new minimum.
    entry.SectionTime = int32_t(std::lround(*v * 1000.0 * resolution()));
    RecalculateNonTowLaps();
}

void TfrmMain::connectSessionCommands()
{
    connect(sgdSessionStatus, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { SetSessionDuration(index.column()); });
    // The view's rows start at 0 below the title row, while setMinimumSectionTime counts the title
    // as row 0, hence the added 1.
    connect(sgdFastestSplits, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { setMinimumSectionTime(index.column(), index.row() + 1); });
    // The action is handed on so that SetSessionCode can tell a click on the item, which asks for
    // a filter, from a plain refresh.
    m_menu.on("mnuFilterSession", [this](QAction* a) { SetSessionCode(a); });
    m_menu.on("mnuValidateTimelines", [this] { mnuValidateTimelinesClick(); });
    m_menu.on("mnuFlagGREEN", [this] { SetFlagGREEN(); });
    m_menu.on("mnuFlagYELLOW", [this] { mnuFlagYELLOWClick(); });
    m_menu.on("mnuTelemetryEnabled", [this] { mnuTelemetryEnabledClick(); });
    m_menu.on("mnuSortByQRankPlus", [this](QAction* a) { setSortByQRankPlus(a); });
    m_menu.on("mnuSetLapFactor", [this] { SetLapFactor(); });
    // The three items share one handler, which uses the action to recognise a click on the Laps
    // item.
    for (const char* name : {"mnuGap2UsLaps", "mnuGap2UsCompareElapsedTime", "mnuGap2UsCalculateLaptimes"})
        m_menu.on(name, [this](QAction* a) { SetGap2UsType(a); });
    m_menu.on("mnuCalculateQRollingLapAverage", [this] { mnuCalculateQRollingLapAverageClick(); });
    m_menu.on("mnuRecalculatePasses", [this] { RecalculatePasses(); });
    connectTeamCommands();
}
