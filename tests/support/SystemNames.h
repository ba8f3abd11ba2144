#pragma once

#include "support/Slowdown.h"

#include <QFile>
#include <QProcess>
#include <QString>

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

// The architecture the machine reports, as `uname -m` prints it: an AMD or an
// Intel processor alike is "x86_64".
inline QString processor() {
    QProcess uname;
    uname.start(QStringLiteral("uname"), {QStringLiteral("-m")});
    if (!uname.waitForFinished(10'000 * slowdown)) return {};
    return QString::fromLatin1(uname.readAllStandardOutput()).trimmed();
}

}  // namespace SystemNames
