#pragma once
// A bridge module without a window over a fresh model and session database,
// with the program's decoders registered and, when asked, the output feed
// server on 127.0.0.1 with one client reading it.

#include "BridgeTestSupport.h"

#include "feed/RelayTestSupport.h"

#include "bridge/BridgeServers.h"
#include "bridge/Decoders.h"
#include "bridge/MirrorDatabase.h"
#include "model/Registry.h"
#include "platform/DbTable.h"

#include <QTimer>

#include <algorithm>
#include <memory>

class BridgeDecoderTest : public SessionFeedTest {
protected:
    static constexpr int64_t kRun = 1001;

    void SetUp() override
    {
        SessionFeedTest::SetUp();
        RegisterBridgeDecoders();
        ASSERT_TRUE(m_logs.isValid());
        module = std::make_unique<TTestModule>(m_logs.path());
        module->activeRunId = kRun;
    }
    void TearDown() override
    {
        module.reset();
        client.reset();
        output.reset();
        SessionFeedTest::TearDown();
    }

    // One object line of that type through the module ("*" or "+").
    void Send(const char* type, const QByteArray& json, char kind = '*')
    {
        module->Feed(QByteArray(1, kind) + "Kestra.Data." + type + ":" + json + "\r\n");
    }

    // The feed server on a port of the system's choice, a client connected to it
    // and its banner and session head read.
    void StartOutput()
    {
        output = std::make_unique<TKestraOutput>();
        output->tmrRefresh()->stop();
        output->tmrHeartbeat()->stop();
        output->edtZevloServerPort = QStringLiteral("0");
        output->ckZevlo = true;
        output->ApplyServerSwitches();
        ASSERT_TRUE(output->ZevloServer().isListening());
        module->Output = output.get();
        m_written = 0;
        QObject::connect(&output->ZevloServer(), &lv::ClientHub::bytesWritten, output.get(),
                         [this](lv::ClientHub::ClientId, qint64 n) { m_written += n; });
        client = std::make_unique<CollectingClient>();
        client->Connect(output->ZevloServer().serverPort());
        // The server sends the banner and the whole session head as the client
        // joins; the greeting is in once the client has read all it was sent.
        ASSERT_TRUE(WaitFor([&] { return output->ZevloServer().clientIds().size() == 1; }));
        ASSERT_TRUE(WaitFor([&] { return AllDelivered(); }));
        ASSERT_TRUE(client->data.contains("$V"));
        client->data.clear();
    }
    // The lines of that tag the client has received, once it has read every
    // byte the server has written.
    QList<QByteArray> Received(const QByteArray& tag)
    {
        EXPECT_TRUE(WaitFor([&] { return AllDelivered(); }));
        QList<QByteArray> lines;
        for (QByteArray line : client->data.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.startsWith(tag))
                lines.append(line);
        }
        return lines;
    }

    // Nothing waits in the server's sockets and the client has read as many
    // bytes as the server wrote.
    bool AllDelivered() const
    {
        lv::ClientHub& hub = output->ZevloServer();
        const QList<lv::ClientHub::ClientId> ids = hub.clientIds();
        return std::all_of(ids.begin(), ids.end(), [&](auto id) { return hub.bytesWaiting(id) == 0; })
            && client->received == m_written;
    }

    lv::Table& Mirror(const char* type) { return *module->KestraDatabase.Table(QString::fromLatin1(type)); }
    int64_t Rows(const char* type) { return Mirror(type).recordCount(); }
    int32_t CarIndex(const char* number) { return FindOrAddCompetitor(QString::fromLatin1(number), -1, false); }

    std::unique_ptr<TTestModule> module;
    std::unique_ptr<TKestraOutput> output;
    std::unique_ptr<CollectingClient> client;

private:
    QTemporaryDir m_logs;
    qint64 m_written = 0;
};
