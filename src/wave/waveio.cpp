#include "wave/waveio.h"

#include "platform/audio/deviceclock.h"
#include "wave/playbacklog.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <cstdlib>
#include <new>

using namespace audio;

// What goes wrong in the wave devices' handlers is written to the log of playback, also when it is
// shown to the user.
Q_LOGGING_CATEGORY(lcPlayback, "linvaro.playback", QtWarningMsg)

namespace {

// How often the receiver looks for blocks held too long.
constexpr int kOverdueCheckMs = 250;

// Receives the device's notifications for a component, on the thread it lives on. Once the
// component lets go of it, whatever still arrives is dropped.
class TWaveCallbackReceiver : public QObject {
public:
    // The timer belongs to the thread that constructs the receiver: the callback thread in async
    // mode, the opening thread otherwise. It only fires while that thread runs an event loop.
    explicit TWaveCallbackReceiver(TWaveAudioIO* component) : m_component(component) {
        m_watch = startTimer(kOverdueCheckMs);
    }
    void detach() { m_component = nullptr; }

    // Events are swallowed (true) after detach instead of being passed to QObject, so a
    // notification that arrives late reaches no handler.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Timer && static_cast<QTimerEvent*>(e)->timerId() == m_watch) {
            if (TWaveAudioIO* c = m_component)
                c->CheckOverdue();
            return true;
        }
        if (e->type() != WaveOutNotification::eventType())
            return QObject::event(e);
        if (TWaveAudioIO* c = m_component) {
            const auto* n = static_cast<WaveOutNotification*>(e);
            c->DispatchWaveMessage(n->message(), n->header());
        }
        return true;
    }

private:
    // Atomic because detach runs from TearDownCallback, possibly on another thread while this
    // receiver is handling an event.
    std::atomic<TWaveAudioIO*> m_component;
    int m_watch = 0;
};

} // namespace

TWaveThread::TWaveThread(TWaveAudioIO* component) : WaveAudioIO(component) {
    setObjectName(QStringLiteral("wave callback"));
}

TWaveThread::~TWaveThread() {
    wait();
}

// The receiver is a local, so it is destroyed when exec returns after TearDownCallback's quit.
// fCallback is published before ThreadEvent so SetUpCallback sees it, and ThreadEnded is set last
// for WaitForStop.
void TWaveThread::run() {
    TWaveCallbackReceiver receiver(WaveAudioIO);
    WaveAudioIO->fCallback = &receiver;
    WaveAudioIO->ThreadEvent.Set();
    exec();
    WaveAudioIO->ThreadEvent.Reset();
    WaveAudioIO->ThreadEnded.Set();
}

TWaveAudioIO::TWaveAudioIO(QObject* owner) : QObject(owner) {}

TWaveAudioIO::~TWaveAudioIO() {
    // The classes that open devices have already closed theirs (Destroying); what is left here
    // is only given up.
    TearDownCallback();
    // Frees blocks only after the callback is gone, so no handler can touch Buffers while it is
    // being emptied.
    FreeBuffers();
    joinThread();
}

// fDestroying is set first so OnDeactivate, OnLevel and OnFilter stop firing. If the component is
// still active afterwards, a stop under way (fClosing) is waited for. Otherwise the notifications
// are cut off by tearing down the receiver.
void TWaveAudioIO::Destroying() {
    fDestroying = true;
    try {
        SetActive(false);
    } catch (...) {
        // A device that refuses to stop cannot be waited for; it is let go below.
    }
    if (GetActive()) {
        if (fClosing) {
            WaitForStop();
        } else {
            TearDownCallback();
        }
    }
}

// An open or close only starts here; the component becomes active or inactive in the open/close
// handlers, when fCallback is set up or cleared.
void TWaveAudioIO::SetActive(bool value) {
    if (value == GetActive())
        return;
    if (value) {
        OpenDevice();
    } else {
        CloseDevice();
        // The blocks are due back from the stop; a device that keeps them is not waited for.
        WatchBlocks();
    }
}

void TWaveAudioIO::SetPaused(bool value) {
    if (value == GetPaused())
        return;
    if (value)
        PauseDevice();
    else
        ResumeDevice();
    // Pausing stops the overdue watch and resuming restarts it, since a paused device rightly
    // keeps its blocks.
    WatchBlocks();
}

