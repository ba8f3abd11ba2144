/*
 * Answers scripts from a JSON model rather than from the applications. A source is recognised by
 * exact comparison with fixture texts loaded once from Qt resources, which yields a Script holding
 * app, kind, slide number and handler flags. compile and runSource also consult the model's refuse
 * list. run re-reads the model on each call, journals the script, applies any delay or forced
 * failure, and then hands over to Performance. Performance builds the answer in the layout the
 * scripts return: us between a record's fields, and rs after each slide.
 */
#include "platform/stage/Stage.h"

#include "platform/stage/StageExports.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <atomic>

namespace {

// These equal the scripts' character id 31 and character id 30.
const QString us = QString(QChar(0x1F));
const QString rs = QString(QChar(0x1E));
// Every fixture, model and workspace lookup walks only these two keys, so any other top-level key
// in the model is ignored.
const QStringList apps = {"keynote", "powerpoint"};

// Any key other than "keynote" falls to the second name, so callers pass only entries of apps.
QString displayName(const QString& app) { return app == "keynote" ? "Keynote" : "Microsoft PowerPoint"; }
QString defaultBundleID(const QString& app) {
    return app == "keynote" ? "com.apple.Keynote" : "com.microsoft.Powerpoint";
}

// A source may end in any number of line feeds: "x\n\n" and "x" compare equal once both are
// stripped.
QString withoutTrailingLineFeeds(QString text) {
    while (text.endsWith('\n')) text.chop(1);
    return text;
}

// The texts the stage knows, read from the copies of the fixtures built into it.
struct Texts {
    // The four pieces of one slideInfo handler. handler() joins them with a line feed after each,
    // and leaves the notes or hidden piece empty when its flag is off.
    struct Handler {
        QString head, notes, hidden, tail;
    };
    QHash<QString, Handler> handlers;               // by app
    QHash<QString, QHash<QString, QString>> plain;  // app → text → kind
    QHash<QString, QHash<QString, QString>> callers;  // app → text → kind, after the handler
    QHash<QString, QPair<QString, QString>> slideN;   // app → the text before and after the number

