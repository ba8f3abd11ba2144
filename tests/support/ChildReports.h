#pragma once

#include <gtest/gtest.h>

// In the sanitized build, what the sanitizers report of the processes a test
// starts (the page renderer, the decoder, the web helper, the program itself,
// and theirs in turn) goes to files in a folder of this test process's own,
// and fails the test that was running: a child's standard error is often
// read by nobody. Only a helper that the sanitizer ended at the resident
// limit it was given, as the data limit ends it in the other builds, fails
// nothing. scripts/checks.sh names the folders' parent (ORVANE_CHILD_REPORTS);
// each folder is named after the tests its process ran, as ctest names them,
// and its process id. Reports left in one (its process ran past its time
// limit and was ended, or crashed) are shown there as that test's.
namespace ChildReports {
// Sends the reports of every process started from here on to the folder:
// first thing in main, before any child starts.
void collect(int argc, char** argv);
// Fails the test whose children reported. Put it before the listener that
// prints the results, so that the failure is printed with its test.
::testing::TestEventListener* listener();
}  // namespace ChildReports
