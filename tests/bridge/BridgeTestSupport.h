#pragma once
// A bridge module without a window: its logs in a temporary folder, its
// mirror database in memory (or a file) and a fixed clock.

#include "bridge/BridgeDispatch.h"
#include "bridge/KestraModule.h"
#include "util/DateTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline double FixedBridgeNow()
{
    DateTimeParts p;
    p.year = 2026;
    p.month = 12;
    p.day = 15;
    p.hour = 9;
    p.minute = 5;
    p.second = 7;
    p.millisecond = 42;
    double v = 0;
    TryEncodeDateTime(p, v);
    return v;
}

class TTestModule : public TKestraModuleState {
public:
    explicit TTestModule(const QString& folder, const QString& databaseFile = {})
    {
        Now = [this] { return Clock; };
        mainThread = true;
        // A pass handles all that a test feeds, however slow a loaded machine makes
        // it; a test of the budget sets its own.
        PassBudgetMs = 600000;
        OpenLogs(folder + QLatin1Char('/'));
        KestraDatabaseFileName = databaseFile;
        OpenKestraDatabase();
    }
    // Appends received text and runs one pass.
    void Feed(QByteArrayView text)
    {
        KestraBridgeClientDataAvailable(text);
        KestraBridgeMessageThreadRun();
    }
    QString DebugText() const
    {
        QFile f(DebugLogFileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QByteArray BridgeLogBytes()
    {
        FlushLogs();
        QFile f(BridgeLogFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    double Clock = FixedBridgeNow();
    int ListChanges = 0;

protected:
    void DataSetsChanged() override { ++ListChanges; }
};

// Sets a row's decoder for one test and puts the former one back.
class TDecoderOverride {
public:
    TDecoderOverride(const char* type, TBridgeDecoder decoder) : m_type(type), m_old(SetBridgeDecoder(type, decoder)) {}
    ~TDecoderOverride() { SetBridgeDecoder(m_type, m_old); }

private:
    const char* m_type;
    TBridgeDecoder m_old;
};
