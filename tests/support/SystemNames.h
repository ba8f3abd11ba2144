#pragma once

#include <QFile>
#include <QString>
#include <QSysInfo>

// How this machine names itself, read from the machine rather than asked of
// the program: what its system and processor are called in the problem report.
namespace SystemNames {

// The system's name for display, from os-release ("Debian GNU/Linux 12 (bookworm)").
inline QString systemVersion() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.startsWith("PRETTY_NAME=")) continue;
            QByteArray value = line.mid(12).trimmed();
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            return QString::fromUtf8(value);
        }
    }
    return {};
}

// "Linux" and the version: the report's system.
inline QString system() { return "Linux " + systemVersion(); }

// The processor family of an x86-64 build is "Intel".
inline QString processor() {
    const QString built = QSysInfo::buildCpuArchitecture();
    return built == QLatin1String("x86_64") ? QStringLiteral("Intel") : built;
}

}  // namespace SystemNames
