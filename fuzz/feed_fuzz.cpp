// libFuzzer target for the feed decoder: any bytes are handed to the
// processing loop as received input and decoded through the real dispatcher
// into a live model with its session database. Nothing may crash, and the loop
// must take every complete record out of the buffer. The model carries over
// from input to input, as a session does, and starts again every
// kResetEvery inputs or kResetBytes bytes so that state cannot grow without
// end. The session and weather databases are kept in memory, as the fuzzer
// would otherwise spend its time in the file system; feed_disk_fuzz (this file
// built with LAPVANE_FUZZ_DATABASE_FILES) keeps the files, slower.
#include "FuzzSupport.h"

#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kResetEvery = 64;
// Nor after this many bytes: the model's work on a record grows with what it
// holds, and a batch of long inputs made one input take seconds.
constexpr qsizetype kResetBytes = 16 * 1024;
// The loop takes at least one record per pass, so this many passes cover any
// input libFuzzer hands over (its inputs stay far below this many bytes).
constexpr int kMaxPasses = 1 << 20;

class FeedFuzzModel {
public:
    FeedFuzzModel()
    {
        m_app = fuzzsupport::MakeApplication("feed_fuzz");
        // In memory when it can be: the database is written on every input.
        m_dir = fuzzsupport::MakeFolder(QStringLiteral("feed-fuzz"));
#ifndef LAPVANE_FUZZ_DATABASE_FILES
        SetSessionDatabasesWithoutFiles(true);
#endif
        Reset();
    }

    // A fresh model, decoder, loop and session database.
    void Reset()
    {
        ResetModelState();
        // The folders are part of the model state.
        ProgramFolder = m_dir->path() + QStringLiteral("/");
        SettingsBaseName = ProgramFolder + QStringLiteral("feedfuzz");
        LogFolder = ProgramFolder + QStringLiteral("logs/");
        DatabaseFolder = ProgramFolder + QStringLiteral("db/");
        QDir().mkpath(LogFolder);
        QDir().mkpath(DatabaseFolder);
        SessionFilter.clear();
        ReplayJumping = false;
        MaxTrackTime = 0;
        ResultsPrecision = 4;
        TeamCarNumbers.clear();
        m_gear = std::make_unique<TTimeGear>();
        TimeGear = m_gear.get();
        lv::IniFile defaults;
        m_gear->LoadSettings(defaults);
        m_processor = std::make_unique<TFeedProcessor>(*m_gear);
        m_processor->ClearData(true);
        // The weather database outlives a session, as its file does in the
        // program; a fresh model starts it empty too, or every new session
        // would read through the rows of all the inputs before.
        if (tblWeather && !tblWeather->emptyTable())
            std::abort();
        m_inputs = 0;
        m_bytes = 0;
    }

    void Run(QByteArrayView input)
    {
        if (m_inputs++ == kResetEvery || m_bytes >= kResetBytes)
            Reset();
        m_bytes += input.size();
        {
            QMutexLocker lock(&InputLock);
            InputBuffer.clear();
            InputBuffer.append(input);
        }
        // The loop ends a pass on a record it cannot use; the timer would call it
        // again, so it is called again here while it still takes text away.
        qsizetype before = -1;
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            qsizetype now = 0;
            {
                QMutexLocker lock(&InputLock);
                now = InputBuffer.size();
            }
            if (now == before || now == 0)
                break;
            before = now;
            m_processor->ProcessInput();
        }
        QByteArray rest;
        {
            QMutexLocker lock(&InputLock);
            rest = InputBuffer.toByteArray();
            InputBuffer.clear();
        }
        // What is left waits for the rest of a record: from its "$" on there is no CR LF.
        const qsizetype dollar = rest.indexOf('$');
        if (dollar >= 0 && rest.indexOf("\r\n", dollar) >= 0)
            std::abort();
        m_processor->StatusTimer();
    }

private:
    std::unique_ptr<QCoreApplication> m_app;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TTimeGear> m_gear;
    std::unique_ptr<TFeedProcessor> m_processor;
    int m_inputs = 0;
    qsizetype m_bytes = 0;
};

FeedFuzzModel& Model()
{
    static FeedFuzzModel model;
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Model().Run(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
