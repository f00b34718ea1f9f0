#pragma once
// The window manager: a scaled picture of every screen with the window
// manager in green and a live thumbnail of each floating window of the
// program. Dragging a thumbnail moves its window, a double-click switches it
// between borderless monitor-filling and a sizeable window, the right button
// opens the window's own menu; its Windows menu arranges the windows.

#include "shell/MenuTable.h"

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
namespace lv {
class TSVATimer;
}

// ---- the geometry, as plain functions of screen and window rectangles ----

// The factor from desktop pixels to picture pixels: the smaller of the two ratios.
double DesktopScale(QSize picture, QRect desktop);
// Round(v × scale), halves to even.
int ScaleS(double v, double scale);

struct TScaledRect {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    bool operator==(const TScaledRect&) const = default;
};
// A desktop rectangle (a monitor or a window's frame) in picture pixels.
TScaledRect ScaledRect(QRect r, QRect desktop, double scale);

// "Window Manager (Beta) Desktop:" + width "x" height " (" left "," top ")".
QString WindowManagerCaption(QRect desktop);

// Where a window goes when its thumbnail's top left lies at `thumbnail`.
QPoint ThumbnailDropPosition(QPoint thumbnail, QRect desktop, double scale);
// Cascade: 50 pixels a step from the desktop's top left.
QList<QPoint> CascadePositions(int count, QRect desktop);
// Stack: the desktop's height divided among `count` windows.
QList<int> StackTops(int count, QRect desktop);
// A window of `size` centred on the whole desktop.
QPoint CenterPosition(QSize size, QRect desktop);

class TfrmWindowManager;

// A window's thumbnail picture of `size`, scaled point by point: from what the
// window last painted (its backing store) when the platform keeps that as an
// image, else (and with Rendered) from the window rendered afresh.
enum class TThumbnailSource { Painted, Rendered };
QImage WindowThumbnailImage(QWidget* form, QSize size, TThumbnailSource source = TThumbnailSource::Painted);

// The 32-bit picture the window manager shows (ARGB, drawn 1:1 at the top left).
class TImage32 : public QWidget {
public:
    explicit TImage32(QWidget* parent) : QWidget(parent) {}
    QImage Bitmap;
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
};

// One window's live thumbnail: Tag is the window's form index.
class TWindowThumbnail : public QWidget {
public:
    TWindowThumbnail(TfrmWindowManager* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}
    int Tag = -1;
    QImage Bitmap;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    TfrmWindowManager* m_owner;
};

class TfrmWindowManager : public QMainWindow {
public:
    explicit TfrmWindowManager(QWidget* parent = nullptr);
    ~TfrmWindowManager() override;

    // Redraws the picture and the thumbnails; nothing while hidden.
    void RefreshDisplay();

    void mnuRefreshDisplayClick();
    void mnuCascadeWindowsClick();
    void mnuStackWindowsClick();
    void mnuCenterWindowsClick();
    void mnuRestoreMinimizedClick();
    void SelectWIndow(QAction* item);
    void MouseDown(TWindowThumbnail* sender, Qt::MouseButton button, QPoint pos);
    void MouseUp(TWindowThumbnail* sender, Qt::MouseButton button, QPoint pos);
    void ToggleFullScreenMode(TWindowThumbnail* sender);

    // The input box of "Refresh Rate"; tests answer here. Empty: Qt's dialog.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt, const QString& text)> InputText;

    double Scale = 1.0;
    // Where thumbnails come from (Rendered: the plain way, for comparison).
    TThumbnailSource ThumbnailSource = TThumbnailSource::Painted;
    std::vector<TWindowThumbnail*> forms;
    QPoint StartPosition;
    QPoint EndPosition;

    TImage32* imgDesktop = nullptr;
    lv::TSVATimer* tmrRefreshDisplay = nullptr;
    QAction* mnuRefreshDisplay = nullptr;
    QMenu* mnuWindows = nullptr;
    QAction* mnuCascadeWindows = nullptr;
    QAction* mnuStackWindows = nullptr;
    QAction* mnuCenterWindows = nullptr;
    QAction* mnuRestoreMinimized = nullptr;

    // The picture as last drawn.
    const QImage& picture() const;

    // The window's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormShow();
    QWidget* formOf(const TWindowThumbnail* thumbnail) const;
    // The forms the arrange commands move: every visible one but this, docked ones too.
    QList<QWidget*> arrangedForms() const;
    // Runs the steps one after another, `pauseMs` apart, through the event loop.
    void runSteps(std::vector<std::function<void()>> steps, int pauseMs);

    TMenuTable m_menu;
};

extern TfrmWindowManager* frmWindowManager;

// PopUps > "Window Manager": shows the window manager on top of the others and
// brings it to the front; nothing when it does not exist.
void ShowWindowManager();
