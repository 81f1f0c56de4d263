#pragma once

#include <QLoggingCategory>

// The playback category, "linvaro.playback". The wave devices write under it as well (an error in
// their handlers), so it is declared here, below every layer that writes to it.
Q_DECLARE_LOGGING_CATEGORY(lcPlayback)
