#pragma once
// The timing feed's decoder: settings and record filters, framing of "$"
// records, the session filter and the dispatch of each record to the handler of
// its letter through one table.

#include "feed/FeedBuffer.h"
#include "feed/FeedText.h"
#include "model/DisplayChanges.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lv {
class IniFile;
}
struct TCompetitorInfo;

// One record-filter switch: its caption (also its key in section "TimeGear")
// and its default.
struct TRecordFilterDef {
    const char* Caption;
    bool Default;
};

// What a record handler gives back: the value it returns, or a failure (a field
// it needed could not be read, or the model refused the change).
// Status codes beyond the fixed ones of the record letters: a car's timing or
// order changed ($C, $Q, $O), and a car crossed a timing line ($L). Which car,
// and what it changed, the decoder's Changes tell.
enum TDecoderStatus : int {
    stNothing = -1,        // nothing for the loop to do
    stTrackOrder = 2,      // cars are placed afresh: the track order is rebuilt ($C before the start)
    stCarChanged = 3,
    stAnnouncement = 5,    // an announcement line to list ($A, $F, $M, $W)
    stWeather = 6,         // the weather changed: the maps redraw ($W)
    stCrossing = 7,
    stTelemetry = -10,     // a telemetry record ($P), whether taken or discarded
    stControlLines = -99,  // the feed names start/finish lines of its own ($U)
    stNewSession = -20,    // the record starts another session: it waits, unread, first in the buffer
};

// What the last record leaves the processing loop besides its status.
struct TDecoderNote {
    QString Announcement;     // the line for the announcement list (stAnnouncement); empty: none
    QString AnnouncementText; // its text, without the time or flag in front
    QString ControlLine;      // the feed's start/finish lines (stControlLines)
    QString PitControlLine;
    int32_t Car = -1;         // the car a stCarChanged or stCrossing record changed (its index)
    QString NewSessionCode;   // the code a stNewSession record brings
    QString NewRunType;       // and the run type the session has with it
    QByteArray NewSessionRecord; // and the record itself, as received (without CR LF)
};

struct THandlerResult {
    bool Ok = true;
    int Value = 0;
    static THandlerResult Fail() { return {false, 0}; }
    static THandlerResult Status(int value) { return {true, value}; }
};

class TTimeGear {
public:
    static constexpr int FilterCount = 26;
    // Switch numbers the rest of the program reads by name.
    enum FilterSwitch {
        fsAnnouncement = 0, fsBiometric = 1, fsCompletedLap = 2, fsEntry = 3, fsFlag = 4,
        fsHeartbeat = 5, fsInvalidLap = 6, fsLineCrossing = 7, fsNewLeader = 8, fsOverall = 9,
        fsTelemetry = 10, fsQualifying = 11, fsRunInfo = 12, fsSection = 13, fsTrack = 14,
        fsVersion = 15, fsSeriesHeartbeat = 16, fsTenthMs = 17, fsAltName = 18,
        fsOverrideSession = 19, fsMonitorTimelines = 20, fsGroupTPLines = 21,
        fsDeleteLap = 22, fsRPMessage = 23, fsTrackTimeline = 24, fsPitStopTime = 25,
    };
    static const std::array<TRecordFilterDef, FilterCount>& FilterDefs();

    // Above this many characters waiting, telemetry records are discarded in runs.
    static constexpr qsizetype TelemetryBackPressure = 100000;

    // A handler of one record letter: the whole record text (8-bit, trimmed).
    using Handler = THandlerResult (TTimeGear::*)(QByteArrayView record);

    // How the dispatcher turns the handler's result into its status code.
    enum class StatusKind { Fixed, Handler, Crossing };
    enum class FailureKind { Fixed, Passes };

    // One row of the dispatch table. A letter whose Handler is null is framed,
    // filtered and answered with 0 like a record the feed does not use.
    struct TRoute {
        int Switch;              // -1: no switch
        bool SessionFiltered;
        bool SkippedWhileJumping;
        Handler Handle;
        StatusKind Status;
        int FixedStatus;         // for StatusKind::Fixed
        FailureKind Failure;
        int FailureStatus;       // for FailureKind::Fixed
    };

