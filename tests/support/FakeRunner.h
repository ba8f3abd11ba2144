#pragma once

#include "platform/Runner.h"
#include "support/TempHome.h"

#include <QFile>
#include <QString>

// A stand-in runner written as a shell script, for as long as it lives: it reads
// the script from standard input and does what the test says.
class FakeRunner {
public:
    explicit FakeRunner(const QString& body) {
        QString path = TempHome::current().path() + "/fake-osascript";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Runner::setOsascriptForTesting(path);
    }
    ~FakeRunner() { Runner::setOsascriptForTesting({}); }
    FakeRunner(const FakeRunner&) = delete;
    FakeRunner& operator=(const FakeRunner&) = delete;
};
