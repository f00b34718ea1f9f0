// The one table of bridge object types and what is read from it: every type
// that has lines of its own is a dispatch row with a decoder, every mirror
// table has a schema its key can be found in, names are unique, and every
// gate of the threaded decoding is one row's box.
#include "bridge/BridgeDispatch.h"
#include "bridge/BridgeObjectTypes.h"
#include "bridge/Decoders.h"
#include "bridge/KestraModule.h"
#include "bridge/MirrorDatabase.h"
#include "platform/Database.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

TEST(BridgeObjectTypes, EveryDispatchRowHasItsTypesDecoder)
{
    // The dispatch table is global: the other tests of this program find it as they left it.
    std::vector<std::pair<const char*, TBridgeDecoder>> before;
    for (const TBridgeDispatchRow& row : BridgeDispatchTable())
        before.emplace_back(row.ObjectType, row.Decoder);
    RegisterBridgeDecoders();

    size_t dispatched = 0;
    for (const TBridgeObjectType& type : BridgeObjectTypes()) {
        SCOPED_TRACE(type.ObjectType);
        // A type either has lines of its own (and a decoder) or is a table another type writes.
        EXPECT_NE(type.Decoder == nullptr, !type.TableOnly);
        EXPECT_TRUE(type.Decoder || type.HasMirrorTable());
        const TBridgeDispatchRow* row = FindBridgeDispatchRow(QByteArrayView(type.ObjectType));
        if (type.TableOnly) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ++dispatched;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Type, &type);
        EXPECT_EQ(row->Decoder, type.Decoder);
    }
    EXPECT_EQ(BridgeDispatchTable().size(), dispatched);
    for (const auto& [type, decoder] : before)
        SetBridgeDecoder(type, decoder);
}

TEST(BridgeObjectTypes, EveryMirrorTableHasItsSchemaAndKey)
{
    size_t withTable = 0;
    for (const TBridgeObjectType& type : BridgeObjectTypes()) {
        SCOPED_TRACE(type.ObjectType);
        if (!type.HasMirrorTable()) {
            EXPECT_TRUE(type.Mirror.Columns.empty());
            continue;
        }
        ++withTable;
        ASSERT_FALSE(type.Mirror.Columns.empty());
        EXPECT_FALSE(type.Mirror.Indexes.empty());
        QSet<QString> columns;
        for (const TMirrorColumn& c : type.Mirror.Columns) {
            EXPECT_FALSE(columns.contains(QLatin1String(c.Name))) << c.Name;
            columns.insert(QString::fromLatin1(c.Name));
        }
        // The frame locates rows by the key and the indexes name columns that exist.
        const QString keys = MirrorKeyFields(QString::fromLatin1(type.ObjectType));
        EXPECT_EQ(keys, QLatin1String(type.Mirror.KeyFields));
        for (const QString& key : lv::splitFieldList(keys))
            EXPECT_TRUE(columns.contains(key)) << key.toStdString();
        for (const TMirrorIndex& index : type.Mirror.Indexes) {
            for (const QString& field : lv::splitFieldList(QString::fromLatin1(index.Fields)))
                EXPECT_TRUE(columns.contains(field)) << index.Name << ": " << field.toStdString();
        }
    }
    // The mirror database makes one table per row that has one, in the rows' order.
    const std::vector<TMirrorTableDef>& tables = KestraMirrorTables();
    ASSERT_EQ(tables.size(), withTable);
    size_t i = 0;
    for (const TBridgeObjectType& type : BridgeObjectTypes()) {
        if (type.HasMirrorTable())
            EXPECT_STREQ(tables[i++].Name, type.ObjectType);
    }
}

// A day's file made earlier is used as it is, so the tables a new file gets
// must not drift: the fingerprint is of every CREATE statement in the order
// they are made. A deliberate change of a column updates it (the text is
// printed when it differs) and needs a thought for the files already made.
TEST(BridgeObjectTypes, MirrorSchemaTextIsUnchanged)
{
    TKestraMirrorDatabase mirror;
    ASSERT_TRUE(mirror.OpenKestraDatabase(QString()));
    lv::Statement q =
        mirror.Database().prepare(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"));
    QString text;
    while (q.step() == lv::Statement::Row)
        text += q.textValue(0) + u' ' + q.textValue(1) + u'\n' + q.textValue(2) + u'\n';
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(digest.toStdString(), "b8b6cbdc97b873d594d8b2ef180cd8094676c0cfea3879b8cba5f8834e9f749f")
        << text.toStdString();
}

TEST(BridgeObjectTypes, NamesAreUniqueAndFoundByName)
{
    QSet<QByteArray> seen;
    for (const TBridgeObjectType& type : BridgeObjectTypes()) {
        EXPECT_FALSE(seen.contains(QByteArray(type.ObjectType))) << type.ObjectType;
        seen.insert(QByteArray(type.ObjectType));
        EXPECT_EQ(FindBridgeObjectType(QByteArrayView(type.ObjectType)), &type) << type.ObjectType;
    }
    // Exact names: another letter case or a prefix is no type.
    for (const char* name : {"team", "Tea", "Teams", ""})
        EXPECT_EQ(FindBridgeObjectType(QByteArrayView(name)), nullptr) << name;
}

TEST(BridgeObjectTypes, EveryGateIsTheBoxOfOneRow)
{
    std::vector<int> named(kObjectGateCount, 0);
    for (const TBridgeObjectType& type : BridgeObjectTypes()) {
        SCOPED_TRACE(type.ObjectType);
        ++named[size_t(type.Gate)];
        // A telemetry kind is held back by its telemetry box alone.
        if (type.Box != TTelemetryBox::None)
            EXPECT_EQ(type.Gate, TObjectGate::None);
        if (type.Gate != TObjectGate::None)
            EXPECT_STREQ(ObjectGateBoxName(type.Gate), (QByteArray("ck") + type.ObjectType).constData());
        else
            EXPECT_EQ(type.GateLines, TGateLines::All);
    }
    for (size_t g = 1; g < kObjectGateCount; ++g)
        EXPECT_EQ(named[g], 1) << ObjectGateBoxName(TObjectGate(g));
    EXPECT_STREQ(ObjectGateBoxName(TObjectGate::None), "");
}

// What the threaded decoding takes, by the switches and the line's mark.
TEST(BridgeObjectTypes, ThreadedGatesFollowTheRows)
{
    struct Case {
        const char* type;
        bool inserted;
        bool gateOn, boxOn;
        bool admitted;
    };
    const Case cases[] = {
        {"Lap", false, false, true, false},        {"Lap", true, false, true, false},
        {"Lap", true, true, true, true},           {"Track", false, false, true, true},
        {"Track", true, false, true, false},       {"Track", true, true, true, true},
        {"HeartBeat", true, false, false, true},   {"BaseTelemetry", false, false, false, false},
        {"BaseTelemetry", true, false, true, true}, {"TPMS", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.inserted ? " inserted" : " modified"));
        const TBridgeObjectType* type = FindBridgeObjectType(QByteArrayView(c.type));
        ASSERT_NE(type, nullptr);
        TKestraSwitches sw;
        for (auto& gate : sw.ObjectGates)
            gate = c.gateOn;
        sw.BaseTelemetry = c.boxOn;
        sw.TireTelemetry = c.boxOn;
        EXPECT_EQ(sw.AdmitsThreaded(*type, c.inserted), c.admitted);
    }
}
