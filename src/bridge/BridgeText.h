#pragma once
// The bridge module's time stamps in its logs and banners.

#include <QString>

enum class TStamp {
    Date,        // "yyyy-mm-dd"
    DateTime,    // "yyyy-mm-dd h:nn:ss"
    VerboseLine, // "yyyy-mm-dd h:nn:ss.zzz " (with its trailing blank)
    TimeMs,      // "h:nn:ss.zzz"
};

QString KestraStamp(double dateTime, TStamp kind);
