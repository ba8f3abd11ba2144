#include "platform/System.h"

#include <QSysInfo>

#include <sys/utsname.h>

QString System::name() { return QStringLiteral("Linux"); }

QString System::version() { return QSysInfo::prettyProductName(); }

// The same build runs on any maker's processor: the machine's own word for it.
QString System::processor() {
    utsname machine{};
    if (uname(&machine) != 0) return QSysInfo::currentCpuArchitecture();
    return QString::fromLatin1(machine.machine);
}
