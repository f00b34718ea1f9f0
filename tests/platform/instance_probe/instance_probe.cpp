// A second program for the single-instance tests: it runs the same check as the
// program does at start-up and reports what happened.
//   instance_probe <folder> <title> <hold-ms> [wait-ms] [-UPDATING]
// Exit code 3: another copy runs (it was asked to come to the front).
// A copy that is closing is waited for ("WAITING"). Then prints "FIRST", holds
// for hold-ms, prints "RAISED <n>" and exits 0.
#include "platform/Install.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const int holdMs = args.at(3).toInt();
    const int waitMs = args.size() > 4 && !args.at(4).startsWith(u'-') ? args.at(4).toInt() : 1000;
    lv::SingleInstance instance(args.at(2), args.at(1));
    const bool updating = lv::HasCmdSwitch(QStringLiteral("UPDATING")) || lv::HasCmdSwitch(QStringLiteral("INSTALLING"));
    bool told = false;
    const auto waiting = [&told] {
        if (!told)
            std::printf("WAITING\n");
        std::fflush(stdout);
        told = true;
    };
    if (!instance.tryBecomeOnlyCopy(updating, 30, waitMs) && !instance.becomeOnlyCopyAfterClose(waiting, 10000, 50))
        return 3;
    std::printf("FIRST\n");
    std::fflush(stdout);
    int raised = 0;
    QObject::connect(&instance, &lv::SingleInstance::raiseRequested, [&raised] { ++raised; });
    QTimer::singleShot(holdMs, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("RAISED %d\n", raised);
    return 0;
}
