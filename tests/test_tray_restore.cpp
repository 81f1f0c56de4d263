// The main window in the notification area and back, on a real X display: Xvfb, openbox as the
// window manager and trayer as the notification area, with the real linvaro on it. The test acts
// as a user would, through xdotool, and reads the window's state from the X server itself
// (xwininfo, xprop), never from the program.

#include "support.h"

#include "core/paramstore.h"
#include "platform/db/database.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The bounds of the waits, in real time: the display, its window manager and notification area,
// and a program started on it come up (or end) within kStart; a command line tool answers within
// kTool; the window manager and the program act on what the user did within kAct.
constexpr int kStart = 30000;
constexpr int kTool = 10000;
constexpr int kAct = 15000;
// A menu comes up within kMenu of the click that opens it.
constexpr int kMenu = 3000;
const QStringList kTools = {QStringLiteral("Xvfb"),    QStringLiteral("openbox"),  QStringLiteral("trayer"),
                            QStringLiteral("xdotool"), QStringLiteral("xwininfo"), QStringLiteral("xprop")};

// What the X server says about one window.
struct XWindow {
    bool viewable = false;
    // "Normal" or "Iconic" while the window manager manages the window; empty once it is
    // withdrawn (no taskbar entry).
    QString wmState;
    bool maximised = false;
    int width = 0;
    int height = 0;
};

// A display with a window manager and a notification area, and the command line tools on it.
class XSession {
public:
    ~XSession() {
        for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it) {
            (*it)->terminate();
            (*it)->waitForFinished(10000);
        }
    }

    // Empty when the display, openbox and trayer all run; otherwise what went wrong.
    QString start() {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // No reset when the last client leaves: a client that connects during a reset (openbox
        // while xprop looks for it) is turned away.
        QProcess& x = daemon(QStringLiteral("Xvfb"), support::HelperOutput::ReadOutput);
        x.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray number;
        while (!number.contains('\n') && x.waitForReadyRead(kStart))
            number += x.readAllStandardOutput();
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb gave no display number");
        m_env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));

        daemon(QStringLiteral("openbox")).start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!support::waitFor(
                [&] {
                    return run({QStringLiteral("xprop"), QStringLiteral("-root"),
                                QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                        .contains("window id");
                },
                kStart))
            return QStringLiteral("openbox did not take the display %1 (the X server %2)")
                .arg(display(), describe(x));
        daemon(QStringLiteral("trayer"))
            .start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                    QStringLiteral("--height"), QStringLiteral("32")});
        // The panel window appears once trayer owns the notification area.
        const auto panel = [&] {
            return run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--classname"),
                        QStringLiteral("panel")});
        };
        if (!support::waitFor([&] { return !panel().trimmed().isEmpty(); }, kStart))
            return QStringLiteral("trayer showed no notification area: ") +
                   QString::fromLocal8Bit(
                       run({QStringLiteral("xwininfo"), QStringLiteral("-root"), QStringLiteral("-tree")}));
        return {};
    }

    QString display() const { return m_env.value(QStringLiteral("DISPLAY")); }

    // Runs a command line tool on the display to its end; its standard output, empty when it
    // failed or took too long.
    QByteArray run(QStringList command, int timeout = kTool) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        support::ownHelper(p, command.first(), support::HelperOutput::Read);
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(command.takeFirst(), command);
        if (!p.waitForFinished(timeout)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    }

    XWindow window(const QString& id) const {
        XWindow w;
        const QString info =
            QString::fromLatin1(run({QStringLiteral("xwininfo"), QStringLiteral("-id"), id}));
        w.viewable = info.contains(QLatin1String("Map State: IsViewable"));
        w.width = number(info, QStringLiteral("Width"));
        w.height = number(info, QStringLiteral("Height"));
        const QString props =
            QString::fromLatin1(run({QStringLiteral("xprop"), QStringLiteral("-id"), id,
                                     QStringLiteral("WM_STATE"), QStringLiteral("_NET_WM_STATE")}));
        w.wmState = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(props).captured(1);
        w.maximised = props.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT")) &&
                      props.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_HORZ"));
        return w;
    }

    // The window that has the focus: the one at the front.
    QString activeWindow() const {
        const QString out = QString::fromLatin1(
            run({QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
        return QRegularExpression(QStringLiteral("# (0x[0-9a-f]+)")).match(out).captured(1);
    }

    // The viewable windows of a process, by the process id the program puts on each of them.
    QStringList windowsOf(qint64 pid) const {
        QStringList ids;
        const QByteArray out =
            run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid)});
        for (const QByteArray& line : out.split('\n'))
            if (!line.trimmed().isEmpty())
                ids << QStringLiteral("0x%1").arg(line.trimmed().toULongLong(), 0, 16);
        return ids;
    }

    // The window's parent: the window manager's frame, the notification area or the root.
    QString parentOf(const QString& id) const {
        const QString out = QString::fromLatin1(
            run({QStringLiteral("xwininfo"), QStringLiteral("-children"), QStringLiteral("-id"), id}));
        return QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)")).match(out).captured(1);
    }
    QString root() const {
        const QString out = QString::fromLatin1(run({QStringLiteral("xwininfo"), QStringLiteral("-root")}));
        return QRegularExpression(QStringLiteral("Window id: (0x[0-9a-f]+)")).match(out).captured(1);
    }

