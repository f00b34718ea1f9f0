// The main window's upper part (map and results, [Layout] TopHeight) keeps its
// height (offscreen): after the telemetry table (Telemetry > Table) docked
// below it and floated again, over restarts and when the window's height
// changes; the pages below take the change.

#include "WholeProgram.h"

#include "platform/ui/Panel.h"
#include "telemetry/TelemetryTable.h"


namespace {

class TopHeight : public WholeProgram {
protected:
    int Saved() { return ProgramIni().readInteger(QStringLiteral("Layout"), QStringLiteral("TopHeight"), -1); }
};

TEST_F(TopHeight, KeptOverRestartsAndResizes)
{
    TfrmMain* w = Start();
    w->menus().item(QStringLiteral("mnuTelemetryTable"))->trigger();
    ASSERT_TRUE(frmTelemetryTable && !frmTelemetryTable->isWindow()) << "docked below the results";
    frmTelemetryTable->Undock();
    ASSERT_GT(w->pgMain->height(), 0) << "the pages below stay open";
    Restart();
    const int first = Saved();
    ASSERT_GT(first, 0);
    EXPECT_EQ(Window->pnlTop->height(), first);
    for (int start = 2; start <= 4; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Restart();
        EXPECT_EQ(Window->pnlTop->height(), first);
        EXPECT_EQ(Saved(), first);
    }
    Window->resize(Window->width(), Window->height() - 40);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Window->pnlTop->height(), first) << "the pages below give up the room";
}

} // namespace
