// Layout > Dark Theme with every window open: each widget that shows text
// keeps it readable against its own background, in both themes.

#include "SoakRun.h"
#include "main/MainFixture.h"
#include "model/Globals.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QAbstractScrollArea>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QPlainTextEdit>

#include <cstring>

namespace {

double Luminance(const QColor& c)
{
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// A widget whose text is drawn in one of its palette's roles over another.
// Grids that paint their own cells (ours, or behind a delegate of ours) pick
// a contrasting colour per cell and are left to their own tests; a picture
// label shows no text. The scoreboard's session panel is white with silver
// captions by design, in either theme.
bool ShowsText(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().isEmpty() && !label->parentWidget()->inherits("TScoreboardPanel");
    if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) {
        const char* cls = w->metaObject()->className();
        return cls[0] == 'Q' && !qobject_cast<const QHeaderView*>(w)
            && std::strcmp(view->itemDelegate()->metaObject()->className(), "QStyledItemDelegate") == 0;
    }
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

QString Describe(const QWidget* w)
{
    QString path;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        path.prepend(QString::fromLatin1(p->metaObject()->className()) + QLatin1Char('/') + p->objectName()
                     + (path.isEmpty() ? QString() : QStringLiteral(" > ")));
        if (p->isWindow())
            break;
    }
    return path;
}

// The widgets that show text where the text and its background are too close to read.
QStringList Unreadable(int& seen)
{
    QStringList found;
    seen = 0;
    for (QWidget* w : QApplication::allWidgets()) {
        if (!w->isVisible() || !ShowsText(w))
            continue;
        ++seen;
        const QPalette p = w->palette();
        QColor fg, bg;
        if (qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QLineEdit*>(w)
            || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w)) {
            fg = p.color(QPalette::Text);
            bg = p.color(QPalette::Base);
        } else if (qobject_cast<const QAbstractButton*>(w)) {
            fg = p.color(QPalette::ButtonText);
            bg = p.color(QPalette::Button);
        } else {
            fg = p.color(w->foregroundRole());
            // A label without a fill of its own shows whatever its parent paints.
            const QWidget* under = w;
            while (!under->autoFillBackground() && under->parentWidget() && !under->isWindow())
                under = under->parentWidget();
            bg = under->palette().color(under->backgroundRole());
        }
        if (std::abs(Luminance(fg) - Luminance(bg)) < 0.35)
            found << Describe(w) + QStringLiteral(" text ") + fg.name() + QStringLiteral(" on ") + bg.name();
    }
    found.removeDuplicates();
    return found;
}

void ExpectReadable(const char* theme)
{
    int seen = 0;
    const QStringList unreadable = Unreadable(seen);
    EXPECT_GT(seen, 40) << theme << ": the windows' text widgets were not found";
    EXPECT_TRUE(unreadable.isEmpty()) << theme << ":\n" << unreadable.join(QLatin1Char('\n')).toStdString();
}

lv::feedsim::GeneratorOptions Race()
{
    lv::feedsim::GeneratorOptions o;
    o.cars = 8;
    o.sections = 3;
    o.durationHours = 1;
    o.seed = 59;
    return o;
}

} // namespace

TEST(DarkTheme, EveryOpenWindowStaysReadableInBothThemes)
{
    EnsureApp();
    const lv::feedsim::GeneratorOptions race = Race();
    soak::Feed feed(race, 30);
    soak::Program program;
    ASSERT_TRUE(program.start(feed, race));
    ASSERT_TRUE(WaitFor([] { return DisplayCompetitors.length() >= 8; })) << "no race came";
    const std::vector<soak::Opened> opened = program.openEveryWindow();
    EXPECT_GE(opened.size(), 9u);
    // Laps in every grid, so their painted cells are seen too.
    soak::runFor(4000);
    QAction* dark = program.menus().item(QStringLiteral("mnuDarkTheme"));
    ASSERT_TRUE(dark);
    ASSERT_FALSE(dark->isChecked());
    ExpectReadable("light");
    dark->trigger();
    soak::runFor(300);
    ASSERT_TRUE(dark->isChecked());
    ExpectReadable("dark");
    dark->trigger();
    soak::runFor(300);
    ExpectReadable("light again");
}
