// The one QApplication of a window benchmark, on the offscreen platform
// unless QT_QPA_PLATFORM names another; made at the first call.
#pragma once

#include <QApplication>

#include <cstdlib>

inline QApplication& OffscreenApp() {
    struct Made {
        Made() : app((::setenv("QT_QPA_PLATFORM", "offscreen", 0), argc), argv) {}
        int argc = 1;
        char name[16] = "vantorel_bench";
        char* argv[2] = {name, nullptr};
        QApplication app;
    };
    static Made made;
    return made.app;
}
