/*
 * Builds the settings window's content over the shared model and keeps the two in step both ways.
 * Each line edit sends every change to its model setter. Each model and offer signal runs refresh,
 * which reads every field, button state, message, check box and note back from the model, so the
 * widgets keep no state of their own beyond the map. Refresh also makes or deletes the map and
 * resizes a shown window when the audience block or the map comes or goes. Offers load a turn
 * after each showing.
 */
#include "app/SettingsView.h"

#include "app/PlainLabel.h"
#include "app/SettingsModel.h"
#include "app/Windows.h"
#include "rooms/HereView.h"
#include "service/Constants.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Qt's checkbox text does not wrap; a wrapping label beside the box takes its
// place and clicks through to it.
class BoxLabel : public QLabel {
public:
    BoxLabel(const QString& text, QCheckBox* box) : QLabel(text), box(box) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left release inside the label clicks the box, so a press dragged off the label
        // does nothing. click() emits clicked, which reaches the offer handlers just as a real
        // click would.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) box->click();
    }

private:
    QCheckBox* box;
};

// A smaller line in the secondary colour, wrapping at the window's width.
QLabel* remark(QWidget* parent) {
    auto* label = plainLabel({}, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    // Scaled from the inherited size: 13 points become 11.96.
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->hide();
    return label;
}

QLineEdit* field(QGridLayout* grid, const QString& label, const QString& text, const QString& prompt) {
    // Takes a row below those already used, so the fields stack in the order they are made.
    const int row = grid->rowCount();
    grid->addWidget(plainLabel(label), row, 0, Qt::AlignRight | Qt::AlignVCenter);
    auto* edit = new QLineEdit(text);
    edit->setPlaceholderText(prompt);
    edit->setAccessibleName(label);
    grid->addWidget(edit, row, 1);
    return edit;
}

void showText(QLabel* label, const QString& text) {
    label->setText(text);
    // Empty text hides the label, so it takes no room in the layout.
    label->setVisible(!text.isEmpty());
}

void keepText(QLineEdit* edit, const QString& text) {
    // Each keystroke comes back here through the model's change signal. Rewriting equal text would
    // put the cursor at the end, so only a real difference is written.
    if (edit->text() != text) edit->setText(text);
}

const QString nearbyLabel =
    "Let people nearby find this talk — at " + Maker::serviceHost + "/orvane/here" +
    ", by where their phone is, with no QR code";

}  // namespace

SettingsView::SettingsView(SettingsModel& model, QWidget* parent) : QWidget(parent), model(model) {
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // The placeholder shows the service host, which the model stores in place of a server left
    // blank.
    server = field(grid, "Server", model.server(), Maker::serviceHost);
    org = field(grid, "Org", model.org(), "as in the address: /org/…/");
    email = field(grid, "Email", model.email(), {});
    password = field(grid, "Password", model.password(), "only to sign in again");
    password->setEchoMode(QLineEdit::Password);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    tryDemo = new QPushButton("Try the demo");
    save = new QPushButton;
    save->setDefault(true);
    buttons->addWidget(tryDemo);
    buttons->addStretch(1);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    message = remark(this);
    layout->addWidget(message);

    // The audience block holds a divider, the offers and the note; the map, when there, goes just
    // above the note.
    audience = new QWidget;
    audienceLayout = new QVBoxLayout(audience);
    audienceLayout->setContentsMargins(0, 0, 0, 0);
    audienceLayout->setSpacing(16);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    audienceLayout->addWidget(divider);
    offers = new QWidget;
    auto* offerLayout = new QVBoxLayout(offers);
    offerLayout->setContentsMargins(0, 0, 0, 0);
    offerLayout->setSpacing(6);
    auto* heading = plainLabel("What the audience can have");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    offerLayout->addWidget(heading);
    pictures = addOffer(offerLayout, "Allow slide pictures — the audience may choose to see the slides themselves");
    download = addOffer(offerLayout, "Offer the slide images for download — for 5 minutes after the talk ends");
    nearby = addOffer(offerLayout, nearbyLabel);
    audienceLayout->addWidget(offers);
    note = remark(audience);
    audienceLayout->addWidget(note);
    layout->addWidget(audience);
    layout->addStretch(1);

    connect(server, &QLineEdit::textChanged, &model, &SettingsModel::setServer);
    connect(org, &QLineEdit::textChanged, &model, &SettingsModel::setOrg);
    connect(email, &QLineEdit::textChanged, &model, &SettingsModel::setEmail);
    connect(password, &QLineEdit::textChanged, &model, &SettingsModel::setPassword);
    // Return presses the default button, which does nothing while it is disabled.
    for (QLineEdit* edit : {server, org, email, password})
        connect(edit, &QLineEdit::returnPressed, save, &QPushButton::click);
    // Both start a coroutine on the model and return at once. The model's busy flag then disables
    // both buttons until the answer comes.
    connect(save, &QPushButton::clicked, this, &SettingsView::apply);
    connect(tryDemo, &QPushButton::clicked, this, &SettingsView::demo);

    // A box shows the model's value; switching it asks the model, which changes
    // at once and springs back when the service refuses.
    OfferModel& offer = model.offer;
    // Only clicks reach the model. setChecked in refresh changes a box without emitting clicked,
    // so writing the model's value back never calls the model again.
    connect(pictures, &QCheckBox::clicked, this, [&offer](bool on) { offer.set(on, std::nullopt, std::nullopt); });
    connect(download, &QCheckBox::clicked, this, [&offer](bool on) { offer.set(std::nullopt, on, std::nullopt); });
    connect(nearby, &QCheckBox::clicked, this, [&offer](bool on) { offer.set(std::nullopt, std::nullopt, on); });

    for (auto changed : {&SettingsModel::serverChanged, &SettingsModel::orgChanged, &SettingsModel::emailChanged,
                         &SettingsModel::passwordChanged, &SettingsModel::messageChanged, &SettingsModel::busyChanged})
        connect(&model, changed, this, &SettingsView::refresh);
    for (auto changed : {&OfferModel::picturesChanged, &OfferModel::downloadChanged, &OfferModel::nearbyChanged,
                         &OfferModel::canChangeChanged, &OfferModel::noteChanged, &OfferModel::busyChanged})
        connect(&offer, changed, this, &SettingsView::refresh);
    refresh();
}

