// The codes page loaded for real in the web engine, against the local HTTPS
// service serving a stand-in for the service's QR module.
#include "app/Windows.h"
#include "platform/UserDefaults.h"
#include "rooms/CodesWeb.h"
#include "rooms/WebHost.h"
#include "rooms/WebView.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/Panels.h"
#include "support/Printers.h"
#include "support/QrModule.h"
#include "support/TempHome.h"
#include "support/TestService.h"
#include "support/WebViews.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPdfDocument>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <array>

namespace {

using WebViews::evaluate;
using WebViews::runUntil;
using WebViews::waitFor;

const RoomCode start{"Start page — choose how to follow", "https://h.example/org/acme/user/room.html?room=QX"};
const RoomCode text{"Text — the slide's words, large", "https://h.example/org/acme/user/slides.html?room=QX"};

struct CodesWebPage : ::testing::Test {
    explicit CodesWebPage(TestService::Identity identity = TestService::Identity::Usual) : service(identity) {
        if (identity == TestService::Identity::Usual) service.trust();
        UserDefaults::standard().set("server", service.host());
        UserDefaults::standard().set("org", "acme");
        service.answer("GET", QrModule::path, QrModule::answer());
        web.openURL = [this](const QUrl& url) { opened.append(url); };
        view().resize(800, 600);
        view().show();
    }
    WebView& view() { return *static_cast<WebView*>(web.view()); }
    // Clicks the element that the selector finds on the page.
    void click(const QString& selector) {
        evaluate(view(), "document.querySelector(\"" + selector + "\").click(); true");
    }
    bool drawn() { return waitFor(view(), "typeof window.vnPng === 'function'"); }

    TestService service;
    CodesWeb web;
    QList<QUrl> opened;
};

struct CodesWebStranger : CodesWebPage {
    CodesWebStranger() : CodesWebPage(TestService::Identity::Stranger) {}
};

TEST_F(CodesWebPage, DrawsTheCodesAndAnswersItsButtons) {
    int loads = 0;
    QObject::connect(&view(), &WebView::loadFinished, [&] { ++loads; });
    const QString heading = "Main hall </script> — acme";
    web.show({start, text}, heading, "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    EXPECT_EQ(service.requests("/vn/lib/vn-index.js").size(), 1);
    EXPECT_EQ(evaluate(view(), "document.getElementById('heading').textContent").toString(), heading);
    EXPECT_EQ(evaluate(view(), "[...document.querySelectorAll('.card h2')].map(h => h.textContent).join('|')"),
              start.title + "|" + text.title);
    EXPECT_EQ(evaluate(view(), "[...document.querySelectorAll('.qr canvas')].map(c => c.width).join(' ')"), "240 240");

    // The same codes, heading and server again keep the page as it is.
    web.show({start, text}, heading, "Veltrano Main hall");
    EXPECT_EQ(loads, 1);

    click(".card:nth-child(2) .acts button:nth-child(1)");  // "Copy link"
    ASSERT_TRUE(runUntil([&] { return !web.said().isEmpty(); }));
    EXPECT_EQ(web.said(), "Copied the link for “Text — the slide's words, large”");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text.url);

    click(".card:nth-child(1) a.url");
    ASSERT_TRUE(runUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.takeFirst(), QUrl(start.url));

    // Saved where the panel says, after it proposed the card's name.
    SavePanels panels;
    const QString chosen = TempHome::current().path() + "/chosen.png";
    panels.answers = {chosen, std::nullopt, TempHome::current().path() + "/no such folder/x.png"};
    const QStringList said = {"Saved chosen.png", "Saved chosen.png", "Could not save x.png"};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        click(".card:nth-child(1) .acts button:nth-child(2)");  // "Save…"
        ASSERT_TRUE(runUntil([&] { return panels.asked.size() == n + 1; })) << web.said().toStdString();
        EXPECT_EQ(panels.asked[n].proposedName, "Veltrano Main hall start QR.png");
        EXPECT_EQ(web.said(), said[n]) << "a cancelled panel says nothing";
    }
    EXPECT_EQ(QImage(chosen).size(), QSize(1024, 1024));

