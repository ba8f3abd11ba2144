/*
 * Tests the codes page: the HTML that CodesWeb builds, the base URL it derives from the stored
 * server and org, the picture file name for each card, and how it answers the messages the page
 * posts back. Tests that need no page call the static pageText, baseURL and pngBytes directly. The
 * fixture stores a server that gives no valid URL, so no page ever loads. It also records every
 * URL passed to openURL and puts "before" on the clipboard, so a message that changes nothing can
 * be told from one that copies.
 */
#include "platform/UserDefaults.h"
#include "rooms/CodesWeb.h"
#include "support/Panels.h"
#include "support/Printers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Two sample codes used throughout; the title of text reappears word for word in the copy message
// checked below.
const RoomCode start{"Start page — choose how to follow", "https://h.example/org/acme/user/room.html?room=QX"};
const RoomCode text{"Text — the slide's words, large", "https://h.example/org/acme/user/slides.html?room=QX"};

// The JSON that the page's script holds after "prefix".
QJsonArray jsonAfter(const QString& page, const QString& prefix, const QString& end) {
    // Returns an empty array when prefix is absent; otherwise parses the text between the prefix
    // and the next end after it, so "const codes = [...];\n" yields the codes array.
    const qsizetype from = page.indexOf(prefix);
    if (from < 0) return {};
    const qsizetype start = from + prefix.size();
    const qsizetype to = page.indexOf(end, start);
    return QJsonDocument::fromJson(page.mid(start, to - start).toUtf8()).array();
}

// A codes page that loads nothing: the server makes no valid URL.
struct CodesWebUnloaded : ::testing::Test {
    // "not a host" is one of the servers for which baseURL gives nothing, as the base URL test
    // shows, so the page never loads.
    CodesWebUnloaded() {
        UserDefaults::standard().set("server", "not a host");
        QGuiApplication::clipboard()->setText("before");
        // Records each URL the web asks to open, so tests can check what would have opened and
        // that nothing did.
        web.openURL = [this](const QUrl& url) { opened.append(url); };
    }
    CodesWeb web;
    QList<QUrl> opened;
};

// Both the code and the heading carry markup and "</script>"; the page must still hold exactly one
// script element, and the data must come back unchanged when parsed.
TEST(CodesPage, HoldsTheCodesAndTheHeadingAsJSONThatCannotEndItsScript) {
    const RoomCode odd{"HEADING_JSON <b>bold</b>", "https://h.example/org/acme/user/slides.html?x=</script>"};
    const QString heading = "Main </script><script>alert(1)</script> — acme";
    const QString page = CodesWeb::pageText({start, odd}, heading);

    // The CODES_JSON placeholder must be replaced. The odd title carries the text HEADING_JSON,
    // and the exact comparison of codes below shows that it survives as typed.
    EXPECT_FALSE(page.contains("CODES_JSON"));
    EXPECT_EQ(page.count("</script>"), 1) << "only the page's own end of script";
    EXPECT_EQ(page.count("<script"), 1);
    EXPECT_TRUE(page.contains(R"(\u003c/script>)"));
    const QJsonArray codes = jsonAfter(page, "const codes = ", ";\n");
    EXPECT_EQ(codes, (QJsonArray{QJsonObject{{"title", start.title}, {"url", start.url}},
                                 QJsonObject{{"title", odd.title}, {"url", odd.url}}}));
    // The heading is embedded as a one-element array that the script indexes with [0], so it is
    // read back as an array.
    EXPECT_EQ(jsonAfter(page, "textContent = ", "[0];"), QJsonArray{heading});
    EXPECT_TRUE(page.contains("<div class=\"problem\">Drawing the codes…</div>"));
    EXPECT_TRUE(page.contains("import('/vn/lib/vn-index.js')"));
}

// An empty org still gives a base URL, with a double slash; a server that cannot form a URL gives
// none.
TEST(CodesPage, StandsUnderTheOrgsUserPagesOfTheServer) {
    struct Case {
        QString server, org;
        std::optional<QString> base;
    };
    const QList<Case> cases = {
        {"h.example", "acme", "https://h.example/org/acme/user/"},
        {"127.0.0.1:8443", "acme", "https://127.0.0.1:8443/org/acme/user/"},
        {"h.example", "", "https://h.example/org//user/"},
        {"not a host", "acme", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.server + " " + c.org).toStdString());
        UserDefaults::standard().set("server", c.server);
        UserDefaults::standard().set("org", c.org);
        const std::optional<QUrl> base = CodesWeb::baseURL();
        EXPECT_EQ(base.has_value(), c.base.has_value());
        if (base && c.base) {
            EXPECT_EQ(base->toString(), *c.base);
        }
    }
}

