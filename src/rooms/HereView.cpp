#include "rooms/HereView.h"

HereView::HereView(QWidget* parent) : QWidget(parent) {}