    TTimeGear();

    // Settings. The file is the one the program's settings live in.
    static QString SettingsFileName();
    void LoadSettings();
    void LoadSettings(const lv::IniFile& ini);
    void SaveSettings();
    void SaveSettings(lv::IniFile& ini) const;
    void FreeFilters();

    bool Filter(int index) const { return index >= 0 && index < FilterCount && RecordFilters[index]; }
    void SetFilter(int index, bool on)
    {
        if (index >= 0 && index < FilterCount)
            RecordFilters[index] = on;
    }

    // Cuts the next complete record off the front of the buffer (see the
    // framing rules in the .cpp). The view points into the buffer and stays
    // valid until the buffer is next appended to or cleared.
    static void NextMessage(TFeedBuffer& buffer, QByteArrayView& record);
    static std::optional<int32_t> HexField(QByteArrayView text, bool hexadecimal)
    {
        return hexadecimal ? FeedHex32(text) : FeedDec32(text);
    }

    // Takes the next record out of the buffer, handles it and returns a status.
    // stopAtNewSession: a record that would give the session another code
    // (the session had one, and not "XT00" or "XT01") is left unread first in
    // the buffer, nothing of it decoded, and stNewSession returned; once the
    // caller has started the new session it reads the record into that one.
    int ProcessRecord(TFeedBuffer& buffer, bool stopAtNewSession = false);
    // The records put back in front of the buffer (TFeedBuffer::putBack) are
    // not counted in InCount and keep the session's code.
    // True when the last ProcessRecord failed in a way that passes to its caller
    // (the processing loop reports it); the status was then -1.
    bool LastCallFailed() const { return m_lastCallFailed; }

    // The table row of a record letter (the "$USAC:" record has its own row).
    static const TRoute& RouteFor(char letter);
    static const TRoute& DriverIdRoute();

    // A track definition kept in a track file (the fields of a "$T" record)
    // applied to the track at once, the session code left as it is; false
    // when it could not be read.
    bool ApplyTrackDefinition(const QString& definition);

    // Handlers of this decoder.
    THandlerResult ProcessVersion(QByteArrayView record);
    THandlerResult ProcessCompletedLap(QByteArrayView record);
    // Session clock, flags, announcements, entries, run and track, sections, crossings.
    THandlerResult ProcessHeartbeat(QByteArrayView record);
    THandlerResult ProcessSeriesHeartbeat(QByteArrayView record);
    THandlerResult ProcessFlag(QByteArrayView record);
    THandlerResult ProcessNewLeader(QByteArrayView record);
    THandlerResult ProcessAnnouncement(QByteArrayView record);
    THandlerResult ProcessEntry(QByteArrayView record);
    THandlerResult ProcessRunInfo(QByteArrayView record);
    THandlerResult ProcessTrackInfo(QByteArrayView record);
    // The session code a "$R", "$T" or "$H" record would give the session as
    // it stands (it may be the code it has); empty when it gives none. The
    // run record also gives the run type it would set (left as it is when it sets none).
    QString RunInfoSessionCode(QByteArrayView record, QString* runType = nullptr) const;
    QString TrackInfoSessionCode(QByteArrayView record) const;
    QString HeartbeatSessionCode(QByteArrayView record) const;
    THandlerResult ProcessSection(QByteArrayView record);
    THandlerResult ProcessLineCrossing(QByteArrayView record);
    THandlerResult ProcessInvalidLap(QByteArrayView record);
    // Retires timing lines that miss the cars and bridges them (time of day in ticks).
    void MonitorTimelines(int32_t timeOfDay);
    // Date-times of the last "$H" and "$X"; failures of "$I"; the session whose
    // wrong-clock notice was given.
    double LastHeartbeatTime = 0;
    double LastSeriesHeartbeatTime = 0;
    int ErrorCount = 0;
    bool ClockWarned = false;
    QString ClockWarningSession;

