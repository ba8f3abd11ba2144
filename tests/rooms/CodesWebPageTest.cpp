// The codes page loaded for real in the web engine, against the local HTTPS
// service serving a stand-in for the service's QR module.
#include "app/Alert.h"
#include "app/Windows.h"
#include "platform/UserDefaults.h"
#include "rooms/CodesWeb.h"
#include "rooms/WebHost.h"
#include "rooms/WebView.h"
#include "service/Network.h"
#include "service/Tls.h"
#include "support/Alerts.h"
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
#include <QLabel>
#include <QPdfDocument>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include <signal.h>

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
    // The line the view says in place of its page, while it says one.
    QLabel* notShown() {
        for (QLabel* label : view().findChildren<QLabel*>()) {
            if (label->isVisible()) return label;
        }
        return nullptr;
    }

    TestService service;
    CodesWeb web;
    QList<QUrl> opened;
};

// The web helper's process ends at once, as one killed or crashed does.
void killTheHelper() {
    const qint64 helper = WebHost::pid();
    ASSERT_TRUE(WebViews::runs(helper));
    ::kill(pid_t(helper), SIGKILL);
}

// A script's answer, awaited without waiting: it is there once given.
std::shared_ptr<std::optional<std::optional<QJsonValue>>> answerOf(WebView& view, const QString& expression) {
    auto answer = std::make_shared<std::optional<std::optional<QJsonValue>>>();
    [](QPointer<WebView> view, QString expression,
       std::shared_ptr<std::optional<std::optional<QJsonValue>>> answer) -> QCoro::Task<> {
        if (view) *answer = co_await view->evaluate(expression);
    }(&view, expression, answer);
    return answer;
}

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
        EXPECT_TRUE(runUntil([&] { return !WebViews::runs(helper); }, 30'000 * slowdown));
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

// Why no code was drawn, and why no picture can be made: the page says which.
TEST(CodesWebUndrawn, TheLineSaysWhyThePageDrewNoCodes) {
    struct Case {
        const char* what;
        std::optional<TestService::Identity> identity;  // nothing: no service answers
        QString why;
    };
    const QList<Case> cases = {
        {"a service whose certificate the program does not trust", TestService::Identity::Stranger,
         "this computer does not trust the certificate of %HOST%"},
        {"no service at that address", std::nullopt, "is this computer online?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<TestService> service;
        if (c.identity) service.emplace(*c.identity);
        const QString host = service ? service->host() : "127.0.0.1:" + QString::number(TestService::closedPort());
        UserDefaults::standard().set("server", host);
        UserDefaults::standard().set("org", "acme");
        CodesWeb web;
        auto& view = *static_cast<WebView*>(web.view());
        view.resize(800, 600);
        view.show();
        web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
        const QString why = QString(c.why).replace("%HOST%", host);
        ASSERT_TRUE(runUntil([&] { return web.drawFailed(); }));
        EXPECT_TRUE(waitFor(view, "document.getElementById('row').textContent === " +
                                      QJsonDocument(QJsonArray{"The codes could not be drawn — " + why})
                                          .toJson(QJsonDocument::Compact)
                                          .mid(1)
                                          .chopped(1)))
            << evaluate(view, "document.getElementById('row').textContent").toString().toStdString();
        if (service) {
            EXPECT_TRUE(service->requests("/vn/lib/vn-index.js").isEmpty());
        }

        web.didReceive(QJsonObject{{"do", "save"}, {"i", 0}});
        ASSERT_TRUE(runUntil([&] { return !web.said().isEmpty(); }));
        EXPECT_EQ(web.said(), "The picture could not be made — " + why);
    }
}

// The authority of a service trusted only through the link its subject's hash
// names, in a folder OpenSSL reads: the program's own calls and its pages
// trust it alike.
TEST(CodesWebCertified, AnAuthorityTrustedOnlyThroughItsHashedLinkServesTheCallsAndThePage) {
    qputenv("SSL_CERT_DIR", QFile::encodeName(TestService::authorities()));
    const auto restore = qScopeGuard([] { qunsetenv("SSL_CERT_DIR"); });
    Tls::install();
    TestService service(TestService::Identity::Certified);
    UserDefaults::standard().set("server", service.host());
    UserDefaults::standard().set("org", "acme");
    service.answer("POST", "/svc/auth/auth/login", TestService::Answer{302, {{"Set-Cookie", "vn-session=s1"}}, {}, {}});
    service.answer("GET", QrModule::path, QrModule::answer());

    Network net;
    EXPECT_EQ(QCoro::waitFor(net.signIn("a@b.org", "pw")), std::nullopt);

    CodesWeb web;
    auto& view = *static_cast<WebView*>(web.view());
    view.resize(800, 600);
    view.show();
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    EXPECT_TRUE(waitFor(view, "typeof window.vnPng === 'function'"))
        << evaluate(view, "document.getElementById('row').textContent").toString().toStdString();
    EXPECT_EQ(service.requests("/vn/lib/vn-index.js").size(), 1);
}

// A helper that dies answers what its views awaited with nothing at once, and
// a new one shows the page again: also the second time.
TEST_F(CodesWebPage, AHelperThatDiesIsReplacedAndThePageComesBack) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    QList<qint64> helpers{WebHost::pid()};
    for (int kill = 1; kill <= 2; ++kill) {
        SCOPED_TRACE(kill);
        const auto never = answerOf(view(), "new Promise(() => {})");
        ASSERT_TRUE(waitFor(view(), "true"));  // the helper has it
        EXPECT_FALSE(never->has_value());
        killTheHelper();
        ASSERT_TRUE(runUntil([&] { return never->has_value(); }));
        EXPECT_EQ(**never, std::nullopt);
        ASSERT_TRUE(drawn());
        EXPECT_FALSE(helpers.contains(WebHost::pid()));
        helpers.append(WebHost::pid());
    }
    EXPECT_EQ(service.requests(QrModule::path).size(), 3);
}

// A save or a print under way when the helper dies ends, and says so; the
// next one works in the new helper.
TEST_F(CodesWebPage, ASaveOrPrintUnderWayWhenTheHelperDiesEndsAndTheNextWorks) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    SavePanels saves;
    PrintPanels prints;
    prints.pdf = TempHome::current().path() + "/printed.pdf";
    QList<bool> printed;
    QObject::connect(&web, &CodesWeb::printed, [&](bool ok) { printed.append(ok); });

    // The picture the save waits for never comes, until the helper dies.
    evaluate(view(), "window.vnPng = async () => { window.asked = true; return new Promise(() => {}); }; true");
    click(".card:nth-child(1) .acts button:nth-child(2)");  // "Save…"
    ASSERT_TRUE(waitFor(view(), "window.asked === true"));
    killTheHelper();
    ASSERT_TRUE(runUntil([&] { return !web.said().isEmpty(); }));
    EXPECT_EQ(web.said(), "The picture could not be made — is this computer online?");
    EXPECT_TRUE(saves.asked.isEmpty());
    ASSERT_TRUE(drawn());

    // The helper dies while the print panel is up: the page it marked is gone.
    prints.onShow = [] { killTheHelper(); };
    click(".card:nth-child(2) .acts button:nth-child(3)");  // "Print…"
    ASSERT_TRUE(runUntil([&] { return printed.size() == 1; }));
    EXPECT_EQ(printed, QList<bool>{false});
    EXPECT_EQ(web.said(), "Could not print the code for “Text — the slide's words, large”");
    ASSERT_TRUE(drawn());

    prints.onShow = nullptr;
    click(".card:nth-child(2) .acts button:nth-child(3)");
    ASSERT_TRUE(runUntil([&] { return printed.size() == 2; }));
    EXPECT_EQ(printed.last(), true);
    saves.answers = {TempHome::current().path() + "/saved.png"};
    click(".card:nth-child(1) .acts button:nth-child(2)");
    ASSERT_TRUE(runUntil([&] { return web.said() == "Saved saved.png"; })) << web.said().toStdString();
}

// Only when no helper can start does the window say the page could not be
// shown; a view opened later tries again, and the page comes back.
TEST_F(CodesWebPage, WhenNoHelperCanStartTheWindowSaysSo) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    const auto line = [this] { return notShown(); };
    EXPECT_EQ(line(), nullptr);

    WebHost::setPathForTesting(TempHome::current().path() + "/no such program");
    killTheHelper();
    ASSERT_TRUE(runUntil([&] { return line() != nullptr; }));
    EXPECT_EQ(line()->text(), "The page could not be shown");
    // No socket stays behind, of a helper that never came.
    const auto sockets = [] { return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList(QDir::System); };
    EXPECT_TRUE(runUntil([&] { return sockets().isEmpty(); })) << sockets().join(' ').toStdString();

    WebHost::setPathForTesting(ORVANE_PROGRAM);
    WebView another;
    ASSERT_TRUE(drawn());
    EXPECT_EQ(line(), nullptr);
    EXPECT_EQ(sockets(), QStringList{});
}

