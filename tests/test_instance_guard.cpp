#include "support_mainwindow.h"

#include "core/appdublu.h"
#include "mainwindow/asteptati.h"
#include "platform/ipc/hiddenwindow.h"
#include "platform/registry/registry.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>

namespace {

const QString kKey = QStringLiteral("\\SOFTWARE\\VizUdir\\Linvaro");
const QString kValue = QStringLiteral("Server");

// Not the guard's message: the guard's windows ignore it.
constexpr quint32 kMarker = AppDubluMessage + 1;

// A hidden window of another program: it answers every guard message that names a sender by
// posting the same message with the next step back, as a reply of its own (wParam 0).
class EchoWindow : public HiddenWindow {
public:
    EchoWindow() {
        connect(this, &HiddenWindow::received, this, [this](quint32 msg, quint32 wParam, quint32 lParam) {
            if (msg != AppDubluMessage)
                return;
            steps << lParam;
            if (wParam != 0)
                HiddenWindow::post(wParam, msg, 0, lParam + 1);
        });
    }
    QList<quint32> steps;
};

// Posts a marker to each window in turn and waits for it to arrive there, twice over. Messages
// from one process to one window keep their order: whatever was posted to a window before its
// marker has been handled by then, and so has whatever that posted on to a window later in the
// list, or (in the second round) to any of them.
[[nodiscard]] bool delivered(const QList<HiddenWindow*>& windows) {
    for (int round = 0; round < 2; ++round) {
        for (HiddenWindow* w : windows) {
            bool marked = false;
            const auto c =
                QObject::connect(w, &HiddenWindow::received, [&marked](quint32 msg, quint32, quint32) {
                    marked = marked || msg == kMarker;
                });
            const bool arrived = HiddenWindow::post(w->handle(), kMarker, 0, 0) &&
                                 QTest::qWaitFor([&marked] { return marked; }, 30000);
            QObject::disconnect(c);
            if (!arrived)
                return false;
        }
    }
    return true;
}

// The hidden window of a guard's server or client.
HiddenWindow* windowOf(QObject* guard) {
    return guard->findChild<HiddenWindow*>();
}

TAppDubluServer* makeServer(QObject* owner) {
    auto* s = new TAppDubluServer(owner);
    s->IDApp = QStringLiteral("Linvaro");
    s->NumeApp = kValue;
    return s;
}

} // namespace

class TestInstanceGuard : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QString store;

    Registry openStore() {
        Registry reg(store);
        reg.openKey(kKey, true);
        return reg;
    }

