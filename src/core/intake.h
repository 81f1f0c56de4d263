#pragma once

#include <QObject>
#include <QStringList>

class AppContext;
class QTimer;
class RecorderScan;
class SmdrIntake;

// The intake dispatcher: one timer hands the waiting work over one item per tick, the oldest
// pending SMDR line first, then the oldest message file in Messages.
class IntakeDispatcher : public QObject {
    Q_OBJECT
public:
    // pendingSmdrLines: the lines the SMDR link has received and not yet handed over. timer: the
    // main window's TMVerifica; without one the dispatcher makes its own.
    IntakeDispatcher(AppContext& ctx, QStringList& pendingSmdrLines, SmdrIntake& smdr, RecorderScan& scan,
                     QTimer* timer = nullptr, QObject* parent = nullptr);

    // Design interval 30000 ms, disabled; the start-up step enables it. 100 ms while work waits,
    // 30 s when idle, 120 s while an item is taken and after an item that storage refused.
    QTimer* TMVerifica;

    void TMVerificaTimer();

private:
    AppContext& m_ctx;
    QStringList& m_pending;
    SmdrIntake& m_smdr;
    RecorderScan& m_scan;
};
