#include "feed/SessionFiles.h"

#include "feed/FastestLaps.h"
#include "feed/FeedProcessor.h"
#include "feed/TimeGear.h"
#include "model/Globals.h"
#include "model/DefaultLap.h"
#include "model/LapChart.h"
#include "model/DisplayState.h"
#include "model/LapDeltas.h"
#include "model/LapFlags.h"
#include "model/Orders.h"
#include "model/SecondaryOrders.h"
#include "model/TrackOrder.h"
#include "model/SessionDatabase.h"
#include "model/Snapshot.h"
#include "model/TimeCardTable.h"
#include "platform/Database.h"
#include "platform/DatabaseCopy.h"
#include "platform/Zlib.h"
#include "util/TextUtils.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace {

QString DateStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd H:mm:ss"));
}

QString Seconds(const QElapsedTimer& t0)
{
    return QString::number(double(t0.elapsed()) / 1000.0, 'f', 3);
}

// The path with the extension of its file name replaced (or added).
QString ChangeExtension(const QString& path, const QString& extension)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? path.left(dot) : path;
    return stem + extension;
}

QString SessionDatabaseFile()
{
    if (dbSession && !dbSession->fileName().isEmpty())
        return dbSession->fileName();
    return DatabaseFolder + QStringLiteral("Lapvane.abs");
}

// The processing loop stays out while a command renews the session's store.
struct PauseProcessing {
    explicit PauseProcessing(TFeedProcessor* p) : processor(p), was(p ? p->ProcessingInput : false)
    {
        if (processor)
            processor->ProcessingInput = true;
    }
    ~PauseProcessing()
    {
        if (processor)
            processor->ProcessingInput = was;
    }
    TFeedProcessor* processor;
    bool was;
};

} // namespace

QString SessionFileDefaultName()
{
    return ChangeExtension(SessionDatabaseFile(), QStringLiteral(".bin"));
}

QString SessionFileNameAtClose()
{
    const TSessionInfo& s = LiveSessionInfo;
    QString name;
    if (!s.EventName.isEmpty())
        name += s.EventName + QLatin1Char('_');
    if (!LiveTrackData.Venue.isEmpty())
        name += LiveTrackData.Venue + QLatin1Char('_');
    name += s.RunName.isEmpty() ? s.SessionCode : s.RunName;
    name += QStringLiteral(".bin");
    return QFileInfo(SessionDatabaseFile()).absolutePath() + QLatin1Char('/') + CleanFileName(name);
}

