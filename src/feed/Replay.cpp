#include "feed/Replay.h"

#include "feed/FastestLaps.h"
#include "feed/FeedBuffer.h"
#include "feed/FeedProcessor.h"
#include "feed/FeedRecords.h"
#include "feed/InputThread.h"
#include "feed/RelayServer.h"
#include "feed/TimeGear.h"
#include "model/Globals.h"
#include "model/SectionBests.h"
#include "model/SessionCopy.h"
#include "model/SessionDatabase.h"
#include "model/SessionPack.h"
#include "platform/BackgroundThread.h"
#include "platform/Database.h"
#include "platform/Zip.h"
#include "util/DateTime.h"
#include "util/IniFile.h"
#include "util/TimeFormat.h"

#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <utility>

namespace {

const QString kSection = QStringLiteral("Playback");

// The file is read in pieces of this size.
constexpr qsizetype kChunk = 1 << 20;
// A "line" without a line end longer than this is handed on in pieces.
constexpr qsizetype kMaxLine = 1 << 20;
// How long one step may hold the user-interface thread before it returns to
// the event loop, by speed: at every speed the window repaints and answers
// a key (Pause, Close File, Exit) within a tenth of a second.
constexpr int kSliceMs = 16;
constexpr int kFastSliceMs = 40;
constexpr int kUnpacedSliceMs = 40;
constexpr int kJumpSliceMs = 40;
// A row queued to a full database writer's queue waits until the writer has
// emptied half of it, which on a slow disk holds the window for seconds: a
// step stops once a queue is this full, and the next one starts once the
// writers have caught up to the lower share, looking again after the wait.
constexpr double kQueueFillToStop = 0.4;
constexpr double kQueueFillToStart = 0.2;
constexpr int kWritersWaitMs = 5;
// The unpaced speed.
constexpr double kUnpaced = 99;

QString Clock(qint64 ms)
{
    return QTime::fromMSecsSinceStartOfDay(int(((ms % 86400000) + 86400000) % 86400000))
        .toString(QStringLiteral("H:mm:ss.zzz"));
}

bool EndsWithNoCase(const QString& name, QLatin1String suffix)
{
    return name.endsWith(suffix, Qt::CaseInsensitive);
}

} // namespace

// The session as it stood before a line of the file, to be put back whole:
// packed (and deflated on a thread of its own), or as a whole copy.
struct TReplay::TKeyFrame {
    qint64 Position = 0;  // of the line fed next
    qint64 LinesFed = 0;
    double MaxElapsed = -1;
    int64_t MaxTODTicks = -1;
    int32_t TimeResolution = 0;
    TPackedSession Packed;
    std::future<void> Deflating;
    std::unique_ptr<TModelState> State;  // the plain frame
    TTimeGear Gear;
    QStringList Announcements;
    bool UnsavedSession = false;
    QByteArray Input;  // read but not yet decoded
    QHash<QString, QString> LineLastCars;
    std::shared_ptr<const TFastestLapOrders> FastestOrders;

    ~TKeyFrame() { Settle(); }
    // The deflating thread is done with the packed session.
    void Settle()
    {
        if (Deflating.valid())
            Deflating.get();
    }
    qint64 HeldBytes()
    {
        Settle();
        return Packed.HeldBytes();
    }
};

TReplay::TReplay(TFeedProcessor& processor, QObject* parent)
    : QObject(parent), m_processor(processor), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_state == State::Playing)
            Step();
        else if (m_state == State::Jumping)
            JumpStep();
    });
}

TReplay::~TReplay()
{
    m_leftSession.reset();
    if (m_freeing.joinable())
        m_freeing.join();
}

void TReplay::LoadSettings(const lv::IniFile& ini)
{
    SetSpeed(ini.readFloat(kSection, QStringLiteral("Speed"), 1.0));
    PlaybackPath = ini.readString(kSection, QStringLiteral("Path"), QString());
    if (PlaybackPath.isEmpty() || !QFileInfo(PlaybackPath).isDir())
        PlaybackPath = ProgramFolder;
}

