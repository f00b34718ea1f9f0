// The series' own standings, one car per record: the qualifying record "$Q"
// (the car's attempt, its status and its Session row) and the overall record
// "$O" (the car's row of the overall results). Both place the car in the
// orders and answer stCarChanged, the car in the decoder's note.

#include "feed/CarRecords.h"
#include "feed/CompletedLap.h"
#include "feed/FeedModel.h"
#include "feed/RecordFields.h"
#include "feed/TimeGear.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"

#include <array>

// Index in LiveCompetitors of the car last reported with status code 100 or 200. Other codes leave
// it as it is.
int32_t CurrentQualifierIndex = -1;

namespace {

// The makers behind the letters of the equipment code.
struct TMaker {
    char Letter;
    const char* Name;
};
// The same letter can name a different maker in each table: C is Contora for tyres but Corvane for
// engines and chassis, and D is known for chassis alone.
constexpr TMaker kTyreMakers[] = {{'B', "Brightstone"}, {'C', "Contora"}, {'F', "Ferrand"}};
constexpr TMaker kEngineMakers[] = {{'C', "Corvane"}, {'H', "Hartwell"}, {'L', "Lindqvist"}};
constexpr TMaker kChassisMakers[] = {{'C', "Corvane"}, {'H', "Hartwell"}, {'L', "Lindqvist"}, {'D', "Dunmore"}};

template <size_t N>
const char* MakerName(const TMaker (&table)[N], char letter)
{
    for (const TMaker& m : table) {
        if (m.Letter == letter)
            return m.Name;
    }
    return nullptr;
}

// A letter not in its table stands for itself.
template <size_t N>
QString Maker(const TMaker (&table)[N], char letter)
{
    const char* name = MakerName(table, letter);
    return name ? QString::fromLatin1(name) : QString(QLatin1Char(letter));
}

struct TQualifyingStatus {
    int32_t Code;
    const char* Text;
};
// Searched by code in ApplyQualifyingStatus; a number without a row here, such as 203, shows as
// "UNKNOWN (203)".
constexpr TQualifyingStatus kStatuses[] = {
    {100, "Qualifying"},
    {101, "Qualified - Fast 6"},
    {102, "Qualified - Top 12"},
    {103, "Qualified - Opening Day"},
    {104, "Qualified - Last Chance Qualifier"},
    {105, "Qualified - Special Session;//Qualifying"},
    {106, "Bumped"},
    {107, "Withdrawn - Top 6"},
    {108, "Failed - Opening Day"},
    {109, "Failed - Bump attempt Last Chance"},
    {110, "Withdrawn"},
    {111, "Waived Off"},
    {112, "No Attempt"},
    {113, "Withdrawn - Top 12"},
    {114, "Incomplete"},
    {115, "Retired Attempt"},
    {200, "Qualifying"},
    {201, "Single Lap"},
    {202, "Two Lap"},
    {204, "Four Lap"},
    {300, "Round 1 / Group 1"},
    {301, "Round 1 / Group 2"},
    {302, "Round 2"},
    {303, "Round 3"},
};

// The qualifying status of the car from its code; the code the Session row
// keeps (0 when the record gives the status as text, -1 when it is no code).
int32_t ApplyQualifyingStatus(const TTimeGear& gear, TCompetitorInfo& c, int32_t idx, QByteArrayView text, bool asText)
{
    // A status given as text is stored as it stands; the session's QLaps and CurrentQualifierIndex
    // are not touched.
    if (asText) {
        FeedAssign(c.QStatus, text);
        return 0;
    }
    // Text longer than four characters is not tried as a number. It is kept as the status, as is
    // shorter text that cannot be read, and -1 goes to the Session row.
    int32_t code = -1;
    if (text.size() >= 1 && text.size() <= 4)
        code = FeedVersionNumber(gear, text).value_or(-1);
    if (code == -1) {
        FeedAssign(c.QStatus, text);
        return -1;
    }
    // A readable code also changes the whole session's QLaps, which CalcQualifyingRun takes as the
    // length of a run: 201 or 300 gives 1, 101 gives 2.
    LiveSessionInfo.QLaps = (code >= 100 && code <= 199) || code == 202 || code == 204 ? 2 : 1;
    const char* name = nullptr;
    for (const TQualifyingStatus& s : kStatuses) {
        if (s.Code == code)
            name = s.Text;
    }
    c.QStatus = name ? QString::fromLatin1(name) : QStringLiteral("UNKNOWN (") + QString::number(code) + QLatin1Char(')');
    if (code == 100 || code == 200)
        CurrentQualifierIndex = idx;
    if (code == 115)
        c.Status = QStringLiteral("DQ");
    return code;
}

// The difference and gap texts, cut to the decimals the results show.
void ApplyDiffAndGap(TCompetitorInfo& c, QByteArrayView diff, QByteArrayView gap, bool overall)
{
    const TSessionInfo& s = LiveSessionInfo;
    // With NullTime 4 and ResultsPrecision 3 the texts are rewritten with 3 decimals. When the two
    // are equal the record's own text already fits and is copied unchanged.
    const int decimals = std::min(s.NullTime, ResultsPrecision);
    // The placeholder for no time is not a number to be cut, and in an overall record neither is a
    // difference counted in laps.
    const bool format = ResultsPrecision != s.NullTime && diff != QByteArrayView("--.---")
        && !(overall && FeedContainsNoCase(diff, "LAP"));
    if (format) {
        const std::optional<double> d = FeedTimeText(diff);
        const std::optional<double> g = FeedTimeText(gap);
        // Both texts must be numbers, else both are copied verbatim, so a car never shows one
        // rewritten and one raw value.
        if (d && g) {
            c.DiffText = FormatFixedSeconds(*d, 6, decimals);
            c.GapText = FormatFixedSeconds(*g, 6, decimals);
            return;
        }
    }
    FeedAssign(c.DiffText, diff);
    FeedAssign(c.GapText, gap);
}

bool BadPosition(int64_t position)
{
    // Zero passes, and the car then lands in element 0, ahead of the elements that stand for
    // positions.
    return position < 0 || position > MaxPlausiblePosition;
}

void ReportBadPosition(const TCompetitorInfo& c, const char* what, int64_t position)
{
    LastErrorText = QStringLiteral("Standings of car ") + c.CarNumber + QStringLiteral(" ignored: ")
        + QLatin1StringView(what) + QLatin1Char(' ') + QString::number(position);
}

// The car's places in the running, overall and qualifying orders. A position
// no field can have is a bad record: no order grows to it.
bool PlaceInOrders(TCompetitorInfo& c, int32_t n)
{
    // Checked before setLength, because the position itself sets the new length: a garbled number
    // would otherwise ask for an array of that size.
    if (BadPosition(c.Rank)) {
        ReportBadPosition(c, "position", c.Rank);
        return false;
    }
    if (Scoreboards[0].length() < c.Rank + 1)
        Scoreboards[0].setLength(c.Rank + 1);
    // Writes the index alone, so the lap count already held in this element of the running order
    // stays.
    Scoreboards[0][c.Rank].CompetitorIndex = n;
    // By now the running order has taken the car; a bad qualifying position leaves that entry in
    // place and fails the record.
    if (BadPosition(c.QualifyingRank)) {
        ReportBadPosition(c, "qualifying position", c.QualifyingRank);
        return false;
    }
    // Orders 2 and 1 get the same entry. For position 7 each is grown to at least 8 elements,
    // since position p is element p.
    for (int order : {2, 1}) {
        if (Scoreboards[order].length() < c.QualifyingRank + 1)
            Scoreboards[order].setLength(c.QualifyingRank + 1);
        Scoreboards[order][c.QualifyingRank] = TScoreboard {n, c.QLaps};
    }
    return true;
}

// Names from the record only while the car has none.
void ApplyNames(TCompetitorInfo& c, QByteArrayView first, QByteArrayView last)
{
    if (!c.FirstName.isEmpty() || !c.LastName.isEmpty())
        return;
    c.FirstName = FeedToQString(first);
    c.LastName = FeedToQString(last);
    // Trimming removes the joining space when one of the two names is empty.
    c.DriverName = (c.FirstName + QLatin1Char(' ') + c.LastName).trimmed();
}

bool LapCountPlausible(const TCompetitorInfo& c, int32_t laps)
{
    if (laps <= MaxPlausibleLaps)
        return true;
    LastErrorText = QStringLiteral("Standings of car ") + c.CarNumber + QStringLiteral(" ignored: ")
        + QString::number(laps) + QStringLiteral(" laps");
    return false;
}

void WriteQualifyingRow(const TCompetitorInfo& c, QByteArrayView number, int32_t transponder, int32_t statusCode)
{
    if (!LogToDatabase || !tblSession)
        return;
    lv::Table& table = *tblSession;
    const QString numberText = FeedToQString(number);
    const QString& code = LiveSessionInfo.SessionCode;
    // Session code, car number and transponder together identify a row, so a repeated record
    // updates its row and a car with another transponder gets a new one.
    if (table.locate(u"SessionCode;Number;TransponderID", QVariantList {code, numberText, transponder})) {
        if (!table.edit())
            return;
    } else if (!table.append()) {
        return;
    }
    // Entry 0 goes to WUTime and entries 1 to 4 to L1Time to L4Time; an entry the car does not
    // have is written as 0.
    auto lapTime = [&c](int i) { return i < c.QualifyingLaps.length() ? c.QualifyingLaps[i].LapTime : 0; };
    bool ok = table.setText(u"SessionCode", code);
    // The call stands before "&& ok" so that it runs even after an earlier failure; ok still
    // remembers that failure.
    ok = table.setText(u"Number", numberText) && ok;
    ok = table.setInt(u"TransponderID", transponder) && ok;
    ok = table.setInt(u"QRank", c.QualifyingRank) && ok;
    ok = table.setInt(u"WUTime", lapTime(0)) && ok;
    ok = table.setInt(u"L1Time", lapTime(1)) && ok;
    ok = table.setInt(u"L2Time", lapTime(2)) && ok;
    ok = table.setInt(u"L3Time", lapTime(3)) && ok;
    ok = table.setInt(u"L4Time", lapTime(4)) && ok;
    ok = table.setInt(u"QTime", c.QTime) && ok;
    ok = table.setInt(u"QLaps", c.QLaps) && ok;
    ok = table.setInt(u"QStatus", statusCode) && ok;
    ok = table.setDouble(u"TimeStamp", DateTimeNow()) && ok;
    // One failed field or a failed post discards the whole edit, so no half-filled row is stored
    // and the table does not stay in edit mode.
    if (!ok || !table.post())
        table.cancel();
}

// A car whose telemetry is older than two minutes (or never came) takes its
// overtake and tyre values from the standings instead.
bool TelemetryStale(const TCompetitorInfo& c)
{
    // The times are counted in days, so 1/720 is 1440 / 720 = 2 minutes.
    return DateTimeNow() - c.Telemetry.ReceivedAt > 1.0 / 720.0;
}

QString TyreCode(QByteArrayView code)
{
    // The first character alone decides for 0 to 3. Other codes, such as letters, pass through
    // unchanged, and empty text takes the default branch.
    switch (code.isEmpty() ? '\0' : code[0]) {
    case '0': return QStringLiteral("Po");
    case '1': return QStringLiteral("Ao");
    case '2': return QStringLiteral("Wo");
    case '3': return QStringLiteral("Uo");
    default: return FeedToQString(code);
    }
}

// Lap speed in miles per hour: from the record, or from the lap time and the
// track length when the record has none. False when the record's text is no number.
bool ApplyLapSpeed(double& speed, QByteArrayView text, int64_t lapTime)
{
    const TSessionInfo& s = LiveSessionInfo;
    if (text.isEmpty()) {
        // A lap of 45000 at TimeResolution 1 is 45 seconds; on a track of 2.5 miles that gives 2.5
        // / 45 * 3600 = 200. At resolution 10 the same lap is stored as 450000. Without a track
        // length or lap time the old speed stays.
        if (s.TrackLength > 0 && lapTime > 0)
            speed = s.TrackLength / (double(lapTime) / 1000.0 / std::max(1, s.TimeResolution)) * 3600.0;
        return true;
    }
    const std::optional<double> v = FeedDouble(text);
    if (!v)
        return false;
    speed = *v;
    return true;
}

} // namespace

