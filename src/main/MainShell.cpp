#include "main/MainShell.h"

#include "main/MainWindow.h"
#include "main/ResultsGridModel.h"
#include "main/ResultsGridView.h"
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
    return m_main.item(name);
}

void TMainShell::TogglePopupForm(QWidget* form)
{
    m_main.TogglePopupForm(form);
}

void TMainShell::OptionsChanged()
{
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
    const TResultsGridModel* m = m_main.sgdSessionResults->gridModel();
    const int nr = m->indexOfTitle(u"Nr");
    const QModelIndex current = m_main.sgdSessionResults->currentIndex();
    if (nr < 0 || !current.isValid())
        return {};
    QString car = m->cell(nr, current.row() + 1);
    // The number column carries its marker letters.
    for (QChar marker : {QLatin1Char('K'), QLatin1Char('C')}) {
        const qsizetype at = car.indexOf(marker);
        if (at >= 0)
            car.remove(at, 1);
    }
    return car.trimmed();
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
    if (m_main.FeedProcessor)
        m_main.FeedProcessor->InjectLine(line);
}

TReplay* TMainShell::CurrentReplay() const
{
    return m_main.Replay;
}
