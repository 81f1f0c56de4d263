#include "dialogs/application.h"

#include "core/logging.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        qCWarning(lcUi) << "Event" << event->type() << "failed:" << currentErrorText();
        return false;
    }
}
