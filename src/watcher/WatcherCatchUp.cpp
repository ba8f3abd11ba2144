#include "watcher/Watcher.h"

#include "platform/Clock.h"
#include "presenters/Presenter.h"

#include <algorithm>

// A slide, deck or end call that misses for a reason that passes (no answer, a
// time-out, a 5xx or 429) is owed: of each show the watcher keeps its deck when
// not taken, the slide shown last and its end, and sends them again until the
// service takes them. A refusal is owed no more. Each show goes in its own
// order and never waits for another: a show whose call misses again stops there
// for this round, the others go on. A round of everything owed comes 1 s after
// the first miss, then twice as long after each round that missed, but never
// more than 8 s apart, and at once when the service takes another call. While
// a show owes anything, its jobs add their change to what it owes and send that,
// so nothing taken goes again and its order holds.

namespace {
constexpr double firstWait = 1.0;
constexpr double longestWait = 8.0;
}  // namespace

bool Watcher::isBehind() const {
    return std::any_of(owed.begin(), owed.end(), [](const Owed& owing) { return !owing.isEmpty(); });
}

Watcher::Owed* Watcher::owedOf(const QString& app, const QString& title) {
    const auto found =
        std::find_if(owed.begin(), owed.end(), [&](const Owed& owing) { return owing.app == app && owing.title == title; });
    return found == owed.end() ? nullptr : &*found;
}

bool Watcher::owes(const QString& app, const QString& title) {
    const Owed* owing = owedOf(app, title);
    return owing && !owing->isEmpty();
}

Watcher::Owed& Watcher::owedFor(const QString& app, const QString& title) {
    // The first round comes soon after the service first misses a call.
    if (!isBehind()) {
        catchUpWait = firstWait;
        catchUpAt = Clock::steady() + catchUpWait;
    }
    // A show that owes nothing again goes after those that still owe.
    std::erase_if(owed, [](const Owed& owing) { return owing.isEmpty(); });
    if (Owed* owing = owedOf(app, title)) return *owing;
    Owed& fresh = owed.emplace_back();
    fresh.app = app;
    fresh.title = title;
    return fresh;
}

void Watcher::oweSlide(const Show& show, const Slide& slide, Presenter* presenter, const QList<Slide>& ownSlides) {
    // A show shown again after its end, or after another show, is the latest
    // state: its end is no longer owed, and it goes after the others.
    Owed* owing = &owedFor(show.app, show.title);
    if (owing->ended || owing != &owed.back()) {
        Owed moved = std::move(*owing);
        moved.ended = false;
        owed.erase(owed.begin() + (owing - owed.data()));
        owing = &owed.emplace_back(std::move(moved));
    }
    owing->show = show;
    owing->slide = slide;
    owing->presenter = presenter;
    owing->ownSlides = ownSlides;
}

void Watcher::oweDeck(const QString& app, const QString& title, const QList<Slide>& slides) {
    owedFor(app, title).deck = slides;
}

void Watcher::oweEnd(const QString& app, const QString& title) { owedFor(app, title).ended = true; }

void Watcher::took(bool clearsProblem) {
    const bool behind = isBehind();
    // The problem line names the fault until everything owed is taken.
    if (clearsProblem || (!missMessage.isEmpty() && problem_ == missMessage)) setProblem(behind ? missMessage : QString());
    if (!behind) {
        missMessage.clear();
        return;
    }
    // The service answers again: what is owed need not wait for its turn.
    if (!catchingUp) catchUpAt = std::min(catchUpAt, Clock::steady());
}

void Watcher::forgetOwed() {
    owed.clear();
    ++place;
    // The line promised what the old place was owed.
    if (!missMessage.isEmpty() && problem_ == missMessage) setProblem({});
    missMessage.clear();
}

void Watcher::catchUpTick() {
    if (catchUpQueued || !isBehind() || Clock::steady() < catchUpAt) return;
    catchUpQueued = true;
    enqueue([this] { return catchUpJob(); });
}

QCoro::Task<> Watcher::catchUpJob() {
    catchUpQueued = false;
    catchingUp = true;
    const quint64 startedIn = place;
    QList<std::pair<QString, QString>> shows;
    for (const Owed& owing : owed) {
        if (!owing.isEmpty()) shows.append({owing.app, owing.title});
    }
    for (const auto& [app, title] : shows) {
        co_await catchUpShow(app, title);
        // A round for a place left ends there.
        if (place != startedIn) break;
    }
    catchingUp = false;
    if (!isBehind()) co_return;
    catchUpWait = std::min(catchUpWait * 2, longestWait);
    catchUpAt = Clock::steady() + catchUpWait;
}

QCoro::Task<QList<Slide>> Watcher::deckOf(Presenter* presenter, QString title, QList<Slide> ownSlides) {
    if (!presenter) co_return ownSlides;
    QList<Slide> read = co_await presenter->readDeckInBackground(title);
    co_return read;
}

// The senders settle what they send: taken or refused, it is owed no more;
// missed, it stays owed. After every call the place is looked at again.
QCoro::Task<> Watcher::catchUpShow(QString app, QString title) {
    const quint64 startedIn = place;
    const Owed* owing = owedOf(app, title);
    if (!owing || owing->isEmpty()) co_return;
    const Owed was = *owing;

    if (was.deck) {
        const Sent sent = co_await sendDeck(app, title, *was.deck);
        if (sent.missed || place != startedIn) co_return;
    }
    if (was.show) {
        const Sent sent = co_await sendSlide(*was.show, was.slide);
        if (sent.missed || place != startedIn) co_return;
        // As after any new slide: the service that does not know the deck gets
        // it, and the slide once more.
        if (sent.answer && isUnknown(*sent.answer)) {
            const bool handed = co_await sendDeckThenSlide(*was.show, was.slide, was.presenter, was.ownSlides, true);
            if (!handed || place != startedIn) co_return;
        }
    }
    if (was.ended) {
        [[maybe_unused]] const Sent sent = co_await sendEnd(app, title);
    }
}