namespace {

// alongside, when given, runs on a thread of its own while this one writes
// the snapshot and other threads pack it; it touches nothing the snapshot
// reads. The save waits for it.
TSessionFileResult SaveSession(const QString& fileName, TFeedProcessor* processor,
                               const std::function<void()>& alongside)
{
    TSessionFileResult result;
    QElapsedTimer t0;
    t0.start();
    QBuffer raw;
    raw.open(QIODevice::ReadWrite);
    QString error;
    SyncFastestLaps();
    std::thread helper;
    std::exception_ptr helperFailure;
    if (alongside)
        helper = std::thread([&alongside, &helperFailure] {
            try {
                alongside();
            } catch (...) {
                helperFailure = std::current_exception();
            }
        });
    struct Join {
        std::thread& t;
        ~Join()
        {
            if (t.joinable())
                t.join();
        }
    } join {helper};
    if (!WriteSessionSnapshot(raw, &error)) {
        result.Announcements << QStringLiteral("ERROR: Session NOT Saved ") + fileName + QStringLiteral(" (")
                + Seconds(t0) + QStringLiteral("s) @ ") + DateStamp();
        result.Error = error;
        return result;
    }
    // The packed stream's parts go to the file one after another, unjoined.
    const std::vector<QByteArray> packed = lv::CompressSnapshotParts(raw.data());
    const bool compressed = !packed.empty();
    // The raw snapshot (hundreds of MB after a long race) is given back on a
    // thread of its own while the file is written.
    raw.close();
    QByteArray rawBytes;
    rawBytes.swap(raw.buffer());
    std::thread release([bytes = std::move(rawBytes)]() mutable { bytes = QByteArray(); });
    Join releaseJoin {release};
    // The old file is replaced only by a complete new one. Its bytes are
    // written and put on the disk while the helper may still run; the file
    // takes the old one's place only after it.
    QSaveFile file(fileName);
    bool written = compressed && file.open(QIODevice::WriteOnly);
    for (size_t i = 0; written && i < packed.size(); ++i)
        written = file.write(packed[i]) == packed[i].size();
    written = written && file.flush();
#ifdef Q_OS_UNIX
    if (written)
        ::fdatasync(file.handle());
#endif
    if (helper.joinable())
        helper.join();
    if (helperFailure) {
        file.cancelWriting();
        std::rethrow_exception(helperFailure);
    }
    written = written && file.commit();
    if (!written) {
        file.cancelWriting();
        result.Announcements << QStringLiteral("COMPRESS ERROR: Session NOT Saved ") + fileName + QStringLiteral(" (")
                + Seconds(t0) + QStringLiteral("s) @ ") + DateStamp();
        result.Error = file.errorString();
        return result;
    }
    result.Ok = true;
    result.Announcements << QStringLiteral("Session Saved ") + fileName + QStringLiteral(" (") + Seconds(t0)
            + QStringLiteral("s) @ ") + DateStamp();
    if (processor)
        processor->UnsavedSession = false;
    return result;
}

} // namespace

TSessionFileResult SaveSessionFile(const QString& fileName, TFeedProcessor* processor)
{
    return SaveSession(fileName, processor, nullptr);
}

TSessionFileResult SaveSessionFileAtClose(TFeedProcessor* processor)
{
    // The build needs the file alone (its pages then go past the log): the
    // readers beside the session let go of it here, on this thread.
    ReleaseSessionFile(false);
    return SaveSession(SessionFileNameAtClose(), processor, [] { BuildClosingSessionIndexes(); });
}

TSessionFileResult FinishSessionAtClose(TFeedProcessor* processor, bool saveSession)
{
    TSessionFileResult result;
    result.Ok = true;
    if (saveSession) {
        // The snapshot goes through a temporary file, so a failed save keeps the last good one.
        QString failure;
        try {
            result = SaveSessionFileAtClose(processor);
            if (!result.Ok)
                ErrorLog.writeLine(result.Announcements.isEmpty() ? QStringLiteral("Session NOT Saved ") + result.Error
                                                                  : result.Announcements.join(QLatin1Char(' ')));
            SaveDefaultLap();
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (!failure.isEmpty()) {
            const QString text = QStringLiteral("ERROR: Session NOT Saved at close: ") + failure;
            ErrorLog.writeLine(text);
            result.Ok = false;
            result.Error = failure;
            result.Announcements << text;
        }
    }
    // The session database is closed with its rows: the session stays in the
    // file, which the next start keeps as "lastdatabase.abs". Clearing the
    // session here would empty the file first.
    CommitSessionDatabase();
    if (processor)
        processor->SetInputThread(nullptr);
    CloseSessionDatabases();
    return result;
}

TSessionFileResult LoadSessionFile(const QString& fileName)
{
    TSessionFileResult result;
    QElapsedTimer t0;
    t0.start();
    result.Announcements << QStringLiteral("Session Loading ") + fileName + QStringLiteral(" @ ") + DateStamp();
    if (fileName.endsWith(QLatin1String(".bin"))) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            result.Error = QStringLiteral("Cannot open file \"") + fileName + QStringLiteral("\". ") + file.errorString();
            return result;
        }
        if (file.size() > MaxSessionFileBytes) {
            result.Error = QStringLiteral("\"") + fileName + QStringLiteral("\" is no session file (")
                + QString::number(file.size()) + QStringLiteral(" bytes).");
            return result;
        }
        QString error;
        QByteArray inflated;
        if (!lv::zlibDecompressPieces(file.readAll(), inflated, MaxSessionSnapshotBytes, &error)) {
            result.Error = error;
            return result;
        }
        // The snapshot is read in place.
        QBuffer plain(&inflated);
        plain.open(QIODevice::ReadOnly);
        if (!ReadSessionSnapshot(plain, &error)) {
            result.Error = error;
            return result;
        }
        if (TimeGear)
            TimeGear->KeepTrackRecordsOfLoadedSession();
    }
    result.Ok = true;
    result.Announcements << QStringLiteral("Session Loaded ") + fileName + QStringLiteral(" (") + Seconds(t0)
            + QStringLiteral("s) @ ") + DateStamp();
    return result;
}

