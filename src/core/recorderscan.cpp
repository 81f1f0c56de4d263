/*
 * Moves recordings from the recorder folders into Messages, and from there into the store. The
 * timer handler walks slots 1 to 8. In each folder of a model 1 recorder it takes the first file
 * the watch reports ready, and PregatesteMesaj1 turns it into an audio copy plus a message file,
 * then deletes the source. Adaugamesaj later reads such a message, maps its channel key to a line,
 * obtains a plan, writes that plan back into the message and then stores it. m_waiting keeps plans
 * between retries, and items that can never be stored go through setAside into FailedFolder.
 */
#include "core/recorderscan.h"

#include "core/appcontext.h"
#include "core/keys.h"
#include "core/recordingmessage.h"
#include "platform/timers/timers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// These are the intervals given to the timer helpers: idle when nothing is left, busy while a scan
// runs, and waiting when files remain or the dispatcher should run soon.
constexpr int kIdleMs = 30000;
constexpr int kBusyMs = 120000;
constexpr int kWaitingMs = 100;

const QStringList& waveMask() {
    static const QStringList mask{QStringLiteral("*.wav")};
    return mask;
}

// A folder that already ends in '/' or the native separator is kept as is, so appending a file
// name always gives a valid path.
QString withSeparator(const QString& folder) {
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder;
    return folder + QDir::separator();
}

// A name as the events window can show it: control characters become "?".
QString printable(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return out;
}

// The audio copy a message names, as a plain name in Messages; empty when it names none.
QString audioOf(const QString& folder, const RecordingMessage& msg) {
    // Only the name part is kept, so a message naming a path in another folder resolves to that
    // name inside Messages; "." and ".." give an empty result.
    const QString name = QFileInfo(msg.audio).fileName();
    return (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) ? QString()
                                                                                         : folder + name;
}

// Why the file cannot be read, as the system tells it; empty when all of it reads.
QString readFailure(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return f.errorString();
    // Reads the whole file in 64 KiB blocks and discards the data, only to find whether reading
    // fails part way through.
    char block[1 << 16];
    qint64 n = 0;
    while ((n = f.read(block, sizeof block)) > 0) {
    }
    // read() returns -1 on an error and 0 at the end, so only an error gives a text.
    return n < 0 ? f.errorString() : QString();
}

} // namespace

// A relative subfolder name with a trailing separator, appended to MessagesFolder.
const QString RecorderScan::FailedFolder = QStringLiteral("Failed") + QDir::separator();

