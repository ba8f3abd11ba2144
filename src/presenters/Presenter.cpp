/*
 * Describes one presentation app to the rest of the program: its bundle ids, its scripts, and how
 * its file and pictures are found. Keynote and PowerPoint each get one instance, built on first
 * use. playing() asks the status script only while the app runs and no rest period is pending;
 * readStatus() turns the answer into a Show with a 0-based slide index. currentSlide() reads the
 * slide through its script and, where path scripts exist, fills in the description and title from
 * the deck file through PptxAlt. Errors whose number is in unanswered() also start a rest of
 * restSeconds.
 */
#include "presenters/Presenter.h"

#include "platform/Clock.h"
#include "platform/Volumes.h"
#include "platform/Workspace.h"
#include "presenters/Decimal.h"
#include "presenters/KeynoteScripts.h"
#include "presenters/PowerPointScripts.h"
#include "presenters/PptxAlt.h"
#include "service/Constants.h"
#include "service/Private.h"

#include <QFileInfo>

// The handler is kept and is also used to build `scripts`.
Presenter::Presenter(QString app, QStringList bundleIDs, std::function<QString(bool, bool)> handler, QString status,
                     QString openName, QString current, QString deck, std::function<QString(int)> slideN,
                     QList<QPair<QString, QString>> pathScripts, std::optional<QPair<QString, QString>> pictureScripts,
                     QString exportScript, bool exportPDF, std::optional<QString> exportInto)
    : app(std::move(app)), bundleIDs(std::move(bundleIDs)), handler(handler), scripts(handler),
      status(std::move(status)), openName(std::move(openName)), current(std::move(current)), deck(std::move(deck)),
      slideN(std::move(slideN)), pathScripts(std::move(pathScripts)), pictureScripts(std::move(pictureScripts)),
      exportScript(std::move(exportScript)), exportPDF(exportPDF), exportInto(std::move(exportInto)) {}

// Keynote has no path scripts, so currentSlide() never reads its file; its export writes slides
// rather than a PDF.
Presenter makeKeynote() {
    return Presenter("keynote", {"com.apple.Keynote", "com.apple.iWork.Keynote"}, KeynoteScripts::handler,
                     KeynoteScripts::status(), KeynoteScripts::openName(), KeynoteScripts::current(),
                     KeynoteScripts::deck(), KeynoteScripts::slideN, {},
                     QPair<QString, QString>{KeynoteScripts::docPath(), KeynoteScripts::pictureNames()},
                     KeynoteScripts::exportSlides(), false, std::nullopt);
}

