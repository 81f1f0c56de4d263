#pragma once

#include "dialogs/dialogstyle.h"

#include <QDialog>

#include <array>

class AppContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class TAdvSmoothButton;

// The tuning settings of the call-log join: search windows, their divisor, minimum talk and
// recording times, the number check and how many recent calls the monitor keeps. "Setează"
// stores them and loads the stored ones into the main window's matching settings at once; when
// they cannot be stored, the window stays open with the reason.
class TAlteSetari : public TFormDialog {
    Q_OBJECT
public:
    explicit TAlteSetari(AppContext& ctx, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QSlider* AdvTrackBar1; // "Search P"
    QSlider* AdvTrackBar2; // "Search M"
    QSlider* AdvTrackBar3; // "Minim conversation time", under the recording caption
    QSlider* AdvTrackBar4; // "Minim recording time", under the conversation caption
    QSlider* AdvTrackBar5; // "Search factor"
    QLineEdit* Edit1;
    QSpinBox* UpDown1;    // "Monitor rows"
    QCheckBox* CheckBox1; // "Multiple records"
    QCheckBox* CheckBox2; // "Check digits"
    QComboBox* ComboBox1; // "Digits error"
    TAdvSmoothButton* AdvSmoothButton1;
    TAdvSmoothButton* AdvSmoothButton2;
    TAdvSmoothButton* AdvSmoothButton3;

    // Loads the controls from the store.
    void FormShow() override;
    void applyTranslations();

public slots:
    void AdvSmoothButton1Click(); // "Setează"
    void AdvSmoothButton2Click(); // "Renunţă"
    void AdvSmoothButton3Click(); // "Iniţializare"

private:
    AppContext& m_ctx;
};
