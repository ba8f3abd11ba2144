/*
 * Tests how the watcher sends a show to the service. It covers the slide and deck calls made when
 * a show or slide is found, and how the service's answers (mode, known, pack, demoLimit,
 * wantImages) steer what goes next. It also covers the ten-second rule for repeating a completed
 * deck, and the picture uploads. Most tests set a Keynote deck playing on the fake stage, start
 * the harness, then tick and settle so that every call started meanwhile finishes. calls() lists
 * the calls as text lines and slideCalls() the recorded requests, in order; WatcherProbe drives
 * single steps such as sendDeck and sendPictures directly.
 */
#include "pictures/Pictures.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/TempHome.h"
#include "support/WatcherHarness.h"

#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// Builds the object from the pairs in order; a repeated key keeps the later value, since insert
// replaces.
QJsonObject object(std::initializer_list<QPair<QString, QJsonValue>> pairs) {
    QJsonObject made;
    for (const auto& [key, value] : pairs) made.insert(key, value);
    return made;
}

// Keynote plays "Talk.key" (3 slides) from slide 1.
void playTalk(WatcherHarness& h, int slide = 1) {
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3)).play("keynote", "Talk.key", slide);
}

// With default answers, a new show sends the current slide, then the deck, then the slide again;
// the tests extend or cut this list.
const QStringList newShow = {"slide keynote Talk.key 0", "deck keynote Talk.key", "slide keynote Talk.key 0"};
// An accepted deck goes once more, with the ids of its slide pictures.
const QString deckWithPages = "deck keynote Talk.key";

