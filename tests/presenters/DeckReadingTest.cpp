/*
 * Tests how a Presenter reads a whole deck through readDeckInBackground, driven by a StageSetup
 * that scripts each runner's answers, failures and delays and journals every script it is asked to
 * run. The read first asks for the deck in one go under a script variant. On some script errors it
 * tries another variant and keeps it on the presenter; on other errors, or after ninety seconds,
 * it reads slide by slide. It then looks up the slides' pictures, and for the powerpoint runner it
 * completes the slides from the deck's file when that file is found. Each test builds its own
 * StageSetup, and the expectations check the journal, the remembered osaVariant and the lines of
 * the last-error record.
 */
#include "pictures/Pictures.h"
#include "platform/Clock.h"
#include "presenters/PptxAlt.h"
#include "presenters/Presenter.h"
#include "presenters/TinyPptx.h"
#include "service/Constants.h"
#include "service/Private.h"
#include "support/Await.h"
#include "support/StageSetup.h"
#include "support/TempHome.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// Splits the private last-error record into its non-empty lines; the tests compare each line from
// its second space-separated field on.
QStringList logLines() { return Private::read("last-error").split('\n', Qt::SkipEmptyParts); }

// Blocks until the background read's coroutine finishes, so every test sees the complete slide
// list.
QList<Slide> readDeck(Presenter& presenter, const QString& title) {
    return QCoro::waitFor(presenter.readDeckInBackground(title));
}

// Leaves images unset, so whole-slide expectations go through withoutImages and the picture lists
// are checked on their own.
Slide slide(const QString& text, const QString& notes = {}, bool hidden = false, const QString& fig = {}) {
    Slide s;
    s.text = text, s.notes = notes, s.hidden = hidden, s.fig = fig;
    return s;
}

// A Keynote document of three slides, the third skipped, whose package holds its pictures.
StageDocument keynoteTalk() {
    // The package is a real folder in the temporary home, so the picture lookup can find files
    // inside it.
    QString package = TempHome::current().path() + "/Talk.key";
    QDir().mkpath(package + "/Data");
    // An empty file is enough: the name photo.jpeg given by the script is found as
    // Data/photo-12.jpeg, as the picture test below expects.
    QFile(package + "/Data/photo-12.jpeg").open(QIODevice::WriteOnly);
    // The first slide's picture carries alt text that becomes its fig; the skipped third names
    // gone.png, which the package does not hold.
    return {"Talk.key",
            package,
            {StageSlide{"Welcome", "", {}, "Hello", false, {{"A photo", "photo.jpeg"}}},
             StageSlide{"Middle", "Body", {"Middle"}, ""},
             StageSlide{"End", "", {}, "Bye", true, {{"", "gone.png"}}}}};
}

// Drops the looked-up picture lists, so slides can be compared with ones built by slide().
QList<Slide> withoutImages(QList<Slide> slides) {
    for (Slide& s : slides) s.images.reset();
    return slides;
}

TEST(DeckReading, ReadsAKeynoteDeckInOneGoWithItsPictures) {
    StageSetup stage;
    stage.run("keynote").open("keynote", keynoteTalk());
    Presenter presenter = makeKeynote();
    QList<Slide> slides = readDeck(presenter, "Talk.key");

    // Title and body join with a newline, and notes, the hidden flag and the first picture's alt
    // text all come from the single deck script.
    EXPECT_EQ(withoutImages(slides), (QList<Slide>{slide("Welcome", "Hello", false, "A photo"),
                                                    slide("Middle\nBody"), slide("End", "Bye", true)}));
    // No count or per-slide scripts run when the one-go read succeeds; the two picture scripts
    // follow it.
    EXPECT_EQ(stage.journal(), (QStringList{"keynote deck [notes hidden]", "keynote doc-path", "keynote picture-names"}));
    // The journal's "[notes hidden]" tag marks this first variant tried, with both fields set.
    EXPECT_EQ(presenter.osaVariant, (Variant{true, true}));
    for (const Slide& s : slides) EXPECT_TRUE(s.images);  // looked up on every slide
    EXPECT_TRUE(logLines().isEmpty());
}

