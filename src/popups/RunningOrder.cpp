/*
 * Keeps several orders of the cars as lists of rows and turns them into the texts, widths and
 * colours of a grid. A timer tick renews the frozen order from the stored line crossings, then
 * builds the current order from the road scoreboard or a start or restart snapshot, and the grid
 * shows the two side by side. Row 0 of an order is a placeholder, so the cars begin at row 1, in
 * line with the grid rows below the titles. Cell texts carry marker letters in front, which the
 * cell style function turns back into colours, so both ends must change together. Columns are
 * found by title, as their places can change, and a width of 0 hides one.
 */
#include "popups/RunningOrder.h"

#include "grid/CellText.h"
#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace {

bool beginsWith(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix);
}

// Numbers of the cars that are never listed: marshals, medical, sweepers and the like.
bool excludedNumber(QStringView number)
{
    // A row without a number cannot be matched to a car later, so it counts as excluded. The
    // letter S also covers numbers that begin with SC.
    if (number.isEmpty())
        return true;
    const QChar c = number.front();
    return c == u'F' || c == u'M' || c == u'S' || c == u'W' || c == u'X';
}

bool isActive(const TCompetitorInfo& c)
{
    // Compares the whole status, so "In Pit" and the "(Active)" that HideCar writes both count as
    // not running.
    return c.Status == QLatin1String("Active");
}

bool inPitLane(const TRunningOrderDetail& row)
{
    // A car with no line name yet counts as in the pits. The P may stand anywhere in the name,
    // because the crossing rows add it at the end.
    return row.LineName.isEmpty() || row.LineName.contains(u'P') || row.Location == QLatin1String("P");
}

int32_t resolution()
{
    // Ticks per millisecond: dividing ticks by 1000 and by this gives seconds. At a resolution of
    // 10, 125000 ticks are 12.5 seconds.
    return ResolutionOf(DisplaySessionInfo);
}

const TCompetitorInfo* displayed(int32_t index)
{
    // Scoreboard rows may hold an index that no competitor has; callers get null for it and must
    // test before use.
    if (index < 0 || index >= DisplayCompetitors.length())
        return nullptr;
    return &std::as_const(DisplayCompetitors)[index];
}

QString timeCaption(double ticks)
{
    return FormatTimeValue(true, 4, ticks / 1000.0 / resolution());
}

} // namespace

// ---- grid texts ----------------------------------------------------------------------

TRunningOrderGrid::TRunningOrderGrid() : Titles(DefaultRunningOrderTitles()), Widths(kColumns, 64)
{
    setRowCount(4);
}

// The number of columns is fixed, so growing or shrinking keeps the text of the remaining rows in
// place. At least the title row stays, even for 0 or a negative count.
void TRunningOrderGrid::setRowCount(int rows)
{
    rows = std::max(rows, 1);
    RowCount = rows;
    Cells.resize(size_t(rows) * kColumns);
}

const QString& TRunningOrderGrid::cell(int c, int r) const
{
    // The result is a reference, so a cell outside the grid needs an empty string that outlives
    // the call. That lets callers pass the -1 of a title that was not found.
    static const QString empty;
    if (c < 0 || c >= kColumns || r < 0 || r >= RowCount)
        return empty;
    return Cells[size_t(r) * kColumns + size_t(c)];
}

void TRunningOrderGrid::setCell(int c, int r, QStringView text)
{
    // Row 0 belongs to the titles and is refused here, as is a column of -1.
    if (c < 0 || c >= kColumns || r < 1 || r >= RowCount)
        return;
    const size_t i = size_t(r) * kColumns + size_t(c);
    // An unchanged text is not recorded, so Changed lists just the cells whose text differs from
    // before. The entries are row times kColumns plus column.
    if (Cells[i] == text)
        return;
    Cells[i] = text.toString();
    Changed.push_back(int(i));
}

const QStringList& DefaultRunningOrderTitles()
{
    static const QStringList titles = {
        QStringLiteral("#"),    QStringLiteral("P-"),  QStringLiteral("Lap-"),   QStringLiteral("Line-"),
        QStringLiteral("Elapsed-"), QStringLiteral("Gap-"), QStringLiteral("Nr-"), QStringLiteral("Nr"),
        QStringLiteral("Driver"), QStringLiteral("±"),  QStringLiteral("Gap"),    QStringLiteral("Lap"),
        QStringLiteral("Line"), QStringLiteral("Elapsed"), QStringLiteral("P"),   QStringLiteral("LSP"),
        QStringLiteral("LD"),   QStringLiteral("Gap2Us"), QStringLiteral("BehindUs"), QStringLiteral("LastLap"),
    };
    return titles;
}

// The search includes the placeholder in row 0, which an empty number can match. For a real car
// callers therefore test for 1 or more, not just for "not -1".
int IndexOfCar(QStringView carNumber, const TRunningOrderArray& order)
{
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].CarNumber == carNumber)
            return int(i);
    }
    return -1;
}

TRunningOrder::TRunningOrder() = default;

int64_t TRunningOrder::ElapsedTicks()
{
    return int64_t(RoundHalfEven(DisplaySessionInfo.ElapsedSeconds * 1000.0 * resolution()));
}

bool TRunningOrder::takeCrossing(const QString& carNumber) const
{
    // Hidden and excluded cars drop out first, so the competitor lookup below is made just for
    // cars that could be listed.
    if (HiddenCars.contains(carNumber) || excludedNumber(carNumber))
        return false;
    // With HideInactive on, a car in the pits still belongs to a frozen order or snapshot; an
    // unknown car or one with another status does not. The false argument asks the lookup not to
    // add the car.
    if (Options.HideInactive) {
        const int32_t i = FindOrAddCompetitor(carNumber, -1, false);
        if (i < 0)
            return false;
        const QString& status = std::as_const(LiveCompetitors)[i].Status;
        if (status != QLatin1String("Active") && status != QLatin1String("In Pit"))
            return false;
    }
    return true;
}

// ---- BuildOrder ----------------------------------------------------------------------

