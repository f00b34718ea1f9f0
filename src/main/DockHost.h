#pragma once
// The dock host: a floating window on top of the others that holds docked
// pop-up windows as tabs. A window dropped on a floating pop-up brings both
// here; a pop-up whose settings say "pgPageControl" docks here at start.

#include <QWidget>

class QTabWidget;
namespace lv {
class DockSite;
}

class TfrmDockHost : public QWidget {
public:
    explicit TfrmDockHost(QWidget* parent = nullptr);
    ~TfrmDockHost() override;

    QTabWidget* pgPageControl = nullptr;
    lv::DockSite* site() const { return m_site; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();
    void FormDestroy();
    bool pgPageControlDockOver(QWidget* source) const;
    void pgPageControlDockDrop(QWidget* source);
    bool pgPageControlUnDock(QWidget* client);

    lv::DockSite* m_site = nullptr;
};

extern TfrmDockHost* frmDockHost;

// The dock host's tab site, creating the host when there is none (the main
// window registers this as the layer's dock-host factory).
lv::DockSite* DockHostSite();
