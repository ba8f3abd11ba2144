/*
 * Polls running presenters, at most once every openEvery seconds, for the name of their open
 * document, and reads each deck found in the background on a later event-loop turn. readingDecks
 * allows one read per deck key at a time. decksSent records when each deck was last seen and what
 * it held, so a deck seen less than deckEvery ago is skipped, and an unchanged one is not queued
 * again. A read that yields slides queues openDeckJob, which sends the deck and, when no show is
 * on screen, reports it ready in the status line.
 */
#include "watcher/Watcher.h"

#include "app/Windows.h"
#include "platform/Clock.h"
#include "presenters/Presenter.h"
#include "service/Constants.h"

// Decks open but not playing are read in the background and sent ahead, so
// that the service has them before their first slide is shown.
void Watcher::watchOpenDecks() {
    if (Windows::anyOpen()) return;
    const double now = Clock::steady();
    if (now < openCheckAt) return;
    openCheckAt = now + openEvery;

    for (Presenter* presenter : presenters) {
        if (!presenter->isRunning()) continue;
        if (now < presenter->restUntil) continue;
        std::optional<QString> name = presenter->runNoted("open", presenter->openName);
        if (!name || name->isEmpty()) continue;
        // Documents whose name starts with "untitled", in any letter case, are never read.
        if (name->toLower().startsWith("untitled")) continue;
        const QString key = deckKey(presenter->app, *name);
        if (auto seen = decksSent.find(key); seen != decksSent.end() && now - seen->second.at < deckEvery) continue;
        if (readingDecks.contains(key)) continue;
        // Marked before the deferred read starts, so the next poll cannot start a second read of
        // the same deck.
        readingDecks.insert(key);
        QTimer::singleShot(0, this, [this, presenter, name = *name, key] { readOpenDeck(presenter, name, key); });
    }
}

QCoro::Task<> Watcher::readOpenDeck(Presenter* presenter, QString name, QString key) {
    QList<Slide> slides = co_await presenter->readDeckInBackground(name);
    readingDecks.remove(key);
    if (slides.isEmpty()) co_return;
    auto seen = decksSent.find(key);
    const bool unchanged = seen != decksSent.end() && seen->second.sig == slides;
    // Stamped even when the slides are unchanged, so the deckEvery wait restarts from this read.
    decksSent[key] = DeckSeen{Clock::steady(), slides};
    if (unchanged) co_return;
    enqueue([this, presenter, name, slides] { return openDeckJob(presenter, name, slides); });
}

QCoro::Task<> Watcher::openDeckJob(Presenter* presenter, QString name, QList<Slide> slides) {
    const Sent sent = co_await sendDeck(presenter->app, name, slides);
    // A deck sent ahead goes again only once it changes: its line promises nothing.
    if (sent.missed && !isBehind()) {
        missMessage.clear();
        setProblem(withoutRetry(problem_));
    }
    if (showing || !sent.answer || sent.answer->isEmpty()) co_return;
    const QJsonValue pack = sent.answer->value("pack");
    setStatus("Ready: “" + name + "” — " + QString::number(slides.size()) + " slides, pack " +
              (pack.isString() ? pack.toString() : name));
}
