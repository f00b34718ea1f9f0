#pragma once
// Helpers of the relay, Get Session and replay tests: a socket that collects
// what it receives, the live session as snapshot bytes, and a model made fresh
// between two ingests of the same feed.

#include "FeedTestSupport.h"

#include "feed/FastestLaps.h"
#include "feed/InputThread.h"
#include "model/SessionDatabase.h"
#include "model/Snapshot.h"

#include <QBuffer>
#include <QMutexLocker>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>
#include <string>

// A client that keeps every byte it receives.
struct CollectingClient {
    QTcpSocket socket;
    QByteArray data;
    // Every byte read since the connection, also those a test cleared from data.
    qint64 received = 0;
    bool closed = false;

    CollectingClient()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { Take(socket.readAll()); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] {
            if (socket.isOpen())
                Take(socket.readAll());
            closed = true;
        });
    }
    void Take(const QByteArray& bytes)
    {
        data += bytes;
        received += bytes.size();
    }
    void Connect(quint16 port) { socket.connectToHost(QStringLiteral("127.0.0.1"), port); }
};

inline QByteArray LiveSnapshotBytes()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    SyncFastestLaps(); // as every writer of the session does
    EXPECT_TRUE(WriteSessionSnapshot(out, &error)) << error.toStdString();
    return out.data();
}

// The live session's blocks apart: track, session, competitors, flags.
inline QList<QByteArray> LiveSnapshotParts()
{
    QList<QByteArray> parts;
    auto block = [&parts](const void* value, const TKBType& type) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(KBWriteBlock(out, value, type));
        parts << out.data();
    };
    TSessionInfo info = LiveSessionInfo;
    info.Values.reset();
    SyncFastestLaps();
    block(&LiveTrackData, kbRecordType<TTrackData>());
    block(&info, kbRecordType<TSessionInfo>());
    block(&LiveCompetitors, kbArrayType<TCompetitorInfo>());
    block(&FlagList, kbArrayType<TFlagInfo>());
    return parts;
}

// Where two byte strings part, for failure messages.
inline std::string FirstDifference(const QByteArray& a, const QByteArray& b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return "equal";
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at "
        + std::to_string(i) + ":\n  " + a.mid(std::max<qsizetype>(0, i - 16), 48).toHex(' ').toStdString() + "\n  "
        + b.mid(std::max<qsizetype>(0, i - 16), 48).toHex(' ').toStdString();
}

#define EXPECT_SAME_BYTES(a, b)                                                                                      \
    do {                                                                                                             \
        const QByteArray lhs_ = (a), rhs_ = (b);                                                                     \
        EXPECT_TRUE(lhs_ == rhs_) << FirstDifference(lhs_, rhs_);                                                    \
    } while (false)

// The model keeps the wall-clock time at which some records arrived, so two
// ingests of the same feed differ in those values. actual is the same state as
// before when it equals before wherever before and after (two ingests taken
// around it) agree; a byte that differs masks the lower bytes of its number too.
inline ::testing::AssertionResult SameStateAs(const QByteArray& actual, const QByteArray& before,
                                              const QByteArray& after)
{
    if (actual.size() != before.size() || after.size() != before.size())
        return ::testing::AssertionFailure() << "sizes " << actual.size() << ", " << before.size() << " and "
                                             << after.size();
    std::vector<bool> masked(size_t(before.size()), false);
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            for (qsizetype j = std::max<qsizetype>(0, i - 7); j <= i; ++j)
                masked[size_t(j)] = true;
        }
    }
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (!masked[size_t(i)] && actual[i] != before[i]) {
            const qsizetype from = std::max<qsizetype>(0, i - 16);
            return ::testing::AssertionFailure() << "first difference at " << i << " of " << before.size() << ":\n  "
                                                 << actual.mid(from, 48).toHex(' ').toStdString() << "\n  "
                                                 << before.mid(from, 48).toHex(' ').toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

// The feed fixture with the input buffer, the session log and a session
// database of its own; Renew() starts the model over for a second ingest.
class SessionFeedTest : public FeedTest {
protected:
    void SetUp() override
    {
        EnsureApplication();
        FeedTest::SetUp();
        ClearInput();
        SessionLog.Close();
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("relay.abs"), true));
        TimeGear = &gear;
    }
    void TearDown() override
    {
        TimeGear = nullptr;
        CloseSessionDatabases();
        SessionLog.Close();
        ClearInput();
        LogToDatabase = true;
        FeedTest::TearDown();
    }
    static void ClearInput()
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.clear();
    }
    // The model, the decoder's state and the session tables as before the
    // first line.
    void Renew()
    {
        CloseSessionDatabases();
        const QString program = ProgramFolder;
        ResetModelState();
        ProgramFolder = program;
        SettingsBaseName = ProgramFolder + QStringLiteral("lapvane");
        LogFolder = ProgramFolder + QStringLiteral("logs/");
        DatabaseFolder = ProgramFolder + QStringLiteral("db/");
        ForgetFastestLaps();
        ClearInput();
        fresh = std::make_unique<TTimeGear>();
        lv::IniFile empty;
        fresh->LoadSettings(empty);
        TimeGear = fresh.get();
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("relay.abs"), true));
    }
    // The decoder in use: the fixture's, or the one of the latest Renew().
    TTimeGear& Gear() { return fresh ? *fresh : gear; }

    std::unique_ptr<TTimeGear> fresh;
};
