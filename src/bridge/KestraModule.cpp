#include "bridge/KestraModule.h"

#include "bridge/BridgeDispatch.h"
#include "bridge/BridgeMessageThread.h"
#include "bridge/BridgeHost.h"
#include "bridge/BridgeText.h"
#include "bridge/DecoderFrame.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"
#include "util/Json.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstring>

TBridgeHost BridgeHost;

double KestraNow()
{
    return DateTimeNow();
}

namespace {

constexpr QByteArrayView kCrLf("\r\n");

bool holdsCrLf(const QByteArray& text, qsizetype from = 0)
{
    return text.indexOf(kCrLf, from) >= 0;
}

QString text(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

// True when bytes are plain ASCII with the text's characters (then text(bytes) == s).
bool sameAsciiText(const QString& s, QByteArrayView bytes)
{
    if (s.size() != bytes.size())
        return false;
    const QChar* u = s.constData();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80 || u[i].unicode() != b)
            return false;
    }
    return true;
}

// A member's value as a list entry.
QString valueText(const lv::TJson& v)
{
    return v.IsString() ? v.AsString() : v.ToString();
}

// The entry of an object without "Code": each member in turn describes it, the last one stays.
QString describeMembers(const lv::TJsonObject& o, bool names)
{
    QString entry = QStringLiteral("Object  ");
    for (int i = 0; i < o.MemberCount(); ++i) {
        const lv::TJson& v = *o.GetMemberValue(i);
        const QString index = QString::number(i);
        if (v.IsString())
            entry = (names ? o.GetMemberName(i) : v.AsString()) + QStringLiteral(" (") + index + QStringLiteral(") String  ");
        else if (v.IsArray())
            entry = index + QStringLiteral("-Array   ");
        else if (v.IsBoolean())
            entry = index + QStringLiteral("-Boolean ");
        else if (v.IsNull())
            entry = index + QStringLiteral("-Null    ");
        else if (v.IsNumber())
            entry = index + QStringLiteral("-Number  ");
        else if (v.IsObject())
            entry = index + QStringLiteral("-Object  ");
        else
            entry = index + QStringLiteral("-Literal ");
    }
    return entry;
}

// "Sending 250 Laps." without its two fixed parts, as a number; -1 when it is none.
int32_t announcedTotal(QByteArrayView line, QByteArrayView kind)
{
    QByteArray rest = line.toByteArray();
    const qsizetype s = rest.indexOf("#Comment Sending ");
    if (s >= 0)
        rest.remove(s, 17);
    const QByteArray tail = QByteArray(" ") + kind.toByteArray() + '.';
    const qsizetype k = rest.indexOf(tail);
    if (k >= 0)
        rest.remove(k, tail.size());
    bool ok = false;
    const int v = rest.toInt(&ok);
    return ok ? v : -1;
}

} // namespace

bool TKestraSwitches::Gate(TObjectGate gate) const
{
    return gate == TObjectGate::None || ObjectGates[size_t(gate)].load();
}

bool TKestraSwitches::Admits(TTelemetryBox box) const
{
    switch (box) {
    case TTelemetryBox::None:
        return true;
    case TTelemetryBox::Base:
        return BaseTelemetry.load();
    case TTelemetryBox::Television:
        return TelevisionTelemetry.load();
    case TTelemetryBox::Tire:
        return TireTelemetry.load();
    case TTelemetryBox::Extended:
        return ExtendedTelemetry.load();
    }
    return true;
}

bool TKestraSwitches::AdmitsThreaded(const TBridgeObjectType& type, bool inserted) const
{
    if (!Admits(type.Box))
        return false;
    const bool gated = inserted || type.GateLines == TGateLines::All;
    return !gated || Gate(type.Gate);
}

TKestraModuleState::TKestraModuleState() = default;

TKestraModuleState::~TKestraModuleState()
{
    StopMessageThread();
}

double TKestraModuleState::now() const
{
    return Now ? Now() : KestraNow();
}

// ---- logs ---------------------------------------------------------------------------------

