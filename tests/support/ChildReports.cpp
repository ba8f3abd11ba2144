#include "support/ChildReports.h"

#include "platform/Sanitizers.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

QString folder;

// Reports of the resources a child was held to: under the sanitizers its
// limit on resident memory does what the data limit does in the other builds,
// and ends the child as that limit would, with no fault of its own.
bool heldToItsLimit(const QString& report) {
    return report.contains("hard rss limit exhausted") || report.contains("rss-limit-exceeded") ||
           report.contains("out-of-memory") || report.contains("allocation-size-too-big");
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
            if (!heldToItsLimit(report)) ADD_FAILURE() << "a process this test started reported:\n" << report.toStdString();
        }
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (!folder.isEmpty()) QDir().rmdir(folder);  // when every report was claimed
    }
};

}  // namespace

void ChildReports::collect() {
    if (!addressSanitized) return;
    QString root = qEnvironmentVariable("ORVANE_CHILD_REPORTS");
    if (root.isEmpty()) root = QDir::tempPath() + QStringLiteral("/orvane-child-reports");
    folder = root + u'/' + QString::number(::getpid());
    QDir().mkpath(folder);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QByteArray options = qgetenv(name);
        qputenv(name, options + (options.isEmpty() ? "" : ":") + "log_path=" + QFile::encodeName(folder) + "/report");
    }
}

::testing::TestEventListener* ChildReports::listener() { return new FailTheTestWhoseChildrenReported; }
