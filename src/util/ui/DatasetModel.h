#pragma once

// A read-only dataset over one table or one SELECT of a Database, for a data
// grid (lv::DataGrid): rows are records, columns are fields, each field with
// its name and kind in the header (FieldNameRole, FieldKindRole). The rows are
// read into memory; refresh() reads them again and signals only what changed,
// and refreshIfChanged() does so only when a table's write count moved.

#include "platform/ui/DataGrid.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace lv {

class Database;

class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DatasetModel(QObject* parent = nullptr);

    // The whole table in the order of its named index ("" for row order).
    void setTable(Database* db, const QString& table, const QString& indexName = {},
                  const QString& schema = QStringLiteral("main"));
    // A query with bound values. `watched` names the tables whose write counts
    // decide refreshIfChanged() (none: every call reads again).
    void setQuery(Database* db, const QString& sql, const QVariantList& values = {},
                  const QStringList& watched = {});
    // The rows of one table read one at a time when they are asked for; a
    // refresh reads only their row ids, in the order of `filterOrder` (SQL
    // after the table's name: WHERE and ORDER BY, values bound). For grids
    // of many rows, of which a few are on screen.
    void setKeyedTable(Database* db, const QString& table, const QString& filterOrder, const QVariantList& values = {},
                       const QString& schema = QStringLiteral("main"));
    // Nothing: no rows, no fields.
    void clearSource();

    Database* database() const { return m_db; }
    QString sql() const { return m_sql; }

    // Reads the rows again. False (rows kept, lastError() set) when the SQL fails.
    bool refresh();
    // refresh() when a watched table was written since the last read; true when it read.
    bool refreshIfChanged();
    QString lastError() const { return m_error; }

    int fieldCount() const { return int(m_fields.size()); }
    QString fieldName(int field) const;
    FieldKind fieldKind(int field) const;
    int fieldIndex(const QString& name) const; // −1 when none; letter case ignored
    // The stored value (null as an invalid QVariant); a date-time field as its days since 1899.
    const QVariant& rawValue(int row, int field) const;

    // What finds a record again after a refresh: its row id over a keyed
    // table, else its values (the first record with the same values).
    struct Bookmark
    {
        int64_t id = -1;
        std::vector<QVariant> values;
        bool isValid() const { return id >= 0 || !values.empty(); }
    };
    Bookmark bookmark(int row) const;
    // The row of a bookmarked record, −1 when it is no longer there.
    int rowOf(const Bookmark& bookmark) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the value as text (a date-time as "MM/dd/yyyy h:mm:ss AP");
    // EditRole: the value (a date-time as a QDateTime).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Field
    {
        QString name;
        FieldKind kind = FieldKind::Other;
    };
    bool sourceChanged() const;
    void noteCounters();
    bool refreshKeyed(std::vector<Field> fields);
    // The row's values, read when a keyed row is asked for the first time.
    const std::vector<QVariant>& row(int r) const;

    Database* m_db = nullptr;
    QString m_sql;
    QVariantList m_values;
    QStringList m_watched;
    std::vector<const uint64_t*> m_counters;
    std::vector<uint64_t> m_seen;
    bool m_read = false;
    std::vector<Field> m_fields;
    // Keyed: the row ids in order, and the rows read so far (empty: not yet).
    bool m_keyed = false;
    bool m_heldKeyed = false; // the rows held now came by row id
    QString m_rowSql;
    std::vector<int64_t> m_ids;
    mutable std::vector<std::vector<QVariant>> m_rows;
    QString m_error;
};

} // namespace lv
