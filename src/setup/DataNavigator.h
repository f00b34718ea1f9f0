#pragma once
// The button bar under a data grid of the Database page: first, prior, next
// and last row, the four editing buttons and Post/Cancel of a dataset that
// could be changed, and Refresh. The page's datasets are read only (the
// session is written by the program, or by a statement the user confirms), so
// the editing buttons stay disabled, as they do on any read-only dataset.

#include <QWidget>

class QAbstractButton;
class QTableView;

namespace lv {
class DatasetModel;
}

class TDataNavigator : public QWidget {
    Q_OBJECT
public:
    TDataNavigator(QTableView* grid, lv::DatasetModel* dataset, QWidget* parent = nullptr);

    // The buttons by their names: "nbFirst", "nbPrior", "nbNext", "nbLast",
    // "nbInsert", "nbDelete", "nbEdit", "nbPost", "nbCancel", "nbRefresh".
    QAbstractButton* button(const QString& name) const;

    void First();
    void Prior();
    void Next();
    void Last();
    // Reads the rows again and stays on the row it was on, as far as there is one.
    void Refresh();

private:
    void moveTo(int row);
    void enableButtons();

    QTableView* m_grid;
    lv::DatasetModel* m_dataset;
};
