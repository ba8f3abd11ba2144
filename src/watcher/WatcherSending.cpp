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

// Every awaited result goes into a named variable: GCC 12 mishandles the
// temporaries of awaits whose results are dropped or stand in branches.

QCoro::Task<std::optional<QJsonObject>> Watcher::sendSlide(Show show, Slide slide) {
    QJsonObject body = slide.json();
    body.insert("app", show.app);
    body.insert("title", show.title);
    body.insert("index", show.index);

    Result<QJsonObject> sent = co_await net.send(QStringLiteral("slide"), body);
    if (!sent) {
        setProblem(sent.error().message);
        co_return std::nullopt;
    }
    const QJsonObject& answer = sent.value();
    setProblem({});
    if (Owed* owing = owedOf(show.app, show.title)) owing->show.reset();
    if (auto pack = stringAt(answer, "pack")) {
        setPack(pack);
        setPackTitle(show.title);
    }
    if (auto limit = integerAt(answer, "demoLimit")) {
        setStatus("Demo — only the first " + QString::number(*limit) + " slides are shown; this is slide " +
                  QString::number(show.index + 1));
    }
    sendPictures(answer, show.app, show.title);
    co_return answer;
}

QCoro::Task<std::optional<QJsonObject>> Watcher::sendDeck(QString app, QString title, QList<Slide> slides) {
    const QString key = deckKey(app, title);
    decksSent[key] = DeckSeen{Clock::now(), slides};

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
        last != lastDeckSent.end() && last->second.slides == completed && Clock::now() - last->second.at < 10.0) {
        if (Owed* owing = owedOf(app, title)) owing->deck.reset();
        co_return last->second.answer;
    }

    QJsonArray wireSlides;
    for (const Slide& slide : completed) wireSlides.append(slide.json());
    QJsonObject body{{"app", app}, {"title", title}, {"slides", wireSlides}};

    Result<QJsonObject> sent = co_await net.send(QStringLiteral("deck"), body);
    if (!sent) {
        setProblem(sent.error().message);
        co_return std::nullopt;
    }
    const QJsonObject& answer = sent.value();
    setProblem({});
    if (Owed* owing = owedOf(app, title)) owing->deck.reset();
    setReady(true);
    lastDeckSent[key] = DeckAccepted{Clock::now(), completed, answer};
    if (auto pack = stringAt(answer, "pack")) {
        setPack(pack);
        setPackTitle(title);
    }
    sendPictures(answer, app, title);
    makePages(app, title, slides);
    co_return answer;
}

QCoro::Task<bool> Watcher::sendEnd(QString app, QString title) {
    const QJsonObject body{{"app", app}, {"title", title}};
    Result<QJsonObject> ended = co_await net.send(QStringLiteral("end"), body);
    if (!ended) co_return false;
    // A failed end shows nothing; the service taking one again clears what the slides left.
    setProblem({});
    if (Owed* owing = owedOf(app, title)) owing->ended = false;
    co_return true;
}

// While the service is behind, a job only says what changed and lets the
// catch-up send the latest state in order; otherwise it sends its calls, and
// what the service does not take becomes owed.

QCoro::Task<> Watcher::endJob(QString app, QString title) {
    if (isBehind()) {
        oweEnd(app, title);
        [[maybe_unused]] bool caughtUp = co_await catchUp();
        co_return;
    }
    const bool ended = co_await sendEnd(app, title);
    if (!ended) oweEnd(app, title);
}

QCoro::Task<> Watcher::newShowJob(Show show, Slide slide, Presenter* presenter, QList<Slide> ownSlides) {
    if (isBehind()) {
        oweSlide(show, slide, presenter, ownSlides);
        QList<Slide> deck = co_await deckOf(presenter, show.title, ownSlides);
        oweDeck(show.app, show.title, deck);
        [[maybe_unused]] bool caughtUp = co_await catchUp();
        co_return;
    }
    std::optional<QJsonObject> answer = co_await sendSlide(show, slide);
    if (!answer) oweSlide(show, slide, presenter, ownSlides);
    QList<Slide> deck = co_await deckOf(presenter, show.title, ownSlides);
    std::optional<QJsonObject> deckAnswer = co_await sendDeck(show.app, show.title, deck);
    if (!deckAnswer) oweDeck(show.app, show.title, deck);
    if (answer && isCue(*answer)) co_return;
    std::optional<QJsonObject> again = co_await sendSlide(show, slide);
    if (!again) oweSlide(show, slide, presenter, ownSlides);
}

QCoro::Task<> Watcher::newSlideJob(Show show, Slide slide, Presenter* presenter, QList<Slide> ownSlides) {
    if (isBehind()) {
        oweSlide(show, slide, presenter, ownSlides);
        [[maybe_unused]] bool caughtUp = co_await catchUp();
        co_return;
    }
    std::optional<QJsonObject> answer = co_await sendSlide(show, slide);
    if (!answer) oweSlide(show, slide, presenter, ownSlides);
    if (!answer || !isUnknown(*answer)) co_return;
    QList<Slide> deck = co_await deckOf(presenter, show.title, ownSlides);
    std::optional<QJsonObject> deckAnswer = co_await sendDeck(show.app, show.title, deck);
    if (!deckAnswer) oweDeck(show.app, show.title, deck);
    std::optional<QJsonObject> again = co_await sendSlide(show, slide);
    if (!again) oweSlide(show, slide, presenter, ownSlides);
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
