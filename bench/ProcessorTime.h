#pragma once

#include <sys/resource.h>

// Processor time so far, in seconds, of this process's threads alone.
inline double ownProcessorSeconds() {
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

// Processor time so far, in seconds, of this process's threads and of the child
// processes it waited for (the page renderer among them).
inline double processorSeconds() {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return ownProcessorSeconds() + double(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
           double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
}
