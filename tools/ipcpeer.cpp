// Second process for the hidden-window tests.
//   ipcpeer listen
//       makes a hidden window, prints "handle <n>", then prints every message it receives as
//       "<msg> <wParam> <lParam>" and answers each one whose wParam is not 0 by posting
//       <msg> 0 <lParam + 1> back to the window wParam names; runs until killed.
//   ipcpeer post <handle> <msg> <wParam> <lParam> [count]
//       posts count messages (default 1) with lParam, lParam + 1, ... and ends at once; exit code
//       0 when every post found a listening window.

#include "platform/ipc/hiddenwindow.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usage() {
    std::fputs("usage: ipcpeer listen | ipcpeer post <handle> <msg> <wParam> <lParam> [count]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("listen") && args.size() == 1) {
        HiddenWindow window;
        if (window.handle() == 0)
            return 1;
        QObject::connect(&window, &HiddenWindow::received, [](quint32 msg, quint32 wParam, quint32 lParam) {
            say(QByteArray::number(msg) + ' ' + QByteArray::number(wParam) + ' ' +
                QByteArray::number(lParam));
            if (wParam != 0)
                HiddenWindow::post(wParam, msg, 0, lParam + 1);
        });
        say("handle " + QByteArray::number(window.handle()));
        return app.exec();
    }
    if (args.value(0) == QLatin1String("post") && (args.size() == 5 || args.size() == 6)) {
        bool ok[5] = {true, true, true, true, true};
        const quint32 handle = args[1].toUInt(&ok[0]);
        const quint32 msg = args[2].toUInt(&ok[1]);
        const quint32 wParam = args[3].toUInt(&ok[2]);
        const quint32 lParam = args[4].toUInt(&ok[3]);
        const quint32 count = args.size() == 6 ? args[5].toUInt(&ok[4]) : 1;
        for (const bool b : ok) {
            if (!b)
                return usage();
        }
        bool all = true;
        for (quint32 i = 0; i < count; ++i)
            all = HiddenWindow::post(handle, msg, wParam, lParam + i) && all;
        return all ? 0 : 1;
    }
    return usage();
}
