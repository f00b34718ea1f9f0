/*
 * Cuts one record at a time out of the feed buffer, decides whether it is decoded, and turns its
 * handler's result into the status the caller acts on. ProcessRecord takes the record with
 * NextMessage; ProcessTaken then applies the session filter, the replay jump, the switches and the
 * new-session check, in that order, before Dispatch calls the handler from the route table.
 * Telemetry leaves that path early for ProcessTelemetryRule, which can discard whole runs. The
 * switches come from the settings and also set the time unit, which is worked out again before
 * each record. Note describes the latest call only.
 */
#include "feed/TimeGear.h"

#include "feed/FeedModel.h"
#include "util/IniFile.h"
#include "util/TextUtils.h"

#include <QFileInfo>
#include <QCoreApplication>

#include <cstring>

TTimeGear* TimeGear = nullptr;

namespace {

// The position in this list is the switch number: the first column of the routes and RecordFilters
// both use it, so "$D" is 22 although it would sort after "$C". The caption doubles as the key in
// the settings file. Inserting a row in the middle shifts the later switches, and rewording a
// caption makes a stored choice fall back to its default.
constexpr std::array<TRecordFilterDef, TTimeGear::FilterCount> kFilterDefs = {{
    {"$A - Announcement", true},
    {"$B - Biometric", true},
    {"$C - Completed Lap", true},
    {"$E - Entry Information", true},
    {"$F - Flag Information", true},
    {"$H - HeartBeat", true},
    {"$I - Invalid Lap", true},
    {"$L - Line Crossing", true},
    {"$N - New Leader", true},
    {"$O - CVX Overall message", true},
    {"$P - Pi Telemetry", true},
    {"$Q - CVX Qualifying message", true},
    {"$R - Run Information", true},
    {"$S - Section Information", true},
    {"$T - Track Information", true},
    {"$V - Version Information", true},
    {"$X - CVX heartbeat", true},
    {"use 0.1ms", true},
    {"Use AltName", false},
    {"OverRide Session", false},
    {"Monitor Timelines", false},
    {"Group T/P Lines", false},
    {"$D - Delete Lap", true},
    {"$M - RP Message", true},
    {"$U - RP Track Timeline message", true},
    {"$G - RP Pit Stop Time", true},
}};

// Stored and written back only; no decoding step uses it.
const char* const kDefaultEncryptionKey = "QWERTZUIOPASDFGHJKLYXCVBNMqwertzuiopasdfghjklyxcvbn";

using R = TTimeGear::TRoute;
using SK = TTimeGear::StatusKind;
using FK = TTimeGear::FailureKind;

// Letters whose handlers are not part of the decoder yet carry a null handler:
// they are framed, filtered and answered with 0. Adding one is filling in its row.
constexpr R kIgnored {-1, false, false, nullptr, SK::Fixed, 0, FK::Fixed, 0};

// Letter has an entry for each possible byte, so a lookup needs no range check. The driver record
// stands apart because its second character is "U", whose entry belongs to the track timeline.
struct TRouteTable {
    std::array<R, 256> Letter;
    R DriverId;
};

TRouteTable MakeRoutes()
{
    TRouteTable t;
    t.Letter.fill(kIgnored);
    //               switch  session jump-skip handler                              status                on failure
    t.Letter['A'] = {0,  true,  true,  &TTimeGear::ProcessAnnouncement,   SK::Fixed, stAnnouncement, FK::Fixed, stAnnouncement};
    t.Letter['B'] = {1,  false, true,  &TTimeGear::ProcessBiometric,      SK::Fixed, 0,           FK::Fixed, 0};
    t.Letter['C'] = {2,  true,  true,  &TTimeGear::ProcessCompletedLap,   SK::Handler, 0,         FK::Fixed, -1};
    // With Passes a failure returns -1 and also sets m_lastCallFailed; with a fixed -1, as in most
    // rows, the flag stays clear.
    t.Letter['D'] = {22, true,  true,  &TTimeGear::ProcessDeleteLap,      SK::Fixed, 0,           FK::Passes, 0};
    t.Letter['E'] = {3,  true,  true,  &TTimeGear::ProcessEntry,          SK::Fixed, 1,           FK::Fixed, -1};
    t.Letter['F'] = {4,  true,  true,  &TTimeGear::ProcessFlag,           SK::Fixed, 0,           FK::Fixed, -1};
    t.Letter['G'] = {25, false, false, &TTimeGear::ProcessPitStopTime,    SK::Fixed, 0,           FK::Fixed, -1};
    t.Letter['H'] = {5,  false, false, &TTimeGear::ProcessHeartbeat,      SK::Handler, 0,         FK::Fixed, -1};
    t.Letter['I'] = {6,  true,  true,  &TTimeGear::ProcessInvalidLap,     SK::Fixed, 0,           FK::Fixed, -1};
    // The handler's value is the car's index here, not a status; Dispatch stores it in Note.Car
    // and returns stCrossing.
    t.Letter['L'] = {7,  true,  true,  &TTimeGear::ProcessLineCrossing,   SK::Crossing, 0, FK::Fixed, -1};
    t.Letter['M'] = {23, false, true,  &TTimeGear::ProcessMessage,        SK::Handler, 0,         FK::Fixed, -1};
    t.Letter['N'] = {8,  true,  true,  &TTimeGear::ProcessNewLeader,      SK::Fixed, 0,           FK::Fixed, -1};
    t.Letter['O'] = {9,  true,  true,  &TTimeGear::ProcessOverall,        SK::Handler, 0,         FK::Fixed, -1};
    // ProcessTelemetryRule settles the switch, the jump and the statuses for this letter and takes
    // just the handler from the row.
    t.Letter['P'] = {10, false, false, &TTimeGear::ProcessTelemetry,      SK::Fixed, stTelemetry, FK::Fixed, stNothing};
    t.Letter['Q'] = {11, true,  true,  &TTimeGear::ProcessQualifying,     SK::Handler, 0,         FK::Fixed, -1};
    t.Letter['R'] = {12, true,  true,  &TTimeGear::ProcessRunInfo,        SK::Fixed, 0,           FK::Fixed, -1};
    t.Letter['S'] = {13, true,  true,  &TTimeGear::ProcessSection,        SK::Fixed, 4,           FK::Fixed, 4};
    t.Letter['T'] = {14, true,  true,  &TTimeGear::ProcessTrackInfo,      SK::Fixed, 0,           FK::Fixed, -1};
    t.Letter['U'] = {24, true,  true,  &TTimeGear::ProcessTrackTimeline,  SK::Handler, 0,         FK::Passes, 0};
    t.Letter['V'] = {15, true,  true,  &TTimeGear::ProcessVersion,        SK::Fixed, 0,           FK::Fixed, 0};
    // A switch of -1 means that no filter setting can turn the record off; a replay jump still
    // skips it.
    t.Letter['W'] = {-1, false, true,  &TTimeGear::ProcessWeather,        SK::Fixed, stWeather,   FK::Fixed, stNothing};
    t.Letter['X'] = {16, true,  true,  &TTimeGear::ProcessSeriesHeartbeat, SK::Handler, 0,        FK::Fixed, -1};
    t.Letter['Y'] = {-1, false, false, &TTimeGear::ProcessCarValues,      SK::Fixed, 0,           FK::Fixed, 0};
    t.DriverId    = {-1, true,  false, &TTimeGear::ProcessDriverId,       SK::Handler, 0,         FK::Passes, 0};
    return t;
}

const TRouteTable& Routes()
{
    // Built on the first call and kept for the life of the program, so the references RouteFor
    // hands out stay valid.
    static const TRouteTable table = MakeRoutes();
    return table;
}

bool StartsWith(QByteArrayView text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return size_t(text.size()) >= n && std::memcmp(text.data(), prefix, n) == 0;
}

// Changes a to z only and leaves other bytes as they are, so the result does not depend on the
// locale.
QByteArray UpperAscii(QByteArrayView text)
{
    QByteArray out(text.data(), text.size());
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return out;
}

} // namespace

