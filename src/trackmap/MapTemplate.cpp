// The maps in a layout template: the primary map reads its menu states from
// its own section and its settings from "TrackMap", and writes both back; a
// shown extra map writes its section under the number the template gives it.

#include "trackmap/CarTracker.h"

#include "shell/PopupLinks.h"
#include "shell/ProgramOptions.h"
#include "shell/WindowKinds.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"

#include <QMenu>

void InstallMapTemplateHooks()
{
    TrackMapHooks.LoadMapSettings = [](const QString& file) {
        if (!frmCarTracker)
            return;
        lv::IniFile ini(file);
        lv::LoadMenuStates(frmCarTracker->ppmMenu, ini, frmCarTracker->objectName());
        frmCarTracker->LoadMapSettings(QStringLiteral("TrackMap"), QString(), &ini);
    };
    TrackMapHooks.WriteMapSettings = [](lv::IniFile& ini) {
        if (frmCarTracker)
            frmCarTracker->WriteMapSettings(ini);
    };
    if (const TWindowKind* row = FindWindowKind(QStringLiteral("Map"))) {
        TWindowKind kind = *row;
        kind.SaveSettings = [](QWidget* w, const QString& file, const QString& section) {
            auto* map = qobject_cast<TfrmCarTracker*>(w);
            if (!map || section.isEmpty())
                return;
            // The template numbers the shown maps from 0 and reopens them in
            // slots of those numbers: the window writes under that name, keeping its own.
            lv::IniFile ini(file);
            const QString own = map->objectName();
            map->setObjectName(section);
            map->WriteMapSettings(ini);
            map->setObjectName(own);
        };
        RegisterWindowKind(std::move(kind));
    }
}
