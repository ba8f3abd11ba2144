#pragma once

#include <QString>

// The operating system as the problem report names it.
namespace System {
// The system's name: "macOS" on a Mac.
QString name();
// Its version as the system words it for display.
QString version();
// The processor family of this build: "Intel" for x86-64.
QString processor();
}  // namespace System
