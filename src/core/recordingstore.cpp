/*
 * Stores one recording into the call tables and its audio store. prepare() chooses the key.
 * cautaapel searches the day log for the nearest call record that has no recording yet and matches
 * the type and line within the search window; if none is found, a new key is made. The recording
 * id carries the day. SalvareInregistrare runs the stages in order: Records, then the day table,
 * then the audio. Each stage either completes the matched rows or appends new ones, and each is
 * guarded by a done flag in the plan, so a retry repeats only what failed. Resumed plans check for
 * existing rows before appending.
 */
#include "core/recordingstore.h"

#include "core/appcontext.h"
#include "core/callrow.h"
#include "core/keys.h"
#include "core/smdrintake.h"
#include "core/storage.h"
#include "platform/formats/formats.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

const QString kRecords = QStringLiteral("Records");

// What the type of a recording searches and writes.
struct TypeInfo {
    QStringList searched; // call-type codes of the call records it may complete
    int label = -1;       // MessageText slot; -1: label and codes are not written
    QString completedCode;
    QString newCode;
};

TypeInfo typeInfo(const QString& type) {
    // INC searches call type "1" and writes "7" when completing a record or "4" for a new one.
    // CALL searches all three types and writes "0". An unknown type searches all three but writes
    // no label or code.
    if (type == QLatin1String("INC"))
        return {{QStringLiteral("1")}, 8, QStringLiteral("7"), QStringLiteral("4")};
    if (type == QLatin1String("OUT"))
        return {{QStringLiteral("2")}, 7, QStringLiteral("8"), QStringLiteral("5")};
    if (type == QLatin1String("INT"))
        return {{QStringLiteral("3")}, 9, QStringLiteral("9"), QStringLiteral("6")};
    const QStringList any{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    if (type == QLatin1String("CALL"))
        return {any, 10, QStringLiteral("0"), QStringLiteral("0")};
    return {any, -1, {}, {}};
}

// p3 is the line, p4 the length, p5 the other party, p6 the type, p8 the own party and p9 the
// kind, "T" for a trunk.
CallRow newEntry(const QString& p3, const QString& p4, const QString& p5, const QString& p6,
                 const QString& p8, const QString& p9, const RecordingPlan& plan, const QString& label) {
    const bool trunkLine = p9 == QLatin1String("T");
    const TypeInfo type = typeInfo(p6);
    CallRow row;
    row.C1 = plan.day();
    row.C2 = plan.time();
    // An extension goes to C3 and a trunk to C5; an empty C3 falls back to the own party.
    row.C3 = trunkLine ? QString() : p3;
    if (row.C3.isEmpty())
        row.C3 = p8;
    row.C4 = p5;
    row.C5 = trunkLine ? p3 : QString();
    row.C7 = p4;
    row.C8 = label;
    row.C9 = plan.RecordingId;
    row.C10 = type.newCode;
    row.C11 = trunkLine;
    row.C12 = QStringLiteral(".wav");
    row.CNP = plan.Key;
    return row;
}

QDate dayOf(const QString& p1) {
    // A date that cannot be parsed falls back to today.
    return fmt::parseDate(p1).value_or(QDate::currentDate());
}

QTime timeOfText(const QString& p2) {
    const QTime now = QTime::currentTime();
    // The fallback current time is cut to whole seconds.
    return fmt::parseTime(p2).value_or(QTime(now.hour(), now.minute(), now.second()));
}

} // namespace

QDate RecordingPlan::day() const {
    // The first eight characters of the id are read as yyyyMMdd. Characters that do not form a
    // date give an invalid QDate, which badPlan() checks.
    return QDate::fromString(RecordingId.left(8), QStringLiteral("yyyyMMdd"));
}

QTime RecordingPlan::time() const {
    return QTime::fromString(RecordingId.mid(8, 6), QStringLiteral("hhmmss"));
}

