/*
 * Registers the graph window with the shell as a kind that can be open many times. The callbacks
 * create a window named after its slot, start it from a settings file and save it under a chosen
 * section.
 */
#include "analysis/AnalysisWindows.h"

#include "analysis/GraphAnalysis.h"
#include "shell/WindowKinds.h"
#include "util/IniFile.h"

namespace {

// Slot 0 is "frmGraphAnalysis", slot n "frmGraphAnalysis_" + n: each its own section.
QString GraphWindowName(int slot)
{
    return slot <= 0 ? QStringLiteral("frmGraphAnalysis") : QStringLiteral("frmGraphAnalysis_") + QString::number(slot);
}

} // namespace

void RegisterGraphWindows()
{
    TWindowKind kind;
    kind.Name = "Graph";
    kind.MenuItem = "mnuAddGraph";
    kind.SettingsSection = "frmGraphAnalysis";
    kind.Instances = TInstancePolicy::Many;
    kind.Create = [](int slot) -> QWidget* { return new TfrmGraphAnalysis(GraphWindowName(slot)); };
    kind.LoadSettings = [](QWidget* w, const QString& file, const QString&) {
        if (auto* g = qobject_cast<TfrmGraphAnalysis*>(w))
            g->LoadSettingsAndStart(file);
    };
    kind.SaveSettings = [](QWidget* w, const QString& file, const QString& section) {
        auto* g = qobject_cast<TfrmGraphAnalysis*>(w);
        if (!g)
            return;
        lv::IniFile ini(file);
        const QString own = g->objectName();
        // The section name stands in as the object name only during the save; the window's own
        // name is put back before the file is updated. An empty section saves under the window's
        // own name.
        if (!section.isEmpty())
            g->setObjectName(section);
        g->SaveWindowSettings(ini);
        g->setObjectName(own);
        ini.updateFile();
    };
    RegisterWindowKind(std::move(kind));
}
