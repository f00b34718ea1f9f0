// The team's own cars, finding a car, the team car's average lap for laps to
// go, competitors hidden by the operator, and the Classes sub-menus of the
// results and live-sections pop-up menus with their marks in "ClassMenus.ini".

#include "main/MainWindow.h"
#include "main/ResultsGridView.h"
#include "shell/ProgramOptions.h"
#include "model/DisplayState.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"

#include <QAction>
#include <QMenu>

#include <cmath>

namespace {

// The sub-menu is recognised by its visible text with the accelerator mark removed, so "&Classes"
// matches too. Changing that caption would cut off both filling and clearing.
QAction* classesItem(QMenu* popup)
{
    if (!popup)
        return nullptr;
    for (QAction* a : popup->actions()) {
        if (a->menu() && QString(a->text()).remove(QLatin1Char('&')) == QLatin1String("Classes"))
            return a;
    }
    return nullptr;
}

// FillClassesSubMenu sets this property on the items it adds. Fixed entries lack it and read as
// false, which keeps them out of the hiding, deleting and bulk checking below.
bool isGeneratedClassItem(const QAction* a)
{
    return a->property("classItem").toBool();
}

} // namespace

void TfrmMain::applyTeamCars()
{
    // Normalised first, so the menu caption shows the cleaned list and not the raw text left by
    // FindCar or the input box.
    TeamCars = NormalizeTeamCars(TeamCars);
    if (QAction* team = m_menu.item(QStringLiteral("mnuSetTeamCar")))
        team->setText(QStringLiteral("Set Team Car [") + TeamCars + QLatin1Char(']'));
    ApplyProgramOptionMirrors();
    setTeamCar();
}

void TfrmMain::setTeamCar(QObject* sender)
{
    // Only a click on the menu item itself asks for a number, and cancelling keeps the present
    // list. With another sender or none, the current cars are just applied again.
    if (sender && sender == m_menu.item(QStringLiteral("mnuSetTeamCar")))
        TeamCars = askText(QStringLiteral("Set Team Car"), QStringLiteral("Enter Car Number"), TeamCars).value_or(TeamCars);
    applyTeamCars();
    pnlSplitsResize();
}

void TfrmMain::FindCar()
{
    const QString answer = askText(QStringLiteral("Find Car (") + TeamCars + QLatin1Char(')'),
                                   QStringLiteral("Enter Car Number(s) to Find. Use comma or space to separate car numbers.")
                                       + QLatin1Char('\n') + QStringLiteral("Enter 'x' to clear all, 'xNr' to remove Nr"),
                                   QString())
                               .value_or(QString());
    // The commas at both ends let a car be matched as a whole entry: with "12,34" the list is
    // ",12,34,", where ",3," finds nothing but ",34," does.
    const QString listed = QLatin1Char(',') + TeamCars + QLatin1Char(',');
    if (answer == QLatin1String("x") || answer == QLatin1String("X")) {
        TeamCars.clear();
    } else if (answer.startsWith(QLatin1Char('x'))) {
        // "x34" on ",12,34," leaves ",12,"; the spare commas are left to the normalising in
        // applyTeamCars.
        TeamCars = QString(listed).replace(QLatin1Char(',') + answer.mid(1) + QLatin1Char(','), QStringLiteral(","));
    } else {
        QString rest = listed;
        // Taking the answer out before putting it in front moves a listed car to the head instead
        // of doubling it: "34" on "12,34" gives "34,,12,". A cancelled box arrives here as an
        // empty answer and adds only commas.
        rest.replace(QLatin1Char(',') + answer + QLatin1Char(','), QStringLiteral(","));
        TeamCars = answer + QLatin1Char(',') + rest;
    }
    applyTeamCars();
    pnlSplitsResize();
}