QString RecordingStore::cautaapel(const QString& p1, const QString& p2, const QString& p3, const QString& p4,
                                  const QString& p5, const QString& p6, const QString& p7) {
    Storage& st = m_ctx.storage;
    MainState& state = m_ctx.state;
    const MatchSettings& m = state.match;
    // The shared outputs are cleared first, so a search that finds nothing leaves them empty.
    state.TransferredKeys.clear();
    state.MatchedExtension.clear();
    int best = intake::kLastSecond;
    QString bestKey;
    int talk = 0;
    int start = 0;
    int end = 0;
    QString number, trunk;

    st.QrCauta.close();
    const QDate D = dayOf(p1);
    const int T0 = intake::secondsOf(timeOfText(p2));
    const qint64 L = intake::durationSeconds(p4).value_or(0);
    const int plus = intake::secondsOf(m.SearchWindowPlus);
    const int minus = intake::secondsOf(m.SearchWindowMinus);
    // Rows up to T0 plus the forward window are fetched, clamped to the end of the day.
    const int hi = intake::clampDay(T0 + plus);

    const QString path = callrow::dayLogPath(st, D);
    const QString table = Storage::dayLogName(D);
    if (!QFileInfo(path).isFile())
        return {};
    st.pointDatabase(st.ABSDatabaseLog3, path);
    if (!st.ABSDatabaseLog3.tableExists(table)) {
        st.ABSDatabaseLog3.close();
        return {};
    }

    const TypeInfo type = typeInfo(p5);
    QStringList codes;
    // ?1 is the upper time and ?2 the line; the codes follow from ?3. For CALL this gives
    // "(c10=?3) or (c10=?4) or (c10=?5)".
    QVariantList params{intake::timeOf(hi), p3};
    for (const QString& code : type.searched) {
        params << code;
        codes << QStringLiteral("(c10=?%1)").arg(params.size());
    }
    // An extension is compared with C3 and a trunk with C5. Only rows with an empty C9, which have
    // no recording yet, qualify.
    const QString line = p6 == QLatin1String("E") ? QStringLiteral("C3") : QStringLiteral("C5");
    st.QrCauta.setSql(
        QStringLiteral("Select * From %1\r\nWhere (C2<=?1) and (%2) and (C9 is NULL) and (%3=?2)"
                       "\r\nOrder by C2 DESC LIMIT 30")
            .arg(db::quoteIdent(table), codes.join(QStringLiteral(" or ")), line),
        params);
    st.QrCauta.open();
    for (st.QrCauta.first(); !st.QrCauta.eof(); st.QrCauta.next()) {
        const CallRow row = CallRow::readFrom(st.QrCauta);
        const int S = intake::secondsOf(row.C2);
        const int distance = S <= T0 ? T0 - S : S - T0;
        // A row before T0 is held to plus and a row after T0 to minus. Example: T0 36000, plus 60,
        // minus 30; a row at 35950 (distance 50) passes, and a row at 36040 (distance 40) is
        // skipped. The strict less-than keeps the first of equally near rows in descending time
        // order.
        if (distance > (S <= T0 ? plus : minus) || distance >= best)
            continue;
        if (m.CheckDigits && SmdrIntake::VerificaNrTel(p7, row.C4) > m.DigitsError)
            continue;
        best = distance;
        bestKey = row.CNP;
        // With MultipleRecords, the matched row gives its talk time and a window for transfer
        // legs. The window starts the minus slice before the row, and its end adds the recording
        // length and both slices to that start.
        if (m.MultipleRecords) {
            talk = intake::durationSeconds(row.C6).value_or(0);
            start = intake::clampDay(S - intake::secondsOf(m.SearchWindowMinusDoubleSlice));
            end = intake::clampDay(start + L + intake::secondsOf(m.SearchWindowPlusDoubleSlice) +
                                   intake::secondsOf(m.SearchWindowMinusDoubleSlice));
            number = row.C4;
            trunk = row.C5;
            state.MatchedExtension = row.C3;
        }
    }
    st.QrCauta.close();

    // The other legs of a transferred call share the recording when it outlasts the matched leg.
    if (!bestKey.isEmpty() && m.MultipleRecords && L > talk && !number.isEmpty() && !trunk.isEmpty()) {
        st.QrCautaEx.close();
        st.QrCautaEx.setSql(QStringLiteral("Select * From %1\r\nWhere (C2>=?1) and (C2<=?2) and (C4=?3) and "
                                           "(C5=?4)\r\nOrder by C2 DESC LIMIT 30")
                                .arg(db::quoteIdent(table)),
                            {intake::timeOf(start), intake::timeOf(end), number, trunk});
        st.QrCautaEx.open();
        for (st.QrCautaEx.first(); !st.QrCautaEx.eof(); st.QrCautaEx.next()) {
            const CallRow leg = CallRow::readFrom(st.QrCautaEx);
            const int legTalk = intake::durationSeconds(leg.C6).value_or(0);
            // A leg joins when it is shorter than the recording, is not the matched row, has a
            // code other than "0" and is not already marked with '*'. Each key ends with '#'.
            if (L > legTalk && leg.CNP != bestKey && leg.C10 != QLatin1String("0") &&
                !leg.C8.contains(QLatin1Char('*')))
                state.TransferredKeys += leg.CNP + QLatin1Char('#');
        }
        st.QrCautaEx.close();
    }
    st.ABSDatabaseLog3.close();
    return bestKey;
}

