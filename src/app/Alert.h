#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// A modal alert: it brings the program to the front, runs on the main thread
// and answers which button closed it and how its checkbox stood.
namespace Alert {

// What a button stands for. A cancel button answers Escape, and is the default
// beside a destructive one, which does what cannot be undone.
enum class Role { plain, destructive, cancel };

struct Request {
    QString message = {};
    QString informative = {};
    QStringList buttons = {};                 // in order, the first the default (but see Role); none gives one "OK"
    std::optional<QString> suppression = {};  // the checkbox's title, when it has one
    QWidget* accessory = nullptr;             // shown below the texts; the caller keeps it
    QWidget* focus = nullptr;                 // a view of the accessory that takes the keys at once
    QList<Role> roles = {};                   // the buttons' roles, in their order; missing ones are plain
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
