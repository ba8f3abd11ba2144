/*
 * Exercises the Presenter made by makeKeynote and makePowerPoint against simulated applications
 * that StageSetup arranges. The tests cover whether the app counts as installed or running, how a
 * status answer becomes a Show, the fifteen-second rest after some failures, and how current
 * slides, deck file paths and volume paths are read. They also check how the poll scripts are
 * compiled ahead. Each test builds a fresh StageSetup, whose journal lists the scripts the stage
 * ran, and usually a fresh Presenter, so no rest or compiled script carries over. Notes are
 * checked through the last-error record with logLines and lastNote.
 */
#include "platform/Clock.h"
#include "platform/stage/Stage.h"
#include "presenters/PptxAlt.h"
#include "presenters/Presenter.h"
#include "service/Constants.h"
#include "service/Private.h"
#include "support/StageSetup.h"
#include "support/TempHome.h"
#include "presenters/TinyPptx.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Splits the private last-error record into its non-empty lines; an empty record gives an empty
// list, which tests use to assert that nothing was noted.
QStringList logLines() { return Private::read("last-error").split('\n', Qt::SkipEmptyParts); }
// Drops whatever precedes the first space of the newest line, so assertions compare the note text
// alone; with no lines it returns a null QString.
QString lastNote() { return logLines().isEmpty() ? QString() : logLines().last().section(' ', 1); }

// Talk.key has two slides. The second repeats its title "My Talk" as a text item, is hidden (the
// true flag, as KeynoteCurrentSlide shows) and has two images: an unnamed one and one named Chart.
StageDocument talk() {
    StageSlide first{"Welcome", "", {"Point"}, "Say hi"};
    StageSlide second{"My Talk", "", {"My Talk", "Intro"}, "Notes", true, {{"", "a.png"}, {"Chart", "b.png"}}};
    return {"Talk.key", "", {first, second}};
}

TEST(Presenter, InstalledAndRunningFollowTheWorkspace) {
    struct Case {
        std::function<void(StageSetup&)> arrange;
        bool installed, running;
    };
    // Keynote counts as installed when it is installed, running or launching, but as running only
    // when already running. A running app whose bundle ID is foreign or empty counts as neither,
    // and a running PowerPoint says nothing about Keynote.
    const QList<Case> cases = {
        {[](StageSetup&) {}, false, false},
        {[](StageSetup& s) { s.install("keynote"); }, true, false},
        {[](StageSetup& s) { s.run("keynote"); }, true, true},
        {[](StageSetup& s) { s.launching("keynote"); }, true, false},
        {[](StageSetup& s) { s.run("keynote").bundleID("keynote", "com.apple.iWork.Keynote"); }, true, true},
        {[](StageSetup& s) { s.run("keynote").bundleID("keynote", "com.example.Other"); }, false, false},
        {[](StageSetup& s) { s.run("keynote").bundleID("keynote", ""); }, false, false},
        {[](StageSetup& s) { s.run("powerpoint"); }, false, false},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // A fresh stage per case, destroyed at the end of each pass, so nothing arranged for one
        // case leaks into the next or into the check below the loop.
        StageSetup stage;
        cases[i].arrange(stage);
        Presenter presenter = makeKeynote();
        EXPECT_EQ(presenter.isInstalled(), cases[i].installed) << "case " << i;
        EXPECT_EQ(presenter.isRunning(), cases[i].running) << "case " << i;
    }
    Presenter presenter = makeKeynote();  // the stage is off: nothing is installed on Linux
    EXPECT_FALSE(presenter.isInstalled());
    EXPECT_FALSE(presenter.isRunning());
}

