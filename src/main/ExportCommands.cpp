// What leaves the main window as files, copies and printouts: the live lap
// CSV while "AutoSave CSV" is checked, clipboard copies and pictures of the
// three grids, the results printout, the print margins and the picture of
// the graph colours. The copying, printing and picture work is the shared
// grid helpers'; these are the menu handlers around them.

#include "main/MainWindow.h"

#include "feed/TimeGear.h"
#include "main/LiveCsv.h"
#include "shell/ProgramOptions.h"
#include "main/ResultsGridView.h"
#include "model/Globals.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "util/Colors.h"
#include "util/ui/GridExport.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace {

const QString kApplicationTitle = QStringLiteral("Lapvane");
const QString kPrintNotice = QStringLiteral("Live timing");

// The control a pop-up menu item was opened on; null for any other sender.
QWidget* popupComponent(QObject* sender)
{
    auto* a = qobject_cast<QAction*>(sender);
    auto* menu = a ? qobject_cast<QMenu*>(a->parent()) : nullptr;
    return menu ? menu->property("PopupComponent").value<QWidget*>() : nullptr;
}

} // namespace

void TfrmMain::connectExportCommands()
{
    m_menu.on("mnuAutoSaveCSV", [this] { mnuAutoSaveCSVClick(); });
    m_menu.on("mnuCopyToClipboard", [this] { CopyToClipboard(); });
    m_menu.on("mnuCopytoClipboardCSV", [this] { mnuCopytoClipboardCSVClick(); });
    m_menu.on("mnuPrint", [this] { PrintResults(); });
    m_menu.on("mnuPrintSetup", [this] { PrintSetup(); });
    m_menu.on("mnuRenderColorList", [this] { RenderColorList(); });
    // Quick Print and Save CSV are kept as the menus have them, without an action.

    // Each grid's pop-up menu knows its grid; its copy keys act while that grid has the focus.
    // The results grid has copy commands of its own; the others copy their cells as they stand.
    const auto gridMenu = [this](QMenu* menu, QTableView* grid, const char* copy, const char* graphic, bool cellsAsTheyStand) {
        if (!menu)
            return;
        menu->setProperty("PopupComponent", QVariant::fromValue<QWidget*>(grid));
        for (const char* name : {copy, graphic}) {
            QAction* a = m_menu.item(QString::fromLatin1(name));
            if (!a)
                continue;
            removeAction(a);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            grid->addAction(a);
        }
        if (cellsAsTheyStand)
            m_menu.on(copy, [this](QAction* a) { CopyStringGridToClipboard(a); });
        m_menu.on(graphic, [this](QAction* a) { CopyGraphicToClipboard(a); });
    };
    gridMenu(ppmResults, sgdSessionResults, "mnuCopyToClipboard", "mnuCopyGraphicToClipboard", false);
    gridMenu(ppmLiveSections, sgdLiveSections, "mnuLiveSectionsCopyToClipboard", "mnuLiveSectionsCopyGraphic", true);
    gridMenu(ppmFastestSplits, sgdFastestSplits, "mnuFastestSplitsCopyToClipboard", "mnuFastestSplitsCopyGraphic", true);
}

// ---- the live lap CSV ----------------------------------------------------------------

void TfrmMain::mnuAutoSaveCSVClick()
{
    if (!TimeGear)
        return;
    if (m_menu.checked(QStringLiteral("mnuAutoSaveCSV")))
        TimeGear->OnCompletedLap = [this](TCompetitorInfo& competitor, int lap) { WriteLiveCSV(competitor, lap); };
    else
        TimeGear->OnCompletedLap = nullptr;
    if (!m_menu.checked(QStringLiteral("mnuAutoSaveCSV")) && m_liveCsv)
        m_liveCsv->Close();
}

