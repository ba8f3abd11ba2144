#pragma once

#include <QString>

// The running program as an item that opens when the user logs in.
namespace LoginItem {

enum class Status { notRegistered, enabled, requiresApproval, notFound };

Status status();
// Each answers the error's description, or empty text on success.
QString registerApp();
QString unregisterApp();
// Where the user approves login items; nothing where no approval exists.
void openSettings();

}  // namespace LoginItem