    // For example, notes on and hidden off gives head, LF, notes, LF, LF, tail, LF. The source
    // must start with exactly this text.
    QString handler(const QString& app, bool notes, bool hidden) const {
        const Handler& h = handlers[app];
        return h.head + "\n" + (notes ? h.notes : QString()) + "\n" + (hidden ? h.hidden : QString()) + "\n" +
               h.tail + "\n";
    }
};

// The lookup is in the Qt resources. A missing fixture aborts the process through qFatal, so every
// name texts() asks for must be built in.
QString fixture(const QString& name) {
    QFile file(":/stage/scripts/" + name + ".applescript");
    if (!file.open(QIODevice::ReadOnly)) qFatal("stage: the script %s is not built in", qPrintable(name));
    return withoutTrailingLineFeeds(QString::fromUtf8(file.readAll()));
}

const Texts& texts() {
    // Built once, on first use, as a function-local static. Each app reads four handler pieces,
    // six plain kinds, two caller kinds and the slide-3 sample.
    static const Texts known = [] {
        Texts t;
        for (const QString& app : apps) {
            t.handlers[app] = {fixture(app + "-handler-head"), fixture(app + "-handler-notes"),
                               fixture(app + "-handler-hidden"), fixture(app + "-handler-tail")};
            QStringList plainKinds = {"status", "open", "count", "export"};
            plainKinds += app == "keynote" ? QStringList{"doc-path", "picture-names"}
                                           : QStringList{"path-file", "path-folder"};
            for (const QString& kind : plainKinds) t.plain[app].insert(fixture(app + "-" + kind), kind);
            for (const QString& kind : {QString("slide"), QString("deck")})
                t.callers[app].insert(fixture(app + "-" + kind), kind);
            // The sample's first " 3 " marks the number. "...slide 3 of front document" splits
            // into "...slide " and " of front document". Without a " 3 ", indexOf gives -1, so at
            // is 0 and the pair becomes empty and the text minus its first character.
            QString third = fixture(app + "-slide-3");
            qsizetype at = third.indexOf(" 3 ") + 1;
            t.slideN[app] = {third.left(at), third.mid(at + 1)};
        }
        return t;
    }();
    return known;
}

// The text must carry the sample's prefix and suffix exactly. What lies between must be a decimal
// with no sign and no leading zero, so "...slide 12 of..." gives 12, while "012" or "-1" gives
// nothing.
std::optional<int> slideNumberIn(const QString& text, const QPair<QString, QString>& around) {
    if (!text.startsWith(around.first) || !text.endsWith(around.second)) return std::nullopt;
    QString digits = text.mid(around.first.size(), text.size() - around.first.size() - around.second.size());
    // At most nine digits, so the largest value, 999999999, always fits an int.
    static const QRegularExpression decimal("\\A(0|[1-9][0-9]{0,8})\\z");
    if (!decimal.match(digits).hasMatch()) return std::nullopt;
    return digits.toInt();
}

// A missing app key gives an empty object, so every later lookup in it falls back to its default.
QJsonObject appModel(const QJsonObject& model, const QString& app) { return model.value(app).toObject(); }

// The number a refused handler variant fails with, when it is refused.
std::optional<int> refusal(const Stage::Script& script, const QJsonObject& model) {
    // Only sources with a handler can be refused. The first refuse entry whose notes and hidden
    // flags both equal the script's decides. A missing flag counts as false, and a missing number
    // as -2741.
    if (!script.handler) return std::nullopt;
    for (const QJsonValue& entry : appModel(model, script.app).value("refuse").toArray()) {
        QJsonObject refused = entry.toObject();
        if (refused.value("notes").toBool() == script.notes && refused.value("hidden").toBool() == script.hidden)
            return refused.value("number").toInt(-2741);
    }
    return std::nullopt;
}

// For each app in order, the four handler variants are tried as a prefix, then the whole source
// against the plain texts. After a handler prefix, an unknown rest moves on to the next variant
// rather than failing.
std::optional<Stage::Script> recognise(const QString& source) {
    const Texts& known = texts();
    for (const QString& app : apps) {
        for (bool notes : {true, false}) {
            for (bool hidden : {true, false}) {
                QString handler = known.handler(app, notes, hidden);
                if (!source.startsWith(handler)) continue;
                QString rest = withoutTrailingLineFeeds(source.mid(handler.size()));
                Stage::Script script{app, known.callers[app].value(rest), 0, true, notes, hidden};
                // Checked after the caller lookup, so a rest matching both becomes "slide-n".
                if (auto n = slideNumberIn(rest, known.slideN[app])) script.kind = "slide-n", script.n = *n;
                if (!script.kind.isEmpty()) return script;
            }
        }
        // Plain texts are compared whole, with only trailing line feeds stripped.
        QString kind = known.plain[app].value(withoutTrailingLineFeeds(source));
        if (!kind.isEmpty()) return Stage::Script{app, kind};
    }
    return std::nullopt;
}

Stage::Answer success(const QString& text) { return {true, text, {}, 0}; }
Stage::Answer failure(int number, const QString& message) { return {false, {}, message, number}; }

// One slide's record as the app's slideInfo handler writes it.
QString keynoteRecord(const QJsonObject& slide, const Stage::Script& script) {
    // Mirrors the handler. Title and body count only when showing, which defaults to true. Text
    // items follow, all through addPart. Notes appear only in a notes variant, and "1" only when
    // the variant reads hidden and the slide is hidden. Picture descriptions are joined by line
    // feeds.
    QString t;
    auto addPart = [&t](const QString& x) {
        // Skips empty parts and parts already contained. Title "Intro" with texts ["Intro","Hi"]
        // gives "Intro\nHi".
        if (x.isEmpty() || t.contains(x)) return;
        t = t.isEmpty() ? x : t + "\n" + x;
    };
    if (slide.value("titleShowing").toBool(true)) addPart(slide.value("title").toString());
    if (slide.value("bodyShowing").toBool(true)) addPart(slide.value("body").toString());
    for (const QJsonValue& item : slide.value("texts").toArray()) addPart(item.toString());
    QStringList descriptions;
    for (const QJsonValue& picture : slide.value("pictures").toArray()) {
        QString description = picture.toObject().value("description").toString();
        if (!description.isEmpty()) descriptions.append(description);
    }
    QString notes = script.notes ? slide.value("notes").toString() : QString();
    QString hidden = script.hidden && slide.value("hidden").toBool() ? "1" : "0";
    return t + us + notes + us + hidden + us + descriptions.join('\n');
}

// Nothing is de-duplicated or filtered by showing flags, and there is no descriptions field. Title
// "A" with texts ["A"] gives "A\nA", us, notes, us, hidden.
QString powerpointRecord(const QJsonObject& slide, const Stage::Script& script) {
    QStringList shapes;
    for (const QString& key : {QString("title"), QString("body")})
        if (!slide.value(key).toString().isEmpty()) shapes.append(slide.value(key).toString());
    for (const QJsonValue& item : slide.value("texts").toArray())
        if (!item.toString().isEmpty()) shapes.append(item.toString());
    QString notes = script.notes ? slide.value("notes").toString() : QString();
    QString hidden = script.hidden && slide.value("hidden").toBool() ? "1" : "0";
    return shapes.join('\n') + us + notes + us + hidden;
}

// Answers one script against one app's model. script is held by reference, so a Performance must
// not outlive the Script it was given; run keeps both inside one call.
class Performance {
public:
    Performance(const Stage::Script& script, const QJsonObject& model, const QStringList& args)
        : script(script), app(appModel(model, script.app)), args(args), name(displayName(script.app)),
          documents(app.value("documents").toArray()) {}

