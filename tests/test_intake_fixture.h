#pragma once

// A program folder with the shipped main database, table Records, recorded lines and the whole
// intake (dispatcher, SMDR intake, recorder scan, recording store) as the main window wires it.

#include "support.h"

#include "core/appcontext.h"
#include "core/callrow.h"
#include "core/intake.h"
#include "core/keys.h"
#include "core/recorderscan.h"
#include "core/recordingstore.h"
#include "core/smdrintake.h"
#include "core/storage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <optional>

namespace fixture {

struct Line {
    QString number;
    bool trunk;
    int device;
    int slot;
};

// One row of a table read back through a connection of its own, by column name.
using Row = QVariantMap;

// A column of a row as text.
inline QString text(const Row& r, const char* column) {
    return r.value(QString::fromLatin1(column)).toString();
}

// The times (C2) of rows, in order.
inline QStringList times(const QList<Row>& rows) {
    QStringList out;
    for (const Row& r : rows)
        out << text(r, "C2");
    out.sort();
    return out;
}

// The rows of a table in the given order (as created by default); none when the file or the table
// is missing.
inline QList<Row> readRows(const QString& path, const QString& table,
                           const QString& order = QStringLiteral("rowid")) {
    QList<Row> out;
    if (!QFileInfo(path).isFile())
        return out;
    db::Database d;
    d.setFileName(path);
    d.open();
    if (!d.tableExists(table))
        return out;
    QStringList cols;
    const auto rows =
        d.select(QStringLiteral("select * from %1 order by %2").arg(db::quoteIdent(table), order), {}, &cols);
    for (const QVariantList& r : rows) {
        Row m;
        for (int i = 0; i < cols.size(); ++i)
            m.insert(cols.at(i), r.at(i));
        out.append(m);
    }
    return out;
}

// 8 kHz 16-bit mono PCM with a complete RIFF header.
inline QByteArray wave(int seconds, char fill = 7) {
    const QByteArray samples(seconds * 16000, fill);
    QByteArray h("RIFF");
    char raw[4];
    const auto put32 = [&](quint32 v) {
        qToLittleEndian(v, raw);
        h.append(raw, 4);
    };
    const auto put16 = [&](quint16 v) {
        qToLittleEndian(v, raw);
        h.append(raw, 2);
    };
    put32(36 + quint32(samples.size()));
    h.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    h.append("data");
    put32(quint32(samples.size()));
    return h + samples;
}

// Writes the bytes as the whole file, its folder made first; false, with the reason shown, when
// that failed.
[[nodiscard]] inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush())
        return true;
    qWarning("cannot write %s: %s", qPrintable(path), qPrintable(f.errorString()));
    return false;
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "^C_SMDR" line with the fields the intake reads.
inline QString smdr(const QString& date, const QString& time, const QString& f3, const QString& f4,
                    const QString& talk, const QString& direction, const QString& trunk) {
    return QStringLiteral("^C_SMDR|1@|%1|2@|%2|3@|%3|4@|%4|5@|%5|6@||7@||8@||9@||10@||11@|%6|12@|%7|13@|x")
        .arg(date, time, f3, f4, talk, direction, trunk);
}

