// The program's questions open above its own windows that stay on top, on a
// real X server with a window manager (ManagedDisplay.h).

#include "ManagedDisplay.h"

namespace {

class QuestionsInFront : public ManagedProgram {};

// Flag Times (Ctrl+F3) stays on top and stands over the middle of the main
// window; File > Exit asks "Close Lapvane?", which must open above it and
// above every other window of the program.
TEST_F(QuestionsInFront, CloseQuestionOpensAboveAStayOnTopPopup)
{
    QProcess* p = Drive(QStringLiteral("open=flagtimes;over=1;then=exit;questions=shown"), "\nMODAL ");
    const QByteArray& output = Output;
    const qint64 pid = p->processId();
    ASSERT_TRUE(output.contains("\nMODAL ")) << output.toStdString();
    ASSERT_TRUE(output.contains("\nOPEN flagtimes 1\n")) << output.toStdString();
    ASSERT_TRUE(output.contains("|Close Lapvane?")) << output.toStdString();

    // Each of the program's windows as the window manager stacks them, the
    // question last (on top); the manager may take a moment to restack.
    QList<TClient> clients;
    const auto questionOnTop = [&] {
        clients = Clients();
        int question = -1;
        int flags = -1;
        int topOfProgram = -1;
        for (int i = 0; i < clients.size(); ++i) {
            if (clients[i].Pid != pid)
                continue;
            topOfProgram = i;
            if (clients[i].Modal)
                question = i;
            if (clients[i].Name.startsWith(QLatin1String("Flag Times")))
                flags = i;
        }
        return question >= 0 && flags >= 0 && question == topOfProgram;
    };
    EXPECT_TRUE(WaitFor(questionOnTop)) << "the question is not above every window of the program\n"
                                               << Describe(clients) << "\n" << output.toStdString();
}

} // namespace
