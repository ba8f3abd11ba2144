/*
 * Tests for Private, which keeps files in a folder under the data home, and for its error log. The
 * first group checks where that folder lies and that writes leave it at 0700 and its files at 0600
 * whatever the umask. It then checks that reads give empty text for missing files or invalid
 * UTF-8, and that the cookie is matched to its server's host and port. The error-log group checks
 * that each line is an ISO UTC time, a blank and the text, that a note is dropped only when it
 * repeats the one just before, that only the newest twenty lines are kept, and that notes from
 * several threads all survive.
 */
#include "platform/Clock.h"
#include "service/Private.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Splitting with SkipEmptyParts means the final newline and any blank lines never count as log
// lines.
QStringList logLines() { return Private::read("last-error").split('\n', Qt::SkipEmptyParts); }

// Drops the first blank-separated field, the time, and returns everything after it, so "T org:
// something failed" gives "org: something failed".
QString textOf(const QString& line) { return line.section(' ', 1); }

// The 07777 mask keeps only the permission, setuid, setgid and sticky bits and drops the file-type
// bits. The result of stat is not checked, so a missing path gives 0 from the zeroed struct.
int modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return int(info.st_mode & 07777);
}

TEST(Private, FolderLiesUnderTheDataHome) {
    EXPECT_EQ(Private::dir(), TempHome::current().path() + "/.local/share/Orvane");
    EXPECT_FALSE(QFileInfo::exists(Private::dir()));  // nothing is made before a write
}

TEST(Private, WritesEndWithOwnerOnlyModesWhateverTheUmask) {
    // With the umask at 0, nothing masks out group or other bits, so 0700 and 0600 afterwards can
    // only come from modes that write sets itself. The umask is restored at once so later steps
    // are unaffected.
    mode_t before = ::umask(0);
    Private::write("session", "abc");
    ::umask(before);
    EXPECT_EQ(modeOf(Private::dir()), 0700);
    EXPECT_EQ(modeOf(Private::url("session")), 0600);
    EXPECT_EQ(Private::read("session"), "abc");
}

