#pragma once

#include "rooms/RoomCodes.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class CodesWeb;
class LanguagesModel;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class RoomsModel;

// The content of the rooms and QR codes window: the room this computer is in,
// managing the org's rooms, the audience's codes and the translation languages.
// Built anew at every showing over models that outlive it; each showing runs
// the opening work once. The codes page it shows goes with it.
class RoomsView : public QWidget {
public:
    // Which name alert is asked.
    enum class Ask { add, rename };

    RoomsView(QUuid opened, RoomsModel& model, LanguagesModel& langs, CodesWeb& web, QWidget* parent = nullptr);

    const QUuid opened;

    // What the manage buttons run: a modal alert, then the model.
    void ask(Ask kind);
    void confirmNewCode();

    // Hands the codes page its values; tests look instead.
    std::function<void(const CodesPage&)> showCodes;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The offers, the rooms, the codes, then the languages, one after the other.
    static QCoro::Task<> open(QPointer<RoomsView> view, RoomsModel* model, LanguagesModel* langs);
    void draw();
    void refresh();
    void listRooms();
    void listLanguages();

    RoomsModel& model;
    LanguagesModel& langs;
    CodesWeb& web;
    bool wasOpened = false;

    QComboBox* picker;
    QWidget* manage;
    QPushButton* rename;
    QPushButton* recode;
    QLabel* roomsNote;
    QWidget* languages;
    QWidget* editable;
    QLabel* caption;
    QGridLayout* grid;
    QLabel* fixed;
    QLabel* langsNote;
    QWidget* codes;
    QLabel* said;
};
