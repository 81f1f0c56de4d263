#include "dialogs/application.h"

#include "core/logging.h"

#include <QTemporaryDir>

#include <optional>

// While Qt 6.4 (Debian 12's) creates the application object, it looks for Flatpak's
// "flatpak-info" in the runtime folder to choose a platform theme. Without XDG_RUNTIME_DIR, that
// look-up warns and creates <TMPDIR>/runtime-<user>, which stays behind, although the program
// keeps nothing there. So, for that while only, XDG_RUNTIME_DIR names an empty folder of its own,
// removed afterwards; the program and what it starts see XDG_RUNTIME_DIR as it was.
class TApplication::QtRuntimeFolder {
public:
    QtRuntimeFolder() : m_wasSet(qEnvironmentVariableIsSet(Name)) {
        if (!qEnvironmentVariableIsEmpty(Name))
            return;
        m_folder.emplace();
        if (m_folder->isValid())
            qputenv(Name, QFile::encodeName(m_folder->path()));
        else
            m_folder.reset();
    }
    ~QtRuntimeFolder() {
        if (!m_folder)
            return;
        if (m_wasSet)
            qputenv(Name, QByteArray());
        else
            qunsetenv(Name);
    }

private:
    static constexpr char Name[] = "XDG_RUNTIME_DIR";
    const bool m_wasSet;
    std::optional<QTemporaryDir> m_folder;
};

TApplication::TApplication(int& argc, char** argv) : TApplication(argc, argv, QtRuntimeFolder()) {}

TApplication::TApplication(int& argc, char** argv, const QtRuntimeFolder&) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        qCWarning(lcUi) << "Event" << event->type() << "failed:" << currentErrorText();
        return false;
    }
}
