// A new session code in the feed, through the real program: a replay pauses
// and asks whether to clear the old session ("Ignore New Session Prompt"
// answers yes without asking); a live feed clears without asking.

#include "MainFixture.h"

#include "feed/FeedProcessor.h"
#include "feed/Replay.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"

#include <QAction>
#include <QFile>
#include <QListWidget>
#include <QTest>

namespace {

using namespace lv::feedsim;

class NewSession : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                               [this](const QString& text) {
                                   Questions << text;
                                   return text.startsWith(QLatin1String("New Session Starting")) ? Answer : true;
                               }});
    }

    // Two short races of the same field on the same track, the second under
    // the code "R2.L" (its track record left out: the track is known).
    QString TwoSessionsLog()
    {
        QByteArray text;
        for (const char* code : {"R1.L", "R2.L"}) {
            GeneratorOptions options;
            options.cars = 4;
            options.sections = 3;
            options.durationHours = 0.03;
            options.seed = 5;
            options.weather = false;
            options.sessionCode = code;
            RaceGenerator generator(options);
            const QByteArray race = QByteArray::fromStdString(generator.generateAll());
            for (const QByteArray& line : race.split('\n')) {
                if (line.isEmpty() || (text.size() > 0 && line.startsWith("$T")))
                    continue;
                text += line + '\n';
            }
        }
        const QString file = Folder + QStringLiteral("two.log");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return file;
    }

    static bool Announced(TfrmMain* w, const QString& start)
    {
        for (int i = 0; i < w->lstAnnouncements->count(); ++i) {
            if (w->lstAnnouncements->item(i)->text().startsWith(start))
                return true;
        }
        return false;
    }

    QStringList NewSessionQuestions() const { return Questions.filter(QStringLiteral("New Session Starting")); }

    bool Answer = true;
};

const QString kQuestion = QStringLiteral("New Session Starting (R2.L), okay to clear previous session (R1.L)?");
const QString kCleared = QStringLiteral("Clear Data - New Session found. ");

TEST_F(NewSession, ReplayAsksAndEachAnswerDoesItsPart)
{
    const QString log = TwoSessionsLog();
    struct Case {
        const char* name;
        bool ignore;
        bool answer;
        bool asked;
        bool cleared;
    } cases[] = {
        {"yes", false, true, true, true},
        {"no", false, false, true, false},
        {"ignored", true, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Questions.clear();
        Answer = k.answer;
        TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
        w->show();
        QAction* ignore = w->menus().item(QStringLiteral("mnuIgnoreNewSessionPrompt"));
        ASSERT_NE(ignore, nullptr);
        EXPECT_EQ(ignore->text(), QStringLiteral("Ignore New Session Prompt"));
        if (ignore->isChecked() != k.ignore)
            ignore->trigger();
        w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return log; };
        w->menus().item(QStringLiteral("mnuLoadFile"))->trigger();
        ASSERT_TRUE(w->Replay->IsOpen());
        w->Replay->SetSpeed(99);
        w->menus().item(QStringLiteral("mnuPlay"))->trigger();

        if (k.cleared) {
            // The replay goes on into the new session to the end of the file.
            ASSERT_TRUE(WaitFor([&] { return !w->Replay->IsOpen(); }));
            EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R2.L"));
            ASSERT_TRUE(WaitFor([&] { return Announced(w, kCleared); }));
            EXPECT_EQ(LiveCompetitors.length(), 4);
        } else {
            // Declined: the replay stays paused, the old session and its code stay.
            // The question is asked inside a decoding pass; once the pass has
            // ended, what the answer queued runs on the next turns of the loop.
            ASSERT_TRUE(WaitFor([&] { return !NewSessionQuestions().isEmpty() && !w->FeedProcessor->ProcessingInput; }));
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            EXPECT_TRUE(w->Replay->IsOpen());
            EXPECT_NE(w->Replay->CurrentState(), TReplay::State::Playing);
            EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
            EXPECT_FALSE(Announced(w, kCleared));
            EXPECT_GT(LiveCompetitors.length(), 0);
            EXPECT_GT(LiveCompetitors[0].Laps, 0);
        }
        EXPECT_EQ(NewSessionQuestions(), k.asked ? QStringList {kQuestion} : QStringList {});
        EXPECT_FALSE(w->isMinimized());
        CloseWindow();
        ResetModelState();
    }
}

TEST_F(NewSession, LiveFeedClearsWithoutAsking)
{
    FeedServer server;
    ASSERT_TRUE(server.setLogFile(TwoSessionsLog(), 0));
    ASSERT_TRUE(server.start());
    {
        lv::IniFile ini = FeedIni(server.port());
        ASSERT_TRUE(ini.updateFile());
    }
    Answer = false; // a question would keep the old session
    TfrmMain* w = MakeWindow();
    w->show();
    ASSERT_TRUE(WaitFor([&] { return LiveSessionInfo.SessionCode == QLatin1String("R2.L"); }));
    ASSERT_TRUE(WaitFor([&] { return Announced(w, kCleared); }));
    EXPECT_TRUE(NewSessionQuestions().isEmpty());
}

} // namespace
