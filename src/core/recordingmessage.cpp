/*
 * Reads and writes the text hand-off file of one recording. lines() gives the eight fixed fields
 * in order. parse() maps the first eight lines back onto those fields and reads any later prefixed
 * lines into the plan, while write() adds those lines only when the plan is set. write() fills a
 * ".part" file beside the target and renames it over the target in one step.
 */
#include "core/recordingmessage.h"

#include <QFile>
#include <QRegularExpression>

#include <filesystem>

namespace {

const QString kRecordingId = QStringLiteral("RecordingId=");
const QString kCallKey = QStringLiteral("CallKey=");
const QString kNewKey = QStringLiteral("NewKey=");
const QString kTransferredKeys = QStringLiteral("TransferredKeys=");
const QString kMatchedExtension = QStringLiteral("MatchedExtension=");

} // namespace

QStringList RecordingMessage::lines() const {
    // The same order as the fields array in parse(); the two must change together.
    return {date, time, line, length, own, other, audio, type};
}

bool RecordingMessage::read(const QString& path, RecordingMessage& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    // A read error after opening gives false, so a partial file is never parsed.
    if (f.error() != QFileDevice::NoError)
        return false;
    out = parse(bytes);
    return true;
}

bool RecordingMessage::badPlan() const {
    // A message with no id and no key has no plan and is not bad. One with either must hold a full
    // plan, and its id must begin with a valid date and time.
    const bool any = !plan.RecordingId.isEmpty() || !plan.Key.isEmpty();
    return any && (!plan.isSet() || !plan.day().isValid() || !plan.time().isValid());
}

RecordingMessage RecordingMessage::parse(const QByteArray& bytes) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList l = QString::fromUtf8(bytes).split(breaks);
    // A final CR LF leaves one empty entry after splitting, which is dropped.
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    RecordingMessage m;
    QString* const fields[] = {&m.date, &m.time, &m.line, &m.length, &m.own, &m.other, &m.audio, &m.type};
    for (int i = 0; i < 8 && i < l.size(); ++i)
        *fields[i] = l.at(i);
    for (int i = 8; i < l.size(); ++i) {
        const QString& s = l.at(i);
        if (s.startsWith(kRecordingId)) {
            m.plan.RecordingId = s.mid(kRecordingId.size());
        } else if (s.startsWith(kCallKey)) {
            m.plan.Key = s.mid(kCallKey.size());
            // CallKey marks a matched call record and NewKey a new key, just as write() chooses
            // the prefix from Matched.
            m.plan.Matched = true;
        } else if (s.startsWith(kNewKey)) {
            m.plan.Key = s.mid(kNewKey.size());
            m.plan.Matched = false;
        } else if (s.startsWith(kTransferredKeys)) {
            m.plan.TransferredKeys = s.mid(kTransferredKeys.size());
        } else if (s.startsWith(kMatchedExtension)) {
            m.plan.MatchedExtension = s.mid(kMatchedExtension.size());
        }
    }
    // A plan read back from a file is marked as resumed, so the store checks for rows already
    // written before adding any.
    m.plan.Resumed = m.plan.isSet();
    return m;
}

bool RecordingMessage::write(const QString& path) const {
    QStringList l = lines();
    if (plan.isSet()) {
        l << kRecordingId + plan.RecordingId << (plan.Matched ? kCallKey : kNewKey) + plan.Key
          << kTransferredKeys + plan.TransferredKeys << kMatchedExtension + plan.MatchedExtension;
    }
    QByteArray bytes;
    for (const QString& s : std::as_const(l))
        bytes += s.toUtf8() + "\r\n";
    // The temporary file lies beside the target, so the rename stays within one folder.
    const QString part = path + QStringLiteral(".part");
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        f.close();
        QFile::remove(part);
        return false;
    }
    f.close();
    std::error_code ec;
    // std::filesystem::rename replaces an existing target, which QFile::rename does not.
    std::filesystem::rename(QFile::encodeName(part).toStdString(), QFile::encodeName(path).toStdString(), ec);
    if (ec) {
        QFile::remove(part);
        return false;
    }
    return true;
}
