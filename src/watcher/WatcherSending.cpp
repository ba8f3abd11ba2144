#include "watcher/Watcher.h"

#include "pictures/Pictures.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "presenters/Presenter.h"
#include "service/Private.h"
#include "service/Settings.h"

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

// Every awaited result goes into a named variable, and so does every argument
// made in an await: GCC 12 mishandles the temporaries of awaits whose results
// are dropped or stand in branches, and destroys a lambda made there twice.

QCoro::Task<Watcher::Sent> Watcher::sendSlide(Show show, Slide slide) {
    QJsonObject body = slide.json();
    body.insert("app", show.app);
    body.insert("title", show.title);
    body.insert("index", show.index);

    const Outgoing call = goingOut();
    Result<QJsonObject> sent = co_await net.send(QStringLiteral("slide"), body, callsUntil());
    // What the service last took or refused, by the order the calls went out.
    const auto noteLast = [&] {
        if (call.place != place || call.turn < lastSlideTurn) return;
        lastSlide = {show, slide};
        lastSlideTurn = call.turn;
    };
    if (!sent) {
        const Sent outcome = failed(sent.error(), call, Call::slide, show.app, show.title);
        if (!outcome.missed) noteLast();
        co_return outcome;
    }
    const QJsonObject& answer = sent.value();
    heard(call, Call::slide, show.app, show.title, true);
    serviceAnswered();
    took(Call::slide, show.app, show.title, true, show.index);
    noteLast();
    if (call.turn > lastTakenTurn) {
        lastTaken = deckKey(show.app, show.title);
        lastTakenTurn = call.turn;
    }
    if (auto pack = stringAt(answer, "pack")) {
        setPack(pack);
        setPackTitle(show.title);
    }
    if (auto limit = integerAt(answer, "demoLimit")) {
        setStatus("Demo — only the first " + QString::number(*limit) + " slides are shown; this is slide " +
                  QString::number(show.index + 1));
    }
    sendPictures(answer, show.app, show.title);
    co_return Sent{answer};
}

QCoro::Task<Watcher::Sent> Watcher::sendDeck(QString app, QString title, QList<Slide> slides) {
    const QString key = deckKey(app, title);
    // The service works on one call of a deck at a time: a round's call that
    // went out before the speaker's change may still be under way.
    for (auto underWay = decksUnderWay.find(key); underWay != decksUnderWay.end(); underWay = decksUnderWay.find(key)) {
        const std::shared_ptr<Gate> ends = underWay->second;
        co_await ends->passed();
    }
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

    // The same deck accepted here less than ten seconds ago is not sent again;
    // another place has never had it.
    const QString sentToName = placeName();
    if (auto last = lastDeckSent.find(key); last != lastDeckSent.end() && last->second.place == sentToName &&
                                            last->second.slides == completed &&
                                            Clock::steady() - last->second.at < 10.0) {
        took(Call::deck, app, title, false);
        co_return Sent{last->second.answer};
    }

    QJsonArray wireSlides;
    for (const Slide& slide : completed) wireSlides.append(slide.json());
    QJsonObject body{{"app", app}, {"title", title}, {"slides", wireSlides}};

    const std::shared_ptr<Gate> underWay = Gate::make();
    decksUnderWay[key] = underWay;
    const Outgoing call = goingOut();
    Result<QJsonObject> sent = co_await net.send(QStringLiteral("deck"), body, callsUntil());
    decksUnderWay.erase(key);
    underWay->open();
    if (!sent) co_return failed(sent.error(), call, Call::deck, app, title);
    const QJsonObject& answer = sent.value();
    heard(call, Call::deck, app, title, true);
    serviceAnswered();
    took(Call::deck, app, title, true);
    if (call.turn > lastTakenTurn) {
        lastTaken = key;
        lastTakenTurn = call.turn;
    }
    setReady(true);
    lastDeckSent[key] = DeckAccepted{Clock::steady(), completed, answer, sentToName};
    if (auto pack = stringAt(answer, "pack")) {
        setPack(pack);
        setPackTitle(title);
    }
    sendPictures(answer, app, title);
    makePages(app, title, slides);
    co_return Sent{answer};
}

