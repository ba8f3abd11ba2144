/*
 * Drives the following of a speaker's presentation: a repeating timer calls tick(), which ends an
 * expired demo, stops while the program is not set up, then follows the own PDF show or the first
 * presenter that plays. Each slide change becomes a job queued for the speaker, and a changed show
 * is left before the new one is entered. Published fields notify observers only on change, and the
 * problem, ready and following signals also raise iconChanged. With nothing playing, each tick
 * does one warm-up preparation or, once none remain, looks over the open decks.
 */
#include "watcher/Watcher.h"

#include "watcher/Publish.h"

#include "app/Windows.h"
#include "pictures/PDFShow.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "presenters/Presenter.h"
#include "rooms/Place.h"
#include "service/CarryOver.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Private.h"
#include "service/Settings.h"

#include <QPointer>
#include <QRandomGenerator>

namespace {
const QString waiting = QStringLiteral("Waiting for a Keynote or PowerPoint show");
const QString notSignedIn = QStringLiteral("Not signed in — click to open Settings");
}  // namespace

Watcher& Watcher::shared() {
    // The first call runs CarryOver before building the single instance for Keynote and
    // PowerPoint.
    static Watcher* instance = [] {
        CarryOver::run();
        return new Watcher({&keynote(), &powerpoint()});
    }();
    return *instance;
}

