/*
 * Checks the stage, which answers the presenter scripts from what StageSetup arranges: which apps
 * run, which documents are open, which slide plays, and which failures to give. Each known script
 * from KeynoteScripts and PowerPointScripts runs both through AppleScript::compile and execute in
 * this process and through OSA::runNow, and both must give the same text. Answers separate fields
 * with US and end each slide with RS in whole-deck replies. Later tests swap which app plays,
 * reject any unknown text, make the stage time out, fail or refuse a variant, and export pictures
 * or a PDF.
 */
#include "platform/AppleScript.h"
#include "platform/stage/Stage.h"
#include "presenters/KeynoteScripts.h"
#include "presenters/OSA.h"
#include "presenters/PowerPointScripts.h"
#include "service/Constants.h"
#include "support/Slowdown.h"
#include "support/StageSetup.h"
#include "support/TempHome.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Keynote plays slide 2 of Talk.key; PowerPoint has Deck.pptx open, not playing.
void arrange(StageSetup& stage) {
    // The body repeats the title as its first line, yet the expected text shows it only once. Only
    // the captioned picture, "Chart", appears in slide answers.
    StageSlide welcome{"Welcome", "", {"Welcome", "Point one"}, "Say hi", false, {{"", "a.jpg"}, {"Chart", "b.png"}}};
    StageSlide end{"End", "", {}, "Bye", true};
    // Playing slide 2 makes End the current slide.
    stage.run("keynote").open("keynote", {"Talk.key", "/talks/Talk.key", {welcome, end}}).play("keynote", "Talk.key", 2);
    // Duplicate body lines are kept in the answer.
    StageSlide same{"Title", "", {"Same", "Same"}, "N"};
    StageSlide hidden{"Hidden", "", {}, "", true};
    stage.run("powerpoint").open("powerpoint", {"Deck.pptx", "/talks/Deck.pptx", {same, hidden}});
}

struct Expectation {
    QString name;
    QString script;
    QString result;
};

QList<Expectation> everyScript() {
    using namespace KeynoteScripts;
    namespace P = PowerPointScripts;
    // Title and body, then notes, then the skipped flag, then captions.
    const QString welcome = "Welcome\nPoint one" + US + "Say hi" + US + "0" + US + "Chart";
    const QString same = "Title\nSame\nSame" + US + "N" + US + "0";
    // Status gives the playing slide and document, or nothing when none plays. openName gives the
    // front document only while it is not playing.
    return {
        {"keynote status", status(), "2" + US + "Talk.key"},
        {"keynote open", openName(), ""},
        {"keynote slide", handler(true, true) + current(), "End" + US + "Bye" + US + "1" + US},
        {"keynote slide, hidden part only", handler(false, true) + current(), "End" + US + US + "1" + US},
        {"keynote slide, notes part only", handler(true, false) + current(), "End" + US + "Bye" + US + "0" + US},
        {"keynote deck", handler(false, false) + deck(), "Welcome\nPoint one" + US + US + "0" + US + "Chart" + RS +
                                                            "End" + US + US + "0" + US + RS},
        {"keynote slide 1", handler(true, true) + slideN(1), welcome},
        {"keynote count", count(), "2"},
        {"keynote doc path", docPath(), "/talks/Talk.key"},
        {"keynote picture names", pictureNames(), "a.jpg" + US + "b.png" + US + RS + RS},
        {"powerpoint status", P::status(), ""},
        {"powerpoint open", P::openName(), "Deck.pptx"},
        {"powerpoint deck", P::handler(true, true) + P::deck(), same + RS + "Hidden" + US + US + "1" + RS},
        {"powerpoint slide 2", P::handler(false, false) + P::slideN(2), "Hidden" + US + US + "0"},
        {"powerpoint count", P::count(), "2"},
        {"powerpoint path file", P::pathFile(), "/talks/Deck.pptx"},
        {"powerpoint path folder", P::pathFolder(), "/talks"},
    };
}