// It holds the session cookie, whoever made it and however.
TEST(Private, AFolderThatExistsIsClosedToOthersOnceWrittenInto) {
    // Three kinds of write, each of which must close a folder that already exists and is open to
    // others.
    const QList<std::pair<const char*, std::function<void()>>> writes = {
        {"a file", [] { Private::write("x", "y"); }},
        {"a folder of its own", [] { Private::folder("pdf-pictures"); }},
        {"a folder made by path", [] { Private::makeFolder(Private::dir() + "/pages"); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        // Each round recreates the folder if needed and opens it to 0755, so every kind of write
        // starts from the same open state.
        QDir().mkpath(Private::dir());
        ::chmod(QFile::encodeName(Private::dir()).constData(), 0755);
        write();
        EXPECT_EQ(modeOf(Private::dir()), 0700);
    }
    // A folder elsewhere is left as it is.
    const QString elsewhere = TempHome::current().path() + "/elsewhere";
    // Making a folder outside the private folder must not touch the private folder's mode, which
    // stays at the 0755 set on the next line.
    QDir().mkpath(elsewhere);
    ::chmod(QFile::encodeName(Private::dir()).constData(), 0755);
    Private::makeFolder(elsewhere + "/inside");
    EXPECT_EQ(modeOf(Private::dir()), 0755);
}

TEST(Private, ReadIsEmptyForMissingOrInvalidUtf8) {
    EXPECT_EQ(Private::read("nothing"), "");
    // Writing through Private first creates the folder and file; the raw bytes are then put in
    // place by hand so that read meets text that is not valid UTF-8.
    Private::write("bad", "");
    QFile file(Private::url("bad"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ok \xff\xfe bytes");
    file.close();
    EXPECT_EQ(Private::read("bad"), "");
}

// cookie() trims white space and treats blank text as no cookie, while the session file keeps the
// text exactly as given.
TEST(Private, CookieIsTrimmedAndEmptyWhenBlank) {
    EXPECT_EQ(Private::cookie(), "");
    Private::setCookie(" \n\t\r\n");
    EXPECT_EQ(Private::cookie(), "");
    Private::setCookie("abc123\n");
    EXPECT_EQ(Private::cookie(), "abc123");
    EXPECT_EQ(Private::read("session"), "abc123\n");  // stored unchanged
}

// The host is compared without regard to case, and port 443 counts as the same server while 8443
// does not. A host that merely starts with the stored one does not match. The host lives in its
// own "session-server" file, also 0600.
TEST(Private, TheCookieIsKeptWithItsServersHostAndPort) {
    Private::setCookie("abc", "vn.example.org");
    const QList<QPair<QString, QString>> cases = {
        {"vn.example.org", "abc"},
        {"VN.Example.org", "abc"},
        {"vn.example.org:443", "abc"},
        {"vn.example.org:8443", ""},
        {"other.example.org", ""},
        {"vn.example.org.evil.example", ""},
    };
    for (const auto& [server, cookie] : cases) EXPECT_EQ(Private::cookieFor(server), cookie) << server.toStdString();
    EXPECT_EQ(Private::read("session"), "abc");  // the file holds the value alone
    EXPECT_EQ(modeOf(Private::url("session-server")), 0600);
}

TEST(ErrorLog, LinesAreIsoTimeThenText) {
    // The .75 second is dropped: the expected line is built from whole seconds.
    Clock::setForTesting(Date::fromUnix(1796000000.75));  // 2026-11-29T...
    Private::noteError("org: something failed");
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_EQ(logLines()[0], QDateTime::fromSecsSinceEpoch(1796000000, Qt::UTC).toString(Qt::ISODate) +
                                 " org: something failed");
    EXPECT_TRUE(Private::read("last-error").endsWith('\n'));
}

// Only the second "a", which directly follows the first, is dropped; the last "a" follows "b" and
// is kept.
TEST(ErrorLog, ARepeatIsDroppedOnlyRightAfterItself) {
    Private::noteError("a");
    Private::noteError("a");
    Private::noteError("b");
    Private::noteError("a");
    QStringList texts;
    for (const QString& line : logLines()) texts << textOf(line);
    EXPECT_EQ(texts, (QStringList{"a", "b", "a"}));
}

TEST(ErrorLog, EmptyTextIsDroppedFirstThenLoggedAfterAnother) {
    Private::noteError("");
    EXPECT_EQ(Private::read("last-error"), "");
    Private::noteError("x");
    // After "x", an empty note differs from the last one, so it is written as the time, a blank
    // and nothing more. Qt's ISO UTC form ends in "Z", hence "Z ".
    Private::noteError("");
    ASSERT_EQ(logLines().size(), 2);
    EXPECT_TRUE(logLines()[1].endsWith("Z "));  // the time and a blank, then nothing
    EXPECT_TRUE(Private::read("last-error").endsWith("Z \n"));
}

TEST(ErrorLog, ARestartForgetsTheLastNote) {
    Private::noteError("same");
    // The repeat check compares against a last note held in the running process, not read from the
    // file, so after the reset the same text is logged again.
    Private::resetForTesting();
    Private::noteError("same");
    EXPECT_EQ(logLines().size(), 2);
}

TEST(ErrorLog, KeepsTheNewestTwentyLines) {
    // Twenty-one notes against a cap of twenty: "note 1", the oldest, is the one that goes.
    for (int i = 1; i <= 21; ++i) Private::noteError(QString("note %1").arg(i));
    QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(textOf(lines.first()), "note 2");
    EXPECT_EQ(textOf(lines.last()), "note 21");
}

TEST(ErrorLog, EmptyLinesAreDroppedAndMultiLineNotesCountAsSeveralLines) {
    QString existing;
    // Nineteen old lines, each followed by a blank line that the rewrite drops.
    for (int i = 0; i < 19; ++i) existing += QString("old %1\n\n").arg(i);
    Private::write("last-error", existing);
    Private::noteError("two\nlines");
    QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 21);  // 19 kept, then the note's two lines
    EXPECT_EQ(lines.first(), "old 0");
    // The old lines are cut to the newest nineteen before the note is added, whatever its line
    // count. So 21 lines drop "old 0" and "old 1", and "next" is appended. That leaves "old 2" to
    // "old 18" at indexes 0 to 16, then the two lines of the earlier note, whose "lines" has no
    // time of its own, then "next".
    Private::noteError("next");
    lines = logLines();
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), "old 2");
    EXPECT_EQ(lines[18], "lines");
}

TEST(ErrorLog, AnInvalidLogStartsAfresh) {
    // The file is first made through Private, then overwritten with bytes that are not valid
    // UTF-8, which read turns into empty text, so the log restarts with one line.
    Private::write("last-error", "x");
    QFile file(Private::url("last-error"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xc3\x28 broken\n");
    file.close();
    Private::noteError("fresh");
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_EQ(textOf(logLines()[0]), "fresh");
}

TEST(ErrorLog, NotesFromManyThreadsLoseNoLine) {
    std::vector<std::thread> threads;
    // Four threads with five distinct notes each make exactly twenty, the cap. Twenty distinct
    // texts afterwards show that no concurrent write overwrote another.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 5; ++i) Private::noteError(QString("thread %1 note %2").arg(t).arg(i));
        });
    }
    for (auto& thread : threads) thread.join();
    QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 20);
    QSet<QString> texts;
    for (const QString& line : lines) texts.insert(textOf(line));
    EXPECT_EQ(texts.size(), 20);
}

}  // namespace
