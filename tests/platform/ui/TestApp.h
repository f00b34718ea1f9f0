#pragma once

#include <QApplication>

namespace lvtest {

// The one application object of a window test executable.
inline QApplication* ensureApp()
{
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "tests";
        static char* argv[] = {name, nullptr};
        // Never destroyed: Qt's own statics may be gone by the time exit handlers run.
        new QApplication(argc, argv);
    }
    return qApp;
}

} // namespace lvtest
