/*
 * Runs the launcher's small frameless countdown window, which stays on top, and its round buttons,
 * which change colour on hover. The constructor builds the widgets and timers, then FormCreate
 * reads the language, direction, delay, automatic and transparency settings from the main
 * database. Once the window is shown, Timer1 advances the bar once a second; at the end, or on the
 * first button, linvaro is started and Timer2 closes the window one second later. The second
 * button pauses the countdown and Timer3 resumes it after ten seconds. m_launched makes sure
 * linvaro is started at most once.
 */
#include "launcher/startapp.h"

#include "core/logging.h"
#include "core/mainstate.h"
#include "core/storage.h"
#include "dialogs/dialogstyle.h"
#include "launcher/launchplan.h"
#include "platform/shell/shell.h"

#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>

// Without focus or auto-default a button can neither take the keyboard nor become the window's
// default. A 25-pixel square with a 12-pixel border radius draws as a circle.
TStartButton::TStartButton(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(25, 25);
    setIconSize(QSize(15, 15));
    setColor(Normal);
}

// The pressed state and the border both use the colour darkened by darker(140).
void TStartButton::setColor(quint32 stored) {
    m_color = colorFromStored(stored);
    setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; border-radius: 12px; }"
                       " QPushButton:pressed { background-color: %2; }")
            .arg(m_color.name(), m_color.darker(140).name()));
}

void TStartButton::enterEvent(QEnterEvent* e) {
    setColor(Hover);
    QPushButton::enterEvent(e);
}

void TStartButton::leaveEvent(QEvent* e) {
    setColor(Normal);
    QPushButton::leaveEvent(e);
}

TStartApp::TStartApp(const QString& appFolder, const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("TStartApp"));
    setWindowTitle(QStringLiteral("Vizev Arozad ORO"));
    setFixedSize(400, 66);
    dlgstyle::paintDialog(this);
    QFont tahoma(QStringLiteral("Tahoma"));
    setFont(tahoma);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The bevel covers the whole fixed 400 × 66 window.
    Bevel1->setGeometry(rect());

    progres = new QProgressBar(this);
    progres->setObjectName(QStringLiteral("progres"));
    progres->setGeometry(0, 0, 400, 35);
    progres->setTextVisible(true);
    progres->setAlignment(Qt::AlignCenter);
    progres->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #5a7fae; background: qlineargradient(x1:0, y1:0, x2:0, "
        "y2:1, stop:0 #ffffff, stop:1 #dce8f5); color: #17365d; font: bold 14px; }"
        " QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
        "#9fd0ff, stop:1 #3a86d8); }"));
    // The filter lets the progress bar drag the window; see eventFilter.
    progres->installEventFilter(this);

    AdvSmoothLabel1 = new QLabel(this);
    AdvSmoothLabel1->setObjectName(QStringLiteral("AdvSmoothLabel1"));
    AdvSmoothLabel1->setGeometry(148, 39, 252, 25);
    QFont labelFont = tahoma;
    labelFont.setPixelSize(16);
    labelFont.setBold(true);
    AdvSmoothLabel1->setFont(labelFont);
    AdvSmoothLabel1->setAlignment(Qt::AlignCenter);
    AdvSmoothLabel1->setStyleSheet(QStringLiteral("color: #17365d;"));

    // Each pointer is paired with its x position, and all four buttons sit at y 36. Names are
    // numbered in array order, so AdvSmoothButton1 is the one at x 6.
    const std::pair<TStartButton**, int> buttons[] = {
        {&AdvSmoothButton1, 6}, {&AdvSmoothButton2, 37}, {&AdvSmoothButton3, 68}, {&AdvSmoothButton4, 116}};
    int n = 1;
    for (const auto& [button, left] : buttons) {
        *button = new TStartButton(this);
        (*button)->setObjectName(QStringLiteral("AdvSmoothButton%1").arg(n++));
        (*button)->move(left, 36);
    }
    AdvSmoothButton1->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
    AdvSmoothButton2->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    AdvSmoothButton3->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    AdvSmoothButton4->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton));
    connect(AdvSmoothButton1, &QPushButton::clicked, this, &TStartApp::AdvSmoothButton1Click);
    connect(AdvSmoothButton2, &QPushButton::clicked, this, &TStartApp::AdvSmoothButton2Click);
    connect(AdvSmoothButton3, &QPushButton::clicked, this, &TStartApp::AdvSmoothButton3Click);
    connect(AdvSmoothButton4, &QPushButton::clicked, this, &TStartApp::AdvSmoothButton4Click);

    // Timers are created stopped: Timer1 and Timer2 tick every second, Timer3 after ten seconds.
    const auto makeTimer = [this](QTimer*& timer, const char* name, int interval) {
        timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(name));
        timer->setInterval(interval);
    };
    makeTimer(Timer1, "Timer1", 1000);
    makeTimer(Timer2, "Timer2", 1000);
    makeTimer(Timer3, "Timer3", 10000);
    connect(Timer1, &QTimer::timeout, this, &TStartApp::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TStartApp::Timer2Timer);
    connect(Timer3, &QTimer::timeout, this, &TStartApp::Timer3Timer);

    // shellOpen is a replaceable member; by default the program is started hidden.
    shellOpen = [](const QString& program) { return ShellOpen(program, {}, ShowCommand::Hidden); };

    // The launcher never repairs the main database: it belongs to linvaro, which may be running.
    ABSDatabase1.onNeedRepair = [](db::Database&) { return false; };
    Traducere.setDatabase(&ABSDatabase1);
    Traducere.setTableName(QStringLiteral("Translate"));
    Traducere.setFieldDefs(Storage::translateFields());

    // FormCreate runs last because its setCountdown call needs progres.
    FormCreate(appFolder, arguments);
}