private:
    static int number(const QString& info, const QString& label) {
        return QRegularExpression(label + QStringLiteral(":\\s*(\\d+)")).match(info).captured(1).toInt();
    }

    static QString describe(const QProcess& p) {
        if (p.state() != QProcess::NotRunning)
            return QStringLiteral("runs");
        return QStringLiteral("ended: %1 %2")
            .arg(p.exitStatus() == QProcess::CrashExit ? QStringLiteral("signal") : QStringLiteral("status"))
            .arg(p.exitCode());
    }

    QProcess& daemon(const QString& name, support::HelperOutput output = support::HelperOutput::Log) {
        m_daemons.push_back(std::make_unique<QProcess>());
        QProcess& p = *m_daemons.back();
        p.setProcessEnvironment(m_env);
        support::ownHelper(p, name, output);
        return p;
    }

    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
};

} // namespace

class TestTrayRestore : public QObject {
    Q_OBJECT

    std::unique_ptr<XSession> x;
    QTemporaryDir dir;
    QString folder;
    QString store;
    QProcess first;
    // The main window and the icon in the notification area of the first program.
    QString main;
    QString icon;

    void startProgram(QProcess& program) {
        QProcessEnvironment env = support::programEnvironment(store);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x->display());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        program.setProcessEnvironment(env);
        support::ownHelper(program, QStringLiteral("linvaro"));
        program.start(folder + QStringLiteral("linvaro"), {});
    }

    // Runs xdotool; true when every command of the chain succeeded (its last one prints the
    // version).
    bool xdotool(const QStringList& args) const {
        return !x->run(QStringList{QStringLiteral("xdotool")} + args + QStringList{QStringLiteral("version")})
                    .isEmpty();
    }

    // The window is on the screen, managed, in front, and maximised or not.
    bool shown(bool maximised) const {
        const XWindow w = x->window(main);
        return w.viewable && w.wmState == QLatin1String("Normal") && w.maximised == maximised &&
               x->activeWindow().toUInt(nullptr, 16) == main.toUInt(nullptr, 16);
    }
    // What the X server says of the main window, for a failure's message: a window still on the
    // screen and in front never took the close, a minimised one ("Iconic") was not taken by the
    // notification area.
    QByteArray state() const {
        const XWindow w = x->window(main);
        return QStringLiteral("the window is %1, its state \"%2\", the active window %3")
            .arg(w.viewable ? QStringLiteral("on the screen") : QStringLiteral("off the screen"), w.wmState,
                 x->activeWindow())
            .toUtf8();
    }
    // Off the screen and withdrawn from the window manager: neither on the screen nor on a taskbar.
    bool inTray() const {
        const XWindow w = x->window(main);
        return !w.viewable && w.wmState.isEmpty();
    }

    // Clicks the window manager's close box, the last button at the right end of the title bar.
    // Not Alt+F4: that key is the window manager's only through its grab, which a first key on a
    // new display may find not in place, and the program then takes a plain Alt+F4 and rightly
    // keeps its window.
    bool clickCloseBox() const {
        const QString frame = x->parentOf(main);
        const int width = x->window(frame).width;
        return width > 0 && xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), frame,
                                     QString::number(width - 12), QStringLiteral("10"),
                                     QStringLiteral("click"), QStringLiteral("1")});
    }

    // The window manager maximises or restores a window when its title bar is double-clicked.
    void setMaximised(bool maximised) {
        if (x->window(main).maximised == maximised)
            return;
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main}));
        const QString frame = x->parentOf(main);
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), frame,
                         QStringLiteral("200"), QStringLiteral("8"), QStringLiteral("click"),
                         QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                         QStringLiteral("80"), QStringLiteral("1")}));
        QVERIFY2(support::waitFor([&] { return x->window(main).maximised == maximised; }, kAct),
                 maximised ? "not maximised by a double-click on the title bar"
                           : "not restored to its normal size by a double-click on the title bar");
    }

