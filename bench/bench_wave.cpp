// Playback start-up time and the CPU cost of playing, on the null audio device.
#include "wave/waveplayers.h"

#include <QCoreApplication>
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

// From the recording on disk to the device's open notification: load, then activate.
double startMs(const QString& path) {
    TAudioPlayer player;
    bool opened = false;
    player.OnActivate = [&](TWaveAudioIO*) { opened = true; };
    QElapsedTimer t;
    t.start();
    player.Wave()->LoadFromFile(path);
    if (player.Wave()->Length() != 0) {
        player.SetActive(true);
        player.WaitForStart();
        player.SetPaused(false);
    }
    waitFor([&] { return opened; }, 0);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    player.SetActive(false);
    player.WaitForStop();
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

} // namespace

int main(int argc, char** argv) {
    qputenv("LINVARO_AUDIO", "null");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tenMinutes = makeRecording(dir.filePath(QStringLiteral("ten-minutes.wav")), 600);

    startMs(tenMinutes);
    std::vector<double> starts;
    for (int i = 0; i < 15; ++i)
        starts.push_back(startMs(tenMinutes));
    std::sort(starts.begin(), starts.end());
    std::printf("METRIC play_start_ms %.2f ms\n", starts[starts.size() / 2]);

    std::printf("METRIC play_cpu_pct %.3f %%\n", cpuPercent(tenMinutes, 10));
    return 0;
}