bool RecorderScan::plainName(const QString& name) {
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

RecorderName RecorderName::parse(const QString& upper) {
    RecorderName n;
    // Skips the leading "B-". At most seven dash-ended fields are taken. The fifth field is not
    // kept, and fields beyond the available dashes stay empty. Whatever follows the last dash
    // taken stays in rest.
    QString rest = upper.mid(2);
    QString F[7];
    for (QString& f : F) {
        const qsizetype dash = rest.indexOf(QLatin1Char('-'));
        if (dash < 0)
            break;
        f = rest.left(dash);
        rest = rest.mid(dash + 1);
    }
    const QString anonymous = QStringLiteral("ANONYMOUS");
    n.F1 = F[0];
    n.F2 = F[1] == anonymous ? QString() : F[1];
    n.F3 = F[2] == anonymous ? QString() : F[2];
    n.F4 = F[3];
    n.F6 = F[5];
    n.F7 = F[6];
    // Example tails: "0A45OUT.WAV" becomes "45OUT.WAV", giving type OUT and 45 seconds; "12IN.WAV"
    // gives INC and 12. A ".WAV" tail without IN or OUT gives INC and 0 seconds, and a tail
    // without ".WAV" keeps the type CALL.
    if (rest.contains(QLatin1String(".WAV"))) {
        if (rest.startsWith(QLatin1String("0A")))
            rest.remove(0, 2);
        QString count;
        if (rest.contains(QLatin1String("OUT.WAV"))) {
            n.type = QStringLiteral("OUT");
            count = rest.left(rest.indexOf(QLatin1String("OUT.WAV")));
        } else {
            n.type = QStringLiteral("INC");
            const qsizetype in = rest.indexOf(QLatin1String("IN.WAV"));
            if (in >= 0)
                count = rest.left(in);
        }
        // A sign left over from an extra dash is no length.
        bool ok = false;
        const int v = count.toInt(&ok);
        n.seconds = ok && v >= 0 ? v : 0;
    }
    return n;
}

RecorderScan::RecorderScan(AppContext& ctx, const IntakeSettings& settings, RecordingStore& store,
                           QTimer* timer, QObject* parent)
    : QObject(parent), TMCautaMes(timer), m_ctx(ctx), m_settings(settings), m_store(store) {
    // The scan makes its own timer only when none is passed in; a passed-in timer keeps the
    // interval its owner set.
    if (!TMCautaMes) {
        TMCautaMes = new QTimer(this);
        TMCautaMes->setObjectName(QStringLiteral("TMCautaMes"));
        TMCautaMes->setInterval(timerInterval(kIdleMs));
    }
    connect(TMCautaMes, &QTimer::timeout, this, &RecorderScan::TMCautaMesTimer);
}

void RecorderScan::TMCautaMesTimer() {
    // The busy interval is set first, so an early return from the scan leaves the timer waiting
    // the busy interval.
    setIntervalRule(*TMCautaMes, kBusyMs);
    bool more = false;
    for (int n = 1; n <= 8; ++n) {
        const QString folder = m_settings.RecorderFolder ? m_settings.RecorderFolder(n) : QString();
        const int model = m_settings.DeviceModel ? m_settings.DeviceModel(n) : 0;
        // A slot is skipped when it has no folder, its model is 0 or less, or its folder is not a
        // directory.
        if (folder.isEmpty() || model <= 0 || !QFileInfo(folder).isDir())
            continue;
        const QString base = withSeparator(folder);
        const QDir dir(base);
        // The names are sorted, so the file chosen is the first ready one by name.
        const QStringList names = dir.entryList(waveMask(), QDir::Files, QDir::Name);
        if (model == 1)
            Watch.keepOnly(base, names);
        if (names.isEmpty())
            continue;
        if (model == 1) {
            QString first;
            for (const QString& name : names) {
                const QString path = base + name;
                if (Watch.handedOver(path)) {
                    QFile::remove(path);
                    continue;
                }
                // ready() is still called for every file after one has been chosen, so each file's
                // quiet period keeps being tracked between scans.
                if (Watch.ready(path) && first.isEmpty())
                    first = path;
            }
            // At most one file per folder is handed off per scan.
            if (!first.isEmpty() && !PregatesteMesaj1(first, QString::number(n)))
                return; // the interval stays at 120 s: the hand-off is tried again then
            // If any .wav file is still left in the folder, the scan runs again after the short
            // waiting interval.
            more = more || !dir.entryList(waveMask(), QDir::Files).isEmpty();
        }
        // This wakes the dispatcher only when its timer rests at the idle interval. It happens for
        // any slot whose folder held files, whatever the model.
        if (TMVerifica && TMVerifica->interval() == timerInterval(kIdleMs))
            setIntervalRule(*TMVerifica, kWaitingMs);
    }
    setIntervalRule(*TMCautaMes, more ? kWaitingMs : kIdleMs);
}

bool RecorderScan::PregatesteMesaj1(const QString& sf, const QString& dv) {
    const QFileInfo source(sf);
    // A file that has vanished counts as done.
    if (!source.isFile())
        return true;
    const QString upper = source.fileName().toUpper();
    // The check ignores case, because upper is upper-cased. A name without the prefix is deleted
    // and never handed off.
    if (!upper.startsWith(QLatin1String("B-"))) {
        QFile::remove(sf);
        Watch.forget(sf);
        return true;
    }
    if (!plainName(source.fileName())) {
        // Line breaks in the name would shift the fields of the hand-off file.
        if (moveToFailed(sf)) {
            Watch.forget(sf);
            intake::event(m_ctx, intake::recorderFileSetAsideText(m_ctx) + QStringLiteral(" : ") +
                                     printable(source.fileName()));
            return true;
        }
        intake::event(m_ctx, intake::recordingNotTakenText(m_ctx) + QStringLiteral(" : ") + printable(sf));
        return false;
    }
    const RecorderName n = RecorderName::parse(upper);

    const QString folder = m_ctx.storage.MessagesFolder;
    const QString key = keys::CodRec();
    // The audio copy and the message file share the slot and the key, as "A<slot>_<key>.wav" and
    // "M<slot>_<key>.msg", so the two pair up.
    const QString audioName = QStringLiteral("A") + dv + QLatin1Char('_') + key + QStringLiteral(".wav");
    const QString audioPath = folder + audioName;
    QDir().mkpath(folder);
    // A leftover with the same name is removed first, because QFile::copy does not overwrite an
    // existing file.
    QFile::remove(audioPath);
    // Size and time are taken before the copy and compared after it, to catch a recorder that kept
    // writing during the copy.
    const qint64 size = source.size();
    const QDateTime modified = source.lastModified();
    const bool copied = QFile::copy(sf, audioPath);
    const QFileInfo after(sf);
    if (!copied || QFileInfo(audioPath).size() != size || after.size() != size ||
        after.lastModified() != modified) {
        QFile::remove(audioPath);
        // A copy that succeeded but no longer matches restarts the watch on the source and returns
        // true, so the scan goes on and the file is taken again once it settles.
        if (copied) {
            // The recorder was still writing after all: wait until it has finished.
            Watch.forget(sf);
            return true;
        }
        intake::event(m_ctx, intake::recordingNotTakenText(m_ctx) + QStringLiteral(" : ") + sf);
        // A file that cannot be read holds the scan back until it is mended: which one and why is
        // told once, not at every try.
        const QString reason = readFailure(sf);
        if (!reason.isEmpty() && sf != m_unreadable)
            intake::event(m_ctx, intake::recorderFileUnreadableText(m_ctx) + QStringLiteral(" : ") +
                                     QDir::toNativeSeparators(sf) + QStringLiteral(" (") + reason +
                                     QLatin1Char(')'));
        // Only an unreadable file is remembered, so its reason is reported again only after
        // another file has been reported in between.
        m_unreadable = reason.isEmpty() ? QString() : sf;
        return false;
    }
    m_unreadable.clear();

    RecordingMessage m;
    // F6 is read by position: the day at 0 and 1, the month at 3 and 4, the year at 6 to 9. The
    // result is written as year-month-day. F7 gives hours, minutes and seconds at positions 0, 3
    // and 6.
    m.date = n.F6.mid(6, 4) + QLatin1Char('-') + n.F6.mid(3, 2) + QLatin1Char('-') + n.F6.mid(0, 2);
    m.time = n.F7.mid(0, 2) + QLatin1Char(':') + n.F7.mid(3, 2) + QLatin1Char(':') + n.F7.mid(6, 2);
    // Slot plus F1 plus F4 is the channel key that Adaugamesaj looks up in ChannelKeys.
    m.line = dv + n.F1 + n.F4;
    m.length = keys::DurataRec(n.seconds);
    const bool incoming = n.type == QLatin1String("INC");
    // For an incoming call the own party is F3 and the other party F2; for OUT the two are
    // swapped.
    m.own = incoming ? n.F3 : n.F2;
    m.other = incoming ? n.F2 : n.F3;
    m.audio = audioName;
    m.type = n.type;
    QStringList& scratch = m_ctx.state.RecordingMessageLines;
    // The lines are held in shared state only while the write runs, then cleared.
    scratch = m.lines();
    const bool written =
        m.write(folder + QStringLiteral("M") + dv + QLatin1Char('_') + key + QStringLiteral(".msg"));
    scratch.clear();
    // On a failed write, the audio copy is removed and the source is kept. The false result makes
    // the scan stop at the busy interval.
    if (!written) {
        QFile::remove(audioPath);
        intake::event(m_ctx, intake::recordingNotTakenText(m_ctx) + QStringLiteral(" : ") + sf);
        return false;
    }

    // A source that cannot be deleted is marked as handed over, so later scans only try to delete
    // it and do not copy it again.
    if (QFile::remove(sf))
        Watch.forget(sf);
    else
        Watch.markHandedOver(sf);
    return true;
}

IntakeOutcome RecorderScan::Adaugamesaj(const QString& mn) {
    const QString folder = m_ctx.storage.MessagesFolder;
    const QString path = folder + mn;
    // A message that no longer exists is finished, and any plan kept for it is dropped.
    if (!QFileInfo(path).isFile()) {
        m_waiting.remove(mn);
        return IntakeOutcome::Done;
    }
    RecordingMessage msg;
    if (!RecordingMessage::read(path, msg)) {
        intake::event(m_ctx, intake::recordingNotStoredText(m_ctx) + QStringLiteral(" : ") + mn);
        return IntakeOutcome::Retry;
    }
    // A decision that names no valid day can never be stored: no path is built from it.
    if (msg.badPlan())
        return setAside(mn) ? IntakeOutcome::Done : IntakeOutcome::Retry;

    // The recorder channel names the recorded line: "E" an extension, "T" a trunk.
    QString line = msg.line;
    QString kind = QStringLiteral("T");
    const LineLists& lists = m_ctx.state.lines;
    if (!line.isEmpty()) {
        qsizetype i = 0;
        while (i < lists.ChannelKeys.size() &&
               lists.ChannelKeys.at(i).compare(line, Qt::CaseInsensitive) != 0)
            ++i;
        if (i < lists.ChannelKeys.size() && i < lists.ChannelLines.size() &&
            !lists.ChannelLines.at(i).isEmpty()) {
            kind = lists.ChannelLines.at(i).left(1);
            line = lists.ChannelLines.at(i).mid(1);
        }
    }
    // Only a plain name in Messages: the message cannot point the store at other files.
    const QString audio = audioOf(folder, msg);

    // MonitoredLines is a '|'-separated string, so "|E105|" must occur in it. An unmonitored line,
    // or a recording shorter than MinRecordingTime, is not stored but still ends as Done, and its
    // audio copy is removed.
    if (!lists.MonitoredLines.contains(QLatin1Char('|') + kind + line + QLatin1Char('|'))) {
        intake::event(m_ctx, m_ctx.state.MessageText[31] + QStringLiteral(" : ") + line);
    } else if (intake::durationSeconds(msg.length).value_or(0) >=
               intake::secondsOf(m_ctx.state.match.MinRecordingTime)) {
        // A plan kept from an earlier retry wins over the one in the file.
        RecordingPlan plan = m_waiting.value(mn, msg.plan);
        if (!plan.isSet()) {
            // What the store decides is written into the message before any row is, so a retry,
            // also after a restart, writes the same rows.
            intake::Stages stages(m_settings);
            bool planned = false;
            stages.run(planned, [&] {
                plan = m_store.prepare(msg.date, msg.time, line, msg.length, msg.other, msg.type, kind);
            });
            if (!planned) {
                intake::event(m_ctx, intake::recordingNotStoredText(m_ctx) + QStringLiteral(" : ") + line +
                                         QStringLiteral(" [") + intake::failureText(m_ctx, stages.reason) +
                                         QLatin1Char(']'));
                return IntakeOutcome::Retry;
            }
            // The decided plan is written over the message before storage, so a restart reads the
            // same keys and id.
            RecordingMessage decided = msg;
            decided.plan = plan;
            if (!decided.write(path)) {
                intake::event(m_ctx, intake::recordingNotStoredText(m_ctx) + QStringLiteral(" : ") + line +
                                         QStringLiteral(" [") + path + QLatin1Char(']'));
                return IntakeOutcome::Retry;
            }
        }
        if (m_store.SalvareInregistrare(msg.date, msg.time, line, msg.length, msg.other, msg.type, audio,
                                        msg.own, kind, plan) == IntakeOutcome::Retry) {
            // The plan, with whatever stages SalvareInregistrare has marked done, is kept so the
            // next try repeats only the unfinished ones.
            m_waiting.insert(mn, plan);
            return IntakeOutcome::Retry;
        }
    }
    m_waiting.remove(mn);
    if (!audio.isEmpty())
        QFile::remove(audio);
    return IntakeOutcome::Done;
}

bool RecorderScan::moveToFailed(const QString& path) {
    const QString folder = m_ctx.storage.MessagesFolder + FailedFolder;
    if (!QDir().mkpath(folder))
        return false;
    const QFileInfo fi(path);
    QString target = folder + fi.fileName();
    // A taken name gets a counter, so "x.wav" becomes "x_1.wav", then "x_2.wav". completeBaseName
    // keeps any inner dots.
    for (int i = 1; QFileInfo::exists(target); ++i)
        target = folder + fi.completeBaseName() + QLatin1Char('_') + QString::number(i) +
                 (fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix());
    return QFile::rename(path, target);
}

bool RecorderScan::setAside(const QString& mn) {
    const QString folder = m_ctx.storage.MessagesFolder;
    RecordingMessage msg;
    // The audio name is read before the move, while the message still lies at its path in
    // Messages.
    const QString audio = RecordingMessage::read(folder + mn, msg) ? audioOf(folder, msg) : QString();
    if (!moveToFailed(folder + mn))
        return false;
    // An audio copy that cannot follow stays in Messages; nothing is deleted.
    if (!audio.isEmpty() && QFileInfo(audio).isFile())
        moveToFailed(audio);
    m_waiting.remove(mn);
    intake::event(m_ctx, intake::recordingSetAsideText(m_ctx) + QStringLiteral(" : ") + mn);
    return true;
}
