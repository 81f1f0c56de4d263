#include "wave/waveout.h"

#include <QScopeGuard>

#include <cmath>
#include <exception>

using namespace audio;

quint32 PercentToDeviceVolume(quint16 left, quint16 right) {
    return quint32(MulDiv(left, 0xFFFF, 100) & 0xFFFF) | quint32(MulDiv(right, 0xFFFF, 100) & 0xFFFF) << 16;
}

void DeviceVolumeToPercent(quint32 value, quint16& left, quint16& right) {
    left = quint16(MulDiv(qint32(value & 0xFFFF), 100, 0xFFFF));
    right = quint16(MulDiv(qint32(value >> 16), 100, 0xFFFF));
}

quint32 DoubleToFixed(double value) {
    const double whole = std::trunc(value);
    const auto fraction = quint32((value - whole) * 65536.0) & 0xFFFF;
    return quint32(quint16(qint16(whole))) << 16 | fraction;
}

double FixedToDouble(quint32 value) {
    return double(qint16(quint16(value >> 16))) + double(value & 0xFFFF) / 65536.0;
}

TWaveAudioOut::TWaveAudioOut(QObject* owner) : TWaveAudioIO(owner) {}

TWaveAudioOut::~TWaveAudioOut() {
    Destroying();
}

quint32 TWaveAudioOut::GetNumDevs() const {
    return WaveOut::numDevs();
}

QString TWaveAudioOut::GetDeviceName() const {
    WaveOutCaps caps;
    return WaveOut::devCaps(fDeviceID, caps) == MMSYSERR_NOERROR ? caps.name : QString();
}

quint32 TWaveAudioOut::ValidateDeviceID(quint32 deviceId) {
    WaveOutCaps caps;
    return WaveOut::devCaps(deviceId, caps);
}

QString TWaveAudioOut::GetErrorText(quint32 errorCode) const {
    QString text;
    return WaveOut::errorText(errorCode, text) == MMSYSERR_NOERROR ? text : QString();
}