    // The checks run in this order: the app is running, then an "answers" override for the kind,
    // then the kinds that cope without documents (status, open, export), then the no-document
    // error, then the rest. An unknown kind gets a syntax-style failure.
    Stage::Answer answer() {
        if (!app.value("running").toBool()) return failure(-600, name + " got an error: Application isn't running.");
        QJsonValue given = app.value("answers").toObject().value(script.kind);
        if (given.isString()) return success(given.toString());
        const QString& kind = script.kind;
        if (kind == "status") return status();
        if (kind == "open") return openName();
        if (kind == "export") return exportDocument();
        // front() reads documents.first(), so every kind below relies on this check.
        if (documents.isEmpty()) return failure(-1728, name + " got an error: Can't get document 1.");
        if (kind == "slide") return current();
        if (kind == "slide-n") return slide(script.n);
        if (kind == "deck") return deck();
        if (kind == "count") return success(QString::number(slides().size()));
        if (kind == "picture-names") return pictureNames();
        if (kind == "doc-path") return docPath();
        // Answers fullName when present, else path, else empty text.
        if (kind == "path-file") return success(front().value("fullName").toString(front().value("path").toString()));
        if (kind == "path-folder") return pathFolder();
        return failure(-2741, "syntax error: nothing plays the part of " + kind);
    }

private:
    const Stage::Script& script;
    QJsonObject app;
    QStringList args;
    QString name;
    QJsonArray documents;

    bool keynote() const { return script.app == "keynote"; }
    bool playing() const { return app.value("playing").toBool(); }
    QJsonObject front() const { return documents.first().toObject(); }
    QJsonArray slides() const { return front().value("slides").toArray(); }
    // A missing "current" reads as 0, which status, current and slide all treat as out of range.
    int currentNumber() const { return app.value("current").toInt(); }

    QString record(const QJsonObject& slide) const {
        return keynote() ? keynoteRecord(slide, script) : powerpointRecord(slide, script);
    }

    // "fails": true fails with -1728. Any number, even 0, fails with that number. false or missing
    // means the slide is readable.
    std::optional<Stage::Answer> unreadable(const QJsonObject& slide, int n) const {
        QJsonValue fails = slide.value("fails");
        if (!fails.toBool() && !fails.isDouble()) return std::nullopt;
        return failure(fails.isDouble() ? fails.toInt() : -1728,
                       name + " got an error: Can't get slide " + QString::number(n) + ".");
    }

    // With current 2 and the front document named "Talk", the answer is "2", us, "Talk". Not
    // playing gives "".
    Stage::Answer status() {
        if (!playing()) return success("");
        if (documents.isEmpty()) return failure(-1728, name + " got an error: Can't get document 1.");
        int n = currentNumber();
        if (n < 1 || n > slides().size()) {
            // This matches the keynote status script's try, which returns "" when the current
            // slide can't be read.
            if (keynote()) return success("");  // playing, but no current slide yet
            return failure(-1728, name + " got an error: Can't get slide of slide show view.");
        }
        return success(QString::number(n) + us + front().value("name").toString());
    }

