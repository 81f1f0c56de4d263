/*
 * Turns one SMDR line into rows of the call log. parse reads the tagged fields, and search looks
 * in the day's log for recordings of the same line within the time window. The matching recording
 * rows are then completed with the call's data, or one new row is appended: either a copy of
 * another transfer leg's recording or a call-only row. Writes go to Records first and to the day
 * table second, and each stage has a done flag in the Plan. When storage fails, the plan waits in
 * m_waiting and the same line text resumes it. A decision kept through keep lets a later run reuse
 * the same key and matches. The Storage handles are opened for each pass, and closeAll closes them
 * after every line.
 */
#include "core/smdrintake.h"

#include "core/appcontext.h"
#include "core/keys.h"
#include "core/storage.h"
#include "platform/files/checkedfiles.h"
#include "platform/formats/formats.h"

#include <QFileInfo>

#include <cmath>

namespace {

const QString kRecords = QStringLiteral("Records");

} // namespace

// Maps the direction code of field 11 to its static settings. Only "1", "2" and "3" have one; any
// other code gives nullptr, which parse rejects. Outgoing and internal calls take the extension
// from field 3 and the number from field 4, and incoming calls swap the two.
const SmdrIntake::Direction* SmdrIntake::direction(const QString& code) {
    static const Direction outgoing{&IntakeSettings::LogOutgoing,
                                    3,
                                    4,
                                    {QStringLiteral("0"), QStringLiteral("5")},
                                    7,
                                    QStringLiteral("8"),
                                    QStringLiteral("2")};
    static const Direction incoming{&IntakeSettings::LogIncoming,
                                    4,
                                    3,
                                    {QStringLiteral("0"), QStringLiteral("4")},
                                    8,
                                    QStringLiteral("7"),
                                    QStringLiteral("1")};
    static const Direction internal{&IntakeSettings::LogInternal,
                                    3,
                                    4,
                                    {QStringLiteral("0"), QStringLiteral("6")},
                                    9,
                                    QStringLiteral("9"),
                                    QStringLiteral("3")};
    if (code == QLatin1String("1"))
        return &outgoing;
    if (code == QLatin1String("2"))
        return &incoming;
    if (code == QLatin1String("3"))
        return &internal;
    return nullptr;
}

// Example: for a = 5 and b = "|5@| 42|6@|", open is "|5@|", close is "|6@|" and the result is "
// 42", untrimmed. The close tag is searched from the start of b, so a close tag standing before or
// directly after the open tag gives an empty string.
QString SmdrIntake::substr(int a, const QString& b) {
    const QString open = QLatin1Char('|') + QString::number(a) + QStringLiteral("@|");
    const QString close = QLatin1Char('|') + QString::number(a + 1) + QStringLiteral("@|");
    const qsizetype p = b.indexOf(open);
    if (p < 0)
        return {};
    const qsizetype start = p + open.size();
    const qsizetype q = b.indexOf(close);
    if (q <= start)
        return {};
    return b.mid(start, q - start);
}

// Returns 0 at once when a is empty, contains '<', or occurs whole in b. Otherwise both strings
// are walked from the right: an equal pair counts a hit, and on a mismatch one character of b, or
// else of a, is skipped when that realigns them.
int SmdrIntake::VerificaNrTel(const QString& sx, const QString& sy) {
    const QString a = sx.trimmed();
    const QString b = sy.trimmed();
    if (a.isEmpty() || b.contains(a) || a.contains(QLatin1Char('<')))
        return 0;
    // Positions count from 1, as the comparison is written.
    qsizetype i = a.size();
    // Example: a = "12345", b = "1245". 5 and 4 match; 3 against 2 fails, but 2 equals A(i-1), so
    // the 3 is skipped; then 1 matches. That makes 4 hits, and the result is 5 - 4 = 1.
    qsizetype j = b.size();
    int hits = 0;
    const auto A = [&](qsizetype k) { return a.at(k - 1); };
    const auto B = [&](qsizetype k) { return b.at(k - 1); };
    while (i > 0 && j > 0) {
        if (B(j) == A(i)) {
            ++hits;
        } else if (j > 1) {
            if (A(i) == B(j - 1)) {
                ++hits;
                --j;
            } else if (i > 1 && B(j) == A(i - 1)) {
                ++hits;
                --i;
            }
        }
        --i;
        --j;
    }
    return int(a.size()) - hits;
}