// One code gives "<base> QR.png"; several codes add a word per card, here start and text. Every
// "/" in the base becomes "-", because a file name cannot hold it.
TEST_F(CodesWebUnloaded, NamesThePicturesByBaseAndCard) {
    struct Case {
        QList<RoomCode> codes;
        QString base;
        QStringList names;  // card by card
    };
    const QList<Case> cases = {
        {{text}, "Veltrano Main hall", {"Veltrano Main hall QR.png"}},
        {{start, text}, "Veltrano Main hall", {"Veltrano Main hall start QR.png", "Veltrano Main hall text QR.png"}},
        {{start, text}, "Veltrano A/B/C", {"Veltrano A-B-C start QR.png", "Veltrano A-B-C text QR.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        // show keeps the codes and base even though no page ever loads, so fileName can be checked
        // without a web engine.
        web.show(c.codes, "heading", c.base);  // taken even though no page loads
        for (int i = 0; i < c.names.size(); ++i) EXPECT_EQ(web.fileName(i), c.names[i]);
    }
}

// Copying card 1 puts its URL on the clipboard and says so; opening card 0 hands its URL to
// openURL and emits no further saidChanged.
TEST_F(CodesWebUnloaded, CopiesAndOpensTheLinkOfTheCardAsked) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    QStringList said;
    QObject::connect(&web, &CodesWeb::saidChanged, [&] { said.append(web.said()); });

    web.didReceive(QJsonObject{{"do", "copy"}, {"i", 1}});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text.url);
    EXPECT_EQ(web.said(), "Copied the link for “Text — the slide's words, large”");

    web.didReceive(QJsonObject{{"do", "open"}, {"i", 0}});
    EXPECT_EQ(opened, QList<QUrl>{QUrl(start.url)});
    EXPECT_EQ(said.size(), 1) << "opening says nothing";
}

// Covers an index that is out of range, missing, fractional, a string or a bool; a "do" that is
// missing, not text or unknown; and messages that are not objects. None of them may copy, say
// anything or open a URL.
TEST_F(CodesWebUnloaded, IgnoresMessagesItCannotPlace) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    const QList<QJsonValue> messages = {
        QJsonObject{{"do", "copy"}, {"i", 5}},
        QJsonObject{{"do", "copy"}, {"i", -1}},
        QJsonObject{{"do", "copy"}},
        QJsonObject{{"do", "copy"}, {"i", 0.5}},
        QJsonObject{{"do", "copy"}, {"i", "1"}},
        QJsonObject{{"do", "copy"}, {"i", true}},
        QJsonObject{{"i", 1}},
        QJsonObject{{"do", 3}, {"i", 1}},
        QJsonObject{{"do", "delete"}, {"i", 1}},
        QJsonObject{{"do", "open"}, {"i", 2}},
        QJsonObject{{"do", "open"}},
        QJsonValue("copy"),
        QJsonArray{"copy", 1},
    };
    for (const QJsonValue& message : messages) {
        // The message is wrapped in an array because a QJsonDocument holds only an object or an
        // array, and a bare string must also be printed.
        SCOPED_TRACE(QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact).toStdString());
        web.didReceive(message);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        EXPECT_EQ(web.said(), "");
    }
    EXPECT_TRUE(opened.isEmpty());

    // A link that is no valid URL is not opened.
    web.show({{"Text", "https://bad host/org/acme/user/slides.html"}}, "acme", "Veltrano acme");
    // A space in the host makes the link an invalid URL, so it is dropped before openURL.
    web.didReceive(QJsonObject{{"do", "open"}, {"i", 0}});
    EXPECT_TRUE(opened.isEmpty());
}

// With no drawn page, "picture" and "save" both end in the same online message, and no save panel
// is asked for.
TEST_F(CodesWebUnloaded, WithoutADrawnPageNoPictureIsMade) {
    SavePanels panels;
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    for (const char* action : {"picture", "save"}) {
        SCOPED_TRACE(action);
        web.didReceive(QJsonObject{{"do", action}, {"i", 0}});
        EXPECT_EQ(web.said(), "The picture could not be made — is this computer online?");
    }
    EXPECT_TRUE(panels.asked.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

// The bytes after the comma of a data URL are base64-decoded whatever the media type, even an
// empty one. A string with no comma, text that is not base64, and a value that is not a string all
// give nothing.
TEST(CodesPage, TakesThePNGOutOfTheDataURLThePageAnswers) {
    const QByteArray png("\x89PNG\r\n\x1a\n-bytes-", 16);
    struct Case {
        QJsonValue answer;
        std::optional<QByteArray> bytes;
    };
    const QList<Case> cases = {
        {QString("data:image/png;base64," + png.toBase64()), png},
        {QString("data:;base64," + png.toBase64()), png},
        {QString(png.toBase64()), std::nullopt},           // no comma
        {QString("data:image/png;base64,not*base64"), std::nullopt},
        {QJsonValue::Null, std::nullopt},
        {42, std::nullopt},
        {QJsonObject{{"png", QString(png.toBase64())}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // toString is empty for answers that are not strings, so the trace is blank for those
        // cases.
        SCOPED_TRACE(c.answer.toString().toStdString());
        EXPECT_EQ(CodesWeb::pngBytes(c.answer), c.bytes);
    }
}

}  // namespace
