/*
 * Answers questions from the program's other windows by passing them to the main window held in
 * m_main. Plain getters hand out the window's own widgets and objects, which stay its property.
 * Where a member may not exist yet, the answer is an empty string or the request is dropped, so
 * callers need no check of their own for those.
 */
#include "main/MainShell.h"

#include "main/MainWindow.h"
#include "main/ResultsGridModel.h"
#include "main/ResultsGridView.h"
#include "model/Globals.h"
#include "platform/ui/Docking.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Panel.h"

#include <QLabel>

QWidget* TMainShell::Window()
{
    return &m_main;
}

void TMainShell::Activate()
{
    m_main.activateWindow();
}

QRect TMainShell::Geometry() const
{
    return m_main.geometry();
}

TColor TMainShell::MainWindowColor() const
{
    return m_main.WindowColor;
}

bool TMainShell::PopupsDetached() const
{
    return m_main.DetachPopups;
}

void TMainShell::Close()
{
    m_main.close();
}

TDisplayTick& TMainShell::displayTick()
{
    return m_main.displayTick();
}

QAction* TMainShell::MenuItem(const QString& name) const
{
    return m_main.menus().item(name);
}

void TMainShell::TogglePopupForm(QWidget* form)
{
    m_main.TogglePopupForm(form);
}

void TMainShell::OptionsChanged()
{
    // The null argument says that no single item was clicked; start-up calls toggleMenuItem the
    // same way.
    m_main.toggleMenuItem(nullptr);
}

void TMainShell::TeamCarsChanged()
{
    m_main.setTeamCar();
}

QString TMainShell::AnnouncementText() const
{
    return m_main.txtAnnouncements ? m_main.txtAnnouncements->text() : QString();
}

QString TMainShell::CurrentResultsCar() const
{
    if (!m_main.sgdSessionResults)
        return {};
    // The row's own competitor: the number column's text carries marker letters.
    const TResultsGridModel* m = m_main.sgdSessionResults->gridModel();
    const QModelIndex current = m_main.sgdSessionResults->currentIndex();
    const ArrayOfCompetitors& shown = std::as_const(DisplayCompetitors);
    // Model rows count from 0 and competitorIndex is asked with one more, so the fifth row (4)
    // asks for 5. Without a current row, -1 ends in the empty string below.
    const int index = current.isValid() ? m->competitorIndex(current.row() + 1) : -1;
    return shown.isValidIndex(index) ? shown[index].CarNumber.trimmed() : QString();
}

lv::DockSite* TMainShell::FindDockSite(const QString& name) const
{
    return lv::DockSite::find(name);
}

lv::ImageView* TMainShell::MapImage() const
{
    return m_main.imgTrackmap;
}

QWidget* TMainShell::MapPanel() const
{
    return m_main.pnlTrackMap;
}

QLabel* TMainShell::CarsInPitLabel() const
{
    return m_main.txtCarsInPit;
}

QLabel* TMainShell::LappedCarsLabel() const
{
    return m_main.txtLappedCars;
}

void TMainShell::MapVsP1Changed(bool vsP1)
{
    m_main.MapVsP1Changed(vsP1);
}

void TMainShell::InjectLine(const QString& line)
{
    // The processor is made in TfrmMain::InitForm; a line sent before that is dropped.
    if (m_main.FeedProcessor)
        m_main.FeedProcessor->InjectLine(line);
}

TReplay* TMainShell::CurrentReplay() const
{
    return m_main.Replay;
}
