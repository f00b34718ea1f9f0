// libFuzzer target for the fuel-economy CSV import of the setup window: any
// bytes are the file a user imports; its lines go into the cars of the session
// (added when unknown) and a FuelEconomy.ini in memory, which is written out
// and read back. The session starts again every kResetEvery inputs, so that
// its cars cannot grow without end.
#include "model/Globals.h"
#include "setup/FuelEconomyCsv.h"
#include "util/IniFile.h"

#include <QByteArrayView>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kResetEvery = 256;
int inputs = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (inputs++ % kResetEvery == 0)
        ResetModelState();
    lv::IniFile ini;
    ApplyFuelEconomyCsv(FuelEconomyCsvLines(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size))), ini);
    lv::IniFile again;
    again.loadFromString(ini.toString());
    return 0;
}