class Intake {
public:
    explicit Intake(const QList<Line>& lines = {{QStringLiteral("101"), false, 1, 1},
                                                {QStringLiteral("102"), false, 1, 2},
                                                {QStringLiteral("5"), true, 1, 3},
                                                {QStringLiteral("0721"), true, 2, 1}}) {
        dir.emplace();
        app = QDir::toNativeSeparators(support::makeWritableProgramFolder(dir->path()));
        for (const char* sub : {"Records", "Messages", "Temp", "Rec1", "Rec2"})
            QDir().mkpath(app + QString::fromLatin1(sub));
        ctx = std::make_unique<AppContext>(app);
        Storage& st = ctx->storage;
        st.ABSDatabase1.open();
        db::createTable(st.ABSDatabase1, QStringLiteral("Records"), Storage::callLogFields());
        Storage::createCallIndexes(st.ABSDatabase1, QStringLiteral("Records"));
        db::createTable(st.ABSDatabase1, QStringLiteral("Lines"), Storage::linesFields());
        for (const Line& l : lines) {
            st.ABSDatabase1.exec(
                QStringLiteral(
                    "insert into \"Lines\" (C0, C1, C2, C3, C4, CNP) values (?1, ?2, ?3, ?4, ?5, ?6)"),
                {QStringLiteral("line ") + l.number, l.number, l.device, l.slot, l.trunk, keys::CodRec()});
        }
        // Device 1 is a recorder with device id 1A and channels B1.., device 2 has 2B and C1...
        for (int k = 1; k <= 3; ++k) {
            ctx->params.SetParam_String(QStringLiteral("Device1 IDDevice%1").arg(k), QStringLiteral("1A"));
            ctx->params.SetParam_String(QStringLiteral("Device1 IDChannel%1").arg(k),
                                        QStringLiteral("B%1").arg(k));
            ctx->params.SetParam_String(QStringLiteral("Device2 IDDevice%1").arg(k), QStringLiteral("2B"));
            ctx->params.SetParam_String(QStringLiteral("Device2 IDChannel%1").arg(k),
                                        QStringLiteral("C%1").arg(k));
        }
        wire();
    }

    // The intake of a program folder that an earlier fixture made, as a new run finds it.
    explicit Intake(const QString& existing) : app(existing) {
        ctx = std::make_unique<AppContext>(app);
        ctx->storage.ABSDatabase1.open();
        wire();
    }

    void wire() {
        Storage& st = ctx->storage;
        ctx->state.lines.build(st.QrCasute, ctx->params);
        st.Traducere.setTableName(QStringLiteral("Translate"));
        st.Traducere.open();
        ctx->tr.LanguageIndex = 1;
        for (int i = 0; i < 30; ++i)
            ctx->state.MessageText[i] =
                ctx->GetTranslation(QStringLiteral("ID%1").arg(129 + i, 4, 10, QLatin1Char('0')));
        for (int i = 30; i < 34; ++i)
            ctx->state.MessageText[i] =
                ctx->GetTranslation(QStringLiteral("ID%1").arg(150 + i, 4, 10, QLatin1Char('0')));
        ctx->Evenimente = [this](const QString& t) { events << t; };

        settings.LogOutgoing = [this] { return logOutgoing; };
        settings.LogIncoming = [this] { return logIncoming; };
        settings.LogInternal = [this] { return logInternal; };
        settings.DeviceModel = [this](int n) { return models[n]; };
        settings.RecorderFolder = [this](int n) { return folders[n]; };
        settings.MonitorViewOn = [this] { return monitorOn; };
        settings.RefreshGrid = [this] { ++refreshes; };
        folders[1] = app + QStringLiteral("Rec1") + QDir::separator();
        models[1] = 1;
        folders[2] = app + QStringLiteral("Rec2") + QDir::separator();

        pending.open(messages());
        smdr = std::make_unique<SmdrIntake>(*ctx, settings);
        store = std::make_unique<RecordingStore>(*ctx, settings);
        scan = std::make_unique<RecorderScan>(*ctx, settings, *store);
        dispatcher = std::make_unique<IntakeDispatcher>(*ctx, pending, *smdr, *scan);
        // Each tick comes after the pause before a retry, unless a test sets the clock itself.
        dispatcher->Clock = [this] { return clock += IntakeDispatcher::RetryMs; };
        scan->TMVerifica = dispatcher->TMVerifica;
        scan->Watch.StableMs = 0;
    }