void TKestraModuleState::OpenLogs(const QString& logFolder)
{
    m_logFolder = logFolder;
    // The program makes its log folder after the module opens its logs.
    if (!logFolder.isEmpty())
        QDir().mkpath(logFolder);
    const QString day = KestraStamp(now(), TStamp::Date);
    openBridgeLog(QStringLiteral("--- Kestra Bridge Client - ") + KestraStamp(now(), TStamp::DateTime) + QStringLiteral(" ---"));
    m_debugLogName = logFolder + QStringLiteral("KESTRA_Debug_") + day + QStringLiteral(".log");
    m_debugLog.close();
    m_debugLog.setFileName(m_debugLogName);
    if (m_debugLog.open(QIODevice::WriteOnly | QIODevice::Append))
        DebugLog(QStringLiteral("--- Kestra Debug - ") + KestraStamp(now(), TStamp::DateTime) + QStringLiteral(" ---"));
}

void TKestraModuleState::openBridgeLog(const QString& banner)
{
    m_bridgeLogName = m_logFolder + QStringLiteral("KESTRA_") + KestraStamp(now(), TStamp::Date) + QStringLiteral(".log");
    m_bridgeLog.close();
    m_bridgeLog.setFileName(m_bridgeLogName);
    if (m_bridgeLog.open(QIODevice::WriteOnly | QIODevice::Append)) {
        WriteBridgeLogLine(banner);
        m_bridgeLog.flush();
    }
}

void TKestraModuleState::ReopenBridgeLog()
{
    if (m_bridgeLog.isOpen()) {
        WriteBridgeLogLine(QStringLiteral("--- Kestra Bridge Client Close - ") + KestraStamp(now(), TStamp::DateTime) + QStringLiteral(" ---"));
        m_bridgeLog.close();
    }
    openBridgeLog(QStringLiteral("--- Kestra Bridge Client Connect - ") + KestraStamp(now(), TStamp::DateTime) + QStringLiteral(" ---"));
}

void TKestraModuleState::OpenReplayBridgeLog()
{
    m_bridgeLog.close();
    openBridgeLog(QStringLiteral("--- Kestra Bridge Client Replay - ") + KestraStamp(now(), TStamp::DateTime) + QStringLiteral(" ---"));
}

void TKestraModuleState::CloseLogs()
{
    if (m_bridgeLog.isOpen()) {
        WriteBridgeLogLine(QStringLiteral("--- Kestra Bridge Client Closing - ") + KestraStamp(now(), TStamp::DateTime) + QStringLiteral(" ---"));
        m_bridgeLog.close();
    }
    m_debugLog.close();
}

void TKestraModuleState::FlushLogs()
{
    m_bridgeLog.flush();
    m_debugLog.flush();
}

void TKestraModuleState::WriteBridgeLog(QByteArrayView bytes)
{
    if (m_bridgeLog.isOpen())
        m_bridgeLog.write(bytes.data(), bytes.size());
}

void TKestraModuleState::WriteBridgeLogLine(const QString& line)
{
    WriteBridgeLog(line.toUtf8() + "\r\n");
}

void TKestraModuleState::DebugLog(const QString& line)
{
    DebugLogBytes(line.toUtf8());
}

void TKestraModuleState::DebugLogBytes(QByteArrayView line)
{
    if (!m_debugLog.isOpen())
        return;
    m_debugLog.write(line.data(), line.size());
    m_debugLog.write("\r\n", 2);
    m_debugLog.flush();
}

// ---- mirror -------------------------------------------------------------------------------

bool TKestraModuleState::OpenKestraDatabase(QString* error)
{
    QString why;
    // The passes of this thread do not wait for the commits of their rows
    // (the message thread's connection, once it writes, makes them wait again).
    KestraDatabase.SetQueuedCommits(true);
    const bool ok = KestraDatabase.OpenKestraDatabase(KestraDatabaseFileName, &why);
    if (!ok && !m_mirrorFailureSaid) {
        // Said once: the bridge goes on without mirror rows.
        m_mirrorFailureSaid = true;
        DebugLog(QStringLiteral("--- ERROR OpenKestraDatabase ") + KestraDatabaseFileName + QStringLiteral(": ") + why);
    }
    if (error)
        *error = why;
    return ok;
}

// ---- receiving ----------------------------------------------------------------------------

