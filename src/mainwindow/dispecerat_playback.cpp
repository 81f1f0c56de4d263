// The playback commands of the ribbon page "Fişiere audio" and of the grid's context menu, the
// captions that show the position and the volume, and the playing icon of the grid.

#include "core/appcontext.h"
#include "core/playback.h"
#include "mainwindow/dispecerat.h"
#include "mainwindow/ribbon.h"

#include <QAction>
#include <QTableView>
#include <QTimer>

// Creates the Playback object and gives it the window's widgets through callbacks, so Playback
// drives the ribbon's commands, captions and grid without reaching into the window; then each
// command's action and the duration timer are routed to it.
void TDispecerat::connectPlayback() {
    playback = new Playback(m_ctx, this);
    playback->setObjectName(QStringLiteral("Playback"));
    // Playback and the window share one timer: Playback reads it, and its timeout reaches Playback
    // through TMDurataTimer below.
    playback->TMDurata = TMDurata;
    // Three flags cover nine commands: play enables Action5, pause Action19, and control the seven
    // remaining ones together.
    playback->ShowCommands = [this](const PlaybackCommands& c) {
        Action5->setEnabled(c.play);
        Action19->setEnabled(c.pause);
        for (QAction* a : {Action9, Action10, Action11, Action17, Action18, Action20, Action21})
            a->setEnabled(c.control);
    };
    playback->ShowPosition = [this](const QString& text) { AdvToolBar3->setCaption(text); };
    playback->ShowVolume = [this](const QString& text) { AdvToolBar4->setCaption(text); };
    playback->RepaintGrid = [this] { DBGrid1->viewport()->update(); };
    // Reads Playback's field at each call, so the grid's painter sees the recording playing now
    // rather than a value taken here.
    PlayingRecordingId = [this] { return playback->PlayingRecordingId; };

    // Each action is paired with the window's handler of the same number; each handler only
    // forwards to Playback's method of that name.
    const std::pair<QAction*, void (TDispecerat::*)()> commands[] = {
        {Action5, &TDispecerat::Action5Execute},   {Action19, &TDispecerat::Action19Execute},
        {Action9, &TDispecerat::Action9Execute},   {Action10, &TDispecerat::Action10Execute},
        {Action11, &TDispecerat::Action11Execute}, {Action17, &TDispecerat::Action17Execute},
        {Action18, &TDispecerat::Action18Execute}, {Action20, &TDispecerat::Action20Execute},
        {Action21, &TDispecerat::Action21Execute}};
    for (const auto& [action, handler] : commands)
        connect(action, &QAction::triggered, this, handler);
    connect(TMDurata, &QTimer::timeout, this, &TDispecerat::TMDurataTimer);
}

void TDispecerat::Action5Execute() {
    playback->Action5Execute();
}

void TDispecerat::Action19Execute() {
    playback->Action19Execute();
}

void TDispecerat::Action9Execute() {
    playback->Action9Execute();
}

void TDispecerat::Action10Execute() {
    playback->Action10Execute();
}

void TDispecerat::Action11Execute() {
    playback->Action11Execute();
}

void TDispecerat::Action17Execute() {
    playback->Action17Execute();
}

void TDispecerat::Action18Execute() {
    playback->Action18Execute();
}

void TDispecerat::Action20Execute() {
    playback->Action20Execute();
}

void TDispecerat::Action21Execute() {
    playback->Action21Execute();
}

void TDispecerat::TMDurataTimer() {
    playback->TMDurataTimer();
}

void TDispecerat::AudioPlayer1Activate() {
    playback->AudioPlayer1Activate();
}

void TDispecerat::AudioPlayer1Deactivate() {
    playback->AudioPlayer1Deactivate();
}
