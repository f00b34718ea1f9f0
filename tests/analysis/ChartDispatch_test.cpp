// Every row of the chart dispatch names a builder that exists: a row whose
// builder is missing would draw nothing when its chart type is checked.
#include "analysis/GraphRefresh.h"
#include "analysis/calc/GraphCalc.h"

#include <gtest/gtest.h>

TEST(ChartDispatch, EveryRowHasABuilder)
{
    for (const graph::TDispatchRow& row : graph::DispatchRows()) {
        SCOPED_TRACE(row.Builder);
        EXPECT_NE(FindChartBuilder(row.Builder), nullptr);
    }
}
