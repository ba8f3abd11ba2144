// Stand-in for /usr/bin/osascript that answers from the stage's model.
#include <cstdio>

int main() {
    std::fputs("stage: not built yet (-2740)\n", stderr);
    return 1;
}
