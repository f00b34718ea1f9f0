// The dispatch table and the mirror schema agree: every object type the table
// routes has a decoder once the core's decoders are registered, and a mirror
// table to keep its rows in; every mirror table is filled by some type.
#include "bridge/BridgeDispatch.h"
#include "bridge/Decoders.h"
#include "bridge/MirrorDatabase.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include <utility>
#include <vector>

namespace {

// The telemetry kinds share the Telemetry table (and its log); a heartbeat
// only sets the clock and keeps no row.
QString MirrorTableOf(const TBridgeDispatchRow& row)
{
    if (row.Box != TTelemetryBox::None)
        return QStringLiteral("Telemetry");
    if (QLatin1String(row.ObjectType) == QLatin1String("HeartBeat"))
        return {};
    return QString::fromLatin1(row.ObjectType);
}

} // namespace

TEST(BridgeDispatchTable, EveryRowHasADecoderAndAMirrorTable)
{
    // The table is global: the other tests of this program find it as they left it.
    std::vector<std::pair<const char*, TBridgeDecoder>> before;
    for (const TBridgeDispatchRow& row : BridgeDispatchTable())
        before.emplace_back(row.ObjectType, row.Decoder);
    RegisterBridgeDecoders();
    QSet<QString> tables;
    for (const TMirrorTableDef& def : KestraMirrorTables())
        tables.insert(QString::fromLatin1(def.Name));

    QSet<QString> filled;
    for (const TBridgeDispatchRow& row : BridgeDispatchTable()) {
        SCOPED_TRACE(row.ObjectType);
        EXPECT_NE(row.Decoder, nullptr);
        const QString table = MirrorTableOf(row);
        if (table.isEmpty())
            continue;
        EXPECT_TRUE(tables.contains(table)) << table.toStdString();
        EXPECT_FALSE(MirrorKeyFields(table).isEmpty()) << table.toStdString();
        filled.insert(table);
    }
    // The telemetry decoder keeps its log beside the latest values.
    filled.insert(QStringLiteral("TelemetryLog"));
    for (const QString& table : tables)
        EXPECT_TRUE(filled.contains(table)) << "no object type fills " << table.toStdString();
    for (const auto& [type, decoder] : before)
        SetBridgeDecoder(type, decoder);
}

TEST(BridgeDispatchTable, ObjectTypesAreUniqueAndFoundByName)
{
    QSet<QByteArray> seen;
    for (const TBridgeDispatchRow& row : BridgeDispatchTable()) {
        EXPECT_FALSE(seen.contains(QByteArray(row.ObjectType))) << row.ObjectType;
        seen.insert(QByteArray(row.ObjectType));
        EXPECT_EQ(FindBridgeDispatchRow(QByteArrayView(row.ObjectType)), &row) << row.ObjectType;
    }
}
