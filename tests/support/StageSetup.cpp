/*
 * Builds the stage's model as a JSON object, with one entry per application name plus the journal
 * path and the startup volume, and writes it to the test's home after every change so the next
 * script reads the current state. The builder methods all go through change, which copies an
 * application's object, edits it and saves it, and each returns the setup for chaining. While the
 * setup lives, Stage::switchName names the model file and the runner uses the stage executable;
 * journal reads back what the scripts logged.
 */
#include "support/StageSetup.h"

#include "platform/Runner.h"
#include "platform/stage/Stage.h"
#include "support/TempHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

QJsonObject StageSlide::json() const {
    QJsonArray shownPictures;
    // Each picture pair becomes an object holding its description and file.
    for (const auto& [description, file] : pictures) shownPictures.append(QJsonObject{{"description", description}, {"file", file}});
    return QJsonObject{{"title", title}, {"body", body}, {"texts", QJsonArray::fromStringList(texts)},
                       {"notes", notes}, {"hidden", hidden}, {"pictures", shownPictures}, {"fails", fails},
                       {"titleShowing", titleShowing}, {"bodyShowing", bodyShowing}};
}

QJsonObject StageDocument::json() const {
    QJsonArray all;
    for (const StageSlide& slide : slides) all.append(slide.json());
    QJsonObject object{{"name", name}, {"path", path}, {"slides", all}};
    // fullName and folder are left out when empty rather than written as empty strings.
    if (!fullName.isEmpty()) object.insert("fullName", fullName);
    if (!folder.isEmpty()) object.insert("folder", folder);
    return object;
}

// The model starts with only the journal path, so no application is installed; it is saved before
// the variable points to it, so the file exists from the first script on.
StageSetup::StageSetup() : journalPath(TempHome::current().path() + "/stage-journal") {
    model = QJsonObject{{"journal", journalPath}};
    save();
    qputenv(Stage::switchName, QFile::encodeName(modelPath()));
    // The destructor undoes this together with the variable.
    Runner::setOsascriptForTesting(ORVANE_STAGE_OSASCRIPT);
}

StageSetup::~StageSetup() {
    qunsetenv(Stage::switchName);
    Runner::setOsascriptForTesting({});
}

QString StageSetup::modelPath() const { return TempHome::current().path() + "/stage.json"; }

void StageSetup::save() const {
    QSaveFile file(modelPath());  // whole or not at all, for a runner reading it meanwhile
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(model).toJson());
    file.commit();
}

// An application that was never changed reads as an empty object.
QJsonObject StageSetup::app(const QString& name) const { return model.value(name).toObject(); }

// Every builder step saves the whole model, so a chain of three calls writes the file three times.
StageSetup& StageSetup::change(const QString& name, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject changed = app(name);
    edit(changed);
    model.insert(name, changed);
    save();
    return *this;
}

StageSetup& StageSetup::run(const QString& name, bool running) {
    // The comma operator makes these three assignments one statement.
    return change(name, [&](QJsonObject& a) {
        a["installed"] = true, a["running"] = running, a["launched"] = true;
    });
}

StageSetup& StageSetup::install(const QString& name, bool installed) {
    return change(name, [&](QJsonObject& a) { a["installed"] = installed; });
}

StageSetup& StageSetup::launching(const QString& name) {
    return change(name, [](QJsonObject& a) { a["installed"] = true, a["running"] = true, a["launched"] = false; });
}

StageSetup& StageSetup::bundleID(const QString& name, const QString& id) {
    return change(name, [&](QJsonObject& a) { a["bundleID"] = id; });
}

namespace {
// Removes the document of that name; its index, or -1.
qsizetype takeDocument(QJsonArray& documents, const QString& name, QJsonObject* taken = nullptr) {
    // Only the first document of that name is removed.
    for (qsizetype i = 0; i < documents.size(); ++i) {
        if (documents[i].toObject().value("name").toString() != name) continue;
        if (taken) *taken = documents[i].toObject();
        documents.removeAt(i);
        return i;
    }
    return -1;
}
}  // namespace

StageSetup& StageSetup::open(const QString& name, const StageDocument& document) {
    return change(name, [&](QJsonObject& a) {
        QJsonArray documents = a.value("documents").toArray();
        // Removing any earlier copy first is what makes open replace a document of the same name
        // rather than add a second one.
        takeDocument(documents, document.name);
        documents.prepend(document.json());
        a["documents"] = documents;
    });
}

StageSetup& StageSetup::close(const QString& name, const QString& document) {
    return change(name, [&](QJsonObject& a) {
        QJsonArray documents = a.value("documents").toArray();
        // Only closing the front document stops the show: with [A, B], closing A sets playing to
        // false, while closing B leaves it as it was.
        if (takeDocument(documents, document) == 0) a["playing"] = false;
        a["documents"] = documents;
    });
}

