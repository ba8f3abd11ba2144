#pragma once

class QGeoPositionInfoSource;

// This computer's source of its own position.
namespace PositionSource {
// The system's source, or none when the system has no location service at all.
QGeoPositionInfoSource* make();
}  // namespace PositionSource
