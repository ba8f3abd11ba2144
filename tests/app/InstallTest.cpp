/*
 * Tests Install::offerMove and the open-at-login switch inside a temporary home. AppBundle's path
 * is pointed at a small shell script written there. The support Alerts object records each alert
 * request and answers it from a queue. Termination counts how often the program would have ended.
 * Errors are read back from the private "last-error" file. The tests check that a move asks once,
 * copies the program and its helpers into ~/.local/bin, sends older copies to the trash, and ends
 * this copy only after the moved one has started. A failure leaves the installed folder as it was,
 * writes one log line and shows a second alert.
 */
#include "app/Install.h"
#include "platform/AppBundle.h"
#include "platform/UserDefaults.h"
#include "service/Private.h"
#include "support/Alerts.h"
#include "support/Printers.h"
#include "support/TempHome.h"
#include "support/Termination.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Each answer is {button, suppressed}. Button 0 is the move button and 1 is Not Now; suppressed is
// the "Don't ask again" box.
const Alert::Answer move{0, false};
const Alert::Answer moveForGood{0, true};
const Alert::Answer notNow{1, false};
const Alert::Answer notNowForGood{1, true};

// Every path in these tests lies below the current TempHome's folder.
QString home() { return TempHome::current().path(); }

void write(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Permissions are set only after writing, so a mode without write access still ends up on a
    // file that has content.
    file.setPermissions(permissions);
}

// Gives an empty array for a missing or unreadable file, so those cases cannot be told apart from
// an empty file.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The error log's lines without their times.
QStringList logged() {
    // section(' ', 1) drops the first space-separated field, the time. For example, "T moving to
    // x" becomes "moving to x".
    QStringList notes;
    for (const QString& line : Private::read("last-error").split('\n', Qt::SkipEmptyParts))
        notes << line.section(' ', 1);
    return notes;
}

// Owner-only read, write and execute. The script exits 0, so a started copy succeeds.
const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QByteArray program = "#!/bin/sh\nexit 0\n";

// The program runs from a downloads folder; the alerts are answered by the test.
class OfferMove : public ::testing::Test {
protected:
    // Each OfferMove test starts from ~/Downloads/orvane, a place where the move is offered.
    void SetUp() override { runFrom(home() + "/Downloads/orvane", program, executable); }
    // Clears the path override so later tests see the real program path again.
    void TearDown() override { AppBundle::setPathForTesting({}); }

