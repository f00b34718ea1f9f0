// The chart dispatch and the graph window's menu agree: a row whose item is
// not in the menu could never be checked, so its chart would never be drawn,
// and a builder no row names is never run.
#include "analysis/GraphMenuRows.h"
#include "analysis/GraphRefresh.h"
#include "analysis/calc/GraphCalc.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

TEST(ChartDispatch, EveryRowsItemsAreMenuItemsAndEveryBuilderHasARow)
{
    QSet<QString> items;
    for (const TMenuRow& row : GraphMenuRows())
        items.insert(QString::fromLatin1(row.Name));
    QSet<QString> named;
    for (const graph::TDispatchRow& row : graph::DispatchRows()) {
        SCOPED_TRACE(row.Builder);
        named.insert(QString::fromLatin1(row.Builder));
        for (const char* item : {row.Item, row.AlsoItem, row.OrItem}) {
            if (*item || item == row.Item)
                EXPECT_TRUE(items.contains(QString::fromLatin1(item))) << item;
        }
    }
    for (const TBuilderBinding& binding : ChartBuilders())
        EXPECT_TRUE(named.contains(QString::fromLatin1(binding.Name))) << binding.Name;
}
