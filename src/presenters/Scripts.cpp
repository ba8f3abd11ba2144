/*
 * Keeps one presenter's in-process AppleScripts compiled and cached by name. `run` compiles a
 * script the first time its name is seen, or every time with `once`, then executes the cached
 * copy. A failed compile is cached as a null entry, so later runs of that name fail at once
 * without compiling again. Scripts that mention slideInfo get the handler text in front, trying
 * the variants with the remembered one first.
 */
#include "presenters/Scripts.h"

#include "service/Private.h"

Scripts::Scripts(std::function<QString(bool, bool)> handler) : handler(std::move(handler)) {}

const QList<Variant>& Scripts::variants() {
    // The order is the fallback order: fullest handler first, down to neither part.
    static const QList<Variant> all = {{true, true}, {false, true}, {true, false}, {false, false}};
    return all;
}

QList<Variant> Scripts::order(const std::optional<Variant>& first) {
    if (!first) return variants();
    QList<Variant> ordered{*first};
    for (const Variant& v : variants())
        if (!(v == *first)) ordered.append(v);
    return ordered;
}

Result<QString> Scripts::run(const QString& name, const QString& script, bool once, bool compileOnly) {
    if (once || !compiled.contains(name)) {
        std::shared_ptr<AppleScript::Compiled> made;
        // Only the first variant that compiles is kept. `variant` changes only when one compiles.
        if (script.contains(QLatin1String("slideInfo"))) {
            for (const Variant& v : order(variant)) {
                made = AppleScript::compile(handler(v.notes, v.hidden) + script);
                if (made) {
                    variant = v;
                    break;
                }
            }
        } else {
            made = AppleScript::compile(script);
        }
        if (!made) Private::noteError("script " + name + " would not compile");
        compiled.insert(name, made);
    }

    std::shared_ptr<AppleScript::Compiled> ready = compiled.value(name);
    // A null entry, fresh or cached, ends up here.
    if (!ready) return ScriptError{"script " + name + " will not compile", std::nullopt};
    if (compileOnly) return QString();

    AppleScript::Outcome outcome = ready->execute();
    if (!outcome.ok) return ScriptError{outcome.errorMessage.value_or("AppleScript error"), outcome.errorNumber};
    return outcome.text;
}