void TfrmMain::mnuOverRideAverageLaptimeClick(QObject* sender)
{
    const QString number = OwnCar.CarNumber.trimmed();
    const int32_t i = number.isEmpty() ? -1 : FindOrAddCompetitor(number, -1, false);
    if (i < 0)
        return;
    TCompetitorInfo& c = LiveCompetitors[i];
    // Lap times are held in units of 1/res millisecond. The floor of 1 keeps the divisions below
    // valid when no resolution is set.
    const int32_t res = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
    const int decimals = res >= 10 ? 4 : 3;
    QAction* a = m_menu.item(QStringLiteral("mnuOverRideAverageLaptime"));
    if (sender && sender == a) {
        const int32_t proposed = c.AverageLapTimeOverride > 0 ? c.AverageLapTimeOverride : c.AverageLapTime;
        // With res 10, a stored 834567 is offered as "83.4567"; four decimals are needed there to
        // show the last digit.
        const QString current = QString::number(proposed / 1000.0 / res, 'f', decimals);
        const QString answer = askText(QStringLiteral("Use Custom Team Average Laptime for Laps To Go"),
                                       QStringLiteral("Custom Team Average Laptime (m:ss.nnn or ss.nnnn), 0 to clear"), current)
                                   .value_or(current)
                                   .trimmed();
        // An answer that cannot be read changes nothing.
        if (answer.contains(QLatin1Char(':'))) {
            bool ok = false;
            const int32_t ms = ParseTimeTextMs(answer, &ok);
            if (!ok)
                return;
            // The parsed text is in whole milliseconds, so at res 10 "1:23.456" becomes 83456 and
            // is stored as 834560.
            c.AverageLapTimeOverride = ms * res;
        } else {
            double seconds = 0;
            if (!TryParseDouble(answer, seconds))
                return;
            // Rounded, not truncated, because a decimal such as 83.4567 has no exact binary form
            // and could otherwise lose one unit.
            c.AverageLapTimeOverride = int32_t(std::lround(seconds * 1000.0 * res));
        }
    }
    // Runs without a click as well, so a call with no sender brings the caption up to date. An
    // override of 0 shows the plain caption.
    if (a)
        a->setText(c.AverageLapTimeOverride <= 0
                       ? QStringLiteral("OverRide Average Laptime")
                       : QStringLiteral("OverRide Average Laptime [")
                           + QString::number(c.AverageLapTimeOverride / 1000.0 / res, 'f', decimals) + QLatin1Char(']'));
    // The override is already in the live list at this point. If the refresh throws, OwnCar keeps
    // its previous contents instead of taking a half-refreshed record.
    try {
        RefreshDisplayState(c);
    } catch (...) {
        return;
    }
    OwnCar = c;
}

void TfrmMain::HideCompetitor()
{
    // Row 0 holds the column titles, so a competitor can be picked only from row 1 down.
    if (PopupGrid != sgdLiveSections || PopupRow < 1)
        return;
    QString proposal;
    // The clicked cell is a useful proposal only in the number column; elsewhere the box opens
    // empty.
    if (sgdLiveSections->cells(PopupCol, 0) == QLatin1String("Nr"))
        proposal = sgdLiveSections->cells(PopupCol, PopupRow).trimmed();
    const std::optional<QString> answer = askText(QStringLiteral("Hide Competitor"), QStringLiteral("Hide Competitor"), proposal);
    if (!answer)
        return;
    const QString number = answer->trimmed();
    // A number that is not in the session adds no competitor.
    const int32_t i = number.isEmpty() ? -1 : FindOrAddCompetitor(number, -1, false);
    if (i < 0) {
        lv::ShowMessage(QStringLiteral("Car ") + number + QStringLiteral(" not found"), lv::MessageKind::Information, this);
        return;
    }
    TCompetitorInfo& c = LiveCompetitors[i];
    // A running or pitting car is hidden at once by the bracketed status. Any other status,
    // "(Active)" included, leads to the second question, whose default "Active" brings a hidden
    // car back.
    if (c.Status == QLatin1String("Active") || c.Status.compare(QLatin1String("IN PIT"), Qt::CaseInsensitive) == 0) {
        c.Status = QStringLiteral("(Active)");
        return;
    }
    if (const std::optional<QString> status = askText(QStringLiteral("Change Car Status"),
                                                      QStringLiteral("Change Car Satus (") + c.Status + QLatin1Char(')'),
                                                      QStringLiteral("Active")))
        c.Status = *status;
}

void TfrmMain::mnuHideAllCarsClick()
{
    for (TCompetitorInfo& c : LiveCompetitors)
        c.Status = c.Status == QLatin1String("Active") ? QStringLiteral("(Active)") : QStringLiteral("(Pit)");
}

