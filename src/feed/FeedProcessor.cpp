#include "feed/FeedProcessor.h"

#include "feed/FastestLaps.h"
#include "feed/FeedModel.h"
#include "feed/InputThread.h"
#include "feed/SeriesCodes.h"
#include "feed/SessionFiles.h"
#include "model/SectionBests.h"
#include "model/SessionDatabase.h"
#include "feed/TimeGear.h"
#include "util/DateTime.h"
#include "util/TextUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Ranks beyond this are no place in a field; they are not entered into orders.
constexpr int32_t kMaxOrderPosition = 9999;

QString NowText()
{
    return QTime::currentTime().toString(QStringLiteral("H:mm:ss.zzz"));
}

bool WentCold(const QString& before, const QString& now)
{
    // Asked after every record: only "COLD" and "C" can be cold.
    if (now.size() != 4 && now.size() != 1)
        return false;
    return (!before.isEmpty() && before != QLatin1String("COLD") && now == QLatin1String("COLD"))
        || (!before.isEmpty() && before != QLatin1String("C") && now == QLatin1String("C"));
}

// A session's lists grow for hours by doubling, and a new session frees them
// all. By default the C library maps each large list on its own and gives it
// back when it moves or is freed, and hands the top of the heap back soon after
// a free; touching that memory again costs a page fault per page. Large lists
// therefore live on the heap like the rest, freed memory stays for the next
// list, and the heap grows in larger steps. Set once, before the session grows.
void KeepHeapForSession()
{
#if defined(__GLIBC__)
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_TOP_PAD, 8 << 20);
        return true;
    }();
    (void)done;
#endif
}

} // namespace

TFeedProcessor::TFeedProcessor(TTimeGear& gear, TFeedWindows* windows, QObject* parent)
    : QObject(parent)
    , m_gear(gear)
    , m_windows(windows ? windows : &m_noWindows)
    , m_processTimer(new QTimer(this))
    , m_statusTimer(new QTimer(this))
{
    KeepHeapForSession();
    m_processTimer->setTimerType(Qt::PreciseTimer);
    connect(m_processTimer, &QTimer::timeout, this, &TFeedProcessor::ProcessInputTimer);
    connect(m_statusTimer, &QTimer::timeout, this, &TFeedProcessor::StatusTimer);
}

TFeedProcessor::~TFeedProcessor() = default;

void TFeedProcessor::SetWindows(TFeedWindows* windows)
{
    m_windows = windows ? windows : &m_noWindows;
}

void TFeedProcessor::Start(int processIntervalMs, int statusIntervalMs)
{
    m_processTimer->start(processIntervalMs);
    m_statusTimer->start(statusIntervalMs);
}

void TFeedProcessor::Stop()
{
    m_processTimer->stop();
    m_statusTimer->stop();
}

bool TFeedProcessor::ReplayFullSpeed() const
{
    return m_windows->ReplayAtFullSpeed();
}

void TFeedProcessor::ProcessInputTimer()
{
    qsizetype waiting = 0;
    {
        QMutexLocker lock(&InputLock);
        waiting = InputBuffer.size();
    }
    if (waiting > 5 && !ProcessingInput)
        ProcessInput();
}

void TFeedProcessor::Announce(const QString& text)
{
    AnnouncementList.prepend(text);
    m_changes.addAnnouncement(text);
}

void TFeedProcessor::flushChanges()
{
    if (!m_changes.any())
        return;
    // Taken first: a window's answer may start another clear.
    const TDisplayChanges changes = std::exchange(m_changes, {});
    m_windows->NoteChanges(changes);
}

void TFeedProcessor::NoteSessionReplaced()
{
    m_changes.add(dcSessionCleared | dcCars | dcLaps | dcBestLaps | dcBestSections | dcOrders | dcFlags);
    m_changes.addTrack(tcRedraw | tcDefinition);
    flushChanges();
}