void TWaveAudioIO::WatchBlocks() {
    QMutexLocker lock(&CS);
    // Example: 1000 ms blocks, 2 of them, give a deadline of now + 2000 + 5000 = 7000 ms on the
    // device clock.
    if (GetActive() && HeaderCount() > 0 && (fClosing || !GetPaused()))
        fOverdueAt = deviceClockMs() + qint64(fBufferLength) * fBufferCount + BlockGraceMs;
    else
        fOverdueAt = 0;
}

// The first read skips the lock on most timer ticks. The check is repeated under CS because a
// handler may have moved the deadline meanwhile, and it is zeroed before BlocksOverdue so that it
// fires once.
void TWaveAudioIO::CheckOverdue() {
    const qint64 due = fOverdueAt;
    if (due == 0 || deviceClockMs() < due)
        return;
    try {
        QMutexLocker lock(&CS);
        if (fOverdueAt == 0 || deviceClockMs() < fOverdueAt)
            return;
        fOverdueAt = 0;
        BlocksOverdue();
    } catch (const std::exception& e) {
        showHandlerError(QString::fromUtf8(e.what()));
    } catch (...) {
        showHandlerError(QStringLiteral("Unknown error in the audio device."));
    }
}

bool TWaveAudioIO::GetActive() const {
    return fCallback.load() != nullptr;
}

// Changes while active are ignored silently, because the callback channel was chosen at open.
void TWaveAudioIO::SetAsync(bool value) {
    if (!GetActive() && value != fAsync)
        fAsync = value;
}

void TWaveAudioIO::SetDeviceID(quint32 value) {
    if (value == fDeviceID)
        return;
    if (GetActive())
        throw EWaveAudioInvalidOperation(QStringLiteral("DeviceID cannot be changed while device is open"));
    // An invalid ID keeps the old one. CheckResult then raises, unless OnError is set.
    if (CheckResult(ValidateDeviceID(value)))
        fDeviceID = value;
}

void TWaveAudioIO::SetBufferLength(quint16 value) {
    // Lengths below 10 ms are raised to 10.
    fBufferLength = qMax<quint16>(value, 10);
}

void TWaveAudioIO::SetBufferCount(quint16 value) {
    // With no block queued the device would never hand one back; one is the least that plays.
    fBufferCount = qMax<quint16>(value, 1);
}

bool TWaveAudioIO::QueryPCM(TPCMFormat preset) {
    if (preset == nonePCM)
        return false;
    WaveFormatEx format;
    PresetToFormat(format, preset);
    return Query(format);
}

bool TWaveAudioIO::CheckResult(quint32 code) {
    fLastError = code;
    if (code == MMSYSERR_NOERROR)
        return true;
    DoError();
    return false;
}

// Example: TIME_SAMPLES 22050 at 44100 Hz gives MulDiv(1000, 22050, 44100) = 500 ms. A zero rate
// yields 0 rather than dividing by it, and SMPTE frames are ignored.
quint32 TWaveAudioIO::MMTimeToMs(const MmTime& time) const {
    switch (time.wType) {
    case TIME_MS:
        return time.value;
    case TIME_SAMPLES:
        return WaveFormat.nSamplesPerSec
                   ? quint32(MulDiv(1000, qint32(time.value), qint32(WaveFormat.nSamplesPerSec)))
                   : 0;
    case TIME_BYTES:
        return WaveFormat.nAvgBytesPerSec
                   ? quint32(MulDiv(1000, qint32(time.value), qint32(WaveFormat.nAvgBytesPerSec)))
                   : 0;
    case TIME_SMPTE:
        return (quint32(time.smpte.hour) * 3600 + quint32(time.smpte.min) * 60 + time.smpte.sec) * 1000;
    default:
        return 0;
    }
}

