/*
 * Builds and sends the problem report. reportProblem shows an alert with a text box for what
 * happened, an email field when no session cookie is kept, and a read-only box holding
 * reportDetails. Send hands a JSON report to sendReport, and Copy puts a mail-ready copy on the
 * clipboard through copyReport. sendReport counts itself in errands while it runs and shows the
 * reference the service returns; on any other answer it offers the same clipboard copy.
 */
#include "watcher/Watcher.h"

#include "app/Alert.h"
#include "app/PlainLabel.h"
#include "app/TextBox.h"
#include "platform/MachineWords.h"
#include "platform/System.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Private.h"
#include "service/Settings.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <memory>

namespace {

// The width shared by every box in the alert, and the vertical space between boxes.
constexpr int boxWidth = 460;
constexpr int gap = 8;

// An empty setting shows as a dash, so no line ends blank after its label.
QString orDash(const QString& value) { return value.isEmpty() ? QStringLiteral("—") : value; }

// A label, blanks up to the eleventh column, and the value.
QString line(const QString& label, const QString& value) { return label.leftJustified(11) + value; }

// A session cookie is kept; a demo does not count.
bool signedIn() { return !Private::cookie().isEmpty(); }

QString operatingSystem() { return System::name() + " " + System::version(); }

// What the speaker wrote and the details, as the mail copy carries them.
QString reportText(const QString& written, const QString& details) {
    const QString what = written.trimmed();
    // The text is trimmed, or becomes "(nothing written)" when only blanks were typed; "  froze
    // \n" gives "What happened:\nfroze\n\n" followed by the details.
    return "What happened:\n" + (what.isEmpty() ? QStringLiteral("(nothing written)") : what) + "\n\n" + details + "\n";
}

// Only blanks and tabs go from the ends of an address.
QString withoutBlanks(const QString& text) {
    // Unlike QString::trimmed, this keeps newlines and other whitespace: " \tme\n " becomes
    // "me\n".
    qsizetype first = 0;
    qsizetype last = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.mid(first, last - first);
}

}  // namespace

QString Watcher::reportDetails() const {
    // Trimmed, so a stored log ending in newlines adds no blank lines after its heading.
    const QString log = Private::read(QStringLiteral("last-error")).trimmed();
    // A demo reads as "a demo" whatever cookie is kept.
    const QString account = Demo::current() ? QStringLiteral("a demo") : signedIn() ? QStringLiteral("yes") : QStringLiteral("no");
    const QStringList lines{
        line("App:", productName + " " + appVersion + " (" + MachineWords::here().edition + ")"),
        line("System:", operatingSystem() + ", " + System::processor()),
        line("Server:", Settings::server()),
        line("Org:", orDash(Settings::org())),
        line("Room:", orDash(Settings::roomName())),
        line("Signed in:", account),
        line("Status:", status_),
        line("Problem:", orDash(problem_)),
        QString(),
        QStringLiteral("Recent log (last-error):"),
        log.isEmpty() ? QStringLiteral("(empty)") : log,
    };
    // Labels padded to eleven columns line up in the fixed-width font of the details box.
    return lines.join('\n');
}

void Watcher::copyReport(const QString& report) {
    // The To and Subject lines head the copy so it can be pasted into a new mail; an empty org
    // leaves the subject ending after the dash.
    const QString mail = "To: " + Maker::supportAddress + "\nSubject: [" + productName + " " + appVersion +
                         "] Problem report — " + Settings::org() + "\n\n" + report;
    QGuiApplication::clipboard()->setText(mail);
}