QCoro::Task<Watcher::Sent> Watcher::sendEnd(QString app, QString title) {
    const QJsonObject body{{"app", app}, {"title", title}};
    const Outgoing call = goingOut();
    Result<QJsonObject> ended = co_await net.send(QStringLiteral("end"), body, callsUntil());
    std::optional<QJsonObject> answer;
    if (ended) {
        answer = ended.value();
        heard(call, Call::end, app, title, true);
        serviceAnswered();
        took(Call::end, app, title, false);
    } else if (const Sent outcome = failed(ended.error(), call, Call::end, app, title); outcome.missed) {
        co_return outcome;
    }
    // Taken or refused, the show has ended: nothing it owed from before goes after its end.
    if (call.place == place) {
        settle(Call::slide, app, title);
        settle(Call::deck, app, title);
        endedShows.insert(deckKey(app, title));
        showOwed(false);
    }
    co_return Sent{answer};
}

// The jobs send their calls as they always do, whatever is owed; what the
// service misses is owed beside them. A job stops once the place has changed.

QCoro::Task<> Watcher::endJob(QString app, QString title) {
    if (present && present->show.app == app && present->show.title == title) present.reset();
    const Sent sent = co_await sendEnd(app, title);
    if (sent.missed) oweEnd(app, title);
}

QCoro::Task<> Watcher::newShowJob(Show show, Slide slide, Presenter* presenter, QList<Slide> ownSlides) {
    const Shown shown{show, slide, presenter, ownSlides};
    handOver(shown);
    const quint64 startedIn = place;
    const Sent first = co_await sendSlide(show, slide);
    if (place != startedIn) co_return;
    if (first.missed) oweSlide(shown);
    const bool cue = first.answer && isCue(*first.answer);
    const std::function<bool()> always = [] { return true; };
    [[maybe_unused]] const bool answered = co_await sendDeckThenSlide(shown, !cue, always);
}

QCoro::Task<> Watcher::newSlideJob(Show show, Slide slide, Presenter* presenter, QList<Slide> ownSlides) {
    const Shown shown{show, slide, presenter, ownSlides};
    handOver(shown);
    const quint64 startedIn = place;
    const Sent sent = co_await sendSlide(show, slide);
    if (place != startedIn) co_return;
    if (sent.missed) oweSlide(shown);
    if (!sent.answer || !isUnknown(*sent.answer)) co_return;
    // A show the speaker has left meanwhile gets nothing more.
    if (!isSpeakersShow(show.app, show.title)) co_return;
    const std::function<bool()> whileShown = [this, show] { return isSpeakersShow(show.app, show.title); };
    [[maybe_unused]] const bool answered = co_await sendDeckThenSlide(shown, true, whileShown);
}

QCoro::Task<bool> Watcher::sendDeckThenSlide(Shown shown, bool thenSlide, std::function<bool()> goOn) {
    const quint64 startedIn = place;
    const Show& show = shown.show;
    QList<Slide> deck = co_await deckOf(shown.presenter, show.title, shown.ownSlides);
    // Its document may have closed while it was read.
    if (place != startedIn || !goOn()) co_return true;
    const Sent deckSent = co_await sendDeck(show.app, show.title, deck);
    if (place != startedIn) co_return true;
    // A missed deck is owed alone: once it is taken, the speaker's slide follows it.
    if (deckSent.missed) oweDeck(show.app, show.title, deck, deckSent.cut);
    if (!thenSlide || !goOn()) co_return !deckSent.unanswered;
    const Sent again = co_await sendSlide(show, shown.slide);
    if (place != startedIn) co_return true;
    if (again.missed) oweSlide(shown);
    co_return !deckSent.unanswered && !again.unanswered;
}

// A deck on its own, its answer not looked at: pictures or page pictures found.
QCoro::Task<> Watcher::deckJob(QString app, QString title, QList<Slide> slides) {
    const Sent sent = co_await sendDeck(app, title, slides);
    if (sent.missed) oweDeck(app, title, slides, sent.cut);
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
