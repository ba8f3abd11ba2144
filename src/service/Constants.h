#pragma once

#include <QString>

// Program-wide constants.
inline const QString appVersion = QStringLiteral("R.0.43");
inline const QString productName = QStringLiteral("Orvane");
inline const QString userAgent = productName + "/" + appVersion;
inline const QString vnPath = QStringLiteral("/svc/vn");
inline const QString authPath = QStringLiteral("/svc/auth");

inline constexpr double pollEvery = 0.25;  // seconds between two poll steps
inline constexpr double openEvery = 1.0;   // least time between two looks at open decks
inline constexpr double deckEvery = 30.0;  // least time before an open deck is read again
inline constexpr double hereEvery = 300.0; // time between two presence messages

// Separators of the script results: fields, and slide records.
inline const QString US = QString(QChar(0x1F));
inline const QString RS = QString(QChar(0x1E));

// The maker's addresses, all in one place. Placeholders on a domain reserved for
// examples until the real ones are known.
namespace Maker {
inline const QString serviceHost = QStringLiteral("veltrano.example.com");
inline const QString helpPage = QStringLiteral("https://veltrano.example.com/orvane/help");
inline const QString updateFile = QStringLiteral("https://veltrano.example.com/orvane/version.json");
inline const QString downloadPage = QStringLiteral("https://veltrano.example.com/orvane/");
inline const QString supportAddress = QStringLiteral("support@veltrano.example.com");
inline const QString contactAddress = QStringLiteral("hello@veltrano.example.com");
}  // namespace Maker

inline const QString helpPage = Maker::helpPage;
