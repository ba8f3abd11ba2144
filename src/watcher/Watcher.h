#pragma once

#include "platform/Clock.h"
#include "platform/Date.h"
#include "presenters/Slide.h"
#include "service/Network.h"
#include "watcher/Gate.h"
#include "watcher/JobChain.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class Presenter;
class PDFShow;

// Follows what the speaker shows and feeds the service. One long-lived object
// on the main thread; its published fields are properties with change signals.
class Watcher : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString problem READ problem WRITE setProblem NOTIFY problemChanged)
    Q_PROPERTY(QString pictureNote READ pictureNote WRITE setPictureNote NOTIFY pictureNoteChanged)
    Q_PROPERTY(bool ready READ ready WRITE setReady NOTIFY readyChanged)
    Q_PROPERTY(bool following READ following WRITE setFollowing NOTIFY followingChanged)
    Q_PROPERTY(QVariant pack READ packValue NOTIFY packChanged)
    Q_PROPERTY(QString packTitle READ packTitle NOTIFY packTitleChanged)
    Q_PROPERTY(QString roomName READ roomName WRITE setRoomName NOTIFY roomNameChanged)
    Q_PROPERTY(QVariant demoUntil READ demoUntilValue NOTIFY demoUntilChanged)
    Q_PROPERTY(QVariant update READ updateValue NOTIFY updateChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY iconChanged)

public:
    // A newer version found by the update check.
    struct Update {
        QString version;
        QUrl url;
        bool operator==(const Update&) const = default;
    };

    enum class Start { withTimers, withoutTimers };

    // The one instance: the carry-over from the previous edition runs first.
    static Watcher& shared();

    explicit Watcher(QList<Presenter*> presenters, Start start = Start::withTimers, Network::Limits limits = {});
    ~Watcher() override;

    // Published state.
    QString status() const { return status_; }
    QString problem() const { return problem_; }
    QString pictureNote() const { return pictureNote_; }
    bool ready() const { return ready_; }
    bool following() const { return following_; }
    std::optional<QString> pack() const { return pack_; }
    QString packTitle() const { return packTitle_; }
    QString roomName() const { return roomName_; }
    std::optional<Date> demoUntil() const { return demoUntil_; }
    std::optional<Update> update() const { return update_; }

    void setStatus(const QString& value);
    void setProblem(const QString& value);
    void setPictureNote(const QString& value);
    void setReady(bool value);
    void setFollowing(bool value);
    void setRoomName(const QString& value);

    // The menu-bar icon's symbol name.
    QString icon() const;
    // Whether the program can reach the service as someone.
    bool isSetUp() const;

    // The welcome slide and the problem report, asked for from the menu.
    void askWelcome();
    void reportProblem();
    // What goes with a problem report: version, system, account, state and the error log.
    QString reportDetails() const;
    // Puts the mail copy of a report on the clipboard in place of what was there.
    static void copyReport(const QString& report);

    Network net;

    // The poll step; the timer runs it every 0.25 s.
    void tick();

    // A place became known or the pin changed: the next presence message may go at once.
    void placeFound();

    // Settings, room and demo.
    struct Applied {
        bool ok;
        QString message;
    };
    QCoro::Task<Applied> applySettings(QString email, QString password);
    void roomChanged(bool resend);
    QCoro::Task<std::optional<QString>> startDemo();
    void endDemo(const QString& note);

    // True when no job, catch-up round, picture pass, background deck reading,
    // slide-picture making, picture extraction from a PDF, welcome slide or
    // problem report is under way or queued.
    bool isIdle() const;

    // Opens the settings window; the start-up of a program not set up calls it.
    std::function<void()> openSettings;
    // A random number from 0 to 1 that spreads the catch-up's waits; tests pin it.
    std::function<double()> chance;

    // The update file's address; tests point it at their local service.
    static QString versionFile;
    // The numbers of a version text: "R.0.43" gives 0 and 43.
    static QList<qint64> versionParts(const QString& version);
    // Whether version is newer than other, part by part, missing parts 0.
    static bool isNewer(const QString& version, const QString& other);

