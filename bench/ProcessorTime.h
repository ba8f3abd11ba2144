#pragma once

#include <sys/resource.h>

// Processor time so far, in seconds, of this process's threads and of the child
// processes it waited for (the page renderer among them).
inline double processorSeconds() {
    double seconds = 0;
    for (int whose : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage used{};
        getrusage(whose, &used);
        seconds += double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                   double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    }
    return seconds;
}