void TRunningOrder::BuildOrder()
{
    // Without a road scoreboard the earlier order, caption and grid stay as they are.
    const TArrayOfScoreboard& road = std::as_const(Scoreboards[8]);
    if (road.isEmpty())
        return;
    // While paused the order and the grid stand still, but the caption says so. The test for the
    // text keeps the prefix from piling up at each timer tick.
    if (Options.Pause) {
        if (!Caption.contains(QLatin1String("PAUSED - ")))
            Caption.prepend(QStringLiteral("PAUSED - "));
        return;
    }
    Caption.remove(QStringLiteral("PAUSED - "));
    // Nothing else starts the restart line-up, so the frozen order seeds it.
    if (Options.BlendLine && !HasRows(RestartOrder) && HasRows(FrozenOrder))
        RestartOrder = FrozenOrder;

    // The snapshots come before the live order because they decide whether it is built: a snapshot
    // that finds its lap sets SnapshotLap and writes CurrentOrder itself.
    if (Options.StartGrid)
        SnapshotStartGrid();
    if (Options.Restart)
        SnapshotRestart();

    // A lap of 0 or more means that CurrentOrder belongs to a snapshot and must not be overwritten
    // with live rows.
    if (SnapshotLap < 0) {
        const TSessionInfo& s = DisplaySessionInfo;
        const int32_t places = road.length();
        CurrentOrder.resize(size_t(std::max(places, 1)));
        // The live list begins at this road place. In a race under caution it moves to the last
        // running car on the road whose number contains SC; otherwise it stays 1, and passes B and
        // C are skipped.
        int32_t start = 1;
        const bool caution = s.TrackStatus.startsWith(u'U') || s.TrackStatus.startsWith(u'Y');
        if (s.RunType == QLatin1String("R") && caution) {
            for (int32_t p = 1; p < places; ++p) {
                const TCompetitorInfo* c = displayed(road[p].CompetitorIndex);
                if (c && c->CarNumber.contains(QLatin1String("SC")) && isActive(*c))
                    start = p;
            }
        }
        const bool green = s.TrackStatus.startsWith(u'G');
        const int64_t now = int64_t(s.ElapsedSeconds * 1000.0 * resolution());
        const bool liveRank = Options.LiveRank;

        size_t filled = 0;
        // Writes the next row from a competitor. The rows are reused from the build before, so
        // each field that the grid reads has to be written here, or a car would show another car's
        // value.
        const auto take = [&](const TCompetitorInfo& c) {
            if (++filled >= CurrentOrder.size())
                CurrentOrder.resize(filled + 1);
            TRunningOrderDetail& row = CurrentOrder[filled];
            row.CarNumber = c.CarNumber;
            row.LineStatus = c.Telemetry.LastLineInfo;
            row.LineName = c.Telemetry.LastLine;
            row.CrossingTime = c.Telemetry.LastCrossingTime;
            row.Gap = c.GapOnTrack;
            row.Lap = c.CurrentLapNumber;
            // With LiveRank the place comes from the projected lap position, otherwise from the
            // rank.
            row.Position = liveRank ? c.ProjectedLapPosition : c.Rank;
            row.Location = isActive(c) ? QStringLiteral("T") : QStringLiteral("P");
            if (!c.DriverName.isEmpty()) {
                if (Options.ShowLastName) {
                    QString rest = c.DriverName;
                    NextCsvField(" ", rest);
                    row.DriverName = rest;
                } else {
                    row.DriverName = c.DriverName;
                }
            } else {
                row.DriverName = Options.ShowLastName ? c.FirstName : c.LastName + QLatin1Char(' ') + c.FirstName;
            }
            // The same field holds a speed or a lap time in seconds, depending on ShowSpeed. The
            // LastLap column in fillRows tests the same option to format it.
            row.LastLap = Options.ShowSpeed ? c.LastLapSpeed : double(c.LastLapTime) / 1000.0 / resolution();
            // A pit-lane section reported on the out-lap may name the lap after the stop.
            row.LapsSincePit = int32_t(std::max<int64_t>(0, c.Laps - c.LastPitLap));
            row.LapsDown = c.LapsBLeader;
            row.ClassName = c.ClassName;
            // Reset for the reused row; the comparison further down sets it just for cars found in
            // the reference order.
            row.PositionChange = 0;
        };

        // Pass A: from the start place to the end.
        for (int32_t p = start; p < places; ++p) {
            const TCompetitorInfo* c = displayed(road[p].CompetitorIndex);
            if (!c || HiddenCars.contains(c->CarNumber))
                continue;
            const QString& nr = c->CarNumber;
            if (green && (beginsWith(nr, u"SC") || beginsWith(nr, u"E")))
                continue;
            if (excludedNumber(nr))
                continue;
            const bool emergency = beginsWith(nr, u"E");
            // A car without a last lap time has nothing to be measured against, so the inactivity
            // test passes it over.
            const bool tested = Options.HideInactive && c->LastLapTime > 0;
            const bool subject = !beginsWith(nr, u"SC") && (!emergency || Options.ExcludeEmergencyCars);
            // A car is dropped once its last crossing is longer ago than its last lap took. With a
            // last lap of 30 seconds it goes when 31 seconds have passed without a crossing.
            if (tested && subject && now - c->Telemetry.LastCrossingTime > c->LastLapTime)
                continue;
            // With ExcludeEmergencyCars on, an E car gets through just when HideInactive is on, it
            // has a lap time and it has crossed within that time.
            if (emergency && Options.ExcludeEmergencyCars && !tested)
                continue;
            // Cars that are not running are left to pass C; taking them here as well would list
            // them twice.
            if (start > 1 && !isActive(*c))
                continue;
            take(*c);
        }
        // Together the passes go once round the road: pass A gave the places from start to the
        // end, pass B gives those before start. With start at 4 the places run 4, 5, 6 and on,
        // then 1, 2, 3.
        if (start > 1) {
            // Pass B: the running cars ahead of the safety car, behind the field it leads.
            for (int32_t p = 1; p < start; ++p) {
                const TCompetitorInfo* c = displayed(road[p].CompetitorIndex);
                if (c && !HiddenCars.contains(c->CarNumber) && isActive(*c))
                    take(*c);
            }
            // Pass C: the cars that are not running.
            for (int32_t p = 1; p < places; ++p) {
                const TCompetitorInfo* c = displayed(road[p].CompetitorIndex);
                if (c && !HiddenCars.contains(c->CarNumber) && !isActive(*c) && !excludedNumber(c->CarNumber))
                    take(*c);
            }
        }
        // Cuts off the rows of skipped cars and keeps the placeholder, so the size is the number
        // of cars plus one.
        CurrentOrder.resize(filled + 1);

        // The changes are counted against the same order that the left side of the grid shows, the
        // restart order under BlendLine and the frozen one otherwise.
        const TRunningOrderArray& reference = Options.BlendLine ? RestartOrder : FrozenOrder;
        if (HasRows(reference)) {
            const bool safetyLeads = places >= 3 && filled >= 1 && CurrentOrder[1].ClassName == QLatin1String("Safety");
            for (size_t r = 1; r <= filled; ++r) {
                TRunningOrderDetail& row = CurrentOrder[r];
                const int at = IndexOfCar(row.CarNumber, reference);
                // A negative number means places gained: row 3 now and row 5 in the reference give
                // -2. A safety car in row 1 pushes the field down by one, so row 4 now and row 3
                // before give 4 - 3 - 1 = 0.
                if (at >= 1)
                    row.PositionChange = int32_t(r) - at - (safetyLeads ? 1 : 0);
            }
        }
    }

    FillGrid();

    // Comes after FillGrid, so this caption replaces whatever a freeze, a snapshot or the grid has
    // set.
    if (Options.ShowLastCaronLap) {
        const int32_t last = FindLastRunningCar();
        const int32_t checker = LiveSessionInfo.FirstCarChecker;
        // The stored index may be unset or past the end of the list, so it is tested before
        // number() reads a competitor with it.
        const bool usable = checker >= 0 && checker < LiveCompetitors.length();
        const auto number = [](int32_t i) { return std::as_const(LiveCompetitors)[i].CarNumber; };
        const bool found = last >= 0 && last < LiveCompetitors.length();
        if (!found)
            Caption = usable ? QStringLiteral("First Car Checker: ") + number(checker) : QStringLiteral("Running Order");
        else if (usable)
            Caption = QStringLiteral("First Car Checker: ") + number(checker) + QStringLiteral(" Last Car On Lap: ")
                + number(last);
        else
            Caption = QStringLiteral("Last Car On Lap: ") + number(last);
    }
}

// ---- crossings -----------------------------------------------------------------------

void TRunningOrder::writeRestartRow(TRunningOrderDetail& row, const TCompetitorInfo& c) const
{
    // Fills just the fields that the left side of the grid shows. The lap is Laps, not
    // CurrentLapNumber as in the live rows, and the left side adds one to it when it draws.
    row.CarNumber = c.CarNumber;
    row.LineStatus = c.Telemetry.LastLineInfo;
    row.LineName = c.Telemetry.LastLine;
    row.CrossingTime = c.Telemetry.LastCrossingTime;
    row.Gap = c.GapOnTrack;
    row.Lap = c.Laps;
    row.Position = c.Rank;
    row.Location = isActive(c) ? QStringLiteral("T") : QStringLiteral("P");
}

