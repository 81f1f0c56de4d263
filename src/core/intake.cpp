#include "core/intake.h"

#include "core/appcontext.h"
#include "core/recorderscan.h"
#include "core/smdrintake.h"
#include "platform/timers/timers.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

constexpr int kIdleMs = 30000;
constexpr int kBusyMs = 120000;
constexpr int kWaitingMs = 100;

} // namespace

IntakeDispatcher::IntakeDispatcher(AppContext& ctx, QStringList& pendingSmdrLines, SmdrIntake& smdr,
                                   RecorderScan& scan, QTimer* timer, QObject* parent)
    : QObject(parent), TMVerifica(timer), m_ctx(ctx), m_pending(pendingSmdrLines), m_smdr(smdr),
      m_scan(scan) {
    if (!TMVerifica) {
        TMVerifica = new QTimer(this);
        TMVerifica->setObjectName(QStringLiteral("TMVerifica"));
        TMVerifica->setInterval(kIdleMs);
    }
    connect(TMVerifica, &QTimer::timeout, this, &IntakeDispatcher::TMVerificaTimer);
}

void IntakeDispatcher::TMVerificaTimer() {
    // A long interval first keeps a further tick away while the item is taken; it stays when the
    // item failed, so storage is tried again two minutes later.
    setIntervalRule(*TMVerifica, kBusyMs);
    try {
        if (!m_pending.isEmpty()) {
            const QString line = intake::trimControl(m_pending.takeFirst());
            if (m_smdr.adaugaapel(line) == IntakeOutcome::Retry) {
                m_pending.prepend(line);
                return;
            }
            setIntervalRule(*TMVerifica, kWaitingMs);
            return;
        }
        const QString folder = m_ctx.storage.MessagesFolder;
        const QDir dir(folder);
        if (!dir.exists())
            return;
        const QStringList names = dir.entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name);
        if (names.isEmpty()) {
            setIntervalRule(*TMVerifica, kIdleMs);
            return;
        }
        if (m_scan.Adaugamesaj(names.first()) == IntakeOutcome::Retry)
            return;
        QFile::remove(folder + names.first());
        setIntervalRule(*TMVerifica, names.size() > 1 ? kWaitingMs : kIdleMs);
    } catch (const std::exception&) {
        // the interval stays at 120 s
    }
}
