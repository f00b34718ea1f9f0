// Following a run and defining the track with the fake bridge: the decoders
// on connection, the run grids, "LIVE Run" and "Define Track".
#include "bridge/BridgeHost.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "bridge/ui/KestraRunPanel.h"
#include "bridgesim/BridgeSim.h"
#include "BridgeDecoded.h"
#include "main/MainFixture.h"
#include "main/OwnFolders.h"
#include "model/Globals.h"
#include "shell/KestraBridgeHooks.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/DataGrid.h"
#include "util/ui/DatasetModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using lv::bridgesim::BridgeSimServer;

namespace {

lv::feedsim::GeneratorOptions SmallRace()
{
    return lv::bridgesim::dryRace(3, 3, 3);
}

class BridgeRunSelection : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        UseOwnFolders(Folder);
        InstallKestraBridge();
        Main = ShowOffline();
        KestraBridgeHooks.Create();
        ASSERT_TRUE(frmKestraModule);
        frmKestraModule->show();
    }
    void TearDown() override
    {
        KestraBridgeHooks.Destroy();
        KestraBridgeHooks = {};
        BridgeHost = {};
        MainTest::TearDown();
    }
    // Connects to the fake and waits for its start-up answers to be decoded.
    void Connect(BridgeSimServer& sim)
    {
        TfrmKestraModule* m = frmKestraModule;
        m->edtBridgeAddress->setText(QStringLiteral("127.0.0.2"));
        m->edtBridgePort->setText(QString::number(sim.port()));
        m->ckKestraBridge->setChecked(true);
        // The last command answered as it came: then every answer is written, and it is waited for decoded.
        ASSERT_TRUE(WaitFor([&] { return sim.commands().contains(QStringLiteral("$REFRESH PITSTOP")); }));
        ASSERT_TRUE(WaitFor([&] { return BridgeDecodedAll(sim, *m->Link); }));
        ASSERT_NE(m->Link->activeRunId, 0);
        ASSERT_GT(LiveTrackData.Sections.length(), 0);
    }
    // Double-clicks the run grid's row of the run.
    void DoubleClickRun(int64_t runId)
    {
        TKestraRunPanel* p = frmKestraModule->RunPanel;
        p->SelectEvent();
        const int id = p->dsRuns->fieldIndex(QStringLiteral("Id"));
        int row = -1;
        for (int r = 0; r < p->dsRuns->rowCount(); ++r)
            if (p->dsRuns->rawValue(r, id).toLongLong() == runId)
                row = r;
        ASSERT_GE(row, 0);
        const QModelIndex index = p->dbgRuns->model()->index(row, 0);
        p->dbgRuns->setCurrentIndex(index);
        const QRect rect = p->dbgRuns->visualRect(index);
        QTest::mouseClick(p->dbgRuns->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(p->dbgRuns->viewport(), Qt::LeftButton, {}, rect.center());
    }
    TfrmMain* Main = nullptr;
};

} // namespace

