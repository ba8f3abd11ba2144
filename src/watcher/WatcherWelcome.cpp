#include "watcher/Watcher.h"

#include "app/Alert.h"
#include "app/TextBox.h"
#include "platform/UserDefaults.h"
#include "service/Settings.h"

#include <QJsonArray>
#include <QPlainTextEdit>
#include <QScopeGuard>

#include <memory>

namespace {

// The notice last shown for this org and room; without a room the key ends in the point.
QString noticeKey() { return "welcomeNotice." + Settings::org() + "." + Settings::room().value_or(QString()); }

// The languages the service counted; anything but a list of texts counts as one.
qsizetype languageCount(const QJsonValue& languages) {
    if (!languages.isArray()) return 1;
    const QJsonArray list = languages.toArray();
    for (const QJsonValue& language : list)
        if (!language.isString()) return 1;
    return list.size();
}

}  // namespace

void Watcher::askWelcome() {
    const QString key = noticeKey();
    const QString room = Settings::roomName();
    const QString informative =
        "It shows " + Settings::org() + (room.isEmpty() ? QString() : " — " + room) +
        " on the phones, with “the slides will appear here” in each language. Anything you write below goes "
        "under the room’s name: the next talk, or the session’s programme. Up to 5 lines.";
    std::unique_ptr<QPlainTextEdit> notice(textBox(420, 110, true, UserDefaults::standard().string(key)));
    notice->setObjectName(QStringLiteral("notice"));

    const Alert::Answer answer = Alert::run({.message = QStringLiteral("Show the welcome slide"),
                                             .informative = informative,
                                             .buttons = {QStringLiteral("Show"), QStringLiteral("Cancel")},
                                             .accessory = notice.get(),
                                             .focus = notice.get()});
    if (answer.button != 0) return;

    const QString text = notice->toPlainText().trimmed();
    UserDefaults::standard().set(key, text);
    showWelcome(text);
}

QCoro::Task<> Watcher::showWelcome(QString notice) {
    ++errands;
    const auto done = qScopeGuard([this] { --errands; });

    const QJsonObject body{{"roomName", Settings::roomName()}, {"notice", notice}};
    Result<QJsonObject> sent = co_await net.send(QStringLiteral("welcome"), body);
    if (!sent) {
        // Not sent again: the line promises nothing.
        setProblem(withoutRetry(sent.error().message));
        co_return;
    }
    const qsizetype languages = languageCount(sent.value().value("languages"));
    const qint64 phones = sent.value().value("connected").toInteger(0);
    // Taken: no fault of its own, but what is owed is still owed.
    serviceAnswered();
    showOwed(true);
    setStatus("Welcome slide showing, in " + QString::number(languages) + " language" +
              (languages == 1 ? "" : "s") + " — " + QString::number(phones) + " " +
              (phones == 1 ? "phone" : "phones") + " connected");
}
