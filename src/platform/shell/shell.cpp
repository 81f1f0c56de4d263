/*
 * Opens a target either as a URL through the desktop or as a detached program, and keeps the
 * application title in one process-wide string that SetApplicationTitle replaces and
 * ApplicationTitle returns.
 */
#include "platform/shell/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QUrl>

bool ShellOpen(const QString& target, const QStringList& arguments, ShowCommand) {
    if (target.isEmpty())
        return false;
    // Absolute paths skip URL parsing, so "/usr/bin/app" is always started as a program; the show
    // command is never read.
    if (!QDir::isAbsolutePath(target)) {
        const QUrl url(target, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return QDesktopServices::openUrl(url);
    }
    return QProcess::startDetached(target, arguments);
}

namespace {
QString& applicationTitleText() {
    static QString title;
    return title;
}
} // namespace

void SetApplicationTitle(const QString& title) {
    applicationTitleText() = title;
}

QString ApplicationTitle() {
    return applicationTitleText();
}
