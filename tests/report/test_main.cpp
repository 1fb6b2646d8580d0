// One application object for the whole run, on the offscreen platform, with
// settings kept away from the user's own.
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "TApplication.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TApplication app(argc, argv);
    app.Initialize();
    return RUN_ALL_TESTS();
}
