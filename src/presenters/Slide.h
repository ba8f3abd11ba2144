#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// One slide as read and as sent.
struct Slide {
    QString text;
    QString notes;
    bool hidden = false;
    QString fig;                        // picture descriptions, one per line
    std::optional<QStringList> images;  // picture ids; absent when not looked up
    std::optional<QString> page;        // id of the whole page's picture

    Slide() = default;
    // Parses one slide record: text, notes, hidden flag and descriptions joined by US.
    explicit Slide(const QString& record);

    // The wire form.
    QJsonObject json() const;

    bool operator==(const Slide&) const = default;
};

// What is playing: the presenter key, the document's title and the 0-based slide.
struct Show {
    QString app;
    QString title;
    int index = 0;

    bool operator==(const Show&) const = default;
};

// The text with the title's lines moved to its front, when they stand together
// further down; otherwise the text unchanged.
QString titleFirst(const QString& text, const QString& title);
