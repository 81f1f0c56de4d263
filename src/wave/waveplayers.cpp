#include "wave/waveplayers.h"

#include <QIODevice>

TAudioPlayer::TAudioPlayer(QObject* owner) : TWaveAudioOut(owner), fWave(CreateWave()) {
    fWave->OnChange = [this](TWaveStreamAdapter*) { WaveChanged(); };
    // Playback also stops before the contents change, so that no block is being read from the
    // wave while it is replaced (the callback thread may be reading in thread mode).
    fWave->OnChanging = [this](TWaveStreamAdapter*) { WaveChanged(); };
}

TAudioPlayer::~TAudioPlayer() {
    Destroying();
    fWave->OnChange = nullptr;
    fWave->OnChanging = nullptr;
}

std::unique_ptr<TWaveStreamAdapter> TAudioPlayer::CreateWave() {
    return std::make_unique<TWave>();
}

void TAudioPlayer::WaveChanged() {
    SetActive(false);
}

void TAudioPlayer::SetWave(TWaveStreamAdapter* value) {
    if (value == fWave.get())
        return;
    SetActive(false);
    if (value) {
        value->Stream()->seek(0);
        fWave->LoadFromStream(value->Stream());
    } else {
        fWave->Clear();
    }
}

bool TAudioPlayer::PrepareFormat(audio::WaveFormatEx& format) {
    if (!fWave->BeginRead())
        return false;
    format = *fWave->WaveFormat();
    fWave->SetPosition(MsToDataBytes(format, fStartPosition));
    return true;
}

bool TAudioPlayer::OpenDevice() {
    // A wave opened for reading by an activation that fails is closed again, so that the next
    // activation can read it.
    try {
        const bool opened = TWaveAudioOut::OpenDevice();
        if (!opened && !GetActive() && !fOpening)
            fWave->EndRead();
        return opened;
    } catch (...) {
        if (!GetActive() && !fOpening)
            fWave->EndRead();
        throw;
    }
}

qint64 TAudioPlayer::ReadNextBlock(void* buffer, quint32 size, quint32&) {
    return fWave->Read(buffer, size);
}

void TAudioPlayer::WomClose() {
    fWave->EndRead();
    TWaveAudioOut::WomClose();
}

void TAudioPlayer::SetPosition(quint32 ms) {
    // Not while a block is being read from the wave on the callback thread.
    QMutexLocker lock(&CS);
    if (fWave->State() == wssReading) {
        if (const audio::WaveFormatEx* format = fWave->WaveFormat())
            fWave->SetPosition(MsToDataBytes(*format, ms));
    }
    TWaveAudioOut::SetPosition(ms);
}