// dwUser == this marks a block this object allocated; only such blocks are freed or reallocated,
// and external data is never freed. Size 0 unlinks and deletes the header and nulls the caller's
// pointer.
bool TWaveAudioIO::AdjustHeaderBlock(WaveHeader*& header, quint32 size, void* externalData) {
    const auto self = quintptr(this);
    if (size == 0) {
        if (header) {
            Buffers.removeOne(header);
            if (header->dwUser == self)
                std::free(header->lpData);
            delete header;
            header = nullptr;
        }
        return true;
    }
    if (!header) {
        header = new (std::nothrow) WaveHeader();
        if (!header) {
            CheckResult(MMSYSERR_NOMEM);
            return false;
        }
        Buffers.append(header);
    }
    // A block not allocated here is forgotten, not freed or reallocated.
    if (header->dwUser != self) {
        header->lpData = nullptr;
        header->dwBufferLength = 0;
    }
    char* block = header->lpData;
    if (!externalData) {
        if (!block || header->dwBufferLength != size) {
            auto* resized = static_cast<char*>(std::realloc(block, size));
            if (!resized) {
                // realloc left the old block alive; marking it as ours lets the recursive call
                // free it with the header.
                header->dwUser = self;
                AdjustHeaderBlock(header, 0, nullptr);
                CheckResult(MMSYSERR_NOMEM);
                return false;
            }
            block = resized;
        }
    } else if (block) {
        std::free(block);
        block = nullptr;
    }
    *header = WaveHeader();
    if (!externalData)
        header->dwUser = self;
    header->lpData = externalData ? static_cast<char*>(externalData) : block;
    header->dwBufferLength = size;
    return true;
}

void TWaveAudioIO::FreeBuffers() {
    // Each pass removes the last header from Buffers through AdjustHeaderBlock, so the loop ends
    // when Buffers is empty.
    while (!Buffers.isEmpty()) {
        WaveHeader* header = Buffers.last();
        AdjustHeaderBlock(header, 0, nullptr);
    }
}

void TWaveAudioIO::SetUpCallback() {
    if (!fAsync) {
        fCallbackType = CALLBACK_WINDOW;
        fCallback = new TWaveCallbackReceiver(this);
        return;
    }
    fCallbackType = CALLBACK_THREAD;
    // A previous callback thread is joined before it is replaced and the events are reset.
    joinThread();
    ThreadEvent.Reset();
    ThreadEnded.Reset();
    ThreadHandle = std::make_unique<TWaveThread>(this);
    ThreadHandle->start(QThread::HighPriority);
    // The thread publishes its receiver before it signals the event.
    WaitPumpingMessages(&ThreadEvent, INFINITE);
}

void TWaveAudioIO::TearDownCallback() {
    // exchange makes the teardown happen once, even when DeviceClosed and the destructor both call
    // it.
    QObject* callback = fCallback.exchange(nullptr);
    if (!callback)
        return;
    auto* receiver = static_cast<TWaveCallbackReceiver*>(callback);
    receiver->detach();
    if (fCallbackType == CALLBACK_THREAD) {
        // The receiver belongs to the thread and ends with it.
        if (ThreadHandle)
            ThreadHandle->quit();
    } else {
        // deleteLater rather than delete, because this may run inside the receiver's own event().
        receiver->deleteLater();
    }
}

void TWaveAudioIO::QueueCallbackMessage(int message, WaveHeader* header) {
    // With no receiver the notification is dropped.
    if (QObject* callback = fCallback.load())
        QCoreApplication::postEvent(callback, new WaveOutNotification(message, header));
}

void TWaveAudioIO::joinThread() {
    // Waiting from the callback thread on itself would never return, so that case is skipped.
    if (ThreadHandle && QThread::currentThread() != ThreadHandle.get()) {
        ThreadHandle->wait();
        ThreadHandle.reset();
    }
}

void TWaveAudioIO::WaitForStart() {
    if (!fCallback.load())
        return;
    if (fCallbackType == CALLBACK_THREAD) {
        // fOpening is cleared by DeviceOpened on the callback thread; this loop only keeps the
        // caller's events flowing meanwhile.
        while (fOpening) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(1);
        }
        return;
    }
    while (fOpening) {
        QObject* callback = fCallback.load();
        if (!callback)
            break;
        // Delivers the queued open notification directly, so the handler runs inside this wait.
        QCoreApplication::sendPostedEvents(callback, 0);
        if (fOpening)
            QThread::msleep(1);
    }
}

