#include "app/ProgramWindows.h"

#include "analysis/AnalysisWindows.h"
#include "bridge/BridgeHost.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "feed/FeedProcessor.h"
#include "main/MainWindow.h"
#include "clocks/CustomWindow.h"
#include "popups/Alert.h"
#include "popups/FlagTimes.h"
#include "popups/PostPitCar.h"
#include "popups/RunningOrderWindow.h"
#include "popups/TimeCard.h"
#include "scoreboard/ScoreboardWindow.h"
#include "setup/DatabasePage.h"
#include "setup/FuelEconomyPage.h"
#include "setup/SetupWindow.h"
#include "telemetry/TelemetryTable.h"
#include "trackmap/CarTracker.h"
#include "trackmap/MapLegend.h"

void ConnectPostPitToMap(); // MapPostPit.cpp

void RegisterProgramWindows()
{
    // The main window reaches the pop-up windows, the track map and the bridge module only through these hooks.
    RegisterRunningOrderWindow();
    RegisterAlertWindow();
    RegisterFlagTimesWindow();
    RegisterPostPitWindow();
    RegisterTimeCards();
    RegisterScoreboardWindows();
    RegisterClockWindows();
    RegisterTelemetryWindows();
    InstallTrackMap();
    RegisterMapLegend();
    ConnectPostPitToMap();
    InstallKestraBridge();
    RegisterGraphWindows();
    RegisterReportWindows();
    RegisterFuelEconomyPage();
    RegisterDatabasePage();
    RegisterSetupWindow();
    ConnectSetupToMain();
    // A run the bridge follows clears the session as the feed does; the bridge
    // module sits below the main window and so is handed this from here.
    BridgeHost.ClearData = [](QObject*) {
        if (frmMain && frmMain->FeedProcessor)
            frmMain->FeedProcessor->ClearData(true);
    };
    BridgeHost.NewSession = [] {
        if (frmMain && frmMain->FeedProcessor)
            frmMain->FeedProcessor->NewSessionFound();
    };
}
