#pragma once

#include <QString>

class QLabel;
class QWidget;

// A label that shows its text as it is: names, notes and messages come from
// the service, files, the error log and typing, and are never read as markup
// (Qt would otherwise guess, and draw "<img src=…>" as a picture).
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
