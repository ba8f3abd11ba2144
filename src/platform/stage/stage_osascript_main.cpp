// Stand-in for /usr/bin/osascript that answers from the stage's model: reads the
// script from standard input ("-"), hands the arguments after it to the script,
// prints the result and a line feed, or the error ending in "(number)" on
// standard error with exit status 1.
#include "platform/stage/Stage.h"

#include <QFile>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    if (argc < 2 || QString::fromLocal8Bit(argv[1]) != "-") {
        std::fputs("usage: orvane-stage-osascript - [argument …] (the script on standard input)\n", stderr);
        return 2;
    }
    QStringList args;
    for (int i = 2; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));

    // Standard error carries only the answer, as the runner's callers read it.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) return 2;
    QString source = QString::fromUtf8(input.readAll());

    // Exports draw text, which wants a GUI application (off screen will do).
    std::unique_ptr<QGuiApplication> gui;
    auto script = Stage::compile(source);
    if (script && script->kind == "export") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        gui = std::make_unique<QGuiApplication>(argc, argv);
    }

    Stage::Answer answer = Stage::runSource(source, args);
    if (answer.ok) {
        QByteArray out = (answer.text + "\n").toUtf8();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return 0;
    }
    QString prefix = answer.message.startsWith("syntax error:") ? "" : "execution error: ";
    QByteArray err = (prefix + answer.message + " (" + QString::number(answer.number) + ")\n").toUtf8();
    std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    return 1;
}