    void runFrom(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
        write(path, bytes, permissions);
        AppBundle::setPathForTesting(path);
    }
    // The workspace reports the start of the copy a turn later.
    static void settle() {
        // Three turns of the event loop, so the delayed start report arrives before the checks.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    }

    Alerts alerts;
    Termination terminated;
};

// No alert is shown when the program runs from ~/.local/bin or any folder below it, from a build
// folder, or when dontOfferMove is set.
TEST_F(OfferMove, NoOfferWhereItIsNotWanted) {
    struct Case {
        const char* name;
        QString path;
        bool dontOffer;
    };
    const QList<Case> cases = {
        {"installed", home() + "/.local/bin/orvane", false},
        {"anywhere below the programs folder", home() + "/.local/bin/tools/orvane", false},
        {"a build folder", home() + "/src/orvane/build/src/orvane", false},
        {"don't ask again", home() + "/Downloads/orvane", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runFrom(c.path, program, executable);
        // The setting is written in every case so the value from an earlier case does not carry
        // over.
        UserDefaults::standard().set("dontOfferMove", c.dontOffer);
        Install::offerMove();
        EXPECT_TRUE(alerts.asked.isEmpty());
    }
}

// Only one answer is queued. The single request is checked word for word, including the
// suppression text.
TEST_F(OfferMove, TheOfferAsksOnce) {
    alerts.answers = {notNow};
    Install::offerMove();
    ASSERT_EQ(alerts.asked.size(), 1);
    const Alert::Request& asked = alerts.asked.first();
    EXPECT_EQ(asked.message, "Move Orvane to ~/.local/bin, the folder of your own programs?");
    EXPECT_EQ(asked.informative,
              "It is then where your own programs live: on your PATH once you log in again, and able to open by "
              "itself when you log in.");
    EXPECT_EQ(asked.buttons, (QStringList{"Move to ~/.local/bin", "Not Now"}));
    EXPECT_EQ(asked.suppression, "Don't ask again");
}

// For each answer: the box alone decides whether the setting is remembered, and the move button
// alone decides whether the copy is made and the program ends. A dialog closed without a button
// gives -1, which does neither.
TEST_F(OfferMove, EachAnswer) {
    struct Case {
        const char* name;
        Alert::Answer answer;
        bool remembered;
        bool moved;
    };
    const QList<Case> cases = {
        {"not now", notNow, false, false},
        {"not now, don't ask again", notNowForGood, true, false},
        {"move", move, false, true},
        {"move, don't ask again", moveForGood, true, true},
        {"closed without a button", {-1, false}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The installed copy, the setting and the counter are reset because each move case leaves
        // them behind.
        QFile::remove(Install::appsPath());
        UserDefaults::standard().remove("dontOfferMove");
        terminated.count = 0;
        alerts.answers = {c.answer};

        Install::offerMove();
        settle();
        EXPECT_EQ(UserDefaults::standard().boolean("dontOfferMove"), c.remembered);
        EXPECT_EQ(QFile::exists(Install::appsPath()), c.moved);
        EXPECT_EQ(terminated.count, c.moved ? 1 : 0);  // the copy started and took over
        // The running file stays in Downloads because it is copied, not moved.
        EXPECT_TRUE(QFile::exists(home() + "/Downloads/orvane"));  // the running copy stays
    }
    // None of the answers, including a dismissed dialog, writes an error.
    EXPECT_TRUE(logged().isEmpty());
}

// The older installed copy ends up in the desktop trash under ~/.local/share/Trash/files with its
// content, and the new one takes its place.
TEST_F(OfferMove, AnOlderCopyGoesToTheTrashFirst) {
    write(Install::appsPath(), "older", executable);
    alerts.answers = {move};
    Install::offerMove();
    settle();
    EXPECT_EQ(contents(Install::appsPath()), program);
    EXPECT_EQ(contents(home() + "/.local/share/Trash/files/orvane"), "older");
    EXPECT_EQ(terminated.count, 1);
}

// The program and its helpers move together or not at all; the alert names
// the part that failed.
TEST_F(OfferMove, TheProgramAndItsHelpersMoveTogetherOrNotAtAll) {
    struct Case {
        const char* name;
        // Runs after the program is written and before the older installed copies are, so it
        // decides which helpers exist beside the program.
        std::function<void()> beside;  // what lies beside the running program
        bool moved;
        QString failed;  // the part the alert names
    };
    const QList<Case> cases = {
        {"both helpers",
         [] {
             write(home() + "/Downloads/orvane-decode", "decoder", executable);
             write(home() + "/Downloads/orvane-pages", "renderer", executable);
         },
         true, {}},
        // It would speak an older command line to the program moved.
        {"the decoder missing: the older one goes too",
         [] { write(home() + "/Downloads/orvane-pages", "renderer", executable); }, true, {}},
        {"a decoder that cannot be copied",
         [] {
             // A folder in place of the helper cannot be copied as a file, so the whole move must
             // fail.
             QDir().mkpath(home() + "/Downloads/orvane-decode");
             write(home() + "/Downloads/orvane-pages", "renderer", executable);
         },
         false, "orvane-decode"},
        {"a renderer that cannot be copied",
         [] {
             write(home() + "/Downloads/orvane-decode", "decoder", executable);
             QDir().mkpath(home() + "/Downloads/orvane-pages");
         },
         false, "orvane-pages"},
    };
    const QStringList parts{"orvane", "orvane-decode", "orvane-pages"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new TempHome for each case, so the files of one case never meet the next.
        TempHome fresh;
        const QString installed = home() + "/.local/bin/";
        runFrom(home() + "/Downloads/orvane", program, executable);
        c.beside();
        // Older copies of all three parts are put in place first. Each one can then be seen either
        // kept, when the move failed, or in the trash.
        for (const QString& part : parts) write(installed + part, "older " + part.toUtf8(), executable);
        alerts.asked.clear();
        alerts.answers = {move};
        terminated.count = 0;

        Install::offerMove();
        settle();
        EXPECT_EQ(terminated.count, c.moved ? 1 : 0);
        const QString trash = home() + "/.local/share/Trash/files/";
        for (const QString& part : parts) {
            SCOPED_TRACE(part.toStdString());
            const QString running = home() + "/Downloads/" + part;
            const QByteArray older = "older " + part.toUtf8();
            // There are three outcomes for each part. On failure, the older copy stays and the
            // trash is empty. If the part was beside the program, the installed copy equals it, is
            // executable, and the older one is in the trash. If it was missing, it is not
            // installed and its older copy is still trashed.
            if (!c.moved) {
                EXPECT_EQ(contents(installed + part), older);
                EXPECT_FALSE(QFile::exists(trash + part));
            } else if (QFileInfo(running).isFile()) {
                EXPECT_EQ(contents(installed + part), contents(running));
                EXPECT_TRUE(QFileInfo(installed + part).isExecutable());
                EXPECT_EQ(contents(trash + part), older);
            } else {
                EXPECT_FALSE(QFile::exists(installed + part));
                EXPECT_EQ(contents(trash + part), older);
            }
        }
        // Nothing half-done is left beside the installed programs.
        EXPECT_EQ(QDir(installed).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                  c.moved ? 2 + int(QFile::exists(installed + "orvane-decode")) : 3);
        if (c.moved) {
            EXPECT_TRUE(logged().isEmpty());
            EXPECT_EQ(alerts.asked.size(), 1);
            continue;
        }
        // A failed move shows a second alert after the offer, and logs one line naming the same
        // part.
        ASSERT_EQ(alerts.asked.size(), 2);
        EXPECT_EQ(alerts.asked[1].message, "The app could not be moved");
        const QString named = "\n\n“" + c.failed + "” — ";
        EXPECT_TRUE(alerts.asked[1].informative.contains(named)) << alerts.asked[1].informative.toStdString();
        ASSERT_EQ(logged().size(), 1);
        EXPECT_TRUE(logged().first().startsWith("moving to Applications: “" + c.failed + "” — "));
    }
}

// Failures that happen before anything is copied: ~/.local/bin exists as a file, or the running
// program was deleted.
TEST_F(OfferMove, AFailedMoveIsLoggedAndExplained) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const QList<Case> cases = {
        {"the programs folder is a file", [] { write(home() + "/.local/bin", "", executable); }},
        {"the running program is gone", [] { QFile::remove(AppBundle::path()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome fresh;
        runFrom(home() + "/Downloads/orvane", program, executable);
        c.spoil();
        alerts.asked.clear();
        alerts.answers = {move};

        Install::offerMove();
        settle();
        ASSERT_EQ(logged().size(), 1);
        const QString prefix = "moving to Applications: ";
        ASSERT_TRUE(logged().first().startsWith(prefix));
        const QString why = logged().first().mid(prefix.size());
        EXPECT_FALSE(why.isEmpty());
        ASSERT_EQ(alerts.asked.size(), 2);
        EXPECT_EQ(alerts.asked[1].message, "The app could not be moved");
        // The alert gives fixed advice, then the same reason that was logged after the prefix, so
        // the two always agree.
        EXPECT_EQ(alerts.asked[1].informative,
                  "Copy the program into ~/.local/bin with your file manager instead.\n\n" + why);
        EXPECT_EQ(alerts.asked[1].buttons, QStringList());  // the one default button
        EXPECT_EQ(terminated.count, 0);
    }
}

TEST_F(OfferMove, ACopyThatDoesNotStartIsLoggedAndThisOneKeepsRunning) {
    // Without an execute bit the copy is made but cannot be started. The failure is logged and
    // this copy does not terminate.
    runFrom(home() + "/Downloads/orvane", program, QFile::ReadOwner | QFile::WriteOwner);
    alerts.answers = {move};
    Install::offerMove();
    settle();
    ASSERT_EQ(logged().size(), 1);
    EXPECT_TRUE(logged().first().startsWith("opening the moved app: "));
    EXPECT_GT(logged().first().size(), QString("opening the moved app: ").size());
    EXPECT_EQ(terminated.count, 0);
}

// Open at login is an autostart desktop entry under ~/.config/autostart.
class OpenAtLogin : public ::testing::Test {
protected:
    void TearDown() override { AppBundle::setPathForTesting({}); }
    static QString entry() { return home() + "/.config/autostart/orvane.desktop"; }
};

TEST_F(OpenAtLogin, OnWritesAnAutostartEntryForTheRunningProgramAndOffRemovesIt) {
    // The path contains a space, so the Exec line must quote it.
    AppBundle::setPathForTesting("/opt/Orvane Beta/orvane");
    Install::setOpensAtLogin(true);
    EXPECT_TRUE(Install::opensAtLogin());
    const QString written = QString::fromUtf8(contents(entry()));
    EXPECT_TRUE(written.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(written.contains("\nType=Application\n"));
    EXPECT_TRUE(written.contains("\nExec=\"/opt/Orvane Beta/orvane\"\n"));

    Install::setOpensAtLogin(false);
    EXPECT_FALSE(Install::opensAtLogin());
    EXPECT_FALSE(QFile::exists(entry()));
    // Switching off when there is no entry is no error and writes nothing to the log.
    Install::setOpensAtLogin(false);  // already off
    EXPECT_TRUE(logged().isEmpty());
}

TEST_F(OpenAtLogin, APathCannotAddArgumentsOrFieldCodes) {
    // Quotes, a dollar sign, backticks, a percent sign and a backslash in the path must all end up
    // as part of one quoted argument.
    AppBundle::setPathForTesting(R"(/tmp/a "b" $HOME `x` 100% \y/orvane)");
    Install::setOpensAtLogin(true);
    const QString written = QString::fromUtf8(contents(entry()));
    // One quoted argument; then each backslash doubled again for the file's own escapes.
    EXPECT_TRUE(written.contains(R"(Exec="/tmp/a \\"b\\" \\$HOME \\`x\\` 100%% \\\\y/orvane")" "\n"))
        << written.toStdString();
}

TEST_F(OpenAtLogin, AnEntrySwitchedOffByTheDesktopDoesNotCount) {
    // Either of the two lines that switch an entry off makes opensAtLogin report false, even
    // though the file exists.
    for (const QByteArray line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        write(entry(), "[Desktop Entry]\nType=Application\nExec=orvane\n" + line + "\n", QFile::ReadOwner);
        EXPECT_FALSE(Install::opensAtLogin()) << line.constData();
    }
}

TEST_F(OpenAtLogin, FailuresAreLoggedAndTheStateStaysAsItIs) {
    // A folder at the entry's path blocks both writing and removing the entry. Each attempt logs a
    // note, and the folder is still there afterwards.
    QDir().mkpath(entry() + "/blocked");  // a folder where the entry belongs
    Install::setOpensAtLogin(true);
    EXPECT_FALSE(Install::opensAtLogin());
    Install::setOpensAtLogin(false);
    const QStringList notes = logged();
    ASSERT_EQ(notes.size(), 2);
    for (const QString& note : notes) {
        EXPECT_TRUE(note.startsWith("open at login: ")) << note.toStdString();
        EXPECT_GT(note.size(), QString("open at login: ").size());
    }
    EXPECT_TRUE(QFileInfo(entry()).isDir());
}

}  // namespace
