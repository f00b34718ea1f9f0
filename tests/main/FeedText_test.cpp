// Text the feed brings, on the screen and in file names: a replay of a file
// that is no feed log (any byte in its names) leaves the caption and the
// session file's name readable.

#include "MainFixture.h"

#include "feed/Replay.h"
#include "feed/SessionFiles.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

class FeedText : public MainTest {};

// No control character, no C1 code and no replacement character.
bool Readable(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 32 || (c.unicode() >= 0x7F && c.unicode() < 0xA0) || c.unicode() == 0xFFFD)
            return false;
    }
    return true;
}

TEST_F(FeedText, BinaryReplayLeavesAReadableCaptionAndFileName)
{
    // Random bytes around one line that reads as a run record, its names full
    // of bytes no text holds (controls, DEL, bytes Windows-1252 leaves undefined).
    QRandomGenerator random(7);
    const auto junk = [&](int size) {
        QByteArray b;
        while (b.size() < size) {
            const char c = char(random.bounded(256));
            if (c != '\xA6' && c != '\r' && c != '\n' && c != '$')
                b.append(c);
        }
        return b;
    };
    QByteArray bytes = junk(50000);
    static const char record[] = "\r\n$R\xA6N\xA6" "1\xA6R\x01\x1B" "1.\x7FL\xA6Grand\x00 Prix\x81\x9D\xA6GP\xA6"
                                 "Heat\x07\x08 2\x90\xA6R\xA6" "6000000\r\n";
    bytes += QByteArray(record, sizeof(record) - 1);
    bytes += junk(50000);
    const QString file = Folder + QStringLiteral("photo.jpg");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    TfrmMain* w = ShowOffline();
    w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return file; };
    w->menus().item(QStringLiteral("mnuLoadFile"))->trigger();
    ASSERT_TRUE(w->Replay->IsOpen());
    w->Replay->SetSpeed(99);
    w->menus().item(QStringLiteral("mnuPlay"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return w->Replay->AtEnd(); }));
    ASSERT_TRUE(LiveSessionInfo.RunName.startsWith(QStringLiteral("Heat\x07")))
        << "the record was read: " << LiveSessionInfo.RunName.toStdString();

    ASSERT_TRUE(WaitFor([&] { return w->windowTitle().contains(QStringLiteral("Heat 2 (R1.L)")); }))
        << w->windowTitle().toStdString();
    EXPECT_TRUE(Readable(w->windowTitle())) << w->windowTitle().toStdString();
    EXPECT_EQ(QFileInfo(SessionFileNameAtClose()).fileName(), QStringLiteral("Grand_ Prix___Heat__ 2_.bin"));
}

} // namespace