TEST(Stage, AnswersEveryScriptInProcessAndThroughItsRunner) {
    StageSetup stage;
    arrange(stage);
    for (const Expectation& e : everyScript()) {
        std::shared_ptr<AppleScript::Compiled> compiled = AppleScript::compile(e.script);
        ASSERT_TRUE(compiled) << e.name.toStdString();
        AppleScript::Outcome outcome = compiled->execute();
        EXPECT_TRUE(outcome.ok) << e.name.toStdString();
        EXPECT_EQ(outcome.text, e.result) << e.name.toStdString();

        // The same script through the separate runner must give the same text, within a limit
        // scaled by slowdown.
        Result<QString> run = OSA::runNow(e.script, {}, 30.0 * slowdown);
        ASSERT_TRUE(run) << e.name.toStdString() << ": " << run.error().message.toStdString();
        EXPECT_EQ(run.value(), e.result) << e.name.toStdString();
    }
}

TEST(Stage, PowerPointWhilePlayingAndKeynoteWhileNot) {
    StageSetup stage;
    arrange(stage);
    // PowerPoint now plays its hidden second slide, and the keynote show stops with Talk.key still
    // open.
    stage.play("powerpoint", "Deck.pptx", 2).stop("keynote");
    const QList<Expectation> cases = {
        {"powerpoint status", PowerPointScripts::status(), "2" + US + "Deck.pptx"},
        {"powerpoint open", PowerPointScripts::openName(), ""},
        {"powerpoint slide", PowerPointScripts::handler(true, true) + PowerPointScripts::current(),
         "Hidden" + US + US + "1"},
        {"keynote status", KeynoteScripts::status(), ""},
        {"keynote open", KeynoteScripts::openName(), "Talk.key"},
    };
    for (const Expectation& e : cases) {
        std::shared_ptr<AppleScript::Compiled> compiled = AppleScript::compile(e.script);
        ASSERT_TRUE(compiled) << e.name.toStdString();
        EXPECT_EQ(compiled->execute().text, e.result) << e.name.toStdString();
    }
    // With Talk.key closed, keynote has no front document left to name.
    stage.close("keynote", "Talk.key");
    EXPECT_EQ(AppleScript::compile(KeynoteScripts::openName())->execute().text, "");
}

TEST(Stage, AnyOtherTextDoesNotCompile) {
    StageSetup stage;
    arrange(stage);
    QString driftedTab = KeynoteScripts::status();
    // Swaps the first tab for four spaces, a change invisible on screen.
    driftedTab.replace(driftedTab.indexOf('\t'), 1, "    ");
    // Each text differs from a known script only slightly. All must fail to compile, and the
    // runner must fail with -2741.
    const QStringList others = {
        "tell application \"Keynote\" to quit",
        KeynoteScripts::status() + " ",
        driftedTab,
        KeynoteScripts::current(),                                 // the handler missing
        KeynoteScripts::handler(true, true) + KeynoteScripts::status(),
        PowerPointScripts::handler(true, true) + KeynoteScripts::deck(),  // another application's handler
        KeynoteScripts::handler(true, true) + "tell application \"Keynote\" to return my slideInfo(slide 03 of front document)",
    };
    for (const QString& text : others) {
        EXPECT_FALSE(AppleScript::compile(text)) << text.toStdString();
        Result<QString> run = OSA::runNow(text, {}, 30.0 * slowdown);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().number, -2741);
    }
    // Trailing line feeds are ignored, unlike the trailing space above.
    EXPECT_TRUE(AppleScript::compile(KeynoteScripts::status() + "\n\n"));  // trailing line feeds do not count
}

TEST(Stage, RefusesAVariantWithAScriptError) {
    StageSetup stage;
    arrange(stage);
    // Only keynote's notes-without-flag variant is refused. The full variant and PowerPoint's same
    // variant still compile.
    stage.refuseVariant("keynote", true, false, -2753);
    EXPECT_FALSE(AppleScript::compile(KeynoteScripts::handler(true, false) + KeynoteScripts::current()));
    EXPECT_TRUE(AppleScript::compile(KeynoteScripts::handler(true, true) + KeynoteScripts::current()));
    EXPECT_TRUE(AppleScript::compile(PowerPointScripts::handler(true, false) + PowerPointScripts::deck()));
    Result<QString> run =
        OSA::runNow(KeynoteScripts::handler(true, false) + KeynoteScripts::deck(), {}, 30.0 * slowdown);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().number, -2753);
}