const std::array<TRecordFilterDef, TTimeGear::FilterCount>& TTimeGear::FilterDefs()
{
    return kFilterDefs;
}

const TTimeGear::TRoute& TTimeGear::RouteFor(char letter)
{
    // A plain char may be signed: byte 0xE4 would then index -28, while the cast makes it 228.
    return Routes().Letter[static_cast<unsigned char>(letter)];
}

const TTimeGear::TRoute& TTimeGear::DriverIdRoute()
{
    return Routes().DriverId;
}

TTimeGear::TTimeGear()
{
    for (int i = 0; i < FilterCount; ++i)
        RecordFilters[i] = kFilterDefs[i].Default;
    EncryptionKey = QString::fromLatin1(kDefaultEncryptionKey);
}

// Looks for the base name first, then for a file beside the program that bears the program's name.
// When neither exists it still returns the base name, so reading falls back to the defaults.
QString TTimeGear::SettingsFileName()
{
    const QString base = SettingsBaseName + QStringLiteral(".ini");
    if (QFileInfo::exists(base))
        return base;
    const QString app = QCoreApplication::applicationFilePath();
    if (!app.isEmpty()) {
        const QFileInfo fi(app);
        const QString own = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".ini");
        if (QFileInfo::exists(own))
            return own;
    }
    return base;
}

