#pragma once

#include <QString>

namespace Volumes {
// The name of the volume that holds "/"; "Macintosh HD" when it cannot be read.
QString startupName();
}
