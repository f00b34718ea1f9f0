// Help > Package and Send over a few hundred megabytes of logs: the packing
// runs off the interface thread behind a progress dialog, the window's event
// loop never stops for long, and a cancelled packing leaves no archive.

#include "MainFixture.h"

#include "platform/Zip.h"
#include "support/LogLikeFile.h"

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>


namespace {

class PackageAndSend : public MainTest {
protected:
    // Log-like files, `count` of `bytes` each.
    void WriteLogs(int count, qint64 bytes)
    {
        ASSERT_TRUE(QDir().mkpath(LogFolder));
        const QString first = LogFolder + QStringLiteral("race_1.log");
        ASSERT_TRUE(lvtest::WriteLogLikeFile(first, bytes));
        for (int n = 2; n <= count; ++n)
            ASSERT_TRUE(QFile::copy(first, LogFolder + QStringLiteral("race_%1.log").arg(n)));
    }

    QStringList Packages() const
    {
        return QDir(Folder).entryList({QStringLiteral("*debugfiles*")}, QDir::Files | QDir::Hidden);
    }

    // Runs Help > Package and Send; returns the longest time the event loop
    // did not come round, measured by a timer of 5 ms. `during` runs on every
    // round while the command works.
    qint64 RunPackage(TfrmMain* w, const std::function<void()>& during = {})
    {
        QElapsedTimer since;
        QElapsedTimer all;
        all.start();
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 gap = since.restart();
            if (gap > longest) {
                longest = gap;
                LongestAt = all.elapsed();
                LongestWithDialog = Progress() != nullptr;
            }
            if (during)
                during();
        });
        tick.start(5);
        since.start();
        w->menus().item(QStringLiteral("mnuPackageFiles"))->trigger();
        // The time since the last round counts too: a command that never lets
        // the loop run shows only here.
        if (since.elapsed() > longest) {
            longest = since.elapsed();
            LongestAt = all.elapsed();
            LongestWithDialog = false;
        }
        tick.stop();
        Took = all.elapsed();
        return longest;
    }
    // When the longest gap ended, and whether the progress dialog was up then.
    qint64 LongestAt = 0;
    bool LongestWithDialog = false;
    qint64 Took = 0;

    // The longest the event loop may stay away: 100 ms. On a machine with more
    // runnable threads than processors the scheduler alone keeps an idle
    // window's loop away that long now and then, so there the bound is 250 ms,
    // still far below the freeze of packing on the interface thread (seconds).
    static qint64 GapLimitMs()
    {
        QFile loadavg(QStringLiteral("/proc/loadavg"));
        double load = 0.0;
        if (loadavg.open(QIODevice::ReadOnly))
            load = loadavg.readAll().split(' ').value(0).toDouble();
        return load > QThread::idealThreadCount() ? 250 : 100;
    }

    static QProgressDialog* Progress()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QProgressDialog*>(widget); d && d->isVisible())
                return d;
        }
        return nullptr;
    }
};

TEST_F(PackageAndSend, WindowAnswersWhileLogsArePackedAndCancelLeavesNoArchive)
{
    TfrmMain* w = ShowOffline();
    WriteLogs(4, 48 << 20);
    const QStringList before = Packages();
    ASSERT_EQ(before, QStringList());

    // The whole packing: the loop keeps coming round, and the progress dialog shows it going.
    int highest = 0;
    const qint64 longest = RunPackage(w, [&] {
        if (QProgressDialog* d = Progress())
            highest = std::max(highest, d->value());
    });
    EXPECT_LT(longest, GapLimitMs()) << "ms without the event loop, ending at " << LongestAt << " of " << Took
                                     << " ms, the progress dialog " << (LongestWithDialog ? "up" : "not up");
    EXPECT_GT(highest, 0);
    const QStringList made = Packages();
    ASSERT_EQ(made.size(), 1) << made.join(u' ').toStdString();
    QList<lv::ZipEntryInfo> entries;
    ASSERT_TRUE(lv::listZipEntries(Folder + made.front(), entries));
    int logs = 0;
    for (const lv::ZipEntryInfo& e : entries)
        logs += e.name.endsWith(QLatin1String(".log")) && e.size == QFileInfo(LogFolder + e.name).size();
    EXPECT_EQ(logs, 4);
    ASSERT_TRUE(QFile::remove(Folder + made.front()));

    // Escape in the progress dialog once it has begun: no archive, nothing sent.
    Messages.clear();
    bool pressed = false;
    RunPackage(w, [&] {
        QProgressDialog* d = Progress();
        if (!pressed && d && d->value() > 0) {
            pressed = true;
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Packages(), QStringList());
    EXPECT_EQ(Messages, QStringList()) << "no message to send a file";
}

} // namespace