// Once the helpers gave up, a call is answered with nothing at once, as at a
// helper's death, and a print under way ends and says so. A call, or the
// window shown again, tries a helper again: the page comes back, and its
// save, print and picture work again, one save or print at a time as before.
TEST_F(CodesWebPage, AfterTheHelpersGaveUpTheWindowComesBackWhole) {
    struct Case {
        const char* what;
        std::function<void()> again;
    };
    const QList<Case> cases = {
        {"a call of the view's",
         [this] {
             const auto answer = answerOf(view(), "true");
             ASSERT_TRUE(answer->has_value()) << "answered at once";
             EXPECT_EQ(**answer, std::nullopt);
         }},
        {"a save asked of the window",
         [this] {
             web.didReceive(QJsonObject{{"do", "save"}, {"i", 0}});
             EXPECT_EQ(web.said(), "The picture could not be made — is this computer online?") << "at once";
         }},
        {"the window shown again",
         [this] {
             view().hide();
             view().show();
         }},
    };
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    SavePanels saves;
    PrintPanels prints;
    QList<bool> printed;
    QObject::connect(&web, &CodesWeb::printed, [&](bool ok) { printed.append(ok); });
    const QString folder = TempHome::current().path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(drawn());
        // The helpers give up while the print panel is up.
        prints.pdf = folder + "/printed.pdf";
        prints.onShow = [this] {
            WebHost::setPathForTesting(TempHome::current().path() + "/no such program");
            killTheHelper();
            ASSERT_TRUE(runUntil([&] { return notShown() != nullptr; }));
        };
        const qsizetype before = printed.size();
        click(".card:nth-child(2) .acts button:nth-child(3)");  // "Print…"
        ASSERT_TRUE(runUntil([&] { return printed.size() == before + 1; }));
        EXPECT_EQ(printed.last(), false);
        EXPECT_EQ(web.said(), "Could not print the code for “Text — the slide's words, large”");
        EXPECT_EQ(notShown()->text(), "The page could not be shown");

        prints.onShow = nullptr;
        WebHost::setPathForTesting(ORVANE_PROGRAM);
        c.again();
        ASSERT_TRUE(drawn());
        EXPECT_EQ(notShown(), nullptr);

        saves.answers = {folder + "/saved.png"};
        click(".card:nth-child(1) .acts button:nth-child(2)");  // "Save…"
        ASSERT_TRUE(runUntil([&] { return web.said() == "Saved saved.png"; })) << web.said().toStdString();
        EXPECT_EQ(QImage(folder + "/saved.png").size(), QSize(1024, 1024));
        QFile::remove(folder + "/saved.png");
        click(".card:nth-child(2) .acts button:nth-child(3)");
        ASSERT_TRUE(runUntil([&] { return printed.size() == before + 2; }));
        EXPECT_EQ(printed.last(), true);
        opened.clear();
        click(".card:nth-child(1) .qr");  // the picture
        ASSERT_TRUE(runUntil([&] { return !opened.isEmpty(); }));
        EXPECT_EQ(QImage(opened.first().toLocalFile()).size(), QSize(1024, 1024));
    }
}