QCheckBox* SettingsView::addOffer(QVBoxLayout* layout, const QString& label) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* box = new QCheckBox;
    box->setAccessibleName(label);
    // Aligned to the top, so the box stays beside the first line of a wrapped label.
    row->addWidget(box, 0, Qt::AlignTop);
    row->addWidget(new BoxLabel(label, box), 1);
    layout->addLayout(row);
    return box;
}

void SettingsView::apply() { model.apply(); }

void SettingsView::demo() { model.demo(); }

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a window restored from minimised;
    // only a showing by the program loads offers.
    if (event->spontaneous()) return;
    // A turn later: content replaced by a later showing in the same turn loads nothing.
    QTimer::singleShot(0, this, [this] {
        // By then the host window has hidden any content it replaced, so a view dropped in the
        // same turn finds itself invisible and loads nothing.
        if (isVisible()) model.offer.load();
    });
}

void SettingsView::refresh() {
    keepText(server, model.server());
    keepText(org, model.org());
    keepText(email, model.email());
    keepText(password, model.password());
    save->setText(model.applyTitle());
    save->setEnabled(model.canApply());
    tryDemo->setEnabled(!model.busy());
    showText(message, model.message());

    const OfferModel& offer = model.offer;
    // isHidden reads the block's own flag, which holds even before the window is shown, when
    // isVisible is false for every child. Both values are taken before the changes below.
    const bool hadBlock = !audience->isHidden(), hadMap = here != nullptr;
    audience->setVisible(model.showsAudience());
    // The boxes are locked while canChange is false or an offer change is pending.
    offers->setEnabled(offer.canChange() && !offer.busy());
    pictures->setChecked(offer.pictures());
    download->setChecked(offer.download());
    nearby->setChecked(offer.nearby());
    // The map is made each time it comes into view, and goes when it leaves.
    if (model.showsMap() && !here) {
        // Made without a parent; inserting it into the layout gives it to the block, and deleting
        // it takes it out of the layout again.
        here = new HereView;
        audienceLayout->insertWidget(audienceLayout->indexOf(note), here);
    } else if (!model.showsMap() && here) {
        delete here;
        here = nullptr;
    }
    showText(note, offer.note());

    if (hadBlock != !audience->isHidden() || hadMap != (here != nullptr)) {
        // A hidden window is left alone, as it takes its size when next shown.
        if (QWidget* top = window(); top && top->isVisible()) top->adjustSize();
    }
}

void SettingsWindow::show() {
    // Every showing builds a new view over the one shared model, so typed fields and the last
    // message carry over.
    Windows::show(QStringLiteral("settings"), productName, [] { return new SettingsView(SettingsModel::shared()); });
}