void TTimeGear::LoadSettings()
{
    const lv::IniFile ini(SettingsFileName());
    LoadSettings(ini);
}

void TTimeGear::LoadSettings(const lv::IniFile& ini)
{
    const QString section = QStringLiteral("TimeGear");
    LogTelemetry = ini.readBool(section, QStringLiteral("LogTelemetry"), false);
    // A missing key keeps the threshold in force, unlike the other settings here, which return to
    // fixed defaults.
    MissCountThreshold = ini.readInteger(section, QStringLiteral("MissCountThreshold"), MissCountThreshold);
    // The upper limit of samples kept per car; at zero or below ProcessTelemetry keeps none.
    MaxTelemSize = ini.readInteger(section, QStringLiteral("MaxTelemSize"), 36000);
    EncryptionKey = ini.readString(QStringLiteral("Encryption"), QStringLiteral("Key"),
                                   QString::fromLatin1(kDefaultEncryptionKey));
    UseRPXTimes = ini.readBool(section, QStringLiteral("useRPXTimes"), true);
    for (int i = 0; i < FilterCount; ++i)
        RecordFilters[i] = ini.readBool(section, QString::fromLatin1(kFilterDefs[i].Caption), kFilterDefs[i].Default);
    // Must be set before ApplyResolution, which takes the time unit as 1 ms while this is false.
    FiltersExist = true;
    ApplyResolution();
}

void TTimeGear::SaveSettings()
{
    // Writes to the base name even if the settings were read from the file named after the
    // program. SettingsFileName prefers the base name, so once written it is the one read next
    // time.
    lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
    SaveSettings(ini);
    ini.updateFile();
}

void TTimeGear::SaveSettings(lv::IniFile& ini) const
{
    const QString section = QStringLiteral("TimeGear");
    ini.writeBool(section, QStringLiteral("LogTelemetry"), LogTelemetry);
    ini.writeInteger(section, QStringLiteral("MissCountThreshold"), MissCountThreshold);
    ini.writeInteger(section, QStringLiteral("MaxTelemSize"), MaxTelemSize);
    ini.writeString(QStringLiteral("Encryption"), QStringLiteral("Key"), EncryptionKey);
    for (int i = 0; i < FilterCount; ++i)
        ini.writeBool(section, QString::fromLatin1(kFilterDefs[i].Caption), RecordFilters[i]);
}

void TTimeGear::FreeFilters()
{
    // Without switches every filtered letter is dropped and the time unit is 1 ms.
    RecordFilters.fill(false);
    FiltersExist = false;
}

// TimeResolution is the number of clock ticks in a millisecond: with the switch on, 36000000 ticks
// divided by 10 are 3600000 ms, one hour. Handlers convert with it, so it has to be current before
// a record is decoded.
void TTimeGear::ApplyResolution()
{
    const bool tenth = FiltersExist && RecordFilters[fsTenthMs];
    LiveSessionInfo.TimeResolution = tenth ? 10 : 1;
    LiveSessionInfo.NullTime = tenth ? 4 : 3;
}

