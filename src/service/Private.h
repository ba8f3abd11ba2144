#pragma once

#include <QString>

// The program's private support folder, its files and its one error log.
// Nothing here reports a failure: a write that fails is tried again next time.
namespace Private {
// The support folder "Orvane" (worked out once per process).
QString dir();
QString url(const QString& name);
// Makes the folder and any missing parents, each one made here with mode 0700;
// inside the private folder, the private folder ends 0700 whatever mode it had.
void makeFolder(const QString& path);
// The sub-folder `name` of the private folder, made (0700, with any missing
// parents) when absent; a failure shows only when its files cannot be written.
QString folder(const QString& name);

// Writes atomically; the folder ends 0700, the file 0600.
void write(const QString& name, const QString& text);
// Empty when missing, unreadable or not UTF-8.
QString read(const QString& name);

// The session cookie belongs to the server that set it: it is kept with that
// server's name, and no other server value ever gets it.
// The cookie of this server; empty means nobody is signed in there.
QString cookieFor(const QString& server);
// The cookie of the server now set; empty means nobody is signed in there.
QString cookie();
// Keeps the cookie as the one of `server`, or of the server now set.
void setCookie(const QString& value, const QString& server);
void setCookie(const QString& value);

// Appends one line to "last-error": the time, a blank and the text. Keeps the
// newest 20 lines; a note equal to the one before it is dropped. Any thread.
void noteError(const QString& text);

// Forgets the folder worked out and the last note, for a test's fresh home.
void resetForTesting();
}  // namespace Private