    Stage::Answer openName() {
        // Empty while a show plays or with no documents; otherwise the front document's name.
        if (playing() || documents.isEmpty()) return success("");
        return success(front().value("name").toString());
    }

    Stage::Answer current() {
        // The keynote current script reads the current slide without checking playing, so only the
        // other app fails here.
        if (!keynote() && !playing()) return failure(-1728, name + " got an error: Can't get slide show window 1.");
        return slide(currentNumber());
    }

    Stage::Answer slide(int n) {
        // The valid range is 1 to the slide count: with 3 slides, n = 4 fails with "Can't get
        // slide 4.".
        if (n < 1 || n > slides().size())
            return failure(-1728, name + " got an error: Can't get slide " + QString::number(n) + ".");
        QJsonObject s = slides().at(n - 1).toObject();
        if (auto refused = unreadable(s, n)) return *refused;
        return success(record(s));
    }

    // As with the script's try, an unreadable slide leaves an empty record, yet rs is still
    // appended. The nth record therefore always belongs to slide n.
    Stage::Answer deck() {
        QString text;
        int n = 0;
        for (const QJsonValue& s : slides()) {
            if (!unreadable(s.toObject(), ++n)) text += record(s.toObject());
            text += rs;
        }
        return success(text);
    }

    // Each picture gives its file and us, and each slide ends with rs. An unreadable slide
    // contributes only its rs.
    Stage::Answer pictureNames() {
        QString text;
        int n = 0;
        for (const QJsonValue& s : slides()) {
            if (!unreadable(s.toObject(), ++n))
                for (const QJsonValue& picture : s.toObject().value("pictures").toArray())
                    text += picture.toObject().value("file").toString() + us;
            text += rs;
        }
        return success(text);
    }

    Stage::Answer docPath() {
        QString path = front().value("path").toString();
        // A missing or empty path fails with -1700.
        if (path.isEmpty()) return failure(-1700, name + " got an error: Can't make missing value into type file.");
        return success(path);
    }

    // An explicit "folder" string wins. Otherwise the answer is path's directory, so "/a/b/deck.x"
    // gives "/a/b". No path gives empty text.
    Stage::Answer pathFolder() {
        QJsonValue folder = front().value("folder");
        if (folder.isString()) return success(folder.toString());
        QString path = front().value("path").toString();
        return success(path.isEmpty() ? QString() : QFileInfo(path).path());
    }

    Stage::Answer exportDocument() {
        // The target comes first, then the document name, as item 1 and item 2 of argv in the
        // export script.
        if (args.size() < 2) return failure(-1728, "Can't get item 1 of {}.");
        const QString& target = args[0];
        const QString& docName = args[1];
        // For the non-keynote app only the front document is matched by name. Each slide's first
        // field becomes a page, and hidden slides are left out unless "exportsHidden" is set.
        if (!keynote()) {
            QString frontName = documents.isEmpty() ? QString() : front().value("name").toString();
            if (frontName != docName) return failure(-2700, "The presentation in front is not " + docName);
            QStringList pages;
            for (const QJsonValue& s : slides())
                if (app.value("exportsHidden").toBool() || !s.toObject().value("hidden").toBool())
                    pages.append(record(s.toObject()).section(us, 0, 0));
            if (!StageExports::writePDF(target, pages))
                return failure(-1708, name + " got an error: The document could not be saved.");
            return success("");
        }
        // For keynote, every document is searched by name and every slide is exported, hidden ones
        // included. "Talk.key" gives Talk.001.jpeg and so on.
        for (const QJsonValue& document : documents) {
            if (document.toObject().value("name").toString() != docName) continue;
            QStringList pictures;
            for (const QJsonValue& s : document.toObject().value("slides").toArray())
                pictures.append(record(s.toObject()).section(us, 0, 0));
            if (!StageExports::writeSlideImages(target, QFileInfo(docName).completeBaseName(), pictures))
                return failure(-1708, name + " got an error: The document could not be exported.");
            return success("");
        }
        return failure(-1728, name + " got an error: Can't get document \"" + docName + "\".");
    }
};

// Appends one line per script when the model names a journal, e.g. "keynote slide-n 4 [notes]". A
// handler script with neither flag gets " []". A file that fails to open is skipped silently.
void writeJournal(const QJsonObject& model, const Stage::Script& script) {
    QString path = model.value("journal").toString();
    if (path.isEmpty()) return;
    QString line = script.app + " " + script.kind;
    if (script.kind == "slide-n") line += " " + QString::number(script.n);
    if (script.handler) {
        QStringList parts;
        if (script.notes) parts.append("notes");
        if (script.hidden) parts.append("hidden");
        line += " [" + parts.join(' ') + "]";
    }
    QFile journal(path);
    if (journal.open(QIODevice::WriteOnly | QIODevice::Append)) journal.write((line + "\n").toUtf8());
}

// The directive for this kind of script, else the one for every kind.
QJsonValue directive(const QJsonObject& app, const QString& key, const QString& kind) {
    QJsonObject byKind = app.value(key).toObject();
    return byKind.contains(kind) ? byKind.value(kind) : byKind.value("*");
}

void pause(double seconds) {
    // Blocks the calling thread. Fractions below a millisecond are dropped, and zero, negative or
    // missing values mean no wait.
    if (seconds > 0) QThread::msleep(qint64(seconds * 1000));
}

// Counts compile calls from any thread; run and runSource never touch it.
std::atomic<int> compileCount{0};

}  // namespace

