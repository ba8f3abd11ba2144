/*
 * Prepares once per process what the fuzz targets share, and gives them small helpers. start makes
 * a headless application and a temporary home, both static so they last until exit, since the
 * application keeps the argc and argv it is given. It also makes the scratch folder that file
 * writes into, so start runs before any call to file. file and require print a message to stderr
 * and abort when a write or a property fails.
 */
#include "Fuzz.h"

#include "pictures/Decode.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

void Fuzz::start() {
    // Set before the application is built, so it needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    static TempHome home;
    // The decoder is built beside the program, not beside the fuzz targets.
    Decode::setDecoderPathForTesting(ORVANE_DECODER);
    QDir().mkpath(home.path() + "/scratch");
}

QByteArray Fuzz::bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

QList<QByteArray> Fuzz::pieces(const QByteArray& input, int count) {
    QList<QByteArray> cut;
    qsizetype from = 0;
    // Cuts at most count - 1 times: "a\0b\0c" with count 2 gives "a" and "b\0c".
    while (cut.size() < count - 1) {
        const qsizetype nul = input.indexOf('\0', from);
        if (nul < 0) break;
        cut << input.mid(from, nul - from);
        from = nul + 1;
    }
    cut << input.mid(from);
    while (cut.size() < count) cut << QByteArray();
    return cut;
}

QString Fuzz::file(const QString& name, const QByteArray& bytes) {
    const QString path = TempHome::current().path() + "/scratch/" + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

void Fuzz::require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}
