#pragma once

#include <QLoggingCategory>

// The interface's category, "linvaro.ui". The local sockets between the program's starts write
// under it as well (a socket passed over as not this user's), so it is declared here, below every
// layer that writes to it.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