// While a panel of the program's is up, the page takes no click: neither a
// second print or save, nor anything else; what the page sent before the
// panel held it is not taken either.
TEST_F(CodesWebPage, WhileAPanelIsUpThePageTakesNoClick) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    // The page notes every press it takes; a line above the codes to press last.
    evaluate(view(), "window.pressed = []; document.addEventListener('mousedown', "
                     "e => pressed.push(e.target.textContent), true); "
                     "const last = document.createElement('div'); last.id = 'last'; last.textContent = 'last'; "
                     "document.body.prepend(last); true");
    SavePanels saves;
    PrintPanels prints;
    prints.pdf = TempHome::current().path() + "/printed.pdf";
    Alerts alerts;
    const auto clickAway = [this] {
        EXPECT_TRUE(WebViews::clickAsUser(view(), ".card:nth-child(1) .acts button:nth-child(3)"));  // "Print…"
        EXPECT_TRUE(WebViews::clickAsUser(view(), ".card:nth-child(1) .acts button:nth-child(2)"));  // "Save…"
        for (const char* action : {"print", "save"})
            view().take(QJsonObject{{"posted", QJsonObject{{"do", action}, {"i", 0}}}});
    };
    prints.onShow = clickAway;
    saves.onShow = clickAway;
    alerts.onShow = [&](const Alert::Request&) { clickAway(); };
    int printsEnded = 0;
    QObject::connect(&web, &CodesWeb::printed, [&](bool) { ++printsEnded; });
    struct Case {
        const char* what;
        std::function<void()> up;
        QString pressedFirst;  // the press that brought the panel up
        int prints, saves;     // panels shown
    };
    const QList<Case> cases = {
        {"the print panel", [this] { EXPECT_TRUE(WebViews::clickAsUser(view(), ".card:nth-child(2) .acts button:nth-child(3)")); },
         "Print…", 1, 0},
        {"the save panel", [this] { EXPECT_TRUE(WebViews::clickAsUser(view(), ".card:nth-child(2) .acts button:nth-child(2)")); },
         "Save…", 0, 1},
        {"an alert", [] { Alert::run({.message = "An alert"}); }, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        evaluate(view(), "window.pressed = []; true");
        const int printsBefore = prints.shown;
        const qsizetype savesBefore = saves.asked.size(), alertsBefore = alerts.asked.size();
        c.up();
        ASSERT_TRUE(runUntil([&] {
            return prints.shown + saves.asked.size() + alerts.asked.size() > printsBefore + savesBefore + alertsBefore;
        }));
        runUntil([&] { return false; }, 500 * slowdown);  // a second panel would come now
        ASSERT_TRUE(WebViews::clickAsUser(view(), "#last"));
        ASSERT_TRUE(waitFor(view(), "pressed.includes('last')"));
        EXPECT_EQ(evaluate(view(), "pressed.join('|')").toString(),
                  c.pressedFirst.isEmpty() ? "last" : c.pressedFirst + "|last");
        EXPECT_EQ(prints.shown - printsBefore, c.prints);
        EXPECT_EQ(saves.asked.size() - savesBefore, c.saves);
        // A print goes on once its panel is gone, and the next case's click
        // would find it under way: one runs at a time.
        ASSERT_TRUE(runUntil([&] { return printsEnded == prints.shown; }));
    }
}