TEST_F(BridgeRunSelection, FirstRunIsFollowedThenAnotherIsPickedByHand)
{
    const auto objects = lv::bridgesim::objectsFromSession(SmallRace());
    BridgeSimServer sim(objects);
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    ASSERT_TRUE(LiveSessionInfo.SessionCode.isEmpty());
    Connect(sim);
    TfrmKestraModule* m = frmKestraModule;
    EXPECT_EQ(m->Link->activeRunId, 1001);
    // The run came before its track; the bridge's next Run object finds it.
    sim.sendToAll(objects.byKind.value("RUN").constFirst());
    ASSERT_TRUE(WaitFor([] { return !LiveSessionInfo.TrackName.isEmpty(); }));
    ASSERT_FALSE(LiveSessionInfo.SessionName.isEmpty());
    EXPECT_FALSE(LiveSessionInfo.EventName.isEmpty());
    EXPECT_FALSE(LiveSessionInfo.TrackName.isEmpty());
    // The display tick hands the session to the windows.
    ASSERT_TRUE(WaitFor([&] { return DisplaySessionInfo.TrackName == LiveSessionInfo.TrackName; }));
    EXPECT_EQ(DisplaySessionInfo.SessionName, LiveSessionInfo.SessionName);
    EXPECT_EQ(DisplaySessionInfo.EventName, LiveSessionInfo.EventName);
    EXPECT_EQ(DisplaySessionInfo.TrackName, LiveSessionInfo.TrackName);

    // The track came with it: the generator's lines and sections, "SF" the control line.
    const QStringList lineNames = [] {
        QStringList out;
        for (int i = 0; i < LiveTrackData.TimeLines.length(); ++i)
            out << LiveTrackData.TimeLines[i].Name;
        return out;
    }();
    for (const char* name : {"SF", "T1", "T2", "PI", "SFP", "PO"})
        EXPECT_TRUE(lineNames.contains(QLatin1String(name))) << name << " in " << lineNames.join(u',').toStdString();
    QStringList sectionNames;
    for (int i = 0; i < LiveTrackData.Sections.length(); ++i)
        sectionNames << LiveTrackData.Sections[i].Name;
    for (const char* name : {"S1", "S2", "S3", "L2", "L3", "L4"})
        EXPECT_TRUE(sectionNames.contains(QLatin1String(name))) << name << " in " << sectionNames.join(u',').toStdString();
    EXPECT_TRUE(WaitFor([] { return LiveTrackData.ControlLine == QLatin1String("SF"); }))
        << LiveTrackData.ControlLine.toStdString();

    // A yellow total during a yellow stays in the mirror; another run's totals too.
    LiveSessionInfo.YellowTime = 1;
    sim.sendToAll("*Kestra.Data.Run:{\"Id\":1001,\"Active\":true,\"Name\":\"R\",\"Preamble\":\"R1\",\"RunType\":2,"
                  "\"ElapsedStartTime\":0,\"FinishAtLap\":3,\"TimeToGo\":0,\"EventId\":11,\"CurrentTrackState\":1,"
                  "\"FlagTotalTime\":{\"Green\":600000000,\"Yellow\":900000000}}\r\n"
                  "*Kestra.Data.Run:{\"Id\":1002,\"Active\":false,\"Name\":\"Warm Up\",\"Preamble\":\"WU\",\"RunType\":0,"
                  "\"ElapsedStartTime\":0,\"FinishAtLap\":0,\"TimeToGo\":0,\"EventId\":11,"
                  "\"FlagTotalTime\":{\"Green\":7000000000}}\r\n");
    ASSERT_TRUE(WaitFor([&] { return BridgeDecodedAll(sim, *m->Link); }));
    EXPECT_EQ(m->Link->KestraDatabase.Table(u"Run")->recordCount(), 2);
    EXPECT_DOUBLE_EQ(LiveSessionInfo.GreenTime, 60.0);
    EXPECT_DOUBLE_EQ(LiveSessionInfo.YellowTime, 1.0);
    EXPECT_EQ(m->Link->activeRunId, 1001);

    // Double-clicking the other run: the session is cleared and the bridge told.
    sim.clearCommands();
    bool cleared = false;
    auto clear = BridgeHost.ClearData;
    BridgeHost.ClearData = [&](QObject* s) {
        cleared = true;
        if (clear)
            clear(s);
    };
    DoubleClickRun(1002);
    EXPECT_TRUE(cleared);
    EXPECT_EQ(m->Link->activeRunId, 1002);
    EXPECT_TRUE(m->Link->overrideRun);
    EXPECT_FALSE(m->ckLiveRun->isChecked());
    EXPECT_EQ(LiveSessionInfo.SessionName, "Warm Up");
    EXPECT_EQ(LiveSessionInfo.RunType, "P");
    QStringList expected{QStringLiteral("$KESTRASERVER RUNID 1002")};
    for (const char* kind : {"TRACK", "LOOP", "SECTION", "SEGMENT", "SEQUENCE", "TRACKINDEX", "TRACKSOLUTION", "TEAM",
                             "ENTRANT", "DRIVER", "COMPETITOR", "RESULTS", "FLAG", "LAP", "PITSTOP"})
        expected << QStringLiteral("$REFRESH ") + QLatin1String(kind);
    ASSERT_TRUE(WaitFor([&] { return sim.commands().size() >= expected.size(); }));
    EXPECT_EQ(sim.commands().mid(0, expected.size()), expected);
    // The live run comes back only through "LIVE Run", not with the answers.
    ASSERT_TRUE(WaitFor([&] { return BridgeDecodedAll(sim, *m->Link); }));
    EXPECT_EQ(m->Link->activeRunId, 1002);
    m->ckLiveRun->click();
    EXPECT_TRUE(m->ckLiveRun->isChecked());
    EXPECT_FALSE(m->Link->overrideRun);
}

TEST_F(BridgeRunSelection, DefineTrackButtonAndRefreshCommands)
{
    BridgeSimServer sim(lv::bridgesim::objectsFromSession(SmallRace()));
    ASSERT_TRUE(sim.start(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    Connect(sim);
    TKestraRunPanel* p = frmKestraModule->RunPanel;
    // A lost definition comes back on the button.
    LiveTrackData.Sections.setLength(0);
    p->btnDefineTrack->click();
    EXPECT_GE(LiveTrackData.Sections.length(), 6);
    // The output's refresh defines a track without sections.
    LiveTrackData.Sections.setLength(0);
    ASSERT_TRUE(frmKestraModule->Link->Output->DefineTrack);
    frmKestraModule->Link->Output->tmrRefreshTimer();
    EXPECT_GE(LiveTrackData.Sections.length(), 6);

    sim.clearCommands();
    p->btnGetSectionTimes->click();
    p->btnGetLineCrossings->click();
    p->cbxRefreshObject->setEditText(QStringLiteral("Loop"));
    p->btnRefresh->click();
    p->btnRefreshAll->click();
    // A kind the list lacks is asked about; No sends nothing.
    QStringList asked;
    const auto old = lv::setDialogHandlers({{}, [&](const QString& text) {
                                                asked << text;
                                                return false;
                                            }});
    p->cbxRefreshObject->setEditText(QStringLiteral("Gizmo"));
    p->btnRefresh->click();
    lv::setDialogHandlers(old);
    EXPECT_EQ(asked, QStringList{"Gizmo not found in list, add to list?"});
    ASSERT_TRUE(WaitFor([&] { return sim.commands().size() >= 4; }));
    EXPECT_EQ(sim.commands().mid(0, 4),
              (QStringList{"$REFRESH SECTIONTIME", "$REFRESH LINECROSSING", "$REFRESH LOOP", "$REFRESH"}));
    EXPECT_GT(frmKestraModule->Link->StartGetRefresh, 0);
}
