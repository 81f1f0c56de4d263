// The launcher and the planned restart with the real programs in a copied program folder.

#include "support.h"

#include "core/paramstore.h"
#include "platform/db/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

// The ids of the running processes whose program file is folder + name.
QList<qint64> processesOf(const QString& folder, const QString& name) {
    const QString program = QFileInfo(folder + name).canonicalFilePath();
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == program)
            found << pid;
    }
    return found;
}

// A copied program folder; whatever still runs from it when the test ends is ended.
struct CopiedFolder {
    CopiedFolder() { folder = support::makeWritableProgramFolder(dir.path()); }
    ~CopiedFolder() {
        for (const char* name : {"Start", "linvaro"})
            for (qint64 pid : processesOf(folder, QString::fromLatin1(name)))
                ::kill(pid_t(pid), SIGKILL);
    }
    void copy(const char* name) const {
        QVERIFY(support::copyProgram(folder, name));
        QVERIFY(support::keepOffTheExchange(folder));
    }
    // A stand-in for linvaro that writes how many arguments it got beside itself.
    void fakeProgram() const {
        QFile f(folder + QStringLiteral("linvaro"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho $# > \"$(dirname \"$0\")/started.tmp\"\n"
                "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started.txt\"\n");
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    void settings(const std::function<void(ParamStore&)>& change) const {
        db::Database d;
        d.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
        d.open();
        ParamStore params(d);
        change(params);
    }
    void prepare(QProcess& p) const {
        p.setProcessEnvironment(support::programEnvironment(dir.filePath(QStringLiteral("registry"))));
        support::ownHelper(p, QStringLiteral("program"));
    }

    QTemporaryDir dir;
    QString folder;
};

} // namespace

class TestRestartProgram : public QObject {
    Q_OBJECT

private slots:
    // With "Automatic" off and no restart asked for, the launcher ends at once.
    void launcherEndsAtOnceWhenNotAutomatic() {
        CopiedFolder f;
        f.copy("Start");
        f.fakeProgram();
        f.settings([](ParamStore& p) { QVERIFY(p.SetParam_Boolean(QStringLiteral("Automatic"), false)); });
        QProcess start;
        f.prepare(start);
        start.start(f.folder + QStringLiteral("Start"), {});
        QVERIFY(start.waitForFinished(20000));
        QCOMPARE(start.exitStatus(), QProcess::NormalExit);
        QCOMPARE(start.exitCode(), 0);
        QVERIFY(!QFile::exists(f.folder + QStringLiteral("started.txt")));
    }

    // The launcher counts down, starts linvaro of its own folder with no arguments, and ends.
    void launcherStartsTheProgramOfItsFolder() {
        CopiedFolder f;
        f.copy("Start");
        f.fakeProgram();
        QProcess start;
        f.prepare(start);
        start.start(f.folder + QStringLiteral("Start"), {QStringLiteral("RESTART"), QStringLiteral("10")});
        QVERIFY(start.waitForStarted(20000));
        QVERIFY(start.waitForFinished(30000));
        QCOMPARE(start.exitStatus(), QProcess::NormalExit);
        const QString started = f.folder + QStringLiteral("started.txt");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
        QFile file(started);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray("0"));
    }

    // A plan due now: linvaro stores the moment, starts the launcher with its countdown and ends;
    // the launcher starts a new linvaro, which is then the only one running from the folder.
    void plannedRestartThroughTheLauncher() {
        CopiedFolder f;
        f.copy("Start");
        f.copy("linvaro");
        const QDateTime now = QDateTime::currentDateTime();
        // This hour and the next, should the first minute check fall after the hour turns.
        const QDateTime next = now.addSecs(3600);
        f.settings([&](ParamStore& p) {
            QVERIFY(p.SetParam_Boolean(QStringLiteral("Restart active"), true));
            QVERIFY(p.SetParam_Integer(QStringLiteral("Restart delay"), 10));
            QVERIFY(p.SetParam_DateTime(QStringLiteral("Last restart"), now.addDays(-1)));
            int slot = 0;
            for (const QDateTime& moment : {now, next}) {
                const int day = moment.date().dayOfWeek();
                QVERIFY(p.SetParam_Boolean(QStringLiteral("Restart Day%1").arg(day), true));
                QVERIFY(p.SetParam_Integer(QStringLiteral("Restart Time%1Day%2").arg(++slot).arg(day),
                                           moment.time().hour() + 1));
            }
        });

        QProcess first;
        f.prepare(first);
        first.start(f.folder + QStringLiteral("linvaro"), {});
        QVERIFY(first.waitForStarted(20000));
        const qint64 firstPid = first.processId();
        // The first minute check comes 0.6 s after the start on the program's fast clock.
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);

        QDateTime stored;
        f.settings([&](ParamStore& p) { stored = p.GetParam_DateTime(QStringLiteral("Last restart"), {}); });
        QVERIFY(stored >= now.addSecs(-1));

        // The launcher was started with the plan's delay; it counts 10 s down, starts linvaro
        // and ends a second later. A leftover placed now shows that the new linvaro ran its
        // start-up (the first one had already cleared the folder).
        QTRY_VERIFY_WITH_TIMEOUT(!processesOf(f.folder, QStringLiteral("Start")).isEmpty(), 10000);
        const qint64 launcher = processesOf(f.folder, QStringLiteral("Start")).first();
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(launcher));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        QCOMPARE(cmdline.readAll().split('\0').mid(1), QList<QByteArray>({"RESTART", "10", ""}));
        const QString leftover = f.folder + QStringLiteral("Temp/Temp_leftover.wav");
        QFile left(leftover);
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        QTRY_VERIFY_WITH_TIMEOUT(!processesOf(f.folder, QStringLiteral("linvaro")).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(f.folder, QStringLiteral("Start")).isEmpty(), 10000);
        const QList<qint64> running = processesOf(f.folder, QStringLiteral("linvaro"));
        QCOMPARE(running.size(), 1);
        QVERIFY(running.first() != firstPid);

        // The new program runs its start-up and ends normally when asked to.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(leftover), 20000);
        QCOMPARE(::kill(pid_t(running.first()), SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(f.folder, QStringLiteral("linvaro")).isEmpty(), 20000);
    }
};

LINVARO_TEST_MAIN(TestRestartProgram)
#include "test_restart_program.moc"
