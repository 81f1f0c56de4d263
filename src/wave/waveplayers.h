#pragma once

#include "wave/waveout.h"
#include "wave/wavestorage.h"

#include <memory>

// The wave player: a wave-out device whose blocks come from a wave of its own.
class TAudioPlayer : public TWaveAudioOut {
    Q_OBJECT
public:
    explicit TAudioPlayer(QObject* owner = nullptr);
    ~TAudioPlayer() override;

    TWaveStreamAdapter* Wave() const { return fWave.get(); }
    // Copies the given wave into the player's own (none empties it); stops playback first.
    void SetWave(TWaveStreamAdapter* value);

    void SetPosition(quint32 ms) override;

protected:
    void WomClose() override;
    bool PrepareFormat(audio::WaveFormatEx& format) override;
    qint64 ReadNextBlock(void* buffer, quint32 size, quint32& loops) override;
    bool OpenDevice() override;

    std::unique_ptr<TWaveStreamAdapter> CreateWave();

private:
    void WaveChanged();

    std::unique_ptr<TWaveStreamAdapter> fWave;
};