void TFeedProcessor::SessionFinishedLine(const QString& oldStatus)
{
    const TSessionInfo& s = LiveSessionInfo;
    SessionLog.WriteLine(QStringLiteral("*** Session Finished - ") + s.EventName + QStringLiteral(" - ") + s.RunName
                         + QStringLiteral(" (") + s.SessionCode + QStringLiteral(") @") + TFeedLogIdentity::IsoStamp()
                         + QLatin1Char(' ') + oldStatus + QStringLiteral(" to COLD ***"));
}

void TFeedProcessor::loadTypedTemplate()
{
    if (!m_windows->AutoTemplate())
        return;
    TSessionInfo& s = LiveSessionInfo;
    const TTrackData& t = LiveTrackData;
    if (t.IsOval) {
        const int laps = QualifyingLapsForSeries(s.Series);
        if (laps > 0)
            s.QLaps = laps;
    }
    const QString kind = t.IsOval ? QStringLiteral(" Oval") : QStringLiteral(" Road");
    if (s.RunType.startsWith(QLatin1Char('P')))
        m_windows->LoadTemplate(QStringLiteral("Practice") + kind);
    else if (s.RunType.startsWith(QLatin1Char('Q')))
        m_windows->LoadTemplate(QStringLiteral("Qualifying") + kind);
    else if (s.RunType.startsWith(QLatin1Char('R')))
        m_windows->LoadTemplate(QStringLiteral("Race") + kind);
}

void TFeedProcessor::ChooseLayoutTemplate()
{
    TTrackData& t = LiveTrackData;
    t.IsOval = t.Venue == QLatin1String("I") || t.Venue == QLatin1String("O");
    loadTypedTemplate();
}