    // The temporary folder that holds the program folder, unless an earlier fixture made it.
    std::optional<QTemporaryDir> dir;
    QString app;
    std::unique_ptr<AppContext> ctx;
    IntakeSettings settings;
    SmdrJournal pending;
    qint64 clock = 0;
    QStringList events;
    bool logOutgoing = true, logIncoming = true, logInternal = true, monitorOn = false;
    int refreshes = 0;
    int models[9] = {};
    QString folders[9];
    std::unique_ptr<SmdrIntake> smdr;
    std::unique_ptr<RecordingStore> store;
    std::unique_ptr<RecorderScan> scan;
    std::unique_ptr<IntakeDispatcher> dispatcher;

    QString messages() const { return ctx->storage.MessagesFolder; }
    QString recorder(int n = 1) const { return folders[n]; }
    QString dayLog(const QDate& d) const { return callrow::dayLogPath(ctx->storage, d); }
    QList<Row> day(const QDate& d) const { return readRows(dayLog(d), Storage::dayLogName(d)); }
    QList<Row> records() const {
        return readRows(app + QStringLiteral("Data/MainDatabase.dbe"), QStringLiteral("Records"));
    }
    // The stored audio rows of a line for a day.
    QList<Row> audio(const QDate& d, const QString& line) const {
        return readRows(callrow::audioStorePath(ctx->storage, d, line), Storage::audioStoreName(d));
    }

    // Adds a row to the day table as an earlier intake would have written it.
    void addDayRow(CallRow row) {
        Storage& st = ctx->storage;
        if (row.CNP.isEmpty())
            row.CNP = keys::CodRec();
        st.pointWriter(st.Tabel1, st.ABSDatabaseLog1, dayLog(row.C1), Storage::dayLogName(row.C1));
        st.Tabel1.append();
        row.writeTo(st.Tabel1);
        st.Tabel1.post();
        st.Tabel1.close();
        st.ABSDatabaseLog1.close();
    }
    void addRecordsRow(const CallRow& row) {
        Storage& st = ctx->storage;
        st.Tabel2.open();
        st.Tabel2.append();
        row.writeTo(st.Tabel2);
        st.Tabel2.post();
        st.Tabel2.close();
    }

    QStringList files(const QString& folder) const { return QDir(folder).entryList(QDir::Files); }

    // Ticks the scan and the dispatcher until nothing is left to take; false, with what is left
    // shown, when there still is after limit ticks.
    [[nodiscard]] bool drain(int limit = 100) {
        for (int i = 0; i < limit; ++i) {
            scan->TMCautaMesTimer();
            if (!workLeft())
                return true;
            dispatcher->TMVerificaTimer();
        }
        if (!workLeft())
            return true;
        qWarning("after %d ticks still waiting: %d journal lines, %d held lines, message files %s, "
                 "recorder files %s",
                 limit, int(pending.size()), int(pending.held().size()),
                 qPrintable(QDir(messages()).entryList({QStringLiteral("*.msg")}, QDir::Files).join(' ')),
                 qPrintable(files(recorder(1)).join(' ')));
        return false;
    }

private:
    bool workLeft() const {
        return !pending.isEmpty() || !pending.held().isEmpty() ||
               !QDir(messages()).entryList({QStringLiteral("*.msg")}, QDir::Files).isEmpty() ||
               !files(recorder(1)).isEmpty();
    }
};

inline CallRow row(const QString& date, const QString& time, const QString& ext, const QString& number,
                   const QString& trunk, const QString& talk, const QString& length, const QString& code,
                   const QString& recordingId = {}) {
    CallRow r;
    r.C1 = QDate::fromString(date, Qt::ISODate);
    r.C2 = QTime::fromString(time, QStringLiteral("hh:mm:ss"));
    r.C3 = ext;
    r.C4 = number;
    r.C5 = trunk;
    r.C6 = talk;
    r.C7 = length;
    r.C10 = code;
    r.C9 = recordingId;
    r.C12 = recordingId.isEmpty() ? QString() : QStringLiteral(".wav");
    r.CNP = keys::CodRec();
    return r;
}

} // namespace fixture