// Keeps RestartOrder in crossing order by moving the car that has just crossed to the end. From A,
// B, C a crossing by A gives B, C, A. Without restart rows nothing is recorded, so the order has
// to be seeded first, as BuildOrder does under BlendLine.
void TRunningOrder::RecordCrossing(const TCompetitorInfo& competitor)
{
    if (!HasRows(RestartOrder))
        return;
    TRunningOrderArray& order = RestartOrder;
    const int j = IndexOfCar(competitor.CarNumber, order);
    if (j < 1) {
        // A car that is not in the list yet gets a blank last row, which writeRestartRow fills at
        // the end.
        order.push_back({});
    } else {
        if (!HasRows(CurrentOrder))
            return;
        // The rows behind close up; the last place is written below.
        std::rotate(order.begin() + j, order.begin() + j + 1, order.end());
    }
    const size_t last = order.size() - 1;
    // When the first row crosses, a new round begins and the list is lined up on the leader again.
    // The row that has just moved to the end takes no part in the turning.
    if (j == 1) {
        // The road leader: most laps, then the furthest line, then the earliest crossing.
        const TArrayOfScoreboard& onTrack = std::as_const(Scoreboards[6]);
        const TCompetitorInfo* leader = nullptr;
        for (int32_t p = 1; p < onTrack.length(); ++p) {
            const TCompetitorInfo* c = displayed(onTrack[p].CompetitorIndex);
            if (!c)
                continue;
            if (!leader || c->Laps > leader->Laps
                || (c->Laps == leader->Laps
                    && (c->Telemetry.TimeLineIndex > leader->Telemetry.TimeLineIndex
                        || (c->Telemetry.TimeLineIndex == leader->Telemetry.TimeLineIndex
                            && c->Telemetry.LastCrossingTime < leader->Telemetry.LastCrossingTime))))
                leader = c;
        }
        // Rows 1 to the next-to-last turn until the leader is first; a leader
        // outside them leaves them as they were after a full turn.
        if (leader && last >= 2) {
            // Rows 1 to last - 1 make up this many places, and that many steps are one full turn.
            // With last at 4, rows 1 to 3 turn at most three times.
            const size_t span = last - 1;
            for (size_t step = 0; step < span && order[1].CarNumber != leader->CarNumber; ++step)
                std::rotate(order.begin() + 1, order.begin() + 2, order.begin() + long(last));
        }
    }
    // Written last, after all the turning, because this row is either blank or still holds the
    // car's previous crossing.
    writeRestartRow(order[last], competitor);
}

// Puts the car directly behind the car that precedes it on the road, instead of at the end as
// RecordCrossing does. This lets cars that blend into the field take their place in the line-up.
// The left side of the grid is redrawn at once.
void TRunningOrder::RecordBlendedCrossing(const TCompetitorInfo& competitor)
{
    if (!HasRows(RestartOrder))
        return;
    TRunningOrderArray& order = RestartOrder;
    const TArrayOfScoreboard& road = std::as_const(Scoreboards[8]);
    // Returns the car's row, which is at least 1. An appended car carries just its number until
    // writeRestartRow fills in the rest.
    const auto findOrAppend = [&order](const QString& number) {
        const int at = IndexOfCar(number, order);
        if (at >= 1)
            return at;
        order.push_back({});
        order.back().CarNumber = number;
        return int(order.size()) - 1;
    };
    const TCompetitorInfo* first = road.length() > 1 ? displayed(road[1].CompetitorIndex) : nullptr;
    const bool firstOnRoad = first && first->CarNumber == competitor.CarNumber;
    // The first car on the road has nobody to be placed behind, so it goes to the other branch and
    // to row 1.
    if (competitor.TrackPosition > 1 && !firstOnRoad) {
        const int32_t place = competitor.TrackPosition - 1;
        const TCompetitorInfo* prior = place < road.length() ? displayed(road[place].CompetitorIndex) : nullptr;
        const int c = findOrAppend(competitor.CarNumber);
        const int p = IndexOfCar(prior ? QStringView(prior->CarNumber) : QStringView(), order);
        if (p < 0) {
            Caption = QStringLiteral("Could not find prior Car");
            return;
        }
        int at = c;
        // The car stands above the one it follows. Taking it out moves the rows up to p one place
        // up, so it lands on p itself: in A, B, C, D, car A behind C gives B, C, A, D, with A in
        // row 3.
        if (c < p) {
            std::rotate(order.begin() + c, order.begin() + c + 1, order.begin() + p + 1);
            at = p;
        } else if (c > p + 1) {
            std::rotate(order.begin() + p + 1, order.begin() + c, order.begin() + c + 1);
            at = p + 1;
        }
        writeRestartRow(order[size_t(at)], competitor);
    } else {
        const int c = findOrAppend(competitor.CarNumber);
        // Lifts row c to row 1 and moves the rows above it down by one, their order unchanged.
        std::rotate(order.begin() + 1, order.begin() + c, order.begin() + c + 1);
        writeRestartRow(order[1], competitor);
    }
    FillFrozenColumns();
    if (Options.BlendLine)
        Caption = QStringLiteral("BlendedFreeze at: ") + timeCaption(double(competitor.Telemetry.LastCrossingTime));
}

// ---- freeze and snapshots ------------------------------------------------------------

void TRunningOrder::FreezeOrder(const TLineCrossings* crossings, int32_t lapIndex, int32_t lineIndex, int64_t elapsed)
{
    // A freeze ends the other modes. FreezeRefresh comes through here too, so with a freeze lap
    // and line set, a timer tick clears these options again.
    Options.Restart = false;
    Options.StartGrid = false;
    Options.BlendLine = false;
    const TLineCrossings* line = crossings;
    // The caller may pass the crossings directly; without them, or with an empty list, they are
    // looked up by lap and line. If that finds nothing, the frozen order ends up with just its
    // placeholder.
    if (!line || line->Crossings.isEmpty()) {
        line = nullptr;
        const auto& laps = std::as_const(LapDetails);
        if (lapIndex >= 0 && lapIndex < laps.length()) {
            const auto& lines = laps[lapIndex].LineCrossings;
            if (lineIndex >= 0 && lineIndex < lines.length())
                line = &lines[lineIndex];
        }
    }
    FreezeLap = lapIndex;
    FreezeLine = lineIndex;
    // Dropping the snapshot lap lets BuildOrder return to the live order beside the frozen one.
    SnapshotLap = -1;
    SnapshotLine = -1;
    size_t filled = 0;
    if (line) {
        const auto& list = line->Crossings;
        // Makes room for the longest possible result; the rows of skipped cars are cut off after
        // the caption is set.
        FrozenOrder.resize(size_t(std::max<int32_t>(list.length(), 0)) + 1);
        for (int32_t i = 0; i < list.length(); ++i) {
            const TCrossingInfo& x = list[i];
            if (!takeCrossing(x.CarNumber))
                continue;
            TRunningOrderDetail& row = FrozenOrder[++filled];
            row.CarNumber = x.CarNumber;
            row.LineStatus = x.TrackStatus;
            // A crossing in the pit lane gets a P behind the line name, such as "SF" to "SFP",
            // which the pit tests for a P in the name rely on.
            row.LineName = x.CrossingStatus == QLatin1String("P") ? line->LineName + QLatin1Char('P') : line->LineName;
            row.CrossingTime = x.ElapsedTime;
            row.Gap = int32_t(x.TimeToLine);
            row.Lap = x.Lap;
            // Counts the place among all crossings of the line, skipped cars included. If the
            // second car is hidden, the third one stands in row 2 with position 3.
            row.Position = i + 1;
            row.Location = x.CrossingStatus;
        }
    }
    UpdateTitles();
    if (Floating) {
        const QString name = line ? line->LineName : QString();
        const QString at = QStringLiteral(" at: ") + timeCaption(double(elapsed));
        // Without a listed car there is no row 1 to take the lap from, so the caption leaves it
        // out.
        if (!line || line->Crossings.isEmpty() || filled == 0)
            Caption = QStringLiteral("Freeze @ Line:") + name + at;
        else
            Caption = QStringLiteral("Freeze @ Lap ") + QString::number(FrozenOrder[1].Lap + 1) + QStringLiteral(" Line:")
                + name + at;
    }
    FrozenOrder.resize(filled + 1);
    // A freeze needs the timer, since the ticks bring in cars that cross the line later. An
    // interval that is already set is kept.
    if (TimerInterval == 0)
        TimerInterval = 1000;
}

// Takes the frozen order again from the same lap and line, so cars that have crossed since then
// are added. If that lap or line no longer exists, the freeze position is forgotten but the rows
// stay.
void TRunningOrder::FreezeRefresh()
{
    if (FreezeLap < 0 || FreezeLine < 0)
        return;
    const auto& laps = std::as_const(LapDetails);
    if (FreezeLap < laps.length() && FreezeLine < laps[FreezeLap].LineCrossings.length()) {
        const TLineCrossings& line = laps[FreezeLap].LineCrossings[FreezeLine];
        FreezeOrder(&line, FreezeLap, FreezeLine, ElapsedTicks());
    } else {
        FreezeLap = -1;
        FreezeLine = -1;
    }
}

void TRunningOrder::TimerTick()
{
    // The frozen order comes first, because BuildOrder compares the live rows with it for the
    // position changes.
    FreezeRefresh();
    BuildOrder();
}

