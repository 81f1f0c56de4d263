#pragma once

#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>

class QLineEdit;
class TAdvSmoothButton;

// The device channel map of one recording device: for each of its 30 slots the device id and
// the channel id that the recorder writes into its file names.
namespace devicemap {

inline constexpr int Slots = 30;
inline constexpr int Devices = 8;

// The store keys of slot k of device n: "Device<n> IDDevice<k>" and "Device<n> IDChannel<k>".
QString deviceKey(int n, int k);
QString channelKey(int n, int k);

// The 60 texts (slot k: device id at 2k-2, channel id at 2k-1) that "Iniţializare" puts into the
// window for a device type (1 ISDN PRA, 2 ISDN BRA, 3 Analog) and device n; empty for a type
// without a preset (4 IP, 0 none).
QStringList preset(int deviceType, int n);

} // namespace devicemap

// The window that edits one device's channel map. The options dialog fills it, shows it and
// stores it through store; the window itself knows nothing of the store.
class TDeviceID : public QDialog {
    Q_OBJECT
public:
    enum Result { ResultSet = 1, ResultCancel = 2 };

    explicit TDeviceID(QWidget* parent = nullptr);

    // Set by the options dialog before the window is shown.
    int CurrentDeviceNumber = 1;
    int CurrentDeviceType = 0; // 1 ISDN PRA, 2 ISDN BRA, 3 Analog, 4 IP; 0: no type selected
    // Stores the map on "Setează"; a map that could not be stored keeps the window open.
    std::function<bool()> store;

    // Edit[2k-2] is the device id of slot k ("Edit<2k-1>"), Edit[2k-1] its channel id.
    std::array<QLineEdit*, 2 * devicemap::Slots> Edit{};
    TAdvSmoothButton* AdvSmoothButton1;
    TAdvSmoothButton* AdvSmoothButton2;
    TAdvSmoothButton* AdvSmoothButton3;

    QStringList texts() const;
    void setTexts(const QStringList& values);

    void InitializareISDN_PRA(int N);
    void InitializareISDN_BRA(int N);
    void InitializareAnalog(int N);

public slots:
    void AdvSmoothButton1Click(); // "Setează"
    void AdvSmoothButton2Click(); // "Renunţă"
    void AdvSmoothButton3Click(); // "Iniţializare"

protected:
    // The close box ends the window like "Renunţă".
    void reject() override;
};
