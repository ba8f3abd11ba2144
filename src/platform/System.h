#pragma once

#include <QString>

// The operating system as the problem report names it.
namespace System {
// The system's name: "macOS" on a Mac.
QString name();
// Its version as the system words it for display.
QString version();
// The processor: on a Mac the family its build is for ("Intel" for x86-64),
// elsewhere the architecture the machine reports ("x86_64", "aarch64").
QString processor();
}  // namespace System
