#pragma once

#include "core/intakesettings.h"
#include "core/recorderfile.h"
#include "core/recordingstore.h"

#include <QHash>
#include <QObject>
#include <QString>

class AppContext;
class QTimer;

// Parts of a recorder file name "B-F1-F2-F3-F4-F5-F6-F7-R", upper-cased.
struct RecorderName {
    QString F1, F2, F3, F4, F6, F7;
    QString type = QStringLiteral("CALL");
    int seconds = 0;

    static RecorderName parse(const QString& upper);
};

// The recorder folders and the hand-off of recordings through Messages: the scan takes one
// finished file at a time from each folder of a recorder of model 1 and leaves a copy of its
// audio with a message file beside it; the dispatcher later hands each message to the store.
class RecorderScan : public QObject {
    Q_OBJECT
public:
    // timer: the main window's TMCautaMes; without one the scan makes its own.
    RecorderScan(AppContext& ctx, const IntakeSettings& settings, RecordingStore& store,
                 QTimer* timer = nullptr, QObject* parent = nullptr);

    // Design interval 30000 ms, disabled; the start-up step enables it.
    QTimer* TMCautaMes;
    // The intake dispatcher's timer, woken when a recorder folder held a file.
    QTimer* TMVerifica = nullptr;
    // When a recorder file counts as finished.
    RecorderFileWatch Watch;

    void TMCautaMesTimer();
    // Turns the recorder file sf of slot dv ("1".."8") into an audio copy and a message file in
    // Messages and deletes it. False when the hand-off failed: the file then stays where it is.
    bool PregatesteMesaj1(const QString& sf, const QString& dv);
    // Hands the message file mn (a name in Messages) over to the store and deletes its audio
    // copy. Retry when storage failed: the message and its audio copy then stay in Messages.
    IntakeOutcome Adaugamesaj(const QString& mn);
    // Moves the message file mn and its audio copy into FailedFolder, with an event; false when
    // they could not be moved.
    bool setAside(const QString& mn);

    // The folder in Messages where items that cannot be stored are set aside.
    static const QString FailedFolder;
    // A name without control characters: the hand-off file keeps one field per line.
    static bool plainName(const QString& name);

private:
    // Moves a file into FailedFolder under a name not yet taken there.
    bool moveToFailed(const QString& path);

    AppContext& m_ctx;
    const IntakeSettings& m_settings;
    RecordingStore& m_store;
    // Plans of messages that wait for storage, by message name.
    QHash<QString, RecordingPlan> m_waiting;
    // The recorder file that could not be read at its last try, already told in the events window.
    QString m_unreadable;
};