void TReplay::SaveSettings(lv::IniFile& ini) const
{
    ini.writeFloat(kSection, QStringLiteral("Speed"), m_speed);
    ini.writeString(kSection, QStringLiteral("Path"), PlaybackPath);
}

void TReplay::SetState(State state)
{
    if (m_state == state)
        return;
    // At full speed the processing loop leaves out the running order after
    // each crossing; it is brought up to date once the run stops.
    auto unpaced = [this] { return m_state == State::Jumping || (m_state == State::Playing && m_speed == kUnpaced); };
    const bool catchUp = unpaced();
    const bool jumpEnds = m_state == State::Jumping;
    m_state = state;
    if (jumpEnds && m_leftSession)
        FreeApart(std::move(m_leftSession));
    // No frame is taken while the run stands: its room goes.
    if (state != State::Jumping && state != State::Playing)
        ReleaseRawRoom();
    if (catchUp && !unpaced()) {
        m_processor.RefreshRunningOrder();
        // Lines decoded from here on follow that rebuild, which a run straight
        // through the file would not have made: no frame is taken of them.
        m_framesExact = false;
    }
    Q_EMIT StateChanged(state);
}

TReplay::OpenResult TReplay::Open(const QString& path)
{
    QString chosen = path;
    if (path.endsWith(QLatin1String(".zip"))) {
        const QString folder = QFileInfo(path).absolutePath();
        QList<lv::ZipEntryInfo> entries;
        QString error;
        if (!lv::listZipEntries(path, entries, &error)) {
            Q_EMIT Message(QStringLiteral("Unable to open file:") + path);
            return OpenResult::Failed;
        }
        QString entry;
        for (const QLatin1String mask : {QLatin1String(".log"), QLatin1String(".txt")}) {
            for (const lv::ZipEntryInfo& e : entries) {
                if (!e.isDirectory && EndsWithNoCase(e.name, mask)) {
                    entry = e.name;
                    break;
                }
            }
            if (!entry.isEmpty())
                break;
        }
        // An entry that would leave the folder refuses the whole archive.
        if (!lv::ExtractUpdateArchive(path, folder, &error)) {
            Q_EMIT Message(QStringLiteral("Unable to open file:") + path + QStringLiteral(" (") + error
                           + QLatin1Char(')'));
            return OpenResult::Failed;
        }
        if (entry.isEmpty())
            return OpenResult::NoReplayEntry;
        chosen = folder + QLatin1Char('/') + entry;
    }
    PlaybackPath = QFileInfo(chosen).absolutePath();

    if (IsOpen()) {
        m_timer->stop();
        CloseFile();
        LogToDatabase = true;
        SetState(State::NoFile);
    }
    // Reading a database in use by a descriptor of ours would drop SQLite's locks on it.
    if (lv::isOpenDatabaseFile(chosen)) {
        Q_EMIT Message(QStringLiteral("Unable to open file:") + chosen + QStringLiteral(" (")
                       + lv::openDatabaseFileText(chosen) + QLatin1Char(')'));
        return OpenResult::Failed;
    }
    m_file.setFileName(chosen);
    if (!m_file.open(QIODevice::ReadOnly)) {
        Q_EMIT Message(QStringLiteral("Unable to open file:") + chosen);
        return OpenResult::Failed;
    }
    m_fileName = chosen;
    ReplayStartTime = 0;
    m_chunk.clear();
    m_chunkPos = 0;
    m_eof = false;
    m_linesFed = 0;
    m_fileSize = m_file.size();
    // K frames, the last a third of a spacing before the end: K + 1/3 spacings.
    m_frameSpacing = std::max<qint64>(1, m_fileSize * 3 / (3 * qint64(std::max(1, KeyFramesPerFile)) + 1));
    m_framesExact = true;
    m_maxElapsed = -1;
    m_maxTODTicks = -1;
    SetState(State::Paused);
    // The replayed lines are the only input while a file is open.
    if (m_thread && !m_thread->IsSuspended())
        m_thread->Suspend();
    return OpenResult::Opened;
}

