#pragma once

#include "platform/Application.h"

// Counts the program's requests to end itself during one test, instead of ending.
class Termination {
public:
    Termination() { Application::onTerminateForTesting([this] { ++count; }); }
    ~Termination() { Application::onTerminateForTesting({}); }
    Termination(const Termination&) = delete;
    Termination& operator=(const Termination&) = delete;

    int count = 0;
};