// Fails with no event when field 5 is not a non-negative number of seconds that keys::DurataRec
// turns into a readable time, when field 11 names no direction, when that direction's log setting
// is off, or when the call is shorter than MinConversationTime.
bool SmdrIntake::parse(const QString& s, Plan& p) {
    bool ok = false;
    const int talk = substr(5, s).trimmed().toInt(&ok);
    if (!ok || talk < 0 || !fmt::parseTime(keys::DurataRec(talk)))
        return false;
    const MatchSettings& m = m_ctx.state.match;
    const Direction* dir = direction(substr(11, s));
    if (!dir || !m_settings.on(m_settings.*(dir->logged)) || talk < intake::secondsOf(m.MinConversationTime))
        return false;
    p.dir = dir;
    p.talk = talk;
    p.ext = substr(dir->extField, s);
    p.number = substr(dir->numberField, s);
    p.trunk = substr(12, s);
    const QString& monitored = m_ctx.state.lines.MonitoredLines;
    // An extension hit in MonitoredLines ("|E" + extension + "|") also makes search match rows by
    // extension (c3) instead of trunk (c5).
    p.extRecorded = monitored.contains(QStringLiteral("|E") + p.ext + QLatin1Char('|'));
    // Only an unmonitored line is reported, with MessageText[33]; the other rejections stay
    // silent.
    if (!p.extRecorded && !monitored.contains(QStringLiteral("|T") + p.trunk + QLatin1Char('|'))) {
        intake::event(m_ctx, m_ctx.state.MessageText[33] + QStringLiteral(" : ") + p.trunk +
                                 QStringLiteral(" (") + p.ext + QLatin1Char(')'));
        return false;
    }
    // A missing or unreadable date or time falls back to today, or to the current time with its
    // milliseconds dropped.
    p.D = fmt::parseDate(substr(1, s)).value_or(QDate::currentDate());
    const QTime now = QTime::currentTime();
    p.T = fmt::parseTime(substr(2, s)).value_or(QTime(now.hour(), now.minute(), now.second()));
    return true;
}

// A recording (start S, length L seconds) fits when it lies inside the call widened by the search
// window, or when the call lies inside the recording widened by it. Example: a call at 36000
// lasting 60 s, with a 5 s window each side, gives lo 35995 and hi 36065. A recording at 36002
// lasting 50 s ends at 36052 and fits.
bool SmdrIntake::rowMatches(const Plan& p, qint64 S, qint64 L, const QString& C4) const {
    const MatchSettings& m = m_ctx.state.match;
    const qint64 T = intake::secondsOf(p.T);
    const qint64 minus = intake::secondsOf(m.SearchWindowMinus);
    const qint64 plus = intake::secondsOf(m.SearchWindowPlus);
    const int lo = intake::clampDay(T - minus);
    const int hi = intake::clampDay(T + p.talk + plus);
    const bool inside = S >= lo && intake::clampDay(S + L) <= hi;
    const bool covers = T >= intake::clampDay(S - minus) &&
                        intake::clampDay(T + p.talk) <= intake::clampDay(intake::clampDay(S + L) + plus);
    if (!inside && !covers)
        return false;
    return !m.CheckDigits || VerificaNrTel(p.number, C4) <= m.DigitsError;
}