void TReplay::CloseFile()
{
    DropKeyFrames();
    m_file.close();
    m_chunk.clear();
    m_chunkPos = 0;
    m_eof = false;
}

void TReplay::Close()
{
    if (!IsOpen())
        return;
    m_timer->stop();
    CloseFile();
    LogToDatabase = true;
    SetState(State::NoFile);
    Q_EMIT MapReplaySpeed(1);
}

void TReplay::SetSpeed(double speed)
{
    m_speed = (std::isfinite(speed) && speed > 0) ? speed : 1;
    if (m_state == State::Playing)
        Q_EMIT MapReplaySpeed(m_speed);
}

bool TReplay::SetSpeedText(const QString& text)
{
    bool ok = false;
    double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        return false;
    SetSpeed(value);
    return true;
}

QString TReplay::SpeedCaption() const
{
    return QStringLiteral("Speed [") + QLocale().toString(m_speed, 'g', 15) + QStringLiteral("x]");
}

QString TReplay::PlayCaption() const
{
    return m_state == State::Playing ? QStringLiteral("&Pause") : QStringLiteral("Play");
}

qint64 TReplay::Position() const
{
    if (!m_file.isOpen())
        return 0;
    return m_file.pos() - (m_chunk.size() - m_chunkPos);
}

qint64 TReplay::FileSize() const
{
    return m_file.isOpen() ? m_file.size() : 0;
}

bool TReplay::AtEnd() const
{
    return !m_file.isOpen() || (m_chunkPos >= m_chunk.size() && m_file.atEnd());
}

bool TReplay::AtFullSpeed() const
{
    return m_state == State::Jumping || (IsOpen() && m_speed == kUnpaced);
}

QString TReplay::MenuCaption() const
{
    if (!IsOpen())
        return QStringLiteral("Replay");
    const qint64 size = FileSize();
    const qint64 pos = Position();
    const qint64 percent = size > 0 ? qRound64(100.0 * double(pos) / double(size)) : 0;
    return QStringLiteral("Replay (") + QString::number(pos) + QLatin1Char('/') + QString::number(size)
        + QStringLiteral(" - ") + QString::number(percent) + QStringLiteral("%)");
}

QString TReplay::WindowCaption(const QString& applicationTitle, bool replay)
{
    return (replay ? QStringLiteral("[Replay] ") : QString()) + applicationTitle + QStringLiteral(" - Lapvane ")
        + LiveTrackData.Venue + QLatin1Char(' ') + LiveSessionInfo.RunName + QStringLiteral(" (")
        + LiveSessionInfo.SessionCode + QLatin1Char(')');
}

void TReplay::TogglePlay()
{
    if (m_state == State::Playing)
        Pause();
    else
        Play();
}

void TReplay::Play()
{
    if (m_state != State::Paused)
        return;
    // "$X" paces when heartbeats are filtered out and series heartbeats are on.
    m_pacingKey = "$H";
    if (TimeGear && !TimeGear->Filter(TTimeGear::fsHeartbeat) && TimeGear->Filter(TTimeGear::fsSeriesHeartbeat))
        m_pacingKey = "$X";
    LogToDatabase = !DisableDB;
    if (ReplayStartTime <= 0)
        ReplayStartTime = DateTimeNow();
    m_pacing.start();
    m_restartPacing = false;
    if (m_thread && !m_thread->IsSuspended())
        m_thread->Suspend();
    SetState(State::Playing);
    Q_EMIT MapReplaySpeed(m_speed);
    m_timer->start(0);
}

void TReplay::Pause()
{
    if (m_state != State::Playing)
        return;
    m_timer->stop();
    SetState(State::Paused);
    Q_EMIT MapReplaySpeed(1);
}