QString TelemetryFileName(const QString& chosen)
{
    return ChangeExtension(chosen, QStringLiteral("_Telemetry.bin"));
}

TSessionFileResult SaveTelemetryFile(const QString& chosen, bool logTelemetry)
{
    TSessionFileResult result;
    if (!logTelemetry) {
        result.Ok = true;
        return result;
    }
    QElapsedTimer t0;
    t0.start();
    QSaveFile file(TelemetryFileName(chosen));
    if (!file.open(QIODevice::WriteOnly)) {
        result.Error = file.errorString();
        return result;
    }
    WriteTelemetryLog(file);
    if (!file.commit()) {
        result.Error = file.errorString();
        return result;
    }
    result.Ok = true;
    result.Announcements << QStringLiteral("Telemetry Saved ") + chosen + QStringLiteral(" (") + Seconds(t0)
            + QStringLiteral("s) @ ") + DateStamp();
    return result;
}

TSessionFileResult LoadTelemetryFile(const QString& fileName)
{
    TSessionFileResult result;
    QElapsedTimer t0;
    t0.start();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        result.Error = QStringLiteral("Cannot open file \"") + fileName + QStringLiteral("\". ") + file.errorString();
        return result;
    }
    if (file.size() > MaxTelemetryFileBytes) {
        result.Error = QStringLiteral("\"") + fileName + QStringLiteral("\" is no telemetry file (")
            + QString::number(file.size()) + QStringLiteral(" bytes).");
        return result;
    }
    ReadTelemetryLog(file);
    result.Ok = true;
    result.Announcements << QStringLiteral("Session Telemetry Loaded ") + fileName + QStringLiteral(" (")
            + Seconds(t0) + QStringLiteral("s) @ ") + DateStamp();
    return result;
}

namespace {

// Keeps the session's file under a free dated name and starts the new session
// on an empty file of its name. A file that cannot be moved (a folder that
// cannot be written, a name taken meanwhile) keeps every row and is not
// emptied: the new session takes a free dated name of its own, or goes on in
// the same file when none can be made.
bool KeepAndRenew(const QString& kept)
{
    CloseSessionDatabaseFile();
    if (!QFileInfo::exists(kept))
        return CreateSessionDatabase(kept, true);
    const QString stamped = StampedDatabaseName(kept);
    if (!stamped.isEmpty() && lv::moveDatabaseFile(kept, stamped))
        return CreateSessionDatabase(kept, true);
    LastErrorText = QStringLiteral("Could not keep the session database ") + kept + QStringLiteral(" under a dated name.");
    ErrorLog.writeLine(LastErrorText);
    const QString fresh = StampedDatabaseName(kept);
    if (!fresh.isEmpty() && CreateSessionDatabase(fresh, true))
        return true;
    return CreateSessionDatabase(kept, false);
}

} // namespace

bool NewSessionDatabase(TFeedProcessor* processor)
{
    if (!dbSession)
        return false;
    PauseProcessing pause(processor);
    // The connection object stays: the windows that read through it keep a valid one.
    return KeepAndRenew(dbSession->fileName());
}