TEST(Presenter, PlayingReadsTheSlideNumberAndTitle) {
    StageSetup stage;
    // The show plays slide 2, and Show holds it as index 1: the 1-based number minus one.
    stage.run("keynote").open("keynote", talk()).play("keynote", "Talk.key", 2);
    EXPECT_EQ(makeKeynote().playing(), (Show{"keynote", "Talk.key", 1}));
    stage.stop("keynote");
    EXPECT_EQ(makeKeynote().playing(), std::nullopt);

    // A status answer is a positive number, a unit separator and a title. A missing or empty title
    // falls back to the app name, fields after the second are ignored and a leading plus is
    // accepted. Zero, negatives, blanks around the number, words, an eleven-digit number and an
    // empty answer all give no show.
    const QList<QPair<QString, std::optional<Show>>> answers = {
        {"5" + US + "Talk", Show{"keynote", "Talk", 4}},
        {"5", Show{"keynote", "keynote", 4}},
        {"5" + US, Show{"keynote", "keynote", 4}},
        {"+2" + US + "X" + US + "more", Show{"keynote", "X", 1}},
        {"1" + US + "A", Show{"keynote", "A", 0}},
        {"0" + US + "A", std::nullopt},
        {"-3" + US + "A", std::nullopt},
        {" 5" + US + "A", std::nullopt},
        {"5 " + US + "A", std::nullopt},
        {"five" + US + "A", std::nullopt},
        {"99999999999" + US + "A", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [answer, show] : answers) {
        // Each answer replaces what the status script returns, so a new presenter's playing()
        // parses exactly that text.
        stage.answer("keynote", "status", answer);
        EXPECT_EQ(makeKeynote().playing(), show) << answer.toStdString();
    }
    // Rejected answers are not failures: none of them writes to the log.
    EXPECT_TRUE(logLines().isEmpty());
}

TEST(Presenter, ANotRunningApplicationIsNotAsked) {
    StageSetup stage;
    stage.install("keynote");
    // An installed but stopped Keynote gives no show, and the empty journal proves the status
    // script was never run to find that out.
    EXPECT_EQ(makeKeynote().playing(), std::nullopt);
    EXPECT_TRUE(stage.journal().isEmpty());
}

TEST(Presenter, RestsFifteenSecondsAfterAnUnansweredQuestionOnly) {
    struct Case {
        int number;
        bool rests;
    };
    // Failure numbers -600, -1712 and -609 make the presenter rest; -1728 and -2700 are only
    // noted.
    for (const Case& c : {Case{-600, true}, Case{-1712, true}, Case{-609, true}, Case{-1728, false}, Case{-2700, false}}) {
        SCOPED_TRACE(c.number);
        StageSetup stage;
        stage.run("powerpoint").open("powerpoint", {"Deck.pptx", "", {StageSlide{"One"}}}).play("powerpoint", "Deck.pptx");
        stage.fail("powerpoint", "status", c.number, "Microsoft PowerPoint got an error: no.");
        // The clock is fixed so restUntil can be compared exactly: a rest ends at the steady time
        // of the failure plus 15.
        Clock::setForTesting(Date{1000});
        const double start = Clock::steady();
        Presenter presenter = makePowerPoint();

        EXPECT_EQ(presenter.playing(), std::nullopt);
        QString expected = "powerpoint status: Microsoft PowerPoint got an error: no.";
        EXPECT_EQ(lastNote(), c.rests ? expected + " — not asked again for 15 s" : expected);
        // Without a rest, restUntil stays at Clock::longAgo, so the next poll asks at once.
        EXPECT_EQ(presenter.restUntil, c.rests ? start + 15 : Clock::longAgo);

        stage.heal("powerpoint");
        qsizetype asked = stage.journal().size();
        // After healing, at 14.9 s a resting presenter still returns no show and leaves the
        // journal unchanged, while a non-resting one asks again and gets the show.
        Clock::advanceForTesting(14.9);
        EXPECT_EQ(presenter.playing().has_value(), !c.rests);
        EXPECT_EQ(stage.journal().size(), asked + (c.rests ? 0 : 1));
        // At 15.1 s every rest is over, and the show comes back as PowerPoint's first slide at
        // index 0.
        Clock::advanceForTesting(0.2);
        EXPECT_EQ(presenter.playing(), (Show{"powerpoint", "Deck.pptx", 0}));
    }
}

TEST(Presenter, RunNotedRestsForTheOpenNameQuestionToo) {
    StageSetup stage;
    stage.run("powerpoint").timeOut("powerpoint", "open", 0);
    Clock::setForTesting(Date{50});
    Presenter presenter = makePowerPoint();
    // runNoted applies the same rest to any named script: a timed-out open script sets restUntil
    // fifteen seconds ahead and adds the rest to the note.
    EXPECT_EQ(presenter.runNoted("open", presenter.openName), std::nullopt);
    EXPECT_EQ(presenter.restUntil, Clock::steady() + 15);
    EXPECT_EQ(lastNote(), "powerpoint open: AppleEvent timed out. — not asked again for 15 s");
}

TEST(Presenter, KeynoteCurrentSlide) {
    StageSetup stage;
    stage.run("keynote").open("keynote", talk()).play("keynote", "Talk.key", 2);
    // currentSlide takes the 0-based index (1 here for slide 2) and the document name. fig comes
    // from the image named Chart, the unnamed image is passed over, and images and page stay
    // unset.
    Slide slide = makeKeynote().currentSlide(1, "Talk.key");
    EXPECT_EQ(slide.text, "My Talk\nIntro");  // the title stands in a text item too, and is listed once
    EXPECT_EQ(slide.notes, "Notes");
    EXPECT_TRUE(slide.hidden);
    EXPECT_EQ(slide.fig, "Chart");
    EXPECT_FALSE(slide.images);
    EXPECT_FALSE(slide.page);
}

TEST(Presenter, ACurrentSlideThatFailsIsNotedAndEmptyWithoutRest) {
    StageSetup stage;
    stage.run("keynote").open("keynote", talk()).play("keynote", "Talk.key", 2);
    // The same -600 that makes the status script rest is only noted here: a failing slide script
    // yields an empty Slide and leaves restUntil untouched.
    stage.fail("keynote", "slide", -600, "Keynote got an error: Application isn't running.");
    Presenter presenter = makeKeynote();
    EXPECT_EQ(presenter.currentSlide(1, "Talk.key"), Slide());
    EXPECT_EQ(lastNote(), "reading the current keynote slide: Keynote got an error: Application isn't running.");
    EXPECT_EQ(presenter.restUntil, Clock::longAgo);
}

TEST(Presenter, PowerPointCurrentSlideListsEveryShape) {
    StageSetup stage;
    // Two identical text items with no title: PowerPoint keeps each shape's text, duplicates
    // included.
    StageSlide same{"", "", {"Same", "Same"}, ""};
    stage.run("powerpoint").open("powerpoint", {"Deck.pptx", "", {same}}).play("powerpoint", "Deck.pptx");
    Slide slide = makePowerPoint().currentSlide(0, "Deck.pptx");
    EXPECT_EQ(slide.text, "Same\nSame");
    EXPECT_EQ(slide.notes, "");  // no second placeholder: empty notes, not a failure
    EXPECT_FALSE(slide.hidden);
}

TEST(Presenter, PowerPointCurrentSlideTakesTitleAndDescriptionsFromTheDeckFile) {
    StageSetup stage;
    QString deck = TempHome::current().path() + "/Deck.pptx";
    // In the deck file, the first slide has title My Talk and a picture described "A red car"; the
    // second slide has no picture.
    TinyPptx::write(deck, {{"My Talk", "A red car"}, {"Second", ""}});
    ASSERT_FALSE(PptxAlt::read(deck).titles.isEmpty()) << "the .pptx reader finds the deck's titles";

    // The script lists the first slide's text with the title second. currentSlide moves the file's
    // title to the front and takes fig from the file's picture description.
    StageSlide first{"", "", {"Intro", "My Talk"}, ""};
    StageSlide second{"", "", {"Second"}, ""};
    StageSlide third{"", "", {"Beyond", "Second"}, ""};
    stage.run("powerpoint").open("powerpoint", {"Deck.pptx", deck, {first, second, third}}).play("powerpoint", "Deck.pptx");
    Presenter presenter = makePowerPoint();
    Slide slide = presenter.currentSlide(0, "Deck.pptx");
    EXPECT_EQ(slide.text, "My Talk\nIntro");
    EXPECT_EQ(slide.fig, "A red car");

    stage.goTo("powerpoint", 3);  // beyond the file's slides: the script's text, no descriptions
    // Index 2 is past the file's two slides, so only the script's text order and no description
    // are used.
    slide = presenter.currentSlide(2, "Deck.pptx");
    EXPECT_EQ(slide.text, "Beyond\nSecond");
    EXPECT_EQ(slide.fig, "");
}

TEST(Presenter, FilePathTriesTheFileThenTheFolder) {
    QDir().mkpath(TempHome::current().path() + "/Talks");
    const QString folder = TempHome::current().path() + "/Talks";
    const QString deck = folder + "/Deck.pptx";
    QFile(deck).open(QIODevice::WriteOnly);
    // Gives the folder in colon form on the Macintosh HD volume; for example /tmp/h/Talks becomes
    // "Macintosh HD:tmp:h:Talks:", which posixPath maps back to the folder.
    QString colonFolder = "Macintosh HD" + QString(folder).replace('/', ':') + ":";

    struct Case {
        std::optional<QString> file, folder;  // the scripts' answers; absent: the script fails
        std::optional<QString> expected;
    };
    // The file script's answer wins when it names an existing file, in POSIX or colon form.
    // Otherwise the folder answer is joined with the document name, with or without a trailing
    // slash. A failed or empty file answer falls through to the folder, and nothing is returned
    // when neither leads to an existing file.
    const QList<Case> cases = {
        {deck, folder, deck},
        {colonFolder + "Deck.pptx", "", deck},
        {std::nullopt, folder, deck},
        {"", colonFolder, deck},
        {folder + "/Gone.pptx", folder + "/", deck},
        {folder + "/Gone.pptx", folder + "/Elsewhere", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        StageSetup stage;
        stage.run("powerpoint").open("powerpoint", {"Deck.pptx", deck, {StageSlide{"One"}}});
        // Each path script is either given its answer or made to fail with -1728.
        for (const auto& [kind, answer] : {qMakePair(QString("path-file"), cases[i].file),
                                          qMakePair(QString("path-folder"), cases[i].folder)}) {
            if (answer)
                stage.answer("powerpoint", kind, *answer);
            else
                stage.fail("powerpoint", kind, -1728);
        }
        EXPECT_EQ(makePowerPoint().filePath("Deck.pptx"), cases[i].expected) << "case " << i;
    }
    // Failing path scripts write nothing to the log.
    EXPECT_TRUE(logLines().isEmpty());
}

TEST(Presenter, KeynoteNeverLooksForADeckFile) {
    StageSetup stage;
    stage.run("keynote").open("keynote", talk());
    // Keynote has no path scripts, so filePath returns nothing and the journal shows that no
    // script ran.
    EXPECT_EQ(makeKeynote().filePath("Talk.key"), std::nullopt);
    EXPECT_TRUE(stage.journal().isEmpty());
}

TEST(Presenter, PosixPathMapsVolumes) {
    StageSetup stage;
    // Macintosh HD maps to the root and any other volume to /Volumes/<name>. Colons become
    // slashes, a trailing separator is dropped, an empty segment gives a double slash, a path
    // already starting with / is kept and an empty path stays empty.
    const QList<QPair<QString, QString>> cases = {
        {"/Users/speaker/Deck.pptx", "/Users/speaker/Deck.pptx"},
        {"Macintosh HD:Users:speaker:Talks:Deck.pptx", "/Users/speaker/Talks/Deck.pptx"},
        {"Data:Talks:", "/Volumes/Data/Talks"},
        {"Macintosh HD:Users:", "/Users"},
        {"Data:a::b", "/Volumes/Data/a//b"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(posixPath(path), expected) << path.toStdString();

    // Once the startup volume is named Work, Work maps to the root and Macintosh HD becomes an
    // ordinary volume under /Volumes.
    stage.startupVolume("Work");
    EXPECT_EQ(posixPath("Work:Talks:Deck.key"), "/Talks/Deck.key");
    EXPECT_EQ(posixPath("Macintosh HD:Talks:Deck.key"), "/Volumes/Macintosh HD/Talks/Deck.key");
}

TEST(Presenter, PreparationsCompileThePollScriptsAheadOnce) {
    StageSetup stage;
    stage.run("keynote").open("keynote", talk());
    Presenter presenter = makeKeynote();
    // Three steps, together compiling status, open and slide; the first compiles status alone.
    QList<std::function<void()>> steps = presenter.preparations();
    ASSERT_EQ(steps.size(), 3);
    int before = Stage::compilations();
    steps[0]();
    EXPECT_EQ(presenter.scripts.compiled.keys(), QStringList{"status"});
    steps[1]();
    steps[2]();
    EXPECT_EQ(Stage::compilations(), before + 3);
    for (QString name : {"status", "open", "slide"}) EXPECT_TRUE(presenter.scripts.compiled.value(name)) << name.toStdString();

    // A second round compiles nothing, since each name is kept once compiled.
    for (const auto& step : presenter.preparations()) step();
    EXPECT_EQ(Stage::compilations(), before + 3);
    EXPECT_TRUE(stage.journal().isEmpty());  // compiled, never run
}

TEST(Presenter, APreparationThatWillNotCompileRecordsTheFailure) {
    StageSetup stage;
    // All four notes/hidden combinations of Keynote's handler are refused, so no variant can
    // compile.
    stage.run("keynote").refuseVariant("keynote", true, true).refuseVariant("keynote", false, true);
    stage.refuseVariant("keynote", true, false).refuseVariant("keynote", false, false);
    Presenter presenter = makeKeynote();
    // The third step compiles slide. Its failure is stored as a false entry, so the name is
    // present but not usable, and a note is logged.
    presenter.preparations()[2]();
    EXPECT_TRUE(presenter.scripts.compiled.contains("slide"));
    EXPECT_FALSE(presenter.scripts.compiled.value("slide"));
    EXPECT_EQ(lastNote(), "script slide would not compile");
}

}  // namespace
