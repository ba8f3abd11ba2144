#include "app/Alert.h"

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
Alert::Answering answering;
}

void Alert::answerForTesting(Answering function) { answering = std::move(function); }

Alert::Answer Alert::run(const Request& request) {
    Application::activate(true);
    if (answering) return answering(request);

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

    // Every button has the same role, so the box keeps them in the order given.
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    auto* box = new QDialogButtonBox;
    QList<QPushButton*> buttons;
    for (const QString& title : titles) {
        QPushButton* button = box->addButton(title, QDialogButtonBox::AcceptRole);
        QObject::connect(button, &QPushButton::clicked, &dialog,
                         [&dialog, index = int(buttons.size())] { dialog.done(QDialog::Accepted + 1 + index); });
        buttons.append(button);
    }
    buttons.first()->setDefault(true);
    layout->addWidget(box);

    // Set before showing, so the dialog does not hand the keys to its default button.
    if (request.focus) request.focus->setFocus();
    dialog.setModal(true);
    dialog.raise();
    dialog.activateWindow();
    const int result = dialog.exec();
    // The caller reads the accessory's fields once the alert is gone.
    if (request.accessory) request.accessory->setParent(nullptr);
    const int button = result > QDialog::Accepted ? result - QDialog::Accepted - 1 : -1;
    return Answer{button, suppression && suppression->isChecked()};
}
