#pragma once
// Replay of logged feed files: a session log (or any text file of feed lines,
// also inside a zip archive) is fed back line by line into the same input
// buffer and processing loop as the live feed, played at a chosen speed, paused
// at a stop point, or fast-forwarded to a point.
//
// The replay is a state machine driven by a timer on the user-interface
// thread: playing, pausing at a stop point and jumping are states, never loops
// that process window events from inside themselves. Each timer step handles a
// short slice of lines (or waits out the pacing of a slow speed) and returns to
// the event loop, whatever the file holds: a step also waits, without holding
// the thread, while the session's database writers are behind. Messages for
// the user (a stop point reached, the end of the file) are signalled and the
// replay is already paused when they are shown.
//
// The main window wires it up: the Replay menu calls the commands, its
// TFeedWindows implementation answers ReplayFileLoaded() with IsOpen(),
// ReplayAtFullSpeed() with AtFullSpeed(), and forwards PauseReplay() and
// ResumeReplay() to Pause() and Play(). After Open() the live connection is
// switched off by the window (the input thread is already suspended here).
//
// Jump To reads through the file without pacing and without relaying, decoding
// every line as a play would, so the model at the point is the one a full
// replay would have reached there; only the waiting is left out.
//
// Key frames: while "Disable DB" keeps the database out of a jump (or an
// unpaced play) that runs on from the file's start or from a frame, the whole
// session (model, decoder state, unread input) is kept apart at the file's
// start and then KeyFramesPerFile times more, evenly over the file's bytes as
// it was opened, the last a third of a spacing before its end: the finish is
// where a replay is most often jumped to, and a jump there then decodes
// little after its frame (a file that grows while open keeps at most MaxKeyFrames:
// every other one is dropped and the spacing doubles). A frame is the session
// packed (TPackedSession, the cars on several threads while the decoding
// waits) and deflated on a thread of its own while the lines go on: a late
// frame of a 24-hour, 60-car race holds about 55 MB. While another frame is
// due, a frame's raw bytes are not freed once deflated but kept in a
// TRawRoom, grown and faulted in on that thread for the next frame's pack,
// which then writes on memory the process holds already; the room goes
// when the run stops and with the last frame. A frame put back
// decodes on as the session it was taken from: the cars' fastest-lap orders
// go with it, and a packed frame's lists keep the room they had. A jump to an
// elapsed time or time of day that the lines read so far have already passed
// puts back the last frame before the point and decodes on from there, and a
// jump ahead starts from the last such frame when it lies past the file's
// position; either ends in the state a jump over every line from the start
// would reach. The session a frame replaces is freed on a thread once the
// jump is over. The frames go with the file (Close File, its end, another
// file) and are taken and used only while no other stop point is set.
//
// Settings, section "Playback": "Speed" (default 1) and "Path" (the folder of
// the last opened file).

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QTimer;
class TFeedProcessor;
class TInputThread;
class TRelayServer;
struct TModelState;
class TRawRoom;
namespace lv {
class IniFile;
}

class TReplay : public QObject {
    Q_OBJECT
public:
    enum class State {
        NoFile,   // no file open: the replay group is disabled
        Paused,   // a file is open, idle or paused ("Play")
        Playing,  // "&Pause"
        Jumping,  // Jump To reads ahead to its point
    };
    enum class OpenResult {
        Opened,
        Failed,         // the message says why; no file is open
        NoReplayEntry,  // a zip without ".log" or ".txt" entry: ask for another file
    };

    explicit TReplay(TFeedProcessor& processor, QObject* parent = nullptr);
    ~TReplay() override;

    void SetRelay(TRelayServer* relay) { m_relay = relay; }
    void SetInputThread(TInputThread* thread) { m_thread = thread; }

    void LoadSettings(const lv::IniFile& ini);
    void SaveSettings(lv::IniFile& ini) const;
    // The folder of the last opened file (ends without a separator).
    QString PlaybackPath;

    // Load File: a ".zip" (exactly that extension) is unpacked into its own
    // folder, refusing the whole archive when an entry would leave it, and its
    // first "*.log" (else "*.txt") entry is opened.
    OpenResult Open(const QString& path);
    // Close File.
    void Close();
    QString FileName() const { return m_fileName; }

    // Play and Pause in one command, as the menu item works.
    void TogglePlay();
    void Play();
    void Pause();

    // Playback speed: never 0 or below (1 is used instead); 99 is unpaced.
    double Speed() const { return m_speed; }
    void SetSpeed(double speed);
    // The speed question's answer (the locale's decimal separator); false and
    // nothing changed when it is no number.
    bool SetSpeedText(const QString& text);
    // "Speed [2.5x]".
    QString SpeedCaption() const;

    // Stop points; -1 (or empty) = none.
    int32_t ReplayStopLap = -1;
    int32_t ReplayStopElapsed = -1;
    int32_t ReplayStopTimeOfDay = -1;
    QString ReplayStopFlag;
    // The default text of the stop-point and jump questions.
    QString StopPointText() const;
    // Play Until: the answer sets exactly one stop point.
    void SetStopPoint(const QString& answer);
    // Jump To: false (nothing changed) for an empty answer. The jump runs in
    // the Jumping state and ends Paused, with a message either way.
    bool JumpTo(const QString& answer);

    // "Disable DB": no database rows while playing or jumping.
    bool DisableDB = false;