void TKestraModuleState::KestraBridgeClientDataAvailable(QByteArrayView chunk)
{
    ++incount;
    if (chunk.isEmpty())
        return;
    LastMessageTimestamp = now();
    Active = true;
    if (Switches.VerboseLogging)
        WriteBridgeLog((KestraStamp(LastMessageTimestamp, TStamp::VerboseLine) + QStringLiteral(" - ")).toUtf8());
    WriteBridgeLog(chunk);
    if (Switches.ProcessKestra) {
        // The buffer of the last chunk is reused: a chunk arrives every few bytes on a slow link.
        if (lastKestramessage.isDetached() && lastKestramessage.capacity() >= chunk.size()) {
            lastKestramessage.resize(chunk.size());
            std::memcpy(lastKestramessage.data(), chunk.data(), size_t(chunk.size()));
        } else {
            lastKestramessage = chunk.toByteArray();
        }
        QMutexLocker lock(&streamcriticalsection);
        instream.append(chunk);
    } else {
        ClearInstream();
    }
    inbytes += chunk.size();
    if (chunk.contains('#'))
        m_bridgeLog.flush();
}

void TKestraModuleState::ClearInstream()
{
    QMutexLocker lock(&streamcriticalsection);
    instream.clear();
}

// ---- message thread -----------------------------------------------------------------------

void TKestraModuleState::StartMessageThread()
{
    if (!mainThread.load()) {
        // The threaded mode: a thread of its own, the timer's passes over.
        if (m_messageThread)
            m_messageThread->stop();
        if (!m_worker)
            m_worker = std::make_unique<TBridgeMessageThread>(*this);
        if (!m_worker->isRunning()) {
            KestraDatabase.Commit();
            // The thread's rows arrive through its own connection: this one looks them up in the file.
            KestraDatabase.SetSharedWrites(true);
            m_worker->Start(KestraDatabase.FileName());
        }
        return;
    }
    // A running thread hands each pass over in this mode already.
    if (m_worker && m_worker->isRunning())
        return;
    if (!m_messageThread) {
        m_messageThread = std::make_unique<QTimer>();
        m_messageThread->setInterval(5);
        QObject::connect(m_messageThread.get(), &QTimer::timeout, [this] {
            if (!mainThread.load()) {
                StartMessageThread();
                return;
            }
            KestraBridgeMessageThreadRun();
        });
    }
    if (!m_messageThread->isActive())
        m_messageThread->start();
}

void TKestraModuleState::StopMessageThread()
{
    if (m_messageThread)
        m_messageThread->stop();
    if (m_worker && m_worker->isRunning()) {
        m_worker->Stop();
        KestraDatabase.SetSharedWrites(false);
    }
}

bool TKestraModuleState::MessageThreadActive() const
{
    return (m_messageThread && m_messageThread->isActive()) || (m_worker && m_worker->isRunning());
}

void TKestraModuleState::MainThreadPass()
{
    try {
        ProcessKestraBridgeMessage();
    } catch (...) {
        QByteArray waiting;
        {
            QMutexLocker lock(&streamcriticalsection);
            waiting = instream;
        }
        DebugLogBytes(QByteArray("--- ERROR ProcessKestraBridgeMessage(nil):") + waiting);
    }
}

void TKestraModuleState::KestraBridgeMessageThreadRun()
{
    if (mainThread.load()) {
        MainThreadPass();
    } else {
        TThreadedBridgePass pass(*this, KestraDatabase, [](const std::function<void()>& fn) { fn(); });
        pass.Run();
    }
    DropWhileProcessingOff();
}

void TKestraModuleState::DropWhileProcessingOff()
{
    if (Switches.ProcessKestra.load())
        return;
    QMutexLocker lock(&streamcriticalsection);
    instream.clear();
}

// ---- framing ------------------------------------------------------------------------------

namespace {
// A line's estimate fades to about a third over this much work, and by
// this much at each pass's end (a pass stopped early after one slow line
// does little work); an end's estimate fades by this much a pass.
constexpr double kLineFadeMs = 40;
constexpr double kLineFadePerPass = 0.7;
constexpr double kEndFade = 0.8;
// A pass stops taking lines once either database's writer has this share of
// its queue to write, and none starts before it is down to the second.
constexpr double kQueueFillToStop = 0.4;
constexpr double kQueueFillToStart = 0.2;
} // namespace