// Framing. The record begins at the last "$" of the first run of "$" in the
// buffer and ends before the first CR LF after it; text before it is dropped. A
// record without its CR LF stays in the buffer until the rest arrives.
void TTimeGear::NextMessage(TFeedBuffer& buffer, QByteArrayView& record)
{
    record = {};
    const char* p = buffer.data();
    const qsizetype n = buffer.size();
    const void* hit = n > 0 ? std::memchr(p, '$', size_t(n)) : nullptr;
    if (!hit) {
        // Without a "$" nothing in the buffer can begin a record, so all of it is dropped.
        buffer.consume(n);
        return;
    }
    qsizetype start = static_cast<const char*>(hit) - p;
    // A "$" as the last byte may be followed by another one, so nothing is consumed until more
    // bytes arrive.
    if (start == n - 1)
        return;
    // For "$$$P" the record begins at the third "$".
    while (start + 1 < n && p[start + 1] == '$')
        ++start;
    // Consumed even if the record turns out to be incomplete. The data pointer and size are read
    // again because the positions found so far no longer apply.
    buffer.consume(start);
    p = buffer.data();
    const qsizetype m = buffer.size();
    qsizetype cr = -1;
    for (const char* s = p; s < p + m;) {
        const void* c = std::memchr(s, '\r', size_t(p + m - s));
        if (!c)
            break;
        const qsizetype i = static_cast<const char*>(c) - p;
        // A CR as the last byte does not end the record yet, since its LF may still be on the way;
        // a CR followed by something else is passed over as ordinary text.
        if (i + 1 < m && p[i + 1] == '\n') {
            cr = i;
            break;
        }
        s = p + i + 1;
    }
    if (cr < 0)
        return;
    // The record is a view of the buffer's own bytes, not a copy. Whatever must outlast the
    // buffer's next change has to be copied, as StartsNewSession does.
    record = FeedTrim(QByteArrayView(p, cr + 1));
    buffer.consume(cr + 2);
}

bool TTimeGear::PassesSessionFilter(char letter, QByteArrayView record) const
{
    // Qualifying messages are dropped outside a qualifying run, even if their session code would
    // match.
    if (letter == 'Q' && LiveSessionInfo.RunType != QLatin1String("Q"))
        return false;
    TFeedFields fields(record);
    // The session code is the fourth field of the records that are filtered by session.
    fields.skip(3);
    const QByteArray code = UpperAscii(fields.next());
    const QByteArray filter = FeedFromQString(SessionFilter);
    if (filter.contains('*')) {
        QByteArray bare = filter;
        // The star's place does not matter: "R*" and "*R" both become "R", which is found in "R01"
        // and in "XR2". Without a star the whole code must match, in either case, so "r01" passes
        // "R01".
        bare.replace("*", "");
        return code.contains(bare);
    }
    return UpperAscii(filter) == code;
}

int TTimeGear::ProcessRecord(TFeedBuffer& buffer, bool stopAtNewSession)
{
    m_lastCallFailed = false;
    Note = {};
    // Both are read before NextMessage, which consumes from the buffer: afterwards the mark would
    // lie behind the record and could not bring it back.
    const bool putBack = buffer.readingPutBack();
    const qsizetype mark = buffer.mark();
    QByteArrayView record;
    NextMessage(buffer, record);
    // No complete record gives an empty view and ends here too. A complete one under eight bytes
    // is already out of the buffer and is lost. The length test also covers the reads of the first
    // two characters.
    if (record.size() < 8 || record[0] != '$')
        return -1;

    ApplyResolution();
    if (!putBack) {
        const int status = ProcessTaken(record, buffer, stopAtNewSession);
        // The record goes back uncounted and comes first again on the next call. The caller has to
        // change the session or stop asking for the check, or it gets the same status again.
        if (status == stNewSession)
            buffer.rewind(mark);
        else
            ++InCount;
        return status;
    }
    // A record read again (a map load's): the session it belongs to is the
    // one shown, whatever code the record carries.
    const QString code = LiveSessionInfo.SessionCode;
    const int status = ProcessTaken(record, buffer);
    LiveSessionInfo.SessionCode = code;
    return status;
}

// Reads the code a record carries without applying the record. If it differs from the running
// session's code, Note receives the code, the run type and the record for the caller.
bool TTimeGear::StartsNewSession(char letter, QByteArrayView record)
{
    // Only these records carry the session's code.
    if (letter != 'R' && letter != 'T' && letter != 'H')
        return false;
    const QString& current = LiveSessionInfo.SessionCode;
    // The first code of a run, and the codes of a test session, start nothing.
    if (current.isEmpty() || current == QLatin1String("XT01") || current == QLatin1String("XT00"))
        return false;
    // Starts as the running type, which a "$R" record may replace; for "$T" and "$H" the running
    // type is what gets reported.
    QString runType = LiveSessionInfo.RunType;
    QString code;
    if (letter == 'R')
        code = RunInfoSessionCode(record, &runType);
    else if (letter == 'T')
        code = TrackInfoSessionCode(record);
    else if (letter == 'H')
        code = HeartbeatSessionCode(record);
    if (code.isEmpty() || code == current)
        return false;
    Note.NewSessionCode = code;
    Note.NewRunType = runType;
    // A real copy, because the view points into the buffer, which is rewound right after.
    Note.NewSessionRecord = record.toByteArray();
    return true;
}