RecordingPlan RecordingStore::prepare(const QString& p1, const QString& p2, const QString& p3,
                                      const QString& p4, const QString& p5, const QString& p6,
                                      const QString& p9) {
    RecordingPlan plan;
    // The arguments are reordered: the type goes to cautaapel's p5, the kind to p6 and the other
    // party to p7.
    plan.Key = cautaapel(p1, p2, p3, p4, p6, p9, p5);
    plan.Matched = !plan.Key.isEmpty();
    if (plan.Matched) {
        plan.TransferredKeys = m_ctx.state.TransferredKeys;
        plan.MatchedExtension = m_ctx.state.MatchedExtension;
    } else {
        plan.Key = keys::CodRec();
    }
    // The id carries the day of the audio store, so both come from the same date.
    plan.RecordingId = keys::CodMesaj(dayOf(p1), timeOfText(p2));
    return plan;
}

void RecordingStore::packTest(RecordingPlan& plan) {
    // Packing is requested when Records holds more than 1.5 times MonitorRows rows; MonitorRows
    // 200 gives a limit of 300.
    const int limit = int(std::nearbyint(1.5 * m_ctx.state.match.MonitorRows));
    if (callrow::rowCount(m_ctx.storage.ABSDatabase1, kRecords) > limit)
        plan.Pack = true;
}

// The call record and the further legs of a transferred call, in one table filtered by key.
void RecordingStore::completeIn(db::Table& table, const Inputs& in, const RecordingPlan& plan) {
    const bool trunkLine = in.p9 == QLatin1String("T");
    const TypeInfo type = typeInfo(in.p6);
    const auto openKey = [&](const QString& key) {
        table.close();
        table.setFilter(QStringLiteral("CNP=?1"), {key});
        table.setFiltered(true);
        table.open();
        table.first();
        return !table.eof();
    };
    // "k1#k2#" splits into k1, k2 and an empty entry; the loop stops before that last entry.
    const QStringList legs = plan.TransferredKeys.split(QLatin1Char('#'));
    for (int i = 0; i + 1 < legs.size(); ++i) {
        const QString key = legs.at(i).trimmed();
        callrow::TableReset reset{table};
        // A leg that already carries this recording was marked by an earlier attempt.
        if (key.isEmpty() || !openKey(key) || table.text(QStringLiteral("C9")) == plan.RecordingId)
            continue;
        table.edit();
        const QString c3 = table.text(QStringLiteral("C3"));
        // On a trunk, the matched extension is appended to the leg's C3 in parentheses; on an
        // extension, the recorded extension is appended instead. Nothing is appended when the two
        // are already equal.
        if (trunkLine) {
            if (!plan.MatchedExtension.isEmpty() && plan.MatchedExtension != c3)
                table.setValue(QStringLiteral("C3"),
                               c3 + QStringLiteral(" (") + plan.MatchedExtension + QLatin1Char(')'));
        } else if (c3 != in.p3) {
            table.setValue(QStringLiteral("C3"), c3 + QStringLiteral(" (") + in.p3 + QLatin1Char(')'));
        }
        table.setValue(QStringLiteral("C7"), in.p4);
        // The "* " prefix marks the leg as sharing the recording, and cautaapel then leaves such
        // legs out.
        table.setValue(QStringLiteral("C8"), QStringLiteral("* ") + table.text(QStringLiteral("C8")));
        table.setValue(QStringLiteral("C9"), plan.RecordingId);
        table.setValue(QStringLiteral("C11"), trunkLine);
        table.setValue(QStringLiteral("C12"), QStringLiteral(".wav"));
        table.post();
    }

    callrow::TableReset reset{table};
    if (!openKey(plan.Key))
        return; // no longer there (Records is trimmed)
    table.edit();
    if (!trunkLine)
        table.setValue(QStringLiteral("C3"), in.p3);
    if (table.text(QStringLiteral("C3")).isEmpty())
        table.setValue(QStringLiteral("C3"), in.p8);
    if (table.text(QStringLiteral("C4")).isEmpty())
        table.setValue(QStringLiteral("C4"), in.p5);
    if (trunkLine)
        table.setValue(QStringLiteral("C5"), in.p3);
    table.setValue(QStringLiteral("C7"), in.p4);
    // The label and the completed code are written only for the four known types.
    if (type.label >= 0) {
        table.setValue(QStringLiteral("C8"), m_ctx.state.MessageText[type.label]);
        table.setValue(QStringLiteral("C10"), type.completedCode);
    }
    table.setValue(QStringLiteral("C9"), plan.RecordingId);
    table.setValue(QStringLiteral("C11"), trunkLine);
    table.setValue(QStringLiteral("C12"), QStringLiteral(".wav"));
    table.post();
}