// A save or print under way keeps a second one from starting, from the click
// on: the page still takes clicks while the picture for the save is made.
TEST_F(CodesWebPage, OneSaveOrPrintAtATime) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    SavePanels saves;
    PrintPanels prints;
    prints.pdf = TempHome::current().path() + "/printed.pdf";
    // The picture the save waits for comes when the test lets it.
    evaluate(view(), "window.vnPng = () => new Promise(done => { window.letGo = () => done('data:image/png;base64,"
                     "iVBORw0KGgo='); }); true");
    click(".card:nth-child(1) .acts button:nth-child(2)");  // "Save…"
    ASSERT_TRUE(waitFor(view(), "typeof window.letGo === 'function'"));
    click(".card:nth-child(2) .acts button:nth-child(3)");  // "Print…"
    click(".card:nth-child(2) .acts button:nth-child(2)");  // "Save…"
    // While the save's panel is up, a message that came before it.
    saves.onShow = [this] { web.didReceive(QJsonObject{{"do", "print"}, {"i", 1}}); };
    evaluate(view(), "window.letGo(); true");
    ASSERT_TRUE(runUntil([&] { return saves.asked.size() == 1; }));
    runUntil([&] { return false; }, 500 * slowdown);  // a second panel would come now
    EXPECT_EQ(saves.asked.size(), 1);
    EXPECT_EQ(prints.shown, 0);

    // Over, the next one starts.
    bool printed = false;
    QObject::connect(&web, &CodesWeb::printed, [&](bool ok) { printed = ok; });
    click(".card:nth-child(2) .acts button:nth-child(3)");
    ASSERT_TRUE(runUntil([&] { return printed; }));
    EXPECT_EQ(prints.shown, 1);
}

// A print that fails says so in the status line; a cancelled one says nothing.
TEST_F(CodesWebPage, APrintThatFailsSaysSo) {
    web.show({start, text}, "Main hall — acme", "Veltrano Main hall");
    ASSERT_TRUE(drawn());
    struct Case {
        const char* what;
        QString pdf;  // where the printer writes; empty: the panel is cancelled
        std::optional<bool> printed;
        QString said;
    };
    const QList<Case> cases = {
        {"a printer that cannot print", TempHome::current().path() + "/no such folder/printed.pdf", false,
         "Could not print the code for “Text — the slide's words, large”"},
        {"cancelled", "", std::nullopt, ""},
        {"printed", TempHome::current().path() + "/printed.pdf", true, ""},
    };
    PrintPanels panels;
    std::optional<bool> printed;
    QObject::connect(&web, &CodesWeb::printed, [&](bool ok) { printed = ok; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web.didReceive(QJsonObject{{"do", "copy"}, {"i", 0}});  // a line to be replaced
        const QString before = web.said();
        printed.reset();
        panels.pdf = c.pdf;
        const int shown = panels.shown;
        click(".card:nth-child(2) .acts button:nth-child(3)");  // "Print…"
        ASSERT_TRUE(runUntil([&] { return panels.shown == shown + 1 && (printed || !c.printed); }));
        runUntil([&] { return printed.has_value(); }, (c.printed ? 10'000 : 300) * slowdown);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(web.said(), c.said.isEmpty() ? before : c.said);
    }
}

}  // namespace