bool RenewSessionDatabase(const QString& fileName)
{
    // The live session's file is the one kept, also one opened under a fallback
    // or a second copy's own name: the name worked out may be a file another
    // copy has open. A loaded session's own file stays where it is, and the
    // next session goes on in the live one's place.
    const bool bare = !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\'));
    const QString named = bare ? DatabaseFolder + fileName : fileName;
    const QString live = LiveSessionDatabaseFile();
    // A Database Path changed since the live file was opened takes the next session.
    const bool sameFolder = !live.isEmpty() && QFileInfo(live).absoluteDir() == QFileInfo(named).absoluteDir();
    const QString file = sameFolder ? live : named;
    // Tables kept in memory leave nothing of the session in the file to keep.
    if (SessionTablesInMemory())
        return CreateSessionDatabase(file, true);
    return KeepAndRenew(file);
}

QString StampedDatabaseName(const QString& file)
{
    const QString stamp = QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    QString name = ChangeExtension(file, stamp + QStringLiteral(".abs"));
    // Two files kept within one second: the second gets a number, never the first's name.
    for (int n = 2; QFileInfo::exists(name); ++n) {
        if (n >= 1000)
            return {};
        name = ChangeExtension(file, stamp + QLatin1Char('_') + QString::number(n) + QStringLiteral(".abs"));
    }
    return name;
}

void NewWeatherTable()
{
    if (!tblWeather)
        return;
    if (tblWeather->isActive())
        tblWeather->close();
    tblWeather->emptyTable();
    tblWeather->open();
}

QString CopyDatabaseProposedName()
{
    return SessionDatabaseFile() + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_HH-mm-ss")) + QStringLiteral(".abs");
}

TSessionFileResult CopySessionDatabase(const QString& targetFile, TFeedProcessor* processor)
{
    TSessionFileResult result;
    if (!dbSession) {
        result.Error = QStringLiteral("No session database");
        return result;
    }
    PauseProcessing pause(processor);
    // Rows still waiting in the batch belong in the copy.
    CommitSessionDatabase();
    QString error;
    if (!lv::CopyDatabaseTables(targetFile, *dbSession, &error)) {
        result.Error = error;
        return result;
    }
    result.Ok = true;
    result.Announcements << QStringLiteral("Database copied to ") + targetFile + QStringLiteral(" @ ") + DateStamp();
    return result;
}

bool CreateTimeCardTable()
{
    return BuildTimeCardTable();
}

void PopulateLapData()
{
    PopulateLapChart(false);
    UpdateLapFlagsAndGaps();
}

void RebuildLoadedSession(bool mergePitLane)
{
    // The orders still hold the session before the load: every place is given anew.
    for (int32_t k = 0; k < int32_t(Scoreboards.size()); ++k)
        Scoreboards[k].setLength(k == 6 || k == 7 ? 0 : 1);
    ClassLeaders.setLength(0);
    IndexOrdersByRank();
    TArrayOfScoreboard& order = Scoreboards[0];
    for (int32_t p = 1; p < order.length(); ++p) {
        const int32_t i = order[p].CompetitorIndex;
        if (LiveCompetitors.isValidIndex(i))
            order[p].Laps = LiveCompetitors[i].Laps;
    }
    // The windows read the loaded session, also when it holds no car.
    if (!ReplayState.Replaying) {
        DisplayCompetitors = LiveCompetitors;
        DisplayOrder = Scoreboards[0];
        DisplaySessionInfo = LiveSessionInfo;
    }
    // Then what a live pass keeps up to date, car by car.
    SyncFastestLaps();
    RecalculateNonTowLaps();
    UpdateLLROrder();
    UpdateTrackOrder(mergePitLane);
    for (TCompetitorInfo& c : LiveCompetitors)
        RefreshDisplayState(c);
    RefreshAllLapDeltas();
}
