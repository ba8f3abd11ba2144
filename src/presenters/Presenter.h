#pragma once

#include "platform/Clock.h"
#include "presenters/Scripts.h"
#include "presenters/Slide.h"
#include "service/ScriptError.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace PptxAlt {
struct File;
}

// One presentation application that the program follows: everything that differs
// between Keynote and PowerPoint is data here. Lives on the main thread.
class Presenter {
public:
    Presenter(QString app, QStringList bundleIDs, std::function<QString(bool notes, bool hidden)> handler,
              QString status, QString openName, QString current, QString deck, std::function<QString(int)> slideN,
              QList<QPair<QString, QString>> pathScripts, std::optional<QPair<QString, QString>> pictureScripts,
              QString exportScript, bool exportPDF, std::optional<QString> exportInto);

    QString app;  // "keynote" or "powerpoint"
    QStringList bundleIDs;
    std::function<QString(bool notes, bool hidden)> handler;
    Scripts scripts;
    std::optional<Variant> osaVariant;  // the variant that last ran through the runner
    QString status, openName, current, deck;
    std::function<QString(int)> slideN;
    QList<QPair<QString, QString>> pathScripts;             // (kind, script): "file", "folder"
    std::optional<QPair<QString, QString>> pictureScripts;  // (doc, names)
    QString exportScript;
    bool exportPDF;
    std::optional<QString> exportInto;
    double restUntil = Clock::longAgo;  // on the steady clock; no status or open-name question before then

    // Errors after which the application is not asked for a while: a timed-out
    // event, an application that is not running, a connection no longer valid.
    static const QSet<int>& unanswered();
    static constexpr double restSeconds = 15;

    bool isInstalled() const;
    bool isRunning() const;
    // Compile the status, open-name and current-slide scripts ahead; the actions
    // belong to this presenter and must not outlive it.
    QList<std::function<void()>> preparations();
    // The script's result; absent after a failure, which is noted.
    std::optional<QString> runNoted(const QString& name, const QString& script);
    std::optional<Show> playing();
    Slide currentSlide(int at, const QString& title);
    std::optional<QString> filePath(const QString& title);

    // The whole deck, read through the runner off the main thread; empty when
    // nothing could be read. Starts and ends on the main thread.
    QCoro::Task<QList<Slide>> readDeckInBackground(QString title);
    // Runs a script that calls slideInfo through the runner, trying the variants.
    QCoro::Task<Result<QString>> osaWithInfo(QString script);

private:
    // The deck file that a path script's output names, when it exists.
    static std::optional<QString> existingPath(const QString& kind, const QString& output, const QString& title);
    // Completes a slide with what the deck file knows of it.
    static void useFile(Slide& slide, const PptxAlt::File& file, qsizetype at);
    QCoro::Task<QList<Slide>> readSlideBySlide();
    QCoro::Task<QList<Slide>> addPictures(QList<Slide> slides, QString title);
};

// The two presenters, made on first use.
Presenter& keynote();
Presenter& powerpoint();
// New presenters of each kind, with nothing compiled or remembered yet.
Presenter makeKeynote();
Presenter makePowerPoint();

// The show a status answer names (slide number, US, title) for the presenter
// key `app`; absent when it names no slide from 1 on.
std::optional<Show> readStatus(const QString& app, const QString& answer);

// An AppleScript (colon-separated) path as a POSIX path; a POSIX path unchanged.
QString posixPath(const QString& path);
