#include "main/DockHost.h"

#include "main/MainWindow.h"
#include "main/Program.h"
#include "model/Globals.h"
#include "platform/Install.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/WindowHelpers.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmDockHost* frmDockHost = nullptr;

namespace {

const QString kSection = QStringLiteral("frmDockHost");

// A settings file that cannot be written is reported, not thrown out of an event handler.
void reportUnwritable(const lv::IniFile& ini)
{
    const QString text = QStringLiteral("Cannot write the settings file ") + ini.fileName();
    ErrorLog.writeLine(text);
    lv::ShowMessage(text);
}

} // namespace

TfrmDockHost::TfrmDockHost(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("Lapvane"));
    lv::resizeWindow(this, QSize(635, 337));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pgPageControl = new QTabWidget(this);
    pgPageControl->setObjectName(QStringLiteral("pgPageControl"));
    pgPageControl->setTabPosition(QTabWidget::South);
    // Qt has no rows of tabs: tabs that do not fit scroll in one row.
    pgPageControl->setUsesScrollButtons(true);
    pgPageControl->tabBar()->setExpanding(false);
    layout->addWidget(pgPageControl);

    m_site = new lv::DockSite(pgPageControl);
    m_site->setAcceptRule([this](QWidget* source) { return pgPageControlDockOver(source); });
    m_site->setDropHandler([this](QWidget* source) { pgPageControlDockDrop(source); });
    m_site->setUndockRule([this](QWidget* client) { return pgPageControlUnDock(client); });
    FormCreate();
}

TfrmDockHost::~TfrmDockHost()
{
    FormDestroy();
    if (frmDockHost == this)
        frmDockHost = nullptr;
}

void TfrmDockHost::FormCreate()
{
    lv::IniFile ini(ProgramSettingsFile());
    lv::LoadFormState(this, ini, true, false);
    lv::KeepFormOnDesktop(this);
    setVisible(ini.readBool(kSection, QStringLiteral("Visible"), !isHidden()));
}

void TfrmDockHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmDockHost::FormShow()
{
    lv::IniFile ini(SettingsFileWithExtension(QStringLiteral(".ini")));
    ini.writeBool(kSection, QStringLiteral("Visible"), true);
    if (!ini.updateFile())
        reportUnwritable(ini);
    lv::KeepFormOnDesktop(this);
}

void TfrmDockHost::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && frmMain)
        frmMain->activateWindow();
}

void TfrmDockHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmDockHost::FormResize()
{
    const QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    // The frame at most 15 pixels past the free area.
    const QMargins frame = lv::frameMargins(this);
    const int limit = screen->availableGeometry().height() + 15 - frame.top() - frame.bottom();
    if (maximumHeight() != limit)
        setMaximumHeight(limit);
}

void TfrmDockHost::closeEvent(QCloseEvent* event)
{
    // Closing only hides: the tabs stay for the next showing.
    FormClose();
    event->accept();
}

void TfrmDockHost::FormClose()
{
    if (SettingsFileLeftAsIs())
        return;
    lv::IniFile ini(ProgramSettingsFile());
    lv::SaveFormState(this, ini, true, false);
    // The window is still shown while it closes, so the saved state says visible.
    ini.writeBool(kSection, QStringLiteral("Visible"), false);
    if (!ini.updateFile())
        reportUnwritable(ini);
}

void TfrmDockHost::FormDestroy()
{
    if (SettingsFileLeftAsIs())
        return;
    const QString base = SettingsFileWithExtension(QStringLiteral(".ini"));
    QDir::setCurrent(QFileInfo(base).absolutePath());
    lv::IniFile ini(base);
    lv::SaveFormStateToIniFile(this, ini, true, false);
}

bool TfrmDockHost::pgPageControlDockOver(QWidget*) const
{
    return !lv::dockingLocked();
}

void TfrmDockHost::pgPageControlDockDrop(QWidget*)
{
    // A docked window's tab page passes Qt's show event to it when selected: nothing to hand over.
}

bool TfrmDockHost::pgPageControlUnDock(QWidget*)
{
    const bool allow = !lv::dockingLocked();
    bool anyVisible = false;
    for (int i = 0; i < pgPageControl->count(); ++i)
        anyVisible = anyVisible || pgPageControl->isTabVisible(i);
    // The leaving window's page still counts.
    if (!(pgPageControl->count() > 1 && anyVisible))
        hide();
    return allow;
}

lv::DockSite* DockHostSite()
{
    if (!frmDockHost)
        frmDockHost = new TfrmDockHost();
    return frmDockHost->site();
}