int TTimeGear::ProcessTaken(QByteArrayView record, TFeedBuffer& buffer, bool stopAtNewSession)
{
    const bool driverId = StartsWith(record, "$USAC:");
    const char letter = record[1];
    const TRoute& route = driverId ? DriverIdRoute() : RouteFor(letter);

    if (route.SessionFiltered && !SessionFilter.isEmpty() && !PassesSessionFilter(driverId ? 'U' : letter, record))
        return 0;

    // Goes ahead of the jump and switch tests because the telemetry rule makes them itself, to
    // drop a whole run instead of one record.
    if (letter == 'P' && !driverId)
        return ProcessTelemetryRule(route, record, buffer);

    if (route.SkippedWhileJumping && ReplayJumping)
        return 0;
    if (route.Switch >= 0) {
        bool on = Filter(route.Switch);
        // Section records are needed to learn the track until the session clock runs.
        if (route.Switch == fsSection && LiveSessionInfo.StartTime <= 0)
            on = true;
        if (!on)
            return 0;
    }
    if (letter == 'U' && !driverId) {
        if (LiveSessionInfo.TrackStatus == QLatin1String("COLD") || TrackMapFileName.contains(QLatin1String("_PQ")))
            return 0;
    }
    // Stands after the filters, so a record dropped above cannot announce a new session: with the
    // "$R" switch off, a new code in "$R" goes unnoticed here.
    if (stopAtNewSession && !driverId && StartsNewSession(letter, record))
        return stNewSession;
    return Dispatch(route, record);
}

bool TTimeGear::ApplyTrackDefinition(const QString& definition)
{
    const QByteArray bytes = StringToAnsi(definition);
    const QByteArrayView record = FeedTrim(QByteArrayView(bytes));
    if (record.size() < 8 || !record.startsWith("$T"))
        return false;
    ApplyResolution();
    // The file keeps the code of the session it was saved in: the running
    // session keeps its own, or the next record would start it over.
    const QString code = LiveSessionInfo.SessionCode;
    // Not the feed's record: the feed's last one stays the one a map load reads again.
    const QByteArray feedRecord = LastTrackRecord;
    // Called directly and not through Dispatch, so neither the session filter nor the "$T" switch
    // can hold back a definition from a file.
    const bool ok = ProcessTrackInfo(record).Ok;
    LastTrackRecord = feedRecord;
    LiveSessionInfo.SessionCode = code;
    return ok;
}

void TTimeGear::KeepTrackRecordsOfLoadedSession()
{
    // "X" marks a definition a map load emptied before the feed sent it again.
    const TTrackData& t = LiveTrackData;
    const bool track = !t.TrackRecordText.isEmpty() && t.TrackRecordText != QLatin1String("X");
    // Both records are replaced together, by empty ones if there is no definition, so a later map
    // load cannot read those of the session before.
    LastTrackRecord = track ? FeedFromQString(t.TrackRecordText) : QByteArray();
    LastTimelineRecord = track ? FeedFromQString(t.TimelineRecordText) : QByteArray();
}

void TTimeGear::NoteAnnouncement(const QString& line)
{
    Note.Announcement = line;
    const qsizetype arrow = line.indexOf(QLatin1String("->"));
    // Skips the arrow and the one character after it: in "12 -> PIT OPEN" the arrow is at 3, and
    // the text from 6 on is "PIT OPEN". Without an arrow just the first two characters are cut.
    Note.AnnouncementText = arrow >= 0 ? line.mid(arrow + 3) : line.mid(2);
}

