// Display options and the announcements list: the list's pop-up menu, its
// highlight that ends two seconds after the last line, Clear, font and
// highlight colour; the dark theme switch; the options that ask.

#include "MainFixture.h"

#include "model/Registry.h"
#include "util/Colors.h"
#include "util/DateTime.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>

namespace {

class Announcements : public MainTest {
protected:
    TfrmMain* Shown()
    {
        TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
        w->show();
        return w;
    }
    static QColor ListColor(TfrmMain* w) { return w->lstAnnouncements->palette().color(QPalette::Base); }
    static QColor Rgb(TColor c) { return QColor::fromRgb(Color32(c)); }
    // The status refresh, as if `seconds` had passed since the last line.
    static void RefreshAfter(TfrmMain* w, double seconds)
    {
        w->LastAnnouncementTime = DateTimeNow() - seconds / 86400.0;
        w->UpdateSessionStatus();
    }
};

TEST_F(Announcements, PopupMenuInItsOrder)
{
    TfrmMain* w = Shown();
    ASSERT_NE(w->mnuAnnouncementPopup, nullptr);
    QStringList captions;
    for (QAction* a : w->mnuAnnouncementPopup->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList {QStringLiteral("Save Announcements"), QStringLiteral("Monitor Steering"),
                                      QStringLiteral("Clear")}));
    EXPECT_TRUE(w->item(QStringLiteral("mnuMonitorSteering"))->isCheckable());
    EXPECT_TRUE(w->item(QStringLiteral("mnuMonitorSteering"))->isVisible());
    EXPECT_EQ(w->lstAnnouncements->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(Announcements, HighlightEndsTwoSecondsAfterTheLastLine)
{
    TfrmMain* w = Shown();
    const QColor highlight = Rgb(w->AnnouncementColor);
    w->AddAnnouncement(QStringLiteral("one"));
    EXPECT_EQ(ListColor(w), highlight);
    RefreshAfter(w, 1.5);
    w->AddAnnouncement(QStringLiteral("two"));
    EXPECT_EQ(w->lstAnnouncements->item(0)->text(), QStringLiteral("two"));
    RefreshAfter(w, 1.5);
    EXPECT_EQ(ListColor(w), highlight) << "within 2 s of the second line";
    RefreshAfter(w, 2.1);
    EXPECT_EQ(ListColor(w), Rgb(w->WindowColor));

    // Clear empties the list; the colour goes with the time.
    w->AddAnnouncement(QStringLiteral("three"));
    w->item(QStringLiteral("mnuClearAnnouncements"))->trigger();
    EXPECT_EQ(w->lstAnnouncements->count(), 0);
    EXPECT_EQ(ListColor(w), highlight);
    RefreshAfter(w, 2.1);
    EXPECT_EQ(ListColor(w), Rgb(w->WindowColor));

    // A highlight colour changed meanwhile: the list keeps the old one, which still ends on time.
    w->AddAnnouncement(QStringLiteral("four"));
    w->Dialogs.ChooseColor = [](const QString&, TColor) -> std::optional<TColor> { return TColor(0x00FF00); };
    w->SetAnnouncementHightlightColor();
    EXPECT_EQ(w->AnnouncementColor, TColor(0x00FF00));
    EXPECT_EQ(ListColor(w), highlight);
    RefreshAfter(w, 2.1);
    EXPECT_EQ(ListColor(w), Rgb(w->WindowColor));
    w->AddAnnouncement(QStringLiteral("five"));
    EXPECT_EQ(ListColor(w), Rgb(0x00FF00));
}

TEST_F(Announcements, FontChangeKeepsEveryLineAndQuietLinesStayPlain)
{
    TfrmMain* w = Shown();
    w->mnuClearAnnouncementsClick(); // the start-up template's lines
    w->InsertAnnouncement(QStringLiteral("quiet"));
    EXPECT_NE(ListColor(w), Rgb(w->AnnouncementColor));
    w->AddAnnouncement(QStringLiteral("loud"));
    QFont chosen(QStringLiteral("Courier New"), 17);
    w->Dialogs.ChooseFont = [&](const QFont&) -> std::optional<QFont> { return chosen; };
    w->SetAnnouncementFont();
    EXPECT_EQ(w->lstAnnouncements->font().pointSize(), 17);
    ASSERT_EQ(w->lstAnnouncements->count(), 2);
    EXPECT_EQ(w->lstAnnouncements->item(0)->text(), QStringLiteral("loud"));
    EXPECT_EQ(w->lstAnnouncements->item(1)->text(), QStringLiteral("quiet"));
    w->Dialogs.ChooseFont = [](const QFont&) -> std::optional<QFont> { return {}; };
    w->SetAnnouncementFont();
    EXPECT_EQ(w->lstAnnouncements->font().pointSize(), 17);
}

} // namespace

namespace {

using DarkTheme = MainTest;

// Layout > Dark Theme switches the colours at once and keeps them in the
// settings file with the item's mark.
TEST_F(DarkTheme, SwitchesLiveAndIsKept)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    const int32_t graph = GraphColors.length() > 3 ? GraphColors[3] : 0;
    QAction* dark = w->item(QStringLiteral("mnuDarkTheme"));
    dark->trigger();
    ASSERT_TRUE(dark->isChecked());
    EXPECT_EQ(w->WindowColor, clBlack);
    EXPECT_EQ(ShadedColor, TColor(0x202020));
    EXPECT_EQ(TitleColor, TColor(0x000000));
    ASSERT_GT(GraphColors.length(), 3);
    EXPECT_EQ(GraphColors[3], LightenColor(graph, 50));
    EXPECT_EQ(ProgramIni().readInteger(QStringLiteral("Colors"), QStringLiteral("Shaded"), 0), 0x202020);
    EXPECT_TRUE(ProgramIni().readBool(QStringLiteral("frmMain"), QStringLiteral("mnuDarkTheme"), false));

