#include "support.h"

#include "core/keys.h"
#include "core/paramstore.h"
#include "core/storage.h"
#include "dialogs/application.h"
#include "platform/db/database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

#include <sqlite3.h>

namespace {

// An object whose handlers fail.
class Failing : public QObject {
public:
    int events = 0;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            ++events;
            throw std::runtime_error("handler failed");
        }
        return QObject::event(e);
    }
};

} // namespace

class TestProgramRun : public QObject {
    Q_OBJECT

private slots:
    // An exception that escapes a handler is dropped and the program goes on.
    void escapingExceptionsAreDropped() {
        Failing failing;
        QEvent sent(QEvent::User);
        QVERIFY(!QCoreApplication::sendEvent(&failing, &sent));
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        bool timerRan = false;
        QTimer::singleShot(0, &failing, [] { throw 42; });
        QTimer::singleShot(5, [&] { timerRan = true; });
        QTRY_VERIFY(timerRan);
        QCOMPARE(failing.events, 2);
    }

    // The real program in a copy of the program folder: it starts, runs its start-up (the
    // folders below the program folder, table Records), stays up taking the exchange's call
    // records, and ends cleanly on SIGTERM.
    void realProgramRunsAndEndsOnSigterm() {
        QTemporaryDir dir;
        const QString folder = support::makeWritableProgramFolder(dir.path());
        const QString mainDb = folder + QStringLiteral("Data/MainDatabase.dbe");
        QVERIFY(support::copyProgram(folder, "linvaro"));
        QTcpServer exchange;
        QVERIFY(exchange.listen(QHostAddress::LocalHost));
        // Outgoing calls are logged and extension 101 is recorded.
        {
            db::Database d;
            d.setFileName(mainDb);
            d.open();
            ParamStore params(d);
            QVERIFY(params.SetParam_String(QStringLiteral("Kavro IP address"), QStringLiteral("127.0.0.1")));
            QVERIFY(
                params.SetParam_String(QStringLiteral("Port Kavro"), QString::number(exchange.serverPort())));
            QVERIFY(params.SetParam_Boolean(QStringLiteral("Outgoing"), true));
            // Table Records is shipped: without it, the start-up step shows by making it again.
            d.dropTable(QStringLiteral("Records"));
            if (!d.tableExists(QStringLiteral("Lines")))
                db::createTable(d, QStringLiteral("Lines"), Storage::linesFields());
            d.exec(
                QStringLiteral(
                    "INSERT INTO \"Lines\" (C0, C1, C2, C3, C4, CNP) VALUES ('Line 1', '101', 1, 1, 0, ?1)"),
                {keys::CodRec()});
        }
        QProcess program;
        program.setProcessEnvironment(
            support::programEnvironment(dir.filePath(QStringLiteral("registry.json"))));
        support::ownHelper(program, QStringLiteral("linvaro"));
        program.start(folder + QStringLiteral("linvaro"), {});
        QVERIFY(program.waitForStarted(20000));
        // The folder Temp is made while the main window is created, after the program listens
        // for SIGTERM.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(folder + QStringLiteral("Temp")).exists(), 30000);
        QVERIFY(QDir(folder + QStringLiteral("Records")).exists());
        QVERIFY(QDir(folder + QStringLiteral("Messages")).exists());
        // Table Records comes with the start-up step, once the message loop runs.
        const auto hasRecords = [&] {
            db::Database main;
            main.setFileName(mainDb);
            main.open();
            return main.tableExists(QStringLiteral("Records"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(hasRecords(), 30000);

        // The same step connects to the exchange; a call record sent there ends up in Records.
        QTRY_VERIFY2_WITH_TIMEOUT(exchange.hasPendingConnections(),
                                  "the program never connected to the exchange", 30000);
        QTcpSocket* link = exchange.nextPendingConnection();
        link->write("^C_SMDR|1@|2024-10-05|2@|10:00:00|3@|101|4@|0722555|5@|65|6@||7@||8@||9@||10@||11@|1|"
                    "12@|5|13@|x\r\n");
        QVERIFY(link->waitForBytesWritten(30000));
        const auto calls = [&] {
            db::Database main;
            main.setFileName(mainDb);
            main.open();
            QStringList out;
            for (const QVariantList& row :
                 main.select(QStringLiteral("SELECT C1, C2, C3, C4, C5, C6, C10 FROM \"Records\""))) {
                QStringList fields;
                for (const QVariant& v : row)
                    fields << v.toString();
                out << fields.join(QLatin1Char(' '));
            }
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(
            calls(), QStringList{QStringLiteral("2024-10-05 10:00:00 101 0722555 5 00:01:05 2")}, 30000);
        QCOMPARE(program.state(), QProcess::Running);

        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A new installation, the program folder as the build makes it, starts without a warning: the
    // launcher until its window shows, and the call log until its start-up step connects to the
    // exchange (this test's listener, the one setting changed). Only the offscreen platform's own
    // notes on what it cannot do may show. Without XDG_RUNTIME_DIR, the program leaves nothing in
    // its temporary folder either (Qt would make its own runtime folder there).
    void firstStartPrintsNoWarning_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("launcher") << QStringLiteral("Start") << true;
        QTest::newRow("call log") << QStringLiteral("linvaro") << true;
        QTest::newRow("launcher, no XDG_RUNTIME_DIR") << QStringLiteral("Start") << false;
        QTest::newRow("call log, no XDG_RUNTIME_DIR") << QStringLiteral("linvaro") << false;
    }
    void firstStartPrintsNoWarning() {
        QFETCH(QString, program);
        QFETCH(bool, runtimeFolder);
        QTemporaryDir dir;
        const QString folder = support::makeProgramFolder(dir.path());
        QVERIFY(support::copyProgram(folder, qPrintable(program)));
        QTcpServer exchange;
        QVERIFY(exchange.listen(QHostAddress::LocalHost));
        const bool callLog = program == QLatin1String("linvaro");
        if (callLog) {
            db::Database main;
            main.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
            main.open();
            QVERIFY(ParamStore(main).SetParam_String(QStringLiteral("Port Kavro"),
                                                     QString::number(exchange.serverPort())));
        }
        QProcessEnvironment env = support::programEnvironment(dir.filePath(QStringLiteral("registry.json")));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        const QString temporary = dir.filePath(QStringLiteral("temporary"));
        QVERIFY(QDir().mkpath(temporary));
        env.insert(QStringLiteral("TMPDIR"), temporary);
        if (runtimeFolder)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        else
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}|%{category}|%{message}"));
        QProcess p;
        p.setProcessEnvironment(env);
        support::ownHelper(p, program, support::HelperOutput::Read);
        p.start(folder + program, {});
        QVERIFY(p.waitForStarted(20000));
        QByteArray printed;
        if (callLog) {
            QTRY_VERIFY2_WITH_TIMEOUT(exchange.hasPendingConnections(), "the start-up step never connected",
                                      30000);
        } else {
            // The launcher has read its settings and texts once its window shows.
            QTRY_VERIFY2_WITH_TIMEOUT(
                (printed += p.readAllStandardError()).contains("|This plugin does not support raise()"),
                printed.constData(), 30000);
        }
        p.terminate();
        QVERIFY(p.waitForFinished(20000));
        printed += p.readAllStandardError();
        for (const QByteArray& line : printed.split('\n')) {
            if (!line.isEmpty() && !line.startsWith("info|") && !line.startsWith("debug|") &&
                !line.startsWith("warning|default|This plugin does not support "))
                QFAIL(line.constData());
        }
        QCOMPARE(
            QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList());
    }

    // A main database that cannot be read with this build's password is never replaced by an
    // empty one: the program says so, naming the file, in a message box and on stderr, and ends
    // without touching the file.
    void unreadableMainDatabaseEndsTheProgram() {
        QTemporaryDir dir;
        const QString folder = support::makeProgramFolder(dir.path(), true, false);
        const QString mainDb = folder + QStringLiteral("Data/MainDatabase.dbe");
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(mainDb).constData(), &raw), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw,
                              "PRAGMA key = 'another password'; CREATE TABLE \"Users\" (C0); "
                              "INSERT INTO \"Users\" VALUES ('someone');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(raw);
        QFile file(mainDb);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        file.close();

        QVERIFY(support::copyProgram(folder, "linvaro"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        support::ownHelper(program, QStringLiteral("linvaro"), support::HelperOutput::Read);
        program.start(folder + QStringLiteral("linvaro"), {});
        QVERIFY(program.waitForStarted(20000));
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += program.readAllStandardError()).contains(QFile::encodeName(mainDb)), 60000);
        QVERIFY(errors.contains("password"));
        // The message box waits for its answer; the end of the session closes it.
        program.terminate();
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), 1);

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
        QCOMPARE(QDir(folder + QStringLiteral("Data")).entryList(QDir::Files),
                 QStringList{QStringLiteral("MainDatabase.dbe")});
        QVERIFY(!QDir(folder + QStringLiteral("Temp")).exists());
    }
};

int main(int argc, char** argv) {
    return support::runTests([&] {
        TApplication app(argc, argv);
        TestProgramRun test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_program.moc"