int TTimeGear::Dispatch(const TRoute& route, QByteArrayView record)
{
    if (!route.Handle)
        return 0;
    const THandlerResult r = (this->*route.Handle)(record);
    if (!r.Ok) {
        if (route.Failure == FailureKind::Passes) {
            m_lastCallFailed = true;
            return -1;
        }
        // This can equal the success status: a failed "$S" returns 4, as a good one does.
        return route.FailureStatus;
    }
    switch (route.Status) {
    case StatusKind::Fixed:
        return route.FixedStatus;
    case StatusKind::Handler:
        return r.Value;
    case StatusKind::Crossing:
        // A crossing that found no car still moved the orders.
        if (r.Value < 0)
            return stCarChanged;
        Note.Car = r.Value;
        return stCrossing;
    }
    return 0;
}

// Telemetry is the bulk of the feed. While the decoder is behind, telemetry is
// off, or a jump runs, whole runs of "$P" records are discarded in one call.
int TTimeGear::ProcessTelemetryRule(const TRoute& route, QByteArrayView record, TFeedBuffer& buffer)
{
    // The size is what still waits behind this record, so it shows how far decoding lags.
    if (!ReplayJumping && Filter(fsTelemetry) && buffer.size() < TelemetryBackPressure) {
        if (!route.Handle)
            return stTelemetry;
        const THandlerResult r = (this->*route.Handle)(record);
        if (!r.Ok)
            return -1;
        Changes.add(dcTelemetry);
        return stTelemetry;
    }
    // Without a track name just this one record is dropped, and the telemetry behind it stays in
    // the buffer.
    if (LiveSessionInfo.TrackName.isEmpty())
        return 0;
    for (;;) {
        // Taken anew for each record, so the rewind undoes the last read alone. With four "$P"
        // records and then an "$L" waiting, the four are gone and "$L" is first for the next call.
        // ProcessRecord adds one to InCount for the whole run.
        const qsizetype mark = buffer.mark();
        QByteArrayView next;
        NextMessage(buffer, next);
        if (next.size() > 2 && next[1] == 'P')
            continue;
        // Not telemetry (or nothing complete): it stays first in the buffer.
        buffer.rewind(mark);
        break;
    }
    return stTelemetry;
}

THandlerResult TTimeGear::ProcessVersion(QByteArrayView record)
{
    TFeedFields f(record);
    f.skip(4);
    const QByteArrayView major = f.next();
    const QByteArrayView minor = f.next();
    f.next();
    const QByteArrayView protocol = f.next();
    // Major and minor are the fifth and sixth fields, so "2" and "1" give "2.1"; the seventh is
    // passed over and the eighth is the protocol.
    FeedVersion = FeedToQString(major) + QLatin1Char('.') + FeedToQString(minor);
    ProtocolVersion = FeedToQString(protocol);
    return THandlerResult::Status(0);
}

// Compares part by part as numbers, so "1.10" is later than "1.9". A missing part counts as 0,
// which makes "1.2" equal to "1.2.0". Returns -1, 0 or 1.
int CompareProtocolVersions(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() || j < b.size()) {
        int64_t x = 0;
        int64_t y = 0;
        bool xNumber = true;
        bool yNumber = true;
        const qsizetype i0 = i;
        while (i < a.size() && a[i] != QLatin1Char('.')) {
            const char16_t c = a[i].unicode();
            // Digits stop counting once the value reaches 1000000000, which keeps a long run from
            // overflowing; of "12345678901" the last digit is ignored.
            if (c >= '0' && c <= '9' && x < 1000000000)
                x = x * 10 + (c - '0');
            else if (!(c >= '0' && c <= '9'))
                xNumber = false;
            ++i;
        }
        // A part with any other character counts as 0 as a whole: "1.3b" compares like "1.0", not
        // like "1.3".
        if (i == i0 || !xNumber)
            x = 0;
        const qsizetype j0 = j;
        while (j < b.size() && b[j] != QLatin1Char('.')) {
            const char16_t c = b[j].unicode();
            if (c >= '0' && c <= '9' && y < 1000000000)
                y = y * 10 + (c - '0');
            else if (!(c >= '0' && c <= '9'))
                yNumber = false;
            ++j;
        }
        if (j == j0 || !yNumber)
            y = 0;
        if (x != y)
            return x < y ? -1 : 1;
        // Steps over the dot. A text that has ended stays at its end and supplies zeros until the
        // other is used up too.
        if (i < a.size())
            ++i;
        if (j < b.size())
            ++j;
    }
    return 0;
}
