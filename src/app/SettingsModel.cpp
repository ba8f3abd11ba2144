/*
 * Keeps the settings window's fields as Qt properties, writes them to user defaults, and asks the
 * watcher to sign in or to start a demo. Each setter hands its field and change signal to publish,
 * and the view listens to those signals. apply() and demo() both store first, then set busy and
 * clear the message before awaiting the watcher. They report through message and busy once it
 * answers.
 */
#include "app/SettingsModel.h"

#include "watcher/Publish.h"
#include "app/Windows.h"
#include "platform/UserDefaults.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Settings.h"
#include "watcher/Watcher.h"

#include <QTimer>

SettingsModel& SettingsModel::shared() {
    // Made on the first call and never deleted, so the same fields serve every showing of the
    // window.
    static SettingsModel* instance = new SettingsModel(Watcher::shared());
    return *instance;
}

SettingsModel::SettingsModel(Watcher& watcher, QObject* parent)
    : QObject(parent),
      offer(watcher.net),
      closeWindow([] { Windows::close(QStringLiteral("settings")); }),
      openRooms([] { RoomsWindow::show(); }),
      watcher(watcher),
      server_(Settings::server()),
      org_(UserDefaults::standard().string("org")),  // the speaker's own, never the demo's
      email_(UserDefaults::standard().string("email")) {}

void SettingsModel::setServer(const QString& value) { publish(this, server_, value, &SettingsModel::serverChanged); }
void SettingsModel::setOrg(const QString& value) { publish(this, org_, value, &SettingsModel::orgChanged); }
void SettingsModel::setEmail(const QString& value) { publish(this, email_, value, &SettingsModel::emailChanged); }
void SettingsModel::setPassword(const QString& value) {
    publish(this, password_, value, &SettingsModel::passwordChanged);
}
void SettingsModel::setMessage(const QString& value) {
    publish(this, message_, value, &SettingsModel::messageChanged);
}
void SettingsModel::setBusy(bool value) { publish(this, busy_, value, &SettingsModel::busyChanged); }

QString SettingsModel::normalised(const QString& field) {
    // Tabs and Unicode space separators are blanks; line breaks are not. So two spaces, "a", a
    // line break and a space become "a" followed by the line break.
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = field.size();
    while (start < end && blank(field[start])) ++start;
    while (end > start && blank(field[end - 1])) --end;
    return field.mid(start, end - start);
}

QString SettingsModel::applyTitle() const {
    if (busy_) return QStringLiteral("Checking…");
    return password_.isEmpty() ? QStringLiteral("Save") : QStringLiteral("Sign in");
}

// Only busy, or an org of nothing but blanks, holds the button back; server, email and password
// may all be empty.
bool SettingsModel::canApply() const { return !busy_ && !normalised(org_).isEmpty(); }

bool SettingsModel::showsAudience() const { return !Settings::org().isEmpty(); }

bool SettingsModel::showsMap() const { return showsAudience() && offer.nearby() && !Demo::current(); }

void SettingsModel::storeServer() const {
    QString server = normalised(server_).toLower();
    // A server left blank is stored as the service host; any other is trimmed and lowered first.
    UserDefaults::standard().set("server", server.isEmpty() ? Maker::serviceHost : server);
}

QCoro::Task<> SettingsModel::apply() {
    storeServer();
    UserDefaults::standard().set("org", normalised(org_).toLower());
    const QString email = normalised(email_);
    UserDefaults::standard().set("email", email);
    setBusy(true);
    setMessage({});
    // Copied before the await, since the field may be retyped or cleared while the watcher
    // answers.
    const QString password = password_;  // as typed; never stored

    Watcher::Applied applied = co_await watcher.applySettings(email, password);
    setMessage(applied.message);
    // Cleared whatever the answer, and only after the answer's message is set.
    setPassword({});
    setBusy(false);
    // The window closes closeAfter later (1200 ms unless changed), so the answer stays readable
    // that long; the timer goes with this model.
    if (applied.ok) QTimer::singleShot(closeAfter, this, [this] { closeWindow(); });
}

QCoro::Task<> SettingsModel::demo() {
    storeServer();
    setBusy(true);
    setMessage({});

    std::optional<QString> failure = co_await watcher.startDemo();
    // A failed demo keeps the window open with its reason. Busy is cleared either way, and only
    // after the windows change.
    if (failure) {
        setMessage("No demo: " + *failure);
    } else {
        closeWindow();
        openRooms();
    }
    setBusy(false);
}
