// What the checked writes have the file system put on the disk. This program has an fsync of its
// own in place of the C library's: it notes the file or folder of each descriptor it is given
// (its inode, so that a file renamed afterwards is still known) and then calls the C library's.
// The tests look at what fsync itself was given, not at which of the program's functions ran.

#include "core/smdrjournal.h"
#include "platform/files/checkedfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

struct Synced {
    dev_t device = 0;
    ino_t inode = 0;
    QString path; // as the descriptor named it when it was synced
};

std::mutex g_lock;
QList<Synced> g_synced;

QList<Synced> takeSynced() {
    const std::lock_guard<std::mutex> hold(g_lock);
    return std::exchange(g_synced, {});
}

// The paths synced, for the messages.
QString names(const QList<Synced>& synced) {
    QStringList out;
    for (const Synced& s : synced)
        out << s.path;
    return out.join(QStringLiteral(", "));
}

// True when the file or folder now at path is one that was synced.
bool wasSynced(const QList<Synced>& synced, const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    for (const Synced& s : synced)
        if (s.device == st.st_dev && s.inode == st.st_ino)
            return true;
    return false;
}

using Step = std::function<int(const QString& file, const QString& folder)>;

} // namespace

Q_DECLARE_METATYPE(Step)

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const Fsync next = [] {
        Fsync found = nullptr;
        void* symbol = ::dlsym(RTLD_NEXT, "fsync");
        std::memcpy(&found, &symbol, sizeof found);
        return found;
    }();
    Synced s;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        s.device = st.st_dev;
        s.inode = st.st_ino;
    }
    char target[4096] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    if (const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1); n > 0)
        s.path = QFile::decodeName(QByteArray(target, n));
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        g_synced << s;
    }
    return next(fd);
}

class TestDiskSync : public QObject {
    Q_OBJECT

private slots:
    // This program's fsync is the one that runs, in every build (the sanitizers have none of
    // their own for it).
    void fsyncIsWatched() {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("watched")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        takeSynced();
        QCOMPARE(::fsync(f.handle()), 0);
        QVERIFY(wasSynced(takeSynced(), f.fileName()));
    }

    void checkedWritesSync_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("folder"); // what must be synced: the folder, else the file
        QTest::newRow("append, then sync") << Step([](const QString& file, const QString&) {
            const int error = checkedfiles::append(file, "one\r\n");
            return error ? error : checkedfiles::sync(file);
        }) << false;
        QTest::newRow("write") << Step([](const QString& file, const QString&) {
            return checkedfiles::write(file, "state");
        }) << false;
        QTest::newRow("resize") << Step([](const QString& file, const QString&) {
            return checkedfiles::resize(file, 2);
        }) << false;
        QTest::newRow("allocate") << Step([](const QString& file, const QString&) {
            return checkedfiles::allocate(file, 1 << 16);
        }) << false;
        QTest::newRow("folder") << Step([](const QString&, const QString& folder) {
            return checkedfiles::syncFolder(folder);
        }) << true;
    }
    void checkedWritesSync() {
        QFETCH(Step, step);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("data"));
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly) && made.write("before") == 6);
        made.close();
        takeSynced();
        QCOMPARE(step(file, dir.path()), 0);
        const QList<Synced> synced = takeSynced();
        QVERIFY2(wasSynced(synced, folder ? dir.path() : file), qPrintable(names(synced)));
    }

    // A line received is on the disk once flushed, and the decision kept for it once kept: the
    // journal file, the state copies and the folder that names them.
    void journalSyncsItsFilesAndFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SmdrJournal journal;
        QVERIFY(journal.open(dir.path() + QStringLiteral("/")));
        journal.append(QStringLiteral("^C_SMDR|1@|2024-10-05|2@|10:00:01|3@|102|4@|0722|13@|x"));
        QVERIFY(journal.flush());
        SmdrDecision decision;
        decision.key = QStringLiteral("K1");
        QVERIFY(journal.keepHeadDecision(decision));
        const QList<Synced> synced = takeSynced();
        const QString folder = dir.filePath(QStringLiteral("Journal"));
        for (const QString& path :
             {folder, folder + QStringLiteral("/Smdr.journal"), folder + QStringLiteral("/Smdr.state"),
              folder + QStringLiteral("/Smdr.state.bak")})
            QVERIFY2(wasSynced(synced, path),
                     qPrintable(path + QStringLiteral(" not among ") + names(synced)));
    }
};

QTEST_MAIN(TestDiskSync)
#include "test_disk_sync.moc"