void TPassPace::NoteLine(double ms)
{
    m_line = std::max(ms, m_line * std::exp(-ms / kLineFadeMs));
}

void TPassPace::NoteEnd(double ms)
{
    m_end = std::max(ms, m_end * kEndFade);
    m_line *= kLineFadePerPass;
}

void TKestraModuleState::ProcessKestraBridgeMessage()
{
    // Nothing whole waits: back at once, without the lock.
    if (!holdsCrLf(instream) && !holdsCrLf(tmpstream, tmpstreamPos))
        return;
    // A row queued to a full writer's queue waits until the writer emptied
    // half of it: a pass stops before that, and the next one starts once the
    // writers caught up (passes of a line or two would each queue a commit).
    if (writerQueueFill() >= kQueueFillToStart)
        return;

    TBridgeDecoderContext ctx(*this, PassChanges);
    QElapsedTimer clock;
    clock.start();
    qsizetype pos = std::min(tmpstreamPos, tmpstream.size()); // what of tmpstream is handled
    int64_t handled = 0; // bytes of the lines this pass decoded
    const QStringList listsBefore = DataSetList;

    // Whatever ends the pass (the budget, a raising line) leaves the rest in
    // order and tells what changed, once.
    struct PassEnd {
        TKestraModuleState& m;
        qsizetype& pos;
        const int64_t& handled;
        const QStringList& listsBefore;
        ~PassEnd()
        {
            const qint64 endStart = clock.nsecsElapsed();
            // The rest moves to the front only once that is cheap next to what
            // was handled: a bulk transfer's text is not moved pass after pass.
            if (pos >= m.tmpstream.size()) {
                m.tmpstream.clear();
                pos = 0;
            } else if (pos > m.tmpstream.size() / 2) {
                m.tmpstream.remove(0, pos);
                pos = 0;
            }
            m.tmpstreamPos = pos;
            m.KestraDatabase.Commit();
            if (m.PassChanges.any()) {
                const TDisplayChanges changes = std::move(m.PassChanges);
                m.PassChanges.clear();
                if (BridgeHost.NoteChanges)
                    BridgeHost.NoteChanges(changes);
            }
            if (m.DataSetList != listsBefore)
                m.DataSetsChanged();
            m.decodedbytes.fetch_add(handled);
            m.m_pace.NoteEnd(double(clock.nsecsElapsed() - endStart) / 1e6);
        }
        const QElapsedTimer& clock;
    } end {*this, pos, handled, listsBefore, clock};

    bool outOfTime = false;
    while (!outOfTime) {
        const bool waiting = holdsCrLf(instream);
        if (!waiting && !holdsCrLf(tmpstream, pos))
            break;
        if (waiting && streamcriticalsection.tryLock()) {
            tmpstream.append(instream);
            instream.clear();
            streamcriticalsection.unlock();
        }
        while (pos < tmpstream.size() && holdsCrLf(tmpstream, pos)) {
            QByteArrayView rest = QByteArrayView(tmpstream).sliced(pos);
            QByteArrayView line;
            try {
                line = NextCsvFieldAnsi(kCrLf, rest);
            } catch (...) {
                DebugLog(QStringLiteral("--- ERROR ProcessKestraMessage getPacket"));
            }
            const QByteArray held = line.toByteArray(); // tmpstream may change below
            const qsizetype from = pos;
            pos = rest.isEmpty() ? tmpstream.size() : tmpstream.size() - rest.size();
            handled += pos - from;
            const qint64 lineStart = clock.nsecsElapsed();
            handleLine(held, ctx);
            const qint64 lineEnd = clock.nsecsElapsed();
            m_pace.NoteLine(double(lineEnd - lineStart) / 1e6);
            // Checked after every line (one Results object can take milliseconds):
            // the next line is left to the next pass when it would likely take
            // the pass, with its end, past the budget.
            if (!m_pace.Room(double(lineEnd) / 1e6, PassBudgetMs) || writerQueueFill() >= kQueueFillToStop) {
                outOfTime = true;
                break;
            }
        }
    }
}