    // The picture opens from the user's own temporary folder.
    const QString runtime = TempHome::current().path() + "/run";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    click(".card:nth-child(2) .qr");
    const bool pictureOpened = runUntil([&] { return !opened.isEmpty(); });
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    ASSERT_TRUE(pictureOpened);
    const QString picture = runtime + "/Veltrano QR/Veltrano Main hall text QR.png";
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(picture));
    EXPECT_EQ(QImage(picture).size(), QSize(1024, 1024));
}

TEST_F(CodesWebPage, PrintsTheHeadingAndOneCardWithoutButtons) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    PrintPanels panels;
    panels.pdf = TempHome::current().path() + "/printed.pdf";
    bool printed = false;
    QObject::connect(&web, &CodesWeb::printed, [&](bool ok) { printed = ok; });

    click(".card:nth-child(2) .acts button:nth-child(3)");  // "Print…"
    ASSERT_TRUE(runUntil([&] { return printed; }));
    EXPECT_EQ(panels.shown, 1);
    EXPECT_EQ(evaluate(view(), "[...document.querySelectorAll('.card')].map(c => c.classList.contains('skip')).join()"),
              "true,false");
    QPdfDocument printout;
    ASSERT_EQ(printout.load(panels.pdf), QPdfDocument::Error::None);
    EXPECT_EQ(printout.pageCount(), 1);

    // The printout is made of pictures of the pages; the page as the engine
    // prints it, with the same marks, shows what they hold.
    const QString pdf = Files::write(TempHome::current().path() + "/as-printed.pdf",
                                     awaitValue(view().pdf(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                                                       QMarginsF()))));
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    QString words;
    for (int page = 0; page < document.pageCount(); ++page) words += document.getAllText(page).text();
    EXPECT_TRUE(words.contains("Main hall — acme"));
    EXPECT_TRUE(words.contains(text.title));
    EXPECT_TRUE(words.contains(text.url));
    EXPECT_FALSE(words.contains(start.title));
    EXPECT_FALSE(words.contains("Copy link"));
}

// Where the printed code (the stand-in's black square) lies across the page:
// the space left of it, its width and the space right of it, as fractions of
// the page's width. Nothing when the printout is not one page.
std::optional<std::array<double, 3>> codeAcross(const QString& pdf) {
    QPdfDocument printout;
    if (printout.load(pdf) != QPdfDocument::Error::None || printout.pageCount() != 1) return std::nullopt;
    const QImage page = printout.render(0, QSize(840, 1188)).convertToFormat(QImage::Format_ARGB32);
    int left = page.width(), right = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) == qRgb(0, 0, 0)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    const double width = page.width();
    return std::array<double, 3>{left / width, (right + 1 - left) / width, (width - 1 - right) / width};
}

// Each card alone prints whole on one page, centred across the paper and as
// large as laid out, whatever margins the panel leaves and whatever edges the
// printer cannot reach: a real printer refuses margins below its own.
TEST_F(CodesWebPage, EveryCardOfSeveralPrintsWholeOnOnePageCentredAcross) {
    const RoomCode third{"A third way in", "https://h.example/org/acme/user/x.html?room=QX"};
    web.show({start, text, third}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    struct Case {
        const char* name;
        int card;
        std::optional<QMarginsF> margins, minimum;  // millimetres: left, top, right, bottom
    };
    const QMarginsF uneven(40, 10, 5, 10);
    const QList<Case> cases = {
        {"the first card, margins far from even", 0, uneven, {}},
        {"the second card, margins far from even", 1, uneven, {}},
        {"the third card, margins far from even", 2, uneven, {}},
        {"even edges the printer cannot reach", 1, {}, QMarginsF(4.2, 4.2, 4.2, 4.2)},
        {"a wide left edge", 1, {}, uneven},
        {"a wide right edge", 2, {}, QMarginsF(3, 5, 25, 5)},
        {"a tall foot", 0, {}, QMarginsF(4.2, 4.2, 4.2, 60)},
    };
    PrintPanels panels;
    panels.pdf = TempHome::current().path() + "/printed.pdf";
    int printed = 0;
    QObject::connect(&web, &CodesWeb::printed, [&](bool ok) { printed += ok; });
    const QStringList titles{start.title, text.title, third.title};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(panels.pdf);
        panels.margins = c.margins;
        panels.minimum = c.minimum;
        const int before = printed;
        click(".card:nth-child(" + QString::number(c.card + 1) + ") .acts button:nth-child(3)");  // "Print…"
        ASSERT_TRUE(runUntil([&] { return printed == before + 1; }));
        QStringList shown = titles;
        for (int card = 0; card < shown.size(); ++card) {
            if (card != c.card) shown[card] = "-";
        }
        EXPECT_EQ(evaluate(view(), "[...document.querySelectorAll('.card')].map(c => c.classList.contains('skip') ? "
                                   "'-' : c.querySelector('h2').textContent).join('|')"),
                  shown.join('|'));
        const auto across = codeAcross(panels.pdf);
        ASSERT_TRUE(across);
        const auto [left, width, right] = *across;
        EXPECT_NEAR(left, right, 0.01);
        // Laid out to the printable width: 120 of the page's 794 CSS pixels.
        EXPECT_NEAR(width, 120.0 / 794, 0.004);
    }
}

