// The alert window: shown by the main window at start with its picture and
// hidden by its timer, kept up by an interval of 0 until a click, and its look
// reset by every hide.

#include "PopupFixture.h"

#include "platform/SVATimer.h"

#include <QTest>

#include <stdexcept>
#include <utility>

namespace {

class AlertWindow : public PopupTest {};

// Counts the events of one type an object receives.
class TEventCounter : public QObject {
public:
    TEventCounter(QEvent::Type type, int* count, QObject* parent) : QObject(parent), m_type(type), m_count(count) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int* m_count;
};

TEST_F(AlertWindow, ShownAtStartWithThePictureAndHiddenByTheTimer)
{
    TfrmMain* w = MakeProgram();
    w->resize(1000, 900);
    ASSERT_TRUE(frmAlert);
    EXPECT_EQ(frmAlert->size(), QSize(640, 640));
    EXPECT_TRUE(frmAlert->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(frmAlert->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NEAR(frmAlert->windowOpacity(), 200.0 / 255.0, 0.01);
    EXPECT_FALSE(frmAlert->Timer->isEnabled());
    EXPECT_EQ(frmAlert->Timer->interval(), 0u);

    w->show();
    ASSERT_TRUE(frmAlert->isVisible());
    EXPECT_TRUE(frmAlert->imgAlert->isVisible());
    EXPECT_EQ(frmAlert->Timer->interval(), 10000u);
    EXPECT_TRUE(frmAlert->Timer->isEnabled());
    EXPECT_EQ(frmAlert->txtAlert->font().pointSize(), 12);
    const QRect m = w->geometry();
    EXPECT_EQ(frmAlert->x(), m.left() + (m.width() - 640) / 2);
    EXPECT_EQ(frmAlert->y(), m.top() + (m.height() - 640) / 2);

    // The timer hides it (shortened here), leaves itself off and resets the look.
    frmAlert->Timer->setInterval(30);
    ASSERT_TRUE(WaitFor([] { return !frmAlert->isVisible(); }));
    EXPECT_FALSE(frmAlert->Timer->isEnabled());
    EXPECT_EQ(frmAlert->Timer->interval(), 0u);
    EXPECT_FALSE(frmAlert->imgAlert->isVisibleTo(frmAlert));
    EXPECT_EQ(frmAlert->txtAlert->font().pointSize(), 36);

    // Later showings carry the text alone.
    frmAlert->AlertText = QStringLiteral("Loading Session");
    frmAlert->show();
    EXPECT_EQ(frmAlert->txtAlert->text(), QStringLiteral("Loading Session"));
    EXPECT_FALSE(frmAlert->imgAlert->isVisible());
}

TEST_F(AlertWindow, IntervalZeroStaysUntilAClick)
{
    MakeProgram();
    ASSERT_TRUE(frmAlert);
    frmAlert->Timer->setInterval(0);
    frmAlert->Timer->setEnabled(true);
    QFont f = frmAlert->txtAlert->font();
    f.setPointSize(20);
    frmAlert->txtAlert->setFont(f);
    frmAlert->show();
    // A timer armed with interval 0 would tick on the next passes of the event loop.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    EXPECT_TRUE(frmAlert->isVisible());
    QTest::mouseClick(frmAlert->txtAlert, Qt::LeftButton);
    EXPECT_FALSE(frmAlert->isVisible());
    EXPECT_EQ(frmAlert->txtAlert->font().pointSize(), 36);
    EXPECT_FALSE(frmAlert->Timer->isEnabled());
}

// Help > About puts the start-up alert away; "Close All Popups" shows it and closes it.
TEST_F(AlertWindow, AboutAndCloseAllPopupsPutItAway)
{
    TfrmMain* w = MakeProgram();
    w->show();
    ASSERT_TRUE(frmAlert && frmAlert->isVisible());
    // The updater window would look for a new version: not here.
    lv::TOvixUpdater* updater = std::exchange(OvixUpdater, nullptr);
    w->menus().item(QStringLiteral("mnuAbout"))->trigger();
    OvixUpdater = updater;
    EXPECT_FALSE(frmAlert->isVisible());
    int shown = 0;
    frmAlert->installEventFilter(new TEventCounter(QEvent::Show, &shown, frmAlert));
    w->menus().item(QStringLiteral("mnuCloseAllPopups"))->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(frmAlert->isVisible());
}

class BrokenAlert : public TfrmAlert {
protected:
    void resetLook() override { throw std::runtime_error("no look"); }
};

TEST_F(AlertWindow, FailedResetArmsTheTenSecondSelfHide)
{
    BrokenAlert alert;
    alert.show();
    alert.HideAlert();
    EXPECT_FALSE(alert.isVisible());
    EXPECT_TRUE(alert.Timer->isEnabled());
    EXPECT_EQ(alert.Timer->interval(), 10000u);
}

} // namespace
