#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A modal open panel: one file of the kinds asked for, or a folder when the
// request allows it. It answers the chosen path, or none when cancelled.
namespace OpenPanel {

struct Request {
    QString message = {};
    QStringList mimeTypes = {};  // the kinds of file that may be chosen
    bool canChooseFolders = false;
};

std::optional<QString> run(const Request& request);

// Tests: a function answers instead of a panel; none shows panels again.
using Answering = std::function<std::optional<QString>(const Request&)>;
void answerForTesting(Answering answering);

}  // namespace OpenPanel
