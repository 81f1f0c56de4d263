/*
 * Plays the recording of a call-log row. play asks the storage to extract the audio to a temporary
 * file, loads that file into AudioPlayer1 and activates the device; the player's activate and
 * deactivate handlers then update the command states, the captions, the caption timer and the
 * grid. Stopping, whether by command, at the end of the audio or on a change of rights, ends in
 * AudioPlayer1Deactivate, which releases the wave, deletes the temporary file and clears
 * PlayingRecordingId. Seek and volume commands act only while the player is active, and each
 * handler logs its own errors instead of passing them on.
 */
#include "core/playback.h"

#include "core/appcontext.h"
#include "core/keys.h"
#include "core/logging.h"
#include "wave/waveplayers.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <limits>

namespace {

// Positions and lengths are in milliseconds: a 5 s step, a 10 s margin and a volume step of 10 out
// of 100.
constexpr qint64 kSeekStep = 5000;
constexpr qint64 kSeekMargin = 10000;
constexpr int kVolumeStep = 10;

QString duration(qint64 ms) {
    // The milliseconds are clamped into the int range first, so a negative value shows as 0.
    return keys::Calculeazadurata(int(qBound<qint64>(0, ms, qint64(std::numeric_limits<int>::max()))));
}

} // namespace

PlaybackSource PlaybackSource::ofRow(const db::Dataset& row) {
    PlaybackSource s;
    s.recordingId = row.text(QStringLiteral("C9"));
    // When C11 is set the trunk line C5 holds the audio; otherwise the extension line C3 does.
    s.line = row.value(QStringLiteral("C11")).toBool() ? row.text(QStringLiteral("C5"))
                                                       : row.text(QStringLiteral("C3"));
    s.extension = row.text(QStringLiteral("C12"));
    return s;
}

Playback::Playback(AppContext& ctx, QObject* parent)
    : QObject(parent), AudioPlayer1(new TAudioPlayer(this)), m_ctx(ctx) {
    AudioPlayer1->setObjectName(QStringLiteral("AudioPlayer1"));
    AudioPlayer1->SetOptions(woSetVolume);
    AudioPlayer1->SetVolumeLeft(50);
    AudioPlayer1->SetVolumeRight(50);
    AudioPlayer1->OnActivate = [this](TWaveAudioIO*) { AudioPlayer1Activate(); };
    AudioPlayer1->OnDeactivate = [this](TWaveAudioIO*) { AudioPlayer1Deactivate(); };
}

Playback::~Playback() {
    // The player closes its device without reporting the end; the file goes all the same.
    AudioPlayer1->OnActivate = nullptr;
    AudioPlayer1->OnDeactivate = nullptr;
    // With the handlers cleared, deleting the player cannot call back into this half-destroyed
    // object.
    delete AudioPlayer1;
    if (!PlaybackTempFile.isEmpty())
        QFile::remove(PlaybackTempFile);
}

PlaybackCommands Playback::commands() const {
    const bool active = AudioPlayer1->Active();
    const bool paused = active && AudioPlayer1->Paused();
    // Play is enabled when the user has the right and the player is idle or paused; pause only
    // while sound is playing; the other commands whenever the player is active. Example: active
    // and paused gives {allowed, false, true}.
    return {m_allowed && (!active || paused), active && !paused, active};
}

void Playback::updateCommands() {
    if (ShowCommands)
        ShowCommands(commands());
}

QString Playback::positionLine() const {
    const auto& text = m_ctx.state.MessageText;
    return text[11] + QLatin1Char(' ') + duration(AudioPlayer1->Position()) + QStringLiteral(" / ") +
           text[12] + QLatin1Char(' ') + duration(AudioPlayer1->Wave()->Length());
}

QString Playback::volumeLine() const {
    return m_ctx.state.MessageText[13] + QLatin1Char(' ') + QString::number(AudioPlayer1->Volume()) +
           QStringLiteral(" %");
}

void Playback::showPosition() {
    if (ShowPosition)
        ShowPosition(positionLine());
}

void Playback::showVolume() {
    if (ShowVolume)
        ShowVolume(volumeLine());
}

void Playback::discardTempFile() {
    if (!PlaybackTempFile.isEmpty() && QFileInfo::exists(PlaybackTempFile))
        QFile::remove(PlaybackTempFile);
    // The name is forgotten even when the file is already gone.
    PlaybackTempFile.clear();
}

