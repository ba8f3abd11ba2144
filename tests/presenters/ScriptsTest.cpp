/*
 * Tests Scripts and OSA::runNow. Scripts compiles each named AppleScript once with the app's
 * handler and reuses it, trying the four notes/hidden handler variants in order. OSA::runNow runs
 * osascript under a time limit and turns its output, exit status and error text into a text or a
 * ScriptError. StageSetup provides simulated applications, and FakeRunner replaces osascript with
 * a shell snippet so each outcome can be produced directly. Stage::compilations counts
 * compilations and the stage journal lists runs.
 */
#include "platform/Runner.h"
#include "platform/stage/Stage.h"
#include "presenters/KeynoteScripts.h"
#include "presenters/OSA.h"
#include "presenters/Scripts.h"
#include "service/Constants.h"
#include "service/Private.h"
#include "support/FakeRunner.h"
#include "support/Slowdown.h"
#include "support/StageSetup.h"
#include "support/TempHome.h"
#include "support/Printers.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QStringList logLines() { return Private::read("last-error").split('\n', Qt::SkipEmptyParts); }

// A playing Keynote deck of two slides, the second skipped.
void playTalk(StageSetup& stage) {
    StageSlide first{"Welcome", "", {"Point"}, "Say hi"};
    StageSlide second{"End", "", {}, "Bye", true};
    stage.run("keynote").open("keynote", {"Talk.key", "", {first, second}}).play("keynote", "Talk.key", 2);
}

TEST(Scripts, CompilesOnceAndRunsTheKeptScript) {
    StageSetup stage;
    playTalk(stage);
    Scripts scripts(KeynoteScripts::handler);
    int before = Stage::compilations();
    for (int i = 0; i < 2; ++i) {
        // Both runs answer the playing slide number and the document name joined by US, but only
        // the first compiles.
        Result<QString> status = scripts.run("status", KeynoteScripts::status());
        ASSERT_TRUE(status) << status.error().message.toStdString();
        EXPECT_EQ(status.value(), "2" + US + "Talk.key");
    }
    EXPECT_EQ(Stage::compilations(), before + 1);
    EXPECT_EQ(stage.journal(), (QStringList{"keynote status", "keynote status"}));

    // once = true compiles afresh instead of using the kept script, so the count rises again.
    EXPECT_TRUE(scripts.run("status", KeynoteScripts::status(), /*once*/ true));
    EXPECT_EQ(Stage::compilations(), before + 2);
}

TEST(Scripts, AScriptThatWillNotCompileIsNotedOnceAndNeverCompiledAgain) {
    StageSetup stage;
    playTalk(stage);
    Scripts scripts(KeynoteScripts::handler);
    int before = Stage::compilations();
    for (int i = 0; i < 3; ++i) {
        // The stage refuses this altered text; the error has no number because nothing was run.
        Result<QString> result = scripts.run("status", KeynoteScripts::status() + " ");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (ScriptError{"script status will not compile", std::nullopt}));
    }
    // The failure is remembered by name: three runs lead to one compilation attempt and one log
    // line.
    EXPECT_EQ(Stage::compilations(), before + 1);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].endsWith(" script status would not compile"));
}

TEST(Scripts, NothingCompilesWithoutTheStage) {
    Scripts scripts(KeynoteScripts::handler);
    // Without a StageSetup nothing compiles, and the error message is the same as for a refused
    // text.
    Result<QString> result = scripts.run("status", KeynoteScripts::status());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "script status will not compile");
}

TEST(Scripts, CompileOnlyDoesNotRun) {
    StageSetup stage;
    playTalk(stage);
    Scripts scripts(KeynoteScripts::handler);
    // compileOnly stores the compiled script but runs nothing and returns an empty text.
    Result<QString> result = scripts.run("slide", KeynoteScripts::current(), false, /*compileOnly*/ true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), "");
    EXPECT_TRUE(scripts.compiled.value("slide"));
    EXPECT_TRUE(stage.journal().isEmpty());
}

TEST(Scripts, TheFirstVariantThatCompilesWinsAndLeadsTheNextScript) {
    StageSetup stage;
    playTalk(stage);
    // With notes-and-hidden refused, hidden without notes is the first variant in the order that
    // compiles.
    stage.refuseVariant("keynote", true, true);
    Scripts scripts(KeynoteScripts::handler);

    Result<QString> current = scripts.run("slide", KeynoteScripts::current());
    ASSERT_TRUE(current);
    EXPECT_EQ(current.value(), "End" + US + "" + US + "1" + US);  // no notes part
    EXPECT_EQ(scripts.variant, (Variant{false, true}));

    // With every variant allowed again, the next script still starts with the one that worked.
    stage.allowVariants("keynote");
    // The next script tries the remembered variant first, so the journal shows the hidden form
    // even though every variant is allowed again.
    ASSERT_TRUE(scripts.run("first", KeynoteScripts::slideN(1)));
    EXPECT_EQ(stage.journal().last(), "keynote slide-n 1 [hidden]");
    EXPECT_EQ(scripts.variant, (Variant{false, true}));
}

TEST(Scripts, ARunErrorKeepsItsMessageAndNumber) {
    StageSetup stage;
    playTalk(stage);
    stage.fail("keynote", "status", -1728, "Keynote got an error: Can't get document 1.");
    Scripts scripts(KeynoteScripts::handler);
    Result<QString> result = scripts.run("status", KeynoteScripts::status());
    ASSERT_FALSE(result);
    // A run error keeps the stage's message and number unchanged.
    EXPECT_EQ(result.error(), (ScriptError{"Keynote got an error: Can't get document 1.", -1728}));
}

