#pragma once

#include <QString>
#include <memory>
#include <optional>

// AppleScript in process: a text is compiled once into a script that can then be
// run as often as needed. Main thread only.
namespace AppleScript {

struct Outcome {
    bool ok = false;
    QString text;                         // the result's string value; empty when it has none
    std::optional<QString> errorMessage;  // absent when the error information holds no text
    std::optional<int> errorNumber;       // absent when it holds no number
};

class Compiled {
public:
    virtual ~Compiled() = default;
    virtual Outcome execute() = 0;
};

// The compiled script, or null when the text does not compile.
std::shared_ptr<Compiled> compile(const QString& source);

}  // namespace AppleScript