// Cuts the record, moves older layouts onto the current one, finds the car and writes values into
// it as they are read. A required field that cannot be read ends the method with stNothing, and
// the values stored before it remain. The orders, the Session row and the note come last, so a
// record that fails earlier reaches none of them.
THandlerResult TTimeGear::ProcessQualifying(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    // An empty run type is let through. In other sessions the answer is Status(0), not the
    // stNothing of a record that failed.
    if (!s.RunType.isEmpty() && s.RunType != QLatin1String("Q"))
        return THandlerResult::Status(0);
    const THandlerResult failed = THandlerResult::Status(stNothing);
    TFeedFields cut(record);
    // Indexed from 1 so that the numbers match the record's fields; f[0] stays empty.
    std::array<QByteArrayView, 56> f {};
    for (int i = 1; i <= 55; ++i)
        f[size_t(i)] = cut.next();
    if (f[42].isEmpty())
        return failed;

    // Older layouts moved onto the current one.
    bool statusAsText = false;
    QByteArrayView driverIdText;
    // The code below reads attempt, bubble flag, id and day from fields 50 to 53. A record with
    // field 46 empty carries them in 42 to 45.
    if (f[46].isEmpty()) {
        f[50] = f[42];
        f[51] = f[43];
        f[52] = f[44];
        f[53] = f[45];
    } else if (f[52].isEmpty() || !f[54].isEmpty()) {
        // A point in field 51 marks the layout with the driver id in 50 and the four values two
        // fields later, in 52 to 55. The id must be saved before 50 is overwritten.
        if (!f[52].isEmpty() && f[51].contains('.')) {
            driverIdText = f[50];
            f[50] = f[52];
            f[51] = f[53];
            f[52] = f[54];
            f[53] = f[55];
        } else {
            // Here the status is text and field 51 holds the driver id. Clearing 50 to 52 keeps
            // other data from being read as attempt, bubble flag and id: the stored attempt stays,
            // the flag becomes false and the id -1.
            statusAsText = true;
            driverIdText = f[51];
            f[50] = f[51] = f[52] = QByteArrayView();
        }
    }

    std::optional<int32_t> transponder = FeedHex32(f[5]);
    std::optional<int32_t> qualId = f[52].isEmpty() ? std::optional<int32_t>(-1) : FeedHex32(f[52]);
    // An empty id is merely -1, but when either value is unreadable both are given up and the car
    // is looked up with -1 for each.
    if (!transponder || !qualId)
        transponder = qualId = -1;
    int32_t day = FeedHex32(f[53]).value_or(1);
    int32_t id = *qualId;
    // Some records carry the two the other way round: day 17 with id 2 becomes day 2 with id 17.
    // This has to happen before the lookup, which takes the id.
    if (day > 4 && id < 4)
        std::swap(day, id);

    const int32_t n = FindOrAddCompetitor(FeedToQString(FeedTrim(f[30])), -1, true, *transponder, id, false);
    if (n < 0)
        return failed;
    TCompetitorInfo& c = LiveCompetitors[n];
    auto hex = [&f](int i) { return FeedHex32(f[size_t(i)]); };

    if (!f[9].isEmpty()) {
        if (const auto v = hex(9))
            c.QualifyingRank = *v;
    }
    if (c.QualifyingRank == 0 && s.RunType == QLatin1String("Q") && LiveTrackData.IsOval)
        c.QualifyingRank = c.Rank;
    if (!f[10].isEmpty()) {
        const auto v = hex(10);
        if (!v)
            return failed;
        c.StartPosition = *v;
        // Zero counts as unset. From 0 in both, a start position of 8 sets both to 8, and a later
        // 5 then lowers the first alone.
        if (c.BP == 0 || c.BP > *v)
            c.BP = *v;
        if (c.WP == 0 || c.WP < *v)
            c.WP = *v;
    }
    if (!f[14].isEmpty()) {
        const auto v = hex(14);
        if (!v)
            return failed;
        c.QLaps = *v;
    }
    if (c.QualifyingLaps.length() < 5)
        c.QualifyingLaps.setLength(5);
    // Fields 16 to 20 fill entries 0 to 4. An empty field keeps the time from an earlier record,
    // so laps can arrive one at a time.
    for (int i = 0; i < 5; ++i) {
        if (f[size_t(16 + i)].isEmpty())
            continue;
        const auto v = hex(16 + i);
        if (!v)
            return failed;
        c.QualifyingLaps[i].LapTime = *v;
    }
    if (!f[21].isEmpty()) {
        const auto v = hex(21);
        if (!v)
            return failed;
        c.QTime = *v;
    }
    // The returned code is held until WriteQualifyingRow, which stores the number while the car
    // keeps the text.
    const int32_t statusCode = ApplyQualifyingStatus(*this, c, n, f[22], statusAsText);
    ApplyDiffAndGap(c, f[23], f[24], false);

    const auto rank = hex(8);
    if (!rank)
        return failed;
    c.Rank = *rank;
    const auto best = hex(11);
    if (!best)
        return failed;
    c.BestLapTime = *best;
    const auto fastLap = hex(12);
    if (!fastLap)
        return failed;
    c.FastLap = *fastLap;
    const auto last = hex(13);
    if (!last)
        return failed;
    c.LastLapTime = *last;
    const auto elapsed = hex(15);
    if (!elapsed)
        return failed;
    // Elapsed time only rises, so a late record cannot set it back.
    if (*elapsed > c.ElapsedTime)
        c.ElapsedTime = *elapsed;
    if (f[26] != QByteArrayView("0")) {
        const auto v = hex(26);
        if (!v)
            return failed;
        c.PitStops = *v;
    }
    if (f[27] != QByteArrayView("0")) {
        const auto v = hex(27);
        if (!v)
            return failed;
        c.LastPitLap = *v;
    }

    FeedAssign(c.ClassName, f[33]);
    const QByteArrayView equipment = FeedTrim(f[34]);
    FeedAssign(c.Make, equipment);
    // The letters stand at every second place. "D/C/H/B" gives chassis Dunmore, aero Corvane,
    // engine Hartwell and tyres Brightstone. A code of five or six characters has no aero letter:
    // "D/H/B" gives Dunmore, Hartwell and Brightstone, and is used only while the car has no
    // engine.
    if (equipment.size() > 6) {
        c.TireSupplier = Maker(kTyreMakers, equipment[6]);
        c.Engine = Maker(kEngineMakers, equipment[4]);
        c.Aero = Maker(kChassisMakers, equipment[2]);
        c.Chassis = Maker(kChassisMakers, equipment[0]);
    } else if (equipment.size() >= 5 && c.Engine.isEmpty()) {
        c.TireSupplier = Maker(kTyreMakers, equipment[4]);
        c.Engine = Maker(kEngineMakers, equipment[2]);
        c.Chassis = Maker(kChassisMakers, equipment[0]);
    }
    c.IsRookie = f[35] == QByteArrayView("Rookie");
    FeedAssign(c.TeamName, f[36]);
    const auto points = hex(38);
    if (!points)
        return failed;
    c.DriverPoints = *points;
    ApplyNames(c, f[31], f[32]);
    if (!f[50].isEmpty()) {
        const auto v = hex(50);
        if (!v)
            return failed;
        c.QAttempt = *v;
    }
    c.QOnBubble = f[51] == QByteArrayView("1");
    c.QDay = day;
    c.QualID = id;
    if (!f[47].isEmpty()) {
        if (const auto v = FeedVersionNumber(*this, f[47]))
            c.RacePassesPassed = *v;
    }
    c.DriverPointsTotal = *points;
    // These points are optional: an empty or unreadable field keeps the old value and does not
    // fail the record, unlike field 38 above.
    for (const auto& [field, target] : {std::pair {37, &c.EntrantPoints}, std::pair {40, &c.ChassisPoints},
                                        std::pair {41, &c.EnginePoints}}) {
        if (!f[size_t(field)].isEmpty()) {
            if (const auto v = hex(field))
                *target = *v;
        }
    }
    if (!driverIdText.isEmpty()) {
        // Read as decimal, while the numbers around it go through FeedHex32.
        if (const auto v = FeedDec32(driverIdText))
            c.DriverIdIndex = *v;
    }
    c.OffTrack = f[42] == QByteArrayView("1");
    // Only an active car changes status, so the "DQ" set by code 115 is not overwritten.
    if (c.OffTrack && c.Status == QLatin1String("Active"))
        c.Status = QStringLiteral("Off-Track");

    if (!PlaceInOrders(c, n))
        return failed;
    // Runs after PlaceInOrders, so a record with an impossible position leaves no row in the
    // database.
    WriteQualifyingRow(c, f[30], *transponder, statusCode);
    Note.Car = n;
    return THandlerResult::Status(stCarChanged);
}

