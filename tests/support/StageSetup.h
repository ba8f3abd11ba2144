#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One slide on the stage. For Keynote the title, body and text items are
// gathered as Keynote does; for PowerPoint they are the slide's shapes in order.
struct StageSlide {
    QString title{};
    QString body{};
    QStringList texts{};
    QString notes{};
    bool hidden = false;                      // skipped (Keynote) or hidden (PowerPoint)
    QList<QPair<QString, QString>> pictures{};  // (description, file name), Keynote
    bool fails = false;                       // the application cannot read this slide
    bool titleShowing = true;
    bool bodyShowing = true;

    QJsonObject json() const;
};

struct StageDocument {
    QString name{};
    QString path{};  // the document's file; tests make it when they need it
    QList<StageSlide> slides{};
    QString fullName{};  // PowerPoint's answers to the path scripts, when not `path` and its folder
    QString folder{};

    QJsonObject json() const;
};

// Switches the stage on for one test: the model lies in the test's home, the
// in-process seams answer from it and the runner is the stage executable. Every
// change is written at once, so the next script sees it.
//
//   StageSetup stage;
//   stage.run("keynote").open("keynote", {"Talk.key", path, {slide1, slide2}}).play("keynote", "Talk.key", 2);
class StageSetup {
public:
    StageSetup();  // neither application installed
    ~StageSetup();
    StageSetup(const StageSetup&) = delete;
    StageSetup& operator=(const StageSetup&) = delete;

    // Installed, running and done launching (or not running).
    StageSetup& run(const QString& app, bool running = true);
    StageSetup& install(const QString& app, bool installed = true);
    StageSetup& launching(const QString& app);  // running, not done launching
    StageSetup& bundleID(const QString& app, const QString& id);

    // Opens the document in front (replacing one of the same name).
    StageSetup& open(const QString& app, const StageDocument& document);
    StageSetup& close(const QString& app, const QString& name);
    // Brings the document to the front and plays it from that 1-based slide.
    StageSetup& play(const QString& app, const QString& name, int slide = 1);
    StageSetup& goTo(const QString& app, int slide);
    StageSetup& stop(const QString& app);
    StageSetup& editSlide(const QString& app, const QString& name, int slide, const StageSlide& replacement);
    StageSetup& failSlide(const QString& app, const QString& name, int slide, bool fails = true);
    StageSetup& exportsHidden(bool withHidden);  // PowerPoint's PDF

    // The handler variant does not compile (through the runner: a script error).
    StageSetup& refuseVariant(const QString& app, bool notes, bool hidden, int number = -2741);
    StageSetup& allowVariants(const QString& app);
    // Scripts of that kind ("*": every kind) fail with the number after a pause.
    StageSetup& fail(const QString& app, const QString& kind, int number, const QString& message = {},
                     double after = 0);
    StageSetup& timeOut(const QString& app, const QString& kind = "*", double after = 0.05);
    StageSetup& heal(const QString& app);  // no more failures
    StageSetup& delay(const QString& app, const QString& kind, double seconds);
    // The script of that kind answers this text.
    StageSetup& answer(const QString& app, const QString& kind, const QString& text);
    StageSetup& startupVolume(const QString& name);

    // The scripts run so far, one line each: app, kind, slide number, [variant].
    QStringList journal() const;

    QString modelPath() const;
    QJsonObject model;  // change it directly, then save()
    void save() const;

private:
    QJsonObject app(const QString& name) const;
    StageSetup& change(const QString& name, const std::function<void(QJsonObject&)>& edit);
    QString journalPath;
};