bool TReplay::ReadLine(QByteArray& line)
{
    line.resize(0);
    for (;;) {
        if (m_chunkPos >= m_chunk.size()) {
            if (m_eof)
                return !line.isEmpty();
            m_chunk.resize(kChunk);
            const qint64 got = m_file.read(m_chunk.data(), kChunk);
            m_chunk.resize(got > 0 ? qsizetype(got) : 0);
            m_chunkPos = 0;
            if (m_chunk.isEmpty()) {
                m_eof = true;
                return !line.isEmpty();
            }
        }
        const char* p = m_chunk.constData() + m_chunkPos;
        const qsizetype n = m_chunk.size() - m_chunkPos;
        const void* nl = std::memchr(p, '\n', size_t(n));
        if (nl) {
            const qsizetype len = static_cast<const char*>(nl) - p;
            line.append(p, len);
            m_chunkPos += len + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            return true;
        }
        line.append(p, n);
        m_chunkPos = m_chunk.size();
        if (line.size() > kMaxLine)
            return true;
    }
}

bool TReplay::NextLine(QByteArrayView& line, bool& endsWithCrLf)
{
    // A line that lies whole in the piece read is handed on in place.
    if (m_chunkPos < m_chunk.size()) {
        const char* p = m_chunk.constData() + m_chunkPos;
        const qsizetype n = m_chunk.size() - m_chunkPos;
        if (const void* nl = std::memchr(p, '\n', size_t(n))) {
            qsizetype len = static_cast<const char*>(nl) - p;
            m_chunkPos += len + 1;
            endsWithCrLf = len > 0 && p[len - 1] == '\r';
            line = QByteArrayView(p, endsWithCrLf ? len + 1 : len);
            return true;
        }
    }
    endsWithCrLf = false;
    if (!ReadLine(m_line))
        return false;
    line = m_line;
    return true;
}

void TReplay::FeedLine(QByteArrayView line, bool endsWithCrLf)
{
    {
        QMutexLocker lock(&InputLock);
        if (endsWithCrLf) {
            InputBuffer.append(line);
        } else {
            InputBuffer.append(line);
            InputBuffer.append(QByteArrayView("\r\n", 2));
        }
    }
    ++m_linesFed;
    m_processor.ProcessInput();
}

void TReplay::Feed(const QByteArray& line, bool relay)
{
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(line);
    }
    ++m_linesFed;
    // Relayed once read: a line that brings another session reaches the
    // relay's clients only after the user has let it clear the session shown,
    // and never when the user kept that session.
    const qint64 declined = m_processor.NewSessionsDeclined;
    m_processor.ProcessInput();
    if (relay && m_relay && m_processor.NewSessionsDeclined == declined)
        m_relay->RelayLines(line);
}

bool TReplay::TestStopPoints(QString& message, const QElapsedTimer& since)
{
    const TSessionInfo& s = LiveSessionInfo;
    // Every line asks and hardly any stops: the time text is made for the message only.
    auto d = [&since] { return Clock(since.elapsed()); };
    if (ReplayStopLap >= 0 && ReplayStopLap == s.LeaderLap) {
        message = QStringLiteral("Replay paused on Lap ") + QString::number(ReplayStopLap) + QStringLiteral(". ") + d()
            + QLatin1Char('.');
        ReplayStopLap = -1;
        return true;
    }
    if (ReplayStopElapsed >= 0 && s.ElapsedSeconds >= ReplayStopElapsed) {
        message = QStringLiteral("Replay paused at ") + FormatTimeValue(true, 0, ReplayStopElapsed)
            + QStringLiteral(". ") + d() + QLatin1Char('.');
        ReplayStopElapsed = -1;
        return true;
    }
    if (!ReplayStopFlag.isEmpty() && !s.TrackStatus.isEmpty()) {
        const bool oneLetter = ReplayStopFlag.size() == 1
            && ReplayStopFlag.compare(s.TrackStatus.left(1), Qt::CaseInsensitive) == 0;
        if (oneLetter || ReplayStopFlag.compare(s.TrackStatus, Qt::CaseInsensitive) == 0) {
            message = QStringLiteral("Replay paused at Flag=") + ReplayStopFlag + QStringLiteral(". ") + d()
                + QLatin1Char('.');
            ReplayStopFlag.clear();
            return true;
        }
    }
    if (ReplayStopTimeOfDay >= 0
        && s.TODTicks >= int64_t(ReplayStopTimeOfDay) * 1000 * int64_t(s.TimeResolution)) {
        message = QStringLiteral("Replay paused at ") + FormatTimeValue(true, 0, ReplayStopTimeOfDay)
            + QStringLiteral(". ") + d() + QLatin1Char('.');
        ReplayStopTimeOfDay = -1;
        return true;
    }
    return false;
}

