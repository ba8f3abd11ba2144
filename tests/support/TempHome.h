#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh, empty home for one test: HOME and the XDG data, config and runtime
// folders point into a temporary folder, so no test reads or writes the user's own
// support folder or settings. The clock is the system's again.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const;
    // The home of the running test (every test gets one from the test main).
    static TempHome& current();

private:
    QTemporaryDir dir;
    QByteArray savedHome, savedData, savedConfig, savedRuntime;
};
