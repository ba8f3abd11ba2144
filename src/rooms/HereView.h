#pragma once

#include <QWidget>

// Where the talk is: the map on which the speaker sets the pin. The settings
// window shows it while people nearby may find the talk. For now an empty
// block; the map and pin come with the location work.
class HereView : public QWidget {
    Q_OBJECT

public:
    explicit HereView(QWidget* parent = nullptr);
};
