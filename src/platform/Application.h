#pragma once

#include <functional>

// The program as the system sees it: whether it shows as a regular program or
// as a menu-bar item only, bringing it to the front and ending it.
namespace Application {

enum class ActivationPolicy { regular, accessory };

// A menu-bar program starts as an accessory.
ActivationPolicy activationPolicy();
void setActivationPolicy(ActivationPolicy policy);

// Brings the program to the front, before other programs when asked.
void activate(bool ignoringOtherApps);

// Ends the program; no shutdown step of its own runs.
void terminate();
// Tests: terminate() calls this instead of ending the process; none restores.
void onTerminateForTesting(std::function<void()> handler);

}  // namespace Application
