#include "app/Alert.h"

#include "app/Modal.h"
#include "app/PlainLabel.h"
#include "platform/Application.h"
#include "service/Constants.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
Alert::Answering alertAnswering;
}

void Alert::answerForTesting(Answering function) { alertAnswering = std::move(function); }

Alert::Answer Alert::run(const Request& request) {
    const Modal::Panel up;
    Application::activate(true);
    if (alertAnswering) return alertAnswering(request);

    QDialog dialog;
    dialog.setWindowTitle(productName);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* message = plainLabel(request.message);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    layout->addWidget(message);
    if (!request.informative.isEmpty()) {
        auto* informative = plainLabel(request.informative);
        informative->setWordWrap(true);
        informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(informative);
    }
    if (request.accessory) layout->addWidget(request.accessory);
    QCheckBox* suppression = nullptr;
    if (request.suppression) {
        suppression = new QCheckBox(*request.suppression);
        layout->addWidget(suppression);
    }

    // Buttons of one role keep the order given; the desktop's own order puts a
    // cancel or destructive button where its users look for it.
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    auto* box = new QDialogButtonBox;
    QList<QPushButton*> buttons;
    std::optional<int> cancel;
    bool destructive = false;
    for (const QString& title : titles) {
        const int index = int(buttons.size());
        const Role role = request.roles.value(index, Role::plain);
        QPushButton* button = box->addButton(title, role == Role::cancel        ? QDialogButtonBox::RejectRole
                                                    : role == Role::destructive ? QDialogButtonBox::DestructiveRole
                                                                                : QDialogButtonBox::AcceptRole);
        if (role == Role::cancel && !cancel) cancel = index;
        destructive = destructive || role == Role::destructive;
        QObject::connect(button, &QPushButton::clicked, &dialog,
                         [&dialog, index] { dialog.done(QDialog::Accepted + 1 + index); });
        buttons.append(button);
    }
    // Beside a destructive button the cancel button is the default, so that
    // Return never does what cannot be undone; it also takes the keys, or the
    // first button would take them and Return with them.
    const bool cancelByDefault = destructive && cancel;
    QPushButton* byDefault = buttons.value(cancelByDefault ? *cancel : 0);
    byDefault->setDefault(true);
    layout->addWidget(box);

    // Set before showing, so the dialog does not hand the keys to its default button.
    if (request.focus)
        request.focus->setFocus();
    else if (cancelByDefault)
        byDefault->setFocus();
    dialog.setModal(true);
    dialog.raise();
    dialog.activateWindow();
    const int result = dialog.exec();
    // The caller reads the accessory's fields once the alert is gone.
    if (request.accessory) request.accessory->setParent(nullptr);
    // Escape is the cancel button's, where there is one.
    const int button = result > QDialog::Accepted ? result - QDialog::Accepted - 1 : cancel.value_or(-1);
    return Answer{button, suppression && suppression->isChecked()};
}
