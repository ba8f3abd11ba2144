/*
 * Drives RoomsModel against a test service through a watcher harness: loading the org's room list,
 * choosing a room, adding one, renaming it, giving it a new code, and the demo case. Each test
 * scripts the service's answers for the rooms path and runs the model's coroutines to the end with
 * QCoro::waitFor. It then checks the model's rooms, choice, note and busy flag, the stored
 * Settings, the watcher's room name and status, and the requests the service received.
 */
#include "rooms/RoomsModel.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QJsonArray>
#include <QLocale>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace {

using Answer = TestService::Answer;

const QString roomsPath = "/svc/auth/admin/orgs/acme/rooms";
const QString waiting = "Waiting for a Keynote or PowerPoint show";
const QString notClient = "Only the org's clients can make and see rooms. This computer presents to the whole org.";

// The three fields the service uses for a room, in both listings and single-room answers.
QJsonObject roomJson(const Room& room) { return {{"id", room.id}, {"name", room.name}, {"code", room.code}}; }

// A 200 listing with ok true, the given rooms and an org token ("tok" unless another is given).
Answer listing(const QList<Room>& rooms, const QString& token = "tok") {
    QJsonArray array;
    for (const Room& room : rooms) array.append(roomJson(room));
    return TestService::json(200, {{"ok", true}, {"rooms", array}, {"token", token}});
}

// The answer shape for add, rename and new-code calls: one room under "room", with status 200
// unless another is given.
Answer one(const Room& room, int status = 200) {
    return TestService::json(status, {{"ok", true}, {"room", roomJson(room)}});
}

const Room main{"r1", "Main hall", "M1"};
const Room side{"r2", "Side room", "S2"};

// Members are built in declaration order: the harness first, then the watcher it starts, then the
// model over the watcher's network. The model must stay declared after both.
class RoomsModelTest : public ::testing::Test {
protected:
    // A room change with resending puts the waiting line in place of this one.
    void SetUp() override { h->setStatus("Following “Talk” — slide 2"); }
    void load() { QCoro::waitFor(model.load()); }
    void choose(const Room& room) { Settings::setRoom(room.id, room.name); }
    // A local address on a port the service reports as closed, so a load sent there gets no answer
    // at all.
    QString closedServer() const { return QString("127.0.0.1:%1").arg(TestService::closedPort()); }
    bool toldToResend() { return h->status() == waiting; }

    WatcherHarness h;
    Watcher& watcher = h.start();
    RoomsModel model{watcher.net, watcher};
};

// Built with no load: the stored choice is read at construction, but there are no rooms, no
// current room and no managing until a list arrives.
TEST_F(RoomsModelTest, StartsWithTheStoredRoomAndFetching) {
    choose(side);
    RoomsModel fresh(h->net, *h);
    EXPECT_EQ(fresh.chosen(), "r2");
    EXPECT_TRUE(fresh.rooms().isEmpty());
    EXPECT_FALSE(fresh.current());
    EXPECT_FALSE(fresh.canManage());
    EXPECT_FALSE(fresh.busy());
    EXPECT_EQ(fresh.note(), "Fetching the rooms…");
}

TEST_F(RoomsModelTest, AListTakesTheRoomsTheServiceGivesAndTheOrgToken) {
    // Malformed entries are mixed in on purpose. The expected list keeps main, plus r3 named by
    // its id. It also keeps r6, whose numeric name is replaced by its id and whose extra field is
    // ignored. It drops r4 (no code), the numeric id and the bare string.
    QJsonArray rooms{roomJson(main),
                     QJsonObject{{"id", "r3"}, {"code", "T3"}},  // no name: named by its id
                     QJsonObject{{"id", "r4"}, {"name", "No code"}},
                     QJsonObject{{"id", 5}, {"code", "X"}},
                     "not a room",
                     QJsonObject{{"id", "r6"}, {"name", 6}, {"code", "C6"}, {"seats", 40}}};
    h.service.answer("GET", roomsPath, TestService::json(200, {{"ok", true}, {"rooms", rooms}, {"token", "a b"}}));
    choose(main);

    // Busy and the fetching note are checked while the load is still running, before it is
    // awaited.
    QCoro::Task<> loading = model.load();
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.note(), "Fetching the rooms…");
    QCoro::waitFor(std::move(loading));

    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.rooms(), (QList<Room>{main, {"r3", "r3", "T3"}, {"r6", "r6", "C6"}}));
    EXPECT_EQ(model.current(), main);
    EXPECT_TRUE(model.canManage());
    EXPECT_EQ(model.note(), "");
    // The org token from the listing is stored as given, space included.
    EXPECT_EQ(Settings::orgToken(), "a b");
    ASSERT_EQ(h.service.requests().size(), 1);
    const auto sent = h.service.requests().first();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, roomsPath);
    // The listing request carries the session cookie and no body.
    EXPECT_EQ(sent.header("cookie"), "vn-session=c00kie");
    EXPECT_TRUE(sent.body.isEmpty());
    EXPECT_FALSE(toldToResend());
}