// Fills p.matches or prepares one appended row. A missing day-log file or table, or no fitting
// recording, ends in callOnlyRow unless transferSearch has already set appendRow.
void SmdrIntake::search(Plan& p) {
    Storage& st = m_ctx.storage;
    const MatchSettings& m = m_ctx.state.match;
    p.matches.clear();
    p.appendRow = false;
    const QString path = callrow::dayLogPath(st, p.D);
    const QString table = Storage::dayLogName(p.D);
    st.QrCauta.close();
    if (QFileInfo(path).isFile() && st.pointDatabase(st.ABSDatabaseLog3, path) &&
        st.ABSDatabaseLog3.tableExists(table)) {
        const int T = intake::secondsOf(p.T);
        const int lo = intake::clampDay(T - intake::secondsOf(m.SearchWindowMinus));
        const int hi = intake::clampDay(T + p.talk + intake::secondsOf(m.SearchWindowPlus));
        // The SQL only narrows rows by start time, line and the direction's two recording codes;
        // rowMatches applies the full window and number test. Rowids are kept so that the day pass
        // edits exactly these rows.
        const QString line = p.extRecorded ? QStringLiteral("(c3=?3)") : QStringLiteral("(c5=?3)");
        st.QrCauta.setSql(
            QStringLiteral("Select rowid AS rid, * From %1\r\nWhere (c2>=?1) and (c2<=?2) and %2 "
                           "and ((c10=?4) or (c10=?5)) Order by rowid")
                .arg(db::quoteIdent(table), line),
            {intake::timeOf(lo), intake::timeOf(hi), p.extRecorded ? p.ext : p.trunk,
             p.dir->recordingCodes.at(0), p.dir->recordingCodes.at(1)});
        st.QrCauta.open();
        for (st.QrCauta.first(); !st.QrCauta.eof(); st.QrCauta.next()) {
            const int S = intake::secondsOf(st.QrCauta.value(QStringLiteral("C2")).toTime());
            // An unreadable length counts as 0 s. Rows without a C9 are skipped, as they hold no
            // recording reference to join.
            const qint64 L = intake::durationSeconds(st.QrCauta.text(QStringLiteral("C7"))).value_or(0);
            const QString C9 = st.QrCauta.text(QStringLiteral("C9"));
            if (!C9.isEmpty() && rowMatches(p, S, L, st.QrCauta.text(QStringLiteral("C4"))))
                p.matches.append({C9, st.QrCauta.value(QStringLiteral("rid")).toLongLong()});
        }
        st.QrCauta.close();
        // Transfer copies are searched only when MultipleRecords is on.
        if (p.matches.isEmpty() && m.MultipleRecords)
            transferSearch(p, table);
    }
    if (!p.matches.isEmpty() || p.appendRow)
        return;
    callOnlyRow(p);
}

// A call without a recording of its own.
void SmdrIntake::callOnlyRow(Plan& p) const {
    p.matches.clear();
    p.appendRow = true;
    // C7 and C9 stay empty, so a call-only row carries no recording. Its CNP is the line's key, so
    // that a retry can find it.
    p.row = CallRow{};
    p.row.C1 = p.D;
    p.row.C2 = p.T;
    p.row.C3 = p.ext;
    p.row.C4 = p.number;
    p.row.C5 = p.trunk;
    p.row.C6 = keys::DurataRec(p.talk);
    p.row.C8 = m_ctx.state.MessageText[p.dir->label];
    p.row.C10 = p.dir->callCode;
    p.row.CNP = p.key;
}

