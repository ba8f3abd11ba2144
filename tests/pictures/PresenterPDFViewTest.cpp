/*
 * Drives a PresenterPDFView with synthetic key, mouse and wheel events. It checks the page shown,
 * the black or white cover, the typed digits, and how often the end and next-screen callbacks
 * fire. Each Step describes one speaker action, and the fixture's run turns it into a Qt event
 * sent directly, so input needs no event loop. The table test resets the view before every case.
 * Other tests cover the cover's colour and size after a resize, the hidden pointer, input with no
 * document, and fitting the page on black, polling grabs until rendering finishes.
 */
#include "pictures/PresenterPDFView.h"
#include "support/Files.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/Slowdown.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// One thing the speaker does: a key (its Qt key, its text, its modifiers), a click or a scroll.
struct Step {
    enum class Kind { key, click, doubleClick, scroll };
    Kind kind = Kind::key;
    int key = 0;
    QString text;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::MouseButton button = Qt::LeftButton;  // clicks
};

// Aggregate order is kind, key, text, modifiers, so button keeps its left-button default, which
// key steps ignore.
Step key(int code, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {Step::Kind::key, code, text, modifiers};
}
// A key that types this character, as a US keyboard gives it.
Step typing(char c) {
    // Qt key codes for letters are the upper-case code points, so 'b' gives key Qt::Key_B with
    // text "b"; digits and punctuation such as '.' are unchanged by toUpper and match their own
    // key codes.
    const QChar upper = QChar(c).toUpper();
    return key(upper.unicode(), QString(QChar(c)));
}
// The click constants carry no key; only the button differs, and it defaults to the left one here.
const Step click{Step::Kind::click, 0, {}, Qt::NoModifier};
const Step rightClick{Step::Kind::click, 0, {}, Qt::NoModifier, Qt::RightButton};
const Step middleClick{Step::Kind::click, 0, {}, Qt::NoModifier, Qt::MiddleButton};
const Step doubleClick{Step::Kind::doubleClick, 0, {}, Qt::NoModifier};
const Step rightDoubleClick{Step::Kind::doubleClick, 0, {}, Qt::NoModifier, Qt::RightButton};
const Step scroll{Step::Kind::scroll, 0, {}, Qt::NoModifier};
// Return and keypad Enter both carry "\r"; only the key code and KeypadModifier tell them apart.
const Step enter = key(Qt::Key_Return, "\r");
const Step keypadEnter = key(Qt::Key_Enter, "\r", Qt::KeypadModifier);
const Step escape = key(Qt::Key_Escape, "\x1b");
const Step right = key(Qt::Key_Right);

// Returns a QList so a case can append further steps with <<, as in typed("12") << enter.
QList<Step> typed(const char* characters) {
    QList<Step> steps;
    for (const char* c = characters; *c; ++c) steps << typing(*c);
    return steps;
}

// The writer starts with one page, so a 20-page deck needs 19 newPage calls. The painter is
// declared after the writer and so is destroyed first, ending the painting and finishing the file
// before the path is loaded.
QString pdfOfPages(int pages) {
    const QString path = Files::path(QStringLiteral("pages-%1.pdf").arg(pages));
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int n = 1; n < pages; ++n) writer.newPage();
    return path;
}

// A view over a 20-page deck, with its actions counted.
class PresenterKeys : public ::testing::Test {
protected:
    // A failed load aborts the test through ASSERT. The view is shown so that its visibility and
    // its viewport's global mapping are real.
    void SetUp() override {
        ASSERT_EQ(doc.load(pdfOfPages(20)), QPdfDocument::Error::None);
        view.setDocument(&doc);
        view.onEnd = [this] { ++ends; };
        view.onNextScreen = [this] { ++moves; };
        view.resize(640, 360);
        view.show();
    }

