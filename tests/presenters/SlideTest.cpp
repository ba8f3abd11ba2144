/*
 * Tests Slide, which parses a record of fields joined by the unit separator US and turns a slide
 * into JSON. Its optional images and page take part in equality even when empty. Also tests
 * titleFirst, which moves a title's lines to the front of a slide's text, including a timing check
 * that long repetitive texts take time in proportion to their size.
 */
#include "presenters/Slide.h"
#include "service/Constants.h"
#include "support/Slowdown.h"

#include <QJsonArray>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Joins fields with US in the order Slide reads them: text, notes, hidden flag, figure name.
QString record(const QStringList& fields) { return fields.join(US); }

TEST(Slide, ParsesRecords) {
    struct Case {
        QString record;
        Slide expected;
    };
    auto slide = [](QString text, QString notes, bool hidden, QString fig) {
        Slide s;
        s.text = text, s.notes = notes, s.hidden = hidden, s.fig = fig;
        return s;
    };
    // A record without separators is all text, and hidden is true only for exactly "1". Missing
    // fields stay empty, fields after the fourth are ignored, and blanks and line breaks inside
    // fields are kept.
    const QList<Case> cases = {
        {"", Slide()},
        {"Only text", slide("Only text", "", false, "")},
        {record({"T", "N", "1", "Chart"}), slide("T", "N", true, "Chart")},
        {record({"T", "N", "0", ""}), slide("T", "N", false, "")},
        {record({"T", "N", "", "F"}), slide("T", "N", false, "F")},
        {record({"T", "N", "yes"}), slide("T", "N", false, "")},
        {record({"T", "N", " 1"}), slide("T", "N", false, "")},
        {record({" T ", "N\nmore", "1", "F", "extra", "more"}), slide(" T ", "N\nmore", true, "F")},
        {record({"T", ""}) + US, slide("T", "", false, "")},
    };
    for (const Case& c : cases) {
        Slide parsed(c.record);
        EXPECT_EQ(parsed, c.expected) << c.record.toStdString();
        // Parsing never sets images or page; only currentSlide's callers may.
        EXPECT_FALSE(parsed.images);
        EXPECT_FALSE(parsed.page);
    }
}

TEST(Slide, JsonHasFourKeysAndOptionalImagesAndPage) {
    // A default Slide has just the four keys. images appears once set, even to an empty list, and
    // page once set, even to an empty string.
    EXPECT_EQ(Slide().json(), (QJsonObject{{"text", ""}, {"notes", ""}, {"hidden", false}, {"fig", ""}}));

    Slide slide;
    slide.images = QStringList{};
    EXPECT_EQ(slide.json().value("images"), QJsonArray());
    EXPECT_FALSE(slide.json().contains("page"));

    slide.images = QStringList{"a", "b"};
    slide.page = "";
    EXPECT_EQ(slide.json().value("images"), (QJsonArray{"a", "b"}));
    EXPECT_EQ(slide.json().value("page"), "");
}

TEST(Slide, AbsentImagesDifferFromAnEmptyList) {
    Slide absent, empty;
    empty.images = QStringList{};
    // Unset and empty images compare unequal, as do unset and empty page; list equality follows
    // this and the element order.
    EXPECT_NE(absent, empty);
    Slide withPage;
    withPage.page = "";
    EXPECT_NE(absent, withPage);
    EXPECT_EQ(QList<Slide>({absent, empty}), QList<Slide>({absent, empty}));
    EXPECT_NE(QList<Slide>({absent, empty}), QList<Slide>({empty, absent}));
}

TEST(TitleFirst, MovesTitleLinesToTheFront) {
    struct Case {
        const char* why;
        QString text, title, expected;
    };
    // Title lines are trimmed and empty ones dropped. The first consecutive run of text lines
    // equal to them after trimming moves to the front, keeping the text's own spacing. Any line
    // break kind splits lines, a reordered result is joined with LF, and a text left in place
    // returns exactly as it came.
    const QList<Case> cases = {
        {"title further down", "Intro\nWelcome\nMy Talk", "My Talk", "My Talk\nIntro\nWelcome"},
        {"title already first", "My Talk\nIntro", "My Talk", "My Talk\nIntro"},
        {"two-line title together", "a\nb\nA\nB\nc\nd", "A\nB", "A\nB\na\nb\nc\nd"},
        {"two-line title apart", "a\nA\nb\nB\nc", "A\nB", "a\nA\nb\nB\nc"},
        {"blanks around the words", "x\n  My Talk \ny", "My Talk", "  My Talk \nx\ny"},
        {"tab and no-break space count as blanks", "x\n\tMy Talk\u00A0", "My Talk", "\tMy Talk\u00A0\nx"},
        {"empty title", "a\nb", "", "a\nb"},
        {"blank title lines", "a\nb", " \n\t\n", "a\nb"},
        {"title as long as the text", "a\nb", "a\nb", "a\nb"},
        {"title lines trimmed and empties dropped", "x\nA\nB", "\n A \r\n\nB", "A\nB\nx"},
        {"CR LF text reordered comes back with LF", "x\r\ny\r\nT", "T", "T\nx\ny"},
        {"CR LF text unchanged stays as it came", "x\r\ny\r\nz", "T", "x\r\ny\r\nz"},
        {"other line breaks split too", QString("x") + QChar(0x2028) + "T" + QChar(0x0B) + "y", "T", "T\nx\ny"},
        {"the first match wins", "x\nT\ny\nT", "T", "T\nx\ny\nT"},
        {"a match that starts inside a broken one", "x\nA\nA\nA\nB\ny", "A\nA\nB", "A\nA\nB\nx\nA\ny"},
        {"a title whose lines repeat", "x\nA\nB\nA\nA\nB\nA\nC", "A\nB\nA\nC", "A\nB\nA\nC\nx\nA\nB\nA"},
        {"no match", "x\ny", "T", "x\ny"},
    };
    for (const Case& c : cases) EXPECT_EQ(titleFirst(c.text, c.title), c.expected) << c.why;
}

TEST(TitleFirst, LongTextsTakeTimeInProportion) {
    // Every line of the title matches almost everywhere: comparing the title
    // at each line afresh takes billions of steps.
    const QString line = QStringLiteral("the same words\n");
    // Nearly every line of the title matches at nearly every text line, so restarting the
    // comparison at each line would be quadratic. The match is the last 30,000 repeats plus
    // "last".
    const QString title = line.repeated(30000) + "last";
    const QString text = "first\n" + line.repeated(60000) + "last\nafter";
    QElapsedTimer timer;
    timer.start();
    const QString moved = titleFirst(text, title);
    // Generous for a loaded machine: it takes well under a second.
    EXPECT_LT(timer.elapsed(), 5000 * slowdown);
    EXPECT_TRUE(moved.startsWith(title + "\nfirst\n"));
    EXPECT_TRUE(moved.endsWith("\nafter"));
    // All breaks are LF, so moving lines keeps the size unchanged.
    EXPECT_EQ(moved.size(), text.size());
}

}  // namespace
