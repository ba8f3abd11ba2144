#pragma once

#include <QString>

// Moving the program to where this user's programs are installed, and opening
// it at login.
namespace Install {
// Where the installed copy lies.
QString appsPath();
// True exactly when the program is registered and enabled as a login item.
bool opensAtLogin();

// Once per launch: offers to copy the program to appsPath() and to start the copy.
void offerMove();
void setOpensAtLogin(bool on);
}  // namespace Install
