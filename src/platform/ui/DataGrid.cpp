/*
 * Shows a dataset model through an identity proxy that can replace header titles, so a changed
 * title does not touch the dataset. Callers name a column by its field, while the grid works with
 * logical numbers; the header view holds order, width and visibility. columns() gathers all this
 * into a list that saveColumnLayout writes as JSON, and loadColumnLayout reads a whole file before
 * setColumns applies it. The dataset has to be set first, since the fields of a layout are looked
 * up in it.
 */
#include "platform/ui/DataGrid.h"

#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace lv {

QVariant DataGrid::TitleProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Other roles, FieldNameRole among them, go on to the dataset even where a title is replaced.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        const auto it = titles.constFind(section);
        if (it != titles.constEnd())
            return *it;
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

DataGrid::DataGrid(QWidget* parent)
    : QTableView(parent)
    , m_proxy(new TitleProxy(this))
{
    setModel(m_proxy);
    horizontalHeader()->setSectionsMovable(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void DataGrid::setDataModel(QAbstractItemModel* dataset)
{
    // Titles are kept by column number, so the old ones would land on unrelated fields of the new
    // dataset.
    m_proxy->titles.clear();
    m_proxy->setSourceModel(dataset);
}

QString DataGrid::fieldName(int logicalColumn) const
{
    const QAbstractItemModel* src = m_proxy->sourceModel();
    if (!src)
        return {};
    // Asks the dataset and not the proxy: a replaced title must not change the field's name where
    // the model answers no FieldNameRole.
    const QVariant name = src->headerData(logicalColumn, Qt::Horizontal, FieldNameRole);
    return name.isValid() ? name.toString() : src->headerData(logicalColumn, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString DataGrid::displayLabel(int logicalColumn) const
{
    return m_proxy->headerData(logicalColumn, Qt::Horizontal, Qt::DisplayRole).toString();
}

FieldKind DataGrid::fieldKind(int logicalColumn) const
{
    const QAbstractItemModel* src = m_proxy->sourceModel();
    if (!src)
        return FieldKind::Other;
    const QVariant kind = src->headerData(logicalColumn, Qt::Horizontal, FieldKindRole);
    if (kind.isValid())
        return static_cast<FieldKind>(kind.toInt());
    // With no kind from the header, the type of the first row's edit value decides; an unset value
    // there gives Other.
    if (src->rowCount() == 0)
        return FieldKind::Other;
    switch (src->index(0, logicalColumn).data(Qt::EditRole).typeId()) {
    case QMetaType::QString:
        return FieldKind::String;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return FieldKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldKind::Float;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return FieldKind::DateTime;
    default:
        return FieldKind::Other;
    }
}

int DataGrid::fieldColumn(const QString& field) const
{
    const int n = m_proxy->columnCount();
    for (int c = 0; c < n; ++c) {
        // Where two names differ in case alone, the first column wins.
        if (fieldName(c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QList<DataGridColumn> DataGrid::columns() const
{
    QList<DataGridColumn> out;
    const QHeaderView* h = horizontalHeader();
    const int n = m_proxy->columnCount();
    for (int v = 0; v < n; ++v) {
        const int logical = h->logicalIndex(v);
        DataGridColumn col;
        col.field = fieldName(logical);
        col.title = displayLabel(logical);
        col.visible = !isColumnHidden(logical);
        col.width = col.visible ? columnWidth(logical) : h->sectionSize(logical);
        out << col;
    }
    return out;
}

void DataGrid::setColumns(const QList<DataGridColumn>& columns)
{
    QHeaderView* h = horizontalHeader();
    int position = 0;
    for (const DataGridColumn& col : columns) {
        const int logical = fieldColumn(col.field);
        if (logical < 0)
            continue;
        // The position counts found fields, so an unknown one leaves no gap. With A, B, C shown
        // and the list C, X, A: C moves to 0, X is passed over, A goes to 1 and B ends at 2.
        h->moveSection(h->visualIndex(logical), position++);
        // A title equal to the dataset's is not stored, so that column goes on following the
        // dataset.
        if (col.title != m_proxy->sourceModel()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString())
            m_proxy->titles.insert(logical, col.title);
        else
            m_proxy->titles.remove(logical);
        setColumnHidden(logical, false);
        // A hidden column reports width 0, so 0 here means to keep the width the grid has.
        if (col.width > 0)
            setColumnWidth(logical, col.width);
        setColumnHidden(logical, !col.visible);
    }
    Q_EMIT m_proxy->headerDataChanged(Qt::Horizontal, 0, std::max(0, m_proxy->columnCount() - 1));
}

void DataGrid::resetColumns()
{
    m_proxy->titles.clear();
    QHeaderView* h = horizontalHeader();
    const int n = m_proxy->columnCount();
    for (int logical = 0; logical < n; ++logical) {
        // Going up from 0, each move settles one column, and later moves do not disturb those
        // before it.
        h->moveSection(h->visualIndex(logical), logical);
        setColumnHidden(logical, false);
        setColumnWidth(logical, h->defaultSectionSize());
    }
    if (n > 0)
        Q_EMIT m_proxy->headerDataChanged(Qt::Horizontal, 0, n - 1);
}

bool DataGrid::saveColumnLayout(const QString& fileName, QString* error) const
{
    QJsonArray list;
    const auto cols = columns();
    for (const DataGridColumn& c : cols) {
        list.append(QJsonObject{{QStringLiteral("field"), c.field},
                                {QStringLiteral("title"), c.title},
                                {QStringLiteral("width"), c.width},
                                {QStringLiteral("visible"), c.visible}});
    }
    // The old file is replaced at commit(), so a failure leaves the previous layout whole. A
    // failed write() makes commit() fail too, which is why its result is not looked at.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("columns"), list}}).toJson());
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool DataGrid::loadColumnLayout(const QString& fileName, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    // A layout file is small; a huge one is not ours.
    if (f.size() > 4 * 1024 * 1024)
        return fail(QStringLiteral("file too large"));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()
        || !doc.object().value(QStringLiteral("columns")).isArray())
        return fail(QStringLiteral("not a column layout"));
    QList<DataGridColumn> cols;
    const QJsonArray list = doc.object().value(QStringLiteral("columns")).toArray();
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        // An entry that is no object converts to an empty one and fails here as well; nothing has
        // been applied to the grid yet.
        if (!o.value(QStringLiteral("field")).isString())
            return fail(QStringLiteral("column without field"));
        DataGridColumn c;
        c.field = o.value(QStringLiteral("field")).toString();
        c.title = o.value(QStringLiteral("title")).toString(c.field);
        // A missing or negative width becomes 0, which setColumns takes as no change; 250000
        // becomes 100000.
        c.width = std::clamp(o.value(QStringLiteral("width")).toInt(0), 0, 100000);
        c.visible = o.value(QStringLiteral("visible")).toBool(true);
        cols << c;
    }
    setColumns(cols);
    return true;
}

} // namespace lv