void TfrmMain::WriteLiveCSV(TCompetitorInfo& competitor, int lap)
{
    if (!m_liveCsv) {
        m_liveCsv = std::make_unique<TLiveCsvWriter>();
        m_liveCsv->Announce = [this](const QString& text) { AddAnnouncement(text); };
    }
    TLiveCsvOptions options;
    options.BasicCSV = m_menu.checked(QStringLiteral("mnuBasicCSV"));
    options.LiveSectionsDigits = LiveSectionsDigits;
    // A file that cannot be written is told once; the lap goes on being processed.
    m_liveCsv->WriteLiveCSV(competitor, lap, LogPath, LiveSessionInfo, LiveTrackData, options);
}

// ---- clipboard ---------------------------------------------------------------------------

void TfrmMain::CopyToClipboard()
{
    lv::CopyGridToClipboard(sgdSessionResults, true);
}

void TfrmMain::mnuCopytoClipboardCSVClick()
{
    lv::CopyGridToClipboard(sgdSessionResults, true, QStringLiteral(","));
}

void TfrmMain::CopyStringGridToClipboard(QObject* sender)
{
    if (auto* grid = qobject_cast<QTableView*>(popupComponent(sender)))
        lv::CopyGridToClipboard(grid, false);
}

void TfrmMain::CopyGraphicToClipboard(QObject* sender)
{
    if (!qobject_cast<QAction*>(sender))
        return;
    // A grid is copied as it shows; any other control shows its name.
    lv::CopyObjectImageToClipboard(sender);
}

// ---- printing ------------------------------------------------------------------------------

void TfrmMain::PrintResults()
{
    QPrinter printer(QPrinter::HighResolution);
    const bool accepted = Dialogs.Print ? Dialogs.Print(printer) : QPrintDialog(&printer, this).exec() == QDialog::Accepted;
    if (!accepted)
        return;

    // The grid stays where it is whatever happens below.
    const QPoint place = sgdSessionResults->pos();
    struct Restore {
        QWidget* grid;
        QPoint place;
        ~Restore() { grid->move(place); }
    } restore {sgdSessionResults, place};

    QPainter painter;
    if (!painter.begin(&printer)) {
        lv::ShowMessage(QStringLiteral("Printer error: the print job could not be started."), lv::MessageKind::Error, this);
        return;
    }
    const int p = printer.resolution();
    const int x = qRound(p * lv::PrintMarginLeft);
    const int y = qRound(p * lv::PrintMarginTop);
    const QString line = kApplicationTitle + QStringLiteral(" - ") + kPrintNotice;
    const int h = lv::PrintNoticeLine(painter, x, y, line);
    const QString title = LiveSessionInfo.EventName + QLatin1Char('-') + LiveSessionInfo.TrackName
        + QStringLiteral(" (Printed at:") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QLatin1Char(')');
    lv::PrintStringGrid(painter, sgdSessionResults, title, y + h, 0, false, 0, false);
    // The footer on the last page, at its foot.
    lv::PrintNoticeLine(painter, x, painter.device()->height() - lv::NoticeLineHeight(painter), line);
    if (!painter.end())
        lv::ShowMessage(QStringLiteral("Printer error: the print job did not finish."), lv::MessageKind::Error, this);
}

void TfrmMain::PrintSetup()
{
    lv::AskPrintMargins(this, [this](const QString& prompt, const QString& current) {
        return askText(QStringLiteral("Set Print Margins"), prompt, current);
    });
}

// ---- pictures --------------------------------------------------------------------------------

void TfrmMain::RenderColorList()
{
    const int n = GraphColors.length();
    QImage image(std::max(1, 5 * n), 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 0));
    for (int i = 0; i < n; ++i) {
        painter.setBrush(QColor::fromRgb(Color32(std::as_const(GraphColors)[i])));
        // Pixels 5i … 5i + 4 across and 0 … 148 down, outline included.
        painter.drawRect(QRect(5 * i, 0, 4, 148));
    }
    painter.end();
    if (!image.save(QStringLiteral("ColorList.bmp"), "BMP"))
        lv::ShowMessage(QStringLiteral("Cannot write ColorList.bmp"), lv::MessageKind::Error, this);
}
