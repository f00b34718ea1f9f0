/*
 * Builds a bar of tool buttons that moves the current row of a table view and reloads its dataset,
 * and keeps the buttons' enabled state in step with the grid. The moves go through moveTo, which
 * changes the view's current index; the selection model's signal then runs enableButtons, as the
 * row signals of the model do. The grid must have its model before the bar is built, because the
 * constructor connects to it once.
 */
#include "setup/DataNavigator.h"

#include "util/ui/DatasetModel.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace {

// One row of the button table. Name is also the key for button(), and a null Run leaves the button
// without a click handler.
struct TNavButton {
    const char* Name;
    const char* Text;
    const char* Hint;
    void (TDataNavigator::*Run)();
};

const TNavButton kButtons[] = {
    {"nbFirst", "|<", "First record", &TDataNavigator::First},
    {"nbPrior", "<", "Prior record", &TDataNavigator::Prior},
    {"nbNext", ">", "Next record", &TDataNavigator::Next},
    {"nbLast", ">|", "Last record", &TDataNavigator::Last},
    {"nbInsert", "+", "Insert record", nullptr},
    {"nbDelete", "-", "Delete record", nullptr},
    {"nbEdit", "^", "Edit record", nullptr},
    {"nbPost", "\u2713", "Post edit", nullptr},
    {"nbCancel", "x", "Cancel edit", nullptr},
    {"nbRefresh", "\u21BB", "Refresh data", &TDataNavigator::Refresh},
};

} // namespace

TDataNavigator::TDataNavigator(QTableView* grid, lv::DatasetModel* dataset, QWidget* parent)
    : QWidget(parent)
    , m_grid(grid)
    , m_dataset(dataset)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const TNavButton& b : kButtons) {
        auto* button = new QToolButton(this);
        // enableButtons finds the buttons by these object names and uses the result unchecked, so
        // a name changed in the table must be changed there too.
        button->setObjectName(QString::fromLatin1(b.Name));
        button->setText(QString::fromUtf8(b.Text));
        button->setToolTip(QString::fromLatin1(b.Hint));
        button->setMinimumWidth(28);
        if (b.Run)
            connect(button, &QToolButton::clicked, this, b.Run);
        layout->addWidget(button);
    }
    layout->addStretch(1);

    QAbstractItemModel* rows = m_grid->model();
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { enableButtons(); });
    connect(rows, &QAbstractItemModel::modelReset, this, [this] { enableButtons(); });
    connect(rows, &QAbstractItemModel::layoutChanged, this, [this] { enableButtons(); });
    connect(rows, &QAbstractItemModel::rowsInserted, this, [this] { enableButtons(); });
    connect(rows, &QAbstractItemModel::rowsRemoved, this, [this] { enableButtons(); });
    enableButtons();
}

QAbstractButton* TDataNavigator::button(const QString& name) const
{
    return findChild<QAbstractButton*>(name);
}

// Takes any row number and clamps it, so callers need no range check: with 5 rows, Next on row 4
// asks for 5 and stays on 4, and Prior on row 0 asks for -1 and stays on 0.
void TDataNavigator::moveTo(int row)
{
    const QAbstractItemModel* rows = m_grid->model();
    // An empty grid has to leave here, since the clamp below would get an upper bound of -1.
    if (rows->rowCount() == 0 || rows->columnCount() == 0)
        return;
    row = std::clamp(row, 0, rows->rowCount() - 1);
    const QModelIndex current = m_grid->currentIndex();
    const QModelIndex to = rows->index(row, current.isValid() ? current.column() : 0);
    m_grid->setCurrentIndex(to);
    m_grid->scrollTo(to);
}

void TDataNavigator::First()
{
    moveTo(0);
}

void TDataNavigator::Prior()
{
    moveTo(m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() - 1 : 0);
}

void TDataNavigator::Next()
{
    moveTo(m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() + 1 : 0);
}

void TDataNavigator::Last()
{
    moveTo(m_grid->model()->rowCount() - 1);
}

void TDataNavigator::Refresh()
{
    // Only the row number of this index is used after the reload, as the index itself may no
    // longer fit the new rows.
    const QModelIndex current = m_grid->currentIndex();
    m_dataset->refresh();
    if (current.isValid())
        moveTo(current.row());
    // Needed even after moveTo, which emits no change when the row stays the same.
    enableButtons();
}

void TDataNavigator::enableButtons()
{
    const QAbstractItemModel* rows = m_grid->model();
    const int count = rows ? rows->rowCount() : 0;
    const QModelIndex current = m_grid->currentIndex();
    // Without a current row the grid stands on the first one.
    const int row = current.isValid() ? current.row() : 0;
    const bool open = m_dataset->database() && m_dataset->fieldCount() > 0;
    button(QStringLiteral("nbFirst"))->setEnabled(open && count > 0 && row > 0);
    button(QStringLiteral("nbPrior"))->setEnabled(open && count > 0 && row > 0);
    // With no rows this compares 0 with -1, so an empty grid needs no separate count test here.
    button(QStringLiteral("nbNext"))->setEnabled(open && row < count - 1);
    button(QStringLiteral("nbLast"))->setEnabled(open && row < count - 1);
    for (const char* name : {"nbInsert", "nbDelete", "nbEdit", "nbPost", "nbCancel"})
        button(QString::fromLatin1(name))->setEnabled(false);
    button(QStringLiteral("nbRefresh"))->setEnabled(open);
}
