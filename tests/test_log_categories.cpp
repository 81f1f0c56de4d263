// An error that ends an action without a word to the user is written to the log under the
// category of its subsystem.

#include "support.h"

#include "core/appcontext.h"
#include "core/logging.h"
#include "core/mainstate.h"
#include "core/paramstore.h"
#include "core/playback.h"
#include "core/smdrlink.h"
#include "core/storage.h"
#include "dialogs/application.h"
#include "wave/waveplayers.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct LogEntry {
    QString category;
    QtMsgType type;
    QString text;
};

// Collects what is written to the log while it lives, and hands every message on.
class LogRecorder {
public:
    LogRecorder() {
        s_current = this;
        m_previous = qInstallMessageHandler(handler);
    }
    ~LogRecorder() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    // An entry of the category and type whose text holds every one of the parts.
    bool has(const char* category, QtMsgType type, const QStringList& parts) const {
        QMutexLocker lock(&m_mutex);
        for (const LogEntry& e : m_entries) {
            if (e.category != QLatin1String(category) || e.type != type)
                continue;
            if (std::all_of(parts.begin(), parts.end(),
                            [&e](const QString& p) { return e.text.contains(p); }))
                return true;
        }
        return false;
    }
    // How many entries of the category and type there are.
    qsizetype count(const char* category, QtMsgType type) const {
        QMutexLocker lock(&m_mutex);
        return std::count_if(m_entries.begin(), m_entries.end(), [&](const LogEntry& e) {
            return e.category == QLatin1String(category) && e.type == type;
        });
    }
    QString dump() const {
        QMutexLocker lock(&m_mutex);
        QStringList lines;
        for (const LogEntry& e : m_entries)
            lines << e.category + QStringLiteral(": ") + e.text;
        return lines.join(QLatin1Char('\n'));
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        {
            QMutexLocker lock(&s_current->m_mutex);
            s_current->m_entries.append({QString::fromUtf8(context.category), type, text});
        }
        s_current->m_previous(type, context, text);
    }

    static inline LogRecorder* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<LogEntry> m_entries;
};

// A file of size bytes that is no database, named name in dir; its path.
QString garbageFile(const QTemporaryDir& dir, const QString& name, qsizetype size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size)
        qFatal("Cannot write %s", qPrintable(path));
    return path;
}

// An object whose event handler fails on every event.
class FailingReceiver : public QObject {
public:
    bool event(QEvent*) override { throw std::runtime_error("handler broke down"); }
};

} // namespace

class TestLogCategories : public QObject {
    Q_OBJECT
private slots:
    // The main database is no database at all: the failing file is named under storage, once,
    // and every setting then reads as its default without a look-up.
    void unreadableMainDatabase() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Data")));
        const QString path = garbageFile(dir, QStringLiteral("Data/MainDatabase.dbe"), 8192);
        Storage storage(dir.path() + QLatin1Char('/'));
        ParamStore params(storage.ABSDatabase1);

