/*
 * Drives the intake from one timer, taking at most one item per tick: the first pending SMDR
 * journal line when it is due, else a message file of the messages folder, new files before ones
 * that failed earlier, else a held line whose retry is due. The interval carries the pacing: 100
 * ms while more items wait, 120 s while an item is taken or after a failure, and 30 s when nothing
 * waits. An item still failing SetAsideMs after its first failure is moved aside, a message file
 * through the scan's setAside, a held line by appending it to Smdr.txt in the failed folder.
 */
#include "core/intake.h"

#include "core/appcontext.h"
#include "core/logging.h"
#include "core/recorderscan.h"
#include "core/smdrintake.h"
#include "core/smdrjournal.h"
#include "platform/timers/timers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kIdleMs = 30000;
constexpr int kBusyMs = 120000;
constexpr int kWaitingMs = 100;

} // namespace

const QString IntakeDispatcher::FailedSmdrFile = QStringLiteral("Smdr.txt");

IntakeDispatcher::IntakeDispatcher(AppContext& ctx, SmdrJournal& pendingSmdrLines, SmdrIntake& smdr,
                                   RecorderScan& scan, QTimer* timer, QObject* parent)
    : QObject(parent), TMVerifica(timer), Clock([] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_ctx(ctx), m_pending(pendingSmdrLines), m_smdr(smdr), m_scan(scan) {
    // A timer passed in is used as it is, its interval untouched; only a timer made here starts at
    // the idle interval.
    if (!TMVerifica) {
        TMVerifica = new QTimer(this);
        TMVerifica->setObjectName(QStringLiteral("TMVerifica"));
        TMVerifica->setInterval(timerInterval(kIdleMs));
    }
    connect(TMVerifica, &QTimer::timeout, this, &IntakeDispatcher::TMVerificaTimer);
}

void IntakeDispatcher::TMVerificaTimer() {
    // A long interval first keeps a further tick away while the item is taken; it stays when an
    // item failed and nothing else waits, so storage is tried again two minutes later.
    setIntervalRule(*TMVerifica, kBusyMs);
    try {
        const qint64 now = Clock();
        // The journal head goes first whenever it is due; while it waits for a retry, message
        // files and held lines can still be taken on this tick.
        if (!m_pending.isEmpty() && headDue(now)) {
            takeJournalLine(now);
            return;
        }
        // Items that failed come after every item that has not; recordings before calls, since
        // a call that is taken again searches anew for its recording. The lines behind a first
        // line that waits for its retry wait with it.
        const QString folder = m_ctx.storage.MessagesFolder;
        const QStringList names =
            QDir(folder).exists() ? QDir(folder).entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name)
                                  : QStringList();
        // Failure records of files no longer in the folder are dropped, so a file removed or set
        // aside leaves no entry behind.
        for (auto it = m_failingMessages.begin(); it != m_failingMessages.end();)
            it = names.contains(it.key()) ? std::next(it) : m_failingMessages.erase(it);
        QStringList fresh, again;
        for (const QString& name : names) {
            const auto it = m_failingMessages.constFind(name);
            if (it == m_failingMessages.constEnd())
                fresh << name;
            else if (due(it->lastTried, now))
                again << name;
        }
        // more is true only when another fresh file waits, so the fast pace holds until every
        // fresh file is taken.
        if (!fresh.isEmpty())
            takeMessage(fresh.first(), now, fresh.size() > 1);
        else if (!again.isEmpty())
            takeMessage(again.first(), now, false);
        else if (!takeHeldLine(now) && m_pending.isEmpty() && m_failingMessages.isEmpty() &&
                 m_pending.held().isEmpty() && QDir(folder).exists()) {
            setIntervalRule(*TMVerifica, kIdleMs);
            intake::storedAgain(m_smdr.settings());
        }
    } catch (const std::exception&) {
        qCWarning(lcIntake) << "The check of folder" << m_ctx.storage.MessagesFolder << "failed -"
                            << currentErrorText();
        // the interval stays at 120 s
    }
}

bool IntakeDispatcher::headDue(qint64 now) {
    // A record kept for a line that is no longer the head is stale, so a new head is due at once.
    if (m_failingHead && m_failingHead->line != m_pending.head())
        m_failingHead.reset();
    return !m_failingHead || due(m_failingHead->lastTried, now);
}

