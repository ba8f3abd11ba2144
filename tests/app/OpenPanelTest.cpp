#include "app/OpenPanel.h"
#include "support/Files.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the real panel and acts on it, as the speaker would, once it shows. A
// panel still open after that is closed, so that the test fails instead of waiting.
std::optional<QString> runPanel(const std::function<void(QFileDialog*)>& act, bool folders = true) {
    QFileDialog* seen = nullptr;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog && !seen) {
            seen = dialog;
            act(dialog);
        } else if (modal && seen) {
            ADD_FAILURE() << "the panel stayed open";
            static_cast<QDialog*>(modal)->reject();
        }
    });
    poll.start();
    return OpenPanel::run({"Pick something", {"application/pdf", "text/plain"}, folders});
}

// Types a name in the panel's name field and presses Open.
void open(QFileDialog* dialog, const QString& folder, const QString& name) {
    dialog->setDirectory(folder);
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(field);
    field->setText(name);
    static_cast<QDialog*>(dialog)->accept();
}

TEST(OpenPanel, TheRealPanelGivesAFileAFolderOrNothing) {
    const QString folder = Files::path("Pictures");
    QDir().mkpath(folder);
    const QString pdf = Files::write(Files::path("Talk.pdf"), "%PDF-1.4");
    const QString home = Files::path("");

    QString title;
    QStringList filters;
    EXPECT_EQ(runPanel([&](QFileDialog* dialog) {
                  title = dialog->windowTitle();
                  filters = dialog->nameFilters();
                  open(dialog, home, "Talk.pdf");
              }),
              pdf);
    EXPECT_EQ(title, "Pick something");
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].contains("*.pdf") && filters[0].contains("*.txt")) << filters[0].toStdString();

    // Open on a folder takes the folder rather than going into it; Open on
    // nothing takes the folder on show.
    EXPECT_EQ(runPanel([&](QFileDialog* dialog) { open(dialog, home, "Pictures"); }), folder);
    EXPECT_EQ(runPanel([&](QFileDialog* dialog) { open(dialog, folder, ""); }), folder);

    EXPECT_EQ(runPanel([](QFileDialog* dialog) { dialog->reject(); }), std::nullopt);
}

// What the speaker may present: PDFs and text written to be read as it
// stands, by what the file's name ends in; not markup, data or programs, whose
// text would show as slides, nor a deck whose ending a text kind shares.
TEST(OpenPanel, TheFilterShowsPDFsAndTextMeantToBeRead) {
    QStringList filters;
    runPanel([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        dialog->reject();
    });
    ASSERT_EQ(filters.size(), 1);
    const QString& filter = filters.first();
    const qsizetype open = filter.lastIndexOf('(');
    ASSERT_TRUE(open > 0 && filter.endsWith(')')) << filter.toStdString();
    const QStringList patterns = filter.mid(open + 1).chopped(1).split(' ', Qt::SkipEmptyParts);
    struct Case {
        const char* file;
        bool shown;
    };
    const QList<Case> cases = {
        {"Talk.pdf", true},     {"notes.txt", true},    {"Talk.md", true},      {"notes.markdown", true},
        {"notes.rst", true},    {"notes.asc", true},    {"README", true},       {"page.html", false},
        {"logo.svg", false},    {"letter.rtf", false},  {"data.xml", false},    {"data.json", false},
        {"table.csv", false},   {"main.c", false},      {"photo.png", false},   {"Talk.key", false},
        {"Talk.pot", false},
    };
    for (const Case& c : cases) EXPECT_EQ(QDir::match(patterns, c.file), c.shown) << c.file;
    EXPECT_LT(patterns.size(), 30) << filter.toStdString();
}

TEST(OpenPanel, WithoutFoldersOpenOnAFolderGoesIntoIt) {
    const QString folder = Files::path("Decks");
    QDir().mkpath(folder);
    bool stayedOpen = false;
    QString shown;
    EXPECT_EQ(runPanel(
                  [&](QFileDialog* dialog) {
                      open(dialog, Files::path(""), "Decks");
                      stayedOpen = dialog->isVisible();
                      shown = dialog->directory().absolutePath();
                      dialog->reject();
                  },
                  false),
              std::nullopt);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(shown, folder);
}

}  // namespace