TEST_F(RoomsModelTest, WhatAListShowsForEachAnswer) {
    struct Case {
        const char* name;
        Answer answer;
        std::optional<Room> stored;  // the room chosen before
        QList<Room> rooms;
        QString note;  // %HOST% for the server
        bool canManage;
        QString token;
        bool signedIn = true;
        bool reachable = true;
    };
    // A 200 answer that still refuses, through ok false and an error text.
    const Answer refused = TestService::json(200, {{"ok", false}, {"error", "Rooms are closed"}});
    // Failing cases keep the token "old" from the first, good listing. A room chosen before stays
    // listed as a placeholder with an empty code. A 201 with ok 1 counts as success, and its
    // missing token clears the stored one. A 403 turns managing off and shows notClient.
    const QList<Case> cases = {
        {"no rooms, none chosen", listing({}), std::nullopt, {}, "No rooms yet — this computer presents to the whole org.",
         true, "tok"},
        {"no rooms, one chosen", listing({}), side, {{"r2", "Side room", ""}}, "", true, "tok"},
        {"created", TestService::json(201, {{"ok", 1}, {"rooms", QJsonArray{roomJson(main)}}}), std::nullopt, {main},
         "", true, ""},
        {"ok false", refused, side, {{"r2", "Side room", ""}}, "Rooms: Rooms are closed", true, "old"},
        {"error without text", TestService::json(500, {{"error", 7}}), std::nullopt, {},
         "Rooms: %HOST% answered 500", true, "old"},
        {"ok but status 204", TestService::json(204, {}), std::nullopt, {}, "Rooms: %HOST% answered 204", true,
         "old"},
        {"forbidden", TestService::json(403, {{"error", "not yours"}}), main, {{"r1", "Main hall", ""}}, notClient,
         false, "old"},
        {"not signed in", listing({main}), std::nullopt, {}, notClient, false, "old", false},
        {"no answer", listing({main}), std::nullopt, {}, "Can't reach %HOST% — check the internet connection", true,
         "old", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good list first, so that what a failure keeps can be seen.
        Private::setCookie("c00kie");
        UserDefaults::standard().set("server", h.service.host());
        Settings::setRoom(std::nullopt, {});
        // The first load gets a good listing with token "old", and the tested load gets the case's
        // answer, so each failure shows what it leaves in place.
        h.service.answerInTurn("GET", roomsPath, {listing({side}, "old"), c.answer});
        RoomsModel rooms(h->net, *h);
        QCoro::waitFor(rooms.load());
        // Managing is known to be on before the tested load, so any false after it comes from that
        // load.
        ASSERT_TRUE(rooms.canManage());

        // Chosen after the first load, so that this is the stored room at the time of the tested
        // load.
        if (c.stored) choose(*c.stored);
        const QString host = c.reachable ? h.service.host() : closedServer();
        UserDefaults::standard().set("server", host);
        // Signed in on that server, before it stopped answering; or not at all.
        Private::setCookie(c.signedIn ? "c00kie" : "");
        // Cleared so that the count at the end covers only the tested load.
        h.service.clearRequests();
        QCoro::waitFor(rooms.load());

        EXPECT_EQ(rooms.rooms(), c.rooms);
        EXPECT_EQ(rooms.note(), QString(c.note).replace("%HOST%", host));
        EXPECT_EQ(rooms.canManage(), c.canManage);
        EXPECT_EQ(Settings::orgToken(), c.token);
        EXPECT_FALSE(rooms.busy());
        EXPECT_EQ(Settings::room(), c.stored ? std::optional(c.stored->id) : std::nullopt);
        // An unreachable load goes to the closed address and a signed-out one sends nothing, so
        // only the signed-in, reachable cases leave one request here.
        EXPECT_EQ(h.service.requests(roomsPath).size(), c.signedIn && c.reachable ? 1 : 0);
    }
}

// A listing that renames the chosen room updates the model, Settings and the watcher without
// resending. A chosen room missing from the list, stored without a name, is named by its id, "r1".
TEST_F(RoomsModelTest, AListFollowsANameChangedElsewhereWithoutSendingAgain) {
    struct Case {
        const char* name;
        QList<Room> listed;
        Room stored;
        QString expected;
    };
    const QList<Case> cases = {
        {"renamed on the service", {{"r1", "Great hall", "M1"}}, main, "Great hall"},
        {"missing, stored without a name", {side}, {"r1", "", ""}, "r1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.service.answer("GET", roomsPath, listing(c.listed));
        choose(c.stored);
        // Name and status are reset on each case, so whatever changes afterwards comes from this
        // load.
        h->setRoomName("before");
        h->setStatus("Following “Talk” — slide 2");
        load();
        EXPECT_EQ(model.current()->name, c.expected);
        EXPECT_EQ(Settings::room(), "r1");
        EXPECT_EQ(Settings::roomName(), c.expected);
        EXPECT_EQ(h->roomName(), c.expected);
        EXPECT_FALSE(toldToResend());
    }
    // No slide was sent to the watcher in any case.
    EXPECT_TRUE(h.slideCalls().isEmpty());
}

TEST_F(RoomsModelTest, ADemoShowsItsRoomAndAsksNothing) {
    // The clock is fixed so the demo session, ending 3600 later, is live and its end can be put
    // into words.
    Clock::setForTesting(Date{1e9});
    Demo::set(DemoSession{"demo-org", "d7", "Demo 7", "QX7", "tok", Date{1e9} + 3600});
    Settings::setOrgToken("kept");
    load();
    EXPECT_EQ(model.rooms(), (QList<Room>{{"d7", "Demo 7", "QX7"}}));
    EXPECT_EQ(model.chosen(), "d7");
    EXPECT_EQ(model.current()->code, "QX7");
    EXPECT_FALSE(model.canManage());
    EXPECT_FALSE(model.busy());
    // The note embeds Demo::untilWords(), which the next line checks is not empty, so the
    // comparison cannot pass on a blank date.
    EXPECT_EQ(model.note(), "A demo room, open until " + Demo::untilWords() +
                                ". A show sends its first 6 slides, translated into six languages, and the phones "
                                "show a demo mark.");
    EXPECT_FALSE(Demo::untilWords().isEmpty());
    EXPECT_EQ(Settings::orgToken(), "kept");
    // A demo neither asks the service anything nor touches the stored org token.
    EXPECT_TRUE(h.service.requests().isEmpty());
}

TEST_F(RoomsModelTest, ChoosingStoresTheRoomAndTellsTheWatcherOnce) {
    h.service.answer("GET", roomsPath, listing({main, side}));
    load();
    // The org-suffixed key is removed so that choosing the whole org, already chosen, can be seen
    // to write nothing.
    UserDefaults::standard().remove("room.acme");

    model.choose("");  // already the whole org
    EXPECT_FALSE(UserDefaults::standard().contains("room.acme"));
    EXPECT_FALSE(toldToResend());

    model.choose("r2");
    EXPECT_EQ(model.chosen(), "r2");
    EXPECT_EQ(Settings::room(), "r2");
    EXPECT_EQ(Settings::roomName(), "Side room");
    EXPECT_EQ(h->roomName(), "Side room");
    EXPECT_TRUE(toldToResend());

    model.choose("");
    // Going back to the whole org stores empty strings under the org's keys rather than removing
    // them.
    EXPECT_EQ(UserDefaults::standard().value("room.acme"), QVariant(""));
    EXPECT_EQ(UserDefaults::standard().value("roomName.acme"), QVariant(""));
    EXPECT_EQ(h->roomName(), "");
    EXPECT_FALSE(model.current());
    // Only the load reached the service; choosing sends nothing.
    EXPECT_EQ(h.service.requests().size(), 1);
}

TEST_F(RoomsModelTest, AnAddedRoomTakesItsPlaceByNameAndIsChosen) {
    // The default locale is kept and set to US English, because the added rooms are expected in
    // name order ignoring case (alpha, Bravo, Charlie). It is restored after the adds.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Room charlie{"c", "Charlie", "C1"}, alpha{"a", "alpha", "A1"};
    h.service.answer("GET", roomsPath, listing({charlie, alpha}));
    load();
    EXPECT_EQ(model.rooms(), (QList<Room>{charlie, alpha}));  // the service's order

    const Room bravo{"b", "Bravo", "B1"}, second{"c2", "Charlie", "C2"};
    // The first add is answered 201 and the second 200 with a second "Charlie"; both are taken as
    // made.
    h.service.answerInTurn("POST", roomsPath, {one(bravo, 201), one(second)});
    h.service.clearRequests();
    QCoro::waitFor(model.add("Bravo"));
    // After an add, the list is in name order rather than the service's order.
    EXPECT_EQ(model.rooms(), (QList<Room>{alpha, bravo, charlie}));
    QCoro::waitFor(model.add("Charlie"));
    QLocale::setDefault(before);

    // The second "Charlie" goes after the one already listed, is chosen, and the watcher is told
    // to resend.
    EXPECT_EQ(model.rooms(), (QList<Room>{alpha, bravo, charlie, second}));
    EXPECT_EQ(model.chosen(), "c2");
    EXPECT_EQ(Settings::room(), "c2");
    EXPECT_EQ(h->roomName(), "Charlie");
    EXPECT_TRUE(toldToResend());
    EXPECT_EQ(model.note(), "");
    const auto sent = h.service.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, roomsPath);
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    // The POST body holds the name only.
    EXPECT_EQ(sent[0].json(), (QJsonObject{{"name", "Bravo"}}));
}

TEST_F(RoomsModelTest, ARenameKeepsThePlaceAndTheNameFollowsWithoutResending) {
    h.service.answer("GET", roomsPath, listing({main, side}));
    choose(main);
    load();
    h.service.answer("PUT", roomsPath + "/r1", one({"r1", "Zebra hall", "M1"}));
    h.service.clearRequests();

    QCoro::waitFor(model.rename("Zebra hall"));
    // The renamed room keeps its first place even though "Zebra hall" would sort after "Side
    // room".
    EXPECT_EQ(model.rooms(), (QList<Room>{{"r1", "Zebra hall", "M1"}, side}));
    EXPECT_EQ(Settings::roomName(), "Zebra hall");
    EXPECT_EQ(h->roomName(), "Zebra hall");
    EXPECT_FALSE(toldToResend());
    EXPECT_EQ(model.note(), "");
    ASSERT_EQ(h.service.requests().size(), 1);
    EXPECT_EQ(h.service.requests().first().method, "PUT");
    EXPECT_EQ(h.service.requests().first().json(), (QJsonObject{{"name", "Zebra hall"}}));
}

TEST_F(RoomsModelTest, ANewCodeReplacesTheRoomAndSaysSo) {
    h.service.answer("GET", roomsPath, listing({main, side}));
    choose(main);
    load();
    h.service.answer("PUT", roomsPath + "/r1", one({"r1", "Main hall", "NEW"}));
    h.service.clearRequests();

    QCoro::waitFor(model.newCode());
    EXPECT_EQ(model.current(), (Room{"r1", "Main hall", "NEW"}));
    EXPECT_EQ(model.note(), "“Main hall” has a new code. Codes made before no longer work.");
    EXPECT_FALSE(toldToResend());
    ASSERT_EQ(h.service.requests().size(), 1);
    EXPECT_EQ(h.service.requests().first().path, roomsPath + "/r1");
    // A new code is asked for with a PUT on the room's path carrying only newCode true; the
    // answered room replaces the old one.
    EXPECT_EQ(h.service.requests().first().json(), (QJsonObject{{"newCode", true}}));
}

TEST_F(RoomsModelTest, AManageCallThatFailsOrBringsNoRoomChangesNothingElse) {
    h.service.answer("GET", roomsPath, listing({main, side}));
    choose(main);
    load();
    const QList<Room> listed = model.rooms();
    struct Case {
        const char* name;
        Answer answer;
        QString note;
    };
    // In this order: an answer without a usable room leaves the note of the refusal before it.
    const QList<Case> cases = {
        {"refused", TestService::json(409, {{"error", "Name taken"}}), "Rooms: Name taken"},
        {"no usable room", TestService::json(200, {{"ok", true}, {"room", QJsonObject{{"id", "r1"}}}}),
         "Rooms: Name taken"},
    };
    // Each of the three operations runs against each answer: add posts to the rooms path, while
    // rename and new code PUT to r1.
    const QList<std::function<QCoro::Task<>()>> operations = {
        [&] { return model.add("Other"); }, [&] { return model.rename("Other"); }, [&] { return model.newCode(); }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.service.answer("POST", roomsPath, c.answer);
        h.service.answer("PUT", roomsPath + "/r1", c.answer);
        for (const auto& operation : operations) {
            QCoro::waitFor(operation());
            EXPECT_EQ(model.note(), c.note);
            EXPECT_EQ(model.rooms(), listed);
            EXPECT_EQ(model.chosen(), "r1");
            EXPECT_TRUE(model.canManage());
            EXPECT_FALSE(model.busy());
            EXPECT_EQ(Settings::roomName(), "Main hall");
            EXPECT_FALSE(toldToResend());
        }
    }
    // One load, then each of the three operations once per case: 1 + 2 × 3 = 7 requests.
    EXPECT_EQ(h.service.requests().size(), 1 + 2 * operations.size());
}

TEST_F(RoomsModelTest, ARenameAnsweredAfterAnotherRoomWasPickedLeavesThatRoomChosen) {
    h.service.answer("GET", roomsPath, listing({main, side}));
    choose(main);
    load();
    Answer slow = one({"r1", "Great hall", "M1"});
    // 300 ms is long enough for choose("r2") to run before the rename is answered.
    slow.delay = std::chrono::milliseconds(300);
    h.service.answer("PUT", roomsPath + "/r1", slow);

    QCoro::Task<> renaming = model.rename("Great hall");
    model.choose("r2");  // the picker stays live while the call runs
    QCoro::waitFor(std::move(renaming));

    // The rename still lands in the list, but the later choice of r2 stays, in the model, in
    // Settings and in the watcher.
    EXPECT_EQ(model.rooms(), (QList<Room>{{"r1", "Great hall", "M1"}, side}));
    EXPECT_EQ(model.chosen(), "r2");
    EXPECT_EQ(Settings::room(), "r2");
    EXPECT_EQ(Settings::roomName(), "Side room");
    EXPECT_EQ(h->roomName(), "Side room");
}

TEST_F(RoomsModelTest, AnAnswerForARoomNoLongerListedChangesNothing) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> operation;
        Room answered;
    };
    const QList<Case> cases = {
        {"renamed", [&] { return model.rename("Great hall"); }, {"r1", "Great hall", "M1"}},
        {"a new code", [&] { return model.newCode(); }, {"r1", "Main hall", "M9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.service.answer("GET", roomsPath, listing({main, side}));
        choose(main);
        load();
        Answer slow = one(c.answered);
        slow.delay = std::chrono::milliseconds(1000) * slowdown;  // answered after the listing again
        h.service.answer("PUT", roomsPath + "/r1", slow);

        QCoro::Task<> asked = c.operation();
        model.choose("r2");
        h.service.answer("GET", roomsPath, listing({side}));  // listed again meanwhile, without the room
        load();
        // The second listing has already dropped r1 before the slow answer for r1 arrives.
        ASSERT_EQ(model.rooms(), QList<Room>{side});
        QCoro::waitFor(std::move(asked));

        EXPECT_EQ(model.rooms(), QList<Room>{side});
        // The late answer neither brings r1 back nor leaves a note, even the new-code one.
        EXPECT_EQ(model.note(), "");
        EXPECT_EQ(model.chosen(), "r2");
        EXPECT_EQ(Settings::room(), "r2");
        EXPECT_EQ(Settings::roomName(), "Side room");
        EXPECT_EQ(h->roomName(), "Side room");
    }
}

}  // namespace
