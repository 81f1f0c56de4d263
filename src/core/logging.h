#pragma once

#include "platform/db/storagelog.h"
#include "platform/ipc/uilog.h"
#include "wave/playbacklog.h"

#include <QLoggingCategory>
#include <QString>

// The log categories of the subsystems. An error that ends an action without a word to the user
// is still written under its subsystem's category, so that an operator can see why, say, a
// recording was not taken. Warnings are on and routine outcomes (info) off unless
// QT_LOGGING_RULES says otherwise. lcStorage comes from the database engine's layer, lcUi from
// the local sockets', lcPlayback from the wave layer.
Q_DECLARE_LOGGING_CATEGORY(lcIntake)
Q_DECLARE_LOGGING_CATEGORY(lcLink)

// The text of the exception being handled, for a log line. Only inside a catch block.
QString currentErrorText();

// "1 received line", "2 received lines": a count with the noun in the form it takes, for a log
// line.
QString countText(qsizetype count, const char* one, const char* many);
