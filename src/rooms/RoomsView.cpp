/*
 * Builds the content of the rooms window: a room picker, the manage buttons, the language ticks,
 * the codes page and its status line. It updates by listening. Room list and choice changes
 * rebuild the picker, most other model signals run refresh, which only reads the models, and room
 * or stored-setting changes redraw the codes through showCodes. At the first non-spontaneous show
 * it defers open by one event-loop turn. open then awaits the offers, the rooms load, a draw and
 * the languages load, checking after each await that the view still exists and is visible.
 */
#include "rooms/RoomsView.h"

#include "app/Alert.h"
#include "app/PlainLabel.h"
#include "app/SettingsModel.h"
#include "app/Windows.h"
#include "platform/MachineWords.h"
#include "platform/UserDefaults.h"
#include "rooms/CodesWeb.h"
#include "rooms/LanguagesModel.h"
#include "rooms/RoomsModel.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Settings.h"
#include "watcher/Watcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// The smaller, dimmed line under a block.
QLabel* callout(bool wraps = true) {
    // The font is 92% of the label's own; for example, 13 pt becomes 11.96 pt.
    auto* label = plainLabel();
    label->setWordWrap(wraps);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
    // The placeholder text colour dims the line against the window text.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QHBoxLayout* row(QWidget* owner) {
    auto* layout = new QHBoxLayout(owner);
    // Zero margins, so a row adds no inset inside its owner widget.
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

void showText(QLabel* label, const QString& text) {
    label->setText(text);
    // An empty text hides the label, so it takes no space in the vertical layout.
    label->setVisible(!text.isEmpty());
}

// The picker's first entry; its item data is the empty id, which the model reads as the whole org.
const QString wholeOrg = QStringLiteral("No room — the whole org");

}  // namespace

// showCodes defaults to handing the page to CodesWeb; tests can put their own function in its
// place.
RoomsView::RoomsView(QUuid opened, RoomsModel& model, LanguagesModel& langs, CodesWeb& web, QWidget* parent)
    : QWidget(parent),
      opened(opened),
      showCodes([&web](const CodesPage& page) { web.show(page.codes, page.heading, page.fileBase); }),
      model(model),
      langs(langs),
      web(web) {
    setFixedWidth(640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* pickerBox = new QWidget;
    pickerBox->setFixedWidth(380);
    QHBoxLayout* pickerRow = row(pickerBox);
    auto* pickerLabel = plainLabel(opening(MachineWords::here().thisMachine) + " is in");
    picker = new QComboBox;
    picker->setAccessibleName(pickerLabel->text());
    pickerLabel->setBuddy(picker);
    pickerRow->addWidget(pickerLabel);
    pickerRow->addWidget(picker, 1);
    layout->addWidget(pickerBox);

    manage = new QWidget;
    QHBoxLayout* manageRow = row(manage);
    auto* add = new QPushButton("New room…");
    rename = new QPushButton("Rename…");
    recode = new QPushButton("New code…");
    // add stays local because only its click is needed; rename and recode are members so refresh
    // can enable them.
    for (QPushButton* button : {add, rename, recode}) manageRow->addWidget(button);
    manageRow->addStretch(1);
    layout->addWidget(manage);

    roomsNote = callout();
    layout->addWidget(roomsNote);

    languages = new QWidget;
    auto* languagesLayout = new QVBoxLayout(languages);
    languagesLayout->setContentsMargins(0, 0, 0, 0);
    languagesLayout->setSpacing(14);
    languagesLayout->addWidget(divider());
    editable = new QWidget;
    auto* editableLayout = new QVBoxLayout(editable);
    editableLayout->setContentsMargins(0, 0, 0, 0);
    editableLayout->setSpacing(6);
    caption = plainLabel();
    editableLayout->addWidget(caption);
    // Four equal columns, each at least 10 px wide; listLanguages puts choice i at row i/4, column
    // i%4.
    grid = new QGridLayout;
    grid->setVerticalSpacing(4);
    for (int column = 0; column < 4; ++column) {
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, 10);
    }
    editableLayout->addLayout(grid);
    languagesLayout->addWidget(editable);
    fixed = callout();
    // Unlike the other callouts, the fixed-languages line keeps the normal text colour.
    fixed->setForegroundRole(QPalette::WindowText);
    languagesLayout->addWidget(fixed);
    langsNote = callout();
    languagesLayout->addWidget(langsNote);
    languagesLayout->addWidget(divider());
    layout->addWidget(languages);

    codes = new QFrame;
    codes->setObjectName("codes");
    codes->setFixedSize(600, 400);
    QColor border = palette().color(QPalette::PlaceholderText);
    // The border is the placeholder colour at 30% alpha, written as #AARRGGBB so the stylesheet
    // keeps the alpha.
    border.setAlphaF(0.3f);
    codes->setStyleSheet(QString("QFrame#codes { border: 1px solid %1; }").arg(border.name(QColor::HexArgb)));
    auto* codesLayout = new QVBoxLayout(codes);
    codesLayout->setContentsMargins(1, 1, 1, 1);
    // The one CodesWeb view is shared by every showing. Adding it here reparents it into this
    // frame, and reparenting hides a widget, so it is shown again.
    codesLayout->addWidget(web.view());
    web.view()->show();
    layout->addWidget(codes, 0, Qt::AlignLeft);

    // Unwrapped and fixed at 18 px high, so a changing status text never shifts the layout.
    said = callout(false);
    said->setFixedHeight(18);
    layout->addWidget(said);

    // activated fires only on the user's choice, so the setCurrentIndex in listRooms never calls
    // choose.
    connect(picker, &QComboBox::activated, this,
            [this](int index) { this->model.choose(picker->itemData(index).toString()); });
    connect(add, &QPushButton::clicked, this, [this] { ask(Ask::add); });
    connect(rename, &QPushButton::clicked, this, [this] { ask(Ask::rename); });
    connect(recode, &QPushButton::clicked, this, &RoomsView::confirmNewCode);

    // Either change rebuilds the picker, and listRooms ends in refresh.
    connect(&model, &RoomsModel::roomsChanged, this, &RoomsView::listRooms);
    connect(&model, &RoomsModel::chosenChanged, this, &RoomsView::listRooms);
    for (auto changed : {&RoomsModel::canManageChanged, &RoomsModel::noteChanged, &RoomsModel::busyChanged})
        connect(&model, changed, this, &RoomsView::refresh);
    connect(&langs, &LanguagesModel::choicesChanged, this, &RoomsView::listLanguages);
    for (auto changed : {&LanguagesModel::chosenChanged, &LanguagesModel::shownChanged, &LanguagesModel::fixedChanged,
                         &LanguagesModel::noteChanged, &LanguagesModel::busyChanged, &LanguagesModel::limitChanged})
        connect(&langs, changed, this, &RoomsView::refresh);
    connect(&web, &CodesWeb::saidChanged, this, &RoomsView::refresh);

    // The codes follow the room and anything stored: org, org token, offers, demo.
    connect(&model, &RoomsModel::roomsChanged, this, &RoomsView::draw);
    connect(&model, &RoomsModel::chosenChanged, this, &RoomsView::draw);
    // refresh also reads the org and the demo from settings, so it runs alongside draw here.
    connect(&UserDefaults::changes(), &UserDefaultsChanges::changed, this, [this] {
        draw();
        refresh();
    });

    // The models outlive this view, so they may already hold state from an earlier showing.
    listRooms();
    listLanguages();
}

void RoomsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows, such as the window system restoring the window, never open. wasOpened
    // limits the opening to once per view.
    if (event->spontaneous() || wasOpened) return;
    wasOpened = true;
    // A turn later: content replaced by a later showing in the same turn never opens.
    QTimer::singleShot(0, this, [this] {
        // open is a static coroutine holding a QPointer, so the view may be deleted at any await;
        // the task is left to run by itself.
        if (isVisible()) open(this, &model, &langs);
    });
}

QCoro::Task<> RoomsView::open(QPointer<RoomsView> view, RoomsModel* model, LanguagesModel* langs) {
    // Content that a later showing replaced, or whose window closed, stops here:
    // the showing on screen does its own opening.
    auto current = [&view] { return view && view->isVisible(); };
    co_await Settings::refreshOffer();
    if (!current()) co_return;
    co_await model->load();
    if (!current()) co_return;
    // The codes are drawn before the languages load starts, so they never wait for it.
    view->draw();
    // Nothing uses the view after this await, so no visibility check follows it.
    co_await langs->load();
}

void RoomsView::draw() { showCodes(codesPage(model.current())); }

void RoomsView::listRooms() {
    // Refilled from scratch. The chosen id is found by item data: an empty id selects index 0, and
    // an id that is not listed gives -1, no selection.
    picker->clear();
    picker->addItem(wholeOrg, QString());
    for (const Room& room : model.rooms()) picker->addItem(room.name, room.id);
    picker->setCurrentIndex(picker->findData(model.chosen()));
    refresh();
}

void RoomsView::listLanguages() {
    // takeAt(0) runs until it returns null; each box and its layout item are deleted.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<LanguagesModel::Choice> choices = langs.choices();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        auto* box = new QCheckBox(choices[i].name);
        box->setProperty("code", choices[i].code);
        connect(box, &QCheckBox::clicked, this, [this, code = choices[i].code](bool on) {
            langs.toggle(code, on);
            refresh();  // a tick that is not taken springs back
        });
        // For example, the sixth choice, i = 5, goes to row 1, column 1.
        grid->addWidget(box, int(i / 4), int(i % 4), Qt::AlignLeft);
    }
    refresh();
}

