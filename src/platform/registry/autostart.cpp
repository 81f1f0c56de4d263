/*
 * Writes, tests and removes a per-user autostart desktop entry. autostartEntryPath() turns a name
 * into the file's path or rejects it, and every other function starts from that path, so a
 * rejected name makes each of them fail. The entry is built as text from the value and Exec
 * escapes, then replaced atomically.
 */
#include "platform/registry/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Escapes of the desktop entry "string" type.
QString escapeValue(const QString& text) {
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One Exec argument, always quoted. Inside the quotes ", `, $ and \ take a backslash, and % is
// doubled so it is not read as a field code; the value escapes are applied on top by the caller.
QString quoteExecArgument(const QString& argument) {
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

QString autostartEntryPath(const QString& name) {
    // Each of these names would point at the autostart folder itself, at its parent, or at a path
    // outside it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')))
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/autostart/") + name + QLatin1String(".desktop");
}

bool autostartEntryExists(const QString& name) {
    const QString path = autostartEntryPath(name);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool writeAutostartEntry(const QString& name, const QString& program) {
    const QString path = autostartEntryPath(name);
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // stops the write.
    if (path.isEmpty() || program.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString entry = QLatin1String("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=") +
                          escapeValue(name) + QLatin1String("\nExec=") +
                          escapeValue(quoteExecArgument(program)) +
                          QLatin1String("\nTerminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
    // earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = entry.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool deleteAutostartEntry(const QString& name) {
    const QString path = autostartEntryPath(name);
    // Checking first makes a missing entry, or a folder at that path, answer false without any
    // attempt to remove it.
    return autostartEntryExists(name) && QFile::remove(path);
}
