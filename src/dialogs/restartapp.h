#pragma once

#include "dialogs/dialogstyle.h"
#include <QDateTime>

#include <QDialog>

#include <array>
#include <functional>

class AppContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QTimer;
class TAdvSmoothButton;

// The weekly restart plan: days of the week, up to four whole hours a day, a master switch and
// the countdown the launcher shows before it starts the program again. The plan in force is the
// state of the controls; a minute check restarts the program through the launcher at a planned
// hour, once per date and hour.
class TRestartApp : public TFormDialog {
    Q_OBJECT
public:
    explicit TRestartApp(AppContext& ctx, QWidget* parent = nullptr);

    QCheckBox* Restart_activ;   // master switch of the plan
    QSpinBox* Restart_time;     // countdown of the launcher, seconds
    QCheckBox* calculator_lock; // stored with the plan, nothing acts on it
    QLabel* Label1;
    std::array<QCheckBox*, 7> Ziua{};                   // Ziua1 (Monday) .. Ziua7 (Sunday)
    std::array<std::array<QComboBox*, 4>, 7> Restart{}; // Restart11 .. Restart74: day, slot
    TAdvSmoothButton* AdvSmoothButton1;                 // "Setează"
    TAdvSmoothButton* AdvSmoothButton2;                 // "Renunţă"
    QTimer* TMRestart;                                  // the minute check

    // The moment of the last planned restart, as loaded with the plan.
    QDateTime LastRestart;
    // While set, closing the window loads the stored plan again, dropping unsaved edits.
    bool ReloadOnClose = false;

    // The clock of the minute check; tests set another.
    std::function<QDateTime()> now;
    // Restarts the program through the launcher with a countdown of the given seconds: the program
    // points it at the main window's RestartAplicatie; unset, nothing restarts.
    std::function<void(int seconds)> restartApplication;

    void StartApp();
    bool VerificaRestart(int ix, const QString& x1);
    void TMRestartTimer();
    void Restart_activClick();
    void applyTranslations();

public slots:
    void AdvSmoothButton1Click(); // "Setează"
    void AdvSmoothButton2Click(); // "Renunţă"

public:
    void done(int result) override;

private:
    void FormCreate();
    void FormShow() override;
    void FormClose() override;

    AppContext& m_ctx;
};
