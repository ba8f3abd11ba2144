// There is no Dock on Linux: the policy is only kept, for the code that asks.
#include "platform/Application.h"

#include <QCoreApplication>

namespace {
Application::ActivationPolicy policy = Application::ActivationPolicy::accessory;
std::function<void()> terminateHandler;
}  // namespace

Application::ActivationPolicy Application::activationPolicy() { return policy; }

void Application::setActivationPolicy(ActivationPolicy value) { policy = value; }

// Windows and dialogs raise and activate themselves; nothing is asked of the
// desktop for the program as a whole.
void Application::activate(bool) {}

void Application::terminate() {
    if (terminateHandler) {
        terminateHandler();
        return;
    }
    QCoreApplication::exit(0);
}

void Application::onTerminateForTesting(std::function<void()> handler) { terminateHandler = std::move(handler); }
