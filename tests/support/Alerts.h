#pragma once

#include "app/Alert.h"

#include <QList>

#include <functional>

// Answers the program's alerts for one test instead of showing them, and keeps
// what they asked.
//
//   Alerts alerts;
//   alerts.answers = {{0, true}};    // the first button, checkbox ticked
//   ... run the program ...
//   alerts.asked.first().message
class Alerts {
public:
    Alerts() {
        Alert::answerForTesting([this](const Alert::Request& request) {
            asked.append(request);
            if (onShow) onShow(request);
            return answers.isEmpty() ? Alert::Answer{} : answers.takeFirst();
        });
    }
    ~Alerts() { Alert::answerForTesting({}); }
    Alerts(const Alerts&) = delete;
    Alerts& operator=(const Alerts&) = delete;

    // Given in turn; once used up, the first button without the checkbox.
    QList<Alert::Answer> answers;
    QList<Alert::Request> asked;
    // Acts on each alert before it is answered, as the speaker typing into it.
    std::function<void(const Alert::Request&)> onShow;
};