// The "file" path script is tried before "folder"; there are no picture scripts.
Presenter makePowerPoint() {
    return Presenter("powerpoint", {"com.microsoft.Powerpoint"}, PowerPointScripts::handler,
                     PowerPointScripts::status(), PowerPointScripts::openName(),
                     PowerPointScripts::current(), PowerPointScripts::deck(), PowerPointScripts::slideN,
                     {{"file", PowerPointScripts::pathFile()}, {"folder", PowerPointScripts::pathFolder()}},
                     std::nullopt, PowerPointScripts::exportPDF(), true, std::nullopt);
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
Presenter& keynote() {
    static Presenter presenter = makeKeynote();
    return presenter;
}

Presenter& powerpoint() {
    static Presenter presenter = makePowerPoint();
    return presenter;
}

// -1712 is the number OSA::runNow gives a run that timed out.
const QSet<int>& Presenter::unanswered() {
    static const QSet<int> numbers{-1712, -600, -609};
    return numbers;
}

bool Presenter::isInstalled() const {
    for (const QString& id : bundleIDs)
        if (Workspace::hasApplication(id)) return true;
    return false;
}

// An app counts only once it has finished launching and has not terminated; an entry without a
// bundle id is skipped.
bool Presenter::isRunning() const {
    for (const Workspace::RunningApplication& running : Workspace::runningApplications())
        if (!running.bundleID.isEmpty() && bundleIDs.contains(running.bundleID) && running.finishedLaunching &&
            !running.terminated)
            return true;
    return false;
}

// One step each for the status, open and slide scripts; a step runs its script under its name only
// if scripts.compiled lacks that name. The steps capture `this`.
QList<std::function<void()>> Presenter::preparations() {
    QList<std::function<void()>> steps;
    for (const QPair<QString, QString>& step : {QPair<QString, QString>{"status", status}, {"open", openName}, {"slide", current}}) {
        steps.append([this, name = step.first, script = step.second] {
            if (!scripts.compiled.contains(name)) scripts.run(name, script, false, true);
        });
    }
    return steps;
}

// A number in unanswered() moves restUntil ahead on the steady clock, and playing() answers
// nothing until then, so an app that stops answering is not asked on every poll.
std::optional<QString> Presenter::runNoted(const QString& name, const QString& script) {
    Result<QString> result = scripts.run(name, script);
    if (result) return result.value();
    const ScriptError& error = result.error();
    if (error.number && unanswered().contains(*error.number)) {
        restUntil = Clock::steady() + restSeconds;
        Private::noteError(app + " " + name + ": " + error.message + " — not asked again for " +
                           QString::number(restSeconds) + " s");
    } else {
        Private::noteError(app + " " + name + ": " + error.message);
    }
    return std::nullopt;
}

// The cheap checks come first; the script runs only for a running app outside its rest period.
std::optional<Show> Presenter::playing() {
    if (!isRunning()) return std::nullopt;
    if (Clock::steady() < restUntil) return std::nullopt;
    std::optional<QString> answer = runNoted("status", status);
    if (!answer) return std::nullopt;
    return readStatus(app, *answer);
}

// With US as the separator, "3␟Talk" gives Show{app, "Talk", 2}; a missing or empty name falls
// back to app, and "0" or a number that does not parse gives nothing. split always returns at
// least one piece, so pieces[0] exists.
std::optional<Show> readStatus(const QString& app, const QString& answer) {
    if (answer.isEmpty()) return std::nullopt;
    const QStringList pieces = answer.split(US);
    std::optional<int> number = readDecimal(pieces[0]);
    if (!number || *number < 1) return std::nullopt;
    QString title = pieces.size() > 1 && !pieces[1].isEmpty() ? pieces[1] : app;
    return Show{app, title, *number - 1};
}

// The file's description is used only when the script gave none; an `at` beyond the file's lists
// leaves that field as it is.
void Presenter::useFile(Slide& slide, const PptxAlt::File& file, qsizetype at) {
    if (slide.fig.isEmpty() && at < file.alts.size()) slide.fig = file.alts[at];
    if (at < file.titles.size()) slide.text = titleFirst(slide.text, file.titles[at]);
}

// A failed read still returns a default Slide, which the deck file may fill in.
Slide Presenter::currentSlide(int at, const QString& title) {
    Slide slide;
    Result<QString> record = scripts.run("slide", current);
    if (record)
        slide = Slide(record.value());
    else
        Private::noteError("reading the current " + app + " slide: " + record.error().message);

    if (!pathScripts.isEmpty()) {
        if (std::optional<QString> path = filePath(title)) useFile(slide, PptxAlt::read(*path), at);
    }
    return slide;
}

// For "folder", the title is appended: "/Decks" with "Talk.pptx" gives "/Decks/Talk.pptx". The
// path must exist on disk.
std::optional<QString> Presenter::existingPath(const QString& kind, const QString& output, const QString& title) {
    if (output.isEmpty()) return std::nullopt;
    QString path = posixPath(output);
    if (kind == "folder") path += (path.endsWith('/') ? "" : "/") + title;
    if (!QFileInfo::exists(path)) return std::nullopt;
    return path;
}

// The first kind whose script succeeds and names an existing path wins; a failing script moves on
// to the next kind.
std::optional<QString> Presenter::filePath(const QString& title) {
    for (const auto& [kind, script] : pathScripts) {
        Result<QString> output = scripts.run("path-" + kind, script);
        if (!output) continue;
        if (auto path = existingPath(kind, output.value(), title)) return path;
    }
    return std::nullopt;
}

// Colon paths are made POSIX: "Disk:Decks:Talk.pptx" gives "/Decks/Talk.pptx" when Disk is the
// startup volume, and "/Volumes/Disk/Decks/Talk.pptx" otherwise. A trailing colon (a folder) is
// dropped, and an empty path comes back unchanged.
QString posixPath(const QString& path) {
    if (path.startsWith('/')) return path;
    QStringList pieces = path.split(':');
    if (pieces.last().isEmpty()) pieces.removeLast();
    if (pieces.isEmpty()) return path;
    QString volume = pieces.takeFirst();
    QString rest = pieces.join('/');
    if (volume == Volumes::startupName()) return "/" + rest;
    return "/Volumes/" + volume + "/" + rest;
}
