#include "watcher/Watcher.h"

#include "pictures/Pictures.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "presenters/Presenter.h"
#include "service/Private.h"

#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

std::optional<QString> stringAt(const QJsonObject& answer, const QString& key) {
    QJsonValue value = answer.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// A JSON number that is a whole number, as the service sends counts.
std::optional<qint64> integerAt(const QJsonObject& answer, const QString& key) {
    QJsonValue value = answer.value(key);
    if (!value.isDouble()) return std::nullopt;
    double number = value.toDouble();
    if (number != std::floor(number) || std::abs(number) > 9.0e15) return std::nullopt;
    return qint64(number);
}

bool isCue(const QJsonObject& answer) { return answer.value("mode") == QJsonValue("cue"); }

}  // namespace

bool Watcher::isUnknown(const QJsonObject& answer) { return answer.value("known") == QJsonValue(false); }

QString Watcher::withoutRetry(const QString& message) {
    return message.endsWith(keepTrying) ? message.chopped(keepTrying.size()) : message;
}

// A failed call is missed when its fault passes and the place it went to is
// still the place: the line then names the fault, and the caller owes the call.
// Otherwise the service refused it for good, and the line promises nothing.
bool Watcher::isMissed(const ScriptError& failure, quint64 sentTo) {
    if (!failure.passing || sentTo != place) return false;
    missMessage = failure.message;
    setProblem(failure.message);
    return true;
}

// Every awaited result goes into a named variable: GCC 12 mishandles the
// temporaries of awaits whose results are dropped or stand in branches.

QCoro::Task<Watcher::Sent> Watcher::sendSlide(Show show, Slide slide) {
    QJsonObject body = slide.json();
    body.insert("app", show.app);
    body.insert("title", show.title);
    body.insert("index", show.index);

    const quint64 sentTo = place;
    Result<QJsonObject> sent = co_await net.send(QStringLiteral("slide"), body);
    if (!sent && isMissed(sent.error(), sentTo)) co_return Sent{std::nullopt, true};
    if (Owed* owing = owedOf(show.app, show.title)) owing->show.reset();
    if (!sent) {
        setProblem(withoutRetry(sent.error().message));
        co_return Sent{};
    }
    const QJsonObject& answer = sent.value();
    took(true);
    if (auto pack = stringAt(answer, "pack")) {
        setPack(pack);
        setPackTitle(show.title);
    }
    if (auto limit = integerAt(answer, "demoLimit")) {
        setStatus("Demo — only the first " + QString::number(*limit) + " slides are shown; this is slide " +
                  QString::number(show.index + 1));
    }
    sendPictures(answer, show.app, show.title);
    co_return Sent{answer, false};
}

QCoro::Task<Watcher::Sent> Watcher::sendDeck(QString app, QString title, QList<Slide> slides) {
    const QString key = deckKey(app, title);
    decksSent[key] = DeckSeen{Clock::steady(), slides};

    // Complete the deck with the page and picture ids known for it.
    QList<Slide> completed = slides;
    const auto pages = pageIDs.find(key);
    const auto figures = figIDs.find(key);
    for (int n = 1; n <= int(completed.size()); ++n) {
        Slide& slide = completed[n - 1];
        slide.page.reset();
        if (pages != pageIDs.end()) {
            if (auto found = pages->second.find(n); found != pages->second.end()) slide.page = found->second;
        }
        if (figures != figIDs.end()) {
            if (auto found = figures->second.find(n); found != figures->second.end()) slide.images = found->second;
        }
    }

    // The same deck accepted less than ten seconds ago is not sent again.
    if (auto last = lastDeckSent.find(key);
        last != lastDeckSent.end() && last->second.slides == completed && Clock::steady() - last->second.at < 10.0) {
        if (Owed* owing = owedOf(app, title)) owing->deck.reset();
        took(false);
        co_return Sent{last->second.answer, false};
    }

    QJsonArray wireSlides;
    for (const Slide& slide : completed) wireSlides.append(slide.json());
    QJsonObject body{{"app", app}, {"title", title}, {"slides", wireSlides}};

    const quint64 sentTo = place;
    Result<QJsonObject> sent = co_await net.send(QStringLiteral("deck"), body);
    if (!sent && isMissed(sent.error(), sentTo)) co_return Sent{std::nullopt, true};
    if (Owed* owing = owedOf(app, title)) owing->deck.reset();
    if (!sent) {
        setProblem(withoutRetry(sent.error().message));
        co_return Sent{};
    }
    const QJsonObject& answer = sent.value();
    took(true);
    setReady(true);
    lastDeckSent[key] = DeckAccepted{Clock::steady(), completed, answer};
    if (auto pack = stringAt(answer, "pack")) {
        setPack(pack);
        setPackTitle(title);
    }
    sendPictures(answer, app, title);
    makePages(app, title, slides);
    co_return Sent{answer, false};
}

QCoro::Task<Watcher::Sent> Watcher::sendEnd(QString app, QString title) {
    const QJsonObject body{{"app", app}, {"title", title}};
    const quint64 sentTo = place;
    Result<QJsonObject> ended = co_await net.send(QStringLiteral("end"), body);
    if (!ended && isMissed(ended.error(), sentTo)) co_return Sent{std::nullopt, true};
    if (Owed* owing = owedOf(app, title)) owing->ended = false;
    // A refused end shows nothing.
    if (!ended) co_return Sent{};
    took(false);
    co_return Sent{ended.value(), false};
}