void Watcher::reportProblem() {
    const QString details = reportDetails();

    auto box = [](int height, bool editable, const QString& text) { return textBox(boxWidth, height, editable, text); };
    QPlainTextEdit* what = box(100, true, {});
    what->setObjectName(QStringLiteral("what"));
    QPlainTextEdit* shown = box(150, false, details);
    shown->setObjectName(QStringLiteral("details"));
    QFont small = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    small.setPointSize(10);
    small.setWeight(QFont::Normal);
    shown->setFont(small);

    // Stays null when signed in; the layout loop skips nulls, and the report's contact is then
    // empty.
    QLineEdit* email = nullptr;
    if (!signedIn()) {
        email = new QLineEdit;
        email->setObjectName(QStringLiteral("email"));
        email->setPlaceholderText(QStringLiteral("Your email, for the reply"));
        email->setFixedSize(boxWidth, 22);
    }
    auto* sentWith = plainLabel(QStringLiteral("Sent with it:"));
    sentWith->setFixedSize(boxWidth, sentWith->sizeHint().height());

    // The layout makes each added widget a child of stack, so all of them are destroyed when this
    // method returns, after the alert has been answered and the written text read.
    auto stack = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(stack.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    int height = 0;
    // The height sums the fixed heights plus one gap between neighbours; signed in, it is 100 + 8
    // + h + 8 + 150 for a label of height h.
    for (QWidget* view : std::initializer_list<QWidget*>{what, email, sentWith, shown}) {
        if (!view) continue;
        if (height > 0) height += gap;
        height += view->height();
        layout->addWidget(view, 0, Qt::AlignLeft);
    }
    stack->setFixedSize(boxWidth, height);

    const QString informative = "Say what happened, and what you were doing. It goes to " + Maker::supportAddress +
                                " with the details below — nothing else — and you will be given a reference.";
    // Buttons are answered by index: 0 is Send, 1 is Copy, 2 is Cancel. Cancel, or any other
    // answer, does nothing.
    const Alert::Answer answer =
        Alert::run({.message = QStringLiteral("Report a problem"),
                    .informative = informative,
                    .buttons = {QStringLiteral("Send"), QStringLiteral("Copy"), QStringLiteral("Cancel")},
                    .accessory = stack.get(),
                    .focus = what});

    const QString written = what->toPlainText();
    const QString text = reportText(written, details);
    // The JSON carries the written text trimmed and the details as log; text is kept so it can be
    // copied if sending fails.
    if (answer.button == 0) {
        const QJsonObject report{
            {"app", "mac"},
            {"version", appVersion},
            {"os", operatingSystem()},
            {"server", Settings::server()},
            {"org", Settings::org()},
            {"room", Settings::roomName()},
            {"what", written.trimmed()},
            {"log", details},
            {"contact", email ? withoutBlanks(email->text()) : QString()},
        };
        // The task is not awaited: it starts here and may finish its alerts after reportProblem
        // has returned.
        sendReport(report, text);
    } else if (answer.button == 1) {
        copyReport(text);
    }
}

QCoro::Task<> Watcher::sendReport(QJsonObject report, QString text) {
    // The guard lowers the count on either way out of the coroutine.
    ++errands;
    const auto done = qScopeGuard([this] { --errands; });

    ServiceAnswer answer = co_await net.report(report);
    const QJsonValue ref = answer.object.value("ref");
    // Success needs both a 200 status and a string ref; a 200 without one falls through to the
    // failure alert.
    if (answer.status == 200 && ref.isString()) {
        Alert::run({.message = "Sent — your reference is " + ref.toString(),
                    .informative = "Quote it if you write to " + Maker::supportAddress + " about this.",
                    .buttons = {QStringLiteral("OK")}});
        co_return;
    }
    const QJsonValue error = answer.object.value("error");
    // The service's own error text when it gives one, otherwise a plain line naming the server.
    const QString why = error.isString() ? error.toString() : "No answer from " + Settings::server() + ".";
    const Alert::Answer choice =
        Alert::run({.message = QStringLiteral("The report was not sent"),
                    .informative = why + "\n\nCopy it, and email it to " + Maker::supportAddress + ".",
                    .buttons = {QStringLiteral("Copy"), QStringLiteral("Cancel")}});
    if (choice.button == 0) copyReport(text);
}
