#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>

// The text read as a decimal integer: an optional sign and digits, nothing else
// (no blank, no line feed). Absent when it is not one or does not fit an int.
inline std::optional<int> readDecimal(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool fits = false;
    int value = text.toInt(&fits);
    return fits ? std::optional<int>(value) : std::nullopt;
}