Q_SIGNALS:
    void statusChanged();
    void problemChanged();
    void pictureNoteChanged();
    void readyChanged();
    void followingChanged();
    void packChanged();
    void packTitleChanged();
    void roomNameChanged();
    void demoUntilChanged();
    void updateChanged();
    void iconChanged();

private:
    friend class WatcherProbe;  // tests look at the sent state

    // Their times are on the steady clock.
    struct DeckSeen {
        double at;
        QList<Slide> sig;
    };
    struct DeckAccepted {
        double at;
        QList<Slide> slides;
        QJsonObject answer;
        QString place;  // where it went (placeName)
    };
    struct Showing {
        QString app;
        QString title;
    };

    static QString deckKey(const QString& app, const QString& title);
    // The service's answer says it does not know the deck the call named.
    static bool isUnknown(const QJsonObject& answer);

    void setPack(const std::optional<QString>& value);
    void setPackTitle(const QString& value);
    void setDemoUntil(const std::optional<Date>& value);
    void setUpdate(const std::optional<Update>& value);
    QVariant packValue() const;
    QVariant demoUntilValue() const;
    QVariant updateValue() const;

    // Poll step pieces.
    // What the speaker shows now decides: a new show, a new slide, or the end of one.
    void followSpeaker();
    void followOwnShow(PDFShow& show);
    // The speaker left the followed show: its slide is owed no more.
    void leaveShow();
    void makePDFPictures(PDFShow& show);
    void hereTick();
    QCoro::Task<> hereJob(QJsonObject body);

    // The job chain. What came of a slide, deck or end call: the answer when the
    // service took it; `missed` when it failed for a reason that passes, so that
    // the call is owed (`unanswered` when no answer came at all, `cut` when it
    // went out whole and no answer came in time); neither when the service
    // refused it, which is all.
    struct Sent {
        std::optional<QJsonObject> answer;
        bool missed = false;
        bool unanswered = false;
        bool cut = false;
    };
    // A slide as a job hands it over, with what reads its deck when the service
    // asks for it: `presenter`, or an own show's `ownSlides`.
    struct Shown {
        Show show;
        Slide slide;
        Presenter* presenter = nullptr;
        QList<Slide> ownSlides;
    };
    enum class Call { slide, deck, end };
    void enqueue(JobChain::Job job) { queue.enqueue(std::move(job)); }
    // A job of the speaker's change: it waits for no call of a round under way.
    void enqueueForSpeaker(JobChain::Job job) {
        makeWayForTheSpeaker();
        enqueue(std::move(job));
    }
    QCoro::Task<Sent> sendSlide(Show show, Slide slide);
    QCoro::Task<Sent> sendDeck(QString app, QString title, QList<Slide> slides);
    QCoro::Task<Sent> sendEnd(QString app, QString title);
    // The place as the settings name it: server, org and room.
    static QString placeName();
    // A slide, deck or end call as it goes out: where to, and its turn among
    // the calls made. Calls may be under way side by side, and their answers
    // come in any order.
    struct Outgoing {
        quint64 place;
        QString placeName;
        quint64 turn;
    };
    Outgoing goingOut() { return {place, placeName(), ++callsMade}; }
    // The service answered the call; `taken`, it took it.
    void heard(const Outgoing& sent, Call call, const QString& app, const QString& title, bool taken);
    // The service took a call of the same kind for the same show made after this one.
    bool tookLater(const Outgoing& sent, Call call, const QString& app, const QString& title) const;
    // What came of a call that failed: missed when its fault passes and it went
    // to the place that is still the place; otherwise refused, and owed no more.
    // Nothing, when the service took a later call of the same.
    Sent failed(const ScriptError& failure, const Outgoing& sent, Call call, const QString& app, const QString& title);
    // The message of a failed call that goes no more: nothing promises a retry.
    static QString withoutRetry(const QString& message);
    QCoro::Task<> endJob(QString app, QString title);
    // A show's slide, and its deck when the show is new or the service does not
    // know it: read by `presenter`, or an own show's `ownSlides`.
    QCoro::Task<> newShowJob(Show show, Slide slide, Presenter* presenter, QList<Slide> ownSlides);
    QCoro::Task<> newSlideJob(Show show, Slide slide, Presenter* presenter, QList<Slide> ownSlides);
    // The show's deck, then, when `thenSlide`, its slide once more; what the
    // service misses is owed. Each goes only while `goOn` says so. False when
    // a call got no answer at all.
    QCoro::Task<bool> sendDeckThenSlide(Shown shown, bool thenSlide, std::function<bool()> goOn);
    // A deck on its own (pictures or page pictures found); its answer is not looked at.
    QCoro::Task<> deckJob(QString app, QString title, QList<Slide> slides);
    QCoro::Task<> takePDFPictures(QString pdf, QString title, QList<Slide> slides);
    QCoro::Task<QList<Slide>> deckOf(Presenter* presenter, QString title, QList<Slide> ownSlides);

    // Catching up after missed calls: of each show, the latest slide, deck and
    // end the service did not take, oldest change first; never its history.
    // A slide is owed only while it is the speaker's.
    struct Owed {
        Call call;
        QString app;
        QString title;
        Shown shown;        // a slide's
        QList<Slide> deck;  // a deck's
        // A deck's that the service had whole and did not answer: it may be at work on it until then.
        std::optional<QDeadlineTimer> underWayUntil = std::nullopt;
    };
    bool isBehind() const { return !owed.empty(); }
    Owed* owedOf(Call call, const QString& app, const QString& title);
    // A change not sent goes after every other owed: it replaces what the show
    // owed of that call.
    void owe(Owed call);
    void oweSlide(const Shown& shown);
    void oweDeck(const QString& app, const QString& title, const QList<Slide>& slides, bool cut);
    void oweEnd(const QString& app, const QString& title) { owe(Owed{Call::end, app, title, {}, {}}); }
    // What the speaker is on, as the poll step last saw it.
    bool isSpeakersShow(const QString& app, const QString& title) const;
    bool isSpeakersSlide(const Show& show) const;
    // The slide the last job handed over, while it is still the speaker's.
    std::optional<Shown> speakersSlide() const;
    // Taken or refused: owed no more. With `index`, a slide is settled only when
    // the one owed is that slide: a later one the speaker moved to stays owed.
    void settle(Call call, const QString& app, const QString& title, std::optional<int> index = std::nullopt);
    // A job hands over the slide the speaker is on.
    void handOver(const Shown& shown);
    // The service took a call: it is owed no more, the line says what is still
    // owed, and that goes at once.
    void took(Call call, const QString& app, const QString& title, bool clearsProblem,
              std::optional<int> index = std::nullopt);
    // The service answered: the line names the fault while anything is owed;
    // once nothing is, a line that named it goes, and so does any other when
    // `clears`.
    void showOwed(bool clears);
    // Less is owed because the speaker moved on, not because the service took
    // anything: the line still names the fault, promising a retry only while
    // something is owed.
    void showFaultStill();
    bool lineShowsFault() const;
    // The service answered a call: a line saying it can't be reached is no
    // longer true of what is still owed.
    void serviceAnswered();
    // The place changed: nothing of the old one goes out any more.
    void forgetOwed();
    // A wait with its random part.
    double spread(double wait) const;
    // Queues a round of everything owed when one is due.
    void catchUpWhenDue();
    // The speaker's next job goes now: a round queued loses its turn, and one
    // under way gives the chain back, its call stopped where it stands.
    void makeWayForTheSpeaker();
    // What a round's calls hang on while it has its turn; none of a job's.
    QObject* callsUntil() const { return roundHasTurn() ? roundCalls.get() : nullptr; }
    // A round has its turn from its start until it ends or the speaker changes.
    bool roundHasTurn() const { return catchingUp && roundFor == speakerMoves; }
    // The chain's turn of a round queued at that change of the speaker's.
    QCoro::Task<> catchUpTurn(quint64 queuedAt);
    QCoro::Task<> catchUpRound();
    // A deck the service had whole and did not answer may still be worked on there.
    std::optional<QDeadlineTimer> underWayUntil(bool cut) const;
    bool mayStillBeUnderWay(const Owed& owing) const;
    // One owed call as it stands; false when it got no answer at all.
    QCoro::Task<bool> sendOwed(Owed was);
    // The round ends on the slide the speaker is on.
    QCoro::Task<> endOnPresent();

    // Open decks sent ahead.
    void watchOpenDecks();
    QCoro::Task<> readOpenDeck(Presenter* presenter, QString name, QString key);
    QCoro::Task<> openDeckJob(Presenter* presenter, QString name, QList<Slide> slides);

    // Picture uploads.
    void sendPictures(const QJsonObject& answer, const QString& app, const QString& title);
    QCoro::Task<> uploadPass(QStringList fresh, QString app, QString title);
    QCoro::Task<> uploadPicture(QString id, QString app, QString title);

    // Slide pictures.
    struct PagesMade;
    void makePages(const QString& app, const QString& title, const QList<Slide>& slides);
    QCoro::Task<> awaitPages(QString app, QString title, QList<Slide> slides, std::function<PagesMade()> work);
    QCoro::Task<> checkForUpdate();

    // The welcome slide and the problem report go out beside the job chain.
    QCoro::Task<> showWelcome(QString notice);
    QCoro::Task<> sendReport(QJsonObject report, QString text);

    // Published fields.
    QString status_ = QStringLiteral("Waiting for a Keynote or PowerPoint show");
    QString problem_;
    QString pictureNote_;
    bool ready_ = false;
    bool following_ = false;
    std::optional<QString> pack_;
    QString packTitle_;
    QString roomName_;
    std::optional<Date> demoUntil_;
    std::optional<Update> update_;

    QList<Presenter*> presenters;
    std::optional<Showing> showing;
    int index = -1;
    std::map<QString, DeckSeen> decksSent;
    QSet<QString> readingDecks;
    std::map<QString, DeckAccepted> lastDeckSent;
    double openCheckAt = Clock::longAgo;  // on the steady clock
    JobChain queue{this};
    QTimer* timer = nullptr;
    std::deque<std::function<void()>> warmUp;
    QString demoNote;
    QSet<QString> picturesAsked;
    JobChain pictureQueue{this};
    std::map<QString, std::map<int, QString>> pageIDs;
    std::map<QString, QList<Slide>> pagesMadeFrom;
    QSet<QString> exporting;
    std::map<QString, std::map<int, QStringList>> figIDs;
    int takingPDFPictures = 0;
    double hereAt = Clock::longAgo;  // on the steady clock
    bool hereHadPlace = false;
    int errands = 0;  // welcome and report sends under way
    std::vector<Owed> owed;  // oldest change first
    QString owedPlace;       // the place named when the first of them was owed
    QString missMessage;     // the problem line while anything is owed
    bool missUnanswered = false;  // that line is of a call the service never answered
    quint64 place = 0;       // one more at every settings, room or demo change
    std::optional<Shown> present;  // the slide the speaker is on, as its job handed it over
    QSet<QString> endedShows;      // deck keys of shows whose end the service took or refused, until they run again
    std::optional<std::pair<Show, Slide>> lastSlide;  // the slide the service last took or refused
    QString lastTaken;       // the deck key of the last slide or deck the service took or refused
    quint64 callsMade = 0;
    quint64 lastSlideTurn = 0, lastTakenTurn = 0;  // the turns of the calls behind those two
    quint64 answeredUpTo = 0;                      // the latest call the service answered
    std::map<QString, quint64> takenUpTo;          // by call and deck key: the latest the service took
    double catchUpAt = 0;    // on the steady clock
    double catchUpWait = 0;
    double askedUntil = Clock::longAgo;  // no round before: the service asked for time
    bool catchUpQueued = false;
    bool catchingUp = false;  // a retry round of everything owed is under way
    std::unique_ptr<QObject> roundCalls;  // while a round has its turn; its calls stop when it goes
    quint64 speakerMoves = 0;  // one more at every job of the speaker's change
    quint64 roundFor = 0;      // the change the round under way started after
    QPointer<Gate> roundTurn;  // opens to give the chain back
    std::map<QString, std::shared_ptr<Gate>> decksUnderWay;  // by deck key, while the service has a call of it
};
