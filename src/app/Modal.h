#pragma once

#include <functional>

// The program's own modal panels: alerts, print and save panels. While one is
// up nothing else of the program takes a click or a key; the web views, whose
// pages another process draws, learn it here.
namespace Modal {

// A panel that is up for as long as this lives.
class Panel {
public:
    Panel();
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
};

// Whether a panel is up.
bool up();
// Called with the new state when the first panel comes up and when the last goes.
void watch(std::function<void(bool up)> watcher);

}  // namespace Modal
