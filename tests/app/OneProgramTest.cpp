// The program itself started more than once in one user session, against the
// local service, with the stage playing a deck.
#include "app/OneProgram.h"
#include "platform/UserDefaults.h"
#include "service/Private.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/StageSetup.h"
#include "support/TempHome.h"
#include "support/TestService.h"
#include "support/WatcherHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The program, started as the user starts it, in the test's home and runtime
// folder; it trusts the local service through the hashed link to its authority.
class Program {
public:
    explicit Program(const QList<QPair<QString, QString>>& environment = {}) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert("QT_QPA_PLATFORM", "offscreen");
        variables.insert("SSL_CERT_DIR", TestService::authorities());
        for (const auto& [name, value] : environment) variables.insert(name, value);
        process.setProcessEnvironment(variables);
        process.start(ORVANE_PROGRAM, QStringList{});
        EXPECT_TRUE(process.waitForStarted(-1));
    }
    ~Program() {
        process.kill();
        process.waitForFinished(-1);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool runs() const { return process.state() == QProcess::Running; }
    // Whether it ended, within a guard against hanging.
    bool ends() { return process.state() == QProcess::NotRunning || process.waitForFinished(30'000 * slowdown); }
    QString said() { return QString::fromUtf8(process.readAllStandardError()); }

    QProcess process;
};

QString runtime() { return qEnvironmentVariable("XDG_RUNTIME_DIR"); }
QString programSocket() { return runtime() + "/orvane"; }

sockaddr_un addressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

// A socket at that path, not yet listened on.
int boundSocket(const QString& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(path);
    EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return socket;
}

// A socket whose program ended without removing it, as a killed one leaves it.
void leaveSocket(const QString& path) { ::close(boundSocket(path)); }

QStringList socketsIn(const QString& folder) { return QDir(folder).entryList(QDir::System); }

// The local service of an org signed in to, and the stage playing a deck of
// three slides in Keynote.
struct SecondStart : ::testing::Test {
    SecondStart() {
        UserDefaults::standard().set("server", service.host());
        UserDefaults::standard().set("org", "acme");
        UserDefaults::standard().set("dontOfferMove", true);
        Private::setCookie("c00kie");
        service.answer("GET", "/svc/auth/auth/socket-token", TestService::json(200, {{"token", "t1"}}));
        for (const QString call : {"slide", "deck", "figure", "end", "here", "welcome"})
            service.answer("POST", WatcherHarness::callPath(call), TestService::json(200, {}));
        stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3)).play("keynote", "Talk.key");
    }

    // The slide calls received, one line each.
    QStringList calls() const {
        QStringList lines;
        for (const TestService::Request& request : service.requests()) {
            if (!request.path.startsWith("/svc/vn/")) continue;
            const QJsonObject body = request.json();
            lines.append(request.path.section('/', -1) + " " + body.value("title").toString() + " " +
                         QString::number(body.value("index").toInt()));
        }
        return lines;
    }
    // The slide calls alone: the deck goes again by itself once its slide
    // pictures are made, whenever that is.
    QStringList slideCalls() const {
        QStringList slides;
        for (const QString& call : calls())
            if (call.startsWith("slide ")) slides << call;
        return slides;
    }
    // Has the speaker go to that slide, and runs until its call has come. The
    // first program runs its jobs one at a time, in turn: every job queued
    // before that slide's has ended then.
    bool goTo(int slide) {
        const QString call = "slide Talk.key " + QString::number(slide - 1);
        const qsizetype sent = calls().count(call);
        stage.goTo("keynote", slide);
        return runUntil([&] { return calls().count(call) > sent; }, 30'000 * slowdown);
    }

    TestService service{TestService::Identity::Certified};
    StageSetup stage;
};

// A second start finds the first and ends, saying so; the service hears each
// call once, and the first goes on following the show.
TEST_F(SecondStart, ASecondStartLeavesTheFirstAsItIsAndEnds) {
    Program first;
    ASSERT_TRUE(runUntil([&] { return calls().contains("slide Talk.key 0"); }, 30'000 * slowdown))
        << first.said().toStdString();
    ASSERT_TRUE(goTo(2));  // the new show's job has ended
    const QStringList before = slideCalls();

    Program second;
    ASSERT_TRUE(second.ends());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.said().contains(OneProgram::endingWords())) << second.said().toStdString();
    // A second program would fetch a token of its own and send the slide
    // again; the first, told of the start, would send what it sends anew.
    ASSERT_TRUE(goTo(3));
    ASSERT_TRUE(goTo(2));  // the job of slide 3 has ended
    EXPECT_EQ(service.requests("/svc/auth/auth/socket-token").size(), 1);
    const QStringList after = before + QStringList{"slide Talk.key 2", "slide Talk.key 1"};
    EXPECT_EQ(slideCalls(), after) << calls().join(", ").toStdString();
    EXPECT_TRUE(first.runs());
}

// A program killed leaves its socket, and its helpers' may stand beside it:
// they stop no start, which clears them; the program that runs then is the
// one a later start finds. Asked by the session to end, it leaves nothing.
TEST_F(SecondStart, ASocketLeftByAKilledProgramStopsNoStart) {
    auto first = std::make_unique<Program>();
    ASSERT_TRUE(runUntil([] { return QFileInfo::exists(programSocket()); }));
    ::kill(pid_t(first->process.processId()), SIGKILL);
    ASSERT_TRUE(first->ends());
    first.reset();
    ASSERT_TRUE(QFileInfo::exists(programSocket()));
    leaveSocket(runtime() + "/orvane-web-left");

    Program second;
    ASSERT_TRUE(runUntil([] { return !QFileInfo::exists(runtime() + "/orvane-web-left"); }))
        << second.said().toStdString();
    ASSERT_TRUE(runUntil([&] { return calls().contains("slide Talk.key 0"); }, 30'000 * slowdown));
    Program third;
    ASSERT_TRUE(third.ends());
    EXPECT_TRUE(third.said().contains(OneProgram::endingWords()));
    EXPECT_TRUE(second.runs());

    ::kill(pid_t(second.process.processId()), SIGTERM);
    ASSERT_TRUE(second.ends());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(socketsIn(runtime()), QStringList{});
}

// Each user runs a program of their own: another runtime folder is another
// user's session.
TEST_F(SecondStart, AnotherUsersSessionRunsItsOwn) {
    Program first;
    ASSERT_TRUE(runUntil([] { return QFileInfo::exists(programSocket()); }));
    const QString elsewhere = TempHome::current().path() + "/another user's";
    QDir().mkdir(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Program second({{"XDG_RUNTIME_DIR", elsewhere}});
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(elsewhere + "/orvane"); })) << second.said().toStdString();
    EXPECT_TRUE(second.runs());
    EXPECT_TRUE(first.runs());
}

// The inode of a socket and its owner; nothing where none stands.
std::optional<std::pair<ino_t, uid_t>> socketAt(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
    return std::pair{info.st_ino, info.st_uid};
}

// A start that meets a program or another start that does not answer waits on
// it only a while, then ends, saying so: it never takes a socket someone
// listens on. A socket of another user's in the user's own folder, which
// others could reach, is no program of the user's: the start runs, and is the
// one later starts find, whatever else that user left there. A start that
// cannot make its socket runs, and later starts end on its lock: one program
// runs. With no runtime folder to be had, the start runs.
TEST(OneStart, WaitsOnAProgramThatDoesNotAnswerOnlyAWhileAndNeverTakesItsSocket) {
    const QString home = TempHome::current().path();
    // What stands in the runtime folder before the start; let go after it.
    using Other = std::function<std::function<void()>(const QString& folder)>;
    enum class Start {
        ends,    // waits, then ends unanswered
        found,   // runs, and later starts find it at its socket and end
        locked,  // runs without its socket, holding the lock: later starts end unanswered
        alone,   // runs with nowhere to meet later starts
    };
    struct Case {
        const char* what;
        Other other;
        Start start;
        bool fallback = false;   // no session folder: the one made in the temporary folder, left open to all
        bool needsRoot = false;  // to give a socket or a folder to another user
    };
    const QList<Case> cases = {
        {"a program that listens but takes no start, its queue full",
         [](const QString& folder) -> std::function<void()> {
             const int listening = boundSocket(folder + "/orvane");
             EXPECT_EQ(::listen(listening, 0), 0);
             const int queued = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const sockaddr_un address = addressOf(folder + "/orvane");
             EXPECT_EQ(::connect(queued, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             return [=] {
                 ::close(queued);
                 ::close(listening);
             };
         },
         Start::ends},
        {"a program that takes the start but never lets it go",
         [](const QString& folder) -> std::function<void()> {
             auto* program = new QLocalServer;
             EXPECT_TRUE(program->listen(folder + "/orvane"));
             QObject::connect(program, &QLocalServer::newConnection, [program] { program->nextPendingConnection(); });
             return [program] { delete program; };
         },
         Start::ends},
        {"another start that holds the session's lock",
         [](const QString& folder) -> std::function<void()> {
             auto lock = std::make_shared<QLockFile>(folder + "/orvane.lock");
             EXPECT_TRUE(lock->tryLock());
             return [lock] { lock->unlock(); };
         },
         Start::ends},
        {"another user's program that answers, in the user's own folder left open to all",
         [](const QString& folder) -> std::function<void()> {
             auto* program = new QLocalServer;
             EXPECT_TRUE(program->listen(folder + "/orvane"));
             QObject::connect(program, &QLocalServer::newConnection, [program] {
                 while (QLocalSocket* start = program->nextPendingConnection()) start->disconnectFromServer();
             });
             EXPECT_EQ(::lchown(QFile::encodeName(folder + "/orvane").constData(), 65534, 65534), 0);
             return [program] { delete program; };
         },
         Start::found, true, true},
        {"another user's folders named like the socket and its lock, one closed and holding something, in the "
         "user's own folder left open to all",
         [](const QString& folder) -> std::function<void()> {
             for (const QString& name : {folder + "/orvane", folder + "/orvane.lock"}) {
                 EXPECT_TRUE(QDir().mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
                 EXPECT_EQ(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
             }
             QFile theirs(folder + "/orvane/theirs");
             EXPECT_TRUE(theirs.open(QIODevice::WriteOnly));
             return [] {};
         },
         Start::found, true, true},
        {"a folder of the user's own in the socket's place in the session's folder",
         [](const QString& folder) -> std::function<void()> {
             EXPECT_TRUE(QDir().mkdir(folder + "/orvane"));
             return [] {};
         },
         Start::locked},
        {"no runtime folder to be had: the temporary one another user's, a file in place of the one in the cache "
         "folder",
         [](const QString& folder) -> std::function<void()> {
             EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
             const QString cache = QFileInfo(folder).path() + "/cache";
             QDir().mkdir(cache);
             QFile inCache(cache + "/orvane-runtime");
             EXPECT_TRUE(inCache.open(QIODevice::WriteOnly));
             return [] {};
         },
         Start::alone, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;  // only root gives a socket or a folder away
        const QString temporary = home + "/tmp";
        QDir(temporary).removeRecursively();
        QDir().mkdir(temporary);
        QList<QPair<QString, QString>> environment;
        QString folder;
        if (c.fallback) {
            folder = temporary + "/orvane-" + QString::number(::geteuid());
            QDir().mkdir(folder);
            ::chmod(QFile::encodeName(folder).constData(), 0777);
            environment = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temporary}, {"XDG_CACHE_HOME", temporary + "/cache"}};
        } else {
            folder = temporary + "/run";
            QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment = {{"XDG_RUNTIME_DIR", folder}};
        }
        const std::function<void()> letGo = c.other(folder);
        const auto before = socketAt(folder + "/orvane");

        auto start = std::make_unique<Program>(environment);
        // A later start ends, told or, while the first is too busy to answer
        // in time (a slow build, a loaded machine), on its own words for that.
        const auto laterStartsEnd = [&](const QString& words) {
            for (int later = 2; later <= 3; ++later) {
                Program again(environment);
                EXPECT_TRUE(again.ends()) << "start " << later;
                EXPECT_EQ(again.process.exitCode(), 0);
                const QString said = again.said();
                EXPECT_TRUE(said.contains(words) || said.contains(OneProgram::unansweredWords())) << said.toStdString();
            }
            EXPECT_TRUE(start->runs());
        };
        switch (c.start) {
        case Start::found: {
            EXPECT_TRUE(runUntil([&] {
                const auto now = socketAt(folder + "/orvane");
                return now && now->second == ::geteuid();
            }, 30'000 * slowdown)) << start->said().toStdString();
            EXPECT_TRUE(start->runs());
            struct stat info {};
            ::lstat(QFile::encodeName(folder).constData(), &info);
            EXPECT_EQ(info.st_mode & 07777, 0700u) << "the user's alone again";
            laterStartsEnd(OneProgram::endingWords());
            break;
        }
        case Start::locked: {
            const auto holds = [&](const Program& program) {
                return runUntil([&] {
                    qint64 holder = 0;
                    QString host, application;
                    return QLockFile(folder + "/orvane.lock").getLockInfo(&holder, &host, &application) &&
                           holder == program.process.processId();
                }, 30'000 * slowdown);
            };
            EXPECT_TRUE(holds(*start)) << start->said().toStdString();
            laterStartsEnd(OneProgram::unansweredWords());
            // The lock of a program killed stops no start.
            ::kill(pid_t(start->process.processId()), SIGKILL);
            EXPECT_TRUE(start->ends());
            start = std::make_unique<Program>(environment);
            EXPECT_TRUE(holds(*start)) << start->said().toStdString();
            runFor(3'000 * slowdown);
            EXPECT_TRUE(start->runs()) << start->said().toStdString();
            break;
        }
        case Start::alone:
            runFor(3'000 * slowdown);
            EXPECT_TRUE(start->runs()) << start->said().toStdString();
            break;
        case Start::ends:
            EXPECT_TRUE(runUntil([&] { return !start->runs(); }, 30'000 * slowdown)) << "no second program runs";
            EXPECT_EQ(start->process.exitCode(), 0);
            EXPECT_TRUE(start->said().contains(OneProgram::unansweredWords())) << start->said().toStdString();
            EXPECT_EQ(socketAt(folder + "/orvane"), before) << "the other's socket stays as it was";
            break;
        }
        start.reset();
        letGo();
    }
}

}  // namespace