TEST(DeckReading, FindsKeynotePicturesInPackageAndZippedDocuments) {
    StageSetup stage;
    StageDocument package = keynoteTalk();
    // Checks the lookup on its own first, so a failure here points at Pictures rather than at the
    // presenter.
    ASSERT_FALSE(Pictures::keynote(package.path, {{"photo.jpeg"}}).value(0).isEmpty())
        << "the document's picture is found";

    StageDocument zipped = package;
    zipped.name = "Zipped.key";
    zipped.path = TempHome::current().path() + "/Zipped.key";
    QProcess zip;
    // Zipping from inside the package makes the members' paths start with Data/, as they do in the
    // package folder.
    zip.setWorkingDirectory(package.path);
    zip.start("/usr/bin/zip", {"-q", "-r", zipped.path, "Data"});
    // An argument of -1 waits for zip with no time limit.
    ASSERT_TRUE(zip.waitForFinished(-1));

    for (const StageDocument& document : {package, zipped}) {
        stage.run("keynote").open("keynote", document);
        Presenter presenter = makeKeynote();
        QList<Slide> slides = readDeck(presenter, document.name);
        ASSERT_EQ(slides.size(), 3);
        ASSERT_EQ(slides[0].images->size(), 1) << document.name.toStdString();
        std::optional<PictureSource> source = Pictures::source(slides[0].images->first());
        ASSERT_TRUE(source);
        // A picture in a package folder resolves to its file, while one in a zipped document
        // resolves to the zip file itself.
        EXPECT_EQ(source->file, document.path == package.path ? package.path + "/Data/photo-12.jpeg" : zipped.path);
        // Slides where nothing was found get an empty list rather than an unset one.
        EXPECT_EQ(slides[1].images, QStringList{});
        EXPECT_EQ(slides[2].images, QStringList{});  // its picture is not in the document
    }
}

TEST(DeckReading, PictureNamesForFewerSlidesLeaveTheRestWithoutPictures) {
    StageSetup stage;
    // The picture-names answer holds a record for the first slide only, so the second and third
    // have nothing to match.
    stage.run("keynote").open("keynote", keynoteTalk()).answer("keynote", "picture-names", "photo.jpeg" + US + RS);
    Presenter presenter = makeKeynote();
    QList<Slide> slides = readDeck(presenter, "Talk.key");
    ASSERT_EQ(slides.size(), 3);
    EXPECT_EQ(slides[1].images, QStringList{});
    EXPECT_EQ(slides[2].images, QStringList{});
}

TEST(DeckReading, AFailingPictureScriptLeavesThePicturesUnlooked) {
    // Each of the two picture scripts is failed in turn, with a fresh stage each time.
    for (QString kind : {"doc-path", "picture-names"}) {
        StageSetup stage;
        stage.run("keynote").open("keynote", keynoteTalk()).fail("keynote", kind, -1728);
        Presenter presenter = makeKeynote();
        QList<Slide> slides = readDeck(presenter, "Talk.key");
        ASSERT_EQ(slides.size(), 3) << kind.toStdString();
        // A failed picture lookup leaves images unset on every slide, while the slides themselves
        // still come through.
        for (const Slide& s : slides) EXPECT_FALSE(s.images) << kind.toStdString();
        EXPECT_EQ(logLines().last().section(' ', 1), "reading the keynote pictures in the background");
    }
}

TEST(DeckReading, AnEmptyDeckIsNoSlidesAndNotReadSlideBySlide) {
    StageSetup stage;
    stage.run("keynote").open("keynote", {"Empty.key", "", {}});
    Presenter presenter = makeKeynote();
    // A deck answered as empty gives no slides; the journal shows no count or per-slide scripts,
    // and no picture lookup.
    EXPECT_TRUE(readDeck(presenter, "Empty.key").isEmpty());
    EXPECT_EQ(stage.journal(), QStringList{"keynote deck [notes hidden]"});
}

TEST(DeckReading, AnotherVariantIsTriedOnScriptErrorsAndRemembered) {
    StageSetup stage;
    // The stage refuses the notes-and-hidden variant with a script error, which makes the read
    // retry under the next variant.
    stage.run("keynote").open("keynote", keynoteTalk()).refuseVariant("keynote", true, true, -2741);
    Presenter presenter = makeKeynote();
    QList<Slide> slides = readDeck(presenter, "Talk.key");
    ASSERT_EQ(slides.size(), 3);
    EXPECT_EQ(slides[2].notes, "");  // read without the notes part
    EXPECT_TRUE(slides[2].hidden);
    // The variant that worked is stored on the presenter, so it outlives this read.
    EXPECT_EQ(presenter.osaVariant, (Variant{false, true}));
    EXPECT_EQ(stage.journal().mid(0, 2), (QStringList{"keynote deck [notes hidden]", "keynote deck [hidden]"}));

    // The next read starts with the variant that worked.
    stage.allowVariants("keynote");
    readDeck(presenter, "Talk.key");
    // The first read journaled four scripts: two deck tries, doc-path and picture-names. Entry 4
    // is therefore the second read's first script, which no longer tries the refused variant.
    EXPECT_EQ(stage.journal().mid(4, 1), QStringList{"keynote deck [hidden]"});
}

