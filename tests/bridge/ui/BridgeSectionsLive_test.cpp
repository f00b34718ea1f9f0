// A generated race with a yellow and pit stops followed through the bridge
// window (File > "Kestra Bridge", Ctrl+F10) from the fake bridge on loopback:
// section times, flag periods and the pit-lane log against the generator.
#include "bridge/BridgeHost.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "BridgeDecoded.h"
#include "bridgesim/BridgeSim.h"
#include "feedsim/RaceGenerator.h"
#include "main/MainFixture.h"
#include "main/OwnFolders.h"
#include "BridgeWindowEnd.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/DbTable.h"
#include "shell/KestraBridgeHooks.h"

#include <QCheckBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using lv::bridgesim::BridgeSimServer;

namespace {

class BridgeSectionsLive : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        UseOwnFolders(Folder);
    }
    void TearDown() override
    {
        EndBridgeWindow();
        MainTest::TearDown();
    }
};

} // namespace

TEST_F(BridgeSectionsLive, GeneratedRaceSectionsFlagsAndPitStops)
{
    lv::feedsim::GeneratorOptions o = lv::bridgesim::dryRace(5, 12, 3);
    o.yellowFlag = true;
    o.pitStops = true;
    o.stintLaps = 3;
    lv::feedsim::RaceGenerator gen(o);
    gen.generateAll();
    const lv::feedsim::GroundTruth& truth = gen.truth();
    const lv::feedsim::TrackLayout& track = gen.track();
    size_t stops = 0;
    for (const auto& car : truth.cars)
        stops += car.pitStops.size();
    ASSERT_GT(stops, 0u);
    std::string flags;
    for (const auto& f : truth.flags)
        flags += f.flag;
    ASSERT_EQ(flags.substr(0, 2), "GY");
    BridgeSimServer sim(lv::bridgesim::objectsFromSession(o));
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));

    InstallKestraBridge();
    TfrmMain* w = ShowOffline();
    KestraBridgeHooks.Create();
    ASSERT_TRUE(frmKestraModule);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F10, Qt::ControlModifier);
    TfrmKestraModule* m = frmKestraModule;
    ASSERT_TRUE(m->isVisible());

    // The session's track as the track objects would define it, and the run followed.
    TSessionInfo& s = LiveSessionInfo;
    s.TimeResolution = gen.options().ticksPerMs;
    s.RunType = QStringLiteral("R");
    s.SessionCode = QString::fromStdString(gen.sessionCode());
    s.TrackStatus = QStringLiteral("G");
    TTrackData& t = LiveTrackData;
    t.ControlLine = QString::fromStdString(track.lines[size_t(track.controlLine)].name);
    t.PitControlLine = QString::fromStdString(track.lines[size_t(track.pitControlLine)].name);
    t.Sections.setLength(int32_t(track.sections.size()));
    lv::Table* sections = m->Link->KestraDatabase.Table(u"Section");
    ASSERT_TRUE(sections);
    for (size_t k = 0; k < track.sections.size(); ++k) {
        const QString name = QString::fromStdString(track.sections[k].name);
        t.Sections[int32_t(k)].Name = name;
        t.Sections[int32_t(k)].SectionType = int(k) >= track.trackSectionCount ? QStringLiteral("P") : QStringLiteral("T");
        ASSERT_TRUE(sections->append());
        sections->setInt(u"Id", 71 + int64_t(k));
        sections->setInt(u"TrackSolutionId", 41);
        sections->setText(u"Name", name);
        ASSERT_TRUE(sections->post());
    }
    t.SectionCount = int32_t(track.sections.size());
    ASSERT_EQ(PitLaneLine, QString::fromStdString(track.sections[size_t(track.pitLaneSection)].name));
    m->Link->activeRunId = 1001;

    m->edtBridgeAddress->setText(QStringLiteral("127.0.0.2"));
    m->edtBridgePort->setText(QString::number(sim.port()));
    m->ckKestraBridge->setChecked(true);
    // The start-up sequence brings the flags and pit stops; the section times follow on command.
    ASSERT_TRUE(WaitFor([&] { return sim.commands().contains(QStringLiteral("$REFRESH PITSTOP")) && BridgeDecodedAll(sim, *m->Link); }));
    EXPECT_GT(m->Link->PitStopsTotal, 0);
    EXPECT_EQ(m->Link->PitStopsCount, 0);
    EXPECT_EQ(m->Link->StartGetPitStops, 0);
    // The finished run shows the chequered flag; these section times came while it ran green.
    EXPECT_EQ(s.TrackStatus, QStringLiteral("K"));
    s.TrackStatus = QStringLiteral("G");
    m->edtBridgeCommand->setText(QStringLiteral("$REFRESH SECTIONTIME"));
    m->btnSendKestraBridgeCommand->click();
    ASSERT_TRUE(WaitFor([&] { return m->Link->SectionTimesTotal > 0 && m->Link->SectionTimesCount == m->Link->SectionTimesTotal; }))
        << m->Link->SectionTimesCount << " of " << m->Link->SectionTimesTotal;

    // Section times as generated.
    int compared = 0;
    for (const auto& car : truth.cars) {
        SCOPED_TRACE(car.number);
        const int32_t i = FindOrAddCompetitor(QString::fromStdString(car.number), -1, false);
        ASSERT_GE(i, 0);
        const TCompetitorInfo& c = LiveCompetitors[i];
        for (size_t lap = 0; lap < car.laps.size(); ++lap) {
            for (size_t k = 0; k < track.sections.size(); ++k) {
                const int32_t time = car.sectionTime(lap, k, track.sections.size());
                if (time <= 0)
                    continue;
                ASSERT_TRUE(c.LapTimes.isValidIndex(int32_t(lap) + 1));
                const DynArray<TSectionTimes>& row = std::as_const(c.LapTimes)[int32_t(lap) + 1].Sections;
                // The track objects define the track again, in the model's order of sections.
                const int32_t index = GetSectionIndex(QString::fromStdString(track.sections[k].name));
                ASSERT_TRUE(row.isValidIndex(index)) << track.sections[k].name;
                EXPECT_EQ(row[index].SectionTime, time) << "lap " << lap + 1 << " " << track.sections[k].name;
                ++compared;
            }
        }
        // One pit-lane log entry per stop, at the generator's stop lap.
        ASSERT_EQ(c.SectionTimes.length(), int32_t(car.pitStops.size()));
        for (size_t k = 0; k < car.pitStops.size(); ++k)
            EXPECT_EQ(c.SectionTimes[int32_t(k)].Lap, car.pitStops[k].lap);
    }
    EXPECT_GT(compared, 100);
    EXPECT_EQ(tblSectionLog->recordCount(), int64_t(compared));

    // The flag list: green, then the yellow.
    ASSERT_GE(FlagList.length(), 2);
    EXPECT_EQ(FlagList[0].TrackStatus, QStringLiteral("Green"));
    EXPECT_EQ(FlagList[1].TrackStatus, QStringLiteral("Yellow"));
    EXPECT_EQ(FlagList.length(), int32_t(truth.flags.size()));
}
