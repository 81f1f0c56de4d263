/*
 * Builds the start-up splash and the wait window that holds a starting instance while the
 * single-instance check runs. TAsteptati owns a client, a splash and Timer1. Showing the window
 * starts Timer1 at the first interval and shows the splash. Each tick then moves Timer1 to the
 * shorter interval, counts itself in WaitTicks and either closes the window or restarts the
 * client's probe. The splash's bar shows the tick count as a percentage, and the splash's own
 * single-shot timer hides it whatever the wait is doing.
 */
#include "mainwindow/asteptati.h"

#include "core/appdublu.h"
#include "dialogs/icons.h"
#include "platform/timers/timers.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

namespace {

// The splash hides itself this long after showSplash, whether or not the wait has ended.
constexpr int kSplashTimeOutMs = 10000;
constexpr int kFirstTickMs = 6000;
constexpr int kNextTickMs = 2000;
// The wait ends at this tick at the latest: with ClockRate 1 the ticks come at 6, 8, 10 and 12 s
// after the window shows.
constexpr int kLastTick = 4;
// Each tick moves the bar this far; 3 ticks give 102, which showProgress holds at 100.
constexpr int kProgressPerTick = 34;

// A bold Tahoma label in navy at a fixed place; the text comes later, and its setter resizes the
// label to fit the text.
QLabel* navyLabel(QWidget* parent, const char* name, int pixelSize, QPoint at) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    label->setPalette(p);
    label->move(at);
    return label;
}

} // namespace

// ------------------------------------------------------------------ splash

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setFixedSize(450, 200);
    ProgramName = navyLabel(this, "ProgramName", 27, QPoint(40, 10));
    ProgramVersion = navyLabel(this, "ProgramVersion", 16, QPoint(300, 40));

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(icons::icon(QStringLiteral("app")).pixmap(64, 64));
    image->setGeometry(40, 70, 64, 64);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(20, 155, 405, 22);
    ProgressBar->setRange(0, 100);
    ProgressBar->setFormat(QStringLiteral("%p%"));
    ProgressBar->setAlignment(Qt::AlignCenter);
    ProgressBar->setVisible(false);

    m_timeOut = new QTimer(this);
    m_timeOut->setSingleShot(true);
    m_timeOut->setInterval(kSplashTimeOutMs);
    // Single-shot, so each showSplash restarts the 10 s count from zero.
    connect(m_timeOut, &QTimer::timeout, this, &QWidget::hide);
}

void SplashScreen::setProgramName(const QString& text) {
    ProgramName->setText(text);
    ProgramName->adjustSize();
}

void SplashScreen::setProgramVersion(const QString& text) {
    ProgramVersion->setText(text);
    ProgramVersion->adjustSize();
}

void SplashScreen::showSplash() {
    // Centred on the primary screen's free area; with no screen the panel keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    m_timeOut->start();
}

void SplashScreen::showProgress(int position) {
    // For example, 136 after the fourth tick shows 100, and a negative value shows 0.
    ProgressBar->setValue(qBound(0, position, 100));
    ProgressBar->setVisible(true);
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0xF4, 0xF8, 0xFD));
    fill.setColorAt(1, QColor(0xB9, 0xD1, 0xEA));
    painter.fillRect(rect(), fill);
    painter.setPen(QColor(0x3B, 0x5A, 0x82));
    // The border rectangle is one pixel smaller so that its right and bottom edges fall inside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ------------------------------------------------------------------ wait window

TAsteptati::TAsteptati(const QString& splashProgramName, const QString& splashVersionText, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
    setObjectName(QStringLiteral("TAsteptati"));
    setModal(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
    setPalette(p);
    setAutoFillBackground(true);

    // Every child is parented to the dialog and goes with it.
    AppDubluClient1 = new TAppDubluClient(this);
    AppDubluClient1->setObjectName(QStringLiteral("AppDubluClient1"));
    AdvSmoothSplashScreen1 = new SplashScreen(this);
    AdvSmoothSplashScreen1->setObjectName(QStringLiteral("AdvSmoothSplashScreen1"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Never early: the other instance gets its full 6 s (12 s) to answer.
    Timer1->setTimerType(Qt::PreciseTimer);
    // Only the first tick uses 6 s; Timer1Timer switches to 2 s at every tick.
    Timer1->setInterval(kFirstTickMs);
    connect(Timer1, &QTimer::timeout, this, &TAsteptati::Timer1Timer);

    // Off the screen: only the splash is seen.
    setGeometry(-10, -10, 10, 10);
    AdvSmoothSplashScreen1->setProgramName(splashProgramName);
    AdvSmoothSplashScreen1->setProgramVersion(splashVersionText);
}

void TAsteptati::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TAsteptati::FormShow() {
    // With ClockRate 1000 the first tick comes after 6 ms and the next ones every 2 ms.
    setIntervalRule(*Timer1, tickInterval(kFirstTickMs));
    Timer1->start();
    AdvSmoothSplashScreen1->showSplash();
}

int TAsteptati::tickInterval(int ms) const {
    // Divides by ClockRate, taking a rate below 1 as 1 and never returning less than 1 ms: 2000 at
    // rate 3000 gives 0, which is raised to 1.
    return qMax(1, ms / qMax(1, ClockRate));
}

void TAsteptati::Timer1Timer() {
    // This is set before the check, so the interval is 2 s also on the tick that ends the wait.
    setIntervalRule(*Timer1, tickInterval(kNextTickMs));
    ++WaitTicks;
    // An answer is only looked at on a tick, so the window stays until the first tick even when
    // the other instance answered at once.
    if (WaitTicks >= kLastTick || AppDubluClient1->AppRaspuns) {
        Timer1->stop();
        AdvSmoothSplashScreen1->hide();
        close();
    } else {
        // With no answer yet, the client probes again before the next tick.
        AppDubluClient1->Restart();
    }
    // This runs also after close: WaitTicks 1 shows 34, and 2 shows 68.
    AdvSmoothSplashScreen1->showProgress(WaitTicks * kProgressPerTick);
}
