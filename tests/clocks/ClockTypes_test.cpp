#include "ClockFixture.h"

TEST_F(ClockTest, TheTableHoldsThe34TypesInMenuOrder)
{
    EXPECT_EQ(ClockTypeTable().size(), 34u);
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    ASSERT_EQ(w->mnuType->actions().size(), 34);
    EXPECT_EQ(w->mnuType->actions().first()->text(), QStringLiteral("Time Of Day"));
    EXPECT_EQ(w->mnuType->actions().last()->text(), QStringLiteral("Pit Launch Timer"));
}
