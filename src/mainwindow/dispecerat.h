#pragma once

#include "core/callviews.h"
#include "core/export.h"
#include "core/intakesettings.h"
#include "core/liveoptions.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class AppContext;
class CallDelegate;
class IntakeDispatcher;
class Playback;
class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class RecorderScan;
class RecordingStore;
class RibbonGroup;
class SmdrIntake;
class SmdrLink;
class TAppDubluServer;
struct RecordingPlan;
struct UserRow;
namespace db {
class DatasetModel;
}

// The main window: the call log with its ribbon of commands, the grid of calls, the status bar
// and the notification-area icon. It lives for the whole run and owns, through the AppContext,
// the databases and the state that every other part of the program reads.
class TDispecerat : public QMainWindow {
    Q_OBJECT
public:
    // Creating the window runs the early start-up: the main database, the language settings,
    // the working defaults and the folders below the program folder.
    explicit TDispecerat(AppContext& ctx, QWidget* parent = nullptr);
    ~TDispecerat() override;

    AppContext& context() const { return m_ctx; }

    // Live settings: the controls of the options dialog.
    LiveOptions liveOptions;

    // Commands. Action8 does not exist.
    QAction* Action1;  // "Deschide": log in
    QAction* Action2;  // "Închide": log out
    QAction* Action3;  // "Ieşire"
    QAction* Action4;  // "Linii înregistrare"
    QAction* Action5;  // "Redare"
    QAction* Action6;  // "Arată"
    QAction* Action7;  // "Ascunde"
    QAction* Action9;  // "Stop"
    QAction* Action10; // "Înainte"
    QAction* Action11; // "Înapoi"
    QAction* Action12; // "Utilizatori"
    QAction* Action13; // "Opţiuni"
    QAction* Action14; // "Despre"
    QAction* Action15; // "Salvează"
    QAction* Action16; // "Filtrare"
    QAction* Action17; // "La început"
    QAction* Action18; // "La sfârşit"
    QAction* Action19; // "Pauză"
    QAction* Action20; // "Volum +"
    QAction* Action21; // "Volum -"
    QAction* Action22; // "Monitor"
    QAction* Action23; // "Personalizare limbă"
    QAction* Action24; // "Exportă"
    QAction* Action25; // "Evenimente"

    // Timers.
    QTimer* Timer2;     // the clock, 100 ms
    QTimer* TMStart;    // the start-up step, 100 ms, released by showing the window
    QTimer* Timer3;     // the login step, 100 ms, once
    QTimer* TMVerifica; // the intake dispatcher, 30 s
    QTimer* TMCautaMes; // the recorder folders, 30 s
    QTimer* TMDurata;   // the playback captions, 1 s
    // The start-up step once more, 30 s after it found the main database, the calls or the
    // journal of received lines unusable; once, restarted while it still waits.
    QTimer* StartRetry;

    // The SMDR link with its supervision timer Timer5 and the received lines.
    SmdrLink* link;

    // The intake on the timers TMVerifica and TMCautaMes: SMDR lines from the link and recordings
    // from the recorder folders, joined in Records and the day logs. The settings read the options
    // dialog and the Monitor view as they stand.
    IntakeSettings intakeSettings;
    std::unique_ptr<SmdrIntake> smdrIntake;
    std::unique_ptr<RecordingStore> recordingStore;
    std::unique_ptr<RecorderScan> recorderScan;
    std::unique_ptr<IntakeDispatcher> intakeDispatcher;

    void TMVerificaTimer();
    void TMCautaMesTimer();
    IntakeOutcome adaugaapel(const QString& s);
    bool PregatesteMesaj1(const QString& sf, const QString& dv);
    IntakeOutcome Adaugamesaj(const QString& mn);
    QString cautaapel(const QString& p1, const QString& p2, const QString& p3, const QString& p4,
                      const QString& p5, const QString& p6, const QString& p7);
    IntakeOutcome SalvareInregistrare(const QString& p1, const QString& p2, const QString& p3,
                                      const QString& p4, const QString& p5, const QString& p6,
                                      const QString& p7, const QString& p8, const QString& p9,
                                      RecordingPlan& plan);
    static QString substr(int a, const QString& b);
    static int VerificaNrTel(const QString& sx, const QString& sy);
    // The Monitor view after a write: the grid re-reads Records and shows its last row.
    void refreshMonitorGrid();

    // Ribbon, menus and the notification-area icon.
    QTabWidget* AdvToolBarPager1;
    QWidget* RibbonPage1;
    QWidget* RibbonPage2;
    QWidget* RibbonPage3;
    QWidget* RibbonPage4;
    RibbonGroup* AdvToolBar1; // page 1: log in, log out, exit
    RibbonGroup* AdvToolBar2; // page 1: views
    RibbonGroup* AdvToolBar3; // page 2: playback; its caption shows the position
    RibbonGroup* AdvToolBar4; // page 2: volume and files; its caption shows the volume
    RibbonGroup* AdvToolBar5; // page 2: views
    RibbonGroup* AdvToolBar6; // page 3: settings
    RibbonGroup* AdvToolBar7; // page 4: about
    QToolButton* AppMenuButton;
    QMenu* AdvPreviewMenu1; // application menu
    QMenu* AudioFilesMenu;  // its third item
    QMenu* AdvPopupMenu1;   // context menu of the grid
    QMenu* AdvPopupMenu2;   // menu of the notification-area icon
    QSystemTrayIcon* TrayIcon1;