bool TWaveAudioOut::Query(const WaveFormatEx& format) {
    return WaveOut::open(nullptr, fDeviceID, format, nullptr, WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
}

TWaveOutDeviceSupports TWaveAudioOut::DeviceSupports() const {
    WaveOutCaps caps;
    TWaveOutDeviceSupports s;
    if (WaveOut::devCaps(fDeviceID, caps) != MMSYSERR_NOERROR)
        return s;
    if (!(caps.support & WAVECAPS_SYNC))
        s |= dsAsynchronize;
    if (caps.support & WAVECAPS_VOLUME)
        s |= dsVolume;
    if ((caps.support & WAVECAPS_VOLUME) && (caps.support & WAVECAPS_LRVOLUME))
        s |= dsStereoVolume;
    if (caps.support & WAVECAPS_PITCH)
        s |= dsPitch;
    if (caps.support & WAVECAPS_PLAYBACKRATE)
        s |= dsPlaybackRate;
    if (caps.support & WAVECAPS_SAMPLEACCURATE)
        s |= dsPosition;
    if (caps.support & 0x40)
        s |= dsDirectSound;
    return s;
}

TWaveDeviceFormats TWaveAudioOut::GetDeviceFormats() const {
    WaveOutCaps caps;
    TWaveDeviceFormats formats;
    if (WaveOut::devCaps(fDeviceID, caps) != MMSYSERR_NOERROR)
        return formats;
    for (int p = Mono8Bit8000Hz; p <= Stereo16bit8000Hz; ++p)
        formats.insert(TPCMFormat(p));
    // Flags 0x1 .. 0x800 stand for the presets of 11025, 22050 and 44100 Hz in their order.
    for (int bit = 0; bit < 12; ++bit) {
        if (caps.formats & (1u << bit))
            formats.insert(TPCMFormat(Mono8bit11025Hz + bit));
    }
    return formats;
}

bool TWaveAudioOut::ReadVolume(quint16& left, quint16& right) {
    if (!HasHandle())
        return false;
    const TWaveOutDeviceSupports s = DeviceSupports();
    quint32 value = 0;
    if (!(s & dsVolume) || WaveOut::volume(fHandle, value) != MMSYSERR_NOERROR)
        return false;
    DeviceVolumeToPercent(value, left, right);
    if (!(s & dsStereoVolume))
        right = left;
    return true;
}

bool TWaveAudioOut::WriteVolume(quint16& left, quint16& right) {
    if (!(fOptions & woSetVolume) || !HasHandle())
        return false;
    const TWaveOutDeviceSupports s = DeviceSupports();
    if (!(s & dsVolume))
        return false;
    if (!(s & dsStereoVolume))
        left = right = quint16((left + right) / 2);
    return WaveOut::setVolume(fHandle, PercentToDeviceVolume(left, right)) == MMSYSERR_NOERROR;
}

quint16 TWaveAudioOut::Volume() {
    ReadVolume(fVolumeLeft, fVolumeRight);
    return quint16((fVolumeLeft + fVolumeRight) / 2);
}

void TWaveAudioOut::SetVolume(quint16 value) {
    fVolumeLeft = fVolumeRight = value;
    WriteVolume(fVolumeLeft, fVolumeRight);
}

quint16 TWaveAudioOut::VolumeLeft() {
    ReadVolume(fVolumeLeft, fVolumeRight);
    return fVolumeLeft;
}

void TWaveAudioOut::SetVolumeLeft(quint16 value) {
    fVolumeLeft = value;
    WriteVolume(fVolumeLeft, fVolumeRight);
}

quint16 TWaveAudioOut::VolumeRight() {
    ReadVolume(fVolumeLeft, fVolumeRight);
    return fVolumeRight;
}

void TWaveAudioOut::SetVolumeRight(quint16 value) {
    fVolumeRight = value;
    WriteVolume(fVolumeLeft, fVolumeRight);
}

double TWaveAudioOut::Pitch() const {
    if (!HasHandle())
        return fPitch;
    quint32 value = 0;
    if ((DeviceSupports() & dsPitch) && WaveOut::pitch(fHandle, value) == MMSYSERR_NOERROR)
        return FixedToDouble(value);
    return 1.0;
}

void TWaveAudioOut::SetPitch(double value) {
    if (value == fPitch)
        return;
    fPitch = value;
    if (HasHandle() && (fOptions & woSetPitch) && (DeviceSupports() & dsPitch))
        WaveOut::setPitch(fHandle, DoubleToFixed(value));
}

double TWaveAudioOut::PlaybackRate() const {
    if (!HasHandle())
        return fPlaybackRate;
    quint32 value = 0;
    if ((DeviceSupports() & dsPlaybackRate) && WaveOut::playbackRate(fHandle, value) == MMSYSERR_NOERROR)
        return FixedToDouble(value);
    return 1.0;
}

void TWaveAudioOut::SetPlaybackRate(double value) {
    if (value == fPlaybackRate)
        return;
    fPlaybackRate = value;
    if (HasHandle() && (fOptions & woSetPlaybackRate) && (DeviceSupports() & dsPlaybackRate))
        WaveOut::setPlaybackRate(fHandle, DoubleToFixed(value));
}

void TWaveAudioOut::SetOptions(TWaveOutOptions value) {
    if (value == fOptions)
        return;
    fOptions = value;
    if (HasHandle())
        ApplyOptions();
}

void TWaveAudioOut::ApplyOptions() {
    const TWaveOutDeviceSupports s = DeviceSupports();
    if ((fOptions & woSetVolume) && (s & dsVolume))
        WaveOut::setVolume(fHandle, PercentToDeviceVolume(fVolumeLeft, fVolumeRight));
    if ((fOptions & woSetPitch) && (s & dsPitch))
        WaveOut::setPitch(fHandle, DoubleToFixed(fPitch));
    if ((fOptions & woSetPlaybackRate) && (s & dsPlaybackRate))
        WaveOut::setPlaybackRate(fHandle, DoubleToFixed(fPlaybackRate));
}

quint32 TWaveAudioOut::GetPosition() const {
    MmTime time;
    time.wType = TIME_MS;
    if (fHandle && WaveOut::position(fHandle, time) == MMSYSERR_NOERROR)
        return fStartPosition + MMTimeToMs(time);
    return fStartPosition;
}

void TWaveAudioOut::SetPosition(quint32 ms) {
    fStartPosition = ms;
    if (HasHandle()) {
        // Every queued block comes back and is refilled from the new place.
        WaveOut::reset(fHandle);
        fPaused = fPaused && CheckResult(WaveOut::pause(fHandle));
    }
}

bool TWaveAudioOut::PauseDevice() {
    if (fPaused)
        return false;
    QMutexLocker lock(&CS);
    if (HasHandle() && !CheckResult(WaveOut::pause(fHandle)))
        return false;
    fPaused = true;
    DoPause();
    return true;
}

bool TWaveAudioOut::ResumeDevice() {
    if (!fPaused)
        return false;
    QMutexLocker lock(&CS);
    if (HasHandle() && !CheckResult(WaveOut::restart(fHandle)))
        return false;
    fPaused = false;
    DoResume();
    return true;
}

bool TWaveAudioOut::WriteHeader(WaveHeader* header) {
    bool preparedHere = false;
    if (!(header->dwFlags & WHDR_PREPARED)) {
        if (!CheckResult(WaveOut::prepareHeader(fHandle, header)))
            return false;
        preparedHere = true;
    }
    auto unprepare = qScopeGuard([&] {
        if (preparedHere)
            WaveOut::unprepareHeader(fHandle, header);
    });
    DoFilter(header->lpData, header->dwBufferLength);
    DoLevel(header->lpData, header->dwBufferLength);
    if (!CheckResult(WaveOut::write(fHandle, header)))
        return false;
    unprepare.dismiss();
    return true;
}

qint64 TWaveAudioOut::ReadNextBlock(void*, quint32, quint32&) {
    return 0;
}

void TWaveAudioOut::StartBuffering() {
    if (HeaderCount() == 0 && HasHandle() && !fClosing)
        QueueCallbackMessage(MM_WOM_DONE, nullptr);
}

void TWaveAudioOut::closeHandle() {
    if (fCloseSent)
        return;
    fCloseSent = true;
    const MmResult result = WaveOut::close(fHandle);
    if (result != MMSYSERR_NOERROR)
        WomClose();
    CheckResult(result);
}

void TWaveAudioOut::RefillBuffer(WaveHeader* header) {
    std::exception_ptr error;
    try {
        if (header)
            CheckResult(WaveOut::unprepareHeader(fHandle, header));
        refill(header);
    } catch (...) {
        error = std::current_exception();
        // The block did not reach the device and would never come back; kept, it would hold
        // the device open for ever. Playback ends as it does for a block the device refuses.
        fClosing = true;
    }
    // In every case: a closing device gives up the block and, with the last one, closes.
    try {
        if (fClosing && header) {
            if (header->dwFlags & WHDR_PREPARED)
                WaveOut::unprepareHeader(fHandle, header);
            AdjustHeaderBlock(header, 0, nullptr);
        }
        if (fClosing && HeaderCount() == 0 && HasHandle())
            closeHandle();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    if (error)
        std::rethrow_exception(error);
}

void TWaveAudioOut::refill(WaveHeader*& header) {
    if (fClosing || HeaderCount() > fBufferCount)
        return;
    if (!AdjustHeaderBlock(header, quint32(BufferBytes()), nullptr))
        return;
    if (!header) {
        // A format without a byte rate gives no block to fill.
        fClosing = true;
        return;
    }
    quint32 loops = 0;
    // A read error of the source ends the playback like the end of its data.
    qint64 bytes = qMax<qint64>(0, ReadNextBlock(header->lpData, header->dwBufferLength, loops));
    // Only whole sample frames are played: data that ends inside a frame (a recording cut short)
    // loses that partial frame and ends normally.
    if (WaveFormat.nBlockAlign > 1)
        bytes -= bytes % WaveFormat.nBlockAlign;
    if (bytes < header->dwBufferLength)
        AdjustHeaderBlock(header, quint32(bytes), nullptr);
    fClosing = bytes == 0;
    if (fClosing)
        return;
    if (loops) {
        header->dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        header->dwLoops = loops;
    }
    if (!WriteHeader(header)) {
        // A block the device refuses would never come back; playback ends instead of stalling.
        fClosing = true;
        return;
    }
    if (HeaderCount() < fBufferCount)
        QueueCallbackMessage(MM_WOM_DONE, nullptr);
}

void TWaveAudioOut::BlocksOverdue() {
    // The device keeps its blocks long past their playing time: playback ends here, with an
    // error, rather than waiting for them for ever.
    fClosing = true;
    fCloseSent = true;
    if (HasHandle()) {
        WaveOut::reset(fHandle);
        if (WaveOut::close(fHandle) != MMSYSERR_NOERROR) {
            // Blocks that the device still holds are left to it rather than freed under it.
            const QList<WaveHeader*> held = Buffers;
            for (WaveHeader* h : held) {
                if (h->dwFlags & WHDR_INQUEUE)
                    Buffers.removeOne(h);
            }
        }
    }
    std::exception_ptr error;
    try {
        CheckResult(WAVERR_STALLED);
    } catch (...) {
        error = std::current_exception();
    }
    WomClose();
    if (error)
        std::rethrow_exception(error);
}

void TWaveAudioOut::WomOpen() {
    if (!fCloseSent) {
        ApplyOptions();
        fPaused = fPaused && CheckResult(WaveOut::pause(fHandle));
    }
    DeviceOpened();
}

void TWaveAudioOut::WomClose() {
    fHandle = nullptr;
    fStartPosition = 0;
    DeviceClosed();
}

bool TWaveAudioOut::OpenDevice() {
    if (fOpening)
        return false;
    if (GetActive())
        throw EWaveAudioInvalidOperation(QStringLiteral("Device is aleardy open"));
    if (fClosing)
        WaitForStop();
    QMutexLocker lock(&CS);
    fOpening = true;
    auto done = qScopeGuard([&] { fOpening = false; });
    WaveFormatEx format;
    if (!PrepareFormat(format))
        return CheckResult(WAVERR_BADFORMAT);
    if (!CheckResult(WaveOut::open(nullptr, fDeviceID, format, nullptr, WAVE_FORMAT_QUERY)))
        return false;
    WaveFormat = format.basic();
    fCloseSent = false;
    SetUpCallback();
    // A failed open leaves the component inactive, and its error goes to the caller as the
    // query's does.
    auto inactive = qScopeGuard([this] { TearDownCallback(); });
    WaveOutHandle handle = nullptr;
    if (!CheckResult(WaveOut::open(&handle, fDeviceID, format, fCallback.load(), 0)))
        return false;
    inactive.dismiss();
    fHandle = handle;
    return true;
}

bool TWaveAudioOut::CloseDevice() {
    if (fClosing) {
        // The end of the data is playing out (or a stop is under way): the blocks still queued
        // come back now, so that a paused player stops as well instead of holding them.
        QMutexLocker lock(&CS);
        if (HasHandle())
            WaveOut::reset(fHandle);
        return false;
    }
    if (fOpening)
        WaitForStart();
    if (!GetActive())
        throw EWaveAudioInvalidOperation(QStringLiteral("Device is aleardy close"));
    QMutexLocker lock(&CS);
    fClosing = true;
    // The blocks come back from the reset; the last one closes the device. A reset that fails
    // leaves the stop under way: a device given up hands its blocks back all the same, and the
    // watch over the blocks ends one that keeps them.
    bool reset = false;
    std::exception_ptr error;
    try {
        reset = CheckResult(WaveOut::reset(fHandle));
    } catch (...) {
        error = std::current_exception();
    }
    if (HeaderCount() == 0)
        closeHandle();
    if (error)
        std::rethrow_exception(error);
    return reset;
}