void TFeedProcessor::ProcessInput()
{
    if (ProcessingInput)
        return;
    ProcessingInput = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release {ProcessingInput};
    ++PassCount;

    TSessionInfo& s = LiveSessionInfo;
    TTrackData& t = LiveTrackData;
    QString runType = s.RunType;
    QString trackStatus = s.TrackStatus;
    const bool oval = t.IsOval;
    QString trackText = t.TrackRecordText;
    int32_t sectionSum = t.LSections + t.SSections + t.SPSections;
    bool ordersChanged = false;
    const QString trackStatusAtStart = s.TrackStatus;
    const uint64_t bestSectionsAtStart = SessionBestSectionsVersion();

    int status = -1;
    // A record that starts another session waits unread until that session
    // has begun; a joined qualifying reads it into the session it joins.
    bool stopAtNewSession = true;
    // The live session begun in this pass whose log follows once its first
    // record is read: that record, and the old session's names for the parts
    // the new one lacks until later records.
    QByteArray logFrom;
    QString logEvent;
    QString logTrack;
    QString logRun;
    auto openNewLog = [&] {
        TSessionInfo names = s;
        for (auto [part, old] : {std::pair {&TSessionInfo::EventName, &logEvent},
                                 std::pair {&TSessionInfo::TrackName, &logTrack},
                                 std::pair {&TSessionInfo::RunName, &logRun}}) {
            if ((names.*part).isEmpty())
                names.*part = *old;
        }
        TInputThread::NewSessionFromInput(m_thread, logFrom, names);
        logFrom.clear();
    };
    for (;;) {
        bool feedText = false;
        {
            QMutexLocker lock(&InputLock);
            feedText = !InputBuffer.readingPutBack();
            status = m_gear.ProcessRecord(InputBuffer, stopAtNewSession);
        }
        stopAtNewSession = true;
        if (m_gear.LastCallFailed()) {
            status = -1;
            m_windows->SetCaption(QStringLiteral("Error in ProcessInput"));
        }

        // A record that brings a new session code, nothing of it read yet.
        if (status == stNewSession) {
            const TDecoderNote note = m_gear.Note;
            // Only qualifying after qualifying is combined: a practice before it is a session of its own.
            if (m_windows->CombineQSessions() && note.NewRunType == QLatin1String("Q") && runType == QLatin1String("Q")) {
                // Qualifying sessions are combined: only ranks and crossing state start again.
                for (TCompetitorInfo& c : LiveCompetitors) {
                    c.Rank = 0;
                    c.LineCrossingTime = -1;
                    c.PrevLineCrossingTime = -1;
                    c.Telemetry.LastLine.clear();
                    c.Telemetry.TimeLineIndex = -1;
                }
                Scoreboards[0].setLength(0);
                // Its flag times count from its own start, as its elapsed time does.
                RestartSessionClock();
                m_changes.add(dcFlags);
                stopAtNewSession = false;
                continue;
            }
            if (m_windows->ReplayFileLoaded()) {
                m_windows->PauseReplay();
                m_windows->PrepareNewSessionPrompt();
                const bool clear = m_windows->IgnoreNewSessionPrompt()
                    || m_windows->ConfirmNewSession(note.NewSessionCode, s.SessionCode);
                if (!clear) {
                    // The shown session stays as it was: the record and what followed it go.
                    {
                        QMutexLocker lock(&InputLock);
                        InputBuffer.clear();
                    }
                    ++NewSessionsDeclined;
                    m_windows->RestoreAfterNewSessionPrompt(false);
                    return;
                }
                Announce(QStringLiteral("Clear Data - New Session found. ") + NowText());
                ClearData(true);
                m_windows->ResumeReplay();
                m_windows->RestoreAfterNewSessionPrompt(true);
            } else {
                if (m_thread) {
                    logFrom = note.NewSessionRecord;
                    logEvent = s.EventName;
                    logTrack = s.TrackName;
                    logRun = s.RunName;
                }
                Announce(QStringLiteral("Clear Data - New Session found. ") + NowText());
                ClearData(true);
            }
            StartOver(trackStatus, trackText, sectionSum);
            continue;
        }
        // The new session's first record is read: its log begins with it.
        if (!logFrom.isEmpty() && feedText)
            openNewLog();

        t.IsOval = t.Venue == QLatin1String("I") || t.Venue == QLatin1String("O");

        // Automatic layout template by session type and track kind.
        if ((!s.RunType.isEmpty() && s.RunType != runType) || t.IsOval != oval)
            loadTypedTemplate();

        // After almost every record this is the same text: nothing to count up and down.
        if (!runType.isSharedWith(s.RunType))
            runType = s.RunType;

        // A changed track definition.
        const int32_t sum = t.LSections + t.SSections + t.SPSections;
        if (t.TrackRecordText != trackText && !s.EventName.isEmpty() && (sum != sectionSum || !t.SectionTimesValid)) {
            if (UpdateTrackDefinition()) {
                trackText = t.TrackRecordText;
                sectionSum = t.LSections + t.SSections + t.SPSections;
                m_changes.addTrack(tcRedraw);
            } else {
                status = -1;
                m_windows->SetCaption(QStringLiteral("Error in UpdateTrackDefintion"));
            }
            // Scoreboards rebuild their tables, the track editor refills its page.
            m_changes.addTrack(tcDefinition);
            m_windows->RefreshTrackEditor();
        }

        if (s.TrackStatus.startsWith(QLatin1Char('G')) || s.TrackStatus.startsWith(QLatin1Char('Y')))
            UnsavedSession = true;

        // A session that finished: the track went cold.
        if (WentCold(trackStatus, s.TrackStatus)) {
            SessionFinishedLine(trackStatus);
            trackStatus = s.TrackStatus;
            CloseSession(false, m_thread);
        }

        ReactToStatus(status, ordersChanged);

        qsizetype waiting = 0;
        {
            QMutexLocker lock(&InputLock);
            waiting = InputBuffer.size();
        }
        if (waiting < 5 || status == -1)
            break;
    }

    // The pass ended before the record was read (it cannot be read yet): the
    // new session's log still begins with it.
    if (!logFrom.isEmpty())
        openNewLog();
    ProcessingInput = false;

    if (ordersChanged && (m_gear.Filter(TTimeGear::fsOverall) || m_gear.Filter(TTimeGear::fsQualifying))
        && m_windows->SortByQRank()) {
        TArrayOfScoreboard order = Scoreboards[0];
        for (int32_t p = 0; p < order.length(); ++p) {
            const int32_t idx = order[p].CompetitorIndex;
            if (!LiveCompetitors.isValidIndex(idx))
                continue;
            TCompetitorInfo& c = LiveCompetitors[idx];
            if (c.QualifyingRank > 0)
                c.OverallRank = c.QualifyingRank;
            if (c.QualifyingRank >= 0 && c.QualifyingRank <= kMaxOrderPosition) {
                if (Scoreboards[1].length() < c.QualifyingRank + 1)
                    Scoreboards[1].setLength(c.QualifyingRank + 1);
                Scoreboards[1][c.QualifyingRank] = TScoreboard {idx, c.Laps};
            }
        }
    }
    const TDisplayChanges decoded = std::exchange(m_gear.Changes, {});
    if (decoded.has(dcLaps)) {
        if (m_windows->CalculateQRollingLapAverage() && s.RunType != QLatin1String("Q") && s.RunType != QLatin1String("R")
            && t.IsOval)
            RecalcQRollingAverages();
        m_changes.add(dcLaps);
    }
    if (decoded.has(dcTelemetry))
        m_changes.add(dcTelemetry);
    if (!ReplayFullSpeed()) {
        if (decoded.has(dcBestLaps))
            m_changes.add(dcBestLaps);
        if (SessionBestSectionsVersion() != bestSectionsAtStart)
            m_changes.add(dcBestSections);
    }
    if (ordersChanged)
        m_changes.add(dcOrders);
    if (s.TrackStatus != trackStatusAtStart)
        m_changes.add(dcFlags);
    flushChanges();
    m_windows->ShowInCount(m_gear.InCount);
    if (!LastErrorText.isEmpty()) {
        m_windows->SetCaption(LastErrorText);
        LastErrorText.clear();
    }
}

