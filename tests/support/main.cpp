#include "support/TempHome.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test runs in a home of its own.
class FreshHomePerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { home = std::make_unique<TempHome>(); }
    void OnTestEnd(const ::testing::TestInfo&) override { home.reset(); }
    std::unique_ptr<TempHome> home;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    return RUN_ALL_TESTS();
}