    State CurrentState() const { return m_state; }
    bool IsOpen() const { return m_state != State::NoFile; }
    bool AtEnd() const;
    // A file plays unpaced (speed 99) or jumps: the processing loop leaves out
    // its follow-ups of changed cars and crossings. The running order is
    // brought up to date once such a run stops (paused, ended or jumped).
    bool AtFullSpeed() const;
    // "Play" or "&Pause".
    QString PlayCaption() const;
    // "Replay", or "Replay (position/size - percent%)" while a file is open.
    QString MenuCaption() const;
    qint64 Position() const;
    qint64 FileSize() const;
    // The wall-clock date-time of the first Play of the open file; 0 until then.
    double ReplayStartTime = 0;
    // Lines fed since the file was opened.
    qint64 LinesFed() const { return m_linesFed; }

    // The frames a file's bytes (as it was opened) are spread over, besides
    // the one at its start: four, about one every five and a half hours of a
    // 24-hour race, the last under two hours before its end. A frame costs
    // memory and packing time (while the decoding waits) as the session it
    // holds grows, so a few placed where jumps go serve better than many.
    int KeyFramesPerFile = 4;
    // A file that grows while open keeps no more frames than this.
    static constexpr int MaxKeyFrames = 16;
    // True: an unpaced run without the database keeps key frames to jump back
    // from.
    bool UseKeyFrames = true;
    // True: each frame is the session packed and deflated (a 24-hour race's
    // late frame takes some tens of MB); false: a whole copy in memory (about
    // 250 MB late in a 24-hour race), the plain frame.
    bool PackKeyFrames = true;
    int KeyFrameCount() const { return int(m_frames.size()); }
    // The bytes the packed frames hold (once each is deflated).
    qint64 KeyFrameBytes() const;
    // Whether the last jump started from a key frame.
    bool JumpedFromKeyFrame() const { return m_jumpedFromFrame; }

    // "[Replay] <title> - Lapvane <venue> <run name> (<session code>)", or the
    // same without the leading "[Replay] ".
    static QString WindowCaption(const QString& applicationTitle, bool replay);

Q_SIGNALS:
    void StateChanged(TReplay::State state);
    // A message for the user (stop point reached, end of file, file not opened).
    void Message(const QString& text);
    // The track map's replay speed: the speed while playing, 1 otherwise.
    void MapReplaySpeed(double speed);

private:
    void SetState(State state);
    void Step();
    void JumpStep();
    // True (the step put off, the timer set to look again) while the
    // database writers are behind.
    bool WaitForWriters();
    void FinishAtEnd();
    bool ReadLine(QByteArray& line);
    // The next line as ReadLine() gives it, in place in the piece read when it
    // lies whole in it (valid until the next read). A line read in place that
    // ended with CR LF keeps it (endsWithCrLf), so it is fed as it stands.
    bool NextLine(QByteArrayView& line, bool& endsWithCrLf);
    void Feed(const QByteArray& line, bool relay);
    // A jump's line, fed with its CR LF, never relayed.
    void FeedLine(QByteArrayView line, bool endsWithCrLf);
    bool TestStopPoints(QString& message, const QElapsedTimer& since);
    void ApplyAnswer(const QString& answer, bool jump);
    void CloseFile();

    struct TKeyFrame;
    // Before each line is fed: a key frame when one is due.
    void BeforeLine();
    // After each line is fed: the highest clock values read so far.
    void AfterLine();
    void TakeKeyFrame();
    // The frame a jump to the stop point set starts from, or none.
    TKeyFrame* FrameForJump(bool elapsedAnswer) const;
    // False (the live session left as it was) when the frame does not read.
    bool RestoreKeyFrame(TKeyFrame& frame);
    void DropKeyFrames();
    // Frees the kept raw blocks: no frame is due before the run goes on.
    void ReleaseRawRoom();
    void FreeApart(std::unique_ptr<TModelState> state);

    TFeedProcessor& m_processor;
    TRelayServer* m_relay = nullptr;
    TInputThread* m_thread = nullptr;
    QTimer* m_timer;
    State m_state = State::NoFile;
    double m_speed = 1;
    QString m_fileName;
    QFile m_file;
    QByteArray m_chunk;
    qsizetype m_chunkPos = 0;
    bool m_eof = false;
    QByteArray m_line;
    QByteArray m_pacingKey = "$H";
    QElapsedTimer m_pacing;
    QElapsedTimer m_jumpStart;
    bool m_restartPacing = false;
    qint64 m_linesFed = 0;
    std::vector<std::unique_ptr<TKeyFrame>> m_frames;
    // The raw blocks of one frame's pack, kept for the next while one is due.
    std::shared_ptr<TRawRoom> m_rawRoom;
    // The last thread freeing a replaced session; each waits for the one before.
    std::thread m_freeing;
    // The session a frame replaced, freed once the jump ends.
    std::unique_ptr<TModelState> m_leftSession;
    qint64 m_frameSpacing = 0;  // bytes of the file between two frames
    qint64 m_fileSize = 0;      // as opened
    // The highest elapsed seconds and time of day the lines fed so far set.
    double m_maxElapsed = -1;
    int64_t m_maxTODTicks = -1;
    bool m_jumpedFromFrame = false;
    // The lines decoded so far are those of a jump from the file's start.
    bool m_framesExact = true;
};
