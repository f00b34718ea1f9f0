// Replay > Load File and Play of a log that holds one record over and over
// keeps the whole program's window answering: the longest gap of its event
// loop stays under a tenth of a second, the Pause key pauses at once and
// Close File stops the replay mid-way. A record whose rows the database's
// writer takes more slowly than the file gives them (weather), and an
// unpaced replay of a record the model takes fast (sections), are the cases.

#include "SoakRun.h"
#include "WholeProgram.h"

#include "feed/Replay.h"
#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"

#include <QAction>
#include <QTest>

namespace {

using namespace lv::feedsim;

class ReplayAnswers : public WholeProgram {
protected:
    // A log of the generated race's opening records (without heartbeats, which
    // pace a replay) and then the race's first record of the kind `tag`
    // again and again, to `megabytes` in all.
    QString OneRecordLog(const QByteArray& tag, int megabytes)
    {
        GeneratorOptions race;
        race.cars = 6;
        race.sections = 3;
        race.durationHours = 0.1;
        race.seed = 5;
        const QString source = Folder + QStringLiteral("race.log");
        {
            RaceGenerator generator(race);
            QString error;
            EXPECT_TRUE(writeSessionLog(generator, source, &error)) << error.toStdString();
        }
        QFile in(source);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray head;
        QByteArray record;
        for (const QByteArray& line : in.readAll().split('\n')) {
            if (line.startsWith(tag)) {
                record = line.trimmed() + "\r\n";
                break;
            }
            if (!line.startsWith("$H"))
                head += line + '\n';
        }
        EXPECT_FALSE(record.isEmpty()) << tag.toStdString();
        const QString log = Folder + QString::fromLatin1(tag.mid(1)) + QStringLiteral(".log");
        QFile out(log);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(head);
        QByteArray block;
        while (block.size() < (1 << 20))
            block += record;
        for (int i = 0; i < megabytes; ++i)
            out.write(block);
        return log;
    }

    static void Key(TfrmMain* w, Qt::Key key)
    {
        QTest::keyClick(w, key, Qt::ControlModifier | Qt::ShiftModifier);
    }
};

TEST_F(ReplayAnswers, OneRecordOverAndOverKeepsTheWindowAnsweringAndPauseAndCloseWorkMidWay)
{
    struct Case {
        QByteArray tag;
        int megabytes;
        QString speed;
        bool closeMidWay; // else played to its end
    };
    const Case cases[] = {
        {"$S", 50, QStringLiteral("99"), false},
        {"$W", 4, QStringLiteral("1"), true},
    };
    TfrmMain* w = Start();
    for (const Case& c : cases) {
        const std::string what = c.tag.toStdString();
        const QString log = OneRecordLog(c.tag, c.megabytes);
        w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return log; };
        w->Dialogs.InputText = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return c.speed; };
        w->menus().item(QStringLiteral("mnuPlaybackSpeed"))->trigger();
        w->menus().item(QStringLiteral("mnuLoadFile"))->trigger();
        ASSERT_TRUE(w->Replay->IsOpen()) << what;
        const qint64 size = w->Replay->FileSize();
        Messages.clear();

        soak::GapMeter meter;
        meter.start();
        Key(w, Qt::Key_P); // Play
        ASSERT_EQ(w->Replay->CurrentState(), TReplay::State::Playing) << what;

        // Pause at a third of the file: nothing more is read until Play.
        ASSERT_TRUE(WaitFor([&] { return w->Replay->Position() > size / 3; }, 120000)) << what;
        Key(w, Qt::Key_P);
        EXPECT_EQ(w->Replay->CurrentState(), TReplay::State::Paused) << what;
        const qint64 paused = w->Replay->LinesFed();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(w->Replay->LinesFed(), paused) << what;
        Key(w, Qt::Key_P);
        EXPECT_EQ(w->Replay->CurrentState(), TReplay::State::Playing) << what;

        if (c.closeMidWay) {
            ASSERT_TRUE(WaitFor([&] { return w->Replay->Position() > size * 2 / 3; }, 120000)) << what;
            w->menus().item(QStringLiteral("mnuCloseFile"))->trigger();
            EXPECT_FALSE(w->Replay->IsOpen()) << what;
        } else {
            ASSERT_TRUE(WaitFor([&] { return !w->Replay->IsOpen(); }, 300000)) << what;
            EXPECT_EQ(Messages.size(), 1) << what; // "Replay took: "
            EXPECT_TRUE(!Messages.isEmpty() && Messages[0].startsWith(QStringLiteral("Replay took: "))) << what;
        }
        const soak::GapFigures gaps = meter.stop();

        // A gap the thread spent waiting for a processor is the loaded
        // machine's; the rest (its own work, or waiting on the disk) is the window's.
        double longest = 0;
        for (const soak::GapFigures::Gap& g : gaps.Long)
            longest = std::max(longest, g.BusyMs + g.BlockedMs);
        EXPECT_LT(longest, 100) << what << ": longest gap " << gaps.MaxGapMs << " ms, " << gaps.Long.size()
                                << " over 100 ms";
    }
}

} // namespace
