#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;
class TAppDubluClient;

// The splash shown while a starting instance waits for the single-instance check: the program's
// name and version on a 450 x 200 panel in the middle of the screen, and a progress bar that
// appears at the first step. Shown only on demand; it hides itself 10 s after it was shown.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);

    QLabel* ProgramName;
    QLabel* ProgramVersion;
    QProgressBar* ProgressBar;

    void setProgramName(const QString& text);
    void setProgramVersion(const QString& text);
    void showSplash();
    // Shows the progress bar at the position, which is kept within 0..100.
    void showProgress(int position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timeOut;
};

// The wait window of the single-instance check: a borderless window off the screen that the
// start-up shows modally. Its client probes the window named in the registry; the first tick of
// Timer1 comes after 6 s, the next ones every 2 s, and the window closes at the first tick after
// an answer, or at the fourth without one.
class TAsteptati : public QDialog {
    Q_OBJECT
public:
    TAsteptati(const QString& splashProgramName, const QString& splashVersionText, QWidget* owner = nullptr);

    TAppDubluClient* AppDubluClient1;
    SplashScreen* AdvSmoothSplashScreen1;
    QTimer* Timer1;
    // The ticks of Timer1 so far.
    int WaitTicks = 0;
    // How many times faster than real time the wait's clock runs: 1 in the program. Set before
    // the window is shown; the ticks keep their order and what each does, only sooner.
    int ClockRate = 1;

    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    // The interval of a tick ms real milliseconds apart, on the wait's clock.
    int tickInterval(int ms) const;
};