double TKestraModuleState::writerQueueFill()
{
    return std::max(KestraDatabase.IsOpen() ? KestraDatabase.Database().writerQueueFill() : 0.0,
                    dbSession ? dbSession->writerQueueFill() : 0.0);
}

void TKestraModuleState::handleLine(QByteArrayView line, TBridgeDecoderContext& ctx)
{
    if (line.contains("#Comment")) {
        progressComment(line);
        return;
    }
    // An inserted line is known by its first character, before any "*" its JSON may hold.
    const bool inserted = line.startsWith('+');
    const qsizetype star = inserted ? -1 : line.indexOf('*');
    if (star < 0 && !inserted)
        return;

    QByteArrayView s = inserted ? line : line.sliced(star);
    if (!inserted) {
        if (s.startsWith("*DATASETS=")) {
            QByteArrayView rest = s.sliced(10);
            for (int i = 0; i < 4; ++i)
                NextCsvFieldAnsi(QByteArrayView("."), rest);
            NextCsvFieldAnsi(QByteArrayView(":"), rest);
            if (!rest.isEmpty())
                ListDataSets(rest);
            return;
        }
        if (s.startsWith("*OBJECTTYPES=")) {
            QByteArrayView rest = s.sliced(13);
            NextCsvFieldAnsi(QByteArrayView("."), rest);
            const QByteArrayView type = NextCsvFieldAnsi(QByteArrayView("."), rest);
            RegisterObjectType(text(type));
            return;
        }
        if (s.startsWith("*TIMINGSETS="))
            return;
        if (s.startsWith("*SERIES=")) {
            QByteArrayView rest = s.sliced(8);
            for (int i = 0; i < 4; ++i)
                NextCsvFieldAnsi(QByteArrayView("."), rest);
            NextCsvFieldAnsi(QByteArrayView(":"), rest);
            if (!rest.isEmpty()) {
                if (const TBridgeDispatchRow* row = FindBridgeDispatchRow("Series"); row && row->Decoder)
                    row->Decoder(ctx, rest);
            }
            return;
        }
    }

    // A data line: two names, the object type, then the JSON.
    QByteArrayView type;
    QByteArrayView rest = s.sliced(1);
    try {
        NextCsvFieldAnsi(QByteArrayView("."), rest);
        NextCsvFieldAnsi(QByteArrayView("."), rest);
        type = NextCsvFieldAnsi(QByteArrayView(":"), rest);
        // A bulk transfer is one type line after line: the name is made only when it changes.
        if (!inserted && (LastCollectionName.isEmpty() || !sameAsciiText(LastCollectionName, type)))
            LastCollectionName = text(type);
    } catch (...) {
        DebugLogBytes(BridgeErrorLine("--- ERROR ProcessKestraMessage ", ctx.OtherHeading, type, rest));
        return;
    }
    const bool whole = !rest.isEmpty() && rest.contains('{') && rest.contains('}');
    if (!whole) {
        if (inserted)
            DebugLogBytes(BridgeErrorLine("--- ERROR data incomplete-", QString(), type, rest));
        return;
    }
    try {
        dispatch(type, rest, inserted, ctx);
    } catch (...) {
        const QString& heading = inserted ? ctx.InsertedHeading : ctx.ModifiedHeading;
        DebugLogBytes(BridgeErrorLine("--- ERROR ProcessKestraMessage ", heading, type, rest));
    }
}

void TKestraModuleState::dispatch(QByteArrayView type, QByteArrayView json, bool inserted, TBridgeDecoderContext& ctx)
{
    const TBridgeDispatchRow* row = FindBridgeDispatchRow(type);
    if (!row) {
        ListUnknownObject(json);
        return;
    }
    const bool admitted = Switches.Admits(row->Type->Box);
    if (!admitted) {
        if (inserted)
            ListUnknownObject(json);
        return;
    }
    if (row->Decoder)
        row->Decoder(ctx, json);
}

