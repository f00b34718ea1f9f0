#pragma once

#include <QIdentityProxyModel>
#include <QList>
#include <QMap>
#include <QTableView>

namespace lv {

// Header roles a dataset model may answer for its columns (its fields).
inline constexpr int FieldNameRole = Qt::UserRole + 100; // the field's name (else the header text)
inline constexpr int FieldKindRole = Qt::UserRole + 101; // a FieldKind (else taken from the first row)

enum class FieldKind { String, Integer, Float, DateTime, Other };

// One column of a data grid's column collection.
struct DataGridColumn
{
    QString field;
    QString title;
    int width = 0;
    bool visible = true;
    bool operator==(const DataGridColumn&) const = default;
};

// A table view over a dataset model (rows = records, columns = fields) with a
// column collection: order, title, width and visibility per field, which a
// window saves in its column-layout file.
class DataGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DataGrid(QWidget* parent = nullptr);

    void setDataModel(QAbstractItemModel* dataset);
    QAbstractItemModel* dataModel() const { return m_proxy->sourceModel(); }

    // The columns in the order they are shown.
    QList<DataGridColumn> columns() const;
    // Applies a collection: listed fields in the listed order first; fields the
    // dataset lacks are passed over.
    void setColumns(const QList<DataGridColumn>& columns);
    // Every field in dataset order, with the dataset's titles, shown, default width.
    void resetColumns();

    // Logical (dataset) column of a field, −1 when none.
    int fieldColumn(const QString& field) const;
    QString fieldName(int logicalColumn) const;
    QString displayLabel(int logicalColumn) const;
    FieldKind fieldKind(int logicalColumn) const;

    // The column-layout file: JSON of the column collection.
    bool saveColumnLayout(const QString& fileName, QString* error = nullptr) const;
    bool loadColumnLayout(const QString& fileName, QString* error = nullptr);

private:
    class TitleProxy : public QIdentityProxyModel
    {
    public:
        using QIdentityProxyModel::QIdentityProxyModel;
        QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
        QMap<int, QString> titles;
    };
    TitleProxy* m_proxy;
};

} // namespace lv
