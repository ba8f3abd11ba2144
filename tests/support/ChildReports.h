#pragma once

#include <gtest/gtest.h>

// In the sanitized build, what the sanitizers report of the processes a test
// starts (the page renderer, the decoder, the web helper, the program itself,
// and theirs in turn) goes to files in a folder of this test process's own,
// and fails the test that was running: a child's standard error is often
// read by nobody. scripts/checks.sh names the folders' parent
// (ORVANE_CHILD_REPORTS) and fails on any report that no test claimed.
namespace ChildReports {
// Sends the reports of every process started from here on to the folder:
// first thing in main, before any child starts.
void collect();
// Fails the test whose children reported. Put it before the listener that
// prints the results, so that the failure is printed with its test.
::testing::TestEventListener* listener();
}  // namespace ChildReports