TEST(DeckReading, OtherErrorsAreNotRetriedAndTheDeckIsReadSlideBySlide) {
    StageSetup stage;
    // An error that is not a variant refusal is not retried under another variant; the read goes
    // slide by slide straight away.
    stage.run("keynote").open("keynote", keynoteTalk()).fail("keynote", "deck", -1728, "Keynote got an error: no.");
    Presenter presenter = makeKeynote();
    QList<Slide> slides = readDeck(presenter, "Talk.key");

    EXPECT_EQ(withoutImages(slides), (QList<Slide>{slide("Welcome", "Hello", false, "A photo"),
                                                    slide("Middle\nBody"), slide("End", "Bye", true)}));
    // The count comes first, then one script per slide numbered from 1, then the usual picture
    // lookup.
    EXPECT_EQ(stage.journal(), (QStringList{"keynote deck [notes hidden]", "keynote count",
                                            "keynote slide-n 1 [notes hidden]", "keynote slide-n 2 [notes hidden]",
                                            "keynote slide-n 3 [notes hidden]", "keynote doc-path",
                                            "keynote picture-names"}));
    EXPECT_EQ(logLines().last().section(' ', 1),
              "reading the keynote deck in one go: execution error: Keynote got an error: no. (-1728) — reading it "
              "slide by slide");
}

// The read keeps its ninety seconds of time passing, also when the wall clock
// steps meanwhile (set by hand, or by the network's time).
TEST(DeckReading, AReadInOneGoIsEndedAfterNinetySecondsAndTheDeckReadSlideBySlide) {
    // Each step moves only the wall clock, forward or back by an hour, or not at all.
    for (double step : {0.0, 3600.0, -3600.0}) {
        SCOPED_TRACE(step);
        TempHome home;
        StageSetup stage;
        stage.run("keynote").open("keynote", keynoteTalk()).delay("keynote", "deck", 60);
        Presenter presenter = makeKeynote();
        // The clock is pinned before the read starts, so elapsed time is measured from a known
        // instant.
        Clock::setForTesting(Date{1e9});
        QCoro::Task<QList<Slide>> reading = presenter.readDeckInBackground("Talk.key");
        // Waits until the deck script has started, so the one-go read is in flight when time
        // moves.
        ASSERT_TRUE(runUntil([&] { return !stage.journal().isEmpty(); }));

        Clock::setForTesting(Date{1e9 + step});  // the wall clock alone
        // The clock moves 89.9 s in all, just under the limit, so whatever the wall clock did, the
        // read must still be waiting.
        Clock::advanceForTesting(89.9);
        runFor(300 * slowdown);  // the watchdog looks at the clock meanwhile
        EXPECT_EQ(stage.journal(), QStringList{"keynote deck [notes hidden]"}) << "still waiting for it";
        // Another 0.1 s brings the read to exactly 90 s, which ends the one-go read and starts the
        // count script.
        Clock::advanceForTesting(0.1);
        const QList<Slide> slides = QCoro::waitFor(std::move(reading));
        EXPECT_EQ(slides.size(), 3);
        EXPECT_EQ(stage.journal().value(1), "keynote count");
        EXPECT_EQ(logLines().value(0).section(' ', 1),
                  "reading the keynote deck in one go: took over 90 s — reading it slide by slide");
    }
}

TEST(DeckReading, TheSlideCountMustReadAsANumber) {
    // Surrounding blanks and a plus sign are accepted. A newline before or after, words, zero,
    // negatives, an empty answer or a failing count script all give no slides.
    const QList<QPair<std::optional<QString>, int>> cases = {
        {" 1 ", 1}, {"\t1", 1}, {"+1", 1}, {"2", 2},
        {"\n1", 0}, {"1\n", 0}, {"one", 0}, {"0", 0}, {"-2", 0}, {"", 0}, {std::nullopt, 0},
    };
    for (const auto& [answer, count] : cases) {
        StageSetup stage;
        stage.run("powerpoint").open("powerpoint", {"Deck.pptx", "", {StageSlide{"A"}}});
        // Failing the one-go read leaves the count script to decide how many slides are read.
        stage.fail("powerpoint", "deck", -1728);
        if (answer)
            stage.answer("powerpoint", "count", *answer);
        else
            stage.fail("powerpoint", "count", -1728);
        Presenter presenter = makePowerPoint();
        QList<Slide> slides = readDeck(presenter, "Deck.pptx");
        SCOPED_TRACE(answer.value_or("(fails)").toStdString());
        ASSERT_EQ(slides.size(), count);
        if (count == 2) {
            // A count of 2 against a one-slide deck reads the second slide as an empty Slide.
            EXPECT_EQ(slides[1], Slide());  // past the deck's end
        }
        if (count) {
            EXPECT_EQ(slides[0], slide("A"));
        }
    }
}