void TRunningOrder::Refresh()
{
    UpdateTitles();
    // Both snapshot cases search for their lap again. For the start the old lap is dropped before
    // the snapshot; for the restart it is dropped afterwards, so the present one is drawn first
    // and the next call searches.
    if (Options.StartGrid) {
        SnapshotLap = -1;
        SnapshotStartGrid();
    } else if (Options.Restart) {
        SnapshotRestart();
        SnapshotLap = -1;
    } else {
        FreezeRefresh();
    }
    FillGrid();
}

// Replaces CurrentOrder with the crossings of one line. Rows are taken just while the track status
// is exactly "Y"; with another status the order shrinks to its placeholder.
void TRunningOrder::snapshotRows(const TLineCrossings& line, bool startGrid)
{
    const auto& list = line.Crossings;
    const bool yellow = DisplaySessionInfo.TrackStatus == QLatin1String("Y");
    CurrentOrder.resize(size_t(list.length()) + 1);
    size_t filled = 0;
    for (int32_t i = 0; i < list.length() && yellow; ++i) {
        const TCrossingInfo& x = list[i];
        if (!takeCrossing(x.CarNumber))
            continue;
        TRunningOrderDetail& row = CurrentOrder[++filled];
        row.CarNumber = x.CarNumber;
        row.LineStatus = x.TrackStatus;
        row.LineName = x.CrossingStatus == QLatin1String("P") ? line.LineName + QLatin1Char('P') : line.LineName;
        row.CrossingTime = x.ElapsedTime;
        // On the start grid the gap is the time behind the first crossing of the line, even if
        // that car is not listed: crossings at 5000 and 5300 ticks give 300. The restart uses the
        // crossing's own time to the line.
        row.Gap = startGrid ? int32_t(x.ElapsedTime - list[0].ElapsedTime) : int32_t(x.TimeToLine);
        row.Lap = x.Lap;
        row.Position = i + 1;
        row.Location = x.CrossingStatus;
        const int frozen = IndexOfCar(x.CarNumber, FrozenOrder);
        row.PositionChange = frozen >= 1 ? int32_t(filled) - frozen : 0;
    }
    CurrentOrder.resize(filled + 1);
}

// Both snapshots run on the window's timer (1 s unless set) and only once the session runs.
bool TRunningOrder::snapshotWanted(bool option)
{
    if (!option)
        return false;
    if (TimerInterval == 0)
        TimerInterval = 1000;
    // Before the session clock runs there is no snapshot, and clearing the lap lets the live order
    // be built.
    if (!(DisplaySessionInfo.ElapsedSeconds > 0)) {
        SnapshotLap = -1;
        return false;
    }
    return true;
}

void TRunningOrder::SnapshotStartGrid()
{
    if (!snapshotWanted(Options.StartGrid))
        return;
    const auto& laps = std::as_const(LapDetails);
    // The search runs once; the lap it finds is kept for later calls until something clears it.
    if (SnapshotLap < 0 || SnapshotLine < 0) {
        SnapshotLine = LiveTrackData.StartLineIndex;
        int32_t lap = 0;
        // Goes forward past laps whose start line has no crossings or whose first crossing was
        // under "U". If laps 0 and 1 are "U" and lap 2 is "G", lap 2 is taken.
        for (; lap < laps.length(); ++lap) {
            const auto& lines = laps[lap].LineCrossings;
            if (SnapshotLine < 0 || SnapshotLine >= lines.length())
                break;
            const auto& list = lines[SnapshotLine].Crossings;
            if (!(list.isEmpty() || list[0].TrackStatus == QLatin1String("U")))
                break;
        }
        if (lap < laps.length())
            SnapshotLap = lap;
    }
    // The search also stops at a lap that lacks the line, so lap and line are tested again before
    // they are used as indexes.
    if (SnapshotLap >= 0 && SnapshotLap < laps.length() && SnapshotLine >= 0
        && SnapshotLine < laps[SnapshotLap].LineCrossings.length()) {
        const TLineCrossings& line = laps[SnapshotLap].LineCrossings[SnapshotLine];
        if (Floating)
            Caption = QStringLiteral("Start of Race:") + line.LineName + QStringLiteral(" at: ")
                + timeCaption(double(line.LastElapsedTime));
        snapshotRows(line, true);
    }
    UpdateTitles();
}

void TRunningOrder::SnapshotRestart()
{
    if (!snapshotWanted(Options.Restart))
        return;
    const auto& laps = std::as_const(LapDetails);
    // Read anew at each call, unlike the start line, which is kept together with its lap.
    SnapshotLine = LiveTrackData.ControlLineIndex;
    const auto hasLine = [&](int32_t lap) {
        return lap >= 0 && lap < laps.length() && SnapshotLine >= 0 && SnapshotLine < laps[lap].LineCrossings.length();
    };
    if (SnapshotLap < 0) {
        // Searches backwards over laps that are empty or began under "G" until one does not; the
        // restart is the lap after it. If laps 7 to 9 are green and lap 6 is yellow, lap 7 is
        // taken.
        int32_t lap = laps.length() - 1;
        for (; lap >= 1; --lap) {
            if (!hasLine(lap))
                break;
            const auto& list = laps[lap].LineCrossings[SnapshotLine].Crossings;
            if (!(list.isEmpty() || list[0].TrackStatus == QLatin1String("G")))
                break;
        }
        // Lap 0 means that no such lap was met and nothing is set. If the newest lap is itself not
        // green, the result lies one past the end, and the test below fails until that lap exists.
        if (lap > 0)
            SnapshotLap = lap + 1;
    }
    if (SnapshotLap < 0 || !hasLine(SnapshotLap)) {
        if (Floating)
            Caption = QStringLiteral("Restart not found");
        return;
    }
    const TLineCrossings& line = laps[SnapshotLap].LineCrossings[SnapshotLine];
    snapshotRows(line, false);
    if (Floating) {
        if (line.Crossings.isEmpty() || !HasRows(CurrentOrder))
            Caption = QStringLiteral("Race Restart:") + line.LineName;
        else
            Caption = QStringLiteral("Race Restart:") + line.LineName + QStringLiteral(" on Lap ")
                + QString::number(CurrentOrder[1].Lap) + QStringLiteral(" at ")
                + timeCaption(double(line.Crossings[0].ElapsedTime));
    }
}

// Forgets the freeze with its rows, leaving just the placeholder, but does not touch the timer or
// the caption and does not redraw the grid.
void TRunningOrder::ResetFreeze()
{
    FreezeLap = FreezeLine = SnapshotLap = SnapshotLine = -1;
    FrozenOrder.assign(1, {});
    UpdateTitles();
}

// Ends the freeze without emptying FrozenOrder: with no lap and line FreezeRefresh does nothing
// more, and the timer interval goes to 0.
void TRunningOrder::ClearFreeze()
{
    UpdateTitles();
    FreezeLap = FreezeLine = SnapshotLap = SnapshotLine = -1;
    TimerInterval = 0;
    Caption = QStringLiteral("Running Order");
    FillGrid();
}

// Turns the restart order until the car is in row 1, keeping the sequence: A, B, C, D with leader
// C becomes C, D, A, B. A number that is not in the list makes a full turn and so changes nothing.
void TRunningOrder::SetLeader(const QString& carNumber)
{
    const QString nr = carNumber.trimmed();
    if (!nr.isEmpty() && HasRows(RestartOrder)) {
        TRunningOrderArray& order = RestartOrder;
        for (size_t step = 0; step < order.size() - 1 && order[1].CarNumber != nr; ++step)
            std::rotate(order.begin() + 1, order.begin() + 2, order.end());
    }
    FillGrid();
}

QString TRunningOrder::CarAtCell(int col, int row, bool forLeader) const
{
    if (col < 0 || row < 1 || col >= TRunningOrderGrid::kColumns)
        return {};
    // Goes by the title, so the answer stays right after the user has moved columns. The left
    // order is chosen by BlendLine; setting a leader is possible from that side alone.
    const QString& title = Grid.Titles[col];
    const TRunningOrderArray& left = Options.BlendLine ? RestartOrder : FrozenOrder;
    if (title == QLatin1String("Nr-"))
        return size_t(row) < left.size() ? left[size_t(row)].CarNumber : QString();
    if (!forLeader && title == QLatin1String("Nr"))
        return size_t(row) < CurrentOrder.size() ? CurrentOrder[size_t(row)].CarNumber : QString();
    return {};
}

