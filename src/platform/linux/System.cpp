#include "platform/System.h"

#include <QSysInfo>

QString System::name() { return QStringLiteral("Linux"); }

QString System::version() { return QSysInfo::prettyProductName(); }

QString System::processor() {
#if defined(__x86_64__)
    return QStringLiteral("Intel");
#else
    return QSysInfo::buildCpuArchitecture();
#endif
}