void RecordingStore::completeRecords(const Inputs& in, RecordingPlan& plan) {
    m_settings.applyBusyTimeout(m_ctx.storage.ABSDatabase1);
    completeIn(m_ctx.storage.Tabel2, in, plan);
    packTest(plan);
    intake::refreshMonitor(m_ctx, m_settings);
}

void RecordingStore::completeDay(const Inputs& in, RecordingPlan& plan) {
    Storage& st = m_ctx.storage;
    const QDate day = plan.day();
    const QString path = callrow::dayLogPath(st, day);
    // A folder that cannot be created is reported as a CantOpen database error.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw db::DbError(db::DbError::CantOpen,
                          QStringLiteral("cannot create folder %1").arg(QFileInfo(path).absolutePath()));
    callrow::TableReset reset{st.Tabel1};
    // When the day table cannot be opened for reading, nothing is completed in it.
    if (st.pointReader(st.Tabel1, st.ABSDatabaseLog1, path, Storage::dayLogName(day))) {
        m_settings.applyBusyTimeout(st.ABSDatabaseLog1);
        completeIn(st.Tabel1, in, plan);
    }
    st.Tabel1.close();
    st.ABSDatabaseLog1.close();
}

void RecordingStore::appendRecords(const Inputs& in, RecordingPlan& plan) {
    Storage& st = m_ctx.storage;
    m_settings.applyBusyTimeout(st.ABSDatabase1);
    // A fresh plan always appends. A resumed plan appends only when the key is missing, so a retry
    // after a successful post writes no second row.
    if (!plan.Resumed || !callrow::hasKey(st.ABSDatabase1, kRecords, plan.Key)) {
        const TypeInfo type = typeInfo(in.p6);
        CallRow row = newEntry(in.p3, in.p4, in.p5, in.p6, in.p8, in.p9, plan,
                               type.label >= 0 ? m_ctx.state.MessageText[type.label] : QString());
        // While this row waited for Records, a call record may have completed it in the day
        // table: Records then gets the row as the day table holds it.
        if (plan.Resumed)
            row = callrow::dayRow(m_ctx.storage, plan.day(), plan.Key).value_or(row);
        callrow::TableReset reset{st.Tabel2};
        st.Tabel2.close();
        // The filter is cleared so that the append is not limited by the key filter an earlier
        // stage may have set.
        st.Tabel2.setFiltered(false);
        st.Tabel2.open();
        st.Tabel2.append();
        row.writeTo(st.Tabel2);
        st.Tabel2.post();
    }
    packTest(plan);
    intake::refreshMonitor(m_ctx, m_settings);
}