void TRunningOrder::HideCar(const QString& carNumber)
{
    if (carNumber.isEmpty())
        return;
    // Undo brings back what this hide takes out of the frozen order.
    UndoOrder = FrozenOrder;
    if (!HiddenCars.contains(carNumber))
        HiddenCars.append(carNumber);
    // Row 0 is not a car, hence the test for 1 or more before erasing.
    for (TRunningOrderArray* order : {&FrozenOrder, &RestartOrder}) {
        const int at = IndexOfCar(carNumber, *order);
        if (at >= 1)
            order->erase(order->begin() + at);
    }
    const int32_t i = FindOrAddCompetitor(carNumber, -1, false);
    // The changed status makes isActive false for this car. Other statuses are left alone, as they
    // already do.
    if (i >= 0 && isActive(std::as_const(LiveCompetitors)[i]))
        LiveCompetitors[i].Status = QStringLiteral("(Active)");
    FillGrid();
}

// Shows all hidden cars again and puts back the frozen order saved by the latest HideCar. The
// restart order is not restored. The grid changes with the next fill.
void TRunningOrder::Undo()
{
    HiddenCars.clear();
    FrozenOrder = UndoOrder;
    // Without an earlier hide the saved order has no rows at all, so the placeholder is put back.
    if (FrozenOrder.empty())
        FrozenOrder.assign(1, {});
}

// ---- titles --------------------------------------------------------------------------

int TRunningOrder::fit(const QString& sample) const
{
    // The painter keeps 1 pixel at the left and 5 at the right, the grid line takes one
    // more: a text this wide is shown whole, not cut with an ellipsis.
    return (TextWidth ? TextWidth(sample) : int(sample.size()) * 8) + RunningOrderCellRoom;
}

// Gives the larger of two widths, the sample's and that of a gap of minus ten minutes, so that
// long gaps are not cut.
int TRunningOrder::fitGap(const QString& sample) const
{
    // A gap or a lap shows in the time format of the grid: with minutes and a sign, up to
    // -10:00 (a pit stop's, or a lap under a long yellow).
    TCellText widest;
    timeText(widest, -600.0 * 1000.0 * resolution());
    return std::max(fit(sample), fit(widest.view().toString()));
}

bool TRunningOrder::FrozenSideShown() const
{
    // Takes the visible "P-" column as the sign that the layout is the one with a frozen order;
    // FillGrid compares this with the rows it has.
    const int p = Grid.col(u"P-");
    return p >= 0 && Grid.visible(p);
}

// Loads the titles, sets a width for each column according to the options and the frozen rows, and
// saves the titles again. The titles have to come first, because the widths are assigned by title.
// A reset uses the default titles even if the file exists.
void TRunningOrder::UpdateTitles(bool reset)
{
    TRunningOrderGrid& g = Grid;
    g.Titles.resize(TRunningOrderGrid::kColumns);
    g.Widths.resize(TRunningOrderGrid::kColumns, 64);
    const bool fileExists = !ColumnFieldsFile.isEmpty() && QFileInfo::exists(ColumnFieldsFile);
    if (!fileExists || reset) {
        g.Titles = DefaultRunningOrderTitles();
    } else {
        QFile file(ColumnFieldsFile);
        bool ok = file.open(QIODevice::ReadOnly);
        QString text;
        if (ok) {
            const QByteArray bytes = file.readAll();
            // A file from an older installation is in its code page.
            text = Utf8OrAnsiToString(bytes);
            // A file with control bytes is not a list of titles.
            ok = file.error() == QFileDevice::NoError && !bytes.contains('\0');
        }
        file.close();
        if (ok) {
            QStringList lines = text.split(QLatin1Char('\n'));
            // The file ends with a line break, so splitting it leaves an empty last piece that is
            // not a title.
            if (!lines.isEmpty() && lines.back().isEmpty())
                lines.removeLast();
            for (int c = 0; c < TRunningOrderGrid::kColumns; ++c) {
                // Missing lines give empty titles, and the details branch below can use such free
                // columns.
                QString t = c < lines.size() ? lines[c] : QString();
                if (t.endsWith(QLatin1Char('\r')))
                    t.chop(1);
                g.Titles[c] = t;
            }
        } else {
            // An unusable file is set aside under a dated name, and the save at the end writes a
            // new one from the titles in use. An earlier copy of the same day is removed first,
            // because QFile::rename does not overwrite.
            const QFileInfo info(ColumnFieldsFile);
            const QString kept = info.absolutePath() + QStringLiteral("/RunningOrder_")
                + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".fields");
            QFile::remove(kept);
            QFile::rename(ColumnFieldsFile, kept);
        }
    }

    // A shown column is never narrower than its title.
    const auto set = [&g, this](QStringView title, int width) {
        // A title that the user's file does not have is passed over. A width of 0 is kept as it
        // is, since raising it to the title's width would show the column.
        const int c = g.col(title);
        if (c >= 0)
            g.Widths[size_t(c)] = width > 0 ? std::max(width, fit(title.toString())) : 0;
    };
    const auto hide = [&set](std::initializer_list<const char16_t*> titles) {
        for (const char16_t* t : titles)
            set(t, 0);
    };
    const bool details = Options.ShowDetails;
    const bool referenceSet = !OwnCar.CarNumber.isEmpty();
    const auto gapColumns = [&] {
        // The gaps to the own car need a car to measure from, so both columns stay hidden while no
        // number is set.
        const int w = Options.Gap2Us && referenceSet ? fitGap(QStringLiteral("000.0000")) : 0;
        set(u"Gap2Us", w);
        set(u"BehindUs", w);
    };
    const auto hideDetails = [&] {
        hide({u"Lap-", u"Line-", u"Elapsed-", u"Gap-", u"Line", u"Elapsed", u"LSP", u"LD", u"Gap2Us", u"BehindUs",
              u"LastLap"});
    };
    // With no frozen rows there is nothing for the left side to show, and the change of position
    // has nothing to compare with.
    if (!HasRows(FrozenOrder)) {
        set(u"#", fit(QStringLiteral("000")));
        hide({u"P-", u"Nr-", u"±"});
        set(u"Nr", fit(QStringLiteral("000")));
        set(u"Gap", fitGap(QStringLiteral("00.0000")));
        set(u"Lap", fit(QStringLiteral("000")));
        set(u"P", fit(QStringLiteral("000")));
        if (details) {
            hide({u"Lap-", u"Line-", u"Elapsed-", u"Gap-"});
            set(u"Line", fit(QStringLiteral("XXXX")));
            set(u"Elapsed", fit(QStringLiteral("00:00:00.0000")));
            set(u"LSP", fit(QStringLiteral("000")));
            set(u"LD", fit(QStringLiteral("-000")));
            // A title file without these columns gets them here, each in the first free title. If
            // there is none left, the column stays absent and its width is not set.
            for (const QString& t : {QStringLiteral("Gap2Us"), QStringLiteral("BehindUs"), QStringLiteral("LastLap")}) {
                if (g.col(t) < 0) {
                    const int empty = g.Titles.indexOf(QString());
                    if (empty >= 0)
                        g.Titles[empty] = t;
                }
            }
            gapColumns();
            set(u"LastLap", fitGap(QStringLiteral("0:00.0000")));
        } else {
            hideDetails();
        }
    } else {
        set(u"#", fit(QStringLiteral("000")));
        set(u"P-", fit(QStringLiteral("000")));
        for (const char16_t* t : {u"Nr-", u"Nr", u"±", u"Lap"})
            set(t, fit(QStringLiteral("000")));
        set(u"Gap", fitGap(QStringLiteral("00.0000")));
        set(u"P", fit(QStringLiteral("000")));
        if (details) {
            set(u"Lap-", fit(QStringLiteral("000")));
            set(u"Line-", fit(QStringLiteral("XXXX")));
            set(u"Line", fit(QStringLiteral("XXXX")));
            set(u"Elapsed-", fit(QStringLiteral("00:00:00.0000")));
            set(u"Gap-", fitGap(QStringLiteral("00.0000")));
            set(u"Elapsed", fit(QStringLiteral("00:00:00.0000")));
            set(u"LSP", fit(QStringLiteral("000")));
            set(u"LD", fit(QStringLiteral("-000")));
            gapColumns();
            set(u"LastLap", fitGap(QStringLiteral("0:00.0000")));
        } else {
            hideDetails();
        }
    }
    set(u"Driver", Options.ShowDriver ? fit(QStringLiteral("XXXXXXXXXXXXXXX")) : 0);

    SaveColumnFields();
}