void Playback::abandonLoad() {
    try {
        // Drops the loaded wave. A failure here is only logged, so the temporary file is still
        // removed.
        AudioPlayer1->SetWave(nullptr);
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot release a recording that was not played:" << currentErrorText();
    }
    discardTempFile();
}

void Playback::rightsChanged(bool allowed) {
    // The new right is stored before stopping, so the command states shown afterwards reflect it;
    // playback stops even when the right is granted.
    m_allowed = allowed;
    try {
        AudioPlayer1->SetActive(false);
        AudioPlayer1->WaitForStop();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot stop playback on a change of rights:" << currentErrorText();
    }
    updateCommands();
}

void Playback::Action5Execute() {
    try {
        const db::Dataset& grid = m_ctx.storage.ClientDataSet1;
        // With no open dataset or no current row (record number 0) nothing plays.
        if (!grid.active() || grid.recNo() == 0)
            return;
        play(PlaybackSource::ofRow(grid));
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot play the current row:" << currentErrorText();
    }
}

void Playback::play(const PlaybackSource& row) {
    try {
        if (row.recordingId.isEmpty() || !m_allowed)
            return;
        // While a recording is loaded, play only resumes it when it is paused, whichever row is
        // current now; loading another one would stop it halfway (the command is off meanwhile).
        if (AudioPlayer1->Active()) {
            if (AudioPlayer1->Paused()) {
                AudioPlayer1->SetPaused(false);
                updateCommands();
            }
            return;
        }
        // A file left from an earlier recording is removed before the new one is extracted into
        // PlaybackTempFile.
        discardTempFile();
        PlaybackTempFile = m_ctx.storage.get_file(row.recordingId, row.line, row.extension);
        // An empty path or a file that does not exist means the storage had no audio for this
        // recording.
        if (PlaybackTempFile.isEmpty() || !QFileInfo::exists(PlaybackTempFile)) {
            qCWarning(lcPlayback) << "No audio of recording" << row.recordingId << "in the store of line"
                                  << row.line;
            PlaybackTempFile.clear();
            return;
        }
        try {
            AudioPlayer1->Wave()->LoadFromFile(PlaybackTempFile);
        } catch (...) {
            qCWarning(lcPlayback) << "Cannot load recording" << row.recordingId << "from" << PlaybackTempFile
                                  << "-" << currentErrorText();
            abandonLoad();
            return;
        }
        // A file that loaded but holds no audio is dropped together with its temporary file.
        if (AudioPlayer1->Wave()->Length() == 0) {
            qCWarning(lcPlayback) << "Recording" << row.recordingId << "holds no sound that can be played";
            abandonLoad();
            return;
        }
        AudioPlayer1->SetActive(true);
        AudioPlayer1->WaitForStart();
        // Paused is cleared in case the player still holds a paused state.
        AudioPlayer1->SetPaused(false);
        // A device that would not open leaves the player inactive, and nothing plays.
        if (!AudioPlayer1->Active()) {
            qCWarning(lcPlayback) << "The sound device did not open for recording" << row.recordingId;
            abandonLoad();
            return;
        }
        // The id is set only once the device is open, so the grid shows the playing icon only for
        // sound that really plays.
        PlayingRecordingId = row.recordingId;
        updateCommands();
        if (RepaintGrid)
            RepaintGrid();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot play recording" << row.recordingId << "-" << currentErrorText();
        // A player that is already active keeps its data and file; anything else is cleaned up.
        if (!AudioPlayer1->Active())
            abandonLoad();
    }
}

void Playback::Action19Execute() {
    try {
        if (!AudioPlayer1->Active())
            return;
        AudioPlayer1->SetPaused(true);
        updateCommands();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot pause recording" << PlayingRecordingId << "-" << currentErrorText();
    }
}

// The device closes, and AudioPlayer1Deactivate follows once it has.
void Playback::Action9Execute() {
    try {
        if (!AudioPlayer1->Active())
            return;
        // The cleanup happens in AudioPlayer1Deactivate, not here.
        AudioPlayer1->SetActive(false);
        updateCommands();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot stop recording" << PlayingRecordingId << "-" << currentErrorText();
    }
}

