#include "watcher/Watcher.h"

#include "platform/Clock.h"
#include "presenters/Presenter.h"

#include <algorithm>

// After a slide, deck or end call that the service did not take, the watcher
// keeps sending what it owes: of each show its deck when not taken, the slide
// shown last and its end, oldest show first. A retry waits 1 s, then twice as
// long after each failed one, up to 30 s. The jobs that follow the show keep
// running in their order; while anything is owed they add their change to what
// is owed and send that, so nothing taken goes again and the order holds.

namespace {
constexpr double firstWait = 1.0;
constexpr double longestWait = 30.0;
}  // namespace

bool Watcher::isBehind() const {
    return std::any_of(owed.begin(), owed.end(), [](const Owed& owing) { return !owing.isEmpty(); });
}

Watcher::Owed* Watcher::owedOf(const QString& app, const QString& title) {
    const auto found =
        std::find_if(owed.begin(), owed.end(), [&](const Owed& owing) { return owing.app == app && owing.title == title; });
    return found == owed.end() ? nullptr : &*found;
}

Watcher::Owed& Watcher::owedFor(const QString& app, const QString& title) {
    // The first retry comes soon after the service first misses a call.
    if (!isBehind()) {
        owed.clear();
        catchUpWait = firstWait;
        catchUpAt = Clock::now() + catchUpWait;
    }
    if (Owed* owing = owedOf(app, title)) return *owing;
    Owed& fresh = owed.emplace_back();
    fresh.app = app;
    fresh.title = title;
    return fresh;
}

void Watcher::oweSlide(const Show& show, const Slide& slide, Presenter* presenter, const QList<Slide>& ownSlides) {
    // A show shown again after its end, or after another show, is the latest
    // state: its end is no longer owed, and it goes after the others.
    if (Owed* earlier = owedOf(show.app, show.title); earlier && (earlier->ended || earlier != &owed.back())) {
        const std::optional<QList<Slide>> deck = earlier->deck;
        owed.erase(owed.begin() + (earlier - owed.data()));
        owedFor(show.app, show.title).deck = deck;
    }
    Owed& owing = owedFor(show.app, show.title);
    owing.show = show;
    owing.slide = slide;
    owing.presenter = presenter;
    owing.ownSlides = ownSlides;
}

void Watcher::oweDeck(const QString& app, const QString& title, const QList<Slide>& slides) {
    owedFor(app, title).deck = slides;
}

void Watcher::oweEnd(const QString& app, const QString& title) { owedFor(app, title).ended = true; }

void Watcher::forgetOwed() { owed.clear(); }

void Watcher::catchUpTick() {
    if (catchUpQueued || !isBehind() || Clock::now() < catchUpAt) return;
    catchUpQueued = true;
    enqueue([this] { return catchUpJob(); });
}

QCoro::Task<> Watcher::catchUpJob() {
    catchUpQueued = false;
    const bool caughtUp = co_await catchUp();
    if (caughtUp) co_return;
    catchUpWait = std::min(catchUpWait * 2, longestWait);
    catchUpAt = Clock::now() + catchUpWait;
}

QCoro::Task<QList<Slide>> Watcher::deckOf(Presenter* presenter, QString title, QList<Slide> ownSlides) {
    if (!presenter) co_return ownSlides;
    QList<Slide> read = co_await presenter->readDeckInBackground(title);
    co_return read;
}

// Sends what is owed, show by show, and stops at the first call not taken.
// True when nothing is owed any more.
QCoro::Task<bool> Watcher::catchUp() {
    while (!owed.empty()) {
        const Owed owing = owed.front();
        if (owing.isEmpty()) {
            owed.erase(owed.begin());
            continue;
        }
        if (owing.deck) {
            std::optional<QJsonObject> taken = co_await sendDeck(owing.app, owing.title, *owing.deck);
            if (!taken) co_return false;
        }
        if (owing.show) {
            std::optional<QJsonObject> taken = co_await sendSlide(*owing.show, owing.slide);
            if (!taken) co_return false;
            // As after any new slide: the service that does not know the deck gets
            // it, and the slide once more.
            if (isUnknown(*taken)) {
                const bool sent = co_await sendDeckAndSlide(owing);
                if (!sent) co_return false;
            }
        }
        if (owing.ended) {
            const bool ended = co_await sendEnd(owing.app, owing.title);
            if (!ended) co_return false;
        }
        // Taken whole. Settings changed meanwhile may have emptied what is owed.
        if (Owed* done = owedOf(owing.app, owing.title)) {
            done->deck.reset();
            done->show.reset();
            done->ended = false;
        }
    }
    co_return true;
}

QCoro::Task<bool> Watcher::sendDeckAndSlide(Owed owing) {
    QList<Slide> deck = co_await deckOf(owing.presenter, owing.title, owing.ownSlides);
    std::optional<QJsonObject> deckTaken = co_await sendDeck(owing.app, owing.title, deck);
    if (!deckTaken) {
        if (Owed* still = owedOf(owing.app, owing.title)) {
            still->deck = deck;
            still->show = owing.show;
        }
        co_return false;
    }
    std::optional<QJsonObject> again = co_await sendSlide(*owing.show, owing.slide);
    if (!again) {
        if (Owed* still = owedOf(owing.app, owing.title)) still->show = owing.show;
        co_return false;
    }
    co_return true;
}
