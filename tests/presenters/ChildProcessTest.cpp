// The tools and runners the program starts: bounded in time, reading nothing,
// and never at the terminal, also when the program has one.
#include "platform/ChildProcess.h"
#include "presenters/OSA.h"
#include "presenters/PptxAlt.h"
#include "presenters/Tools.h"
#include "support/FakeRunner.h"
#include "support/Files.h"
#include "support/Slowdown.h"
#include "support/Terminal.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>

namespace {

using namespace std::chrono_literals;

// Says whether the process that runs it could open its controlling terminal.
const QString terminalProbe = QStringLiteral("if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi");

QString titled(const QString& title) {
    return "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"title\"/>"
           "</p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>" + title +
           "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// Two slides; the first one's part is encrypted.
QString encryptedDeck() {
    const QByteArray presentation =
        "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/>"
        "<p:sldId id=\"257\" r:id=\"rId3\"/></p:sldIdLst></p:presentation>";
    const QByteArray relationships =
        "<Relationships><Relationship Id=\"rId2\" Type=\"t\" Target=\"slides/slide1.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"t\" Target=\"slides/slide2.xml\"/></Relationships>";
    return Files::zip(Files::path("Locked.pptx"),
                      {{"ppt/presentation.xml", presentation},
                       {"ppt/_rels/presentation.xml.rels", relationships},
                       {"ppt/slides/slide1.xml", titled("Locked").toUtf8()},
                       {"ppt/slides/slide2.xml", titled("Open").toUtf8()}},
                      {"ppt/slides/slide1.xml"});
}

TEST(RunTool, ReadsNoInputAndGivesTheToolsOutput) {
    EXPECT_EQ(runTool("/bin/cat", {}), "");
    EXPECT_EQ(runTool("/bin/sh", {"-c", "printf 'one\\ntwo'"}), "one\ntwo");
    EXPECT_EQ(runTool("/nonexistent/tool", {}), "");
}

TEST(RunTool, KillsAToolThatRunsPastItsLimit) {
    const QString pidFile = Files::path("tool.pid");
    const QByteArray output =
        runTool("/bin/sh", {"-c", "echo $$ > '" + pidFile + "'; echo started; exec sleep 60"}, -1, 3s * slowdown);
    EXPECT_EQ(output, "");
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcesses, NeverAskAtTheProgramsTerminal) {
    const QString deck = encryptedDeck();
    FakeRunner runner("cat > /dev/null; " + terminalProbe);
    // The bound says only that nothing waits at the terminal: one that did would
    // hold every unzip run to the tool's limit.
    const std::optional<int> status = Terminal::runTest(
        "ChildProcesses.DISABLED_InATerminal",
        {{"ORVANE_TEST_DECK", deck.toUtf8()}, {"ORVANE_TEST_RUNNER", Runner::osascript().toUtf8()}}, 40s * slowdown);
    ASSERT_TRUE(status.has_value()) << "the child waited at its terminal";
    EXPECT_EQ(*status, 0) << "the child's test failed; its output is above";
}

// Runs only inside NeverAskAtTheProgramsTerminal, with a terminal of its own.
TEST(ChildProcesses, DISABLED_InATerminal) {
    const QString deck = qEnvironmentVariable("ORVANE_TEST_DECK"), runner = qEnvironmentVariable("ORVANE_TEST_RUNNER");
    ASSERT_FALSE(deck.isEmpty() || runner.isEmpty()) << "runs only inside ChildProcesses.NeverAskAtTheProgramsTerminal";
    ASSERT_TRUE(Terminal::isControlling());

    EXPECT_EQ(runTool("/bin/cat", {}), "") << "standard input is not the terminal";
    EXPECT_EQ(runTool("/bin/sh", {"-c", terminalProbe}), "none\n");

    Runner::setOsascriptForTesting(runner);
    const Result<QString> run = OSA::runNow("the script", {}, 30.0 * slowdown);
    Runner::setOsascriptForTesting({});
    ASSERT_TRUE(run.ok()) << run.error().message.toStdString();
    EXPECT_EQ(run.value(), "none");

    // unzip asks for the password of an encrypted member at the terminal.
    EXPECT_EQ(PptxAlt::read(deck).titles, (QStringList{"", "Open"}));
}

// The output of a child confined within `limits`, or empty when it failed.
QByteArray confinedOutput(const QString& program, const QStringList& arguments, ChildProcess::Limits limits) {
    QProcess child;
    ChildProcess::confine(child, limits);
    child.start(program, arguments);
    const bool ended = child.waitForFinished(30'000 * slowdown);
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) return {};
    return child.readAllStandardOutput().trimmed();
}

TEST(ChildProcesses, StayWithinTheirMemoryAndProcessorTime) {
    // The shell holds the 40 MB it reads in its own memory.
    const QStringList bigString{"-c", "x=$(head -c 40000000 /dev/zero | tr '\\0' a); echo ${#x}"};
    EXPECT_EQ(confinedOutput("/bin/sh", bigString, {}), "40000000");
    EXPECT_EQ(confinedOutput("/bin/sh", bigString, {.memory = qint64(16) << 20}), "");

    QDeadlineTimer ended(20s * slowdown);
    EXPECT_EQ(confinedOutput("/bin/sh", {"-c", "while :; do :; done"}, {.cpuSeconds = 1}), "");
    EXPECT_FALSE(ended.hasExpired()) << "the busy child ran past its processor time";
}

TEST(ChildProcesses, EndWithTheProgram) {
    EXPECT_TRUE(Terminal::nothingLeftBehindBy("ChildProcesses.DISABLED_LeftBehind"));
}

// Runs only inside EndWithTheProgram: starts a long child and ends at once,
// as a program that is killed does, without stopping it.
TEST(ChildProcesses, DISABLED_LeftBehind) {
    const QString pidFile = Terminal::leftBehindFile();
    ASSERT_FALSE(pidFile.isEmpty()) << "runs only inside ChildProcesses.EndWithTheProgram";
    auto* child = new QProcess;
    ChildProcess::confine(*child);
    // Longer than the test that runs this waits for it to go.
    child->start("/bin/sh", {"-c", "echo $$ > '" + pidFile + "'; exec sleep " + QString::number(60 * slowdown)});
    ASSERT_TRUE(child->waitForStarted(10'000 * slowdown));
    Terminal::endLeavingItBehind();
}

}  // namespace
