#pragma once

#include "core/paramstore.h"
#include "core/translations.h"
#include "platform/db/database.h"
#include "platform/db/dataset.h"

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

// A round button of the countdown window: light blue, orange while the mouse is over it, a hand
// cursor, and never the keyboard focus.
class TStartButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr quint32 Normal = 14922381; // 0x00E3B28D
    static constexpr quint32 Hover = 4760831;   // 0x0048A4FF

    explicit TStartButton(QWidget* parent = nullptr);

    QColor color() const { return m_color; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void setColor(quint32 stored);

    QColor m_color;
};

// The launcher's countdown window: a small always-on-top bar that counts down, then starts
// linvaro from its own folder and closes a second later. It reads the settings and texts of the
// main database of its folder on a connection of its own and writes nothing.
class TStartApp : public QWidget {
    Q_OBJECT
public:
    // appFolder: the folder of the launcher's program file; arguments: its command line after the
    // program's name. Creating the window runs its creation block.
    TStartApp(const QString& appFolder, const QStringList& arguments, QWidget* parent = nullptr);
    ~TStartApp() override;

    QString AppFolder;
    bool DragActive = false;
    int DragOffsetX = 0;
    int DragOffsetY = 0;
    // The creation block asked the launcher to end: "Automatic" is off and no restart asked for
    // a countdown. The window is then not shown and nothing is started.
    bool TerminateRequested = false;

    QFrame* Bevel1;
    QProgressBar* progres;
    QLabel* AdvSmoothLabel1;
    TStartButton* AdvSmoothButton1; // start now
    TStartButton* AdvSmoothButton2; // pause or continue
    TStartButton* AdvSmoothButton3; // close
    TStartButton* AdvSmoothButton4; // hide
    QTimer* Timer1;                 // the countdown, 1 s
    QTimer* Timer2;                 // closes the window 1 s after linvaro was started
    QTimer* Timer3;                 // ends a pause after 10 s

    db::Database ABSDatabase1{QStringLiteral("VMKavroDatabase")};
    db::Table Traducere;
    ParamStore params{ABSDatabase1, ParamStore::Access::ReadOnly};
    Translations translations{Traducere};

    // Starts a program detached with no arguments; the answer is ignored. Tests replace it.
    std::function<bool(const QString& program)> shellOpen;

    QString T(const char* id);

    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void AdvSmoothButton1Click();
    void AdvSmoothButton2Click();
    void AdvSmoothButton3Click();
    void AdvSmoothButton4Click();

signals:
    // The window has closed: the launcher ends.
    void closed();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FormCreate(const QString& appFolder, const QStringList& arguments);
    void FormShow();
    void FormClose();
    void setPosition(int position);
    void setCountdown(int seconds);
    void setPaused(bool paused);
    // Starts linvaro, once per run of the launcher whatever asks for it again.
    void startProgram();

    bool m_launched = false;
};
