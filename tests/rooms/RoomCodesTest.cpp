/*
 * Checks, case by case, the codes page built for the whole org or for one room: its labelled
 * links, heading and file base, under the org, demo session, org token and picture offer stored
 * beforehand. Each case writes those stores, then compares codesPage with the expected page. For a
 * room that has a code, it also compares roomCodes with the page's codes.
 */
#include "rooms/RoomCodes.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"
#include "service/Settings.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace {

const QString start = "Start page — choose how to follow";
const QString text = "Text — the slide's words, large";

TEST(RoomCodes, TheLinksAndThePageOfEachPlace) {
    struct Case {
        const char* name;
        QString org;
        std::optional<Room> room;
        QString token;
        bool pictures;
        bool demo;
        CodesPage page;
    };
    const QString acme = "https://vn.test/org/acme/user";
    const Room hall{"r1", "Main hall", "X 1&é"};
    const QList<Case> cases = {
        {"whole org, no token", "acme", std::nullopt, "", false, false,
         {{{text, acme + "/slides.html"}}, "acme", "Veltrano acme"}},
        {"whole org with pictures", "acme", std::nullopt, "", true, false,
         {{{start, acme + "/room.html"}, {text, acme + "/slides.html"}}, "acme", "Veltrano acme"}},
        {"org token escaped", "acme", std::nullopt, "a b&c9é_-.~ü", false, false,
         {{{text, acme + "/slides.html?token=a%20b%26c9é%5F%2D%2E%7Eü"}}, "acme", "Veltrano acme"}},
        {"a room's code as stored, token unused", "acme", hall, "tok", true, false,
         {{{start, acme + "/room.html?room=X 1&é"}, {text, acme + "/slides.html?room=X 1&é"}},
          "Main hall — acme",
          "Veltrano Main hall"}},
        {"a placeholder room has no codes", "acme", Room{"r9", "Old hall", ""}, "tok", true, false,
         {{}, "Old hall — acme", "Veltrano Old hall"}},
        {"a demo's org everywhere", "acme", Room{"d7", "Demo 7", "QX7"}, "", false, true,
         {{{text, "https://vn.test/org/demo-org/user/slides.html?room=QX7"}}, "Demo 7 — demo-org",
          "Veltrano Demo 7"}},
        {"no org at all", "", std::nullopt, "", false, false,
         {{{text, "https://vn.test/org//user/slides.html"}}, "", "Veltrano "}},
    };
    // The clock is fixed so that the demo session, which ends 600 after this moment, is still
    // running in the demo case.
    Clock::setForTesting(Date{1e9});
    UserDefaults::standard().set("server", "vn.test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().set("org", c.org);
        // Set or cleared on every case, so one case's demo session cannot carry into the next.
        Demo::set(c.demo ? std::optional(DemoSession{"demo-org", "d7", "Demo 7", "QX7", "t", Date{1e9} + 600})
                         : std::nullopt);
        Settings::setOrgToken(c.token);
        Settings::keepOffer(c.pictures, false);

        EXPECT_EQ(codesPage(c.room), c.page);
        // roomCodes is only compared for a room with a code: the placeholder room with an empty
        // code and the whole-org cases are left out.
        if (c.room && !c.room->code.isEmpty()) {
            EXPECT_EQ(roomCodes(c.room), c.page.codes);
        }
    }
}

}  // namespace
