// Playback start-up time and the CPU cost of playing, on the null audio device; the cost of
// converting and mixing recordings in memory.
#include "core/appcontext.h"
#include "core/callrow.h"
#include "core/playback.h"
#include "platform/compression/audiocompression.h"
#include "wave/waveplayers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A recording of `seconds` at 8 kHz, 16 bits, mono.
QString makeRecording(const QString& path, int seconds) {
    TWave w;
    w.BeginRewritePCM(Mono16bit8000Hz);
    QByteArray second(16000, '\0');
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < 8000; ++i)
            qToLittleEndian<qint16>(qint16(8000 * std::sin(0.3 * (s * 8000 + i))), second.data() + 2 * i);
        w.Write(second.constData(), second.size());
    }
    w.EndRewrite();
    w.SaveToFile(path);
    return path;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until done() holds, looking every few milliseconds.
void waitFor(const std::function<bool()>& done, int everyMs) {
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(everyMs);
    loop.exec();
}

// A program folder whose Records hold one call with the recording in its line's audio store, and
// the grid's query on that call.
void storeCall(AppContext& ctx, const QString& recording) {
    Storage& st = ctx.storage;
    const QString id = QStringLiteral("2026031410000012345678");
    const QDate day(2026, 3, 14);
    const QString line = QStringLiteral("201");
    st.pointWriter(st.Tabel3, st.ABSDatabaseLog1, callrow::audioStorePath(st, day, line),
                   Storage::audioStoreName(day));
    st.Tabel3.append();
    st.Tabel3.setValue(QStringLiteral("C0"), id);
    st.Tabel3.loadBlobFromFile(QStringLiteral("C1"), recording);
    st.Tabel3.post();
    st.Tabel3.close();
    st.ABSDatabaseLog1.close();

    QDir().mkpath(st.DataFolder);
    st.ABSDatabase1.createDatabase();
    st.ABSDatabase1.open();
    st.Tabel2.createTable();
    st.Tabel2.open();
    st.Tabel2.append();
    st.Tabel2.setValue(QStringLiteral("C1"), day);
    st.Tabel2.setValue(QStringLiteral("C2"), QTime(10, 0));
    st.Tabel2.setValue(QStringLiteral("C3"), line);
    st.Tabel2.setValue(QStringLiteral("C9"), id);
    st.Tabel2.setValue(QStringLiteral("C11"), false);
    st.Tabel2.setValue(QStringLiteral("C12"), QStringLiteral(".wav"));
    st.Tabel2.setValue(QStringLiteral("CNP"), QStringLiteral("2026031410000000000000001"));
    st.Tabel2.post();
    st.Tabel2.close();
    st.ClientDataSet1.setSql(QStringLiteral("Select * from \"Records\""));
    st.ClientDataSet1.open();
    st.ClientDataSet1.last();
}

// From "Redare" on the call's row to the device's open notification: the recording is extracted
// from its audio store into Temp, loaded and the device opened.
double startMs(AppContext& ctx) {
    Playback playback(ctx);
    playback.rightsChanged(true);
    bool opened = false;
    playback.ShowPosition = [&](const QString& text) { opened = !text.isEmpty(); };
    QElapsedTimer t;
    t.start();
    playback.Action5Execute();
    waitFor([&] { return opened; }, 0);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    playback.rightsChanged(true);
    return ms;
}

// Process CPU time per second of audio played, in percent of one core.
double cpuPercent(const QString& path, int playSeconds) {
    TAudioPlayer player;
    bool opened = false;
    player.OnActivate = [&](TWaveAudioIO*) { opened = true; };
    player.Wave()->LoadFromFile(path);
    player.SetActive(true);
    waitFor([&] { return opened; }, 0);
    const double cpu0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    waitFor([&] { return player.Position() >= quint32(playSeconds * 1000); }, 250);
    const double cpu = cpuSeconds() - cpu0;
    const double audio = double(t.elapsed()) / 1000.0;
    player.SetActive(false);
    player.WaitForStop();
    return 100.0 * cpu / audio;
}

// The median of runs of an operation, in milliseconds; prepare() runs before each, untimed.
double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& operation) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        operation();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Converting a 10-minute 8 kHz A-law recording to 16 kHz 16-bit PCM.
double convertMs(const QString& tenMinutes) {
    TWave alaw;
    alaw.LoadFromFile(tenMinutes);
    audio::WaveFormatEx target;
    target.wFormatTag = audio::WAVE_FORMAT_ALAW;
    compression::suggestFormat(*alaw.WaveFormat(), target, compression::ACM_FORMATSUGGESTF_WFORMATTAG);
    if (!alaw.ConvertTo(target))
        return -1;
    TWave w;
    bool ok = true;
    const double ms = medianMs(
        5, [&] { w.Assign(alaw); }, [&] { ok = ok && w.ConvertTo(audio::pcmFormat(1, 16000, 16)); });
    return ok ? ms : -1;
}

// Mixing two 10-minute 8 kHz 16-bit recordings.
double mixMs(const QString& tenMinutes) {
    TWave a;
    TWave b;
    a.LoadFromFile(tenMinutes);
    b.LoadFromFile(tenMinutes);
    b.ChangeVolume(-50);
    TWave w;
    bool ok = true;
    const double ms = medianMs(
        9, [] {},
        [&] {
            ok = ok && w.Mix({&a, &b});
        });
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("LINVARO_AUDIO", "null");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tenMinutes = makeRecording(dir.filePath(QStringLiteral("ten-minutes.wav")), 600);

    AppContext ctx(dir.filePath(QStringLiteral("program")));
    storeCall(ctx, tenMinutes);
    startMs(ctx);
    std::vector<double> starts;
    for (int i = 0; i < 15; ++i)
        starts.push_back(startMs(ctx));
    std::sort(starts.begin(), starts.end());
    std::printf("METRIC play_start_ms %.2f ms\n", starts[starts.size() / 2]);

    std::printf("METRIC play_cpu_pct %.3f %%\n", cpuPercent(tenMinutes, 10));

    std::printf("METRIC convert_ms %.2f ms\n", convertMs(tenMinutes));
    std::printf("METRIC mix_ms %.2f ms\n", mixMs(tenMinutes));
    return 0;
}
