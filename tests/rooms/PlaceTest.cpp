#include "platform/Clock.h"
#include "rooms/Place.h"
#include "support/FakePositionSource.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct PlaceTest : ::testing::Test {
    FakePositionSource* source = new FakePositionSource;
    Place place{source};
    PlaceTest() { Clock::setForTesting(Date{7e8}); }
};

TEST_F(PlaceTest, UnforcedRequestsAreSpacedBy240Seconds) {
    struct Step {
        double after;  // seconds since the step before
        bool now;
        int requests;  // asked of the source so far
    };
    const QList<Step> steps = {
        {0, false, 1},      // the first one goes at once
        {100, false, 1},    // too soon
        {0, true, 2},       // forced: always, and the spacing starts again
        {240, false, 2},    // exactly 240 s is not enough
        {0.5, false, 3},
        {1, true, 4},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        Clock::advanceForTesting(step.after);
        place.refresh(step.now);
        EXPECT_EQ(source->requests, step.requests);
    }
}

TEST_F(PlaceTest, AFixIsKnownToWithinTenMetresAtBest) {
    struct Case {
        double reported;
        double acc;
    };
    const QList<Case> cases = {{4, 10}, {10, 10}, {65, 65}, {65.9, 65.9}, {std::numeric_limits<double>::quiet_NaN(), 10}};
    int fixes = 0;
    QObject::connect(&place, &Place::fixed, [&] { ++fixes; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        source->fix(52.52, 13.405, c.reported);
        EXPECT_EQ(place.found(), (Spot{52.52, 13.405, c.acc}));
    }
    source->fix(52.52, 13.405, 4);  // the same fix again still tells the watcher
    EXPECT_EQ(fixes, cases.size() + 1);
}

TEST_F(PlaceTest, NotesSayWhyThereIsNoFix) {
    place.refresh(false);
    EXPECT_EQ(place.note(), "");  // waiting

    source->fail(QGeoPositionInfoSource::UpdateTimeoutError);
    EXPECT_EQ(place.note(), Place::notFound());
    EXPECT_FALSE(place.found());

    source->fix(48.85, 2.35, 30);  // a fix empties the note
    EXPECT_EQ(place.note(), "");

    source->fail(QGeoPositionInfoSource::ClosedError);  // a failure after a fix changes nothing
    EXPECT_EQ(place.note(), "");
    EXPECT_EQ(place.found(), (Spot{48.85, 2.35, 30}));
}

TEST_F(PlaceTest, ARefusalSaysSoAtOnceAndKeepsTheFix) {
    source->fix(48.85, 2.35, 30);
    Clock::advanceForTesting(1000);
    source->fail(QGeoPositionInfoSource::AccessError);
    EXPECT_EQ(place.note(), Place::mayNotUse());
    EXPECT_EQ(place.found(), (Spot{48.85, 2.35, 30}));
    EXPECT_EQ(source->requests, 0);  // refused: nothing is asked

    Clock::advanceForTesting(241);
    place.refresh(false);
    EXPECT_EQ(source->requests, 0);
    EXPECT_EQ(place.note(), Place::mayNotUse());
}

// Access refused, then granted in the desktop's settings: the next time the
// speaker asks for the location, it is asked for again and found.
TEST_F(PlaceTest, ARefusalIsAskedAgainWhenTheSpeakerAsks) {
    place.refresh(true);
    source->fail(QGeoPositionInfoSource::AccessError);
    EXPECT_EQ(place.note(), Place::mayNotUse());
    EXPECT_EQ(source->requests, 1);

    Clock::advanceForTesting(300);
    place.refresh(false);  // the watcher's own request does not ask a refusal again
    EXPECT_EQ(source->requests, 1);

    place.refresh(true);  // still refused
    EXPECT_EQ(source->requests, 2);
    source->fail(QGeoPositionInfoSource::AccessError);
    EXPECT_EQ(place.note(), Place::mayNotUse());

    place.refresh(true);  // allowed now
    EXPECT_EQ(source->requests, 3);
    source->fix(48.85, 2.35, 30);
    EXPECT_EQ(place.found(), (Spot{48.85, 2.35, 30}));
    EXPECT_EQ(place.note(), "");

    // Allowed, but nowhere to be found: the note says that, not a refusal.
    Place other{new FakePositionSource};
    auto* otherSource = static_cast<FakePositionSource*>(other.findChild<QGeoPositionInfoSource*>());
    other.refresh(true);
    otherSource->fail(QGeoPositionInfoSource::AccessError);
    other.refresh(true);
    otherSource->fail(QGeoPositionInfoSource::UpdateTimeoutError);
    EXPECT_EQ(other.note(), Place::notFound());
}

// No position source at all: nothing to allow, so no settings are named.
TEST(Place, WithoutAPositionSourceItSaysThereIsNone) {
    Place place(nullptr);
    place.refresh(false);
    EXPECT_EQ(place.note(), "This computer has no location service — mark the room on the map");
    EXPECT_FALSE(place.note().contains("settings"));
    EXPECT_FALSE(place.found());
}

}  // namespace
