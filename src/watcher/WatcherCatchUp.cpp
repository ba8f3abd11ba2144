#include "watcher/Watcher.h"

#include "platform/Clock.h"
#include "presenters/Presenter.h"
#include "service/Settings.h"

#include <algorithm>

// A slide, deck or end call that misses for a reason that passes (no answer, a
// time-out, a 5xx or 429) is owed beside the calls that go on: of each show the
// watcher keeps its latest deck and end that the service did not take, and the
// speaker's slide, in the order of their changes. A later call of the same kind
// for the same show that the service takes settles it; a refusal is owed no
// more. A slide is owed only while the speaker is on it, and an end the
// service took or refused settles all its show owed.
//
// A round sends everything owed, oldest change first, as it stands, but a deck
// the service had whole less than a request's limit ago, which it may still be
// working on. A call the service answers, even with a refusal for now, holds
// nothing back; a call that gets no answer at all ends the round, since the
// service is out of reach. A change of the speaker's goes before every call of
// a round: a round queued before it loses its turn, and a round under way gives
// the chain back at once and sends nothing more; its call stops where it
// stands, unless it went out whole, when the service's answer is taken as it
// comes. A round that sent anything ends on the slide the speaker is on. Rounds
// come 1 s after the first miss, then twice as long after each round that left
// anything owed, never more than 8 s apart, each wait a random part of up to a
// fifth longer; at the next poll step once the service takes another call; and
// never before the time the service asked for (up to a minute) at this place.

namespace {
constexpr double firstWait = 1.0;
constexpr double longestWait = 8.0;
constexpr double longestAsked = 60.0;
}  // namespace

QString Watcher::placeName() {
    return Settings::server() + "\n" + Settings::org() + "\n" + Settings::room().value_or(QString());
}

Watcher::Owed* Watcher::owedOf(Call call, const QString& app, const QString& title) {
    const auto found = std::find_if(owed.begin(), owed.end(), [&](const Owed& owing) {
        return owing.call == call && owing.app == app && owing.title == title;
    });
    return found == owed.end() ? nullptr : &*found;
}

void Watcher::owe(Owed call) {
    // The first round comes soon after the service first misses a call.
    if (!isBehind()) {
        owedPlace = placeName();
        catchUpWait = firstWait;
        catchUpAt = Clock::steady() + spread(catchUpWait);
    }
    settle(call.call, call.app, call.title);
    owed.push_back(std::move(call));
}

void Watcher::oweSlide(const Shown& shown) {
    // Of a show the speaker left, or a slide the speaker moved on from, nothing is owed.
    if (!isSpeakersSlide(shown.show)) {
        showFaultStill();
        return;
    }
    owe(Owed{Call::slide, shown.show.app, shown.show.title, shown, {}});
}

void Watcher::oweDeck(const QString& app, const QString& title, const QList<Slide>& slides, bool cut) {
    // An ended show owes nothing after its end.
    if (endedShows.contains(deckKey(app, title))) {
        showFaultStill();
        return;
    }
    owe(Owed{Call::deck, app, title, {}, slides, underWayUntil(cut)});
}

bool Watcher::isSpeakersShow(const QString& app, const QString& title) const {
    return showing && showing->app == app && showing->title == title;
}

bool Watcher::isSpeakersSlide(const Show& show) const {
    return isSpeakersShow(show.app, show.title) && show.index == index;
}

std::optional<Watcher::Shown> Watcher::speakersSlide() const {
    if (!present || !isSpeakersSlide(present->show)) return std::nullopt;
    return present;
}

void Watcher::leaveShow() {
    if (!showing) return;
    settle(Call::slide, showing->app, showing->title);
    showFaultStill();
}

void Watcher::settle(Call call, const QString& app, const QString& title, std::optional<int> index) {
    std::erase_if(owed, [&](const Owed& owing) {
        return owing.call == call && owing.app == app && owing.title == title &&
               (call != Call::slide || !index || owing.shown.show.index == *index);
    });
}

void Watcher::handOver(const Shown& shown) {
    present = shown;
    // The show runs again: an end owed from its last run is no longer true.
    settle(Call::end, shown.show.app, shown.show.title);
    endedShows.remove(deckKey(shown.show.app, shown.show.title));
    showFaultStill();
}

void Watcher::took(Call call, const QString& app, const QString& title, bool clearsProblem, std::optional<int> index) {
    settle(call, app, title, index);
    showOwed(clearsProblem);
    // The service answers again: what is owed need not wait for its turn.
    if (isBehind() && !catchingUp) catchUpAt = std::min(catchUpAt, Clock::steady());
}

bool Watcher::lineShowsFault() const {
    return !missMessage.isEmpty() && (problem_ == missMessage || problem_ == withoutRetry(missMessage));
}

void Watcher::showOwed(bool clears) {
    const bool behind = isBehind();
    if (clears || lineShowsFault()) setProblem(behind ? missMessage : QString());
    if (!behind) {
        missMessage.clear();
        missUnanswered = false;
    }
}

