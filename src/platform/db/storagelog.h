#pragma once

#include <QLoggingCategory>

// The storage category, "linvaro.storage". The database engine writes under it as well (a file
// set aside as damaged), so it is declared here, below every layer that writes to it.
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