// The page goes with the window that showed it, and the web helper with it,
// taking all the web engine held; the next showing loads the page anew.
TEST_F(CodesWebPage, ThePageGoesWithItsWindowAndComesBackAtTheNextShowing) {
    auto content = [this] {
        auto* box = new QWidget;
        (new QVBoxLayout(box))->addWidget(web.view());
        return box;
    };
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        Windows::show("codes", "Codes", content);
        web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
        ASSERT_TRUE(drawn());
        const qint64 helper = WebHost::pid();
        ASSERT_TRUE(WebViews::runs(helper));
        Windows::close("codes");
        EXPECT_TRUE(runUntil([&] { return !WebViews::runs(helper); }, 30'000));
    }
    EXPECT_EQ(service.requests(QrModule::path).size(), 2);
}

TEST_F(CodesWebPage, APictureThatCannotBeWrittenIsSaidAndNotOpened) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    // Where the pictures' folder should be, a file stands.
    const QString runtime = TempHome::current().path() + "/run";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile blocking(runtime + "/Veltrano QR");
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    blocking.close();
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    click(".card:nth-child(1) .qr");
    const bool said = runUntil([&] { return !web.said().isEmpty(); });
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    ASSERT_TRUE(said);
    EXPECT_EQ(web.said(), "The picture could not be made");
    EXPECT_TRUE(opened.isEmpty());
}

// A page elsewhere would get the channel and could post as the codes page does.
// What a script does leaves the page where it is and opens nothing; a link the
// user follows opens in the browser.
TEST_F(CodesWebPage, StaysOnItsPageAndSendsTheUsersLinksToTheBrowser) {
    service.answer("GET", "/elsewhere",
                   TestService::Answer{200, {{"Content-Type", "text/html"}},
                                       "<script>window.vnReady.then(vn => vn.post({do: 'copy', i: 0}))</script>", {}});
    const QString heading = "Main hall — acme";
    web.show({start, text}, heading, "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    const QUrl elsewhere("https://" + service.host() + "/elsewhere");

    evaluate(view(), "location.href = '/elsewhere'; true");
    evaluate(view(), "const a = document.createElement('a'); a.id = 'away'; a.href = '/elsewhere'; "
                     "a.textContent = 'Elsewhere'; document.body.prepend(a); a.click(); true");
    ASSERT_TRUE(WebViews::clickAsUser(view(), "#away"));
    ASSERT_TRUE(runUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{elsewhere}) << "the user's click alone";
    EXPECT_EQ(evaluate(view(), "document.getElementById('heading').textContent").toString(), heading);
    EXPECT_TRUE(evaluate(view(), "typeof window.vnPng === 'function'").toBool());
    EXPECT_TRUE(service.requests("/elsewhere").isEmpty());
    EXPECT_EQ(web.said(), "");
}

TEST_F(CodesWebStranger, AServerTheProgramDoesNotTrustDrawsNoCodes) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(waitFor(view(), "document.querySelector('.problem') !== null && "
                                "document.querySelector('.problem').textContent.includes('online')"));
    EXPECT_EQ(evaluate(view(), "document.getElementById('row').textContent"),
              "The codes could not be drawn — is this computer online?");
    EXPECT_TRUE(service.requests("/vn/lib/vn-index.js").isEmpty());

    web.didReceive(QJsonObject{{"do", "save"}, {"i", 0}});
    ASSERT_TRUE(runUntil([&] { return !web.said().isEmpty(); }));
    EXPECT_EQ(web.said(), "The picture could not be made — is this computer online?");
}

}  // namespace