    // Telemetry, per-car values and biometrics, weather and messages, track
    // timeline, lap edits, pit-stop times, driver ids, qualifying and overall.
    THandlerResult ProcessTelemetry(QByteArrayView record);
    THandlerResult ProcessCarValues(QByteArrayView record);
    THandlerResult ProcessBiometric(QByteArrayView record);
    THandlerResult ProcessWeather(QByteArrayView record);
    THandlerResult ProcessMessage(QByteArrayView record);
    THandlerResult ProcessTrackTimeline(QByteArrayView record);
    THandlerResult ProcessDeleteLap(QByteArrayView record);
    THandlerResult ProcessPitStopTime(QByteArrayView record);
    THandlerResult ProcessDriverId(QByteArrayView record);
    THandlerResult ProcessQualifying(QByteArrayView record);
    THandlerResult ProcessOverall(QByteArrayView record);
    // Index of the first car with this transponder id; -1 when none.
    int32_t FindCompetitorById(int32_t id) const;
    // The layout kind of each car's latest telemetry of 14 or more fields (3, 2
    // or 1; 0 none yet), by competitor index: it decides whether the car's
    // short records reach its trace.
    std::vector<uint8_t> TelemetryLayoutKinds;

    // Left by the last record (emptied by each ProcessRecord).
    TDecoderNote Note;
    // The track and timing-line records of the session shown, as the feed
    // last sent them: a track map loaded during the session empties the
    // definition they built and has them read again. Forgotten when the
    // session's data is cleared; a session that replaces the shown one
    // brings its own (KeepTrackRecordsOfLoadedSession).
    QByteArray LastTrackRecord;
    QByteArray LastTimelineRecord;
    // Takes the records of the session just loaded (Load Session, Get
    // Session): the texts its track definition was built from, or none. A map
    // load then rebuilds that session's definition, never the one of the
    // session the load replaced.
    void KeepTrackRecordsOfLoadedSession();
    // What the records changed since the processing loop last took them
    // (completed laps, best laps, telemetry); the loop adds them to its pass's notice.
    TDisplayChanges Changes;
    // A line for the announcement list; the text begins three characters after
    // the line's first "->", else at its third character.
    void NoteAnnouncement(const QString& line);

    // State shared with the rest of the program.
    std::array<bool, FilterCount> RecordFilters {};
    bool FiltersExist = false;
    int InCount = 0;
    int MissCountThreshold = 0;
    int MaxTelemSize = 36000;
    // The main window's Telemetry > Enabled, set at start-up and by the item.
    bool TelemetryEnabled = false;
    bool UseRPXTimes = true;
    QString EncryptionKey;
    bool ZevloSeen = false;
    bool RPSeen = false;
    bool PiTelemetrySeen = false;
    QString FeedVersion;
    QString ProtocolVersion;
    // Raised after each completed lap's row (the live CSV writer).
    std::function<void(TCompetitorInfo&, int)> OnCompletedLap;

private:
    // Routes a record cut off the buffer to its handler.
    int ProcessTaken(QByteArrayView record, TFeedBuffer& buffer, bool stopAtNewSession = false);
    // Whether the record, past every filter, would start another session (Note tells which).
    bool StartsNewSession(char letter, QByteArrayView record);
    int Dispatch(const TRoute& route, QByteArrayView record);
    int ProcessTelemetryRule(const TRoute& route, QByteArrayView record, TFeedBuffer& buffer);
    bool PassesSessionFilter(char letter, QByteArrayView record) const;
    void ApplyResolution();

    bool m_lastCallFailed = false;
};

// True when ",name," occurs in the list (a speed-trap list begins and ends
// with commas).
bool InCommaList(const QString& list, QStringView name);
// Whether timing line lineIndex counts on the straights: always when
// SpeedTrapLines is empty, else when the list names the line (none: false).
bool IsSpeedTrapLine(int32_t lineIndex);

// Compares two protocol version texts number by number ("1.10" comes after
// "1.5.3"); missing parts count as 0 and a part that is no number as 0.
int CompareProtocolVersions(QStringView a, QStringView b);

// The one decoder of the program.
extern TTimeGear* TimeGear;
