/*
 * Defines the intake and link log categories, with warnings on by default, and two helpers that
 * turn the exception being handled, or a counted noun, into log text.
 */
#include "core/logging.h"

#include <exception>

Q_LOGGING_CATEGORY(lcIntake, "linvaro.intake", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLink, "linvaro.link", QtWarningMsg)

QString currentErrorText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

QString countText(qsizetype count, const char* one, const char* many) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}
