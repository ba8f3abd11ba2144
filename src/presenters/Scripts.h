#pragma once

#include "platform/AppleScript.h"
#include "service/ScriptError.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A variant of the handler slideInfo: with or without its notes part and its
// hidden part (an application may refuse either).
struct Variant {
    bool notes = true;
    bool hidden = true;

    bool operator==(const Variant&) const = default;
};

// One presenter's in-process scripts, each compiled once and kept by name for the
// life of the process. Main thread only.
class Scripts {
public:
    explicit Scripts(std::function<QString(bool notes, bool hidden)> handler);

    std::function<QString(bool notes, bool hidden)> handler;
    // Every script tried so far; a null entry is one that would not compile.
    QHash<QString, std::shared_ptr<AppleScript::Compiled>> compiled;
    // The handler variant that last compiled.
    std::optional<Variant> variant;

    // (notes, hidden), (hidden), (notes), (neither).
    static const QList<Variant>& variants();
    // The variants with the remembered one first.
    static QList<Variant> order(const std::optional<Variant>& first);

    // Runs the named script, compiling it first when it has not been tried yet
    // (or always, with `once`). With `compileOnly` it gives the empty text
    // without running the script.
    Result<QString> run(const QString& name, const QString& script, bool once = false, bool compileOnly = false);
};
