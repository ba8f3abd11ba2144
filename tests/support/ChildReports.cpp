#include "support/ChildReports.h"

#include "platform/Sanitizers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <unistd.h>

namespace {

QString folder;

// Whether a report says only that the sanitizer ended its process at the
// resident limit the process was started with, the one a helper is held to
// in place of the data limit of the other builds (ChildProcess::confineHelper
// names it in the report file's name). That end is no fault of the child; any
// other report is, and so is this one from a child given no such limit.
bool endedAtItsOwnLimit(const QString& file, const QString& report) {
    static const QRegularExpression given(QStringLiteral("\\.rss-limit-(\\d+)$"));
    const QRegularExpressionMatch limit = given.match(file);
    if (!limit.hasMatch()) return false;
    static const QRegularExpression exhausted(
        QStringLiteral("^==\\d+==\\w+: hard rss limit exhausted \\((\\d+)Mb vs \\d+Mb\\)$"));
    static const QRegularExpression map(
        QStringLiteral("^==\\d+==(Process memory map follows:|End of process memory map\\.)$"));
    const QStringList lines = report.split(u'\n', Qt::SkipEmptyParts);
    const QRegularExpressionMatch first = exhausted.match(lines.value(0));
    if (!first.hasMatch() || first.captured(1) != limit.captured(1)) return false;
    // Beside it, only the memory map it prints with it.
    return std::all_of(lines.begin() + 1, lines.end(),
                       [](const QString& line) { return line.startsWith(u'\t') || map.match(line).hasMatch(); });
}

class FailTheTestWhoseChildrenReported : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (folder.isEmpty()) return;
        const QDir reports(folder);
        for (const QString& name : reports.entryList(QDir::Files, QDir::Name)) {
            QFile file(reports.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString report = QString::fromUtf8(file.readAll());
            file.remove();
            if (!endedAtItsOwnLimit(name, report))
                ADD_FAILURE() << "a process this test started reported:\n" << report.toStdString();
        }
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (!folder.isEmpty()) QDir().rmdir(folder);  // when every report was claimed
    }
};

// The tests this process runs, as ctest names them: each test runs in a
// process of its own, given its name as the filter.
QString testsRun(int argc, char** argv) {
    QString filter = qEnvironmentVariable("GTEST_FILTER", QStringLiteral("all"));
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("--gtest_filter="))) filter = argument.section(u'=', 1);
    }
    return filter.replace(u'/', u'_');
}

}  // namespace

void ChildReports::collect(int argc, char** argv) {
    if (!addressSanitized) return;
    QString root = qEnvironmentVariable("ORVANE_CHILD_REPORTS");
    if (root.isEmpty()) root = QDir::tempPath() + QStringLiteral("/orvane-child-reports");
    folder = root + u'/' + testsRun(argc, argv) + u'.' + QString::number(::getpid());
    QDir().mkpath(folder);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QByteArray options = qgetenv(name);
        qputenv(name, options + (options.isEmpty() ? "" : ":") + "log_path=" + QFile::encodeName(folder) + "/report");
    }
}

::testing::TestEventListener* ChildReports::listener() { return new FailTheTestWhoseChildrenReported; }
