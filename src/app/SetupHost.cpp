/*
 * Installs closures in the shared TSetupHost: a table that turns a command name into a call on the
 * main window, look-ups of its colours and fonts, and edits of its results columns. The closures
 * read frmMain when they are called, not when they are installed, so ConnectSetupToMain can run
 * before the main window exists; until then they return a fallback or do nothing. Appending and
 * deleting go through the main window's own column commands, while moving rewrites the grid's
 * titles and widths directly.
 */
#include "app/ProgramWindows.h"

// The setup window reaches the main window through these hooks: the setup
// library does not link the main window's.

#include "bridge/ui/KestraModuleWindow.h"
#include "main/MainWindow.h"
#include "main/ResultsGridModel.h"
#include "main/ResultsGridView.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "setup/SetupHost.h"
#include "setup/SetupWindow.h"

#include <QComboBox>
#include <QHash>
#include <QListWidget>

namespace {

TColor FromQ(const QColor& c)
{
    // Alpha is dropped; a translucent colour comes out as its plain red, green and blue.
    return RGBToColor(c.red(), c.green(), c.blue());
}

} // namespace

void ConnectSetupToMain()
{
    using TCommand = std::function<void(TfrmMain&, QObject*)>;
    // Static, so the Command closure can use the table after this function has returned, without
    // capturing it. Names are matched exactly, case included.
    static const QHash<QString, TCommand> commands = {
        {QStringLiteral("toggleMenuItem"), [](TfrmMain& m, QObject* s) { m.toggleMenuItem(s); }},
        {QStringLiteral("saveProgramSettings"), [](TfrmMain& m, QObject* s) { m.saveProgramSettings(s); }},
        {QStringLiteral("setTitleColor"), [](TfrmMain& m, QObject*) { m.setTitleColor(); }},
        {QStringLiteral("SetTeamCarColor"), [](TfrmMain& m, QObject*) { m.SetTeamCarColor(); }},
        {QStringLiteral("setHighlightColor"), [](TfrmMain& m, QObject*) { m.setHighlightColor(); }},
        {QStringLiteral("SetLappedCarColor"), [](TfrmMain& m, QObject*) { m.SetLappedCarColor(); }},
        {QStringLiteral("SetAnnouncementHightlightColor"), [](TfrmMain& m, QObject*) { m.SetAnnouncementHightlightColor(); }},
        {QStringLiteral("SetAnnouncementFont"), [](TfrmMain& m, QObject*) { m.SetAnnouncementFont(); }},
        {QStringLiteral("setShadeColor"), [](TfrmMain& m, QObject*) { m.setShadeColor(); }},
        {QStringLiteral("SetSessionBestColor"), [](TfrmMain& m, QObject*) { m.SetSessionBestColor(); }},
        {QStringLiteral("SetPersonalBestColor"), [](TfrmMain& m, QObject*) { m.SetPersonalBestColor(); }},
        {QStringLiteral("SetBackgroundColor"), [](TfrmMain& m, QObject*) { m.SetBackgroundColor(); }},
        {QStringLiteral("SetFlashColor"), [](TfrmMain& m, QObject*) { m.SetFlashColor(); }},
        // The results font is the "Font" item's command.
        {QStringLiteral("setFont"), [](TfrmMain& m, QObject*) {
             if (QAction* a = m.menus().item(QStringLiteral("mnuFont")))
                 a->trigger();
         }},
        {QStringLiteral("SetLiveSectionsFont"), [](TfrmMain& m, QObject* s) { m.SetLiveSectionsFont(s); }},
        {QStringLiteral("pnlSplitsResize"), [](TfrmMain& m, QObject*) { m.pnlSplitsResize(); }},
        {QStringLiteral("UpdateFastestSplitsMenus"), [](TfrmMain& m, QObject* s) { m.UpdateFastestSplitsMenus(s); }},
        {QStringLiteral("setTeamCar"), [](TfrmMain& m, QObject* s) { m.setTeamCar(s); }},
        {QStringLiteral("SetSessionCode"), [](TfrmMain& m, QObject* s) { m.SetSessionCode(s); }},
        {QStringLiteral("mnuOverRideAverageLaptimeClick"), [](TfrmMain& m, QObject* s) { m.mnuOverRideAverageLaptimeClick(s); }},
    };
    TSetupHost& host = SetupHost();
    // True means that a command of this name was found and called, not that it changed anything;
    // false means an unknown name or no main window yet.
    host.Command = [](const QString& name, QObject* sender) {
        const auto it = commands.find(name);
        if (it == commands.end() || !frmMain)
            return false;
        (*it)(*frmMain, sender);
        return true;
    };
    host.Color = [](const QString& which) -> TColor {
        if (!frmMain)
            return clWhite;
        if (which == QLatin1String("Window"))
            return frmMain->WindowColor;
        if (which == QLatin1String("Announcement"))
            return frmMain->AnnouncementColor;
        if (which == QLatin1String("Flash"))
            return frmMain->FlashColor;
        // Read from the grid's palette, so it follows what the grid is really drawn with. Without
        // the grid the name falls through to white, like an unknown one.
        if (which == QLatin1String("LiveSections") && frmMain->sgdLiveSections)
            return FromQ(frmMain->sgdLiveSections->palette().color(QPalette::Base));
        return clWhite;
    };
    host.Font = [](const QString& which) -> QFont {
        if (!frmMain)
            return {};
        if (which == QLatin1String("Results") && frmMain->pnlSessionResults)
            return frmMain->pnlSessionResults->font();
        if (which == QLatin1String("LiveSections") && frmMain->sgdLiveSections)
            return frmMain->sgdLiveSections->font();
        if (which == QLatin1String("Announcements") && frmMain->lstAnnouncements)
            return frmMain->lstAnnouncements->font();
        // Also the answer for a known name whose control does not exist yet.
        return frmMain->font();
    };
    host.InputThread = []() -> TInputThread* { return frmMain ? frmMain->InputThread : nullptr; };
    host.SetDoubleBuffered = [](bool on) {
        if (frmMain)
            frmMain->DoubleBuffered = on;
    };
    host.KestraModule = []() -> QWidget* { return frmKestraModule.data(); };

    host.ResultsTitles = []() -> QStringList {
        return frmMain ? frmMain->sgdSessionResults->gridModel()->titles() : QStringList();
    };
    host.AppendResultsColumn = [](const QString& key) {
        if (!frmMain)
            return;
        // InsertColumn and changeResultsField take no arguments, so what they work on has to be in
        // place first: PopupCol before the insertion, the key in the field list's edit text before
        // the change.
        frmMain->PopupCol = -1;
        frmMain->InsertColumn();
        frmMain->cbxFieldList->setEditText(key);
        frmMain->changeResultsField();
    };
    host.DeleteResultsColumn = [](int column) {
        if (!frmMain)
            return;
        frmMain->PopupCol = column;
        frmMain->DeleteColumn();
    };
    host.MoveResultsColumn = [](int from, int to) {
        if (!frmMain)
            return;
        TResultsGrid* grid = frmMain->sgdSessionResults;
        TResultsGridModel* m = grid->gridModel();
        // Both are positions among the existing columns: with 4 columns, 0 to 3 are accepted and a
        // drop at 4 is ignored.
        if (from < 0 || to < 0 || from >= m->colCount() || to >= m->colCount())
            return;
        // Titles and widths are two separate lists by position, so both are copied before anything
        // is set and then moved alike. With titles A, B, C, D, moving 0 to 2 gives B, C, A, D, and
        // A keeps its width.
        QStringList titles = m->titles();
        QList<int> widths;
        for (int c = 0; c < m->colCount(); ++c)
            widths << grid->colWidth(c);
        titles.move(from, to);
        widths.move(from, to);
        m->setTitles(titles);
        for (int c = 0; c < widths.size(); ++c)
            grid->setColWidth(c, widths[c]);
        // The remembered position of the "Nr" column goes stale with a move, so it is looked up
        // again before the displays are updated.
        frmMain->NrColumn = m->indexOfTitle(u"Nr");
        // The cells are written again under their moved titles.
        frmMain->UpdateDisplays();
    };
}
