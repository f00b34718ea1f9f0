#pragma once
// Ends a test's bridge window as the program's end does: the connection
// unchecked, the window's hooks destroyed and the bridge's host links cleared.

#include "bridge/BridgeHost.h"
#include "bridge/ui/KestraModuleWindow.h"
#include "shell/KestraBridgeHooks.h"

#include <QCheckBox>

inline void EndBridgeWindow()
{
    if (frmKestraModule)
        frmKestraModule->ckKestraBridge->setChecked(false);
    if (KestraBridgeHooks.Destroy)
        KestraBridgeHooks.Destroy();
    KestraBridgeHooks = {};
    BridgeHost = {};
}
