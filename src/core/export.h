#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class AppContext;
class Storage;
namespace db {
class Dataset;
}

// Keeps only the characters '0' to '9' and '_' of a text, in order.
QString Verificanume(const QString& s);
// The suffix of an export name for a call-type code: REC, IN, OUT, INT, or CALL for any other.
QString Get_tipapel(const QString& code);

// The audio of a call-log row: its recording id, the line whose audio store holds it (the trunk
// for a trunk recording, else the extension) and the file extension. A row has audio when both
// the id and the line are there.
struct RowAudio {
    QString id;
    QString line;
    QString ext;
    bool present() const { return !id.isEmpty() && !line.isEmpty(); }
};

// The audio of the current row of a call-log dataset.
RowAudio rowAudio(const db::Dataset& rows);
// The export name of the current row without the folder and without the file extension:
// date_time_extension_number_trunk (digits only) + "_" + the call-type suffix.
QString exportBaseName(const db::Dataset& rows);

// The "Exportă" command without its window: writes the recording of every row of a dataset into
// a folder, processing pending events once per row so that the window stays usable and a second
// click can stop it.
class CallExport {
public:
    explicit CallExport(AppContext& ctx) : m_ctx(ctx) {}

    bool running() const { return m_running; }
    // The command's caption: the stop caption while running, the export caption otherwise.
    QString caption();

    // The click on "Exportă" before a folder is asked for: clears a pending stop request, and
    // while an export runs, requests its stop instead and answers true.
    bool requestStopIfRunning();

    // Writes the recording of every row that has audio, from the first row on, as
    // folder/<export name>. Rows whose audio cannot be written are skipped. Answers the number
    // of files written.
    int run(db::Dataset& rows, const QString& folder);

    // Called when the caption of the command changes and with each progress text (empty: none).
    std::function<void(const QString&)> onCaption;
    std::function<void(const QString&)> onProgress;

private:
    void finish();

    AppContext& m_ctx;
    bool m_running = false;
};

// The "Salvează" command without its file dialog: the dialog's filters, the filter and the folder
// it opens with, and the writing of the chosen file.
class RecordingSave {
public:
    static QStringList nameFilters(); // "*.wav", "*.*"
    // 1 (the "*.wav" filter) for a ".wav" recording, else 2.
    static int filterIndex(const QString& ext);
    // The folder of the last confirmed name; the home folder before one, and after a cancel.
    QString initialFolder() const;
    // The file a chosen name writes: the name followed by the recording's extension, unless the
    // name already ends with that extension.
    static QString targetName(const QString& chosen, const QString& ext);

    // Writes the recording to the chosen name; the path written, or empty.
    QString save(Storage& storage, const RowAudio& audio, const QString& chosen);
    void cancelled() { m_lastFolder.clear(); }

private:
    QString m_lastFolder;
};