TStartApp::~TStartApp() = default;

QString TStartApp::T(const char* id) {
    return translations.GetTranslation(QString::fromLatin1(id));
}

// One guarded block: the first failure ends it, and the window is shown with what was set up.
void TStartApp::FormCreate(const QString& appFolder, const QStringList& arguments) {
    try {
        // These defaults are set before anything that can throw, so they hold when a later step
        // fails.
        translations.LanguageIndex = 0;
        setCountdown(launchplan::WithoutDelay);
        translations.ForceRightToLeft = false;

        // The trailing separator lets file names be appended directly, as the database path and
        // startProgram do.
        AppFolder = QDir::toNativeSeparators(appFolder);
        if (!AppFolder.endsWith(QDir::separator()))
            AppFolder += QDir::separator();
        ABSDatabase1.setFileName(AppFolder + QStringLiteral("Data") + QDir::separator() +
                                 QStringLiteral("MainDatabase.dbe"));
        // Without the file every setting reads as missing: the launcher never creates it.
        if (ABSDatabase1.fileExists())
            ABSDatabase1.open();

        if (params.Param_Exists(QStringLiteral("Language")))
            translations.LanguageIndex = params.GetParam_Integer(QStringLiteral("Language"), 0);
        if (params.Param_Exists(QStringLiteral("Force right to left")))
            translations.ForceRightToLeft =
                params.GetParam_Boolean(QStringLiteral("Force right to left"), false);

        DragActive = false;

        // Example: screen width 1920, work area height 1040 and window height 66 give (759, 487).
        if (const QScreen* s = screen())
            move(launchplan::placement(s->geometry().width(), s->availableGeometry().height(), height()));

        // A restart command line overrides the Delay setting: "RESTART 45" counts 45 seconds.
        if (const std::optional<int> restart = launchplan::restartCountdown(arguments)) {
            setCountdown(*restart);
        } else {
            if (params.Param_Exists(QStringLiteral("Automatic")) &&
                !params.GetParam_Boolean(QStringLiteral("Automatic"), false))
                TerminateRequested = true;
            // Taken as stored: the options dialog offers 10 to 300 seconds.
            if (params.Param_Exists(QStringLiteral("Delay")))
                setCountdown(params.GetParam_Integer(QStringLiteral("Delay"), 15));
        }

        // Transparent defaults to 2, giving opacity 234/255.
        setWindowOpacity(launchplan::blendValue(params.GetParam_Integer(QStringLiteral("Transparent"), 2)) /
                         255.0);

        // The translations table is opened only when the database file was found and opened.
        if (ABSDatabase1.connected())
            Traducere.open();
    } catch (...) {
        qCWarning(lcStorage) << "The launcher starts with the settings read so far from"
                             << ABSDatabase1.fileName() << ":" << currentErrorText();
    }
}

