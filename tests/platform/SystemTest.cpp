/*
 * Checks that System names the platform as Linux and reports the same version and processor that
 * SystemNames reads from the machine.
 */
#include "platform/System.h"
#include "support/SystemNames.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace {

TEST(System, NamesTheMachineAsTheMachineNamesItself) {
    ASSERT_FALSE(SystemNames::systemVersion().isEmpty()) << "this machine has no os-release";
    EXPECT_EQ(System::name(), "Linux");
    EXPECT_EQ(System::version(), SystemNames::systemVersion());
    EXPECT_EQ(System::processor(), SystemNames::processor());
}

}  // namespace
