#include "rooms/CodesWeb.h"

#include <QWidget>

// The codes page is being built; until then its view is empty.
CodesWeb::CodesWeb(QObject* parent) : QObject(parent), view_(new QWidget) {}
CodesWeb::~CodesWeb() { delete view_; }
void CodesWeb::show(const QList<RoomCode>&, const QString&, const QString&) {}
QWidget* CodesWeb::view() const { return view_; }