void TFeedProcessor::StartOver(QString& trackStatus, QString& trackText, int32_t& sectionSum)
{
    // The pass goes on from the cleared session: its emptied track is no new
    // definition to follow, and its emptied flag no finish. The run type
    // stays: the new session's template follows from it.
    const TSessionInfo& s = LiveSessionInfo;
    const TTrackData& t = LiveTrackData;
    trackStatus = s.TrackStatus;
    trackText = t.TrackRecordText;
    sectionSum = t.LSections + t.SSections + t.SPSections;
}

void TFeedProcessor::ReactToStatus(int status, bool& ordersChanged)
{
    TSessionInfo& s = LiveSessionInfo;
    if (status == stTrackOrder) {
        UpdateTrackOrder(m_windows->MergePitLane());
        RefreshRunningOrder();
        ordersChanged = true;
    } else if (status == stAnnouncement) {
        const TDecoderNote& note = m_gear.Note;
        const QString& text = note.AnnouncementText;
        if (!text.isEmpty() && !AnnouncementList.contains(note.Announcement) && !text.contains(QLatin1String("TEMP:"))
            && !text.startsWith(QLatin1Char('*'))) {
            const QString upper = note.Announcement.toUpper();
            if (upper.contains(QLatin1String("PITS ARE OPEN")))
                s.PitLaneStatus = u'O';
            else if (upper.contains(QLatin1String("PITS ARE CLOSED")))
                s.PitLaneStatus = u'C';
            Announce(note.Announcement);
            // The announcement text of the main window and the map show the feed's latest.
            m_changes.LatestFeedAnnouncement = note.Announcement;
        }
    } else if (status == stWeather) {
        m_changes.addTrack(tcRedraw);
    } else if (status == stControlLines) {
        const TDecoderNote& note = m_gear.Note;
        if (s.TrackStatus != QLatin1String("COLD") && !TrackMapFileName.contains(QLatin1String("_PQ"))
            && !note.ControlLine.isEmpty() && !note.PitControlLine.isEmpty()) {
            m_changes.addTrack(tcValidate);
            m_changes.ControlLine = note.ControlLine;
            m_changes.PitControlLine = note.PitControlLine;
            if (m_windows->ResetOnNewSession())
                m_windows->SetLiveSectionsColumns(12);
            FixMapRequested = true;
        }
    } else if (status == stCarChanged) {
        if (ReplayFullSpeed())
            return;
        if (LiveCompetitors.isValidIndex(m_gear.Note.Car))
            m_changes.addCar(LiveCompetitors[m_gear.Note.Car].CarNo);
        ordersChanged = true;
    } else if (status == stCrossing) {
        if (ReplayFullSpeed())
            return;
        const int32_t n = m_gear.Note.Car;
        if (!LiveCompetitors.isValidIndex(n))
            return;
        TCompetitorInfo& c = LiveCompetitors[n];
        if (c.Telemetry.LastLine == PitInLine) {
            m_windows->RecordCrossing(c);
            m_changes.addCrossing(n, false);
        } else if (c.Telemetry.LastLine == BlendLine) {
            m_windows->RecordBlendedCrossing(c);
            m_changes.addCrossing(n, true);
        }
        m_changes.addCar(c.CarNo);
        RefreshRunningOrder();
        m_changes.add(dcOrders);
    }
}

