/*
 * Names and writes the recordings of call-log rows. rowAudio and exportBaseName read the current
 * row of a dataset. CallExport walks a dataset from its first row and writes each row's recording
 * through the storage's save_file, while the shared ExportStopRequested flag lets a second click
 * end the walk. RecordingSave remembers the folder of the last confirmed name for the next dialog.
 */
#include "core/export.h"

#include "core/appcontext.h"
#include "core/logging.h"
#include "platform/formats/formats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString Verificanume(const QString& s) {
    QString out;
    out.reserve(s.size());
    // Letters, separators and spaces are dropped, so a text with no digits answers an empty
    // string; for example 12:30:05 becomes 123005.
    for (const QChar c : s)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_'))
            out += c;
    return out;
}

QString Get_tipapel(const QString& code) {
    if (code == QLatin1String("0"))
        return QStringLiteral("REC");
    if (code == QLatin1String("1") || code == QLatin1String("4") || code == QLatin1String("7"))
        return QStringLiteral("IN");
    if (code == QLatin1String("2") || code == QLatin1String("5") || code == QLatin1String("8"))
        return QStringLiteral("OUT");
    if (code == QLatin1String("3") || code == QLatin1String("6") || code == QLatin1String("9"))
        return QStringLiteral("INT");
    // An empty or unlisted code answers CALL.
    return QStringLiteral("CALL");
}

RowAudio rowAudio(const db::Dataset& rows) {
    RowAudio a;
    a.id = rows.text(QStringLiteral("C9"));
    a.line = rows.value(QStringLiteral("C11")).toBool() ? rows.text(QStringLiteral("C5"))
                                                        : rows.text(QStringLiteral("C3"));
    a.ext = rows.text(QStringLiteral("C12"));
    return a;
}

QString exportBaseName(const db::Dataset& rows) {
    const QChar u = QLatin1Char('_');
    // Date and time pass through the shared text formats and the digit filter then strips their
    // separators; the call-type suffix is appended after the filter so its letters stay.
    const QString parties = fmt::dateText(rows.value(QStringLiteral("C1")).toDate()) + u +
                            fmt::timeText(rows.value(QStringLiteral("C2")).toTime()) + u +
                            rows.text(QStringLiteral("C3")) + u + rows.text(QStringLiteral("C4")) + u +
                            rows.text(QStringLiteral("C5"));
    return Verificanume(parties) + u + Get_tipapel(rows.text(QStringLiteral("C10")));
}

// ---------------------------------------------------------------- CallExport

QString CallExport::caption() {
    return m_ctx.GetTranslation(m_running ? QStringLiteral("ID0012") : QStringLiteral("ID0134"));
}

bool CallExport::requestStopIfRunning() {
    // The flag is cleared on every click, so a stop left over from an earlier export cannot end
    // the next one at its first row.
    m_ctx.state.ExportStopRequested = false;
    if (!m_running)
        return false;
    m_ctx.state.ExportStopRequested = true;
    return true;
}

void CallExport::finish() {
    // Every exit of run after it set m_running passes through here, clearing the stop flag,
    // refreshing the caption and blanking the progress text.
    m_running = false;
    m_ctx.state.ExportStopRequested = false;
    if (onCaption)
        onCaption(caption());
    if (onProgress)
        onProgress(QString());
}

int CallExport::run(db::Dataset& rows, const QString& folder) {
    // A run started while another is in progress, which processEvents makes possible, answers 0
    // and leaves the running one alone.
    if (m_running)
        return 0;
    QString base = folder;
    // A folder without a trailing separator gets one, so the base name lands inside it; a trailing
    // '/' is accepted as well.
    if (!base.endsWith(QLatin1Char('/')) && !base.endsWith(QDir::separator()))
        base += QDir::separator();
    m_running = true;
    if (onCaption)
        onCaption(caption());
    int written = 0;
    try {
        rows.first();
    } catch (const std::exception&) {
        qCWarning(lcStorage) << "Cannot start the export to" << base << "-" << currentErrorText();
        finish();
        return 0;
    }
    for (;;) {
        // A stop asked for during the processEvents below is seen on the next pass, so the current
        // row is still written first.
        if (m_ctx.state.ExportStopRequested)
            break;
        if (onProgress)
            onProgress(m_ctx.state.MessageText[10] + QLatin1Char(' ') + QString::number(rows.recNo()) +
                       QLatin1Char('/') + QString::number(rows.recordCount()));
        // The window stays usable: a view change, or a second click that asks for the stop.
        QCoreApplication::processEvents();
        try {
            // A dataset closed meanwhile, or at its end, writes nothing here and the loop ends at
            // the move below.
            if (rows.active() && !rows.eof()) {
                const RowAudio audio = rowAudio(rows);
                if (audio.present() &&
                    m_ctx.storage.save_file(audio.id, audio.line, audio.ext, base + exportBaseName(rows)))
                    ++written;
            }
        } catch (const std::exception&) {
            qCWarning(lcStorage) << "Cannot export the recording of row" << rows.recNo() << "-"
                                 << currentErrorText();
            // this row is skipped
        }
        // Moving on is separate from writing, so a failed write skips just its row while a failed
        // move ends the export with the count so far.
        try {
            if (!rows.active())
                break;
            rows.next();
            if (rows.eof())
                break;
        } catch (const std::exception&) {
            qCWarning(lcStorage) << "The export to" << base << "stopped after" << written << "recordings -"
                                 << currentErrorText();
            break;
        }
    }
    finish();
    return written;
}

// ---------------------------------------------------------------- RecordingSave

QStringList RecordingSave::nameFilters() {
    return {QStringLiteral("*.wav (*.wav)"), QStringLiteral("*.* (*.*)")};
}

int RecordingSave::filterIndex(const QString& ext) {
    // The index is 1-based and follows the order of nameFilters.
    return ext == QLatin1String(".wav") ? 1 : 2;
}

QString RecordingSave::initialFolder() const {
    // The home folder carries a trailing slash, as the remembered folder does.
    return m_lastFolder.isEmpty() ? QDir::homePath() + QLatin1Char('/') : m_lastFolder;
}

QString RecordingSave::targetName(const QString& chosen, const QString& ext) {
    // The comparison ignores case: with ext .wav a name ending in .WAV is kept as it is.
    if (ext.isEmpty() || chosen.endsWith(ext, Qt::CaseInsensitive))
        return chosen;
    return chosen + ext;
}

QString RecordingSave::save(Storage& storage, const RowAudio& audio, const QString& chosen) {
    // The folder is remembered before the checks, so even a save that writes nothing sets the next
    // dialog's folder.
    m_lastFolder = QFileInfo(chosen).absolutePath() + QLatin1Char('/');
    if (!audio.present() || chosen.isEmpty())
        return {};
    const QString target = targetName(chosen, audio.ext);
    // target already ends with the extension, so none is passed to save_file.
    return storage.save_file(audio.id, audio.line, QString(), target) ? target : QString();
}
