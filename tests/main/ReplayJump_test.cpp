// Replay > Load File, "Disable DB" and "Jump To..." through the main window's
// menus: the first jump takes the key frames on its way, and a jump back to
// an earlier point starts from one of them and shows that point.

#include "MainFixture.h"

#include "feed/Replay.h"
#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"

#include <QAction>

namespace {

using namespace lv::feedsim;

class ReplayJump : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                               [](const QString&) { return true; }});
    }
    QStringList Messages;
};

TEST_F(ReplayJump, JumpBackThroughTheMenuStartsFromAKeyFrame)
{
    GeneratorOptions race;
    race.cars = 6;
    race.sections = 3;
    race.durationHours = 0.5;
    race.seed = 7;
    const QString log = Folder + QStringLiteral("race.log");
    {
        RaceGenerator generator(race);
        QString error;
        ASSERT_TRUE(writeSessionLog(generator, log, &error)) << error.toStdString();
    }
    TfrmMain* w = ShowOffline();
    w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return log; };
    QString answer;
    w->Dialogs.InputText = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return answer; };
    w->menus().item(QStringLiteral("mnuLoadFile"))->trigger();
    ASSERT_TRUE(w->Replay->IsOpen());
    QAction* disableDb = w->menus().item(QStringLiteral("mnuDisableDB"));
    if (!disableDb->isChecked())
        disableDb->trigger();

    // Jumps to the point and returns the leader's lap shown there.
    auto jump = [&](const QString& point) {
        answer = point;
        Messages.clear();
        w->menus().item(QStringLiteral("mnuJumpTo"))->trigger();
        EXPECT_TRUE(WaitFor([&] { return w->Replay->CurrentState() != TReplay::State::Jumping; }, 60000));
        EXPECT_EQ(Messages.size(), 1);
        EXPECT_TRUE(!Messages.isEmpty() && Messages[0].startsWith(QStringLiteral("Replay paused at ")))
            << Messages.join(QLatin1Char('|')).toStdString();
        return LiveSessionInfo.LeaderLap;
    };
    // The first jump keeps frames from the file's start on; a jump on from
    // where it stopped keeps none (the running order was brought up to date there).
    const int32_t lapAt10 = jump(QStringLiteral("0:10:00"));
    EXPECT_FALSE(w->Replay->JumpedFromKeyFrame());
    EXPECT_GE(w->Replay->KeyFrameCount(), 2);
    jump(QStringLiteral("0:25:00"));
    EXPECT_EQ(jump(QStringLiteral("0:10:00")), lapAt10);
    EXPECT_TRUE(w->Replay->JumpedFromKeyFrame());
    EXPECT_GE(LiveSessionInfo.ElapsedSeconds, 600);
}

} // namespace