Watcher::Watcher(QList<Presenter*> presenters, Start start, Network::Limits limits)
    : net(limits),
      openSettings([] { SettingsWindow::show(); }),
      chance([] { return QRandomGenerator::global()->generateDouble(); }),
      roomName_(Settings::roomName()),
      presenters(std::move(presenters)) {
    if (auto demo = Demo::current()) demoUntil_ = demo->until;

    // Warm-up preparations are gathered only from installed presenters, in presenter order.
    for (Presenter* presenter : this->presenters) {
        if (!presenter->isInstalled()) continue;
        for (auto& preparation : presenter->preparations()) warmUp.push_back(std::move(preparation));
    }

    connect(this, &Watcher::problemChanged, this, &Watcher::iconChanged);
    connect(this, &Watcher::readyChanged, this, &Watcher::iconChanged);
    connect(this, &Watcher::followingChanged, this, &Watcher::iconChanged);
    connect(&Place::shared(), &Place::fixed, this, &Watcher::placeFound);

    // Start::withoutTimers leaves out the poll timer, the settings prompt and the update checks;
    // tick() then runs only when called.
    if (start == Start::withoutTimers) return;

    // A fire that falls due while the main thread is busy runs once when it is free.
    timer = new QTimer(this);
    timer->setInterval(int(pollEvery * 1000));
    connect(timer, &QTimer::timeout, this, &Watcher::tick);
    timer->start();

    // Settings open from the event loop, after construction has finished, and only when the
    // program is not set up.
    if (!isSetUp()) QTimer::singleShot(0, this, [this] { openSettings(); });

    // The first check soon after start, then one a day from start, independently.
    Clock::after(this, 5, [this] { checkForUpdate(); });
    Clock::every(this, 86'400, [this] { checkForUpdate(); });
}

Watcher::~Watcher() = default;

// App and title joined by a newline make one key per deck: "Keynote" and "Q3" give "Keynote\nQ3".
QString Watcher::deckKey(const QString& app, const QString& title) { return app + "\n" + title; }

// Published fields: a change notifies the observers; an equal value does not.
void Watcher::setStatus(const QString& value) { publish(this, status_, value, &Watcher::statusChanged); }
void Watcher::setProblem(const QString& value) { publish(this, problem_, value, &Watcher::problemChanged); }
void Watcher::setPictureNote(const QString& value) { publish(this, pictureNote_, value, &Watcher::pictureNoteChanged); }
void Watcher::setReady(bool value) { publish(this, ready_, value, &Watcher::readyChanged); }
void Watcher::setFollowing(bool value) { publish(this, following_, value, &Watcher::followingChanged); }
void Watcher::setRoomName(const QString& value) { publish(this, roomName_, value, &Watcher::roomNameChanged); }
void Watcher::setPack(const std::optional<QString>& value) { publish(this, pack_, value, &Watcher::packChanged); }
void Watcher::setPackTitle(const QString& value) { publish(this, packTitle_, value, &Watcher::packTitleChanged); }
void Watcher::setDemoUntil(const std::optional<Date>& value) { publish(this, demoUntil_, value, &Watcher::demoUntilChanged); }
void Watcher::setUpdate(const std::optional<Update>& value) { publish(this, update_, value, &Watcher::updateChanged); }

QVariant Watcher::packValue() const { return pack_ ? QVariant(*pack_) : QVariant(); }
QVariant Watcher::demoUntilValue() const { return demoUntil_ ? QVariant(demoUntil_->toDateTime()) : QVariant(); }
QVariant Watcher::updateValue() const {
    if (!update_) return {};
    return QVariantMap{{"version", update_->version}, {"url", update_->url}};
}

QString Watcher::icon() const {
    // A problem outranks readiness: with a problem set, the warning icon shows even while
    // following.
    if (!problem_.isEmpty()) return QStringLiteral("exclamationmark.bubble");
    if (ready_ || following_) return QStringLiteral("captions.bubble.fill");
    return QStringLiteral("captions.bubble");
}

bool Watcher::isSetUp() const {
    // A running demo counts as set up without any org or cookie.
    if (Demo::current()) return true;
    // A session of another server is none: the speaker signs in again.
    return !UserDefaults::standard().string("org").isEmpty() && !Private::cookie().isEmpty();
}

bool Watcher::isIdle() const {
    // Idle only when every queue, the catch-up, deck reading, exports, PDF picture work and
    // errands have all finished.
    return queue.isIdle() && !catchingUp && pictureQueue.isIdle() && readingDecks.isEmpty() && exporting.isEmpty() &&
           takingPDFPictures == 0 && errands == 0;
}

void Watcher::tick() {
    // 1. A stored demo whose hour is over ends now.
    if (Demo::kept() && !Demo::current()) endDemo(QStringLiteral("The demo hour is over"));

    // 2. Nothing more until the program is set up.
    if (!isSetUp()) {
        // A demo's note, when there is one, takes the place of the plain status.
        setStatus(demoNote.isEmpty() ? QStringLiteral("Not set up yet") : demoNote);
        setProblem(notSignedIn);
        return;
    }

    // 3. Presence.
    hereTick();

    followSpeaker();

    // The service catches up with what it did not take, when that is due:
    // after the speaker's new slide of this step.
    catchUpWhenDue();
}

void Watcher::followSpeaker() {
    // 4. The own presenter goes before Keynote and PowerPoint.
    if (PDFShow* own = PDFShow::current()) {
        followOwnShow(*own);
        return;
    }

    // 5. The first presentation application that plays decides.
    for (Presenter* presenter : presenters) {
        std::optional<Show> show = presenter->playing();
        if (!show) continue;
        // A show is the same only when app and title both match; the slide index is compared next.
        const bool sameShow = showing && showing->app == show->app && showing->title == show->title;
        // Same show on the same slide: nothing to send.
        if (sameShow && show->index == index) return;

        if (!sameShow) {
            // leaveShow runs while showing still names the previous show, before the new one is
            // recorded.
            leaveShow();
            showing = Showing{show->app, show->title};
            setFollowing(true);
        }
        index = show->index;
        // The index is zero-based, so index 0 shows as "slide 1".
        setStatus("Following “" + show->title + "” — slide " + QString::number(show->index + 1));
        Slide slide = presenter->currentSlide(show->index, show->title);
        // A slide change within the same show queues a new-slide job; a newly entered show queues
        // a new-show job.
        if (sameShow) {
            enqueueForSpeaker([this, show = *show, slide, presenter] { return newSlideJob(show, slide, presenter, {}); });
        } else {
            enqueueForSpeaker([this, show = *show, slide, presenter] { return newShowJob(show, slide, presenter, {}); });
        }
        // Only the first presenter that plays is followed; the presenters after it are not asked.
        return;
    }

    // 6. Nothing plays: end the followed show, then one piece of idle work.
    if (showing) {
        // The end job captures app and title by value, because showing is reset right after.
        enqueueForSpeaker([this, app = showing->app, title = showing->title] { return endJob(app, title); });
        leaveShow();
        showing.reset();
        index = -1;
        setFollowing(false);
        setStatus(waiting);
    }
    // One preparation per idle tick spreads the warm-up over ticks; open decks are looked at only
    // once none remain.
    if (!warmUp.empty()) {
        auto compile = std::move(warmUp.front());
        warmUp.pop_front();
        compile();
    } else {
        watchOpenDecks();
    }
}

void Watcher::followOwnShow(PDFShow& own) {
    const int page = own.index();
    // QList::value gives a default-constructed slide when the page is out of range.
    const Slide slide = own.slides.value(page);
    const Show show{PDFShow::app, own.title, page};
    const QString pageStatus = "Presenting “" + own.title + "” — page " + QString::number(page + 1);

    if (showing && showing->app == PDFShow::app && showing->title == own.title) {
        // Same own show on the same page: nothing to send.
        if (page == index) return;
        index = page;
        setStatus(pageStatus);
        // The own show passes no presenter, and its whole slide list instead.
        enqueueForSpeaker([this, show, slide, slides = own.slides] { return newSlideJob(show, slide, nullptr, slides); });
        return;
    }
    leaveShow();
    showing = Showing{PDFShow::app, own.title};
    index = page;
    setFollowing(true);
    // Pictures of the PDF are made once, when the show is entered, not on each page change.
    makePDFPictures(own);
    setStatus(pageStatus);
    enqueueForSpeaker([this, show, slide, slides = own.slides] { return newShowJob(show, slide, nullptr, slides); });
}

