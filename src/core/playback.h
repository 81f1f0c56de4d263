#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppContext;
class QTimer;
class TAudioPlayer;

namespace db {
class Dataset;
}

// What a call-log row says about its recording: the recording id, the line whose audio store
// holds it (the trunk for a trunk recording, else the extension) and the audio file's extension.
struct PlaybackSource {
    QString recordingId; // C9
    QString line;        // C5 when C11 is set, else C3
    QString extension;   // C12

    // The current row of a dataset of call-log rows.
    static PlaybackSource ofRow(const db::Dataset& row);
};

// Enabled states of the playback commands.
struct PlaybackCommands {
    bool play = false;    // Action5 "Redare"
    bool pause = false;   // Action19 "Pauză"
    bool control = false; // Action9, Action10, Action11, Action17, Action18, Action20, Action21

    bool operator==(const PlaybackCommands&) const = default;
};

// Playback of call-log recordings for the main window: the player AudioPlayer1, the temporary
// file extracted from the audio store, the recording that plays, and the playback commands with
// their caption texts. The window's parts come in through the hooks; an unset hook is skipped.
// Every handler drops its own errors: a recording that cannot be played plays nothing, silently.
class Playback : public QObject {
    Q_OBJECT
public:
    explicit Playback(AppContext& ctx, QObject* parent = nullptr);
    ~Playback() override;

    // Volume 50 on both channels, applied to the device.
    TAudioPlayer* AudioPlayer1;
    // The recording id whose audio is loaded; empty when nothing plays. The grid shows the
    // playing icon on its row.
    QString PlayingRecordingId;
    // The temporary audio file in Temp that is being played; empty when none.
    QString PlaybackTempFile;
    // The one-second caption timer: running exactly while the player is active.
    QPointer<QTimer> TMDurata;

    // The enabled states of the commands, after every change of the player's state or the rights.
    std::function<void(const PlaybackCommands&)> ShowCommands;
    // The caption of the position line (ribbon group AdvToolBar3) and of the volume line (AdvToolBar4).
    std::function<void(const QString&)> ShowPosition;
    std::function<void(const QString&)> ShowVolume;
    // The grid draws the playing icon from PlayingRecordingId.
    std::function<void()> RepaintGrid;

    // Whether the logged-in user may play; nobody may until the rights allow it.
    bool playbackAllowed() const { return m_allowed; }
    // A change of rights: playback stops, and its end has been handled when this returns.
    void rightsChanged(bool allowed);

    PlaybackCommands commands() const;
    // "<MessageText[11]> hh:mm:ss / <MessageText[12]> hh:mm:ss" of the position and the length.
    QString positionLine() const;
    // "<MessageText[13]> <volume> %".
    QString volumeLine() const;

    // Play or resume the recording of the current row of the grid's query ClientDataSet1.
    void Action5Execute();
    // Play or resume: a paused recording resumes whatever the row; otherwise the row's recording
    // is extracted to Temp and played when it is a wave with any data.
    void play(const PlaybackSource& row);
    void Action19Execute(); // pause
    void Action9Execute();  // stop
    void Action10Execute(); // 5 s forward, while more than 10 s remain
    void Action11Execute(); // 5 s back, once past the first 10 s
    void Action17Execute(); // to the start
    void Action18Execute(); // to the last 5 s
    void Action20Execute(); // volume up by 10
    void Action21Execute(); // volume down by 10
    void TMDurataTimer();
    void AudioPlayer1Activate();
    void AudioPlayer1Deactivate();

private:
    void updateCommands();
    void showPosition();
    void showVolume();
    void setVolume(int volume);
    // The temporary file is deleted and forgotten.
    void discardTempFile();
    // A load or an activation that did not lead to playback leaves neither data nor file behind.
    void abandonLoad();

    AppContext& m_ctx;
    bool m_allowed = false;
};