namespace {

// What an overall record of an older layout keeps apart once its fields are
// moved onto the current layout.
struct TOverallLayout {
    QByteArrayView PassesTotal;
    QByteArrayView PassesMade;
    bool StatusAsText = false; // the status comes as text, one field earlier
};

TOverallLayout MoveOntoCurrentLayout(std::array<QByteArrayView, 52>& f)
{
    TOverallLayout r;
    // True for a single character out of the known tyre codes; together with a point in field 51
    // it tells the middle layout from the current one.
    auto tyreLetter = [](QByteArrayView v) {
        return v.size() == 1 && QByteArrayView("0123456789APUW").contains(v[0]);
    };
    // Overtake and tyre values move to 43 and 45, where ProcessOverall reads them. Fields 46 and
    // 47 are then cleared, since the current layout has lap speeds there.
    if (f[49].isEmpty()) {
        r.PassesTotal = f[46];
        f[43] = f[47];
        f[45] = f[48];
        f[46] = f[47] = QByteArrayView();
    } else if (tyreLetter(f[49]) && f[51].contains('.')) {
        r.PassesTotal = f[46];
        r.PassesMade = f[47];
        f[43] = f[48];
        f[45] = f[49];
        // This layout has no overtake status, and "0" makes it read as off. With the speeds in 46
        // and 47 cleared, ApplyLapSpeed works them out from the lap times.
        f[44] = QByteArrayView("0");
        f[51] = f[50];
        f[46] = f[47] = f[50] = QByteArrayView();
    } else if (f[51].isEmpty() && !f[50].isEmpty()) {
        r.StatusAsText = true;
        // Everything from 42 on sits one field early. The loop runs downwards so that each field
        // is copied before it is overwritten; 42 is then empty, which reads as not off track.
        for (int i = 51; i >= 43; --i)
            f[size_t(i)] = f[size_t(i - 1)];
        f[42] = QByteArrayView();
    }
    return r;
}

} // namespace