void RoomsView::refresh() {
    const QString org = Settings::org();
    // In a demo the room cannot be changed.
    picker->setEnabled(!Demo::current());

    manage->setVisible(model.canManage());
    manage->setEnabled(!model.busy());
    const std::optional<Room> room = model.current();
    // Only a room the service listed, with a non-empty code, can be renamed or re-coded; the whole
    // org and placeholders cannot.
    const bool listed = room && !room->code.isEmpty();
    rename->setEnabled(listed);
    recode->setEnabled(listed);
    showText(roomsNote, model.note());

    languages->setVisible(langs.shown());
    // When the languages are set for the org, the ticks are hidden and only the fixed line shows.
    editable->setVisible(langs.fixed().isEmpty());
    editable->setEnabled(!langs.busy());
    caption->setText("Translate into — up to " + QString::number(langs.limit()));
    const QStringList chosen = langs.chosen();
    // With a limit of 3 and 3 chosen, the unticked boxes are disabled and the ticked ones stay
    // enabled, so they can still be unticked.
    const bool full = chosen.size() >= langs.limit();
    for (QCheckBox* box : editable->findChildren<QCheckBox*>()) {
        const bool ticked = chosen.contains(box->property("code").toString());
        box->setChecked(ticked);
        box->setEnabled(ticked || !full);
    }
    showText(fixed, langs.fixed().isEmpty() ? QString()
                                            : "Translated into " + langs.fixed() + ", as set for " + org +
                                                  " by Veltrano. Write to " + Maker::contactAddress +
                                                  " to change it.");
    // The languages model's note wins; otherwise a standing sentence about the org is shown.
    langsNote->setText(!langs.note().isEmpty() ? langs.note()
                                               : "For every room of " + org +
                                                     ". Your own text is never changed — the translations are "
                                                     "added beside it.");
    said->setText(web.said());
}

void RoomsView::ask(Ask kind) {
    // The alert runs its own loop, during which this content may be replaced:
    // only the model is used once it is over.
    RoomsModel& rooms = model;
    // model is made once in RoomsWindow::show and never deleted, so this reference outlives any
    // view.
    const std::optional<Room> room = rooms.current();
    // The field belongs to the unique_ptr and lives through the alert. Renaming fills it with the
    // current name.
    auto field = std::make_unique<QLineEdit>(kind == Ask::rename && room ? room->name : QString());
    field->setPlaceholderText("Main hall");
    const bool adding = kind == Ask::add;
    Alert::Request request{adding ? QStringLiteral("A new room") : QStringLiteral("Rename the room"),
                           adding ? opening(MachineWords::here().thisMachine) + " will then present in it."
                                  : QStringLiteral("Its codes stay the same."),
                           {adding ? QStringLiteral("Make") : QStringLiteral("Rename"), QStringLiteral("Cancel")},
                           std::nullopt,
                           field.get(),
                           field.get(),
                           {Alert::Role::plain, Alert::Role::cancel}};
    const Alert::Answer answer = Alert::run(request);
    // Only the first button, Make or Rename, goes on; Cancel or closing the alert ends here.
    if (answer.button != 0) return;
    const QString name = SettingsModel::normalised(field->text());
    // A name that is empty after normalising does nothing.
    if (name.isEmpty()) return;
    // The returned tasks are not awaited; they finish by themselves and report through the model's
    // signals.
    if (adding)
        rooms.add(name);
    else
        rooms.rename(name);
}

void RoomsView::confirmNewCode() {
    RoomsModel& rooms = model;
    const std::optional<Room> room = rooms.current();
    Alert::Request request{"Give “" + (room ? room->name : QString()) + "” a new code?",
                           QStringLiteral("Every QR code and link already made for this room — printed ones too — "
                                          "stops working at once."),
                           {QStringLiteral("New code"), QStringLiteral("Cancel")},
                           std::nullopt,
                           nullptr,
                           nullptr,
                           {Alert::Role::destructive, Alert::Role::cancel}};
    const Alert::Answer answer = Alert::run(request);
    // Only the first button, New code, goes on to the model.
    if (answer.button == 0) rooms.newCode();
}

void RoomsWindow::show() {
    // Made at the first showing; every later showing builds new content over them.
    static RoomsModel* model = new RoomsModel(Watcher::shared().net, Watcher::shared());
    static LanguagesModel* langs = new LanguagesModel(Watcher::shared().net);
    static CodesWeb* web = new CodesWeb;
    // Every showing builds new content with a fresh id through this factory.
    Windows::show(QStringLiteral("rooms"), productName + " — Rooms and QR codes",
                  [] { return new RoomsView(QUuid::createUuid(), *model, *langs, *web); });
}