bool TReplay::WaitForWriters()
{
    if (SessionWritersQueueFill() < kQueueFillToStart)
        return false;
    m_timer->start(kWritersWaitMs);
    return true;
}

void TReplay::Step()
{
    if (m_state != State::Playing || WaitForWriters())
        return;
    if (m_restartPacing) {
        m_restartPacing = false;
        m_pacing.start();
    }
    const double s = m_speed;
    const int budget = s >= kUnpaced ? kUnpacedSliceMs : (s >= 40 ? kFastSliceMs : kSliceMs);
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        BeforeLine();
        if (!ReadLine(m_line)) {
            FinishAtEnd();
            return;
        }
        m_line.append("\r\n");
        Feed(m_line, true);
        // The processing loop may have paused or closed the replay.
        if (m_state != State::Playing)
            return;
        AfterLine();
        QString message;
        if (TestStopPoints(message, m_pacing)) {
            Pause();
            Q_EMIT Message(message);
            return;
        }

        const qint64 t = m_pacing.elapsed();
        if ((s >= 50 && t <= 5000) || (s >= 40 && t <= 1000)) {
            // On at once.
        } else if (s >= 40) {
            m_pacing.start();
        } else if (s > 20) {
            // Unpaced; the slice budget returns to the event loop.
        } else {
            bool pacingPoint = s < 20 && m_line.contains(m_pacingKey);
            if (!pacingPoint) {
                // Input the processing loop could not take (it is paused) paces too.
                QMutexLocker lock(&InputLock);
                pacingPoint = InputBuffer.size() > 32000;
            }
            if (pacingPoint) {
                // A pacing point: one pacing interval takes 1000 / speed ms.
                const qint64 n = qint64((1000.0 - double(t)) / s / 10.0);
                if (n > 0) {
                    m_restartPacing = true;
                    m_timer->start(int(std::min<qint64>(n * 10, 1000000)));
                    return;
                }
                m_pacing.start();
            }
        }
        if (slice.elapsed() >= budget || SessionWritersQueueFill() >= kQueueFillToStop) {
            m_timer->start(0);
            return;
        }
    }
}

void TReplay::FinishAtEnd()
{
    CloseFile();
    LogToDatabase = true;
    SetState(State::NoFile);
    Q_EMIT MapReplaySpeed(1);
    const double seconds = (DateTimeNow() - ReplayStartTime) * 86400.0;
    Q_EMIT Message(QStringLiteral("Replay took: ") + FormatTimeValue(true, 0, seconds));
}

QString TReplay::StopPointText() const
{
    QString text;
    if (ReplayStopLap >= 0)
        text = QString::number(ReplayStopLap);
    if (ReplayStopElapsed >= 0)
        text = FormatTimeValue(true, 0, ReplayStopElapsed);
    if (ReplayStopTimeOfDay >= 0)
        text = FormatTimeValue(true, 0, ReplayStopTimeOfDay);
    if (!ReplayStopFlag.isEmpty())
        text = ReplayStopFlag;
    return text;
}