// One leg of a transferred external call whose recording is already joined to another leg:
// this call gets a copy of that leg's recording.
void SmdrIntake::transferSearch(Plan& p, const QString& table) {
    if (p.number.isEmpty() || p.trunk.isEmpty())
        return;
    Storage& st = m_ctx.storage;
    const MatchSettings& m = m_ctx.state.match;
    const int T = intake::secondsOf(p.T);
    const int up = intake::clampDay(qint64(T) + intake::secondsOf(m.SearchWindowPlus));
    const int legEnd = intake::clampDay(qint64(T) + p.talk);
    const qint64 minusSlice = intake::secondsOf(m.SearchWindowMinusSlice);
    const qint64 plusSlice = intake::secondsOf(m.SearchWindowPlusSlice);
    st.QrCautaEx.close();
    // Reads at most the newest 30 rows with the same number and trunk that start no later than the
    // call time plus the plus window. Rows whose C6 is ">>:>>:>>" are left out.
    st.QrCautaEx.setSql(QStringLiteral("Select * From %1\r\nWhere (C2<=?1) and (C4=?2) and (C5=?3) and "
                                       "(C6<>?4)\r\nOrder by C2 DESC LIMIT 30")
                            .arg(db::quoteIdent(table)),
                        {intake::timeOf(up), p.number, p.trunk, QStringLiteral(">>:>>:>>")});
    st.QrCautaEx.open();
    for (st.QrCautaEx.first(); !st.QrCautaEx.eof(); st.QrCautaEx.next()) {
        const CallRow leg = CallRow::readFrom(st.QrCautaEx);
        const int S = leg.C2.isValid() ? intake::secondsOf(leg.C2) : intake::secondsOf(QTime::currentTime());
        // Example: a leg starting at 35900 and lasting 300 s, with 10 s slices, gives start 35890
        // and end 35890 + 300 + 10 + 10 = 36210. A call at 36000 lasting 60 s, ending at 36060, is
        // therefore covered.
        const int start = intake::clampDay(S - minusSlice);
        const qint64 L = intake::durationSeconds(leg.C7).value_or(0);
        const int end = intake::clampDay(start + L + plusSlice + minusSlice);
        // A leg qualifies only when it is longer than this call, has a C9, has a C10 other than
        // "0", is not itself a copy marked '*' in C8, and its widened span holds the whole call.
        if (L <= p.talk || T < start || legEnd > end || leg.C9.isEmpty() || leg.C10 == QLatin1String("0") ||
            leg.C8.contains(QLatin1Char('*')))
            continue;
        if (m.CheckDigits && VerificaNrTel(p.number, leg.C4) > m.DigitsError)
            continue;
        // The first qualifying leg, newest first, lends its length, C9, C11 and C12. When the
        // leg's extension differs, C3 names it in brackets. The "* " in C8 keeps this copy from
        // serving as a leg later.
        p.appendRow = true;
        p.row = CallRow{};
        p.row.C1 = p.D;
        p.row.C2 = p.T;
        p.row.C3 = leg.C3 == p.ext ? p.ext : p.ext + QStringLiteral(" (") + leg.C3 + QLatin1Char(')');
        p.row.C4 = p.number;
        p.row.C5 = p.trunk;
        p.row.C6 = keys::DurataRec(p.talk);
        p.row.C7 = leg.C7;
        p.row.C8 = QStringLiteral("* ") + m_ctx.state.MessageText[p.dir->label];
        p.row.C9 = leg.C9;
        p.row.C10 = p.dir->callCode;
        p.row.C11 = leg.C11;
        p.row.C12 = leg.C12;
        p.row.CNP = p.key;
        break;
    }
    st.QrCautaEx.close();
}

// The recording's own C7 and C9 stay. C3 is kept only when the line matched by extension and the
// row has one, and a C5 already filled is never replaced.
void SmdrIntake::applyJoin(db::Dataset& ds, const Plan& p) const {
    ds.setValue(QStringLiteral("C1"), p.D);
    ds.setValue(QStringLiteral("C2"), p.T);
    if (!p.extRecorded || ds.text(QStringLiteral("C3")).isEmpty())
        ds.setValue(QStringLiteral("C3"), p.ext);
    if (ds.text(QStringLiteral("C5")).isEmpty())
        ds.setValue(QStringLiteral("C5"), p.trunk);
    ds.setValue(QStringLiteral("C4"), p.number);
    ds.setValue(QStringLiteral("C6"), keys::DurataRec(p.talk));
    ds.setValue(QStringLiteral("C8"), m_ctx.state.MessageText[p.dir->label]);
    ds.setValue(QStringLiteral("C10"), p.dir->joinedCode);
}

void SmdrIntake::trimTest(Plan& p) {
    // Example: MonitorRows 200 gives a limit of 300. The flag is never cleared, and PackTable runs
    // only after the whole line is stored.
    const int limit = int(std::nearbyint(1.5 * m_ctx.state.match.MonitorRows));
    if (callrow::rowCount(m_ctx.storage.ABSDatabase1, kRecords) > limit)
        p.trim = true;
}

