/*
 * Makes test files under TempHome's current home. It writes files, sets their modification times,
 * builds zip archives with /usr/bin/zip, and puts a logging shell script in unzip's place through
 * Unzip::setToolForTesting. Failures go to gtest expectations and assertions rather than to return
 * values.
 */
#include "support/Files.h"

#include "pictures/Unzip.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

QString Files::path(const QString& name) { return TempHome::current().path() + u'/' + name; }

QString Files::write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A file that fails to open only records a failure: the path is still returned, and nothing is
    // written.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

void Files::touch(const QString& path, const QDateTime& when) {
    QFile file(path);
    // ASSERT in a void function returns from touch at the first failure, leaving the time unset.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

void Files::touch(const QString& path, qint64 seconds, qint64 nanoseconds) {
    // For example, 1 and 500000000 give 1.5 s after 1970. It is turned into file_clock time
    // because last_write_time takes that clock.
    const auto since1970 = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(seconds) +
                                                                          std::chrono::nanoseconds(nanoseconds));
    std::error_code failed;
    std::filesystem::last_write_time(QFile::encodeName(path).toStdString(),
                                     std::chrono::file_clock::from_sys(since1970), failed);
    ASSERT_FALSE(failed) << failed.message();
}

QString Files::zip(const QString& path, const Members& members, const QStringList& encrypted) {
    QTemporaryDir folder;
    // The members are written under a temporary folder, and zip runs from there, so their names in
    // the archive are relative.
    for (const auto& [name, bytes] : members) write(folder.filePath(name), bytes);
    // Removed first, since zip adds to an archive that exists instead of starting a new one.
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString archive = QFileInfo(path).absoluteFilePath();
    auto run = [&](const QStringList& arguments) {
        QProcess zip;
        zip.setWorkingDirectory(folder.path());
        zip.start("/usr/bin/zip", arguments);
        EXPECT_TRUE(zip.waitForFinished(-1) && zip.exitCode() == 0) << zip.readAllStandardError().toStdString();
    };
    // Quiet, recursive, with no extra attributes and no folder entries. The first run leaves out
    // the members to be encrypted.
    QStringList plain{"-q", "-X", "-r", "-D", archive, "."};
    if (!encrypted.isEmpty()) plain << "-x" << encrypted;
    run(plain);
    // The second run adds the encrypted members to the same archive with a fixed password.
    if (!encrypted.isEmpty()) run(QStringList{"-q", "-X", "-D", "-e", "-P", "not told", archive} + encrypted);
    return path;
}

Files::UnzipStandIn::UnzipStandIn(const QString& body)
    : script(path("unzip-" + QUuid::createUuid().toString(QUuid::WithoutBraces))), log(script + ".log") {
    // Every run appends one line to the log before doing `body`, so runs() can count lines.
    write(script, QStringLiteral("#!/bin/sh\necho run >> '%1'\n%2\n").arg(log, body).toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Unzip::setToolForTesting(script);
}

// Only the tool is reset; the script and its log stay in the home.
Files::UnzipStandIn::~UnzipStandIn() { Unzip::setToolForTesting({}); }

int Files::UnzipStandIn::runs() const {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    // A log that does not exist yet means no run so far, so this gives 0.
    return file.readAll().count('\n');
}