void TReplay::ApplyAnswer(const QString& answer, bool jump)
{
    TSessionInfo& s = LiveSessionInfo;
    static const QLatin1String tod("TOD=");
    const qsizetype at = answer.indexOf(tod);
    if (at >= 0) {
        QString rest = answer;
        rest.remove(at, tod.size());
        ReplayStopTimeOfDay = int32_t(std::lround(ParseTimeTextMs(rest.trimmed()) / 1000.0));
        if (jump)
            s.TODTicks = 0;
    } else if (answer.contains(QLatin1Char(':'))) {
        ReplayStopElapsed = int32_t(std::lround(ParseTimeTextMs(answer.trimmed()) / 1000.0));
        if (jump)
            s.ElapsedSeconds = 0;
    } else if (!answer.isEmpty() && QStringLiteral("CGKRY").contains(answer.at(0))) {
        ReplayStopFlag = answer;
        if (jump)
            s.TrackStatus = QStringLiteral("U");
    } else {
        bool ok = false;
        const int lap = answer.trimmed().toInt(&ok, 10);
        ReplayStopLap = ok ? lap : -1;
    }
}

void TReplay::SetStopPoint(const QString& answer)
{
    ApplyAnswer(answer, false);
}

bool TReplay::JumpTo(const QString& answer)
{
    if (answer.isEmpty() || !IsOpen())
        return false;
    if (m_state == State::Playing)
        Pause();
    ApplyAnswer(answer, true);
    LogToDatabase = !DisableDB;
    m_jumpStart.start();
    m_jumpedFromFrame = false;
    if (TKeyFrame* frame = FrameForJump(!answer.contains(QLatin1String("TOD="))))
        m_jumpedFromFrame = RestoreKeyFrame(*frame);
    SetState(State::Jumping);
    m_timer->start(0);
    return true;
}

void TReplay::BeforeLine()
{
    // A frame holds no rows of the database: one put back while the database
    // is on would leave the rows of the lines read again twice in it.
    // Only the state of an unpaced run straight from the file's start (or from
    // a frame) is that of a jump there: a paced play brings the orders up to
    // date after each crossing.
    if (!AtFullSpeed())
        m_framesExact = false;
    if (!UseKeyFrames || !m_framesExact || LogToDatabase || ReplayStopLap >= 0 || !ReplayStopFlag.isEmpty())
        return;
    // The frames lie evenly over the file's bytes as it was opened, so none
    // is taken only to be dropped again as the file goes on.
    if (!m_frames.empty() && Position() - m_frames.back()->Position < m_frameSpacing)
        return;
    TakeKeyFrame();
}

void TReplay::AfterLine()
{
    m_maxElapsed = std::max(m_maxElapsed, LiveSessionInfo.ElapsedSeconds);
    m_maxTODTicks = std::max(m_maxTODTicks, LiveSessionInfo.TODTicks);
}

