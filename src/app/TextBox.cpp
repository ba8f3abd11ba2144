/*
 * Makes a fixed-size plain-text box that wraps at its own width, scrolls only up and down, and is
 * read-only unless editable is set.
 */
#include "app/TextBox.h"

#include <QPlainTextEdit>

QPlainTextEdit* textBox(int width, int height, bool editable, const QString& text) {
    auto* box = new QPlainTextEdit(text);
    box->setFixedSize(width, height);
    box->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setReadOnly(!editable);
    return box;
}