void Watcher::showFaultStill() {
    if (lineShowsFault()) setProblem(isBehind() ? missMessage : withoutRetry(missMessage));
}

void Watcher::serviceAnswered() {
    if (!missUnanswered) return;
    missUnanswered = false;
    const bool shown = lineShowsFault();
    missMessage = couldNotTakeForNow(Settings::server());
    if (shown) setProblem(isBehind() ? missMessage : withoutRetry(missMessage));
}

void Watcher::forgetOwed() {
    owed.clear();
    present.reset();
    endedShows.clear();
    lastSlide.reset();
    lastTaken.clear();
    // The time the old place asked for is not the new one's.
    askedUntil = Clock::longAgo;
    ++place;
    // The line promised what the old place was owed.
    showOwed(false);
}

namespace {
QString callKey(int call, const QString& app, const QString& title) {
    return QString::number(call) + u'\n' + app + u'\n' + title;
}
}  // namespace

void Watcher::heard(const Outgoing& sent, Call call, const QString& app, const QString& title, bool taken) {
    answeredUpTo = std::max(answeredUpTo, sent.turn);
    if (!taken) return;
    quint64& upTo = takenUpTo[callKey(int(call), app, title)];
    upTo = std::max(upTo, sent.turn);
}

bool Watcher::tookLater(const Outgoing& sent, Call call, const QString& app, const QString& title) const {
    const auto found = takenUpTo.find(callKey(int(call), app, title));
    return found != takenUpTo.end() && found->second > sent.turn;
}

// Missed when its fault passes and the call went to the place that is still
// the place: the line names the fault, and the caller owes the call. The
// service may ask for time. Otherwise the service refused it for good.
Watcher::Sent Watcher::failed(const ScriptError& failure, const Outgoing& sent, Call call, const QString& app,
                              const QString& title) {
    const bool stillThePlace = sent.place == place && sent.placeName == placeName();
    // Stopped to make way for the speaker: still owed, and no fault to show.
    if (failure.stopped) return Sent{std::nullopt, stillThePlace, false, failure.cut};
    // A later call of the same was taken: this one's fault is over.
    if (stillThePlace && tookLater(sent, call, app, title)) return Sent{};
    if (!failure.unanswered) heard(sent, call, app, title, false);
    if (failure.passing && stillThePlace) {
        // No answer to this call, but one to a later call: the service is there.
        const bool reachable = failure.unanswered && answeredUpTo > sent.turn;
        missMessage = reachable ? couldNotTakeForNow(Settings::server()) : failure.message;
        missUnanswered = failure.unanswered && !reachable;
        setProblem(missMessage);
        if (failure.retryAfter) {
            askedUntil = std::max(askedUntil, Clock::steady() + spread(std::min(*failure.retryAfter, longestAsked)));
        }
        return Sent{std::nullopt, true, failure.unanswered, failure.cut};
    }
    if (stillThePlace) {
        settle(call, app, title);
        if (call != Call::end && sent.turn > lastTakenTurn) {
            lastTaken = deckKey(app, title);
            lastTakenTurn = sent.turn;
        }
    }
    // Refused: the line promises nothing, and a refused end shows nothing of its own.
    serviceAnswered();
    showOwed(false);
    if (call != Call::end) setProblem(withoutRetry(failure.message));
    return Sent{};
}

double Watcher::spread(double wait) const { return wait * (1.0 + 0.2 * std::clamp(chance(), 0.0, 1.0)); }

void Watcher::catchUpWhenDue() {
    // One round at a time: the next falls due when this one is over.
    if (catchUpQueued || catchingUp || !isBehind()) return;
    // Nothing owed to the place left goes to the new one.
    if (owedPlace != placeName()) {
        forgetOwed();
        return;
    }
    const double now = Clock::steady();
    if (now < catchUpAt || now < askedUntil) return;
    catchUpQueued = true;
    enqueue([this, queuedAt = speakerMoves] { return catchUpTurn(queuedAt); });
}

void Watcher::makeWayForTheSpeaker() {
    ++speakerMoves;
    // The round queued, if any, does nothing when its turn comes: the next one
    // is queued after the speaker's job.
    catchUpQueued = false;
    roundCalls.reset();
    if (roundTurn) roundTurn->open();
}

std::optional<QDeadlineTimer> Watcher::underWayUntil(bool cut) const {
    // The service's own work goes on in real time, whatever clock the waits keep.
    if (!cut) return std::nullopt;
    return QDeadlineTimer(net.requestLimit());
}

bool Watcher::mayStillBeUnderWay(const Owed& owing) const {
    return owing.underWayUntil && !owing.underWayUntil->hasExpired();
}

