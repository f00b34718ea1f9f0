/*
 * Builds the window entirely in the constructor and gives the components under test object names
 * equal to their member names, which the settings use as keys and sections. Everything hangs on
 * the window through Qt parents, so the members are plain pointers that live as long as it does.
 * The expected key list in the form-state tests follows the order of creation here, and other
 * checks rely on the sizes, texts and intervals set here.
 */
#pragma once

// A window with one component of every kind, as the program's windows are
// written on our window layer; the form-state tests save and restore it.

#include "platform/SVATimer.h"
#include "platform/ui/CheckListBox.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/TestApp.h"
#include "platform/ui/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace lvtest {

// Sets the object name and returns the pointer with its own type, so a component can be created,
// named and stored in one expression without a cast.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

class TfrmExample : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmExample(QWidget* parent = nullptr)
        : QMainWindow(parent)
    {
        setObjectName(QStringLiteral("frmExample"));
        resize(640, 480);

        QMenu* options = named(menuBar()->addMenu(QStringLiteral("Options")), "mnuOptions");
        mnuShowGrid = named(options->addAction(QStringLiteral("Show Grid")), "mnuShowGrid");
        // An action that is not checkable reports itself unchecked whatever setChecked is given,
        // so there would be no state to save.
        mnuShowGrid->setCheckable(true);
        QMenu* more = named(options->addMenu(QStringLiteral("More")), "mnuMore");
        mnuDeep = named(more->addAction(QStringLiteral("Deep")), "mnuDeep");
        mnuDeep->setCheckable(true);
        // This menu belongs to the window but not to the menu bar, so its action is saved only if
        // saving looks beyond the menu bar.
        popGrid = named(new QMenu(this), "popGrid");
        mnuAutoSize = named(popGrid->addAction(QStringLiteral("Auto Size")), "mnuAutoSize");
        mnuAutoSize->setCheckable(true);

        auto* central = new QWidget(this);
        auto* layout = new QVBoxLayout(central);
        pnlTop = named(new lv::Panel(central), "pnlTop");
        auto* top = new QVBoxLayout(pnlTop);
        chkAuto = named(new QCheckBox(QStringLiteral("Auto"), pnlTop), "chkAuto");
        edtName = named(new QLineEdit(pnlTop), "edtName");
        cbxClass = named(new QComboBox(pnlTop), "cbxClass");
        rgpMode = named(new lv::RadioGroup(QStringLiteral("Mode"), {QStringLiteral("Race"), QStringLiteral("Practice")}, pnlTop), "rgpMode");
        rbnLeft = named(new QRadioButton(QStringLiteral("Left"), pnlTop), "rbnLeft");
        clbColumns = named(new lv::CheckListBox(pnlTop), "clbColumns");
        lstLog = named(new QListWidget(pnlTop), "lstLog");
        lblInfo = named(new QLabel(QStringLiteral("Info"), pnlTop), "lblInfo");
        // The casts give the braced list a single element type; the loop could not deduce one from
        // different pointer types. The list order is also the order from top to bottom.
        for (QWidget* w : {static_cast<QWidget*>(chkAuto), static_cast<QWidget*>(edtName), static_cast<QWidget*>(cbxClass),
                           static_cast<QWidget*>(rgpMode), static_cast<QWidget*>(rbnLeft), static_cast<QWidget*>(clbColumns),
                           static_cast<QWidget*>(lstLog), static_cast<QWidget*>(lblInfo)})
            top->addWidget(w);
        // A widget created with the splitter as its parent becomes a pane of it. The string grid
        // comes first, so the splitter's first size is the width of that grid.
        splMain = named(new QSplitter(Qt::Horizontal, central), "splMain");
        sgdResults = named(new lv::StringGrid(3, 4, splMain), "sgdResults");
        dbgTimes = named(new lv::DataGrid(splMain), "dbgTimes");
        times = new QStandardItemModel(0, 3, this);
        times->setHorizontalHeaderLabels({QStringLiteral("Car"), QStringLiteral("Lap"), QStringLiteral("Time")});
        dbgTimes->setDataModel(times);
        layout->addWidget(pnlTop);
        layout->addWidget(splMain);
        setCentralWidget(central);

        // Neither timer is started here; the tests save and restore only the intervals.
        tmrRefresh = named(new QTimer(this), "tmrRefresh");
        tmrRefresh->setInterval(500);
        tmrProcessInput = named(new lv::TSVATimer(this), "tmrProcessInput");
        tmrProcessInput->setInterval(125);
    }

    QAction* mnuShowGrid;
    QAction* mnuDeep;
    QMenu* popGrid;
    QAction* mnuAutoSize;
    lv::Panel* pnlTop;
    QCheckBox* chkAuto;
    QLineEdit* edtName;
    QComboBox* cbxClass;
    lv::RadioGroup* rgpMode;
    QRadioButton* rbnLeft;
    lv::CheckListBox* clbColumns;
    QListWidget* lstLog;
    QLabel* lblInfo;
    QSplitter* splMain;
    lv::StringGrid* sgdResults;
    lv::DataGrid* dbgTimes;
    QStandardItemModel* times;
    QTimer* tmrRefresh;
    lv::TSVATimer* tmrProcessInput;
};

} // namespace lvtest