void TKestraModuleState::progressComment(QByteArrayView line)
{
    const double t = now();
    auto finished = [&](double& start) {
        DebugLogBytes(line.toByteArray() + " took " + FormatTimeValue(true, 3, (t - start) * 86400.0).toUtf8() + "s. @"
                      + KestraStamp(t, TStamp::TimeMs).toUtf8());
        start = 0;
    };
    // The bulk kinds the progress comments time, in the order they are tested:
    // the closing comment's text, the opening comment's text and the name its
    // total follows.
    struct TBulkKind {
        const char* Sent;
        const char* Sending;
        const char* TotalName;
        double& Start;
        int32_t& Count;
        int32_t& Total;
    };
    const TBulkKind kinds[] = {
        {"SectionTimes sent", "SectionTimes", "SectionTimes", StartGetSectionTimes, SectionTimesCount, SectionTimesTotal},
        {"LineCrossings sent", "LineCrossing", "LineCrossings", StartGetLineCrossings, LineCrossingsCount, LineCrossingsTotal},
        {"Weather sent", "Weather", "Weather", StartGetWeather, WeatherCount, WeatherTotal},
        {"Laps sent", "Laps", "Laps", StartGetLaps, LapCount, LapTotal},
        {"PitStops sent", "PitStops", "PitStops", StartGetPitStops, PitStopsCount, PitStopsTotal},
    };
    for (const TBulkKind& kind : kinds) {
        if (line.contains(kind.Sent) && kind.Start > 0) {
            finished(kind.Start);
            return;
        }
    }
    if (line.contains(" sent") && StartGetRefresh > 0)
        return;
    if (!line.contains("Sending "))
        return;
    for (const TBulkKind& kind : kinds) {
        if (line.contains(kind.Sending)) {
            kind.Start = t;
            kind.Count = 0;
            kind.Total = announcedTotal(line, kind.TotalName);
            return;
        }
    }
}

// ---- lists --------------------------------------------------------------------------------

int TKestraModuleState::RegisterObjectType(const QString& name)
{
    const int i = int(ObjectTypeList.indexOf(name));
    if (i >= 0)
        return i;
    ObjectTypeList.append(name);
    return int(ObjectTypeList.size()) - 1;
}

QStringList TKestraModuleState::DataSetListFrom(QByteArrayView json)
{
    lv::JsonPtr root = ParseBridgeJson(json);
    QStringList list;
    if (root && root->IsObject()) {
        const auto& o = static_cast<const lv::TJsonObject&>(*root);
        for (int i = 0; i < o.MemberCount(); ++i)
            list.append(valueText(*o.GetMemberValue(i)));
        return list;
    }
    if (root && root->IsArray()) {
        const auto& a = static_cast<const lv::TJsonArray&>(*root);
        for (int i = 0; i < a.ElementCount(); ++i) {
            const lv::TJson* e = a.GetAt(i);
            QString entry;
            if (e && e->IsObject()) {
                const auto& o = static_cast<const lv::TJsonObject&>(*e);
                const int code = o.Find(u"Code");
                entry = code >= 0 ? valueText(*o.GetMemberValue(code)) : describeMembers(o, false);
            }
            list.append(entry);
        }
        return list;
    }
    throw EBridgeDecodeError("a data-set list is neither an object nor an array");
}

void TKestraModuleState::ListDataSets(QByteArrayView json)
{
    DataSetList = DataSetListFrom(json);
}

void TKestraModuleState::ListUnknownObject(QByteArrayView json)
{
    lv::JsonPtr root = ParseBridgeJson(json);
    if (root && root->IsObject()) {
        const auto& o = static_cast<const lv::TJsonObject&>(*root);
        QStringList list;
        for (int i = 0; i < o.MemberCount(); ++i)
            list.append(o.GetMemberName(i));
        DataSetList = list;
    } else if (root && root->IsArray()) {
        const auto& a = static_cast<const lv::TJsonArray&>(*root);
        QStringList list;
        for (int i = 0; i < a.ElementCount(); ++i) {
            const lv::TJson* e = a.GetAt(i);
            QString entry;
            if (e && e->IsObject()) {
                const auto& o = static_cast<const lv::TJsonObject&>(*e);
                if (o.Find(u"Code") < 0)
                    entry = describeMembers(o, true);
            }
            list.append(entry);
        }
        DataSetList = list;
    }
}