TEST(DeckReading, AFailingSlideIsAnEmptySlideAtItsPlace) {
    StageSetup stage;
    QList<StageSlide> five;
    for (QString text : {"1", "2", "3", "4", "5"}) five.append(StageSlide{text});
    // The fifth slide fails in both ways of reading.
    stage.run("powerpoint").open("powerpoint", {"Deck.pptx", "", five}).failSlide("powerpoint", "Deck.pptx", 5);

    Presenter presenter = makePowerPoint();
    QList<Slide> inOneGo = readDeck(presenter, "Deck.pptx");
    ASSERT_EQ(inOneGo.size(), 5);
    // The one-go read still gives five slides, with the failed one as an empty Slide at its
    // position.
    EXPECT_EQ(inOneGo[4], Slide());

    // Failing the deck script makes the same presenter read slide by slide, and that read must
    // give the identical list.
    stage.fail("powerpoint", "deck", -1728);
    QList<Slide> bySlide = readDeck(presenter, "Deck.pptx");
    EXPECT_EQ(bySlide, inOneGo);
    EXPECT_EQ(bySlide[3], slide("4"));
}

TEST(DeckReading, APowerPointDeckWithoutItsFileKeepsTheScriptsText) {
    StageSetup stage;
    StageSlide first{"", "", {"Intro", "My Talk"}, "N"};
    // The path names a file that does not exist, so nothing can be read from the deck's file.
    stage.run("powerpoint").open("powerpoint", {"Deck.pptx", TempHome::current().path() + "/Gone.pptx", {first}});
    Presenter presenter = makePowerPoint();
    QList<Slide> slides = readDeck(presenter, "Deck.pptx");
    EXPECT_EQ(slides, QList<Slide>{slide("Intro\nMy Talk", "N")});
    // Both path scripts are tried, the file's and then the folder's; with neither found, the slide
    // keeps the script's text joined by newlines, with its notes.
    EXPECT_EQ(stage.journal(), (QStringList{"powerpoint deck [notes hidden]", "powerpoint path-file",
                                            "powerpoint path-folder"}));
}

TEST(DeckReading, APowerPointDeckIsCompletedFromItsFile) {
    StageSetup stage;
    QString folder = TempHome::current().path() + "/Talks";
    QDir().mkpath(folder);
    TinyPptx::write(folder + "/Deck.pptx", {{"My Talk", "A red car"}, {"Second", ""}});
    // Checks the .pptx reader on its own first, so a failure here is not put down to the
    // presenter.
    ASSERT_FALSE(PptxAlt::read(folder + "/Deck.pptx").titles.isEmpty()) << "the .pptx reader finds the deck's titles";

    StageSlide first{"", "", {"Intro", "My Talk"}, ""};
    StageSlide second{"", "", {"Second"}, ""};
    StageSlide third{"", "", {"Third"}, ""};
    StageDocument deck{"Deck.pptx", folder + "/Deck.pptx", {first, second, third}};
    // The name is turned into a colon-separated path to a missing Other.pptx, so the file's path
    // fails and the deck is found through its folder.
    deck.fullName = "Macintosh HD" + QString(folder).replace('/', ':') + ":Other.pptx";  // not there: the folder's turn
    stage.run("powerpoint").open("powerpoint", deck);

    Presenter presenter = makePowerPoint();
    QList<Slide> slides = readDeck(presenter, "Deck.pptx");
    ASSERT_EQ(slides.size(), 3);
    // The file's title goes first, followed by the script's other text, and My Talk is not
    // repeated: {"Intro", "My Talk"} becomes "My Talk\nIntro".
    EXPECT_EQ(slides[0].text, "My Talk\nIntro");
    // fig comes from the picture description in the file, not from the script.
    EXPECT_EQ(slides[0].fig, "A red car");
    EXPECT_EQ(slides[0].images->size(), 1);
    EXPECT_EQ(slides[1].images, QStringList{});
    // The file has two slides, so the third keeps the script's text and gets an empty picture
    // list.
    EXPECT_EQ(slides[2].text, "Third");
    EXPECT_EQ(slides[2].images, QStringList{});
}

}  // namespace