// Seeking and the volume act only on a recording that plays: a position stored while the player
// is inactive would be where the next recording starts.
void Playback::Action10Execute() {
    try {
        if (!AudioPlayer1->Active())
            return;
        const qint64 position = AudioPlayer1->Position();
        // Example with a 60000 ms recording: at 48000 the check 58000 < 60000 holds and playback
        // moves to 53000; at 52000 it stays put. The caption is refreshed either way.
        if (position + kSeekMargin < AudioPlayer1->Wave()->Length())
            AudioPlayer1->SetPosition(quint32(position + kSeekStep));
        showPosition();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot seek forward in recording" << PlayingRecordingId << "-"
                              << currentErrorText();
    }
}

void Playback::Action11Execute() {
    try {
        if (!AudioPlayer1->Active())
            return;
        const qint64 position = AudioPlayer1->Position();
        // Example: at 12000 playback moves back to 7000; at 9000 it does not move, so the first 10
        // s cannot be stepped back through.
        if (position > kSeekMargin)
            AudioPlayer1->SetPosition(quint32(position - kSeekStep));
        showPosition();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot seek back in recording" << PlayingRecordingId << "-"
                              << currentErrorText();
    }
}

void Playback::Action17Execute() {
    try {
        if (!AudioPlayer1->Active())
            return;
        AudioPlayer1->SetPosition(0);
        showPosition();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot go to the start of recording" << PlayingRecordingId << "-"
                              << currentErrorText();
    }
}

// A recording shorter than 5 s is moved to its end, where playback ends as it does by itself.
void Playback::Action18Execute() {
    try {
        if (!AudioPlayer1->Active())
            return;
        const qint64 length = AudioPlayer1->Wave()->Length();
        // Example: a 60000 ms recording goes to 55000; a 3000 ms recording gives a target of -2000
        // and goes to 3000, its end. The value is clamped to the quint32 range.
        const qint64 target = length - kSeekStep;
        AudioPlayer1->SetPosition(
            quint32(qBound<qint64>(0, target < 0 ? length : target, std::numeric_limits<quint32>::max())));
        showPosition();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot go to the end of recording" << PlayingRecordingId << "-"
                              << currentErrorText();
    }
}

void Playback::setVolume(int volume) {
    try {
        if (!AudioPlayer1->Active())
            return;
        // The volume is clamped to 0 to 100 before it is narrowed to 16 bits.
        AudioPlayer1->SetVolume(quint16(qBound(0, volume, 100)));
        showVolume();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot set the volume to" << volume << "-" << currentErrorText();
    }
}

void Playback::Action20Execute() {
    try {
        const int volume = AudioPlayer1->Volume();
        // Example: 40 becomes 50; 95 is at least 90 and becomes 100. When the player is inactive,
        // setVolume changes nothing.
        setVolume(volume >= 100 - kVolumeStep ? 100 : volume + kVolumeStep);
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot raise the volume:" << currentErrorText();
    }
}

void Playback::Action21Execute() {
    try {
        const int volume = AudioPlayer1->Volume();
        // Example: 40 becomes 30; 7 is at most 10 and becomes 0.
        setVolume(volume <= kVolumeStep ? 0 : volume - kVolumeStep);
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot lower the volume:" << currentErrorText();
    }
}

// Called by TMDurata while the player is active, to keep both captions current.
void Playback::TMDurataTimer() {
    try {
        showPosition();
        showVolume();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot show the position and the volume:" << currentErrorText();
    }
}

void Playback::AudioPlayer1Activate() {
    try {
        updateCommands();
        showPosition();
        showVolume();
        // The caption timer runs from here until AudioPlayer1Deactivate stops it.
        if (TMDurata)
            TMDurata->start();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot show the start of playback:" << currentErrorText();
    }
}

void Playback::AudioPlayer1Deactivate() {
    try {
        // The stop is awaited before the wave is released. Each block below has its own handler,
        // so a failure in one still lets the temporary file go and the id clear.
        AudioPlayer1->WaitForStop();
        AudioPlayer1->SetWave(nullptr);
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot release recording" << PlayingRecordingId << "after playback -"
                              << currentErrorText();
    }
    try {
        AudioPlayer1->SetPaused(false);
        updateCommands();
        if (ShowPosition)
            ShowPosition(QString());
        if (ShowVolume)
            ShowVolume(QString());
        if (TMDurata)
            TMDurata->stop();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot show the end of playback:" << currentErrorText();
    }
    discardTempFile();
    // The id is cleared before the repaint, so the grid drops the playing icon.
    PlayingRecordingId.clear();
    try {
        if (RepaintGrid)
            RepaintGrid();
    } catch (...) {
        qCWarning(lcPlayback) << "Cannot repaint the grid after playback:" << currentErrorText();
    }
}
