#pragma once
// Fixes the decimal separator for one test and gives the system's back after it.

#include "util/NumberText.h"

class DecimalSeparatorGuard
{
public:
    explicit DecimalSeparatorGuard(QChar separator) { SetDecimalSeparator(separator); }
    ~DecimalSeparatorGuard() { RefreshDecimalSeparator(); }
    DecimalSeparatorGuard(const DecimalSeparatorGuard&) = delete;
    DecimalSeparatorGuard& operator=(const DecimalSeparatorGuard&) = delete;
};