bool IntakeDispatcher::takeHeldLine(qint64 now) {
    const QList<SmdrJournal::Held>& held = m_pending.held();
    QSet<QString> lines;
    for (const SmdrJournal::Held& h : held)
        lines.insert(h.line);
    // Retry times of lines that are no longer held are forgotten.
    for (auto it = m_heldTried.begin(); it != m_heldTried.end();)
        it = lines.contains(it.key()) ? std::next(it) : m_heldTried.erase(it);
    for (qsizetype i = 0; i < held.size(); ++i) {
        // The later of the journal's last try and the one recorded here decides whether the line
        // is due.
        if (!due(std::max(held.at(i).lastTried, m_heldTried.value(held.at(i).line)), now))
            continue;
        SmdrJournal::Held h = held.at(i);
        m_heldTried.insert(h.line, now);
        // keep stores a changed decision into this held entry, answering 0 when stored and
        // keepError() otherwise.
        const auto keep = [&](const SmdrDecision& d) {
            SmdrJournal::Held kept = h;
            kept.decision = d;
            return m_pending.updateHeld(i, kept) ? 0 : m_pending.keepError();
        };
        if (m_smdr.adaugaapel(intake::trimControl(h.line), h.decision, keep) == IntakeOutcome::Done) {
            m_pending.removeHeld(i);
            setIntervalRule(*TMVerifica, kWaitingMs);
            return true;
        }
        // A line failing for less than SetAsideMs, or one that cannot be appended to Smdr.txt, is
        // requeued with this try's time; otherwise setAsideLine has already removed it.
        if (now - h.firstFailed < SetAsideMs || !setAsideLine(i)) {
            h.lastTried = now;
            m_pending.requeueHeld(i, h);
        }
        if (othersWait())
            setIntervalRule(*TMVerifica, kWaitingMs);
        // Answering true after a failure as well keeps this tick from switching to the idle
        // interval.
        return true;
    }
    return false;
}

// A line that failed goes behind the others; when even that cannot be written, it stays first
// and is tried again RetryMs later.
void IntakeDispatcher::takeJournalLine(qint64 now) {
    const QString line = m_pending.head();
    // While the head keeps failing, the decision kept in memory is reused in place of the
    // journal's.
    SmdrDecision decision = m_failingHead ? m_failingHead->decision : m_pending.headDecision();
    const auto keep = [this](const SmdrDecision& d) {
        return m_pending.keepHeadDecision(d) ? 0 : m_pending.keepError();
    };
    if (m_smdr.adaugaapel(intake::trimControl(line), decision, keep) == IntakeOutcome::Done) {
        m_failingHead.reset();
        m_pending.takeFirst();
        setIntervalRule(*TMVerifica, kWaitingMs);
        return;
    }
    decision.resumed = true;
    // When the head cannot be moved to the held list, it stays first and m_failingHead times its
    // retry.
    if (!m_pending.holdHead(decision, now)) {
        m_failingHead = FailingHead{line, decision, now};
        return;
    }
    m_failingHead.reset();
    if (othersWait())
        setIntervalRule(*TMVerifica, kWaitingMs);
}

bool IntakeDispatcher::othersWait() const {
    // A journal head not waiting for a retry counts as waiting work; otherwise only message files
    // without a failure record do.
    if (!m_pending.isEmpty() && !m_failingHead)
        return true;
    // A missing folder lists no files, so then only the journal counts.
    const QStringList names =
        QDir(m_ctx.storage.MessagesFolder).entryList({QStringLiteral("*.msg")}, QDir::Files);
    return std::any_of(names.begin(), names.end(),
                       [this](const QString& name) { return !m_failingMessages.contains(name); });
}

// False when the line could not be written there: it then stays held and is tried again.
bool IntakeDispatcher::setAsideLine(qsizetype i) {
    const QString folder = m_ctx.storage.MessagesFolder + RecorderScan::FailedFolder;
    const QString path = folder + FailedSmdrFile;
    QFile f(path);
    // One failed line per text line, in UTF-8 ended by CRLF.
    const QByteArray bytes = m_pending.held().at(i).line.toUtf8() + "\r\n";
    // The line leaves the held list only after all its bytes are written and flushed.
    if (!QDir().mkpath(folder) || !f.open(QIODevice::WriteOnly | QIODevice::Append) ||
        f.write(bytes) != bytes.size() || !f.flush())
        return false;
    f.close();
    m_pending.removeHeld(i);
    intake::event(m_ctx, intake::callSetAsideText(m_ctx) + QStringLiteral(" : ") + path);
    return true;
}

void IntakeDispatcher::takeMessage(const QString& name, qint64 now, bool more) {
    // On Retry the file stays in the folder with its first and last failure times; once it has
    // failed for SetAsideMs, setAside is tried, and on success the record is dropped.
    if (m_scan.Adaugamesaj(name) == IntakeOutcome::Retry) {
        auto it = m_failingMessages.find(name);
        if (it == m_failingMessages.end())
            it = m_failingMessages.insert(name, {now, now});
        it->lastTried = now;
        if (now - it->firstFailed >= SetAsideMs && m_scan.setAside(name))
            m_failingMessages.remove(name);
        if (more)
            setIntervalRule(*TMVerifica, kWaitingMs);
        return;
    }
    // Any other outcome counts as taken: the failure record goes and the .msg file is deleted.
    m_failingMessages.remove(name);
    QFile::remove(m_ctx.storage.MessagesFolder + name);
    if (more)
        setIntervalRule(*TMVerifica, kWaitingMs);
    else if (m_pending.isEmpty() && m_failingMessages.isEmpty() && m_pending.held().isEmpty())
        setIntervalRule(*TMVerifica, kIdleMs);
}