void TWaveAudioIO::WaitForStop() {
    if (fCallbackType == CALLBACK_THREAD && ThreadHandle) {
        // Called from a handler on the callback thread itself: nothing to wait for there.
        if (QThread::currentThread() == ThreadHandle.get())
            return;
        if (fClosing || !fCallback.load()) {
            WaitPumpingMessages(&ThreadEnded, INFINITE);
            joinThread();
        }
        return;
    }
    while (QObject* callback = fCallback.load()) {
        QCoreApplication::sendPostedEvents(callback, 0);
        // Checks for overdue blocks here as well, so a device that keeps its blocks ends this wait
        // through BlocksOverdue.
        CheckOverdue();
        if (fCallback.load())
            QThread::msleep(1);
    }
}

bool TWaveAudioIO::DispatchWaveMessage(int message, WaveHeader* header) {
    // Unknown messages are turned away before the lock is taken. In the second switch, default can
    // only be MM_WIM_DATA.
    switch (message) {
    case MM_WOM_OPEN:
    case MM_WOM_CLOSE:
    case MM_WOM_DONE:
    case MM_WIM_OPEN:
    case MM_WIM_CLOSE:
    case MM_WIM_DATA:
        break;
    default:
        return false;
    }
    try {
        QMutexLocker lock(&CS);
        switch (message) {
        case MM_WOM_OPEN:
            WomOpen();
            break;
        case MM_WOM_CLOSE:
            WomClose();
            break;
        case MM_WOM_DONE:
            RefillBuffer(header);
            break;
        case MM_WIM_OPEN:
            WimOpen();
            break;
        case MM_WIM_CLOSE:
            WimClose();
            break;
        default:
            WimData(header);
            break;
        }
    } catch (const std::exception& e) {
        showHandlerError(QString::fromUtf8(e.what()));
    } catch (...) {
        showHandlerError(QStringLiteral("Unknown error in the audio device."));
    }
    // Runs after every handled message: a returned block rearms the deadline, and a close with no
    // blocks left clears it.
    WatchBlocks();
    return true;
}

void TWaveAudioIO::showHandlerError(const QString& message) {
    auto show = [message] {
        qCWarning(lcPlayback, "%s", qPrintable(message));
        if (HandlerErrorBox)
            HandlerErrorBox(message);
    };
    QCoreApplication* app = QCoreApplication::instance();
    // From the callback thread the message is queued to the application's thread; the lambda holds
    // its own copy of the text.
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
    else
        show();
}

void TWaveAudioIO::WimOpen() {
    DeviceOpened();
}
void TWaveAudioIO::WimClose() {
    DeviceClosed();
}
void TWaveAudioIO::WimData(WaveHeader*) {}
void TWaveAudioIO::WomOpen() {
    DeviceOpened();
}
void TWaveAudioIO::WomClose() {
    DeviceClosed();
}
void TWaveAudioIO::RefillBuffer(WaveHeader*) {}

void TWaveAudioIO::DeviceOpened() {
    // fOpening is cleared first so WaitForStart returns; buffering starts before OnActivate fires.
    fOpening = false;
    StartBuffering();
    DoActivate();
}

void TWaveAudioIO::DeviceClosed() {
    DoLevel(nullptr, 0);
    // Inactive only after TearDownCallback; the buffers are freed before OnDeactivate, so the
    // handler finds none.
    fClosing = false;
    TearDownCallback();
    FreeBuffers();
    DoDeactivate();
}

void TWaveAudioIO::DoActivate() {
    if (OnActivate)
        OnActivate(this);
}

void TWaveAudioIO::DoDeactivate() {
    if (OnDeactivate && !fDestroying)
        OnDeactivate(this);
}

void TWaveAudioIO::DoPause() {
    if (OnPause)
        OnPause(this);
}

void TWaveAudioIO::DoResume() {
    if (OnResume)
        OnResume(this);
}

void TWaveAudioIO::DoError() {
    if (OnError)
        OnError(this);
    else
        throw EWaveAudioSysError(LastErrorText());
}

void TWaveAudioIO::DoLevel(const void* buffer, quint32 size) {
    // The level is computed only for PCM formats.
    if (OnLevel && !fDestroying && WaveFormat.wFormatTag == WAVE_FORMAT_PCM)
        OnLevel(this, PeakPercentOf(buffer, size, WaveFormat));
}

void TWaveAudioIO::DoFilter(void* buffer, quint32 size) {
    if (OnFilter && !fDestroying)
        OnFilter(this, buffer, size);
}
