#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Small files that tests make for themselves, under the running test's home.
namespace Files {
using Members = QList<QPair<QString, QByteArray>>;

// A path in the test's home (not made).
QString path(const QString& name);
// Writes the file, making its folders; returns its path.
QString write(const QString& path, const QByteArray& bytes);
// Sets the file's modification time.
void touch(const QString& path, const QDateTime& when);
// To the nanosecond: seconds and nanoseconds since 1970.
void touch(const QString& path, qint64 seconds, qint64 nanoseconds);
// A zip file of the members (folders made from the paths), written with the zip
// tool; the members named in `encrypted` are encrypted with a password.
QString zip(const QString& path, const Members& members, const QStringList& encrypted = {});

// Puts a stand-in in unzip's place for as long as it lives: a shell script that
// notes each run in a log and then does what `body` says ("exec /usr/bin/unzip
// \"$@\"" to run the real one).
class UnzipStandIn {
public:
    explicit UnzipStandIn(const QString& body = QStringLiteral("exec /usr/bin/unzip \"$@\""));
    ~UnzipStandIn();
    UnzipStandIn(const UnzipStandIn&) = delete;
    UnzipStandIn& operator=(const UnzipStandIn&) = delete;
    // How many times it ran so far.
    int runs() const;

private:
    QString script, log;
};
}  // namespace Files