TEST(Stage, FailsAsItIsTold) {
    StageSetup stage;
    arrange(stage);
    // Compiled afresh on each call, so every check sees the stage's current failure mode.
    auto status = [] { return AppleScript::compile(KeynoteScripts::status())->execute(); };

    // A 0.05 timeout on status makes the call fail with -1712.
    stage.timeOut("keynote", "status", 0.05);
    AppleScript::Outcome timedOut = status();
    EXPECT_FALSE(timedOut.ok);
    EXPECT_EQ(timedOut.errorNumber, -1712);

    // After heal clears the timeout, run with false gives -600.
    stage.heal("keynote").run("keynote", false);
    EXPECT_EQ(status().errorNumber, -600);

    // A failure on "*" reaches the status script too, carrying both the given number and message.
    stage.run("keynote").fail("keynote", "*", -609, "Connection is invalid.");
    EXPECT_EQ(status().errorNumber, -609);
    EXPECT_EQ(status().errorMessage, "Connection is invalid.");

    // A failed slide 1 leaves only its RS in deck and picture answers, while asking for slide 1
    // directly fails with -1728.
    stage.heal("keynote").failSlide("keynote", "Talk.key", 1);
    EXPECT_EQ(AppleScript::compile(KeynoteScripts::handler(true, true) + KeynoteScripts::deck())->execute().text,
              RS + "End" + US + "Bye" + US + "1" + US + RS);
    EXPECT_EQ(AppleScript::compile(KeynoteScripts::pictureNames())->execute().text, RS + RS);
    AppleScript::Outcome first = AppleScript::compile(KeynoteScripts::handler(true, true) + KeynoteScripts::slideN(1))->execute();
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.errorNumber, -1728);
}

TEST(Stage, KeynoteExportsAPicturePerSlide) {
    StageSetup stage;
    arrange(stage);
    QString target = TempHome::current().path() + "/pages/vn-pages-1";
    Result<QString> run = OSA::runNow(KeynoteScripts::exportSlides(), {target, "Talk.key"}, 60.0 * slowdown);
    ASSERT_TRUE(run) << run.error().message.toStdString();
    QStringList files = QDir(target).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);  // the skipped slide too
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(files[i].endsWith(".jpeg"));
        // Each file name ends with its slide number, 1 and 2 in name order.
        EXPECT_TRUE(QFileInfo(files[i]).completeBaseName().endsWith(QString::number(i + 1))) << files[i].toStdString();
        EXPECT_FALSE(QImage(target + "/" + files[i]).isNull());
    }
    // Naming a document that is not open fails with -1728.
    Result<QString> other = OSA::runNow(KeynoteScripts::exportSlides(), {target, "Other.key"}, 60.0 * slowdown);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().number, -1728);
}

// Counts page objects by matching /Type /Page not followed by a letter, so /Pages tree nodes are
// left out. Returns -1 if the file cannot be opened. Latin-1 maps every byte to one character, so
// binary streams cannot break the match.
int pdfPages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    int pages = 0;
    for (QRegularExpressionMatchIterator found = page.globalMatch(QString::fromLatin1(file.readAll())); found.hasNext(); found.next())
        ++pages;
    return pages;
}

TEST(Stage, PowerPointExportsOnePDFWithOrWithoutHiddenSlides) {
    StageSetup stage;
    arrange(stage);
    QString target = TempHome::current().path() + "/vn-pages-2.pdf";
    for (bool withHidden : {false, true}) {
        // Only the hidden second slide changes the count: one page without it, two with it.
        stage.exportsHidden(withHidden);
        Result<QString> run = OSA::runNow(PowerPointScripts::exportPDF(), {target, "Deck.pptx"}, 60.0 * slowdown);
        ASSERT_TRUE(run) << run.error().message.toStdString();
        EXPECT_EQ(pdfPages(target), withHidden ? 2 : 1);
    }
    Result<QString> other = OSA::runNow(PowerPointScripts::exportPDF(), {target, "Other.pptx"}, 60.0 * slowdown);
    ASSERT_FALSE(other);
    // The error carries the full message ending with its number, plus the number again on its own.
    EXPECT_EQ(other.error(), (ScriptError{"execution error: The presentation in front is not Other.pptx (-2700)", -2700}));
}

}  // namespace
