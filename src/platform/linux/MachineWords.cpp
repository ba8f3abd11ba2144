/*
 * On Linux, MachineWords::system() simply answers with the linuxDesktop() set.
 */
#include "platform/MachineWords.h"

MachineWords MachineWords::system() { return linuxDesktop(); }