void TStartApp::FormShow() {
    // The countdown starts only when the window is shown; the button texts are set here, after
    // FormCreate has read the language.
    Timer1->start();
    AdvSmoothButton1->setToolTip(T("ID0159"));
    AdvSmoothButton2->setToolTip(T("ID0160"));
    AdvSmoothButton3->setToolTip(T("ID0161"));
    AdvSmoothButton4->setToolTip(T("ID0162"));
    AdvSmoothLabel1->setText(T("ID0163"));
}

void TStartApp::FormClose() {
    Traducere.close();
    ABSDatabase1.close();
}

void TStartApp::showEvent(QShowEvent* e) {
    // Spontaneous shows come from the window system, such as a restore, and do not run FormShow
    // again.
    if (!e->spontaneous())
        FormShow();
    QWidget::showEvent(e);
}

void TStartApp::closeEvent(QCloseEvent* e) {
    // Tables are closed before the base handling, and closed is emitted last.
    FormClose();
    QWidget::closeEvent(e);
    emit closed();
}

void TStartApp::setCountdown(int seconds) {
    progres->setMinimum(0);
    // A countdown of 0 seconds shows "100%" at once, because percentText treats an empty range as
    // complete.
    progres->setMaximum(seconds);
    setPosition(0);
}

void TStartApp::setPosition(int position) {
    progres->setValue(position);
    progres->setFormat(launchplan::percentText(position, progres->maximum()));
}

// One step per tick: a countdown of 10 starts linvaro on the tenth tick, and Timer2 closes the
// window a second later.
void TStartApp::Timer1Timer() {
    const int position = progres->value() + 1;
    setPosition(position);
    if (position >= progres->maximum()) {
        Timer1->stop();
        Timer2->start();
        startProgram();
    }
}

void TStartApp::Timer2Timer() {
    // Stopping on the first timeout makes Timer2 fire only once.
    Timer2->stop();
    close();
}

void TStartApp::Timer3Timer() {
    // Timer3 fires ten seconds after a pause and resumes the countdown.
    setPaused(false);
}

void TStartApp::AdvSmoothButton1Click() {
    // Timer3 is stopped as well, so a paused countdown cannot resume after the launch.
    Timer1->stop();
    Timer3->stop();
    Timer2->start();
    startProgram();
}

void TStartApp::AdvSmoothButton2Click() {
    // Once linvaro is started there is nothing left to pause.
    if (!m_launched)
        setPaused(Timer1->isActive());
}

void TStartApp::AdvSmoothButton3Click() {
    // close goes through closeEvent, which closes the tables and emits closed.
    close();
}

void TStartApp::AdvSmoothButton4Click() {
    // Only hidden: the timers keep running, so the launch and the close still happen.
    hide();
}

void TStartApp::setPaused(bool paused) {
    // A pause stops Timer1, keeping the bar's position, and starts Timer3 for the automatic
    // resume.
    if (paused) {
        Timer1->stop();
        Timer3->start();
        AdvSmoothButton2->setToolTip(T("ID0164"));
        AdvSmoothButton2->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    } else {
        Timer3->stop();
        Timer1->start();
        AdvSmoothButton2->setToolTip(T("ID0160"));
        AdvSmoothButton2->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    }
}

void TStartApp::startProgram() {
    // Both Timer1 and the first button reach this, and only the first call starts the program.
    if (m_launched)
        return;
    m_launched = true;
    shellOpen(AppFolder + QStringLiteral("linvaro"));
}

// The window is dragged by its progress bar, with any mouse button.
bool TStartApp::eventFilter(QObject* watched, QEvent* e) {
    // The press records the window corner's offset from the cursor: a window at (759, 487) pressed
    // at (800, 500) gives (-41, -13), and moving the cursor to (900, 600) puts the window at (859,
    // 587). All three mouse events are consumed, so the bar never handles them itself.
    if (watched == progres) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            const QPoint cursor = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            DragOffsetY = y() - cursor.y();
            DragOffsetX = x() - cursor.x();
            DragActive = true;
            return true;
        }
        case QEvent::MouseMove:
            if (DragActive) {
                const QPoint cursor = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
                move(cursor.x() + DragOffsetX, cursor.y() + DragOffsetY);
            }
            return true;
        case QEvent::MouseButtonRelease:
            DragActive = false;
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}
