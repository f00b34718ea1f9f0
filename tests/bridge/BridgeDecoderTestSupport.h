/*
 * Drives decoders by feeding single object lines to a module and lets tests inspect the mirror
 * tables, the model and the calls made to the host. SetUp prepares the global state the decoders
 * work on, from the model and folders to the session database, decoder table and host callbacks,
 * and creates the module last. TearDown drops the module first, then puts the callbacks back and
 * clears the rest. Because this state is shared by the whole process, a step added to one needs
 * its counterpart in the other.
 */
#pragma once
// A bridge module with the real object decoders set, a fresh model and an
// in-memory session database, for the decoders' table tests.

#include "BridgeTestSupport.h"

#include "bridge/BridgeDispatch.h"
#include "bridge/BridgeHost.h"
#include "bridge/BridgeObjectTypes.h"
#include "bridge/Decoders.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

class BridgeReferenceDecoderTest : public ::testing::Test {
protected:
    // The run and track types, whose decoders these tests drive.
    static constexpr const char* kTypes[] = {"Event", "Run", "Series", "Track", "TrackIndex",
                                             "TrackSolution", "Loop", "Section", "Segment", "Sequence"};

    void SetUp() override
    {
        ResetModelState();
        InitSessionInfo();
        ASSERT_TRUE(dir.isValid());
        ProgramFolder = dir.filePath(QStringLiteral("prog/"));
        DatabaseFolder = dir.filePath(QStringLiteral("db/"));
        SettingsBaseName = dir.filePath(QStringLiteral("prog/Lapvane"));
        QDir().mkpath(ProgramFolder);
        QDir().mkpath(DatabaseFolder);
        lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
        ini.writeBool(QStringLiteral("Database"), QStringLiteral("InMemory"), true);
        // The setting must be on disk before the session database is created, and the folder must
        // exist before the file is written.
        ASSERT_TRUE(ini.updateFile());
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), true)) << LastErrorText.toStdString();
        LogToDatabase = true;
        for (const char* type : kTypes)
            SetBridgeDecoder(type, FindBridgeObjectType(QByteArrayView(type))->Decoder);
        // Saved whole before any callback is replaced. The lambdas below capture this fixture, so
        // they must not stay in BridgeHost after the test.
        savedHost = BridgeHost;
        BridgeHost.ClearData = [this](QObject*) {
            ++clears;
            InitSessionInfo();
        };
        BridgeHost.ValidateTrack = [this](const QString& control, const QString& pit) {
            validated.append(control + QLatin1Char('/') + pit);
        };
        // Flags are merged, not replaced: noted gathers the changes of all lines sent since it was
        // last cleared.
        BridgeHost.NoteChanges = [this](const TDisplayChanges& c) { noted.What |= c.What; noted.Track |= c.Track; };
        module = std::make_unique<TTestModule>(dir.filePath(QStringLiteral("logs")));
    }
    void TearDown() override
    {
        // The module goes while the callbacks, decoders and database it may use are still in
        // place.
        module.reset();
        BridgeHost = savedHost;
        for (const char* type : kTypes)
            SetBridgeDecoder(type, nullptr);
        CloseSessionDatabases();
        ResetModelState();
        LogToDatabase = true;
    }
    // One object line of the type, decoded in one pass.
    void Send(const char* type, const QByteArray& json, char mark = '*')
    {
        module->Feed(QByteArray(1, mark) + "Kestra.Data." + type + ':' + json + "\r\n");
    }
    // The table pointer is dereferenced unchecked, so the type must be one that has a mirror
    // table.
    lv::Table& Mirror(const char* type) { return *module->KestraDatabase.Table(QString::fromLatin1(type)); }
    int64_t Rows(const char* type) { return Mirror(type).recordCount(); }

    QTemporaryDir dir;
    std::unique_ptr<TTestModule> module;
    TBridgeHost savedHost;
    int clears = 0;
    QStringList validated;
    TDisplayChanges noted;
};
