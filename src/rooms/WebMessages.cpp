#include "rooms/WebMessages.h"

#include "service/Tls.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

// One script waiting for its answer; it lives in the frame of evaluate().
struct WebMessages::Wait {
    std::optional<QJsonValue> value;
    std::coroutine_handle<> handle;
    bool done = false;
};

namespace {

// Awaits a Wait. It only points at it: the compiler may copy an awaiter.
struct Answer {
    WebMessages::Wait* wait;

    bool await_ready() const noexcept { return wait->done; }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept { wait->handle = awaiting; }
    std::optional<QJsonValue> await_resume() { return std::move(wait->value); }
};

// Qt's own client of the web channel, and the connection every document makes.
// A web link followed asks for a window of its own, which the engine says was
// asked for by the user, or by a script alone (a click a script makes).
QString channelScript() {
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    client.open(QIODevice::ReadOnly);
    return QString::fromUtf8(client.readAll()) + QStringLiteral(R"(
window.vnReady = new Promise(ready => new QWebChannel(qt.webChannelTransport, channel => {
  window.vn = channel.objects.vn;
  ready(window.vn);
}));
window.addEventListener('click', event => {
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (link && /^https?:$/.test(link.protocol)) link.target = '_blank';
}, true);
)");
}

// 128 random bits from the system's source.
QString newTicket() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

bool isWeb(const QUrl& url) { return url.scheme() == u"https" || url.scheme() == u"http"; }

}  // namespace

void WeakMessages::post(const QJsonValue& body) {
    if (target) Q_EMIT target->posted(body);
}

void WeakMessages::answer(const QString& ticket, bool ok, const QJsonValue& value) {
    if (target) target->settle(ticket, ok ? std::optional<QJsonValue>(value) : std::nullopt);
}

WebMessages::WebMessages(QWebEngineView* view) : QObject(view), view(view) {
    QWebEnginePage* page = view->page();
    QWebEngineScript script;
    script.setName(QStringLiteral("vn"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(channelScript());
    page->scripts().insert(script);

    auto* channel = new QWebChannel(this);
    auto* messages = new WeakMessages(this);
    messages->setParent(channel);  // registering does not own it
    channel->registerObject(QStringLiteral("vn"), messages);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);

    // Only the program loads pages here, and its loads are the only typed ones:
    // a link, a script, a form or a redirect never takes the view elsewhere. The
    // engine reports a script's navigation as a link clicked: none of them goes
    // to the browser.
    connect(page, &QWebEnginePage::navigationRequested, this, [this](QWebEngineNavigationRequest& request) {
        if (!request.isMainFrame()) {
            request.accept();
            return;
        }
        if (request.navigationType() == QWebEngineNavigationRequest::TypedNavigation) {
            request.accept();
            failAll();  // the document that goes takes its scripts with it
            return;
        }
        request.reject();
    });
    // No window is ever opened for a page; a web link the user followed for
    // one goes to the browser.
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        if (request.isUserInitiated() && isWeb(request.requestedUrl())) Q_EMIT leaving(request.requestedUrl());
    });

    // The engine keeps a trust store of its own; the program's trust decides
    // about what it refuses, with verification as strict as its own requests.
    connect(page, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& refused) {
        QWebEngineCertificateError error = refused;
        if (error.isOverridable() && Tls::trusts(error.certificateChain(), error.url().host())) {
            error.acceptCertificate();
            return;
        }
        error.rejectCertificate();
        Q_EMIT untrusted(error.url());
    });
}

// Scripts still awaited get no answer: their page goes with the view.
WebMessages::~WebMessages() { failAll(); }

QCoro::Task<std::optional<QJsonValue>> WebMessages::evaluate(QString expression) {
    const QString ticket = newTicket();
    Wait wait;
    waiting[ticket] = &wait;
    // The script itself only starts the work and says so; the value comes later
    // through the channel.
    const QString script = "(() => { window.vnReady.then(async vn => { let value = null, ok = false; "
                           "try { value = await (" +
                           expression + "); ok = true; } catch (e) {} vn.answer('" + ticket +
                           "', ok, value === undefined ? null : value); }); return true; })()";
    QPointer<WebMessages> self(this);
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [self, ticket](const QVariant& started) {
        const bool running = started.typeId() == QMetaType::Bool && started.toBool();
        if (self && !running) self->settle(ticket, std::nullopt);
    });
    Answer answer{&wait};
    std::optional<QJsonValue> value = co_await answer;
    co_return value;
}

void WebMessages::settle(const QString& ticket, std::optional<QJsonValue> value) {
    const auto found = waiting.find(ticket);
    if (found == waiting.end()) return;
    Wait* wait = found->second;
    waiting.erase(found);
    wait->value = std::move(value);
    wait->done = true;
    if (wait->handle) wait->handle.resume();
}

void WebMessages::failAll() {
    QStringList tickets;
    for (const auto& [ticket, wait] : waiting) tickets.append(ticket);
    for (const QString& ticket : tickets) settle(ticket, std::nullopt);
}
