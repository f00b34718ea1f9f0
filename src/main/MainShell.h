/*
 * Implements the shell interface on top of the main window, so that other windows can reach it
 * without including its header. It holds one reference and no state of its own.
 */
#pragma once
// The main window's answers to what the windows ask of it (TShell).

#include "shell/Shell.h"

class TfrmMain;

class TMainShell final : public TShell {
public:
    explicit TMainShell(TfrmMain& main) : m_main(main) {}

    QWidget* Window() override;
    void Activate() override;
    QRect Geometry() const override;
    TColor MainWindowColor() const override;
    bool PopupsDetached() const override;
    void Close() override;
    TDisplayTick& displayTick() override;
    QAction* MenuItem(const QString& name) const override;
    void TogglePopupForm(QWidget* form) override;
    void OptionsChanged() override;
    void TeamCarsChanged() override;
    QString AnnouncementText() const override;
    QString CurrentResultsCar() const override;
    lv::DockSite* FindDockSite(const QString& name) const override;
    lv::ImageView* MapImage() const override;
    QWidget* MapPanel() const override;
    QLabel* CarsInPitLabel() const override;
    QLabel* LappedCarsLabel() const override;
    void MapVsP1Changed(bool vsP1) override;
    void InjectLine(const QString& line) override;
    TReplay* CurrentReplay() const override;

private:
    // Not owned. The main window makes this shell in its constructor and takes it out of SetShell
    // in FormDestroy, so the reference stays good while it is registered.
    TfrmMain& m_main;
};