void TFeedProcessor::StatusTimer()
{
    const double now = DateTimeNow();
    for (TCompetitorInfo& c : LiveCompetitors) {
        if (c.Telemetry.HasData && (now - c.Telemetry.ReceivedAt) * 86400.0 > 30.0)
            c.Telemetry.HasData = false;
    }
    qsizetype waiting = 0;
    {
        QMutexLocker lock(&InputLock);
        // Far behind: telemetry goes, every timing record stays.
        if (InputBuffer.size() > TTimeGear::TelemetryBackPressure)
            InputBuffer.dropTelemetryLines();
        waiting = InputBuffer.size();
    }
    m_windows->ShowBufferLength(waiting);
    if (FixMapRequested) {
        FixMapRequested = false;
        m_changes.addTrack(tcFit);
        flushChanges();
    }
}

void TFeedProcessor::ClearData(bool withMap)
{
    if (DisplayBusy)
        QThread::msleep(100);
    DisplayBusy = true;
    const bool wasProcessing = ProcessingInput;
    ProcessingInput = true;

    Scoreboards[6].setLength(0);
    Scoreboards[7].setLength(0);
    ClearSessionData();
    ForgetFastestLaps();
    LineCrossings.reset();
    InitSessionInfo();
    LiveSessionInfo.FlagStartTime = 0;
    LiveSessionInfo.Values.reset();
    LapOrder.reset();
    // The new session's first flag starts a period of its own.
    FlagList.reset();
    OptimalLap.LapTime = 0;
    OptimalLap.Sections.reset();
    DefaultLap.LapTime = 0;
    DefaultLap.Sections.reset();

    m_changes.add(dcSessionCleared);
    // Cleared windows forget what they showed; the maps load their track file again.
    if (withMap)
        m_changes.addTrack(tcReloadMap);
    // The previous session's file is kept under a dated name, not emptied.
    RenewSessionDatabase(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".abs"));
    TelemetryLogs.reset();

    TTrackData& t = LiveTrackData;
    t.Sections.reset();
    t.ExtraSections.reset();
    t.TimeLines.reset();
    t.SpareSections1.reset();
    t.SpareSections2.reset();
    t.SpareSections3.reset();
    t.TrackRecordText.clear();
    t.TimelineRecordText.clear();
    t.SectionCount = 0;
    t.LSections = 0;
    t.SPSections = 0;
    m_gear.LastTrackRecord.clear();
    m_gear.LastTimelineRecord.clear();

    OwnCar.Laps = 0;
    OwnCarIndex = -1;
    AnnouncementList.clear();

    ProcessingInput = wasProcessing;
    DisplayBusy = false;
    LapDetails.reset();
    // Told at once, within a pass too: the windows forget the old session (and
    // the primary map loads its track file again) before the new one's records.
    flushChanges();
}

void TFeedProcessor::NewSessionFound()
{
    if (m_thread)
        TInputThread::NewSession(m_thread);
    Announce(QStringLiteral("Clear Data - New Session found. ") + NowText());
    flushChanges();
}

