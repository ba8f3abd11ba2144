#include "platform/System.h"
#include "support/MachineWords.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace {

TEST(System, NamesTheMachineAsTheMachineNamesItself) {
    ASSERT_FALSE(MachineWords::systemVersion().isEmpty()) << "this machine has no os-release";
    EXPECT_EQ(System::name(), "Linux");
    EXPECT_EQ(System::version(), MachineWords::systemVersion());
    EXPECT_EQ(System::processor(), MachineWords::processor());
}

}  // namespace