TEST(Scripts, VariantsAreOrderedWithTheRememberedOneFirst) {
    // With nothing remembered the order is both, hidden only, notes only, neither; a remembered
    // variant moves to the front and the others keep that order.
    EXPECT_EQ(Scripts::order(std::nullopt), (QList<Variant>{{true, true}, {false, true}, {true, false}, {false, false}}));
    EXPECT_EQ(Scripts::order(Variant{true, false}),
              (QList<Variant>{{true, false}, {true, true}, {false, true}, {false, false}}));
}

TEST(OSA, TurnsEveryOutcomeIntoATextOrAnError) {
    struct Case {
        QString runner;
        QStringList args;
        std::optional<QString> output;  // else the error:
        ScriptError error;
    };
    // Output loses one trailing line feed. The runner gets "-", the arguments, and the script on
    // standard input. A nonzero exit with blank error output reports the exit code. Otherwise the
    // trimmed error text is the message, and its number comes only from a parenthesised integer at
    // the very end that fits. A signal counts as a failure with the signal's number unless there
    // is error text.
    const QList<Case> cases = {
        {"cat >/dev/null; printf 'two\\n\\n'", {}, "two\n", {}},
        {"cat >/dev/null; printf 'none'", {}, "none", {}},
        {"printf '%s|' \"$@\"; cat", {"a b", "c"}, "-|a b|c|the script", {}},
        {"cat >/dev/null; exit 1", {}, std::nullopt, {"osascript failed (1)", std::nullopt}},
        {"cat >/dev/null; printf '  \\n' >&2; exit 2", {}, std::nullopt, {"osascript failed (2)", std::nullopt}},
        {"cat >/dev/null; printf -- '-: execution error: Keynote got an error: no. (-1728)\\n' >&2; exit 1",
         {}, std::nullopt, {"-: execution error: Keynote got an error: no. (-1728)", -1728}},
        {"cat >/dev/null; printf 'error (42) \\n\\n' >&2; exit 1", {}, std::nullopt, {"error (42)", 42}},
        {"cat >/dev/null; printf '(-1728) then more\\n' >&2; exit 1", {}, std::nullopt,
         {"(-1728) then more", std::nullopt}},
        {"cat >/dev/null; printf 'huge (99999999999)' >&2; exit 1", {}, std::nullopt,
         {"huge (99999999999)", std::nullopt}},
        // A runner that dies of a signal well inside its limit did not time out.
        {"cat >/dev/null; kill -KILL $$", {}, std::nullopt, {"osascript failed (9)", std::nullopt}},
        {"cat >/dev/null; printf 'gone (-609)\\n' >&2; kill -TERM $$", {}, std::nullopt, {"gone (-609)", -609}},
    };
    for (const Case& c : cases) {
        FakeRunner runner(c.runner);
        // Ten seconds scaled by slowdown is far beyond every case's run, so no case reaches the
        // watchdog.
        Result<QString> result = OSA::runNow("the script", c.args, 10.0 * slowdown);
        SCOPED_TRACE(c.runner.toStdString());
        ASSERT_EQ(result.ok(), c.output.has_value());
        if (c.output)
            EXPECT_EQ(result.value(), *c.output);
        else
            EXPECT_EQ(result.error(), c.error);
    }
}

TEST(OSA, ARunnerThatWillNotStartIsAFailureWithoutNumber) {
    // Pointing the runner at a missing program makes it fail to start; the path is reset right
    // away so later tests use the default.
    Runner::setOsascriptForTesting(TempHome::current().path() + "/no-such-runner");
    Result<QString> result = OSA::runNow("x", {}, 10);
    Runner::setOsascriptForTesting({});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.startsWith("osascript would not start: ")) << result.error().message.toStdString();
    EXPECT_FALSE(result.error().number);
}

TEST(OSA, TheWatchdogEndsARunAtTheTimeLimit) {
    StageSetup stage;
    playTalk(stage);
    // The answer is held for 20 s, so the 1.5 s limit ends the run. The message gives whole
    // seconds: 1.5 becomes "took over 1 s", with -1712.
    stage.delay("keynote", "status", 20.0 * slowdown);
    QElapsedTimer clock;
    clock.start();
    Result<QString> result = OSA::runNow(KeynoteScripts::status(), {}, 1.5);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (ScriptError{"took over 1 s", -1712}));
    // The run must end far sooner than the 20 s delay, proving the watchdog cut it short.
    EXPECT_LT(clock.elapsed(), 6000 * slowdown);
}

TEST(OSA, RunsTheStageThroughItsRunner) {
    StageSetup stage;
    playTalk(stage);
    Result<QString> status = OSA::runNow(KeynoteScripts::status(), {}, 30.0 * slowdown);
    ASSERT_TRUE(status) << status.error().message.toStdString();
    EXPECT_EQ(status.value(), "2" + US + "Talk.key");

    // Stopping the app makes the runner's error end in (-600) and carry that number.
    stage.run("keynote", false);
    Result<QString> gone = OSA::runNow(KeynoteScripts::status(), {}, 30.0 * slowdown);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().number, -600);
    EXPECT_TRUE(gone.error().message.endsWith("(-600)"));
}

}  // namespace