private slots:
    void init() {
        store = tmp.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                             QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".json"));
        qputenv("LINVARO_REGISTRY", QFile::encodeName(store));
    }

    // What the check asks: the registered window, or this instance's own, now registered. A value
    // that is not a number names no window.
    void verifica_data() {
        QTest::addColumn<QString>("stored"); // "" none, "text:..." a text, else a number
        QTest::addColumn<bool>("answersOwn");
        QTest::addColumn<quint32>("answer");
        QTest::newRow("first start ever") << QString() << true << 0u;
        QTest::newRow("registered window") << QStringLiteral("123456") << false << 123456u;
        QTest::newRow("zero") << QStringLiteral("0") << false << 0u;
        QTest::newRow("text") << QStringLiteral("text:abc") << false << 0u;
        QTest::newRow("number as text") << QStringLiteral("text:123456") << false << 0u;
    }
    void verifica() {
        QFETCH(QString, stored);
        QFETCH(bool, answersOwn);
        QFETCH(quint32, answer);
        Registry reg = openStore();
        if (stored.startsWith(QLatin1String("text:")))
            QVERIFY(reg.writeString(kValue, stored.mid(5)));
        else if (!stored.isEmpty())
            QVERIFY(reg.writeInteger(kValue, stored.toUInt()));

        QObject owner;
        TAppDubluServer* server = makeServer(&owner);
        QVERIFY(server->AppHandle() != 0);
        QCOMPARE(server->Verifica(), answersOwn ? server->AppHandle() : answer);
        if (answersOwn)
            QCOMPARE(reg.readInteger(kValue), server->AppHandle());
        else if (stored.startsWith(QLatin1String("text:")))
            QCOMPARE(reg.readString(kValue), stored.mid(5));
        else
            QCOMPARE(reg.readInteger(kValue), answer);
        // Asking is not registering. At its end the instance takes back only what it wrote.
        QVERIFY(!server->registered());
        delete server;
        QCOMPARE(reg.valueExists(kValue), !stored.isEmpty());

        // The key of an empty product id is the company's; an empty value name is only read.
        TAppDubluServer bare;
        QCOMPARE(bare.Verifica(), 0u);
        Registry company(store);
        QVERIFY(company.openKey(QStringLiteral("\\SOFTWARE\\VizUdir"), false));
        QVERIFY(!company.valueExists(QString()));
    }

    // Start replaces whatever is there; the end removes the value only while it still names
    // this instance, so an instance that ends never unregisters the one that replaced it.
    void registrationAndItsEnd() {
        Registry reg = openStore();
        QVERIFY(reg.writeString(kValue, QStringLiteral("stale")));
        QObject owner;
        TAppDubluServer* server = makeServer(&owner);
        server->Start();
        QVERIFY(server->registered());
        QCOMPARE(reg.readInteger(kValue), server->AppHandle());
        delete server;
        QVERIFY(!reg.valueExists(kValue));

        server = makeServer(&owner);
        server->Start();
        QVERIFY(reg.writeInteger(kValue, 4242));
        delete server;
        QCOMPARE(reg.readInteger(kValue), 4242u);
    }

    // A registry that cannot be read is an error for the start-up, and is left as it was.
    void damagedRegistry() {
        QFile damaged(store);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"keys\": [ not json");
        damaged.close();
        QObject owner;
        TAppDubluServer* server = makeServer(&owner);
        QVERIFY_THROWS_EXCEPTION(RegistryError, server->Verifica());
        QVERIFY_THROWS_EXCEPTION(RegistryError, server->Start());
        QVERIFY(!server->registered());
        delete server;
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QCOMPARE(damaged.readAll(), QByteArray("{\"keys\": [ not json"));
    }

    // The handshake between a client and the window it was given.
    void handshake_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("own server") << QStringLiteral("own") << true << false;
        QTest::newRow("another instance") << QStringLiteral("other") << true << true;
        QTest::newRow("another program's window") << QStringLiteral("echo") << false << false;
        QTest::newRow("window gone") << QStringLiteral("gone") << false << false;
        QTest::newRow("no window") << QStringLiteral("zero") << false << false;
    }
    void handshake() {
        QFETCH(QString, remote);
        QFETCH(bool, answered);
        QFETCH(bool, duplicate);
        QObject owner;
        TAppDubluServer* own = makeServer(&owner);
        TAppDubluServer* other = makeServer(&owner);
        EchoWindow echo;
        quint32 gone = 0;
        {
            HiddenWindow w;
            gone = w.handle();
        }
        const quint32 target = remote == QLatin1String("own")     ? own->AppHandle()
                               : remote == QLatin1String("other") ? other->AppHandle()
                               : remote == QLatin1String("echo")  ? echo.handle()
                               : remote == QLatin1String("gone")  ? gone
                                                                  : 0u;
        QSignalSpy ownFront(own, &TAppDubluServer::comeToFront);
        QSignalSpy otherFront(other, &TAppDubluServer::comeToFront);
        TAppDubluClient client;
        QSignalSpy dublura(&client, &TAppDubluClient::OnDublura);
        client.Start(target, own->AppHandle());
        if (answered) {
            QTRY_VERIFY_WITH_TIMEOUT(client.AppRaspuns, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(otherFront.count(), duplicate ? 1 : 0, 30000);
        } else if (remote == QLatin1String("echo")) {
            // The other program got the probe and echoed it; the echo is no answer.
            QTRY_COMPARE_WITH_TIMEOUT(echo.steps, QList<quint32>({10}), 30000);
        }
        QVERIFY(delivered({windowOf(&client), windowOf(own), windowOf(other), &echo}));
        QCOMPARE(client.AppRaspuns, answered);
        QCOMPARE(client.dublat, duplicate);
        QCOMPARE(dublura.count(), duplicate ? 1 : 0);
        if (duplicate)
            QCOMPARE(dublura.at(0).at(0).value<TAppDubluClient*>(), &client);
        QCOMPARE(ownFront.count(), 0);
        if (remote == QLatin1String("echo"))
            QCOMPARE(echo.steps, QList<quint32>({10}));
    }

    // The wait window: off the screen, with its splash; it closes at the first tick after an
    // answer, or at the fourth without one, probing again at the ticks between.
    void waitWindow_data() {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("closingTick");
        QTest::newRow("answered") << true << 1;
        QTest::newRow("no answer") << false << 4;
    }
    void waitWindow() {
        QFETCH(bool, answered);
        QFETCH(int, closingTick);
        QObject owner;
        TAppDubluServer* own = makeServer(&owner);
        EchoWindow silent;
        TAsteptati w(QStringLiteral("Linvaro"), QStringLiteral("Version 2.5"));
        SplashScreen* splash = w.AdvSmoothSplashScreen1;
        QCOMPARE(splash->size(), QSize(450, 200));
        QCOMPARE(splash->ProgramName->text(), QStringLiteral("Linvaro"));
        QCOMPARE(splash->ProgramName->pos(), QPoint(40, 10));
        QCOMPARE(splash->ProgramVersion->text(), QStringLiteral("Version 2.5"));
        QCOMPARE(splash->ProgramVersion->pos(), QPoint(300, 40));
        QCOMPARE(splash->ProgressBar->geometry().topLeft(), QPoint(20, 155));
        QCOMPARE(splash->ProgressBar->width(), 405);
        QCOMPARE(w.geometry(), QRect(-10, -10, 10, 10));
        QVERIFY(!w.Timer1->isActive());
        QVERIFY(!splash->isVisible());

        w.AppDubluClient1->Start(answered ? own->AppHandle() : silent.handle(), own->AppHandle());
        w.show();
        QVERIFY(splash->isVisible());
        QVERIFY(!splash->ProgressBar->isVisible());
        QVERIFY(w.Timer1->isActive());
        QCOMPARE(w.Timer1->interval(), 6000);
        if (answered)
            QTRY_VERIFY_WITH_TIMEOUT(w.AppDubluClient1->AppRaspuns, 30000);
        // An early answer still waits for the first tick.
        QVERIFY(w.isVisible());

        const int progress[] = {34, 68, 100, 100};
        for (int tick = 1; tick <= closingTick; ++tick) {
            w.Timer1Timer();
            QCOMPARE(w.WaitTicks, tick);
            QCOMPARE(w.isVisible(), tick < closingTick);
            QCOMPARE(splash->isVisible(), tick < closingTick);
            QCOMPARE(w.Timer1->isActive(), tick < closingTick);
            QCOMPARE(w.Timer1->interval(), 2000);
            QVERIFY(splash->ProgressBar->isVisible() || !splash->isVisible());
            QCOMPARE(splash->ProgressBar->value(), progress[tick - 1]);
        }
        if (!answered) {
            // The probe when started and one at each of the ticks between, and no more.
            QVERIFY(delivered({&silent, windowOf(w.AppDubluClient1)}));
            QCOMPARE(silent.steps, QList<quint32>({10, 10, 10, 10}));
        }
    }

    // On a faster clock the wait goes through the same ticks by itself, only sooner: without an
    // answer it probes at the start and at the ticks between, and closes at the fourth.
    void waitWindowOnAFastClock() {
        QObject owner;
        TAppDubluServer* own = makeServer(&owner);
        EchoWindow silent;
        TAsteptati w(QStringLiteral("Linvaro"), QStringLiteral("Version 2.5"));
        w.ClockRate = 100;
        w.AppDubluClient1->Start(silent.handle(), own->AppHandle());
        w.show();
        QCOMPARE(w.Timer1->interval(), 60);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
        QCOMPARE(w.WaitTicks, 4);
        QCOMPARE(w.Timer1->interval(), 20);
        QVERIFY(!w.Timer1->isActive());
        QVERIFY(!w.AdvSmoothSplashScreen1->isVisible());
        QCOMPARE(w.AdvSmoothSplashScreen1->ProgressBar->value(), 100);
        QTRY_COMPARE_WITH_TIMEOUT(silent.steps, QList<quint32>({10, 10, 10, 10}), 30000);
        QVERIFY(!w.AppDubluClient1->AppRaspuns);
    }

    // A damaged registry ends the early start-up at the check: no wait, no registration, the
    // registry untouched, and the program still runs.
    void earlyStartUpWithADamagedRegistry() {
        TestProgram p;
        const QString file = QFile::decodeName(qgetenv("LINVARO_REGISTRY"));
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("garbage");
        damaged.close();
        p.create();
        QVERIFY(!p.main().AppDubluServer1->registered());
        QVERIFY(!p.ctx->state.Terminated);
        p.startUp();
        QVERIFY(p.ctx->state.StartDone);
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QCOMPARE(damaged.readAll(), QByteArray("garbage"));
    }
};

QTEST_MAIN(TestInstanceGuard)

#include "test_instance_guard.moc"