// The stage is on whenever the variable is set and non-empty, whether or not its file exists.
bool Stage::enabled() { return !qEnvironmentVariableIsEmpty(switchName); }

// Re-read on every call, so edits take effect on the next script. A missing file or invalid JSON
// gives an empty model, in which no app is installed or running.
QJsonObject Stage::model() {
    QFile file(qEnvironmentVariable(switchName));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Counts every call, including sources that fail to compile.
std::optional<Stage::Script> Stage::compile(const QString& source) {
    ++compileCount;
    auto script = recognise(source);
    if (!script || refusal(*script, model())) return std::nullopt;
    return script;
}

// The journal is written first, then the delay applies, then any forced failure, which waits its
// own "after" before failing with -2700 unless a number is given. Only after that does the model
// answer.
Stage::Answer Stage::run(const Script& script, const QStringList& args) {
    QJsonObject all = model();
    writeJournal(all, script);
    QJsonObject app = appModel(all, script.app);
    pause(directive(app, "delay", script.kind).toDouble());
    QJsonObject fail = directive(app, "fail", script.kind).toObject();
    if (!fail.isEmpty()) {
        pause(fail.value("after").toDouble());
        return failure(fail.value("number").toInt(-2700),
                       fail.value("message").toString(displayName(script.app) + " got an error: it was told to fail."));
    }
    return Performance(script, all, args).answer();
}

Stage::Answer Stage::runSource(const QString& source, const QStringList& args) {
    auto script = recognise(source);
    // An unrecognised source fails before the model is read, so it is never journaled.
    if (!script) return failure(-2741, "syntax error: Expected end of line but found unknown token.");
    QJsonObject all = model();
    // A refused variant is journaled, then answers with the refusal's number instead of running.
    if (auto number = refusal(*script, all)) {
        writeJournal(all, *script);
        return failure(*number, "syntax error: Expected end of line but found identifier.");
    }
    return run(*script, args);
}

int Stage::compilations() { return compileCount.load(); }

// True only for an installed app whose bundleID, or the app's default when absent, equals the one
// asked for.
bool Stage::hasApplication(const QString& bundleID) {
    QJsonObject all = model();
    for (const QString& app : apps) {
        QJsonObject m = appModel(all, app);
        if (m.value("installed").toBool() && m.value("bundleID").toString(defaultBundleID(app)) == bundleID)
            return true;
    }
    return false;
}

// Lists only running apps. "launched" defaults to true, and the third field is always false.
QList<Workspace::RunningApplication> Stage::runningApplications() {
    QList<Workspace::RunningApplication> running;
    QJsonObject all = model();
    for (const QString& app : apps) {
        QJsonObject m = appModel(all, app);
        if (!m.value("running").toBool()) continue;
        running.append({m.value("bundleID").toString(defaultBundleID(app)), m.value("launched").toBool(true), false});
    }
    return running;
}

// Falls back to a fixed default name when the model has none.
QString Stage::startupVolume() { return model().value("startupVolume").toString("Macintosh HD"); }

QString Stage::runnerBesideProgram() {
    // The runner must sit in the same folder as the running executable.
    return QCoreApplication::applicationDirPath() + "/orvane-stage-osascript";
}
