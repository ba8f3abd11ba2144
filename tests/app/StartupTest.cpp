#include "support/TempHome.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// The program starts and keeps running without a screen or a tray, past the
// moment it offers to move itself (from a build folder it does not).
TEST(Startup, TheProgramRunsHeadless) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", TempHome::current().path());
    program.setProcessEnvironment(environment);
    program.setProgram(ORVANE_PROGRAM);
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_FALSE(program.waitForFinished(2500)) << program.readAllStandardError().toStdString();
    program.kill();
    program.waitForFinished();
}

}  // namespace
