#pragma once

#include <QString>

// The program's private support folder, its files and its one error log.
// Nothing here reports a failure: a write that fails is tried again next time.
namespace Private {
// The support folder "Orvane" (worked out once per process).
QString dir();
QString url(const QString& name);
// Makes the folder and any missing parents, each one made here with mode 0700.
void makeFolder(const QString& path);
// The sub-folder `name` of the private folder, made (0700, with any missing
// parents) when absent; a failure shows only when its files cannot be written.
QString folder(const QString& name);

// Writes atomically; the folder ends 0700 when made here, the file 0600.
void write(const QString& name, const QString& text);
// Empty when missing, unreadable or not UTF-8.
QString read(const QString& name);

// The session cookie; empty means nobody is signed in.
QString cookie();
void setCookie(const QString& value);

// Appends one line to "last-error": the time, a blank and the text. Keeps the
// newest 20 lines; a note equal to the one before it is dropped. Any thread.
void noteError(const QString& text);

// Forgets the folder worked out and the last note, for a test's fresh home.
void resetForTesting();
}  // namespace Private
