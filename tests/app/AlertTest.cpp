/*
 * Tests Alert::run by answering the modal dialog it opens from outside. whenShown starts a timer
 * that waits for an active modal QDialog, reads what the test needs from its widgets, then sends a
 * click or keys. Meanwhile the test's own call to Alert::run waits inside the modal loop. So the
 * timer has to be started before Alert::run, because that call does not return until the dialog is
 * answered. The checks cover button order and default, the suppression check box, plain-text
 * labels, focus on an accessory view, and how Return and Escape behave beside a destructive
 * button.
 */
#include "app/Alert.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Acts on the alert once it runs modally.
void whenShown(std::function<void(QDialog&)> act) {
    // The timer has no parent and deletes itself with deleteLater once it finds the dialog. It
    // polls every 5 ms until Alert::run has entered its modal loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // The timer is stopped before act so that a later tick cannot answer the same dialog a
        // second time while it is still the active modal widget.
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start(5);
}

// The buttons appear in the order requested and the first one is the default. The suppression text
// becomes a check box. The box is ticked before the second button is clicked, so the answer is
// button 1 with suppressed true.
TEST(Alert, ButtonsInTheirOrderTheFirstTheDefault) {
    QStringList titles;
    QString checkbox;
    bool firstIsDefault = false;
    whenShown([&](QDialog& dialog) {
        const auto buttons = dialog.findChildren<QPushButton*>();
        for (QPushButton* button : buttons) titles << button->text();
        firstIsDefault = !buttons.isEmpty() && buttons.first()->isDefault();
        QCheckBox* box = dialog.findChild<QCheckBox*>();
        checkbox = box ? box->text() : QString();
        if (box) box->setChecked(true);
        buttons.value(1)->click();
    });
    const Alert::Answer answer = Alert::run({.message = "Move it?",
                                             .informative = "It fits better there.",
                                             .buttons = {"Move", "Not Now"},
                                             .suppression = "Don't ask again"});
    EXPECT_EQ(titles, (QStringList{"Move", "Not Now"}));
    EXPECT_TRUE(firstIsDefault);
    EXPECT_EQ(checkbox, "Don't ask again");
    EXPECT_EQ(answer.button, 1);
    EXPECT_TRUE(answer.suppressed);
}

// With only a message and an accessory: no check box, one label, and a single button at index 0.
TEST(Alert, TheCallerReadsItsAccessoryAfterwards) {
    QPointer<QLineEdit> field = new QLineEdit;
    bool hasCheckbox = true;
    QStringList texts;
    whenShown([&](QDialog& dialog) {
        hasCheckbox = dialog.findChild<QCheckBox*>() != nullptr;
        for (QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
        dialog.findChild<QLineEdit*>()->setText("typed");
        dialog.findChild<QPushButton*>()->click();
    });
    const Alert::Answer answer = Alert::run({.message = "Say hello", .accessory = field});
    EXPECT_EQ(texts, QStringList{"Say hello"});
    EXPECT_FALSE(hasCheckbox);
    EXPECT_EQ(answer.button, 0);  // the one "OK"
    // The QPointer would be null if the dialog had deleted the accessory. The caller still owns it
    // here and deletes it itself.
    ASSERT_FALSE(field.isNull());
    EXPECT_EQ(field->text(), "typed");
    delete field;
}

// The report alerts carry the service's own error text.
TEST(Alert, TextsAreShownAsWritten) {
    // Every label is recorded with its text format. This shows that markup such as a heading or a
    // link is shown literally, not rendered.
    QList<QPair<QString, Qt::TextFormat>> shown;
    whenShown([&](QDialog& dialog) {
        for (QLabel* label : dialog.findChildren<QLabel*>()) shown.append({label->text(), label->textFormat()});
        dialog.findChild<QPushButton*>()->click();
    });
    Alert::run({.message = "<h1>Sent</h1>", .informative = "<a href=\"https://elsewhere.example\">Copy</a> it"});
    EXPECT_EQ(shown, (QList<QPair<QString, Qt::TextFormat>>{{"<h1>Sent</h1>", Qt::PlainText},
                                                            {"<a href=\"https://elsewhere.example\">Copy</a> it", Qt::PlainText}}));
}

// The widget named in focus gets the keyboard focus, even though it is not the first field in the
// accessory.
TEST(Alert, TheChosenViewTakesTheKeys) {
    QWidget accessory;
    auto* layout = new QVBoxLayout(&accessory);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    QWidget* focused = nullptr;
    whenShown([&](QDialog& dialog) {
        focused = dialog.focusWidget();
        dialog.findChild<QPushButton*>()->click();
    });
    Alert::run({.message = "Write here", .accessory = &accessory, .focus = second});
    EXPECT_EQ(focused, second);
}

// A question whose answer cannot be undone: Return and Escape both cancel, and
// the other button says it is destructive.
TEST(Alert, BesideADestructiveButtonReturnAndEscapeCancel) {
    const Alert::Request request{.message = "Give “Hall” a new code?",
                                 .buttons = {"New code", "Cancel"},
                                 .roles = {Alert::Role::destructive, Alert::Role::cancel}};
    // One run per key. whenShown is started again on each pass because each timer removes itself
    // after answering once.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(key);
        QString byDefault;
        QDialogButtonBox::ButtonRole newCode = QDialogButtonBox::InvalidRole;
        whenShown([&](QDialog& dialog) {
            auto* box = dialog.findChild<QDialogButtonBox*>();
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                if (button->isDefault()) byDefault = button->text();
                if (button->text() == "New code") newCode = box->buttonRole(button);
            }
            // Keys go where a real keystroke would: to the focused widget, or to the dialog itself
            // if nothing has focus.
            QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(keys, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(keys, &release);
        });
        const Alert::Answer answer = Alert::run(request);
        // Return, Enter and Escape each end with button 1, Cancel, which is also the default. The
        // other button has the destructive role.
        EXPECT_EQ(answer.button, 1);
        EXPECT_EQ(byDefault, "Cancel");
        EXPECT_EQ(newCode, QDialogButtonBox::DestructiveRole);
    }
}

}  // namespace
