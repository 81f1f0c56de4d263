// The intake as the main window runs it: the dispatcher and the recorder scan on the window's
// timers, reading the options dialog and the Monitor view live.

#include "core/appcontext.h"
#include "core/intake.h"
#include "core/recorderscan.h"
#include "core/recordingstore.h"
#include "core/smdrintake.h"
#include "core/smdrlink.h"
#include "dialogs/optiuni.h"
#include "mainwindow/dispecerat.h"
#include "mainwindow/forms.h"
#include "platform/db/datasetmodel.h"
#include "platform/timers/timers.h"

#include <QAction>
#include <QTableView>
#include <QTimer>

// The options dialog is created after the main window, so each hook finds it when it reads.
void TDispecerat::connectIntake() {
    // The hooks are read each time the intake asks, so a change in the options dialog or in the
    // Monitor command counts from the next timer tick. While the options dialog does not exist,
    // the three logging hooks answer false and the device model answers 0.
    IntakeSettings& s = intakeSettings;
    s.LogOutgoing = [] { return Forms.Optiuni && Forms.Optiuni->logOutgoing(); };
    s.LogIncoming = [] { return Forms.Optiuni && Forms.Optiuni->logIncoming(); };
    s.LogInternal = [] { return Forms.Optiuni && Forms.Optiuni->logInternal(); };
    s.DeviceModel = [](int n) { return Forms.Optiuni ? Forms.Optiuni->DeviceModel(n) : 0; };
    s.RecorderFolder = [](int n) {
        // Recorder folders are numbered 1 to 8 and read RecorderFolders from index 0. For example,
        // n = 3 reads index 2. Any n outside 1..8 gives an empty string rather than reading past
        // the array.
        return Forms.Optiuni && n >= 1 && n <= 8 ? Forms.Optiuni->RecorderFolders[size_t(n - 1)] : QString();
    };
    s.MonitorViewOn = [this] { return Action22->isChecked(); };
    s.RefreshGrid = [this] { refreshMonitorGrid(); };

    // The order matters: recordingStore must exist before recorderScan takes a reference to it,
    // and both parts must exist before the dispatcher. The link and the timers TMVerifica and
    // TMCautaMes are dereferenced or handed over here, so they must be created before this runs.
    smdrIntake = std::make_unique<SmdrIntake>(m_ctx, intakeSettings);
    recordingStore = std::make_unique<RecordingStore>(m_ctx, intakeSettings);
    recorderScan = std::make_unique<RecorderScan>(m_ctx, intakeSettings, *recordingStore, TMCautaMes);
    // The scan is given the dispatcher's timer as well as its own TMCautaMes.
    recorderScan->TMVerifica = TMVerifica;
    intakeDispatcher = std::make_unique<IntakeDispatcher>(m_ctx, link->PendingSmdrLines, *smdrIntake,
                                                          *recorderScan, TMVerifica);
}

// This and the forwarders below dereference the parts made in connectIntake, so they may only run
// after it.
void TDispecerat::TMVerificaTimer() {
    intakeDispatcher->TMVerificaTimer();
}

void TDispecerat::TMCautaMesTimer() {
    recorderScan->TMCautaMesTimer();
}

IntakeOutcome TDispecerat::adaugaapel(const QString& s) {
    return smdrIntake->adaugaapel(s);
}

bool TDispecerat::PregatesteMesaj1(const QString& sf, const QString& dv) {
    return recorderScan->PregatesteMesaj1(sf, dv);
}

IntakeOutcome TDispecerat::Adaugamesaj(const QString& mn) {
    return recorderScan->Adaugamesaj(mn);
}

QString TDispecerat::cautaapel(const QString& p1, const QString& p2, const QString& p3, const QString& p4,
                               const QString& p5, const QString& p6, const QString& p7) {
    return recordingStore->cautaapel(p1, p2, p3, p4, p5, p6, p7);
}

IntakeOutcome TDispecerat::SalvareInregistrare(const QString& p1, const QString& p2, const QString& p3,
                                               const QString& p4, const QString& p5, const QString& p6,
                                               const QString& p7, const QString& p8, const QString& p9,
                                               RecordingPlan& plan) {
    return recordingStore->SalvareInregistrare(p1, p2, p3, p4, p5, p6, p7, p8, p9, plan);
}

// These are static and forward to SmdrIntake's static helpers, so they need no intake instance.
QString TDispecerat::substr(int a, const QString& b) {
    return SmdrIntake::substr(a, b);
}

int TDispecerat::VerificaNrTel(const QString& sx, const QString& sy) {
    return SmdrIntake::VerificaNrTel(sx, sy);
}

// Re-reading the rows resets the grid, so its current cell goes to the last row with them.
void TDispecerat::refreshMonitorGrid() {
    db::Query& q = m_ctx.storage.ClientDataSet1;
    if (!q.active())
        return;
    // With no current cell the column is -1, and qMax turns it into column 0.
    const int column = qMax(0, DBGrid1->currentIndex().column());
    q.refresh();
    q.last();
    // recNo is 1-based. For example, 40 rows leave recNo at 40, so the grid row is 39. A recNo of
    // 0 gives row -1, and the current cell is left alone.
    const int row = q.recNo() - 1;
    if (row >= 0 && column < gridModel->columnCount()) {
        const QModelIndex last = gridModel->index(row, column);
        DBGrid1->setCurrentIndex(last);
        DBGrid1->scrollTo(last);
    }
}
