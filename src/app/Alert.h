#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// A modal alert: it brings the program to the front, runs on the main thread
// and answers which button closed it and how its checkbox stood.
namespace Alert {

struct Request {
    QString message = {};
    QString informative = {};
    QStringList buttons = {};                 // in order, the first the default; none gives one "OK"
    std::optional<QString> suppression = {};  // the checkbox's title, when it has one
    QWidget* accessory = nullptr;             // shown below the texts; the caller keeps it
    QWidget* focus = nullptr;                 // a view of the accessory that takes the keys at once
};

struct Answer {
    int button = 0;  // index in the buttons; -1 when closed without one
    bool suppressed = false;
};

Answer run(const Request& request);

// Tests: a function answers instead of a dialog; none shows dialogs again.
using Answering = std::function<Answer(const Request&)>;
void answerForTesting(Answering answering);

}  // namespace Alert
