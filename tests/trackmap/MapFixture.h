#pragma once
// A clean track map for each test: empty point lists and track definition,
// the map's questions answered by the test, messages collected.

#include "feed/FeedRecords.h"
#include "model/Globals.h"
#include "platform/ui/Dialogs.h"
#include "shell/ShellFixture.h"
#include "trackmap/CarTracker.h"
#include "trackmap/MapGeometry.h"
#include "trackmap/TrackIni.h"
#include "trackmap/TrackPoints.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

inline void ResetTrackMapState()
{
    TrackPoints.clear();
    PitLanePoints.clear();
    CircleTrackPoints.clear();
    CirclePitLanePoints.clear();
    MapPath.clear();
    GpsSFLongitude = GpsSFLatitude = GpsRotationAdjustment = 0;
    GpsLongitudeScale = GpsLatitudeScale = 111320;
    GpsReferenceIndex = 0;
    CustomTrackRecord.clear();
    MapDialogs = {};
    MapHost = {};
}

// The user's configuration folder a test's own (the remembered map folder
// lives there), with Qt's test mode off, which would put every test's
// configuration in one shared folder; both are given back when it ends, so
// the tests after it in the process find them as they were.
class TOwnConfigFolder {
public:
    TOwnConfigFolder() = default;
    TOwnConfigFolder(const TOwnConfigFolder&) = delete;
    TOwnConfigFolder& operator=(const TOwnConfigFolder&) = delete;
    ~TOwnConfigFolder() { Restore(); }

    void Use(const QString& folder)
    {
        Restore();
        m_had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_value = qgetenv("XDG_CONFIG_HOME");
        m_testMode = QStandardPaths::isTestModeEnabled();
        m_used = true;
        qputenv("XDG_CONFIG_HOME", folder.toLocal8Bit());
        QStandardPaths::setTestModeEnabled(false);
    }
    void Restore()
    {
        if (!m_used)
            return;
        m_used = false;
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_value);
        else
            qunsetenv("XDG_CONFIG_HOME");
        QStandardPaths::setTestModeEnabled(m_testMode);
    }

private:
    bool m_used = false;
    bool m_had = false;
    QByteArray m_value;
    bool m_testMode = false;
};

class MapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(Dir.isValid());
        Folder = Dir.path() + QStringLiteral("/");
        ResetModelState();
        ResetTrackMapState();
        ProgramFolder = Folder;
        SettingsBaseName = Folder + QStringLiteral("lapvane");
        // The remembered map folder lives in the user's configuration: each test its own,
        // so tests running side by side do not read each other's.
        Config.Use(Folder + QStringLiteral("config"));
        lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                               [this](const QString& text) {
                                   Questions << text;
                                   return true;
                               }});
        MapDialogs.OpenFile = [this](const QString&, const QString&, const QString&, const QString&) {
            ++OpenDialogs;
            return std::optional<QString>();
        };
        MapDialogs.TimedQuestion = [this](const QString& text, int) {
            Questions << text;
            return false;
        };
    }

    void TearDown() override
    {
        CloseMap();
        lv::setDialogHandlers({});
        ResetTrackMapState();
        ResetModelState();
        Config.Restore();
    }

    // The primary map window in Map, shown at width x height when given; it goes
    // by CloseMap or after the test.
    void OpenMap(int width = 0, int height = 0)
    {
        Map = new TfrmCarTracker();
        frmCarTracker = Map;
        if (width > 0) {
            Map->resize(width, height);
            Map->show();
        }
    }
    void CloseMap()
    {
        delete Map;
        Map = nullptr;
    }

    // The map's text prompts answered from `answers` in turn (cancelled once none
    // are left), each one asked kept in `asked` as "caption|prompt|text".
    static void AnswerMapPrompts(QStringList& asked, QStringList& answers)
    {
        MapDialogs.InputText = [&asked, &answers](const QString& caption, const QString& prompt,
                                                  const QString& text) -> std::optional<QString> {
            asked << caption + u'|' + prompt + u'|' + text;
            if (answers.isEmpty())
                return std::nullopt;
            return answers.takeFirst();
        };
    }

    QString Write(const QString& name, const QString& text)
    {
        const QString path = Folder + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return path;
    }

    // An outline of n points one metre apart along a straight line.
    static QString Line(int n, double y = 0)
    {
        QString text;
        for (int i = 0; i < n; ++i)
            text += QStringLiteral("0,%1,%2,%3\n").arg(i).arg(i * 10).arg(y);
        return text;
    }

    // Reads a straight outline of n metres, one pixel a metre at height y, as the map's track.
    bool LoadStraightTrack(int n, double y = 0)
    {
        QString outline;
        for (int i = 0; i < n; ++i)
            outline += QStringLiteral("0,%1,%2,%3\n").arg(i).arg(i).arg(y);
        return Map->LoadTrackMapFile(Write(QStringLiteral("Track.csv"), outline));
    }

    QTemporaryDir Dir;
    QString Folder;
    TOwnConfigFolder Config;
    TfrmCarTracker* Map = nullptr;
    QStringList Messages;
    QStringList Questions;
    int OpenDialogs = 0;
};
