#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>

class ParamStore;
namespace db {
class Query;
}

// A display style of the call-log grid: a font with its colour and a background colour.
struct DisplayStyle {
    QFont font;
    QColor fontColor;
    QColor background;
    // Set while the background is a system colour: it follows the theme and is stored as that
    // system colour, not as the colour it shows today.
    bool systemBackground = false;
};

// Turns a colour stored as a 32-bit value in blue-green-red order (the system colours with the
// high byte set, e.g. 0xFF000018 for the tooltip background) into a colour.
QColor colorFromStored(quint32 bgr);
// The colour a stored system colour stands for: the background of the system's tooltips. A
// program with widgets points it at their tooltip palette; without widgets it is the tooltip
// background of the application palette.
extern QColor (*systemTooltipColor)();
quint32 colorToStored(const QColor& c);
// The background of a style from its stored value, and the value that stores it again.
void setBackgroundFromStored(DisplayStyle& style, quint32 bgr);
quint32 backgroundToStored(const DisplayStyle& style);

// The matching tolerances of the intake, as the start-up step and the other-settings dialog
// load them from the parameter store.
struct MatchSettings {
    bool MultipleRecords = true;
    int SearchFactor = 4;
    bool CheckDigits = false;
    int DigitsError = 2;
    QTime SearchWindowPlus{0, 3, 0};
    QTime SearchWindowMinus{0, 3, 0};
    QTime SearchWindowPlusSlice{0, 0, 30};
    QTime SearchWindowMinusSlice{0, 0, 30};
    QTime SearchWindowPlusDoubleSlice{0, 1, 0};
    QTime SearchWindowMinusDoubleSlice{0, 1, 0};
    QTime MinConversationTime{0, 0, 5};
    QTime MinRecordingTime{0, 0, 5};
    int MonitorRows = 200;

    // Loads every setting whose key exists; "Search factor" first, so the slices use the new
    // divisor. A window that cannot be computed (divisor 0, 24 hours or more) takes the failure
    // values 00:02:00, 00:00:30, 00:01:00.
    void load(ParamStore& store);
    // The full, slice and double-slice windows for a stored number of seconds; false when they
    // cannot be computed.
    static bool windowsFor(int seconds, int factor, QTime& full, QTime& slice, QTime& doubleSlice);
};

// The recorded lines and their recorder channel keys, built from table Lines and the stored
// device channel maps.
struct LineLists {
    QString MonitoredLines = QStringLiteral("|");
    QStringList ChannelKeys;
    QStringList ChannelLines;

    // Reads "select * from "Lines" Order by c1" through the query. On a failure the query is
    // closed and MonitoredLines goes back to "|"; the channel entries read so far stay.
    void build(db::Query& QrCasute, ParamStore& store);
};

// The unit variables of the main window that several parts of the program read.
struct MainState {
    bool StartDone = false;
    bool RightAlignment = false; // LanguageIndex and ForceRightToLeft live with the lookup
    bool ExportStopRequested = false;
    bool ForceClose = false;
    bool IdleSeen = false;
    bool ExitRequested = false;
    // The program is to end without running: another instance runs, or it was asked to end
    // while it was starting. Its message loop ends as soon as it starts.
    bool Terminated = false;
    QString TransferredKeys;
    QString MatchedExtension;
    MatchSettings match;
    LineLists lines;
    QStringList RecordingMessageLines;
    std::array<QString, 40> MessageText;
    QString CurrentUser = QStringLiteral("Fara utilizator");
    QString CurrentExtension;
    QString CurrentRights = QStringLiteral("Fara drepturi");
    DisplayStyle MessageStyle;
    DisplayStyle IncomingStyle;
    DisplayStyle OutgoingStyle;
    DisplayStyle InternalStyle;

    // The four display styles with their start values.
    void resetStyles();
    DisplayStyle& style(int i); // 1 .. 4
};