private slots:
    void initTestCase() {
        for (const QString& t : kTools)
            if (QStandardPaths::findExecutable(t).isEmpty())
                QSKIP(qPrintable(
                    t + QStringLiteral(" is not installed: the notification area test needs Xvfb, "
                                       "openbox, trayer, xdotool and x11-utils (scripts/install-deps)")));
        x = std::make_unique<XSession>();
        const QString problem = x->start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        folder = support::makeWritableProgramFolder(dir.path());
        QVERIFY(support::copyProgram(folder, "linvaro"));
        QVERIFY(support::keepOffTheExchange(folder));
        store = dir.filePath(QStringLiteral("registry.json"));
        {
            db::Database d;
            d.setFileName(folder + QStringLiteral("Data/MainDatabase.dbe"));
            d.open();
            ParamStore params(d);
            QVERIFY(params.SetParam_Boolean(QStringLiteral("Close in Tray"), true));
        }
        startProgram(first);
        QVERIFY(first.waitForStarted(kStart));
        // The main window opens maximised; the icon is the program's small window that the
        // notification area took in.
        const auto find = [&] {
            const QString root = x->root();
            for (const QString& id : x->windowsOf(first.processId())) {
                const XWindow w = x->window(id);
                if (w.maximised && w.wmState == QLatin1String("Normal"))
                    main = id;
                else if (w.width <= 64 && w.height <= 64 && x->parentOf(id) != root)
                    icon = id;
            }
            return !main.isEmpty() && !icon.isEmpty();
        };
        QVERIFY2(support::waitFor(find, kStart),
                 "no maximised main window and icon in the notification area");
    }

    void cleanupTestCase() {
        if (first.state() == QProcess::Running) {
            first.terminate();
            QVERIFY(first.waitForFinished(kStart));
            QCOMPARE(first.exitCode(), 0);
        }
        x.reset();
    }

    // Five times each: hidden by the close box (rounds 1, 3, 5) or the window manager's minimise
    // (rounds 2, 4), then back.
    void restore_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("maximised");
        QTest::newRow("second start") << QStringLiteral("second start") << true;
        QTest::newRow("double-click on the icon") << QStringLiteral("double-click") << true;
        QTest::newRow("Arată in the icon's menu") << QStringLiteral("menu") << true;
        QTest::newRow("double-click, normal size") << QStringLiteral("double-click") << false;
    }
    void restore() {
        QFETCH(QString, how);
        QFETCH(bool, maximised);
        setMaximised(maximised);
        if (QTest::currentTestFailed())
            return;
        for (int round = 1; round <= 5; ++round) {
            const QByteArray where = "round " + QByteArray::number(round);
            // The window must still be there to be hidden: a restore undone by the program itself
            // fails here.
            QVERIFY2(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main}), where);
            QVERIFY2(shown(maximised), where);
            if (round % 2 == 1)
                QVERIFY(clickCloseBox());
            else
                QVERIFY(xdotool({QStringLiteral("windowminimize"), main}));
            QVERIFY2(support::waitFor([&] { return inTray(); }, kAct),
                     where + ": not hidden in the notification area; " + state());

            if (how == QLatin1String("second start")) {
                QProcess second;
                startProgram(second);
                QVERIFY(second.waitForFinished(kStart));
                QCOMPARE(second.exitStatus(), QProcess::NormalExit);
                QCOMPARE(second.exitCode(), 0);
            } else if (how == QLatin1String("double-click")) {
                QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon,
                                 QStringLiteral("8"), QStringLiteral("8"), QStringLiteral("click"),
                                 QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                                 QStringLiteral("80"), QStringLiteral("1")}));
            } else {
                // The menu is the program's one other window on the screen; "Arată" is its first
                // line. A menu opened in the moment the program learns that it has no active window
                // any more (its main window just left the screen) is closed again at once, as Qt
                // closes every menu of an application that loses the focus: a user clicks again.
                QString menu;
                const auto menuShown = [&] {
                    for (const QString& id : x->windowsOf(first.processId()))
                        if (id != icon && id != main)
                            menu = id;
                    return !menu.isEmpty();
                };
                const QDeadlineTimer deadline(kAct);
                while (menu.isEmpty() && !deadline.hasExpired()) {
                    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon,
                                     QStringLiteral("8"), QStringLiteral("8"), QStringLiteral("click"),
                                     QStringLiteral("3")}));
                    support::waitFor(menuShown, int(qMin<qint64>(kMenu, deadline.remainingTime())));
                }
                QVERIFY2(!menu.isEmpty(), where + ": no menu of the icon");
                QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), menu,
                                 QStringLiteral("30"), QStringLiteral("10"), QStringLiteral("click"),
                                 QStringLiteral("1")}));
            }
            QVERIFY2(support::waitFor([&] { return shown(maximised); }, kAct),
                     where + ": not back on the screen in front");
        }
    }
};

LINVARO_TEST_MAIN(TestTrayRestore)

#include "test_tray_restore.moc"