    // Steps run in order with no event processing between them, so each case sees the state left
    // by the step before.
    void run(const QList<Step>& steps) {
        for (const Step& step : steps) {
            // The centre of the 640 by 360 size set in SetUp.
            const QPointF middle(320, 180);
            if (step.kind == Step::Kind::key) {
                // Keys go to the view itself, while mouse and wheel events go to its viewport.
                QKeyEvent press(QEvent::KeyPress, step.key, step.modifiers, step.text);
                QApplication::sendEvent(&view, &press);
            } else if (step.kind == Step::Kind::click || step.kind == Step::Kind::doubleClick) {
                const QEvent::Type type =
                    step.kind == Step::Kind::click ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick;
                // The pressed button is both the button that changed and the only one held.
                QMouseEvent press(type, middle, view.viewport()->mapToGlobal(middle), step.button, step.button,
                                  Qt::NoModifier);
                QApplication::sendEvent(view.viewport(), &press);
            } else {
                // A delta of -120 is one standard wheel notch downward, given as both pixel and
                // angle delta; the "scrolling" case expects it to leave the page alone.
                QWheelEvent wheel(middle, view.viewport()->mapToGlobal(middle), QPoint(0, -120), QPoint(0, -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(view.viewport(), &wheel);
            }
        }
    }

    QPdfDocument doc;
    PresenterPDFView view;
    int ends = 0;
    int moves = 0;
};

TEST_F(PresenterKeys, KeysAndClicksTurnPagesJumpCoverMoveAndEnd) {
    struct Case {
        const char* name;
        int from;  // page index before
        QList<Step> steps;
        int page;  // page index after
        std::optional<bool> cover = std::nullopt;
        QString digits = {};
        int ends = 0;
        int moves = 0;
    };
    // Matches coveredBlack(): true is black, false is white, and nullopt is uncovered.
    const std::optional<bool> black = true, white = false, none = std::nullopt;
    // Pages are 0-based indices while typed numbers are 1-based. "1 2 return" from 4 reaches index
    // 11. "99" is clamped to the last index, 19. Too many digits for 64 bits are dropped, so
    // return alone steps 4 to 5. In "3, right arrow, return", right drops the 3 and moves to 5,
    // and return then moves to 6.
    const QList<Case> cases = {
        // Page moves.
        {"right arrow", 4, {right}, 5},
        {"down arrow, space, page down, return, keypad enter",
         4, {key(Qt::Key_Down), key(Qt::Key_Space, " "), key(Qt::Key_PageDown), enter, keypadEnter}, 9},
        {"left arrow", 4, {key(Qt::Key_Left)}, 3},
        {"up arrow, page up, backspace", 4, {key(Qt::Key_Up), key(Qt::Key_PageUp), key(Qt::Key_Backspace, "\b")}, 1},
        {"home", 4, {key(Qt::Key_Home)}, 0},
        {"end", 4, {key(Qt::Key_End)}, 19},
        {"past the last page", 19, {right}, 19},
        {"before the first page", 0, {key(Qt::Key_Left)}, 0},
        {"a click", 4, {click}, 5},
        {"a click and a double click: two clicks more", 4, {click, doubleClick}, 6},
        {"a right click", 4, {rightClick}, 4},
        {"a middle click", 4, {middleClick}, 4},
        {"a right double click", 4, {rightClick, rightDoubleClick}, 4},
        {"scrolling", 4, {scroll, scroll}, 4},
        {"another key", 4, {key(Qt::Key_F5)}, 4},
        // Typed page numbers.
        {"1 2 return", 4, typed("12") << enter, 11},
        {"1 2 keypad enter", 4, typed("12") << keypadEnter, 11},
        {"9 9 return past the end", 4, typed("99") << enter, 19},
        {"0 return", 4, typed("0") << enter, 0},
        {"digits collect", 4, typed("37"), 4, none, "37"},
        {"keypad digits collect", 4, {key(Qt::Key_3, "3", Qt::KeypadModifier)}, 4, none, "3"},
        {"3 then right arrow forgets the 3", 4, typed("3") << right, 5},
        {"3, right arrow, return", 4, typed("3") << right << enter, 6},
        {"4 then escape forgets the 4", 4, typed("4") << escape, 4},
        {"4, escape, escape", 4, typed("4") << escape << escape, 4, none, {}, 1},
        {"more digits than 64 bits hold", 4, typed("99999999999999999999") << enter, 5},
        {"a click forgets the digits", 4, typed("3") << click, 5},
        {"a right click keeps the digits", 4, typed("3") << rightClick, 4, none, "3"},
        // Covers.
        {"b", 4, typed("b"), 4, black},
        {"full stop", 4, typed("."), 4, black},
        {"w", 4, typed("w"), 4, white},
        {"comma", 4, typed(","), 4, white},
        {"shift b", 4, {key(Qt::Key_B, "B", Qt::ShiftModifier)}, 4, black},
        {"control w", 4, {key(Qt::Key_W, "\x17", Qt::ControlModifier)}, 4, white},
        {"3 then b forgets the 3", 4, typed("3b"), 4, black},
        {"black, b again", 4, typed("bb"), 4, none},
        {"black, w", 4, typed("bw"), 4, white},
        {"white, full stop", 4, typed("w."), 4, black},
        {"black, right arrow stays", 4, typed("b") << right, 4, none},
        {"white, a digit does not collect", 4, typed("w7"), 4, none},
        {"white, home stays", 4, typed("w") << key(Qt::Key_Home), 4, none},
        {"black, a click stays", 4, typed("b") << click, 4, none},
        {"black, a right click keeps the cover", 4, typed("b") << rightClick, 4, black},
        {"black, escape ends", 4, typed("b") << escape, 4, none, {}, 1},
        {"white, d does not move", 4, typed("wd"), 4, none},
        // The show's own actions.
        {"escape ends", 4, {escape}, 4, none, {}, 1},
        {"d moves to the next screen", 4, typed("d"), 4, none, {}, 0, 1},
        {"shift d too", 4, {key(Qt::Key_D, "D", Qt::ShiftModifier)}, 4, none, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the start page before the reset, because the reset must leave the page where it is.
        view.goToPage(c.from);
        // Pressing w then escape clears any cover or digits. From no cover, w covers white and
        // escape uncovers. From black, w switches to white first. From white, w uncovers, and
        // escape then ends the show. In every path w also drops collected digits.
        run(typed("w") << escape);  // uncovered, no digits
        // The reset's escape can call onEnd, so both counters are zeroed only afterwards.
        ends = moves = 0;
        // ASSERT stops the loop at once if a case cannot start from its page.
        ASSERT_EQ(view.currentPage(), c.from);
        run(c.steps);
        EXPECT_EQ(view.currentPage(), c.page);
        EXPECT_EQ(view.coveredBlack(), c.cover);
        // The cover widget is visible exactly when a cover colour is set.
        EXPECT_EQ(view.coverView()->isVisible(), c.cover.has_value());
        EXPECT_EQ(view.typed(), c.digits);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(moves, c.moves);
    }
}

// Pressing b then w shows that w switches an existing black cover to white rather than removing
// it.
TEST_F(PresenterKeys, TheCoverIsBlackOrWhiteOverTheWholeViewAlsoAfterAResize) {
    run(typed("b"));
    EXPECT_EQ(view.coverView()->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(view.coverView()->geometry(), view.viewport()->rect());
    run(typed("w"));
    EXPECT_EQ(view.coverView()->palette().color(QPalette::Window), QColor(Qt::white));

    view.resize(1024, 768);
    // Delivers the pending resize so the cover's geometry can follow the new viewport.
    QApplication::processEvents();
    // The viewport fills the whole 1024 by 768 view, so the cover must fill it as well.
    EXPECT_EQ(view.viewport()->size(), QSize(1024, 768));
    EXPECT_EQ(view.coverView()->geometry(), view.viewport()->rect());
    // What shows is the cover, not the page.
    const QImage shown = view.grab().toImage();
    // Pixels near opposite corners of the grab are white, so the cover sits above the page
    // everywhere.
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(1000, 700), QColor(Qt::white));
}

TEST_F(PresenterKeys, ThePointerHidesUntilTheMouseMoves) {
    // The pointer stays blank until any mouse move reaches the viewport, after which it returns to
    // an arrow.
    view.hideCursorUntilMoved();
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::BlankCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), view.viewport()->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

// The view is never shown and has no document. Page keys and digits change nothing, and
// currentPage stays nullopt, yet escape still calls onEnd.
TEST(PresenterPDFView, WithoutADocumentNothingMoves) {
    PresenterPDFView view;
    int ends = 0;
    view.onEnd = [&] { ++ends; };
    for (const int code : {int(Qt::Key_Right), int(Qt::Key_End), int(Qt::Key_1), int(Qt::Key_Return)}) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, code == Qt::Key_1 ? "1" : "");
        QApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(view.currentPage(), std::nullopt);
    EXPECT_EQ(view.typed(), "");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&view, &escape);
    EXPECT_EQ(ends, 1);
}

// The page fills the screen's width or height and sits in the middle of the
// other, with black around it, whatever the shapes of the deck and the screen.
TEST(PresenterPDFView, ThePageIsScaledToFitAndCentredOnBlack) {
    // Fitting takes the smaller of the width and height ratios. For 1600 by 900 on 800 by 500,
    // min(0.5, 0.556) gives 800 by 450 with 25 pixels above. For 1024 by 768 on 640 by 360,
    // 0.46875 gives 480 by 360 with 80 pixels to the left.
    struct Case {
        const char* name;
        QSize page;    // points
        QSize screen;  // pixels
        QRect drawn;
    };
    const QList<Case> cases = {
        {"a 16:9 deck on a 16:10 screen", {1600, 900}, {800, 500}, QRect(0, 25, 800, 450)},
        {"a 16:9 deck on a 4:3 screen", {1600, 900}, {800, 600}, QRect(0, 75, 800, 450)},
        {"a 4:3 deck on a 16:9 screen", {1024, 768}, {640, 360}, QRect(80, 0, 480, 360)},
        {"the same shape", {1600, 1000}, {800, 500}, QRect(0, 0, 800, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPdfDocument doc;
        // The page is filled solid red, so the red area in the grab is exactly where the page was
        // drawn.
        ASSERT_EQ(doc.load(Pdfs::filled("red.pdf", c.page, Qt::red)), QPdfDocument::Error::None);
        PresenterPDFView view;
        view.setDocument(&doc);
        view.resize(c.screen);
        view.show();
        QImage shown;
        // Rendering may finish after show, so the grab is repeated every 10 ms until the expected
        // centre turns red or about 10 seconds, scaled by slowdown, have passed.
        QDeadlineTimer deadline(10'000 * slowdown);
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            shown = view.grab().toImage();
        } while (shown.pixelColor(c.drawn.center()) != QColor(Qt::red) && !deadline.hasExpired());

        // Each edge may be one pixel off, allowing for rounding when the page is scaled.
        const QRect area = Images::areaOf(shown, Qt::red);
        EXPECT_LE(std::abs(area.left() - c.drawn.left()), 1) << area.left();
        EXPECT_LE(std::abs(area.top() - c.drawn.top()), 1) << area.top();
        EXPECT_LE(std::abs(area.right() - c.drawn.right()), 1) << area.right();
        EXPECT_LE(std::abs(area.bottom() - c.drawn.bottom()), 1) << area.bottom();
        // Black, not the page, in the corners the page leaves free.
        for (const QPoint corner : {QPoint(0, 0), QPoint(c.screen.width() - 1, c.screen.height() - 1)}) {
            // Corners within one pixel of the page are skipped, so the same-shape case checks
            // neither corner.
            if (!c.drawn.adjusted(-1, -1, 1, 1).contains(corner)) {
                EXPECT_EQ(shown.pixelColor(corner), QColor(Qt::black));
            }
        }
    }
}

}  // namespace