    QStatusBar* StatusBar1;
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);

    QTableView* DBGrid1;
    db::DatasetModel* gridModel;
    // In the grid's place while the start-up step waits: why, and for which folder.
    QLabel* StartupNotice;
    // Above the grid when other starts of the program cannot reach this one: no folder can hold
    // the socket of its hidden window.
    QLabel* GuardNotice;

    // Icons 0 and 2 of the image list VoceDate.
    QIcon RecordingIcon;
    QIcon PlayingIcon;
    // The single-instance guard: registers this instance once the check has let it go on, and
    // brings the window to the front when another instance starts.
    TAppDubluServer* AppDubluServer1;
    // Texts of the wait window of the single-instance check.
    QString SplashProgramName;
    QString SplashVersionText;

    // Translations.
    QString GetTranslation(const QString& sx);
    static QString DreaptaStanga(const QString& sx);
    void SchimbaLimba();
    void ClientDataSet1AfterOpen();

    // Users and rights.
    void Activare(bool administrator, bool supervisor, bool user);
    void Action1Execute();
    void Action2Execute();
    void Timer3Timer();
    // The lines window, the users dialog and the options dialog, shown modally.
    void Action4Execute();
    void Action12Execute();
    void Action13Execute();

    // Life cycle.
    void TMStartTimer();
    void Timer2Timer();
    void Action3Execute();
    void Action6Execute();
    void Action7Execute();
    void TrayIcon1DblClick();
    void RestartAplicatie(int ix);

    // Adds a line to the events window.
    void Evenimente(const QString& text);
    // Applies the display styles (the grid's font is style 1's) and the display widths of the
    // call-log fields to the grid's columns, and repaints it.
    void applyGridSettings();
    void applyGridFont();

    // Playback of the current row's recording through AudioPlayer1, with the caption timer
    // TMDurata (dispecerat_playback.cpp).
    Playback* playback = nullptr;
    void Action5Execute();
    void Action19Execute();
    void Action9Execute();
    void Action10Execute();
    void Action11Execute();
    void Action17Execute();
    void Action18Execute();
    void Action20Execute();
    void Action21Execute();
    void TMDurataTimer();
    void AudioPlayer1Activate();
    void AudioPlayer1Deactivate();
    void connectPlayback();

signals:
    // The window has closed for good: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Why the start-up step cannot start (what failed, the reason, the log category of the part
    // that failed), whether it is space that the disk lacks, and the reason logged last (empty
    // until the step has waited for the program folder's disk).
    QString m_startWhat;
    QString m_startFailure;
    const QLoggingCategory* m_startCategory = nullptr;
    bool m_startNoSpace = false;
    QString m_startLogged;

    void FormCreate();
    // The main database of the program folder, opened or created; false, with the reason kept,
    // when it cannot be.
    bool openMainDatabase();
    // The early start-up's settings from the main database, and the folders below the program
    // folder.
    void loadEarlySettings();
    // The main database, table Records and the journal of received lines are usable; when one is
    // not for lack of space, the journal's reserve of disk space is given up and they are tried
    // once more.
    bool startupReady();
    bool tryStartup();
    // Keeps why the start-up step cannot start.
    void startupFails(const QLoggingCategory& category, const QString& what, const QString& reason,
                      bool noSpace);
    void showStartupNotice();
    void showGuardNotice();
    bool FormCloseQuery();
    void FormClose();
    void ApplicationEvents1Minimize();

    void createCommands();
    void createTimers();
    void createRibbon();
    void createMenus();
    void createStatusBar();
    void createGrid();
    void createTray();
    void connectOptions();
    void connectLink();
    void connectIntake();

    void applyOwnTranslations();
    void logIn(const UserRow& row);
    // Status bar panel 2: who is logged in, after the translated prefix.
    void showUserPanel();
    void showModal(QWidget* dialog);
    // With closing to the notification area on and an icon to come back through.
    bool trayTakesWindow() const;
    void hideToTray();
    void restoreWindow();
    void loadDisplayStyles();
    void loadColumnWidths();
    void applyColumnWidths();

    AppContext& m_ctx;
    std::array<QLabel*, 4> m_panels{};
    // The window is in the notification area, and the state it comes back in.
    bool m_inTray = false;
    Qt::WindowStates m_trayState;
    // Counts the restores, so that a hide planned before one is dropped.
    quint64 m_restores = 0;

    // The call-log views, the grid's painting, saving and exporting (dispecerat_views.cpp).
public:
    CallViews callViews{m_ctx};
    CallExport callExport{m_ctx};
    RecordingSave recordingSave;
    CallDelegate* gridDelegate = nullptr;
    // The recording being played, empty when none; the playback sets it and repaints the grid.
    std::function<QString()> PlayingRecordingId;
    // The file dialogs of "Salvează" and "Exportă" (QFileDialog unless replaced). The save dialog
    // gets its folder, its filters and the 1-based filter to select, the folder picker its caption
    // and start folder; each answers the chosen path, or empty when cancelled.
    std::function<QString(const QString& folder, const QStringList& filters, int filterIndex)> askSaveName;
    std::function<QString(const QString& caption, const QString& folder)> askFolder;

    void Action15Execute();
    void Action16Execute();
    void Action22Execute();
    void Action24Execute();
    void DBGrid1TitleClick(int column);
    void DBGrid1DblClick();

private:
    void connectViews();
    void followCurrentRow();
    void showViewState();
};
