#pragma once

#include "core/mainstate.h"

#include "dialogs/dialogstyle.h"

#include <QDialog>

#include <array>
#include <functional>

class AppContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TAdvSmoothButton;
class TAlteSetari;
class TClickLabel;
class TDeviceID;

// The options dialog. It lives for the whole run and several of its controls are live settings
// of the main window, read directly (through the accessors below) whether or not the dialog was
// ever shown. "Setează" stores every option; the stored values reach the controls only through
// Citeste, at creation and on "Renunţă".
class TOptiuni : public TFormDialog {
    Q_OBJECT
public:
    explicit TOptiuni(AppContext& ctx, QWidget* parent = nullptr);

    // The name of the logon entry that starts the launcher.
    static const QString RunValueName;

    // Live settings.
    QString kavroHost() const;
    QString kavroPort() const;
    bool logIncoming() const;
    bool logOutgoing() const;
    bool logInternal() const;
    bool closeWithPassword() const;
    bool closeInTray() const;
    bool startInTray() const;
    bool colorsDisplay() const;
    bool automaticStart() const;
    int delay() const;
    // The selected model index of device n (1 .. 8), -1 when none; a device whose index is not
    // above 0 is not scanned.
    int DeviceModel(int n) const;
    // The selected type index of device n: 0 ISDN PRA, 1 ISDN BRA, 2 Analog, 3 IP; -1 when none.
    int DeviceType(int n) const;
    // The audio folder of each device, ending with a separator, or empty for no folder. Loaded by
    // Citeste, changed at once by the folder pickers.
    std::array<QString, 8> RecorderFolders;

    // The style shown by preview i (1 .. 4).
    DisplayStyle preview(int i) const;
    void setPreview(int i, const DisplayStyle& s);

    TDeviceID* deviceWindow() const { return m_deviceId; }
    TAlteSetari* otherSettingsWindow() const { return m_alteSetari; }
    // The restart-plan window that "Repornire aplicatie" shows.
    void setRestartWindow(QDialog* w) { m_restart = w; }

    // The pickers and the modal show; tests replace them.
    std::function<bool(QFont& font, QColor& color)> pickFont;
    std::function<bool(QColor& color)> pickColor;
    // The chosen folder, or empty when the user cancels.
    std::function<QString(const QString& caption, const QString& start)> pickFolder;
    std::function<int(QDialog& w)> execModal;

    void Citeste();
    void FormShow() override;
    void StergeID();
    void CitesteDevices(int N);
    // Stores the channel map shown in the map window as device N's; when it cannot be stored,
    // tells why over the map window and answers False.
    bool ScrieDevices(int N);
    void applyTranslations();

    // Controls, named as the windows' designs name them.
    QTabWidget* AdvSmoothTabPager1;
    QWidget* page1;
    QWidget* page2;
    QWidget* page3;
    QWidget* page4;
    TAdvSmoothButton* AdvSmoothButton1;
    TAdvSmoothButton* AdvSmoothButton2;
    TAdvSmoothButton* AdvSmoothButton3;
    // page 1
    QLabel* Label2; // previews of styles 1 .. 4
    QLabel* Label4;
    QLabel* Label6;
    QLabel* Label8;
    TClickLabel* Label1; // font picker captions
    TClickLabel* Label3;
    TClickLabel* Label5;
    TClickLabel* Label7;
    TClickLabel* Label27; // background picker captions
    TClickLabel* Label28;
    TClickLabel* Label29;
    TClickLabel* Label30;
    std::array<QToolButton*, 8> SpeedButton{}; // SpeedButton1 .. SpeedButton8
    QCheckBox* CheckBox7;
    // page 2
    std::array<QLabel*, 8>
        ColumnLabel{}; // Label19, Label20, Label21, Label22, Label23, Label32, Label24, Label9
    std::array<QLineEdit*, 8> Edit{};
    std::array<QSpinBox*, 8> UpDown{};
    // page 3
    QCheckBox* CheckBox1;
    QSpinBox* SpinEdit1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox6;
    QCheckBox* CheckBox10;
    QLabel* Label10;
    QLineEdit* Ed2;
    QLabel* Label11;
    QLineEdit* Ed3;
    TAdvSmoothButton* AdvSmoothButton12;
    TAdvSmoothButton* AdvSmoothButton13;
    // page 4, device N at index N-1
    std::array<QLabel*, 8> Lbdev{};
    std::array<QComboBox*, 8> CmDev{};
    std::array<QLabel*, 8> Lbtip{};
    std::array<QComboBox*, 8> CmTip{};
    std::array<QToolButton*, 8> DeviceMapButton{};   // SpeedButton9 .. SpeedButton16
    std::array<TAdvSmoothButton*, 8> FolderButton{}; // AdvSmoothButton4 .. AdvSmoothButton11

public slots:
    void AdvSmoothButton1Click(); // "Setează"
    void AdvSmoothButton2Click(); // "Renunţă"
    void AdvSmoothButton3Click(); // "Iniţializare"
    void AdvSmoothButton12Click();
    void AdvSmoothButton13Click();
    // Font picker (SpeedButton1 .. 4) and background picker (SpeedButton5 .. 8) of style i.
    void pickStyleFont(int i);
    void pickStyleBackground(int i);
    // Folder picker (AdvSmoothButton4 .. 11) and channel map ("..." button) of device n.
    void pickDeviceFolder(int n);
    void openDeviceMap(int n);

private:
    QLabel* previewLabel(int i) const;
    void previewsFromStyles();
    void widthsFromGrid();
    void buildColours();
    void buildColumns();
    void buildMisc();
    void buildDevices();

    AppContext& m_ctx;
    TDeviceID* m_deviceId;
    TAlteSetari* m_alteSetari;
    bool m_systemBackground[4] = {};
    QDialog* m_restart = nullptr;
};
