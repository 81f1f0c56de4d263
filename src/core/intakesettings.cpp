/*
 * Holds the helpers the intake shares: the busy timeout for each store, time and length parsing,
 * event texts from the translation table, the mapping of exceptions and journal write errors onto
 * StoreFailure, and the stage runner. Stages::run wraps one write, and the first exception it
 * catches fixes the failure text and reason. StoringFailsFor gathers one bit per reason, so each
 * new reason is logged once, until storedAgain() clears the bits and logs the recovery.
 * refreshMonitor redraws the grid after storing and absorbs database errors, because the rows are
 * already stored by then.
 */
#include "core/intakesettings.h"

#include "core/appcontext.h"
#include "core/logging.h"
#include "core/smdrjournal.h"
#include "platform/db/database.h"
#include "platform/files/checkedfiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cerrno>
#include <exception>
#include <limits>

void IntakeSettings::applyBusyTimeout(db::Database& database) const {
    // A pragma takes no bound value; the number is our own setting, never outside input.
    if (BusyTimeoutMs >= 0 && database.connected())
        database.execScript(QStringLiteral("PRAGMA busy_timeout = %1;").arg(BusyTimeoutMs));
}

namespace intake {

// A valid time gives its offset from midnight: 01:02:03 gives 3723.
int secondsOf(const QTime& t) {
    return t.isValid() ? QTime(0, 0).secsTo(t) : 0;
}

// The seconds are clamped to 0..86399 first, so 90000 gives 23:59:59 and -5 gives 00:00:00 instead
// of wrapping around the day.
QTime timeOf(int seconds) {
    return QTime(0, 0).addSecs(clampDay(seconds));
}

std::optional<int> durationSeconds(const QString& s) {
    // Minutes and seconds must be two digits from 00 to 59. Hours take one to nine digits, so the
    // product below always fits in qint64.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,9}):([0-5]\\d):([0-5]\\d)$"));
    const QRegularExpressionMatch m = re.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 seconds =
        m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
    // "1000000:00:00" is 3600000000 seconds, beyond int, so it reads as 2147483647.
    return int(qMin<qint64>(seconds, std::numeric_limits<int>::max()));
}

QString trimControl(const QString& s) {
    qsizetype from = 0;
    qsizetype to = s.size();
    // Every code point up to 0x20 counts as blank, so tabs, CR and LF are trimmed as well as
    // spaces; an all-blank text gives an empty result.
    while (from < to && s.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && s.at(to - 1).unicode() <= 0x20)
        --to;
    return s.mid(from, to - from);
}

void event(AppContext& ctx, const QString& text) {
    if (ctx.Evenimente)
        ctx.Evenimente(text);
}

QString callNotStoredText(AppContext& ctx) {
    return ctx.GetTranslation(QStringLiteral("ID0194"));
}

QString recordingNotStoredText(AppContext& ctx) {
    return ctx.GetTranslation(QStringLiteral("ID0195"));
}

QString recordingNotTakenText(AppContext& ctx) {
    return ctx.GetTranslation(QStringLiteral("ID0196"));
}

QString callSetAsideText(AppContext& ctx) {
    return ctx.GetTranslation(QStringLiteral("ID0198"));
}

QString recordingSetAsideText(AppContext& ctx) {
    return ctx.GetTranslation(QStringLiteral("ID0199"));
}

QString recorderFileSetAsideText(AppContext& ctx) {
    return ctx.GetTranslation(QStringLiteral("ID0200"));
}

QString diskNoticeText(AppContext& ctx, DiskNotice notice, int error) {
    // In the order of DiskNotice.
    static const char* const ids[] = {"ID0206", "ID0207", "ID0208", "ID0209", "ID0210", "ID0211"};
    // The enum value indexes the table directly, so the six entries must stay in DiskNotice's
    // order.
    const QString id = QLatin1String(ids[int(notice)]);
    const QString folder = QDir::toNativeSeparators(ctx.storage.AppFolder);
    const QStorageInfo disk(ctx.storage.AppFolder);
    // An invalid QStorageInfo falls back to showing the folder itself as the disk.
    const QString root = disk.isValid() ? QDir::toNativeSeparators(disk.rootPath()) : folder;
    QString text = ctx.GetTranslation(id) + QStringLiteral(" : ") + root + QStringLiteral(" (") + folder +
                   QLatin1Char(')');
    if (error != 0)
        text += QStringLiteral(" ; ") + checkedfiles::errorText(error);
    // Free space brings back only what space took.
    if (checkedfiles::isNoSpace(error))
        text += QStringLiteral(" ; ") + ctx.GetTranslation(QStringLiteral("ID0212")) + QLatin1Char(' ') +
                QString::number(2 * SmdrJournal::ReserveBytes >> 20) + QStringLiteral(" MB");
    return text;
}

void storedAgain(const IntakeSettings& settings) {
    // Only the first success after failures logs; with no bits set nothing is written, so ordinary
    // successes stay silent.
    if (settings.StoringFailsFor == 0)
        return;
    settings.StoringFailsFor = 0;
    qCWarning(lcIntake) << "Received calls and recordings are stored again: none waits any more";
}

QString recorderFileUnreadableText(AppContext& ctx) {
    return ctx.GetTranslation(QStringLiteral("ID0205"));
}

StoreFailure failureOf(const std::exception& e) {
    // A StoreError is tested first, so the reason chosen by the code that threw it is kept.
    if (const auto* known = dynamic_cast<const StoreError*>(&e))
        return known->reason;
    const auto* engine = dynamic_cast<const db::DbError*>(&e);
    if (!engine)
        return StoreFailure::Failed;
    switch (engine->kind()) {
    case db::DbError::Kind::Full:
        return StoreFailure::DiskFull;
    case db::DbError::Kind::ReadOnly:
        return StoreFailure::NoWrites;
    case db::DbError::Kind::Busy:
        return StoreFailure::InUse;
    case db::DbError::Kind::Damaged:
        return StoreFailure::Damaged;
    case db::DbError::Kind::Io:
        return StoreFailure::DiskError;
    case db::DbError::Kind::Other:
        break;
    }
    return StoreFailure::Failed;
}

StoreFailure journalFailure(int error) {
    // checkedfiles::isNoSpace decides which codes count as a full disk, so those codes never reach
    // the switch.
    if (checkedfiles::isNoSpace(error))
        return StoreFailure::DiskFull;
    switch (error) {
    case EROFS:
    case EACCES:
    case EPERM:
        return StoreFailure::NoWrites;
    case EIO:
        return StoreFailure::DiskError;
    default:
        // Any code not listed above is reported as JournalState.
        return StoreFailure::JournalState;
    }
}

QString failureText(AppContext& ctx, StoreFailure reason) {
    // In the order of StoreFailure.
    static const char* const ids[] = {"ID0219", "ID0214", "ID0215", "ID0216", "ID0217", "ID0218", "ID0220"};
    // As in diskNoticeText, the enum value indexes the table, so the seven entries follow
    // StoreFailure's order.
    return ctx.GetTranslation(QLatin1String(ids[int(reason)]));
}

void Stages::run(bool& done, const std::function<void()>& write) {
    // A stage that already succeeded is skipped, so a retried item repeats only its failed writes.
    if (done)
        return;
    try {
        write();
        // This is set only after write() returns, so a throwing write leaves the stage pending.
        // Exceptions not derived from std::exception are not caught and leave run() unhandled.
        done = true;
    } catch (const std::exception& e) {
        const StoreFailure found = failureOf(e);
        // There is one bit per reason: InUse is 3, so its bit is 8.
        const unsigned bit = 1u << int(found);
        // The first failure of any reason writes the long warning. A later failure whose reason is
        // not yet in the mask writes the shorter one. A repeated reason writes nothing.
        if (m_settings.StoringFailsFor == 0) {
            qCWarning(lcIntake).noquote()
                << QStringLiteral(
                       "Received calls and recordings cannot be stored now (%1): they wait and are "
                       "tried again, and the log tells when they are stored again")
                       .arg(currentErrorText());
        } else if (!(m_settings.StoringFailsFor & bit)) {
            qCWarning(lcIntake).noquote()
                << QStringLiteral(
                       "Received calls and recordings cannot be stored for another reason too (%1)")
                       .arg(currentErrorText());
        }
        m_settings.StoringFailsFor |= bit;
        // Only this object's first failure is kept, so stages that fail afterwards do not replace
        // the reported text and reason.
        if (failure.isEmpty()) {
            failure = QString::fromUtf8(e.what());
            reason = found;
        }
    }
}

void refreshMonitor(AppContext& ctx, const IntakeSettings& settings) {
    // on() reads an unset hook as off, so without MonitorViewOn nothing is refreshed.
    if (!settings.on(settings.MonitorViewOn))
        return;
    try {
        // The hook wins; only without it is ClientDataSet1 refreshed, and only while active,
        // before moving to its last row.
        if (settings.RefreshGrid) {
            settings.RefreshGrid();
        } else if (ctx.storage.ClientDataSet1.active()) {
            ctx.storage.ClientDataSet1.refresh();
            ctx.storage.ClientDataSet1.last();
        }
    } catch (const db::DbError&) {
        qCWarning(lcIntake) << "Cannot refresh the grid after storing:" << currentErrorText();
        // the grid keeps what it showed; the rows are stored
    }
}

} // namespace intake