int TFeedProcessor::InjectLine(const QString& text)
{
    const bool track = m_gear.Filter(TTimeGear::fsTrack);
    m_gear.SetFilter(TTimeGear::fsTrack, true);
    TFeedBuffer buffer;
    buffer.append(StringToAnsi(text + QStringLiteral("\r\n")));
    const int status = m_gear.ProcessRecord(buffer);
    m_gear.SetFilter(TTimeGear::fsTrack, track);
    return status;
}

bool TFeedProcessor::UpdateTrackDefinition()
{
    TSessionInfo& s = LiveSessionInfo;
    TTrackData& t = LiveTrackData;
    if (t.CustomDefined)
        return true;
    if (s.SessionCode.isEmpty() && s.Series != QLatin1String("Series"))
        s.SessionCode = s.Series + QLatin1Char('_') + s.RunName;
    const int columns = 2 * t.SectionCount + 12;
    if (!s.SessionCode.isEmpty() && s.SessionCode != QLatin1String("new") && t.LSections + t.SPSections > 0
        && m_windows->LiveSectionsColumns() != columns) {
        m_windows->SetLiveSectionsColumns(columns);
        if (m_windows->MapExists()) {
            const bool pq = TrackMapFileName.contains(QLatin1String("_PQ"));
            bool changed = false;
            if (GetTimeLineIndex(t.ControlLine, false) < 0 && !pq) {
                m_windows->SetCaption(QStringLiteral("Warning: SF Track line (") + t.ControlLine
                                      + QStringLiteral(") not found, changing to default SF. Please check SF settings."));
                t.ControlLine = QStringLiteral("SF");
                t.StartLine = QStringLiteral("SF");
                changed = true;
            }
            if (GetTimeLineIndex(t.PitControlLine, false) < 0 && !pq) {
                m_windows->SetCaption(QStringLiteral("Warning: SF Pit line (") + t.PitControlLine
                                      + QStringLiteral(") not found, changing to default SFP. Please check SFP settings."));
                t.PitControlLine = QStringLiteral("SFP");
                if (GetTimeLineIndex(t.PitControlLine, false) < 0)
                    t.PitControlLine = t.ControlLine;
                changed = true;
            }
            if (changed) {
                UpdateSectionTimes(true);
                // The map keeps the new lines in its track file; the track editor refills.
                m_changes.addTrack(tcSaveTrackIni | tcDefinition);
            }
        }
        if (m_windows->ResetOnNewSession())
            m_windows->SetLiveSectionsColumns(std::max(12, 2 * t.SectionCount + 12));
        m_windows->SetCaption(TFeedLogIdentity::Title() + QStringLiteral(" - Lapvane ") + t.Venue + QLatin1Char(' ')
                              + s.RunName + QStringLiteral(" (") + s.SessionCode + QLatin1Char(')'));
    }
    if (!t.SectionTimesValid)
        StoreTrackInfo(); // a failure is not followed up: the next change stores it again
    FixMapRequested = true;
    return true;
}

void TFeedProcessor::RefreshRunningOrder()
{
    if (m_windows->RunningOrderUpdatesOnEvents() && !m_windows->BuildRunningOrder())
        m_windows->SetCaption(QStringLiteral("Error updating field"));
    LiveSessionInfo.LastRunningCarIndex = FindLastRunningCar();
}

void TFeedProcessor::RecalcQRollingAverages()
{
    if (LiveSessionInfo.QLaps < 2)
        LiveSessionInfo.QLaps = 2;
    for (TCompetitorInfo& c : LiveCompetitors)
        CalcQualifyingRun(c, 0);
    UpdateQualifyingOrder();
}

void TFeedProcessor::NewTrack()
{
    LiveTrackData.TrackRecordText = QStringLiteral("X");
    LiveTrackData.TimelineRecordText.clear();
}

void TFeedProcessor::UnstickCars()
{
    for (TCompetitorInfo& c : LiveCompetitors)
        c.Telemetry.LastCrossingTime = 0;
    for (TTimeLine& line : LiveTrackData.TimeLines)
        line.LastCrossingElapsed = 0;
    if (!m_processTimer->isActive())
        m_processTimer->start(125);
}

void TFeedProcessor::Reset()
{
    ProcessingInput = false;
    DisplayBusy = false;
}