// Pass 1: the matching recordings in Records. The edits only assign values, so a retry may run
// the pass again.
void SmdrIntake::completeRecords(Plan& p) {
    Storage& st = m_ctx.storage;
    m_settings.applyBusyTimeout(st.ABSDatabase1);
    for (const Match& match : std::as_const(p.matches)) {
        callrow::TableReset reset{st.Tabel2};
        st.Tabel2.close();
        // Records is searched by C9 alone, since the day table's rowid does not apply there; a row
        // already trimmed away is skipped.
        st.Tabel2.setFilter(QStringLiteral("c9=?1"), {match.C9});
        st.Tabel2.setFiltered(true);
        st.Tabel2.open();
        st.Tabel2.first();
        if (st.Tabel2.eof())
            continue; // already trimmed from Records
        st.Tabel2.edit();
        applyJoin(st.Tabel2, p);
        st.Tabel2.post();
        trimTest(p);
        // Without MultipleRecords only the first match is completed, even when the search found
        // more.
        if (!m_ctx.state.match.MultipleRecords)
            break;
    }
}

// Pass 2: the same recordings in the day table, each the very row the search found.
void SmdrIntake::completeDay(Plan& p) {
    Storage& st = m_ctx.storage;
    const QString path = callrow::dayLogPath(st, p.D);
    bool found = false;
    for (const Match& match : std::as_const(p.matches)) {
        callrow::TableReset reset{st.Tabel1};
        // When the day log cannot be opened the pass stops, and the monitor is refreshed only if
        // some row was edited.
        if (!st.pointReader(st.Tabel1, st.ABSDatabaseLog1, path, Storage::dayLogName(p.D)))
            break;
        m_settings.applyBusyTimeout(st.ABSDatabaseLog1);
        // Requiring both rowid and c9 leaves a row alone if it changed since the search.
        st.Tabel1.setFilter(QStringLiteral("(rowid=?1) and (c9=?2)"), {match.dayRowId, match.C9});
        st.Tabel1.setFiltered(true);
        st.Tabel1.first();
        if (st.Tabel1.eof())
            continue;
        st.Tabel1.edit();
        applyJoin(st.Tabel1, p);
        st.Tabel1.post();
        found = true;
        if (!m_ctx.state.match.MultipleRecords)
            break;
    }
    st.ABSDatabaseLog1.close();
    if (found)
        intake::refreshMonitor(m_ctx, m_settings);
}

void SmdrIntake::appendRecords(Plan& p) {
    Storage& st = m_ctx.storage;
    m_settings.applyBusyTimeout(st.ABSDatabase1);
    // After a failed attempt the row may already be there; it is never added twice.
    if (!p.attempted || !callrow::hasKey(st.ABSDatabase1, kRecords, p.row.CNP)) {
        // While this row waited for Records, a recording may have completed it in the day table:
        // Records then gets the row as the day table holds it.
        const CallRow row = p.attempted ? callrow::dayRow(st, p.D, p.row.CNP).value_or(p.row) : p.row;
        callrow::TableReset reset{st.Tabel2};
        st.Tabel2.close();
        st.Tabel2.setFiltered(false);
        st.Tabel2.open();
        st.Tabel2.append();
        row.writeTo(st.Tabel2);
        st.Tabel2.post();
    }
    // The trim test and the refresh run even when no row was added.
    trimTest(p);
    intake::refreshMonitor(m_ctx, m_settings);
}

void SmdrIntake::appendDay(Plan& p) {
    Storage& st = m_ctx.storage;
    callrow::TableReset reset{st.Tabel1};
    // The day table always gets p.row, not the copy read back for Records.
    st.pointWriter(st.Tabel1, st.ABSDatabaseLog1, callrow::dayLogPath(st, p.D), Storage::dayLogName(p.D));
    m_settings.applyBusyTimeout(st.ABSDatabaseLog1);
    if (!p.attempted || !callrow::hasKey(st.ABSDatabaseLog1, Storage::dayLogName(p.D), p.row.CNP)) {
        st.Tabel1.append();
        p.row.writeTo(st.Tabel1);
        st.Tabel1.post();
    }
    st.Tabel1.close();
    st.ABSDatabaseLog1.close();
    intake::refreshMonitor(m_ctx, m_settings);
}

// Runs after every line, stored or not, so each line starts with these handles closed; Tabel2 is
// not among them.
void SmdrIntake::closeAll() {
    Storage& st = m_ctx.storage;
    st.Tabel1.close();
    st.QrCauta.close();
    st.QrCautaEx.close();
    st.ABSDatabaseLog1.close();
    st.ABSDatabaseLog3.close();
}