// While a show owes anything, its jobs only add their change to what it owes
// and catch it up, in order. Otherwise they send their calls, and what the
// service misses is owed. A job stops once the place has changed.

QCoro::Task<> Watcher::endJob(QString app, QString title) {
    if (owes(app, title)) {
        oweEnd(app, title);
        co_await catchUpShow(app, title);
        co_return;
    }
    const Sent sent = co_await sendEnd(app, title);
    if (sent.missed) oweEnd(app, title);
}

QCoro::Task<> Watcher::newShowJob(Show show, Slide slide, Presenter* presenter, QList<Slide> ownSlides) {
    const quint64 startedIn = place;
    if (owes(show.app, show.title)) {
        oweSlide(show, slide, presenter, ownSlides);
        QList<Slide> deck = co_await deckOf(presenter, show.title, ownSlides);
        if (place != startedIn) co_return;
        oweDeck(show.app, show.title, deck);
        co_await catchUpShow(show.app, show.title);
        co_return;
    }
    const Sent first = co_await sendSlide(show, slide);
    if (place != startedIn) co_return;
    if (first.missed) oweSlide(show, slide, presenter, ownSlides);
    const bool cue = first.answer && isCue(*first.answer);
    [[maybe_unused]] const bool handed = co_await sendDeckThenSlide(show, slide, presenter, ownSlides, !cue);
}

QCoro::Task<> Watcher::newSlideJob(Show show, Slide slide, Presenter* presenter, QList<Slide> ownSlides) {
    if (owes(show.app, show.title)) {
        oweSlide(show, slide, presenter, ownSlides);
        co_await catchUpShow(show.app, show.title);
        co_return;
    }
    const quint64 startedIn = place;
    const Sent sent = co_await sendSlide(show, slide);
    if (sent.missed) oweSlide(show, slide, presenter, ownSlides);
    if (place != startedIn || !sent.answer || !isUnknown(*sent.answer)) co_return;
    [[maybe_unused]] const bool handed = co_await sendDeckThenSlide(show, slide, presenter, ownSlides, true);
}

QCoro::Task<bool> Watcher::sendDeckThenSlide(Show show, Slide slide, Presenter* presenter, QList<Slide> ownSlides,
                                             bool thenSlide) {
    const quint64 startedIn = place;
    QList<Slide> deck = co_await deckOf(presenter, show.title, ownSlides);
    if (place != startedIn) co_return false;
    const Sent deckSent = co_await sendDeck(show.app, show.title, deck);
    if (place != startedIn) co_return false;
    if (deckSent.missed) oweDeck(show.app, show.title, deck);
    if (!thenSlide) co_return !deckSent.missed;
    const Sent again = co_await sendSlide(show, slide);
    if (place != startedIn) co_return false;
    // The slide that follows a deck follows it again when the deck is caught up.
    if (again.missed || deckSent.missed) oweSlide(show, slide, presenter, ownSlides);
    co_return !again.missed && !deckSent.missed;
}

// A deck on its own, its answer not looked at: pictures or page pictures found.
QCoro::Task<> Watcher::deckJob(QString app, QString title, QList<Slide> slides) {
    if (owes(app, title)) {
        oweDeck(app, title, slides);
        co_await catchUpShow(app, title);
        co_return;
    }
    const Sent sent = co_await sendDeck(app, title, slides);
    if (sent.missed) oweDeck(app, title, slides);
}

void Watcher::sendPictures(const QJsonObject& answer, const QString& app, const QString& title) {
    const QJsonValue wanted = answer.value("wantImages");
    if (!wanted.isArray()) return;
    const QJsonArray ids = wanted.toArray();
    if (!std::all_of(ids.begin(), ids.end(), [](const QJsonValue& id) { return id.isString(); })) return;

    QStringList fresh;
    for (const QJsonValue& id : ids) {
        if (!picturesAsked.contains(id.toString())) fresh.append(id.toString());
    }
    if (fresh.isEmpty()) return;
    for (const QString& id : fresh) picturesAsked.insert(id);

    pictureQueue.enqueue([this, fresh, app, title] { return uploadPass(fresh, app, title); });
}

QCoro::Task<> Watcher::uploadPass(QStringList fresh, QString app, QString title) {
    for (const QString& id : fresh) co_await uploadPicture(id, app, title);
    for (const QString& id : fresh) picturesAsked.remove(id);
}

QCoro::Task<> Watcher::uploadPicture(QString id, QString app, QString title) {
    std::optional<PictureSource> source = Pictures::source(id);
    if (!source) co_return;
    QFuture<std::optional<QByteArray>> conversion =
        Background::run([source = *source] { return Pictures::jpeg(source, 1024); });
    std::optional<QByteArray> jpeg = co_await conversion;
    if (!jpeg) {
        Private::noteError("picture " + id.left(8) + " could not be read");
        co_return;
    }
    const QJsonObject body{{"app", app},
                           {"title", title},
                           {"id", id},
                           {"type", "image/jpeg"},
                           {"column", source->column},
                           {"data", QString::fromLatin1(jpeg->toBase64())}};
    Result<QJsonObject> sent = co_await net.send(QStringLiteral("figure"), body);
    if (!sent) Private::noteError("sending a picture: " + sent.error().message);
}
