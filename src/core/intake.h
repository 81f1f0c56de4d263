#pragma once

#include "core/smdrjournal.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppContext;
class QTimer;
class RecorderScan;
class SmdrIntake;

// The intake dispatcher: one timer hands the waiting work over one item per tick, the oldest
// pending SMDR line first, then the oldest message file in Messages. An item whose storage fails
// goes behind the others and is tried again RetryMs later; one that has failed for SetAsideMs
// is set aside under Messages/Failed with an event, so that it never holds back what follows.
// Where the journal cannot write that an item failed, the item stays where it is and the
// dispatcher keeps its time: it is tried again RetryMs later all the same.
class IntakeDispatcher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 RetryMs = 120000;
    static constexpr qint64 SetAsideMs = 30 * 60 * 1000;
    // The text file in Messages/Failed that collects the SMDR lines set aside.
    static const QString FailedSmdrFile;

    // pendingSmdrLines: the lines the SMDR link has received and not yet handed over. timer: the
    // main window's TMVerifica; without one the dispatcher makes its own.
    IntakeDispatcher(AppContext& ctx, SmdrJournal& pendingSmdrLines, SmdrIntake& smdr, RecorderScan& scan,
                     QTimer* timer = nullptr, QObject* parent = nullptr);

    // Design interval 30000 ms, disabled; the start-up step enables it. 100 ms while work waits,
    // 30 s when idle, 120 s while an item is taken and after an item that storage refused.
    QTimer* TMVerifica;
    // The clock of the retry and set-aside times, in ms.
    std::function<qint64()> Clock;

    void TMVerificaTimer();

private:
    struct Failing {
        qint64 firstFailed = 0;
        qint64 lastTried = 0;
    };
    // The oldest journal line after it failed and could not be held: it stays first, and the
    // next attempt goes on from the decision of this one.
    struct FailingHead {
        QString line;
        SmdrDecision decision;
        qint64 lastTried = 0;
    };
    bool due(qint64 lastTried, qint64 now) const { return now - lastTried >= RetryMs; }
    // The oldest journal line may be taken: it has not failed, or its retry is due.
    bool headDue(qint64 now);
    // Takes the first held line that is due; false when none is.
    bool takeHeldLine(qint64 now);
    void takeJournalLine(qint64 now);
    // Lines in the journal that do not wait for a retry, or message files that have not failed.
    bool othersWait() const;
    // Hands one message file over; more: further message files wait behind it.
    void takeMessage(const QString& name, qint64 now, bool more);
    bool setAsideLine(qsizetype i);

    AppContext& m_ctx;
    SmdrJournal& m_pending;
    SmdrIntake& m_smdr;
    RecorderScan& m_scan;
    // Message files whose storage failed, by name.
    QHash<QString, Failing> m_failingMessages;
    std::optional<FailingHead> m_failingHead;
    // When each held line was last tried, by line: the held file may not have taken the time.
    QHash<QString, qint64> m_heldTried;
};