void TReplay::TakeKeyFrame()
{
    auto frame = std::make_unique<TKeyFrame>();
    frame->Position = Position();
    frame->LinesFed = m_linesFed;
    frame->MaxElapsed = m_maxElapsed;
    frame->MaxTODTicks = m_maxTODTicks;
    frame->TimeResolution = LiveSessionInfo.TimeResolution;
    // The decoding waits while the session is packed: the cars are packed
    // on several threads, and the lines go on decoding while the frame is deflated.
    // The session grows about as the file is read: the last frame's bytes,
    // scaled to here, size the pieces' room.
    qint64 expected = 0;
    if (!m_frames.empty() && m_frames.back()->Position > 0)
        expected = qint64(double(m_frames.back()->Packed.PackedBytes()) * 1.1 * double(Position())
                          / double(m_frames.back()->Position));
    // While another frame is due before the file's end, this one's raw blocks
    // are kept for it and made ready on the deflating thread: fresh pages
    // cost more than the packing itself. The last frame takes what was made
    // ready and keeps nothing.
    const bool anotherDue = Position() + m_frameSpacing < m_file.size();
    if (PackKeyFrames) {
        if (!m_rawRoom)
            m_rawRoom = std::make_shared<TRawRoom>();
        frame->Packed.KeepRawIn(m_rawRoom);
    }
    const bool packed = PackKeyFrames && frame->Packed.Pack(gModel, expected, std::max(1, QThread::idealThreadCount()));
    const double growth = frame->Position > 0 ? double(frame->Position + m_frameSpacing) / double(frame->Position) : 0;
    std::shared_ptr<TRawRoom> room = anotherDue && growth > 0 ? m_rawRoom : nullptr;
    if (!anotherDue)
        ReleaseRawRoom();
    if (packed) {
        // The deflating yields to the decoding: on two processors it takes
        // the other one, not half of the decoding's.
        const int deflaters = std::min(2, std::max(1, QThread::idealThreadCount() - 1));
        frame->Deflating = std::async(std::launch::async, [packed = &frame->Packed, room, growth, deflaters] {
            lv::YieldToOtherThreads();
            packed->Compress(deflaters);
            if (room)
                room->Prepare(growth);
        });
    } else {
        frame->State = std::make_unique<TModelState>();
        CopySessionState(gModel, *frame->State);
    }
    frame->Gear = m_processor.Gear();
    frame->Announcements = m_processor.AnnouncementList;
    frame->UnsavedSession = m_processor.UnsavedSession;
    frame->LineLastCars = LineLastCarNumbers();
    frame->FastestOrders = KeepFastestLapOrders();
    {
        QMutexLocker lock(&InputLock);
        frame->Input = InputBuffer.toByteArray();
    }
    m_frames.push_back(std::move(frame));
    if (int(m_frames.size()) > MaxKeyFrames) {
        // A file that grew while open: every other frame goes, the file's
        // first stays; the rest are twice as far apart.
        std::vector<std::unique_ptr<TKeyFrame>> kept;
        size_t spread = 0;
        for (auto& f : m_frames) {
            if (spread++ % 2 == 0)
                kept.push_back(std::move(f));
        }
        m_frames = std::move(kept);
        m_frameSpacing *= 2;
    }
}

qint64 TReplay::KeyFrameBytes() const
{
    qint64 bytes = 0;
    for (const auto& frame : m_frames)
        if (!frame->State)
            bytes += frame->HeldBytes() + frame->Input.size() + FastestLapOrderBytes(*frame->FastestOrders);
    return bytes;
}

TReplay::TKeyFrame* TReplay::FrameForJump(bool elapsedAnswer) const
{
    // Any other stop point could fire in the lines a frame skips.
    if (!UseKeyFrames || !DisableDB || m_frames.empty() || ReplayStopLap >= 0 || !ReplayStopFlag.isEmpty()
        || (ReplayStopElapsed >= 0) == (ReplayStopTimeOfDay >= 0) || (ReplayStopElapsed >= 0) != elapsedAnswer)
        return nullptr;
    // A jump over every line from the start stops at the first line that
    // reaches the point: the frames before it are those whose lines never did.
    auto before = [this](double maxElapsed, int64_t maxTODTicks, int32_t resolution) {
        if (ReplayStopElapsed >= 0)
            return maxElapsed < ReplayStopElapsed;
        return maxTODTicks < int64_t(ReplayStopTimeOfDay) * 1000 * int64_t(resolution);
    };
    TKeyFrame* best = nullptr;
    for (const auto& frame : m_frames) {
        if (before(frame->MaxElapsed, frame->MaxTODTicks, frame->TimeResolution))
            best = frame.get();
    }
    if (!best)
        return nullptr;
    // Lines read so far that already reached the point: the jump goes back.
    if (!before(m_maxElapsed, m_maxTODTicks, LiveSessionInfo.TimeResolution))
        return best;
    // Otherwise a frame helps only when it lies past the file's position.
    return best->LinesFed > m_linesFed ? best : nullptr;
}

