#pragma once

// Where the speaker pinned the talk on the map, in degrees.
struct Pin {
    double lat = 0;
    double lon = 0;

    bool operator==(const Pin&) const = default;
};