        LogRecorder log;
        QVERIFY(!storage.openMainDatabase().isEmpty());
        QCOMPARE(params.GetParam_String(QStringLiteral("Kavro IP address"), QStringLiteral("none")),
                 QStringLiteral("none"));
        QVERIFY2(log.has("linvaro.storage", QtWarningMsg, {path}), qPrintable(log.dump()));
        QVERIFY2(!log.has("linvaro.storage", QtWarningMsg, {QStringLiteral("Kavro IP address")}),
                 qPrintable(log.dump()));
    }

    // Without a table of recording lines no line is monitored, so no recording is taken: intake
    // says why.
    void noRecordingLines() {
        support::ProgramFixture program;
        Storage& st = program.ctx->storage;
        if (st.ABSDatabase1.tableExists(QStringLiteral("Lines")))
            st.ABSDatabase1.exec(QStringLiteral("DROP TABLE \"Lines\""));
        LineLists lines;

        LogRecorder log;
        lines.build(st.QrCasute, program.ctx->params);
        QCOMPARE(lines.MonitoredLines, QStringLiteral("|"));
        QVERIFY2(log.has("linvaro.intake", QtWarningMsg,
                         {QStringLiteral("recording lines"), QStringLiteral("Lines")}),
                 qPrintable(log.dump()));
    }

    // A stored recording that holds no sound plays nothing and shows nothing; playback names it.
    void recordingWithoutSound() {
        support::ProgramFixture program;
        Storage& st = program.ctx->storage;
        const QString id = QStringLiteral("2026031410000000000001");
        QVERIFY(support::storeAudio(st, id, QStringLiteral("201"), "RIFF but nothing more than text"));
        Playback playback(*program.ctx);
        playback.rightsChanged(true);

        LogRecorder log;
        playback.play({id, QStringLiteral("201"), QStringLiteral(".wav")});
        QVERIFY(!playback.AudioPlayer1->Active());
        QVERIFY(playback.PlayingRecordingId.isEmpty());
        QVERIFY2(log.has("linvaro.playback", QtWarningMsg, {id}), qPrintable(log.dump()));
    }

    // A damaged file is set aside under a new name and a new file takes its place: storage names
    // both.
    void damagedFileIsSetAside() {
        QTemporaryDir dir;
        const QString path = garbageFile(dir, QStringLiteral("Rec_20240305.dbe"), 4096);
        db::Database day;
        day.setFileName(path);

        LogRecorder log;
        day.open();
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("Rec_20240305.dbe.damaged-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(log.has("linvaro.storage", QtWarningMsg, {path, dir.filePath(aside.first())}),
                 qPrintable(log.dump()));
    }

    // A link that stood and is lost is a warning of link, written once; the refused attempt to
    // get it back is a routine outcome, an info message. Both name the exchange as the status bar
    // does, host:port.
    void lostLink() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString port = QString::number(server.serverPort());
        SmdrLink link;
        link.HostText = [] { return QStringLiteral("127.0.0.1"); };
        link.PortText = [port] { return port; };
        link.ConnectedText = [] { return QStringLiteral("connected"); };
        QString status;
        link.ShowStatus = [&status](const QString& s) { status = s; };

        QLoggingCategory::setFilterRules(QStringLiteral("linvaro.link.info=true"));
        LogRecorder log;
        link.StartLink();
        const bool accepted = QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 20000);
        const bool connected =
            QTest::qWaitFor([&] { return status.startsWith(QStringLiteral("connected")); }, 20000);
        server.close();
        if (accepted)
            delete server.nextPendingConnection();
        const bool lost = QTest::qWaitFor(
            [&] { return log.has("linvaro.link", QtWarningMsg, {QStringLiteral("127.0.0.1:") + port}); },
            20000);
        const qsizetype warningsAtTheLoss = log.count("linvaro.link", QtWarningMsg);
        const qsizetype infosAtTheLoss = log.count("linvaro.link", QtInfoMsg);
        link.Timer5Timer();
        const bool refused =
            QTest::qWaitFor([&] { return log.count("linvaro.link", QtInfoMsg) > infosAtTheLoss; }, 20000);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(accepted && connected, "the link never stood");
        QVERIFY2(lost, qPrintable(log.dump()));
        QVERIFY2(refused, qPrintable(log.dump()));
        QCOMPARE(warningsAtTheLoss, 1);
        QCOMPARE(infosAtTheLoss, 0);
        QCOMPARE(log.count("linvaro.link", QtWarningMsg), 1);
        QVERIFY2(log.has("linvaro.link", QtInfoMsg, {QStringLiteral("127.0.0.1:") + port}),
                 qPrintable(log.dump()));
    }

    // An exchange that does not answer is a routine outcome: an info message of link, written
    // only when the rules ask for it.
    void unreachableExchange() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString port = QString::number(server.serverPort());
        server.close();
        SmdrLink link;
        link.HostText = [] { return QStringLiteral("127.0.0.1"); };
        link.PortText = [port] { return port; };

        QLoggingCategory::setFilterRules(QStringLiteral("linvaro.link.info=true"));
        LogRecorder log;
        link.StartLink();
        const bool logged = QTest::qWaitFor(
            [&] { return log.has("linvaro.link", QtInfoMsg, {QStringLiteral("127.0.0.1:") + port}); }, 20000);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(logged, qPrintable(log.dump()));
    }

    // An event handler that fails is passed over as if the event had not been handled; ui says so.
    void failingEventHandler() {
        FailingReceiver receiver;
        QEvent event(QEvent::User);

        LogRecorder log;
        QVERIFY(!QCoreApplication::sendEvent(&receiver, &event));
        QVERIFY2(log.has("linvaro.ui", QtWarningMsg, {QStringLiteral("handler broke down")}),
                 qPrintable(log.dump()));
    }
};

// The program's own application object, which stands between every event and its handler.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestLogCategories test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_log_categories.moc"
