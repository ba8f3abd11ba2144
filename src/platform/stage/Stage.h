#pragma once

#include "platform/Workspace.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The stage: a stand-in for Keynote, PowerPoint, their place in the workspace
// and AppleScript, on machines that have none of them. It is switched on by the
// environment variable ORVANE_STAGE naming a JSON file with the model of the two
// applications, which tests and demonstrations write and the stage reads afresh
// for every answer:
//
//   { "startupVolume": "Macintosh HD",            (optional)
//     "journal": "/path/of/a/log",                 (optional: one line per script run)
//     "keynote" | "powerpoint": {
//       "installed", "running", "launched", "playing": Booleans,
//       "bundleID": text (optional), "current": 1-based slide of the front document,
//       "documents": [ front first:
//         { "name", "path" (the document's file), "fullName", "folder" (optional),
//           "slides": [ { "title", "body", "texts": [..], "notes", "hidden",
//                         "titleShowing", "bodyShowing",
//                         "pictures": [ { "description", "file" } ],
//                         "fails": Boolean or an error number } ] } ],
//       "exportsHidden": Boolean (PowerPoint's PDF holds hidden slides),
//       "refuse": [ { "notes", "hidden", "number" } ]   handler variants that do not compile,
//       "fail":   { kind or "*": { "number", "message", "after" seconds } },
//       "delay":  { kind or "*": seconds },
//       "answers": { kind: text } } }
//
// Kinds name the scripts: status, open, slide, deck, slide-n, count, doc-path,
// picture-names, path-file, path-folder, export. The stage knows a script only
// when its text equals one of the program's texts kept in tests/fixtures/scripts,
// character for character; any other text does not compile.
namespace Stage {

inline constexpr char switchName[] = "ORVANE_STAGE";

bool enabled();
QJsonObject model();

// A text the stage knows.
struct Script {
    QString app;   // "keynote" or "powerpoint"
    QString kind;
    int n = 0;     // the slide of "slide-n"
    bool handler = false;  // the text starts with a slideInfo handler variant
    bool notes = false, hidden = false;
};

struct Answer {
    bool ok = false;
    QString text;
    QString message;
    int number = 0;
};

// The script, or absent when the text would not compile (unknown, or a refused variant).
std::optional<Script> compile(const QString& source);
Answer run(const Script& script, const QStringList& args = {});
// Compiles and runs, as the command-line runner does: a text that does not
// compile is answered with a syntax error.
Answer runSource(const QString& source, const QStringList& args);

// In-process compilations so far (tests check the compile cache with it).
int compilations();

bool hasApplication(const QString& bundleID);
QList<Workspace::RunningApplication> runningApplications();
QString startupVolume();

// The stage's runner executable, beside the running program.
QString runnerBesideProgram();

}  // namespace Stage