void RecordingStore::appendDay(const Inputs& in, const RecordingPlan& plan) {
    Storage& st = m_ctx.storage;
    const QDate day = plan.day();
    const QString table = Storage::dayLogName(day);
    callrow::TableReset reset{st.Tabel1};
    st.pointWriter(st.Tabel1, st.ABSDatabaseLog1, callrow::dayLogPath(st, day), table);
    m_settings.applyBusyTimeout(st.ABSDatabaseLog1);
    if (!plan.Resumed || !callrow::hasKey(st.ABSDatabaseLog1, table, plan.Key)) {
        const TypeInfo type = typeInfo(in.p6);
        st.Tabel1.append();
        newEntry(in.p3, in.p4, in.p5, in.p6, in.p8, in.p9, plan,
                 type.label >= 0 ? m_ctx.state.MessageText[type.label] : QString())
            .writeTo(st.Tabel1);
        st.Tabel1.post();
    }
    st.Tabel1.close();
    st.ABSDatabaseLog1.close();
}

void RecordingStore::storeAudio(const Inputs& in, const RecordingPlan& plan) {
    Storage& st = m_ctx.storage;
    const QDate day = plan.day();
    const QString table = Storage::audioStoreName(day);
    callrow::TableReset reset{st.Tabel3};
    st.pointWriter(st.Tabel3, st.ABSDatabaseLog1, callrow::audioStorePath(st, day, in.p3), table);
    m_settings.applyBusyTimeout(st.ABSDatabaseLog1);
    // Only a resumed plan checks whether the id is already stored; a fresh plan always appends.
    const bool stored =
        plan.Resumed &&
        st.ABSDatabaseLog1
                .scalar(QStringLiteral("Select count(*) From %1 Where C0=?1").arg(db::quoteIdent(table)),
                        {plan.RecordingId})
                .toInt() > 0;
    if (!stored) {
        st.Tabel3.append();
        st.Tabel3.setValue(QStringLiteral("C0"), plan.RecordingId);
        // The audio is loaded only when the copy exists; otherwise the row holds just the id.
        if (QFileInfo(in.p7).isFile())
            st.Tabel3.loadBlobFromFile(QStringLiteral("C1"), in.p7);
        st.Tabel3.post();
    }
    st.Tabel3.close();
    st.ABSDatabaseLog1.close();
}

IntakeOutcome RecordingStore::SalvareInregistrare(const QString& p1, const QString& p2, const QString& p3,
                                                  const QString& p4, const QString& p5, const QString& p6,
                                                  const QString& p7, const QString& p8, const QString& p9,
                                                  RecordingPlan& plan) {
    const Inputs in{p1, p2, p3, p4, p5, p6, p7, p8, p9};
    intake::Stages stages(m_settings);
    // A plan that is already set starts with planned true. Each later stage receives its own done
    // flag from the plan.
    bool planned = plan.isSet();
    stages.run(planned, [&] { plan = prepare(p1, p2, p3, p4, p5, p6, p9); });
    if (planned) {
        if (plan.Matched) {
            stages.run(plan.RecordsDone, [&] { completeRecords(in, plan); });
            stages.run(plan.DayDone, [&] { completeDay(in, plan); });
        } else {
            stages.run(plan.RecordsDone, [&] { appendRecords(in, plan); });
            stages.run(plan.DayDone, [&] { appendDay(in, plan); });
        }
        stages.run(plan.AudioDone, [&] { storeAudio(in, plan); });
    }
    Storage& st = m_ctx.storage;
    // Queries and log databases are closed whatever happened, so the next attempt opens them
    // fresh.
    st.QrCauta.close();
    st.QrCautaEx.close();
    st.ABSDatabaseLog1.close();
    st.ABSDatabaseLog3.close();

    if (!stages.failure.isEmpty()) {
        // A failure after planning marks the plan as resumed, so the retry checks for rows already
        // written.
        plan.Resumed = planned;
        intake::event(m_ctx, intake::recordingNotStoredText(m_ctx) + QStringLiteral(" : ") + p3 +
                                 QStringLiteral(" [") + intake::failureText(m_ctx, stages.reason) +
                                 QLatin1Char(']'));
        return IntakeOutcome::Retry;
    }
    // Packing runs only after every stage has succeeded.
    if (plan.Pack) {
        st.MonitorRows = m_ctx.state.match.MonitorRows;
        st.PackTable();
    }
    intake::event(m_ctx, m_ctx.state.MessageText[30] + QStringLiteral(" : ") + p3);
    return IntakeOutcome::Done;
}