namespace {

// The titles one a line, as both title files hold them.
QByteArray TitleLines(const QStringList& titles)
{
    return (titles.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

} // namespace

void TRunningOrder::SaveMovedRowTitles() const
{
    // Writes just after a row has been moved and when a file name is set.
    if (!RowMoved || MovedRowTitlesFile.isEmpty())
        return;
    const QByteArray text = TitleLines(Grid.Titles);
    QFile file(MovedRowTitlesFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text); // a failure is ignored, as the column file's
}

void TRunningOrder::SaveColumnFields()
{
    if (ColumnFieldsFile.isEmpty())
        return;
    // A freeze retakes the titles every second; the file is written when they change.
    const QByteArray text = TitleLines(Grid.Titles);
    // The file must also still exist, so one that was deleted is written again even when the
    // titles are unchanged.
    if (text == m_writtenFields && QFileInfo::exists(ColumnFieldsFile))
        return;
    QFile file(ColumnFieldsFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size())
        m_writtenFields = text;
    else
        m_writtenFields.clear(); // a failure is ignored; the next change tries again
}

void TRunningOrder::relayout()
{
    // The owner's callback takes the place of UpdateTitles when it is set.
    if (Relayout)
        Relayout();
    else
        UpdateTitles();
}

// ---- FillGrid ------------------------------------------------------------------------

void TRunningOrder::timeText(TCellText& out, double ticks) const
{
    // Ticks are turned into seconds first, since both formats take seconds.
    const double seconds = ticks / 1000.0 / resolution();
    if (ShowMinutes)
        out.appendTimeValue(true, DisplayPrecision, seconds);
    else
        out.appendFixed(seconds, DisplayPrecision, 7);
}

// Redraws the grid with the frozen order on the left, or with the restart order under BlendLine.
// While paused just the caption changes.
void TRunningOrder::FillGrid()
{
    if (Options.Pause) {
        if (!Caption.contains(QLatin1String("PAUSED")))
            Caption.prepend(QStringLiteral("PAUSED - "));
        return;
    }
    // Setting the layout can lead back here through the Relayout callback. The flag makes such an
    // inner call return before it writes into a half-filled grid.
    if (Filling) {
        if (Floating)
            Caption = QStringLiteral("?");
        return;
    }
    if (Options.BlendLine && HasRows(RestartOrder)) {
        FillFrozenColumns();
        return;
    }
    Filling = true;
    // The columns are laid out again just when the frozen side appears or disappears, as measuring
    // texts for each fill is not needed.
    if (HasRows(FrozenOrder) != FrozenSideShown() && Grid.col(u"P-") >= 0)
        relayout();
    // Set once more because the callback may have run FillFrozenColumns, which does not test the
    // flag and clears it at its end.
    Filling = true;

    fillRows(FrozenOrder, false);
    Filling = false;
}

// Draws the restart order on the left side. It has no test for Pause or for a fill under way,
// unlike FillGrid.
void TRunningOrder::FillFrozenColumns()
{
    Filling = true;
    if (HasRows(RestartOrder) != Grid.visible(1))
        relayout();
    Filling = true;
    fillRows(RestartOrder, true);
    Filling = false;
}

void TRunningOrder::fillRows(const TRunningOrderArray& left, bool restartSide)
{
    TRunningOrderGrid& g = Grid;
    const TRunningOrderArray& cur = CurrentOrder;
    // A safety car in the first row has no partner in the left order, so the left rows are drawn
    // one lower. With the safety car in row 1 and car 5 in row 2, the left row of car 5 also lands
    // in grid row 2.
    const int offset = HasRows(cur) && cur[1].ClassName == QLatin1String("Safety") ? 1 : 0;
    // The sizes include the placeholder, and at least three rows for cars are kept.
    const int rows = std::max({int(left.size()), int(cur.size()), 4});
    g.setRowCount(rows + offset);

    // Columns by title; a column is written only when shown and not the first.
    struct Col {
        int index = -1;
        bool on = false;
    };
    const auto column = [&g](QStringView title) {
        Col c;
        c.index = g.col(title);
        c.on = c.index > 0 && g.visible(c.index);
        return c;
    };
    const Col hash = {0, true};
    const Col pL = column(u"P-"), gapL = column(u"Gap-"), nrL = column(u"Nr-"), lapL = column(u"Lap-"),
              lineL = column(u"Line-"), elapsedL = column(u"Elapsed-");
    const Col nr = column(u"Nr"), pm = column(u"±"), gap = column(u"Gap"), lap = column(u"Lap"), p = column(u"P"),
              line = column(u"Line"), elapsed = column(u"Elapsed"), lsp = column(u"LSP"), ld = column(u"LD"),
              lastLap = column(u"LastLap");
    const int driver = g.col(u"Driver");
    const int gap2us = g.col(u"Gap2Us"), behind = g.col(u"BehindUs");

    TCellText t;
    const auto empty = [&g](std::initializer_list<Col> cols, int r) {
        for (const Col& c : cols) {
            if (c.on)
                g.setCell(c.index, r, {});
        }
    };

    const int64_t now = int64_t(DisplaySessionInfo.ElapsedSeconds * 1000.0 * resolution());
    // Crossing times in a snapshot lie in the past, so comparing them with the clock would mark
    // cars as late for no reason.
    const bool snapshot = Options.StartGrid || Options.Restart;
    const QString& own = OwnCar.CarNumber;
    const int32_t digits = ResultsDigits;
    // The grid row of the own car; it stays -1 when that car is not listed, and the columns of
    // gaps to it are then not filled.
    int reference = -1;
    // The moved left side leaves its first grid row without a car, so old texts are cleared from
    // it.
    if (offset == 1) {
        for (const Col& c : {pL, gapL, nrL, lapL, lineL, elapsedL})
            if (c.on)
                g.setCell(c.index, 1, {});
    }

    // The row's marker letters: at most two, kept off the heap.
    struct Marker {
        char16_t Text[2] = {};
        int Size = 0;
        void clear() { Size = 0; }
        void set(char16_t a, char16_t b = 0)
        {
            Text[0] = a;
            Text[1] = b;
            Size = b ? 2 : 1;
        }
        // Adds a letter behind those already there, while set replaces them all. A third letter is
        // dropped.
        void add(char16_t c)
        {
            if (Size < 2)
                Text[Size++] = c;
        }
        QStringView view() const { return QStringView(Text, Size); }
    };
    // Composes a cell only when its column is shown.
    const auto write = [&g, &t](const Col& c, int r, auto&& compose) {
        if (!c.on)
            return;
        t.clear();
        compose();
        g.setCell(c.index, r, t.view());
    };

    for (int r = 1; r < rows; ++r) {
        Marker marker;
        const int rl = r + offset;
        write(hash, rl, [&] { t.appendInt(r); });
        if (size_t(r) >= left.size()) {
            empty({pL, gapL, nrL, lapL, lineL, elapsedL}, rl);
        } else {
            const TRunningOrderDetail& f = left[size_t(r)];
            write(pL, rl, [&] { t.appendInt(f.Position); });
            write(gapL, rl, [&] { timeText(t, f.Gap); });
            if (f.LineName.isEmpty() || f.LineName.contains(u'P') || f.Location == QLatin1String("P"))
                marker.add(u'P');
            if (!snapshot && DefaultLap.LapTime > 0) {
                const int at = IndexOfCar(f.CarNumber, cur);
                // A star marks a car that has not crossed for more than half the default lap, but
                // at least 100000 ticks. A default lap of 300000 gives 150000; one of 120000 would
                // give 60000 and is raised to 100000.
                if (at >= 1 && now - cur[size_t(at)].CrossingTime > std::max<int64_t>(DefaultLap.LapTime / 2, 100000))
                    marker.add(u'*');
            }
            write(nrL, rl, [&] {
                t.append(marker.view());
                t.append(f.CarNumber);
            });
            write(lapL, rl, [&] {
                t.append(marker.view());
                // The stored lap is one behind the lap shown, as in the freeze caption.
                t.appendInt(f.Lap + 1);
            });
            write(lineL, rl, [&] {
                if (f.Location == QLatin1String("P") && !f.LineName.startsWith(u'P'))
                    t.append(u'P');
                t.append(f.LineName);
            });
            write(elapsedL, rl, [&] { timeText(t, double(f.CrossingTime)); });
        }

        // The left order is longer than the current one: the right side of this row is blanked,
        // including columns that are hidden.
        if (size_t(r) >= cur.size()) {
            empty({nr, pm, gap, lap, lastLap, p, line, elapsed, lsp, ld}, r);
            if (driver >= 0)
                g.setCell(driver, r, {});
            if (gap2us >= 0)
                g.setCell(gap2us, r, {});
            if (behind >= 0)
                g.setCell(behind, r, {});
            continue;
        }
        const TRunningOrderDetail& c = cur[size_t(r)];
        if (!own.isEmpty() && c.CarNumber == own)
            reference = r;
        if (!c.LineStatus.isEmpty()) {
            const char16_t s = c.LineStatus.front().unicode();
            // Replaces the letters collected for the left side, so the status at the last line
            // comes first in the number cell.
            if (s == u'G' || s == u'K' || s == u'R' || s == u'U' || s == u'Y')
                marker.set(s);
        }
        // A star shows that another car held this row in the left order.
        if (size_t(r) < left.size() && left[size_t(r)].CarNumber != c.CarNumber)
            marker.add(u'*');
        const bool pit = restartSide ? (c.LineName.isEmpty() || c.LineName.contains(u'P')) : inPitLane(c);
        if (pit) {
            // The pit marker tells whether the car was on track at the freeze. For the restart
            // side that is looked up in the frozen order, not in the rows drawn on the left.
            const TRunningOrderArray& frozen = restartSide ? FrozenOrder : left;
            const int at = IndexOfCar(c.CarNumber, frozen);
            bool wasOnTrack = false;
            if (at >= 1) {
                const TRunningOrderDetail& f = frozen[size_t(at)];
                wasOnTrack = !f.LineName.contains(u'P') && (restartSide || f.Location == QLatin1String("T"));
            }
            // "*P" stands for a car that has come in since the freeze, "P" for one that was
            // already in or is not in that order.
            if (wasOnTrack)
                marker.set(u'*', u'P');
            else
                marker.set(u'P');
        }
        write(nr, r, [&] {
            t.append(marker.view());
            t.append(c.CarNumber);
        });
        write(pm, r, [&] { t.appendInt(c.PositionChange); });

        marker.clear();
        const bool caution = DisplaySessionInfo.TrackStatus.startsWith(u'Y') && CautionGapThreshold >= 1;
        // Under yellow, large gaps are marked: with a threshold of 100, a gap of 101 gets R, 51 to
        // 100 gets O and 50 none.
        if (caution) {
            if (c.Gap >= 1 && c.Gap > CautionGapThreshold)
                marker.set(u'R');
            else if (c.Gap >= 1 && c.Gap > CautionGapThreshold / 2)
                marker.set(u'O');
        } else if (c.Gap >= 1 && c.Gap < GapThreshold) {
            // Otherwise small gaps are marked: with a threshold of 100, 1 to 99 gets R, 100 to 199
            // gets Y and 200 none. Zero and negative gaps stay plain.
            marker.set(u'R');
        } else if (c.Gap >= 1 && int64_t(c.Gap) < 2 * int64_t(GapThreshold)) {
            marker.set(u'Y');
        }
        write(gap, r, [&] {
            t.append(marker.view());
            timeText(t, c.Gap);
        });
        write(lap, r, [&] { t.appendInt(c.Lap); });

        marker.clear();
        // Marks neighbours on the same lap whose order on the road differs from their positions.
        // With position 6 in row 4 and 5 in row 5, row 4 gets G and row 5 a star. Later tests
        // replace earlier ones, so position 1 ends up with G.
        if (size_t(r) + 1 < cur.size() && cur[size_t(r) + 1].Position < c.Position && cur[size_t(r) + 1].Lap == c.Lap)
            marker.set(u'G');
        if (r >= 2 && c.Position < cur[size_t(r) - 1].Position && cur[size_t(r) - 1].Lap == c.Lap)
            marker.set(u'*');
        if (c.Position == 1)
            marker.set(u'G');
        write(p, r, [&] {
            t.append(marker.view());
            t.appendInt(c.Position);
        });
        write(line, r, [&] {
            t.append(marker.view());
            t.append(c.LineName);
            if (c.Location == QLatin1String("P"))
                t.append(u'P');
        });
        write(elapsed, r, [&] {
            t.append(marker.view());
            timeText(t, double(c.CrossingTime));
        });
        // The restart side leaves the remaining columns as the last full fill wrote them.
        if (restartSide)
            continue;
        write(lsp, r, [&] { t.appendInt(c.LapsSincePit); });
        write(ld, r, [&] { t.appendInt(c.LapsDown); });
        if (driver >= 0)
            g.setCell(driver, r, c.DriverName);
        write(lastLap, r, [&] {
            if (Options.ShowSpeed)
                t.appendFixed(c.LastLap, std::min(digits, 3), 6);
            else if (ShowMinutes)
                t.appendTimeValue(true, digits, c.LastLap);
            else
                t.appendFixed(c.LastLap, digits, 6);
        });
    }
    if (!restartSide && Options.Gap2Us && reference >= 1) {
        // The time the reference car loses in a stop, fuel flow included.
        int64_t pitLoss = 0;
        // The loss stays 0 unless the post-pit option is on and the own car has an entry for its
        // current lap.
        if (Options.PostPitCar && OwnCarIndex >= 0 && OwnCarIndex < DisplayCompetitors.length()) {
            const TCompetitorInfo& o = std::as_const(DisplayCompetitors)[OwnCarIndex];
            if (o.Laps >= 0 && o.Laps < o.LapTimes.length()) {
                pitLoss = PitStopTime;
                if (FuelFlowRate > 0) {
                    // The fuel to refill cannot exceed the tank. Its time is added to the stop: 60
                    // units used at a rate of 10 per second add 6 seconds, or 60000 ticks at a
                    // resolution of 10.
                    const double used = std::min(o.FuelCapacity, o.LapTimes[o.Laps].FuelUsedSincePit);
                    pitLoss += int64_t(RoundHalfEven(used / FuelFlowRate * 1000.0 * ResolutionOf(LiveSessionInfo)));
                }
            }
        }
        fillGap2Us(reference, pitLoss);
    }
}

// Fills both columns of gaps to the own car in row R and marks where it would rejoin after losing
// L ticks in a stop. The mark is a pair of cells: "+" before the car it would follow, "--" before
// the car it would lead.
void TRunningOrder::fillGap2Us(int R, int64_t L)
{
    TRunningOrderGrid& g = Grid;
    const TRunningOrderArray& cur = CurrentOrder;
    const int64_t ownLap = OwnCar.LastLapTime;
    const int lastRow = std::min(int(cur.size()) - 1, g.RowCount - 1);
    TCellText t;
    for (const bool behindUs : {false, true}) {
        const int col = g.col(behindUs ? u"BehindUs" : u"Gap2Us");
        if (col < 0)
            continue;
        // A column hidden by the layout is opened here, wide enough for its title and the gaps.
        if (g.Widths[size_t(col)] == 0)
            g.Widths[size_t(col)] = std::max(fitGap(QStringLiteral("000.0000")), fit(g.Titles[col]));
        bool marked = false;
        const auto show = [&](int r, const char16_t* prefix, int64_t value) {
            t.clear();
            t.append(QStringView(prefix));
            timeText(t, double(value));
            g.setCell(col, r, t.view());
        };
        const auto prefixCell = [&](int r, QStringView prefix) {
            g.setCell(col, r, prefix.toString() + g.cell(col, r));
        };
        int64_t S = 0;
        for (int r = R + 1; r <= lastRow; ++r) {
            if (cur[size_t(r)].LineName.contains(u'P')) {
                g.setCell(col, r, u"Pit");
                continue;
            }
            // Below the own car the gaps add up, each being the gap to the car ahead. Cars in the
            // pits show "Pit" and are left out of the sum.
            S += cur[size_t(r)].Gap;
            const bool rejoin = behindUs ? S > L : (S > L || (S < 0 && S + ownLap > L));
            // The first car further back than the loss gets the mark. With gaps of 5, 10 and 20
            // seconds the sums are 5, 15 and 35; for a loss of 18 the second car gets "+" and the
            // third "--".
            if (Options.PostPitCar && !marked && rejoin) {
                marked = true;
                prefixCell(r == 1 ? g.RowCount - 1 : r - 1, u"+");
                show(r, u"--", S);
            } else {
                show(r, u"", S);
            }
        }
        S = 0;
        for (int r = R - 1; r >= 1; --r) {
            if (cur[size_t(r)].LineName.contains(u'P')) {
                g.setCell(col, r, u"Pit");
                continue;
            }
            // Going up, the distance between two cars is stored in the lower one, so the nearest
            // row below that is not in the pits supplies it. Gaps of 3 in the own row and 2 in the
            // row above give -3 and -5 for the two cars ahead.
            for (int b = r + 1; b < int(cur.size()); ++b) {
                if (!cur[size_t(b)].LineName.contains(u'P')) {
                    S -= cur[size_t(b)].Gap;
                    break;
                }
            }
            // BehindUs shows a car ahead as one following almost a lap back: -3 with an own lap of
            // 30 seconds becomes 27.
            const int64_t value = behindUs ? S + ownLap : S;
            // If no car behind is far enough back, the mark moves on to the cars ahead, a lap
            // later. With an own lap of 30 and a loss of 26, a car at -3 gives 27 and does not
            // match, while one at -5 gives 25 and gets "+"; the row below it gets "--".
            if (Options.PostPitCar && !marked && S + ownLap < L) {
                marked = true;
                prefixCell(r + 1, u"--");
                show(r, u"+", value);
            } else {
                show(r, u"", value);
            }
        }
        // With no match in either direction the rejoin point lies between the end of the list and
        // its top, so the last grid row and row 1 get the pair.
        if (Options.PostPitCar && !marked) {
            prefixCell(g.RowCount - 1, u"+");
            prefixCell(1, u"--");
        }
        // Written after the marks, so the own row shows this text even if a prefix was put on it.
        g.setCell(col, R, u"-.---");
    }
}

// ---- cell colours --------------------------------------------------------------------

TCellStyle RunningOrderCellStyle(const TRunningOrderPaintContext& context, QStringView title, QStringView text, int row)
{
    // Works out the colours of one cell from its text, taking out the marker letters that fillRows
    // put in. The rules run from weak to strong, each replacing the brush of those before it, and
    // the contrast colour is chosen at the end.
    TCellStyle s;
    s.Align = TCellAlign::Right;
    s.Brush = context.WindowColor;
    s.FontColor = clBlack;
    const TRunningOrder* o = context.Order;
    // Titles and rows beyond the current order get plain colours with their text unchanged.
    if (!o || row < 1 || size_t(row) >= o->CurrentOrder.size()) {
        s.Text = text.toString();
        s.FontColor = ContrastTextColor(s.Brush, s.FontColor);
        return s;
    }
    const TRunningOrderGrid& g = o->Grid;
    // The number is read back from the grid cell, so marker letters have to come off before it is
    // compared with other car numbers.
    QString car = g.cell(g.col(u"Nr"), row);
    for (const QChar m : {u'G', u'Y', u'U', u'K', u'P', u'*'}) {
        const qsizetype at = car.indexOf(m);
        if (at >= 0)
            car.remove(at, 1);
    }
    car = car.trimmed();
    const QString& own = OwnCar.CarNumber;
    const bool reference = !own.isEmpty() && car == own;
    if (o->CurrentOrder[size_t(row)].LineStatus == QLatin1String("Y")) {
        s.Brush = clYellow;
        s.FontColor = clBlack;
    }
    // The own car's colour goes before the team highlight. The list and the number are both
    // wrapped in commas, so car 2 is not found in a list that holds just 12.
    if (reference)
        s.Brush = TeamCarColor;
    else if (o->Options.HighlightTeamCars && !car.isEmpty()
             && (QLatin1Char(',') + TeamCars + QLatin1Char(',')).contains(QLatin1Char(',') + car + QLatin1Char(',')))
        s.Brush = HighlightColor;

    QString t = text.toString();
    bool pit = false;
    const bool lineColumn = title == u"Line";
    if (title == u"Nr" || lineColumn || title == u"Elapsed" || title == u"Gap" || title == u"P") {
        // The leading markers in the order they are tested; each takes its first character out.
        constexpr TColor keep = -1;
        struct Marker {
            const char16_t* Prefix;
            TColor Brush;
            TColor Font;
        };
        static constexpr Marker markers[] = {
            {u"R", clRed, clWhite}, {u"*P", clRed, clWhite}, {u"Y", clYellow, keep}, {u"U", clAqua, keep},
            {u"G", clLime, keep},   {u"*", keep, clRed},     {u"O", clFuchsia, keep},
        };
        // One character goes per match, so "*P12" becomes "P12" with red and white set, and the P
        // is left for the pit test below, which leaves "12".
        for (const Marker& m : markers) {
            if (!t.startsWith(QStringView(m.Prefix)))
                continue;
            if (m.Brush != keep)
                s.Brush = m.Brush;
            if (m.Font != keep)
                s.FontColor = m.Font;
            t.remove(0, 1);
        }
        // The Line column has its pit letter at the end, the others in front. It is taken out on
        // the side where the column carries it; on the other side it counts as a pit sign but
        // stays in the text.
        if (t.endsWith(u'P')) {
            pit = true;
            if (lineColumn)
                t.chop(1);
        } else if (t.startsWith(u'P')) {
            pit = true;
            if (!lineColumn)
                t.remove(0, 1);
        }
        // Takes out the first K and the first star left in the text, wherever they stand.
        for (const QChar m : {u'K', u'*'}) {
            const qsizetype at = t.indexOf(m);
            if (at >= 0)
                t.remove(at, 1);
        }
    }
    if (o->Options.HighlightLeadLap && DisplaySessionInfo.RunType == QLatin1String("R")
        && (title == u"Lap" || title == u"LD")) {
        const int32_t i = FindOrAddCompetitor(car, -1, false);
        if (i >= 0) {
            // Cars on the lead lap turn white and lapped cars yellow. On a row that is already
            // yellow the brush would show nothing, so the font turns red instead.
            if (std::as_const(LiveCompetitors)[i].LapsBLeader < 1)
                s.Brush = clWhite;
            else if (s.Brush == clYellow)
                s.FontColor = clRed;
            else
                s.Brush = clYellow;
        }
    }
    // At least 1, so the division below cannot be by zero. With 2 rows to shade, rows 1 and 2 stay
    // plain, 3 and 4 are darkened, 5 and 6 are plain again. The own car is not shaded.
    const int shade = std::max(RowsToShade, 1);
    if (o->Options.ShadedRows && ((row - 1) / shade) % 2 == 1 && !reference)
        s.Brush = DarkenColor(s.Brush, 25);
    if (title == u"Gap2Us" || title == u"BehindUs") {
        // The two characters of "--" come off together, so a negative gap keeps its own sign:
        // "---3.0" becomes "-3.0".
        if (t.startsWith(QLatin1String("--"))) {
            s.Brush = clRed;
            t.remove(0, 2);
        } else if (t.startsWith(u'+')) {
            s.Brush = clLime;
            t.remove(0, 1);
        }
    }
    // Being in the pits outranks the other colours, so it is applied after them.
    if (pit) {
        s.Brush = clBlue;
        s.Frame = true;
        s.Pen = clBlue;
        s.PenWidth = 2;
    }
    // Comes last because the font has to be readable on the final brush.
    s.FontColor = ContrastTextColor(s.Brush, s.FontColor);
    s.Text = t;
    return s;
}
