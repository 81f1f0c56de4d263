#pragma once

#include <QString>
#include <QTime>

#include <functional>
#include <optional>
#include <stdexcept>

class AppContext;
enum class DiskNotice;
namespace db {
class Database;
}

// What the intake reads live from other windows, and how it reports. The main window sets the
// hooks; an unset hook reads as off, 0 or an empty text.
struct IntakeSettings {
    // The logging switches of the options dialog: CheckBox3 (outgoing), CheckBox2 (incoming),
    // CheckBox4 (internal).
    std::function<bool()> LogOutgoing;
    std::function<bool()> LogIncoming;
    std::function<bool()> LogInternal;
    // The device model of recorder slot n (1..8): the item index of CmDev<n>; 0 is no device.
    std::function<int(int)> DeviceModel;
    // RecorderFolders[n] (1..8), a folder path ending with a separator, empty for none.
    std::function<QString(int)> RecorderFolder;
    // The Monitor view command (Action22) is on.
    std::function<bool()> MonitorViewOn;
    // Refreshes the grid's dataset and moves it to its last row; unset: ClientDataSet1 directly.
    std::function<void()> RefreshGrid;

    // How long a write waits for a day log, audio store or the main database that another
    // connection holds locked, in ms; below 0 the connection's own timeout stays.
    int BusyTimeoutMs = -1;

    // The reasons (intake::StoreFailure, one bit each) for which storing has failed and the log
    // has said so; none once storing succeeds again, which the log says too.
    mutable unsigned StoringFailsFor = 0;

    bool on(const std::function<bool()>& hook) const { return hook && hook(); }
    // Applies BusyTimeoutMs to a connected database.
    void applyBusyTimeout(db::Database& database) const;
};

// The result of taking one item: done (stored, or dropped as the rules say), or left where a
// later tick takes it again because storage failed.
enum class IntakeOutcome { Done, Retry };

namespace intake {

constexpr int kLastSecond = 24 * 3600 - 1;

// A time of day as whole seconds since midnight (0 for an invalid time).
int secondsOf(const QTime& t);
QTime timeOf(int seconds);
// A sum that passes midnight counts as 23:59:59, a difference before midnight as 00:00:00.
inline int clampDay(qint64 seconds) {
    return seconds < 0 ? 0 : (seconds > kLastSecond ? kLastSecond : int(seconds));
}
// A length "h:mm:ss" with up to nine hour digits, in seconds; nothing when it does not read. A
// length beyond the range of int reads as the longest.
std::optional<int> durationSeconds(const QString& s);
// The text without leading and trailing blanks and control characters.
QString trimControl(const QString& s);

// Adds a line to the events window (when the main window has set the hook).
void event(AppContext& ctx, const QString& text);
// The event text of an item that could not be stored and stays for a later tick.
QString callNotStoredText(AppContext& ctx);
QString recordingNotStoredText(AppContext& ctx);
QString recordingNotTakenText(AppContext& ctx);
// The event texts of an item set aside under Messages/Failed.
QString callSetAsideText(AppContext& ctx);
QString recordingSetAsideText(AppContext& ctx);
QString recorderFileSetAsideText(AppContext& ctx);
// The event text of a recorder file that cannot be read.
QString recorderFileUnreadableText(AppContext& ctx);
// The event text of a change of what the program folder's disk takes: what changed, the disk, the
// system's reason for a failure (error, 0 for none), and for a full disk the free space on it that
// brings everything back.
QString diskNoticeText(AppContext& ctx, DiskNotice notice, int error);

// Why an item could not be stored, as the events window tells the operator.
enum class StoreFailure {
    Failed, // none of the others
    DiskFull,
    NoWrites,     // a read-only disk, or no permission to write
    InUse,        // another program holds the database
    Damaged,      // the database file is damaged or is no database
    DiskError,    // the disk failed to read or write
    JournalState, // what was decided for a call cannot be written to the journal of received lines,
                  // for a reason none of the others names
};

// A failure whose reason the code that finds it knows.
class StoreError : public std::runtime_error {
public:
    StoreError(StoreFailure reason, const char* what) : std::runtime_error(what), reason(reason) {}
    StoreFailure reason;
};

// The reason of a failure: an engine error's kind, a StoreError's own reason, else Failed.
StoreFailure failureOf(const std::exception& e);
// Why the journal of received lines cannot keep what was decided for a call, by the system's error
// code of its write: the disk's own reason where it has one.
StoreFailure journalFailure(int error);
// The reason in the active language, for an event.
QString failureText(AppContext& ctx, StoreFailure reason);

// The write stages of one item. A stage runs until it has succeeded once, so a retry repeats only
// what failed; the first failure is kept: its text for the log, its reason for the events window.
// Storing that fails is logged once for each reason, until storedAgain().
class Stages {
public:
    explicit Stages(const IntakeSettings& settings) : m_settings(settings) {}

    QString failure;
    StoreFailure reason{};
    void run(bool& done, const std::function<void()>& write);

private:
    const IntakeSettings& m_settings;
};

// Nothing waits to be stored any more: after failures, the log says so once.
void storedAgain(const IntakeSettings& settings);

// Refreshes the grid when the Monitor view is on.
void refreshMonitor(AppContext& ctx, const IntakeSettings& settings);

} // namespace intake