IntakeOutcome SmdrIntake::adaugaapel(const QString& s) {
    SmdrDecision decision;
    // Uses a fresh decision and no keep callback, so the key comes from keys::CodRec and nothing
    // is kept before the writes.
    return adaugaapel(s, decision, {});
}

IntakeOutcome SmdrIntake::adaugaapel(const QString& s, SmdrDecision& decision,
                                     const std::function<int(const SmdrDecision&)>& keep) {
    Plan p;
    // A waiting plan is resumed only for the same line text and, when a key is given, the same
    // key. Its done flags let finished stages be skipped.
    if (m_waiting && m_waiting->line == s && (decision.key.isEmpty() || m_waiting->key == decision.key)) {
        p = *m_waiting;
    } else {
        // Lines without "^C_SMDR", and lines parse rejects, return Done before m_waiting is
        // cleared, so a waiting plan survives them. Any other new line drops it.
        if (!s.contains(QLatin1String("^C_SMDR")))
            return IntakeOutcome::Done;
        p.line = s;
        if (!parse(s, p))
            return IntakeOutcome::Done;
        if (decision.key.isEmpty())
            decision.key = keys::CodRec();
        p.key = decision.key;
        // An earlier attempt, perhaps before a restart, may have written some rows already.
        p.attempted = decision.resumed;
        // A kept decision with matches skips the search. One without matches searches again, and
        // the resumed check in the search stage keeps it an added row.
        if (decision.decided && !decision.matches.isEmpty()) {
            for (const auto& [c9, rowid] : std::as_const(decision.matches))
                p.matches.append({c9, rowid});
            p.planned = true;
        }
    }
    m_waiting.reset();

    intake::Stages stages(m_settings);
    stages.run(p.planned, [&] {
        search(p);
        // A row added by an earlier attempt stays what it was decided to be; a recording found
        // since then is left to be joined by a later call.
        if (decision.decided && decision.resumed && !p.matches.isEmpty())
            callOnlyRow(p);
        // The decision is handed to keep before any write. A non-zero error code throws a
        // StoreError, and decision stays unchanged.
        SmdrDecision decided = decision;
        decided.decided = true;
        decided.matches.clear();
        for (const Match& match : std::as_const(p.matches))
            decided.matches.append({match.C9, match.dayRowId});
        if (const int error = keep ? keep(decided) : 0)
            throw intake::StoreError(intake::journalFailure(error),
                                     qPrintable(QStringLiteral("the decision for the line cannot be kept: ") +
                                                checkedfiles::errorText(error)));
        decision = decided;
    });
    if (p.planned) {
        if (p.appendRow) {
            stages.run(p.recordsDone, [&] { appendRecords(p); });
            stages.run(p.dayDone, [&] { appendDay(p); });
        } else {
            stages.run(p.recordsDone, [&] { completeRecords(p); });
            stages.run(p.dayDone, [&] { completeDay(p); });
        }
        // Set after the write passes, so that a retry of this plan looks for rows already written
        // before appending.
        p.attempted = true;
    }
    closeAll();

    // On failure the plan, with its key and done flags, waits in m_waiting, and Retry asks for the
    // same line again.
    if (!stages.failure.isEmpty()) {
        intake::event(m_ctx, intake::callNotStoredText(m_ctx) + QStringLiteral(" : ") + p.trunk +
                                 QStringLiteral(" (") + p.ext + QStringLiteral(") [") +
                                 intake::failureText(m_ctx, stages.reason) + QLatin1Char(']'));
        m_waiting = p;
        return IntakeOutcome::Retry;
    }
    if (p.trim) {
        // MonitorRows is copied into Storage before PackTable trims Records.
        m_ctx.storage.MonitorRows = m_ctx.state.match.MonitorRows;
        m_ctx.storage.PackTable();
    }
    intake::event(m_ctx, m_ctx.state.MessageText[32] + QStringLiteral(" : ") + p.trunk +
                             QStringLiteral(" (") + p.ext + QLatin1Char(')'));
    return IntakeOutcome::Done;
}