// Finds the car and fills it inside a lambda, whose early returns end the row but not the method.
// Values stored before an unreadable field stay, and the status turns to stCarChanged only once
// PlaceInOrders has accepted both positions.
THandlerResult TTimeGear::ProcessOverall(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    const TTrackData& t = LiveTrackData;
    const THandlerResult failed = THandlerResult::Status(stNothing);
    const bool qualifyingAtI = s.RunType == QLatin1String("Q") && t.Venue == QLatin1String("I");
    // Leaves before the record is cut, so these runs change neither a car nor OnTrackCount.
    if (s.RunName == QLatin1String("Corva Qualifying") || (s.Series == QLatin1String("CORVA") && qualifyingAtI))
        return failed;
    TFeedFields cut(record);
    std::array<QByteArrayView, 52> f {};
    for (int i = 1; i <= 51; ++i)
        f[size_t(i)] = cut.next();

    // Older layouts moved onto the current one.
    const TOverallLayout older = MoveOntoCurrentLayout(f);
    const QByteArrayView passesTotal = older.PassesTotal;
    const QByteArrayView passesMade = older.PassesMade;
    const bool statusAsText = older.StatusAsText;
    // Judged after the move, so a record with text status, whose field 50 now sits in 51, counts
    // as current.
    const bool currentLayout = !f[51].isEmpty();
    const bool shortLayout = f[50].isEmpty() && f[51].isEmpty();

    const int32_t transponder = FeedVersionNumber(*this, f[5]).value_or(-1);
    const int32_t n = FindOrAddCompetitor(FeedToQString(FeedTrim(f[30])), -1, true, transponder, -1, false);
    if (n < 0)
        return failed;
    TCompetitorInfo& c = LiveCompetitors[n];
    THandlerResult status = failed;
    auto v = [this, &f](int i) { return FeedVersionNumber(*this, f[size_t(i)]); };

    // The car's row; a field that cannot be read ends it, and the count of
    // passes on track is kept whatever happened.
    [&]() {
        // Stores lap count, last, best and fastest lap in that order and answers false at the
        // first it cannot use. An implausible count stops it before the car is changed.
        auto laps = [&]() {
            const auto count = v(14);
            const auto last = v(13);
            const auto best = v(11);
            const auto fast = v(12);
            if (!count || !LapCountPlausible(c, *count))
                return false;
            c.Laps = *count;
            if (!last)
                return false;
            c.LastLapTime = *last;
            if (!best)
                return false;
            c.BestLapTime = *best;
            if (!fast)
                return false;
            c.FastLap = *fast;
            return true;
        };
        if (!qualifyingAtI) {
            const auto qRank = v(9);
            if (!qRank)
                return;
            c.QualifyingRank = *qRank;
            const auto start = v(10);
            if (!start)
                return;
            c.StartPosition = *start;
            const auto qLaps = v(14);
            if (!qLaps)
                return;
            c.QLaps = *qLaps;
            if (c.QualifyingLaps.length() < 5)
                c.QualifyingLaps.setLength(5);
            for (int i = 0; i < 5; ++i) {
                const auto time = v(16 + i);
                if (!time)
                    return;
                c.QualifyingLaps[i].LapTime = *time;
            }
            const auto qTime = v(21);
            if (!qTime)
                return;
            c.QTime = *qTime;
            ApplyQualifyingStatus(*this, c, n, f[22], statusAsText);
            // Laps and times are taken when the record is level with the car or ahead: at 50 laps,
            // a record of 49 is ignored and one of 50 refreshes the times. The other branch wants
            // more than 50.
            if (*qLaps >= c.Laps && !laps())
                return;
        } else {
            const auto count = v(14);
            if (!count)
                return;
            if (*count > c.Laps && !laps())
                return;
        }
        if (s.RunType != QLatin1String("R"))
            ApplyDiffAndGap(c, f[23], f[24], true);
        // Elsewhere the record's place is ignored, and PlaceInOrders further down works with the
        // Rank the car already has.
        if (t.IsOval || s.TODText == QLatin1String("0:00:00")) {
            const auto rank = v(8);
            if (!rank)
                return;
            c.Rank = *rank;
        }
        const auto elapsed = v(15);
        if (!elapsed)
            return;
        if (*elapsed >= c.ElapsedTime)
            c.ElapsedTime = *elapsed;
        if (f[26] != QByteArrayView("0")) {
            const auto stops = v(26);
            if (!stops)
                return;
            // Stops and last pit lap may only rise here, whereas ProcessQualifying overwrites them
            // with the record's values.
            if (*stops > c.PitStops)
                c.PitStops = *stops;
        }
        if (f[27] != QByteArrayView("0")) {
            const auto lastPit = v(27);
            if (!lastPit)
                return;
            if (*lastPit > c.LastPitLap)
                c.LastPitLap = *lastPit;
        }

        FeedAssign(c.ClassName, f[33]);
        FeedAssign(c.Make, f[34]);
        if (!FeedTrim(f[7]).isEmpty()) {
            if (const auto marker = FeedDec32(FeedTrim(f[7])))
                c.MarkerCode = *marker;
        }
        if (f[34].size() > 4 && c.Engine.isEmpty()) {
            // An unknown letter leaves the engine empty instead of standing for itself as in
            // Maker, so a later record can still fill it.
            if (const char* engine = MakerName(kEngineMakers, f[34][2]))
                c.Engine = QString::fromLatin1(engine);
        }
        c.IsRookie = f[35] == QByteArrayView("Rookie");
        FeedAssign(c.TeamName, f[36]);
        const auto points = v(38);
        if (!points)
            return;
        c.DriverPoints = *points;
        ApplyNames(c, f[31], f[32]);
        c.DriverPointsTotal = *points;
        for (const auto& [field, target] : {std::pair {37, &c.EntrantPoints}, std::pair {40, &c.ChassisPoints},
                                            std::pair {41, &c.EnginePoints}}) {
            if (const auto value = v(field))
                *target = *value;
        }
        c.OffTrack = f[42] == QByteArrayView("1");
        if (c.OffTrack && c.Status == QLatin1String("Active"))
            c.Status = QStringLiteral("Off-Track");

        const bool stale = TelemetryStale(c);
        auto overtake = [&]() {
            // Telemetry has priority: the record's value counts only when telemetry is stale or
            // has a negative OTRemain. True also means there was nothing to take; false means
            // unreadable text, which ends the row.
            if (f[43].isEmpty() || !(stale || c.Telemetry.OTRemain < 0))
                return true;
            const auto remaining = v(43);
            if (!remaining)
                return false;
            c.PushToPass = *remaining;
            return true;
        };
        auto tyre = [&]() {
            if (!f[45].isEmpty() && stale)
                c.TireType = TyreCode(f[45]);
        };
        if (shortLayout) {
            if (!overtake())
                return;
            tyre();
        }
        if (!f[51].isEmpty()) {
            if (const auto index = FeedDec32(f[51]))
                c.DriverIdIndex = *index;
        }
        if (!passesTotal.isEmpty()) {
            // Feeds the sum at the end of the method; unreadable text keeps the car's earlier
            // total.
            if (const auto total = FeedVersionNumber(*this, passesTotal))
                c.RacePassesTotal = *total;
        }
        if (!passesMade.isEmpty()) {
            if (const auto made = FeedVersionNumber(*this, passesMade))
                c.RacePassesPassed = *made;
        }
        if (currentLayout) {
            if (!overtake())
                return;
            if (!f[44].isEmpty())
                c.OT_Status = f[44] == QByteArrayView("1");
            tyre();
            // Uses the lap times stored above when a speed field is empty. Text that is no number
            // ends the row here, before the car is placed in the orders.
            if (!ApplyLapSpeed(c.LastLapSpeed, f[47], c.LastLapTime) || !ApplyLapSpeed(c.BestLapSpeed, f[46], c.BestLapTime))
                return;
        }
        if (PlaceInOrders(c, n)) {
            Note.Car = n;
            status = THandlerResult::Status(stCarChanged);
        }
    }();

    int32_t passes = 0;
    // Summed afresh over all cars, so a total replaced for one car is not counted twice.
    for (const TCompetitorInfo& other : LiveCompetitors)
        passes += other.RacePassesTotal;
    s.OnTrackCount = passes;
    return status;
}
