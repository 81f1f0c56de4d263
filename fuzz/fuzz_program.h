#pragma once

// A program folder for the fuzz targets that drive the intake: made once per process in a
// temporary folder, with an empty main database, table Records, recorded lines (one of them with a
// number that is not a plain name) and recorder 1 of model 1 on the folder Rec1.

#include "core/appcontext.h"
#include "core/keys.h"
#include "core/recorderscan.h"
#include "core/recordingstore.h"
#include "core/smdrintake.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace fuzz {

// The bytes of one input as text, as the program reads text from the stream and from files.
inline QString text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

struct Program {
    Program() {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        folder = QDir::toNativeSeparators(dir.path()) + QDir::separator();
        for (const char* sub : {"Data", "Records", "Messages", "Temp", "Rec1"})
            QDir().mkpath(folder + QString::fromLatin1(sub));
        ctx = std::make_unique<AppContext>(folder);
        Storage& st = ctx->storage;
        st.ABSDatabase1.createDatabase();
        st.ABSDatabase1.open();
        db::createTable(st.ABSDatabase1, QStringLiteral("Records"), Storage::callLogFields());
        db::createTable(st.ABSDatabase1, QStringLiteral("Lines"), Storage::linesFields());
        const struct {
            const char* number;
            bool trunk;
            int slot;
        } lines[] = {{"101", false, 1}, {"5", true, 2}, {"x/../../../../outside", false, 3}};
        for (const auto& l : lines) {
            st.ABSDatabase1.exec(
                QStringLiteral(
                    "insert into \"Lines\" (C0, C1, C2, C3, C4, CNP) values (?1, ?2, 1, ?3, ?4, ?5)"),
                {QStringLiteral("line"), QString::fromLatin1(l.number), l.slot, l.trunk, keys::CodRec()});
            ctx->params.SetParam_String(QStringLiteral("Device1 IDDevice%1").arg(l.slot),
                                        QStringLiteral("1A"));
            ctx->params.SetParam_String(QStringLiteral("Device1 IDChannel%1").arg(l.slot),
                                        QStringLiteral("B%1").arg(l.slot));
        }
        ctx->state.lines.build(st.QrCasute, ctx->params);
        const auto on = [] { return true; };
        settings.LogOutgoing = on;
        settings.LogIncoming = on;
        settings.LogInternal = on;
        settings.DeviceModel = [](int n) { return n == 1 ? 1 : 0; };
        settings.RecorderFolder = [this](int n) { return n == 1 ? recorder() : QString(); };
        smdr = std::make_unique<SmdrIntake>(*ctx, settings);
        store = std::make_unique<RecordingStore>(*ctx, settings);
        scan = std::make_unique<RecorderScan>(*ctx, settings, *store);
    }

    QString recorder() const { return folder + QStringLiteral("Rec1") + QDir::separator(); }
    QString messages() const { return ctx->storage.MessagesFolder; }

    // Empties a folder of the program, so that one input does not leave work for the next.
    static void clear(const QString& path) {
        QDir d(path);
        for (const QString& f : d.entryList(QDir::Files | QDir::Hidden | QDir::System))
            d.remove(f);
    }

    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<AppContext> ctx;
    IntakeSettings settings;
    std::unique_ptr<SmdrIntake> smdr;
    std::unique_ptr<RecordingStore> store;
    std::unique_ptr<RecorderScan> scan;
};

} // namespace fuzz