    dark->trigger();
    EXPECT_EQ(w->WindowColor, clWhite);
    EXPECT_EQ(ShadedColor, TColor(0xC0C0C0));
    EXPECT_EQ(TitleColor, TColor(0x808080));
    EXPECT_EQ(GraphColors[3], graph);
    EXPECT_EQ(ProgramIni().readInteger(QStringLiteral("Colors"), QStringLiteral("Shaded"), 0), 0xC0C0C0);
    EXPECT_EQ(ProgramIni().readInteger(QStringLiteral("Colors"), QStringLiteral("Application"), 0), int(clWhite));
    EXPECT_FALSE(ProgramIni().readBool(QStringLiteral("frmMain"), QStringLiteral("mnuDarkTheme"), true));
}

} // namespace

namespace {

using DisplayOptions = MainTest;

// The options that ask: the compare car of the "vs Car" deltas and the
// telemetry records to log; a team car that is not found leaves no number.
TEST_F(DisplayOptions, OptionsThatAskAndTheTeamCar)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    QStringList asked;
    QString answer = QStringLiteral("12");
    w->Dialogs.InputText = [&](const QString& title, const QString&, const QString& text) -> std::optional<QString> {
        asked << title + QLatin1Char('=') + text;
        return answer;
    };
    w->item(QStringLiteral("mnuVsCarBestSplits"))->setEnabled(true);
    w->item(QStringLiteral("mnuVsCarBestSplits"))->trigger();
    EXPECT_EQ(w->CompareCarNumber, QStringLiteral("12"));
    EXPECT_TRUE(w->checked(QStringLiteral("mnuVsCarBestSplits")));
    EXPECT_EQ(asked.value(0), QStringLiteral("Compare vs Specific Car="));

    QAction* log = w->item(QStringLiteral("mnuLogTelemetry"));
    if (log->isChecked())
        log->trigger(); // off: nothing asked
    answer = QStringLiteral("0");
    log->trigger();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(log->isChecked());
    EXPECT_EQ(log->text(), QStringLiteral("Log Telemetry (0)"));

    TeamCars = QStringLiteral("7,12");
    FindOrAddCompetitor(QStringLiteral("7"), -1, true);
    w->toggleMenuItem(nullptr);
    EXPECT_EQ(OwnCar.CarNumber, QStringLiteral("7"));
    TeamCars = QStringLiteral("99");
    w->toggleMenuItem(nullptr);
    EXPECT_EQ(OwnCarIndex, -1);
    EXPECT_TRUE(OwnCar.CarNumber.isEmpty());
}

} // namespace