// Runs each time the pop-up is about to show. Items of absent classes are hidden, not deleted, so
// their check marks survive until the class returns. With fewer than two classes the whole
// sub-menu is hidden.
void TfrmMain::FillClassesSubMenu(QMenu* popup)
{
    QAction* classes = classesItem(popup);
    if (!classes)
        return;
    QMenu* menu = classes->menu();
    if (ClassLeaders.length() > 1) {
        const lv::IniFile ini(::ProgramFolder + QStringLiteral("ClassMenus.ini"));
        classes->setVisible(true);
        for (QAction* a : menu->actions()) {
            if (isGeneratedClassItem(a) && GetClassIndex(a->text(), false) < 0)
                a->setVisible(false);
        }
        for (const TClassLeader& leader : ClassLeaders) {
            const QString name = leader.ClassName;
            if (name.isEmpty())
                continue;
            QAction* found = nullptr;
            for (QAction* a : menu->actions()) {
                if (isGeneratedClassItem(a) && a->text() == name)
                    found = a;
            }
            if (found) {
                found->setVisible(true);
                continue;
            }
            auto* a = new QAction(name, menu);
            a->setObjectName(ClassMenuItemName(name));
            a->setCheckable(true);
            a->setProperty("classItem", true);
            // The object name is the key in the file, so it has to be set before this read. A
            // class without an entry starts checked.
            a->setChecked(ini.readBool(objectName(), a->objectName(), true));
            connect(a, &QAction::triggered, this, [this, a] { toggleMenuItem(a); });
            menu->addAction(a);
        }
    } else {
        classes->setVisible(false);
    }
    // Deleting a column makes sense only when the pop-up was opened over one.
    if (popup == ppmResults) {
        if (QAction* del = m_menu.item(QStringLiteral("mnuDeleteColumn")))
            del->setVisible(PopupCol >= 0);
    }
}

void TfrmMain::ClearClassesSubMenu(QMenu* popup)
{
    QAction* classes = classesItem(popup);
    if (!classes)
        return;
    const QList<QAction*> actions = classes->menu()->actions();
    // Deleting an action also takes it out of the menu; the loop works on its own copy of the
    // list. The next FillClassesSubMenu creates the items afresh, with their marks read from the
    // file.
    for (qsizetype k = actions.size() - 1; k >= 0; --k) {
        if (isGeneratedClassItem(actions[k]))
            delete actions[k];
    }
}

void TfrmMain::SelectAllClasses(QAction* clicked)
{
    if (!clicked)
        return;
    // The class items are reached through the clicked action's parent, so that action must be
    // owned by the sub-menu; otherwise no mark changes.
    if (QMenu* menu = qobject_cast<QMenu*>(clicked->parent())) {
        for (QAction* a : menu->actions()) {
            if (isGeneratedClassItem(a))
                a->setChecked(true);
        }
    }
    // The entry acts as a command and keeps no mark of its own. Since setChecked does not emit
    // triggered, the items' own handlers stay silent and one toggleMenuItem call follows for the
    // whole change.
    clicked->setChecked(false);
    toggleMenuItem(nullptr);
}

void TfrmMain::SelectMyClass(QAction* clicked)
{
    if (!clicked)
        return;
    if (QMenu* menu = qobject_cast<QMenu*>(clicked->parent())) {
        for (QAction* a : menu->actions()) {
            // Exactly the items named like the team car's class stay checked; if none matches, all
            // of them end up unchecked.
            if (isGeneratedClassItem(a))
                a->setChecked(a->text() == OwnCar.ClassName);
        }
    }
    clicked->setChecked(false);
    toggleMenuItem(nullptr);
}

void TfrmMain::connectTeamCommands()
{
    m_menu.on("mnuSetTeamCar", [this](QAction* a) { setTeamCar(a); });
    m_menu.on("mnuFindCar", [this] { FindCar(); });
    // Typing a car number on the results grid starts "Find Car".
    connect(sgdSessionResults, &TResultsGrid::digitPressed, this, [this] { FindCar(); });
    m_menu.on("mnuOverRideAverageLaptime", [this](QAction* a) { mnuOverRideAverageLaptimeClick(a); });
    m_menu.on("mnuHideCompetitor", [this] { HideCompetitor(); });
    m_menu.on("mnuHideAllCars", [this] { mnuHideAllCarsClick(); });
    for (const char* name : {"mnuAllClasses", "mnuLiveSectionAllClasses"})
        m_menu.on(name, [this](QAction* a) { SelectAllClasses(a); });
    for (const char* name : {"mnuMyClass", "mnuLiveSectionMyClass"})
        m_menu.on(name, [this](QAction* a) { SelectMyClass(a); });
    // Each lambda keeps its own copy of the pointer, so each pop-up refills its own sub-menu just
    // before it appears.
    for (QMenu* popup : {ppmResults, ppmLiveSections}) {
        if (popup)
            connect(popup, &QMenu::aboutToShow, this, [this, popup] { FillClassesSubMenu(popup); });
    }
}
