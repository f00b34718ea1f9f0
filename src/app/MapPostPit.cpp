// The post-pit window and the track map meet here: the map reads the second
// post-pit car, the window shows the map's colour and size and asks the map
// to change its size.

#include "popups/PostPitCar.h"
#include "trackmap/CarTracker.h"
#include "util/IniFile.h"

void ConnectPostPitToMap()
{
    SecondPostPitCar = [](TSecondPostPitCar& out) {
        const TPostPitSecondCar car = PostPitSecondCar();
        if (car.Car.isEmpty())
            return false;
        // Times typed as decimals; a text that is no number draws no second band.
        if (!lv::IniFile::parseFloat(car.Start.trimmed(), out.Start) || !lv::IniFile::parseFloat(car.Range.trimmed(), out.Range))
            return false;
        out.Car = car.Car;
        out.Color = car.Color;
        return true;
    };
    TPostPitMapHooks& hooks = PostPitMapHooks();
    hooks.PostPitCarColor = [] { return frmCarTracker ? frmCarTracker->PostPitCarColor : TColor(0xFF00FF); };
    hooks.PostPitSize = [] { return frmCarTracker ? frmCarTracker->PostPitSize : 5; };
    hooks.setPostPitSize = [] {
        if (frmCarTracker)
            frmCarTracker->setPostPitSize();
    };
}