bool TReplay::RestoreKeyFrame(TKeyFrame& frame)
{
    auto restored = std::make_unique<TModelState>();
    if (frame.State) {
        CopySessionState(*frame.State, *restored);
    } else {
        frame.Settle();
        QString error;
        if (!frame.Packed.Unpack(*restored, &error)) {
            ErrorLog.writeLine(QStringLiteral("Replay key frame not read: ") + error);
            return false;
        }
    }
    // What the model's walks keep about the session that goes is dropped with
    // it: a car of the frame may come to lie where one of it lay.
    ForgetFastestLaps();
    for (const TCompetitorInfo& car : std::as_const(LiveCompetitors))
        ForgetSectionScans(car);
    SwapModelState(*restored);
    // The session that goes is freed on a thread of its own once the jump is
    // over: a long race's is millions of blocks, whose freeing would slow the
    // lines decoded after the frame. Nothing of it is reached from here on.
    if (m_leftSession)
        FreeApart(std::move(m_leftSession));
    m_leftSession = std::move(restored);
    // The decoder's state goes back with the frame, its settings stay as set now.
    TTimeGear& gear = m_processor.Gear();
    TTimeGear settings = gear;
    gear = frame.Gear;
    gear.RecordFilters = settings.RecordFilters;
    gear.FiltersExist = settings.FiltersExist;
    gear.MissCountThreshold = settings.MissCountThreshold;
    gear.MaxTelemSize = settings.MaxTelemSize;
    gear.UseRPXTimes = settings.UseRPXTimes;
    gear.EncryptionKey = settings.EncryptionKey;
    gear.OnCompletedLap = settings.OnCompletedLap;
    m_processor.AnnouncementList = frame.Announcements;
    m_processor.UnsavedSession = frame.UnsavedSession;
    SetLineLastCarNumbers(frame.LineLastCars);
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.clear();
        InputBuffer.append(frame.Input);
    }
    // The cars' fastest laps go on from the orders kept with the frame, as the
    // session it was taken from did.
    PutBackFastestLapOrders(*frame.FastestOrders);

    m_file.seek(frame.Position);
    m_chunk.clear();
    m_chunkPos = 0;
    m_eof = false;
    m_linesFed = frame.LinesFed;
    m_maxElapsed = frame.MaxElapsed;
    m_maxTODTicks = frame.MaxTODTicks;
    m_framesExact = true;
    m_processor.NoteSessionReplaced();
    return true;
}

void TReplay::FreeApart(std::unique_ptr<TModelState> state)
{
    // A session still being freed is waited for by the new thread, not here:
    // a jump right after another would otherwise end only once the session
    // the one before replaced is freed, on a thread that yields to the jump.
    m_freeing = std::thread([held = std::move(state), before = std::move(m_freeing)]() mutable {
        // The lines after a frame decode first.
        lv::YieldToOtherThreads();
        if (before.joinable())
            before.join();
        held.reset();
    });
}

void TReplay::DropKeyFrames()
{
    ReleaseRawRoom();
    m_frames.clear();
}

void TReplay::ReleaseRawRoom()
{
    // Blocks a frame still deflating gives back are freed then.
    if (m_rawRoom)
        m_rawRoom->Release();
    m_rawRoom.reset();
}

void TReplay::JumpStep()
{
    if (m_state != State::Jumping || WaitForWriters())
        return;
    QElapsedTimer slice;
    slice.start();
    QByteArrayView line;
    bool crLf = false;
    for (int count = 1;; ++count) {
        BeforeLine();
        if (!NextLine(line, crLf)) {
            // The file stays open at its end; a Play then ends it at once.
            SetState(State::Paused);
            Q_EMIT Message(QStringLiteral("Jump To Point not found. ") + Clock(m_jumpStart.elapsed())
                           + QLatin1Char('.'));
            return;
        }
        FeedLine(line, crLf);
        if (m_state != State::Jumping)
            return;
        AfterLine();
        QString message;
        if (TestStopPoints(message, m_jumpStart)) {
            SetState(State::Paused);
            Q_EMIT Message(message);
            return;
        }
        // The clock is read every few lines: a line takes microseconds.
        if (count % 16 == 0 && (slice.elapsed() >= kJumpSliceMs || SessionWritersQueueFill() >= kQueueFillToStop)) {
            m_timer->start(0);
            return;
        }
    }
}
