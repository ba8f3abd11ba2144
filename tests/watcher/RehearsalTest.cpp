// A whole show, end to end: the stage plays a Keynote deck, the real watcher
// with its poll timer and the real service client follow it, and the local
// service receives the calls.

#include "pictures/Pictures.h"
#include "platform/Clock.h"
#include "support/Printers.h"
#include "support/TempHome.h"
#include "support/WatcherHarness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Runs the event loop until the service has received that many slide calls.
bool waitForCalls(const WatcherHarness& h, qsizetype count) {
    QDeadlineTimer deadline(std::chrono::seconds(20) * slowdown);
    while (h.slideCalls().size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return h.slideCalls().size() >= count;
}

TEST(Rehearsal, ASixSlideKeynoteShowFromStartToEnd) {
    WatcherHarness h;
    StageDocument talk = WatcherHarness::deck("Rehearsal.key", 6);
    talk.slides[0].pictures = {{"A photo of the team", "photo.jpeg"}};
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(talk.path + "/Data/photo-3.jpeg", "JPEG"));
    h.stage.run("keynote").open("keynote", talk);

    // The picture's id, as the deck reader will register it.
    const QString photoID = Pictures::keynote(talk.path, {{"photo.jpeg"}}).value(0).value(0);
    ASSERT_EQ(photoID.size(), 40);

    h.answerInTurn("slide", {{{"pack", "p-42"}}, {}, {}, {{"known", false}}, {}, {}});
    h.answerInTurn("deck", {{{"pack", "p-42"}, {"wantImages", QJsonArray{photoID}}}, {}});
    Clock::setForTesting(Date{800000000});
    h.start(Watcher::Start::withTimers);

    h.stage.play("keynote", "Rehearsal.key", 1);
    // Slide, deck, slide, the picture, and the deck again with its slide pictures.
    ASSERT_TRUE(waitForCalls(h, 5));
    EXPECT_EQ(h->status(), "Following “Rehearsal.key” — slide 1");
    EXPECT_EQ(h->pack(), "p-42");

    h.stage.goTo("keynote", 2);
    ASSERT_TRUE(waitForCalls(h, 6));
    Clock::advanceForTesting(11);  // the deck may go again once ten seconds have passed
    h.stage.goTo("keynote", 3);
    ASSERT_TRUE(waitForCalls(h, 9));  // slide, then the deck again, then the slide again
    h.stage.goTo("keynote", 2);
    ASSERT_TRUE(waitForCalls(h, 10));
    h.stage.stop("keynote");
    ASSERT_TRUE(waitForCalls(h, 11));
    h.pollSteps(6);  // anything doubled would have been sent now

    QStringList calls = h.calls();
    const qsizetype figureAt = calls.indexOf("figure keynote Rehearsal.key");
    ASSERT_GT(figureAt, calls.indexOf("deck keynote Rehearsal.key"));  // asked for by the deck's answer
    calls.removeAt(figureAt);
    EXPECT_EQ(calls, (QStringList{
                         "slide keynote Rehearsal.key 0",
                         "deck keynote Rehearsal.key",
                         "slide keynote Rehearsal.key 0",
                         "deck keynote Rehearsal.key",
                         "slide keynote Rehearsal.key 1",
                         "slide keynote Rehearsal.key 2",
                         "deck keynote Rehearsal.key",
                         "slide keynote Rehearsal.key 2",
                         "slide keynote Rehearsal.key 1",
                         "end keynote Rehearsal.key",
                     }));

    const auto requests = h.slideCalls();
    QJsonObject first = requests[0].json();
    EXPECT_EQ(first.value("text"), "Slide 1");
    EXPECT_EQ(first.value("fig"), "A photo of the team");
    EXPECT_FALSE(first.contains("images"));  // a slide call carries what the script read

    const QJsonArray deck = requests[1].json().value("slides").toArray();
    ASSERT_EQ(deck.size(), 6);
    EXPECT_EQ(deck[0].toObject().value("images"), QJsonArray{photoID});
    EXPECT_EQ(deck[5].toObject().value("text"), "Slide 6");
    EXPECT_FALSE(deck[0].toObject().contains("page"));

    // The slide pictures came after the first deck; the later decks carry them.
    QList<QJsonArray> decks;
    for (const auto& request : requests)
        if (request.path.endsWith("/deck")) decks.append(request.json().value("slides").toArray());
    ASSERT_EQ(decks.size(), 3);
    for (const QJsonArray& later : decks.mid(1)) {
        ASSERT_EQ(later.size(), 6);
        for (const QJsonValue& slide : later) EXPECT_EQ(slide.toObject().value("page").toString().size(), 40);
    }

    const QJsonObject figure = requests[figureAt].json();
    EXPECT_EQ(figure.value("id"), photoID);
    EXPECT_EQ(figure.value("column"), "fig.image");
    EXPECT_EQ(figure.value("type"), "image/jpeg");
    QImage uploaded = QImage::fromData(QByteArray::fromBase64(figure.value("data").toString().toLatin1()), "JPEG");
    EXPECT_EQ(uploaded.size(), QSize(1024, 768));

    EXPECT_EQ(h->status(), "Waiting for a Keynote or PowerPoint show");
    EXPECT_EQ(h->problem(), "");
}

}  // namespace