StageSetup& StageSetup::play(const QString& name, const QString& document, int slide) {
    return change(name, [&](QJsonObject& a) {
        QJsonArray documents = a.value("documents").toArray();
        QJsonObject front;
        // An unknown name leaves the order as it was, but the application still plays from that
        // slide.
        if (takeDocument(documents, document, &front) >= 0) documents.prepend(front);
        a["documents"] = documents;
        a["playing"] = true;
        a["current"] = slide;
    });
}

StageSetup& StageSetup::goTo(const QString& name, int slide) {
    return change(name, [&](QJsonObject& a) { a["current"] = slide; });
}

StageSetup& StageSetup::stop(const QString& name) {
    return change(name, [](QJsonObject& a) { a["playing"] = false; });
}

namespace {
void changeSlide(QJsonObject& a, const QString& document, int slide, const std::function<void(QJsonObject&)>& edit) {
    QJsonArray documents = a.value("documents").toArray();
    // Each document of that name is edited, not only the first.
    for (QJsonValueRef entry : documents) {
        QJsonObject doc = entry.toObject();
        if (doc.value("name").toString() != document) continue;
        QJsonArray slides = doc.value("slides").toArray();
        // Slides are 1-based: with three slides, 0 or 4 leave the document untouched.
        if (slide < 1 || slide > slides.size()) continue;
        QJsonObject s = slides[slide - 1].toObject();
        edit(s);
        slides[slide - 1] = s;
        doc["slides"] = slides;
        // Assigning through the reference writes the edited document back into the array.
        entry = doc;
    }
    a["documents"] = documents;
}
}  // namespace

StageSetup& StageSetup::editSlide(const QString& name, const QString& document, int slide,
                                  const StageSlide& replacement) {
    return change(name, [&](QJsonObject& a) {
        changeSlide(a, document, slide, [&](QJsonObject& s) { s = replacement.json(); });
    });
}

StageSetup& StageSetup::failSlide(const QString& name, const QString& document, int slide, bool fails) {
    return change(name, [&](QJsonObject& a) {
        changeSlide(a, document, slide, [&](QJsonObject& s) { s["fails"] = fails; });
    });
}

StageSetup& StageSetup::exportsHidden(bool withHidden) {
    // This always edits the "powerpoint" entry.
    return change("powerpoint", [&](QJsonObject& a) { a["exportsHidden"] = withHidden; });
}

StageSetup& StageSetup::refuseVariant(const QString& name, bool notes, bool hidden, int number) {
    return change(name, [&](QJsonObject& a) {
        QJsonArray refused = a.value("refuse").toArray();
        // Refusals pile up, and allowVariants removes them all.
        refused.append(QJsonObject{{"notes", notes}, {"hidden", hidden}, {"number", number}});
        a["refuse"] = refused;
    });
}

StageSetup& StageSetup::allowVariants(const QString& name) {
    return change(name, [](QJsonObject& a) { a.remove("refuse"); });
}

StageSetup& StageSetup::fail(const QString& name, const QString& kind, int number, const QString& message,
                             double after) {
    return change(name, [&](QJsonObject& a) {
        QJsonObject failures = a.value("fail").toObject();
        QJsonObject failure{{"number", number}, {"after", after}};
        // No "message" key is written when the message is empty.
        if (!message.isEmpty()) failure.insert("message", message);
        // Each kind holds one failure, so a second call for the same kind replaces the first.
        failures.insert(kind, failure);
        a["fail"] = failures;
    });
}

StageSetup& StageSetup::timeOut(const QString& name, const QString& kind, double after) {
    // A fail with a fixed number and message, after the given pause.
    return fail(name, kind, -1712, "AppleEvent timed out.", after);
}

StageSetup& StageSetup::heal(const QString& name) {
    return change(name, [](QJsonObject& a) { a.remove("fail"); });
}

StageSetup& StageSetup::delay(const QString& name, const QString& kind, double seconds) {
    return change(name, [&](QJsonObject& a) {
        QJsonObject delays = a.value("delay").toObject();
        // Each kind holds one delay, and the latest call wins.
        delays.insert(kind, seconds);
        a["delay"] = delays;
    });
}

StageSetup& StageSetup::answer(const QString& name, const QString& kind, const QString& text) {
    return change(name, [&](QJsonObject& a) {
        QJsonObject answers = a.value("answers").toObject();
        answers.insert(kind, text);
        a["answers"] = answers;
    });
}

StageSetup& StageSetup::startupVolume(const QString& name) {
    // The volume is top-level rather than per application, so it bypasses change.
    model.insert("startupVolume", name);
    save();
    return *this;
}

QStringList StageSetup::journal() const {
    QFile file(journalPath);
    // A missing or unreadable journal reads as an empty list.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Drops empty lines, including the one after the final newline.
    lines.removeAll(QString());
    return lines;
}