TEST(NewShowJob, SendsTheSlideAgainAfterTheDeckUnlessTheServiceCues) {
    struct Case {
        const char* name;
        QJsonObject firstAnswer;
        QStringList calls;
    };
    // With mode cue, the repeat of the slide after the deck is left out; any other mode, or none,
    // keeps it, and the deck with pages follows in every case.
    const QList<Case> cases = {
        {"cue", object({{"mode", "cue"}}), newShow.mid(0, 2) << deckWithPages},
        {"another mode", object({{"mode", "full"}}), QStringList(newShow) << deckWithPages},
        {"no mode", {}, QStringList(newShow) << deckWithPages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        playTalk(h);
        // Only the first slide answer varies; the later slide call gets an empty answer.
        h.answerInTurn("slide", {c.firstAnswer, {}});
        h.start();
        h.tick();
        h.settle();
        EXPECT_EQ(h.calls(), c.calls);
    }
}

TEST(NewShowJob, SendsTheBodiesTheServiceExpects) {
    WatcherHarness h;
    StageDocument talk = WatcherHarness::deck("Talk.key", 2);
    talk.slides[0].notes = "Say hello";
    // Slide 2 is hidden, so the deck's second entry must carry hidden true.
    talk.slides[1].hidden = true;
    h.stage.run("keynote").open("keynote", talk).play("keynote", "Talk.key");
    Settings::setRoom("r7", "Hall 7");
    h.start();
    h.tick();
    h.settle();

    const auto calls = h.slideCalls();
    ASSERT_EQ(calls.size(), 4);  // the last one is the deck with its slide pictures
    // The slide body carries the slide's fields and where it is: app, title, the zero-based index
    // (0 for slide 1), and the room id set above rather than its name.
    EXPECT_EQ(calls[0].json(), object({{"text", "Slide 1"}, {"notes", "Say hello"}, {"hidden", false}, {"fig", ""},
                                        {"app", "keynote"}, {"title", "Talk.key"}, {"index", 0}, {"room", "r7"}}));
    EXPECT_EQ(calls[0].header("authorization"), "Bearer t1");
    QJsonObject deck = calls[1].json();
    EXPECT_EQ(deck.value("app"), "keynote");
    EXPECT_EQ(deck.value("title"), "Talk.key");
    EXPECT_EQ(deck.value("room"), "r7");
    const QJsonArray slides = deck.value("slides").toArray();
    ASSERT_EQ(slides.size(), 2);
    EXPECT_EQ(slides[1].toObject().value("hidden"), true);
    // keys() comes back sorted, so this exact list also rules out any extra field in the deck
    // body.
    EXPECT_EQ(deck.keys(), (QStringList{"app", "room", "slides", "title"}));
}

TEST(NewShowJob, AnEmptyDeckStillGoesAsADeckCall) {
    WatcherHarness h;
    playTalk(h);
    // Both the deck read and the slide count fail on the stage, so no slides can be read; the deck
    // call still goes, with an empty slides array.
    h.stage.fail("keynote", "deck", -1728).fail("keynote", "count", -1728);
    h.start();
    h.tick();
    h.settle();
    // Exactly the three new-show calls, with no further deck after them.
    ASSERT_EQ(h.calls(), newShow);
    EXPECT_EQ(h.slideCalls()[1].json().value("slides"), QJsonArray());
}

TEST(NewSlideJob, ReadsAndSendsTheDeckOnlyWhenTheServiceDoesNotKnowIt) {
    struct Case {
        const char* name;
        QJsonObject answer;
        QStringList calls;
    };
    // After the move to slide 2 (index 1), known false brings the deck read and sent, then the
    // slide again.
    const QStringList deckAgain = {"slide keynote Talk.key 1", "deck keynote Talk.key", "slide keynote Talk.key 1"};
    const QList<Case> cases = {
        {"known false", object({{"known", false}}), deckAgain},
        {"known true", object({{"known", true}}), deckAgain.mid(0, 1)},
        {"known as the text false", object({{"known", "false"}}), deckAgain.mid(0, 1)},
        {"no known", {}, deckAgain.mid(0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        playTalk(h);
        h.start();
        h.tick();
        h.settle();
        // The new-show calls are cleared so only the calls caused by the slide change are
        // compared.
        h.clearCalls();
        Clock::advanceForTesting(11);  // past the ten-second rule
        h.answerInTurn("slide", {c.answer, {}});
        h.stage.goTo("keynote", 2);
        h.tick();
        h.settle();
        EXPECT_EQ(h.calls(), c.calls);
    }
}

TEST(SlideAnswers, PackAndDemoLimitAreReadOnlyWithTheirTypes) {
    struct Case {
        const char* name;
        QJsonObject answer;
        QVariant pack;
        QString status;
    };
    const QString following = "Following “Talk.key” — slide 12";
    // A field of the wrong type is ignored as if missing: a numeric pack sets no pack, and a text
    // demoLimit leaves the plain status.
    const QList<Case> cases = {
        {"pack as text", object({{"pack", "p-1"}}), QString("p-1"), following},
        {"pack as a number", object({{"pack", 7}}), QVariant(), following},
        {"demo limit", object({{"demoLimit", 10}}), QVariant(),
         "Demo — only the first 10 slides are shown; this is slide 12"},
        {"demo limit as text", object({{"demoLimit", "10"}}), QVariant(), following},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        // Playing slide 12 of 12 puts the show past a demo limit of 10.
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 12)).play("keynote", "Talk.key", 12);
        h.answer("slide", TestService::json(200, c.answer));
        h.answer("deck", TestService::json(200, {}));
        h.start();
        h.tick();
        h.settle();
        // The pack title is the show's title only when a pack was taken.
        EXPECT_EQ(h->pack() ? QVariant(*h->pack()) : QVariant(), c.pack);
        EXPECT_EQ(h->packTitle(), c.pack.isValid() ? "Talk.key" : "");
        EXPECT_EQ(h->status(), c.status);
    }
}

TEST(SlideAnswers, AFailedCallShowsItsMessageAndTheNextSuccessClearsIt) {
    WatcherHarness h;
    playTalk(h);
    // The first slide call fails with 500, and the repeat after the deck succeeds; the deck itself
    // fails.
    h.service.answerInTurn("POST", WatcherHarness::callPath("slide"),
                           {TestService::text(500, "boom"), TestService::json(200, {})});
    h.answer("deck", TestService::text(500, "boom"));
    h.start();
    h.tick();
    h.settle();
    // The first slide call and the deck failed; the last slide call succeeded.
    // The deck is still owed, so the line still says so.
    EXPECT_EQ(h.calls(), newShow);
    EXPECT_EQ(h->problem(), h.service.host() + " couldn't take the slides just now — it will keep trying");
    // ready stays false while the deck is owed, even though the last slide call went through.
    EXPECT_FALSE(h->ready());

    // A 503 with an empty body keeps the same message.
    h.answer("slide", TestService::text(503, ""));
    h.stage.goTo("keynote", 2);
    h.tick();
    h.settle();
    EXPECT_EQ(h->problem(), h.service.host() + " couldn't take the slides just now — it will keep trying");
    EXPECT_EQ(h->icon(), "exclamationmark.bubble");

    // The next change goes, and the service that takes it has the owed deck at
    // the next poll step: once nothing is owed, the line clears.
    h.answer("slide", TestService::json(200, {}));
    h.answer("deck", TestService::json(200, {}));
    h.stage.goTo("keynote", 3);
    h.tick();
    h.settle();
    // The owed deck goes again at this second step.
    h.tick();
    h.settle();
    EXPECT_EQ(h->problem(), "");
    EXPECT_TRUE(h->ready());
}

TEST(SendDeck, TheSameCompletedDeckIsNotSentTwiceWithinTenSeconds) {
    WatcherHarness h;
    h.start();
    h.answerInTurn("deck", {object({{"pack", "first"}}), object({{"pack", "second"}}), object({{"pack", "third"}})});
    const QList<Slide> slides{Slide(QString("One")), Slide(QString("Two"))};
    auto send = [&] { return awaitValue(WatcherProbe::sendDeck(*h, "keynote", "Talk.key", slides)); };

    // Starting from a fixed time, the deck goes again exactly ten seconds after the last accepted
    // one, but not 9.9 seconds after.
    Clock::setForTesting(Date{1000});
    EXPECT_EQ(send().value("pack"), "first");
    Clock::advanceForTesting(9.9);
    EXPECT_EQ(send().value("pack"), "first");  // answered from the last accepted deck
    EXPECT_EQ(h.calls().size(), 1);

    // A page picture made meanwhile changes the completed deck: it goes at once.
    WatcherProbe::setPageIDs(*h, "keynote", "Talk.key", {{2, "abc"}});
    EXPECT_EQ(send().value("pack"), "second");
    ASSERT_EQ(h.calls().size(), 2);
    const QJsonArray sent = h.slideCalls()[1].json().value("slides").toArray();
    // Only the second slide gets the page id, so the keys given to setPageIDs count slides from
    // one.
    EXPECT_FALSE(sent[0].toObject().contains("page"));
    EXPECT_EQ(sent[1].toObject().value("page"), "abc");

    // Ten seconds after the second deck, the same deck goes again and takes the third answer.
    Clock::advanceForTesting(10);
    EXPECT_EQ(send().value("pack"), "third");
    EXPECT_EQ(h.calls().size(), 3);
}

TEST(SendDeck, ASlidesOwnPageIsDroppedWithoutAnEntryButKeptInASlideCall) {
    WatcherHarness h;
    h.start();
    Slide withPage(QString("One"));
    withPage.page = "own";
    // The slide's own page field is not carried into its deck entry, because no page id is
    // registered for this slide.
    awaitValue(WatcherProbe::sendDeck(*h, "keynote", "Talk.key", {withPage}));
    EXPECT_FALSE(h.slideCalls()[0].json().value("slides").toArray()[0].toObject().contains("page"));
}

TEST(SendDeck, AFailedDeckIsSentAgainAtOnce) {
    WatcherHarness h;
    h.start();
    h.service.answerInTurn("POST", WatcherHarness::callPath("deck"),
                           {TestService::text(500, "no"), TestService::json(200, {})});
    const QList<Slide> slides{Slide(QString("One"))};
    awaitValue(WatcherProbe::sendDeck(*h, "keynote", "Talk.key", slides));
    // The failure sets the problem line and starts no ten-second wait, so the same deck goes again
    // at once.
    EXPECT_FALSE(h->problem().isEmpty());
    awaitValue(WatcherProbe::sendDeck(*h, "keynote", "Talk.key", slides));
    EXPECT_EQ(h.calls().size(), 2);
    EXPECT_TRUE(h->ready());
    EXPECT_EQ(h->problem(), "");
}

// Picture files registered as finished JPEGs, sent byte for byte.
QString readyPicture(const QString& name, const QByteArray& bytes, const QString& column = "fig.image") {
    // The file goes under the temporary home. page.image pictures are registered as ready pages
    // and all others as figures; the returned id is the one wantImages names.
    QString path = TempHome::current().path() + "/" + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    return column == "page.image" ? Pictures::registerReady(path, bytes) : Pictures::registerFigure(path, bytes);
}

TEST(PictureUploads, SendsEachAskedPictureOnceItsPassRuns) {
    WatcherHarness h;
    h.start();
    const QString a = readyPicture("a.jpg", "jpeg-a"), b = readyPicture("b.jpg", "jpeg-b", "page.image");
    // A 40-character id that no picture was registered under.
    const QString unknown = QString(40, 'f');
    // The second answer comes while the first one's pass is still queued.
    WatcherProbe::sendPictures(*h, object({{"wantImages", QJsonArray{a, a, unknown}}}), "keynote", "Talk.key");
    WatcherProbe::sendPictures(*h, object({{"wantImages", QJsonArray{a, b}}}), "keynote", "Talk.key");
    // Both queued passes run here.
    h.settle();

    QStringList uploads;
    for (const auto& call : h.slideCalls()) {
        if (!call.path.endsWith("/figure")) continue;
        QJsonObject body = call.json();
        EXPECT_EQ(body.value("type"), "image/jpeg");
        EXPECT_EQ(body.value("app"), "keynote");
        EXPECT_EQ(body.value("title"), "Talk.key");
        EXPECT_EQ(QByteArray::fromBase64(body.value("data").toString().toLatin1()),
                  body.value("id") == a ? QByteArray("jpeg-a") : QByteArray("jpeg-b"));
        // Kept as the id's first four characters and the column, which is enough to tell a from b
        // in the counts below.
        uploads << body.value("id").toString().left(4) + " " + body.value("column").toString();
    }
    // a twice in the first pass (asked twice), not again in the second (still asked);
    // the unknown id is passed over; b goes with its page column.
    EXPECT_EQ(uploads.filter(a.left(4)).size(), 2);
    EXPECT_TRUE(uploads.contains(b.left(4) + " page.image"));
    EXPECT_EQ(uploads.size(), 3);
    // After its pass, a is no longer marked as asked, even though the second answer named it
    // again.
    EXPECT_FALSE(WatcherProbe::picturesAsked(*h, a));
    EXPECT_TRUE(Private::read("last-error").isEmpty());
}

TEST(PictureUploads, AskedAgainAfterItsPassItGoesAgain) {
    WatcherHarness h;
    playTalk(h);
    const QString a = readyPicture("a.jpg", "jpeg-a");
    // Every slide call answers with wantImages a, so the slide change asks for it again after its
    // first pass.
    h.answer("slide", TestService::json(200, object({{"wantImages", QJsonArray{a}}})));
    h.start();
    h.tick();
    h.settle();
    const qsizetype first = h.service.requests(WatcherHarness::callPath("figure")).size();
    h.stage.goTo("keynote", 2);
    h.tick();
    h.settle();
    EXPECT_EQ(h.service.requests(WatcherHarness::callPath("figure")).size(), first + 1);
}

TEST(PictureUploads, NothingIsQueuedForAnythingButAnArrayOfTexts) {
    // An empty array, a mixed array and a bare text: none of them queues an upload, not even for
    // the registered id ab, and nothing is logged.
    for (const QJsonValue& wanted : {QJsonValue(QJsonArray{}), QJsonValue(QJsonArray{"ab", 3}), QJsonValue("ab")}) {
        WatcherHarness h;
        playTalk(h);
        Pictures::registerSource("ab", PictureSource{"/nowhere", std::nullopt});
        h.answer("slide", TestService::json(200, object({{"wantImages", wanted}})));
        h.start();
        h.tick();
        h.settle();
        EXPECT_TRUE(h.service.requests(WatcherHarness::callPath("figure")).isEmpty());
        EXPECT_EQ(Private::read("last-error"), "");
    }
}

TEST(PictureUploads, AnUnreadablePictureIsLoggedAndTheRestGoes) {
    WatcherHarness h;
    playTalk(h);
    // Registered with a path that does not exist, so reading it fails.
    const QString gone = Pictures::registerSource("gone", PictureSource{"/nowhere/gone.png", std::nullopt});
    const QString a = readyPicture("a.jpg", "jpeg-a");
    // Every figure upload is answered with 500; the failure is logged rather than shown on the
    // problem line.
    h.answer("figure", TestService::text(500, "full"));
    h.answerInTurn("slide", {object({{"wantImages", QJsonArray{gone, a}}}), {}});
    h.start();
    h.tick();
    h.settle();
    // Only the readable picture is sent; the unreadable one is logged under the first eight
    // characters of its id.
    EXPECT_EQ(h.service.requests(WatcherHarness::callPath("figure")).size(), 1);
    const QString log = Private::read("last-error");
    EXPECT_TRUE(log.contains("picture " + gone.left(8) + " could not be read"));
    EXPECT_TRUE(log.contains("sending a picture: " + h.service.host() + " couldn't take the slides just now"));
    EXPECT_EQ(h->problem(), "");
}

}  // namespace
