// Help's web links on a machine where no web browser can be started: each
// item says so and gives its address, so the user can open it by hand.

#include "MainFixture.h"

#include <QAction>
#include <QTemporaryDir>

namespace {

// No browser to find while it lives, whatever the window system (the offscreen
// one opens no link at all): an empty PATH, no BROWSER and no desktop whose own
// opener could be asked; the environment comes back afterwards.
class NoBrowser {
public:
    NoBrowser()
    {
        for (const char* name : {"PATH", "BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qunsetenv(name);
        }
        qputenv("PATH", m_empty.path().toLocal8Bit());
    }
    ~NoBrowser()
    {
        for (const Saved& s : m_saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    QTemporaryDir m_empty;
    std::vector<Saved> m_saved;
};

class HelpLinks : public MainTest {};

TEST_F(HelpLinks, WithoutABrowserEachItemShowsItsAddress)
{
    NoBrowser none;
    TfrmMain* w = ShowOffline();
    const struct {
        const char* item;
        const char* caption;
        const char* address;
    } cases[] = {
        {"mnuLaunchDocumentation", "Documentation", "https://lapvane.org/docs"},
        {"mnuLaunchLogfiles", "Replay Files", "https://lapvane.org/replays"},
        {"mnuLaunchMaps", "Maps", "https://lapvane.org/maps"},
        {"mnuLaunchWebSite", "Lapvane Web Site", "https://lapvane.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        QAction* item = w->menus().item(QString::fromLatin1(c.item));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(), QString::fromLatin1(c.caption));
        Messages.clear();
        item->trigger();
        EXPECT_EQ(Messages, QStringList {QStringLiteral("No web browser could be started. Please open ")
                                         + QString::fromLatin1(c.address) + QStringLiteral(" in a web browser.")});
    }
}

} // namespace
