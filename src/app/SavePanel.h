#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The modal panel in which the speaker chooses where a file is saved.
namespace SavePanel {

struct Request {
    QString proposedName = {};
    QString typeName = {};  // e.g. "PNG image"; the only type offered
    QString suffix = {};    // without the point, e.g. "png"
    QWidget* parent = nullptr;
};

// The chosen file's path; nothing when the panel is cancelled.
std::optional<QString> run(const Request& request);

// Tests: a function answers instead of the panel; none shows panels again.
using Answering = std::function<std::optional<QString>(const Request&)>;
void answerForTesting(Answering answering);

}  // namespace SavePanel
