/*
 * Reruns the current test in a child process whose offscreen platform has the given screens, by
 * writing them to a JSON config that the platform reads at start. The child is told apart by an
 * environment variable, and the parent turns the child's exit code and output into expectations.
 */
#include "support/Screens.h"

#include "support/Files.h"
#include "support/Slowdown.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {
constexpr char inChild[] = "ORVANE_TEST_SCREENS";
}

bool Screens::here(const QList<QRect>& screens) {
    // Inside the child, the test goes on with its screens.
    if (qEnvironmentVariableIsSet(inChild)) return true;

    QJsonArray list;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect& screen = screens[i];
        // Screens are named "screen 1", "screen 2" and so on, each at 96 dpi with a pixel ratio of
        // 1.
        list.append(QJsonObject{{"name", "screen " + QString::number(i + 1)},
                                {"x", screen.x()},
                                {"y", screen.y()},
                                {"width", screen.width()},
                                {"height", screen.height()},
                                {"logicalDpi", 96},
                                {"logicalBaseDpi", 96},
                                {"dpr", 1.0}});
    }
    const QString config =
        Files::write(Files::path("screens.json"), QJsonDocument(QJsonObject{{"screens", list}}).toJson());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    environment.insert(inChild, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The same executable, filtered to this one test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    EXPECT_TRUE(child.waitForFinished(60'000 * slowdown));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matched nothing would still exit with 0, so the output must also show that one
    // test passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return false;
}
