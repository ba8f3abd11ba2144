#include "pictures/Decode.h"
#include "pictures/PageRenderer.h"
#include "platform/ChildProcess.h"
#include "rooms/WebHost.h"
#include "support/ChildReports.h"
#include "support/Slowdown.h"
#include "support/TempHome.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

#ifdef ORVANE_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Every test runs in a home of its own.
class FreshHomePerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { home = std::make_unique<TempHome>(); }
    void OnTestEnd(const ::testing::TestInfo&) override { home.reset(); }
    std::unique_ptr<TempHome> home;
};

}  // namespace

int main(int argc, char** argv) {
    ChildReports::collect(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web views' engine runs here as root and without a screen: only with
    // its sandbox and GPU off. The program itself never turns them off.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // The map loads no tiles: tests reach no host but this machine.
    qputenv("ORVANE_MAP_TILES", "");
    // The web engine runs here too, for the tests of what the web helper serves.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The renderer and the decoder are built beside the program, not beside the
    // tests; the program is its own web helper, and their stand-in where they
    // are missing.
    PageRenderer::setPathForTesting(ORVANE_PAGE_RENDERER);
    Decode::setDecoderPathForTesting(ORVANE_DECODER);
    WebHost::setPathForTesting(ORVANE_PROGRAM);
    ChildProcess::setProgramForTesting(ORVANE_PROGRAM);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new FreshHomePerTest);
    ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(ChildReports::listener());
    listeners.Append(printer);
    const int result = RUN_ALL_TESTS();
#ifdef ORVANE_ADDRESS_SANITIZER
    // Leaks are looked for while the application still stands: what Qt and the
    // libraries under it let go only as the process ends is not lost, while an
    // object that nothing points to any more is.
    __lsan_do_leak_check();
#endif
    return result;
}
