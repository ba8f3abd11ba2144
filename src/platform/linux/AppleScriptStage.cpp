// AppleScript in process on Linux: the stage when it is switched on, otherwise
// nothing compiles.
#include "platform/AppleScript.h"

#include "platform/stage/Stage.h"

namespace {
class StageScript : public AppleScript::Compiled {
public:
    explicit StageScript(Stage::Script script) : script(std::move(script)) {}
    AppleScript::Outcome execute() override {
        Stage::Answer answer = Stage::run(script);
        if (answer.ok) return {true, answer.text, std::nullopt, std::nullopt};
        return {false, {}, answer.message, answer.number};
    }

private:
    Stage::Script script;
};
}  // namespace

std::shared_ptr<AppleScript::Compiled> AppleScript::compile(const QString& source) {
    if (!Stage::enabled()) return nullptr;
    auto script = Stage::compile(source);
    if (!script) return nullptr;
    return std::make_shared<StageScript>(*script);
}
