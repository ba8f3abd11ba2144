/*
 * Tests Windows, which keeps one top-level window per key for the life of the process and fills it
 * with content built by a factory at each showing. The fixture starts each test with the accessory
 * activation policy and records every key it shows. TearDown closes each of those keys and then
 * runs one turn of the event loop, so closes and policy changes settle before the next test. Tests
 * call turn() wherever the code under test acts on a later event, such as resizing to new content
 * or switching the policy after the last window closes.
 */
#include "app/Windows.h"
#include "platform/Application.h"
#include "support/Screens.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using Policy = Application::ActivationPolicy;

// Windows are kept for the whole process: every test closes the ones it showed.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override { Application::setActivationPolicy(Policy::accessory); }
    void TearDown() override {
        for (const QString& key : shown) Windows::close(key);
        turn();
    }

    // The factory lambda stores the label it builds in made, so the caller gets the content
    // widget; made stays null if Windows::show never calls the factory.
    QLabel* show(const QString& key, const QString& title, const QString& words) {
        shown << key;
        QLabel* made = nullptr;
        Windows::show(key, title, [&] { return made = new QLabel(words); });
        return made;
    }
    static void turn() { QCoreApplication::processEvents(); }

    QStringList shown;
};

TEST_F(WindowsTest, AKeyKeepsOneWindowWhoseContentIsReplacedAtEveryShowing) {
    QPointer<QLabel> first = show("one", "First title", "first");
    QWidget* window = first->window();
    EXPECT_EQ(window->windowTitle(), "First title");
    EXPECT_TRUE(window->isVisible());
    // On a first showing the window takes the size hint of its content.
    EXPECT_EQ(window->size(), first->sizeHint());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
    window->move(40, 50);

    // Showing the same key again keeps the window, its first title and the position set above;
    // only the content is swapped.
    QPointer<QLabel> second = show("one", "Other title", "second, and longer than the first");
    EXPECT_EQ(second->window(), window);
    EXPECT_EQ(window->windowTitle(), "First title");
    EXPECT_EQ(window->pos(), QPoint(40, 50));
    // The resize to the new content happens on a later event, so the size is checked only after a
    // turn.
    turn();
    EXPECT_EQ(window->size(), second->sizeHint());  // follows the new content
    // The replaced content goes through deferred deletion, so posted DeferredDelete events are
    // flushed before the guarded pointer is checked for null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    QPointer<QLabel> other = show("two", "Second window", "other");
    EXPECT_NE(other->window(), window);
}

TEST_F(WindowsTest, AClosedWindowIsKeptAndShownAgain) {
    QWidget* window = show("kept", "Kept", "a")->window();
    // Closing only hides the window: the same widget comes back on the next show of the key.
    Windows::close("kept");
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(Windows::anyOpen());

    EXPECT_EQ(show("kept", "Kept", "b")->window(), window);
    EXPECT_TRUE(Windows::anyOpen());
}

TEST_F(WindowsTest, AClosedWindowLetsItsContentGo) {
    QPointer<QLabel> content = show("let go", "Let go", "a");
    Windows::close("let go");
    // Deferred deletions are flushed so the content released by the close is really gone before a
    // new show builds fresh content sized to its hint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(content.isNull());
    QPointer<QLabel> again = show("let go", "Let go", "b");
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->window()->size(), again->sizeHint());
}

// A window whose content grows, while shown or for a showing again, moves up
// so that all of its frame, title bar included, stays on its screen.
TEST_F(WindowsTest, AWindowThatGrowsKeepsItsWholeFrameOnItsScreen) {
    if (!Screens::here({QRect(0, 0, 1024, 600)})) return;  // the first run ends here
    struct Case {
        const char* name;
        bool closedBeforeItGrows;
    };
    const QList<Case> cases = {{"growing while shown", false}, {"shown again larger", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = c.name;
        auto sized = [](int height) {
            auto* content = new QWidget;
            content->setFixedSize(300, height);
            return content;
        };
        shown << key;
        QWidget* content = nullptr;
        Windows::show(key, key, [&] { return content = sized(100); });
        QWidget* window = content->window();
        turn();
        const QRect screen = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        ASSERT_GT(frame.height(), window->height()) << "a frame to keep on the screen";
        // move() places the frame, and QRect::bottom() is top + height - 1, hence the +1: on an
        // available area from 0 to 599 with a frame 130 high, the frame goes to y 470 and its
        // bottom is 470 + 130 - 1 = 599.
        window->move(frame.left(), screen.bottom() + 1 - frame.height());  // its foot on the screen's
        turn();
        ASSERT_EQ(window->frameGeometry().bottom(), screen.bottom());

        if (c.closedBeforeItGrows) {
            Windows::close(key);
            Windows::show(key, key, [&] { return sized(400); });
        } else {
            content->setFixedSize(300, 400);
        }
        turn();
        EXPECT_EQ(window->height(), 400);
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().y();
        // Growing from 100 to 400 adds 300 to the frame; with its foot already on the screen's
        // bottom, the window must rise by exactly 300 to keep that bottom in place.
        EXPECT_EQ(window->frameGeometry().bottom(), screen.bottom()) << "moved no further than it must";
    }
}

TEST_F(WindowsTest, ThePolicyTurnsToAccessoryOneTurnAfterTheLastWindowCloses) {
    show("a", "A", "a");
    EXPECT_EQ(Application::activationPolicy(), Policy::regular);
    QWidget* b = show("b", "B", "b")->window();

    Windows::close("a");
    turn();
    EXPECT_EQ(Application::activationPolicy(), Policy::regular);  // b is still open
    EXPECT_TRUE(Windows::anyOpen());

    // Closing the widget directly, not through Windows::close, must still be noticed, and the
    // policy switch waits for the next event turn.
    b->close();  // as the user closes it
    EXPECT_EQ(Application::activationPolicy(), Policy::regular);
    turn();
    EXPECT_EQ(Application::activationPolicy(), Policy::accessory);
    EXPECT_FALSE(Windows::anyOpen());
}

TEST_F(WindowsTest, ShowingAnOpenWindowAgainMakesTheProgramRegular) {
    show("open", "Open", "a");
    Application::setActivationPolicy(Policy::accessory);
    show("open", "Open", "b");
    EXPECT_EQ(Application::activationPolicy(), Policy::regular);
}

TEST_F(WindowsTest, ClosingAKeyNeverShownDoesNothing) {
    show("shown", "Shown", "a");
    // An unknown key must not count as the last window closing, so the policy stays regular while
    // "shown" is open.
    Windows::close("never shown");
    turn();
    EXPECT_TRUE(Windows::anyOpen());
    EXPECT_EQ(Application::activationPolicy(), Policy::regular);
}

TEST_F(WindowsTest, LastClosedMakesTheProgramAnAccessoryOnlyWhenNoWindowIsOpen) {
    Application::setActivationPolicy(Policy::regular);  // as the own presenter leaves it
    // lastClosed is called with no window open and then with one open; only the first turns the
    // policy to accessory.
    Windows::lastClosed();
    EXPECT_EQ(Application::activationPolicy(), Policy::accessory);
    show("x", "X", "x");
    Windows::lastClosed();
    EXPECT_EQ(Application::activationPolicy(), Policy::regular);
}

}  // namespace
