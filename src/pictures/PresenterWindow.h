#pragma once

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

// The own presenter's window: borderless over a whole screen, above the panels,
// black behind the page, and able to take the keys.
class PresenterWindow : public QWidget {
public:
    explicit PresenterWindow(QWidget* content)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }
};