QCoro::Task<> Watcher::catchUpTurn(quint64 queuedAt) {
    // Queued before a change of the speaker's, which goes first.
    if (queuedAt != speakerMoves) co_return;
    catchUpQueued = false;
    // One round at a time.
    if (catchingUp) co_return;
    const std::shared_ptr<Gate> turn = Gate::make();
    roundTurn = turn.get();
    // The round holds the chain until it ends or the speaker's next job needs
    // it; then it finishes its call under way by itself.
    [[maybe_unused]] QCoro::Task<> round = catchUpRound();
    co_await turn->passed();
}

QCoro::Task<> Watcher::catchUpRound() {
    catchingUp = true;
    roundFor = speakerMoves;
    roundCalls = std::make_unique<QObject>();
    const quint64 startedIn = place;
    QList<std::tuple<Call, QString, QString>> due;
    for (const Owed& owing : owed) due.append({owing.call, owing.app, owing.title});

    bool sentAny = false;
    bool reached = true;
    for (const auto& [call, app, title] : due) {
        // Settled meanwhile by a call of this round, or left for a later one.
        const Owed* owing = owedOf(call, app, title);
        if (!owing || mayStillBeUnderWay(*owing)) continue;
        sentAny = true;
        const bool answered = co_await sendOwed(*owing);
        reached = answered;
        // A round for a place left ends there, one that reaches nobody too, and
        // one whose speaker moved on: the speaker's new slide goes next.
        if (place != startedIn || !reached || !roundHasTurn()) break;
    }
    if (place == startedIn && sentAny && reached && roundHasTurn()) co_await endOnPresent();

    catchingUp = false;
    roundCalls.reset();
    if (roundTurn) roundTurn->open();
    if (!isBehind()) co_return;
    catchUpWait = std::min(catchUpWait * 2, longestWait);
    catchUpAt = Clock::steady() + spread(catchUpWait);
}

QCoro::Task<QList<Slide>> Watcher::deckOf(Presenter* presenter, QString title, QList<Slide> ownSlides) {
    if (!presenter) co_return ownSlides;
    QList<Slide> read = co_await presenter->readDeckInBackground(title);
    co_return read;
}

// The senders settle what they send: taken or refused, it is owed no more;
// missed, it stays owed where it was.
QCoro::Task<bool> Watcher::sendOwed(Owed was) {
    const quint64 startedIn = place;
    switch (was.call) {
    case Call::deck: {
        const Sent sent = co_await sendDeck(was.app, was.title, was.deck);
        // Missed again, it stays where it was, the service perhaps still at work on it.
        if (Owed* still = owedOf(Call::deck, was.app, was.title); still && sent.missed) {
            still->underWayUntil = underWayUntil(sent.cut);
        }
        // As after any deck: the speaker's slide follows the speaker's deck,
        // unless the speaker's own job sends it.
        const std::optional<Shown> shown = speakersSlide();
        if (place != startedIn || !sent.answer || !shown || !isSpeakersShow(was.app, was.title) || !roundHasTurn()) {
            co_return !sent.unanswered;
        }
        const Sent again = co_await sendSlide(shown->show, shown->slide);
        if (again.missed) oweSlide(*shown);
        co_return !again.unanswered;
    }
    case Call::end: {
        const Sent sent = co_await sendEnd(was.app, was.title);
        co_return !sent.unanswered;
    }
    case Call::slide:
        break;
    }
    // Only the speaker's slide; one the speaker moved on from is owed no more.
    if (!isSpeakersSlide(was.shown.show)) {
        settle(Call::slide, was.app, was.title);
        showFaultStill();
        co_return true;
    }
    const Sent sent = co_await sendSlide(was.shown.show, was.shown.slide);
    if (sent.unanswered) co_return false;
    // As after any new slide: the service that does not know the deck gets it,
    // and the slide once more, while the round has its turn: the speaker is
    // still on that slide.
    if (place != startedIn || !sent.answer || !isUnknown(*sent.answer)) co_return true;
    const Show show = was.shown.show;
    const std::function<bool()> whileItsTurn = [this, show] { return roundHasTurn() && isSpeakersSlide(show); };
    const bool answered = co_await sendDeckThenSlide(was.shown, true, whileItsTurn);
    co_return answered;
}

// The audience follows the last slide the service took: after a round, that is
// the speaker's, sent once more when it is not the last one taken or another
// show's slide or deck went after it. One still owed goes in the next round.
QCoro::Task<> Watcher::endOnPresent() {
    const std::optional<Shown> speakers = speakersSlide();
    if (!speakers) co_return;
    const Shown shown = *speakers;
    if (owedOf(Call::slide, shown.show.app, shown.show.title)) co_return;
    const bool onIt = lastSlide && lastSlide->first == shown.show && lastSlide->second == shown.slide &&
                      lastTaken == deckKey(shown.show.app, shown.show.title);
    if (onIt) co_return;
    const Sent sent = co_await sendSlide(shown.show, shown.slide);
    if (sent.missed) oweSlide(shown);
}
