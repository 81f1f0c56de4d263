/*
 * Lays out the channel-map window as two columns of 15 slots, each slot a device-id and a
 * channel-id edit, and fills or reads those 60 edits as one list in slot order. "Iniţializare"
 * takes its lists from devicemap::preset by the chosen device type. Storing is left to the store
 * callback, so "Setează" closes the window only when that callback is absent or succeeds.
 */
#include "dialogs/deviceid.h"

#include "dialogs/dialogstyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace devicemap {

// For device 2, slot 5 this gives "Device2 IDDevice5".
QString deviceKey(int n, int k) {
    return QStringLiteral("Device%1 IDDevice%2").arg(n).arg(k);
}

QString channelKey(int n, int k) {
    return QStringLiteral("Device%1 IDChannel%2").arg(n).arg(k);
}

QStringList preset(int deviceType, int n) {
    const QString N = QString::number(n);
    // Starts as 60 empty strings, so slots a preset does not reach stay blank.
    QStringList out(2 * Slots);
    switch (deviceType) {
    case 1:
        for (int k = 1; k <= Slots; ++k) {
            out[2 * k - 2] = N;
            out[2 * k - 1] = QStringLiteral("B%1").arg(k);
        }
        return out;
    case 2:
        // Two channels per lettered device: for n 3, slots 1 and 2 are "3A" with B1 and B2, up to
        // slot 8, "3D" with B2.
        for (int k = 1; k <= 8; ++k) {
            out[2 * k - 2] = N + QChar(char16_t(u'A' + (k - 1) / 2));
            out[2 * k - 1] = k % 2 ? QStringLiteral("B1") : QStringLiteral("B2");
        }
        return out;
    case 3:
        for (int k = 1; k <= 8; ++k) {
            // One channel per lettered device: for n 3, "3A" to "3H", all B1.
            out[2 * k - 2] = N + QChar(char16_t(u'A' + (k - 1)));
            out[2 * k - 1] = QStringLiteral("B1");
        }
        return out;
    default:
        return {};
    }
}

} // namespace devicemap

TDeviceID::TDeviceID(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TDeviceID"));
    setWindowTitle(QStringLiteral("Dispozitiv 1"));
    dlgstyle::paintDialog(this);
    resize(579, 527);

    auto* columns = new QHBoxLayout;
    for (int half = 0; half < 2; ++half) {
        auto* grid = new QGridLayout;
        grid->setVerticalSpacing(4);
        grid->addWidget(new QLabel(QStringLiteral("Device ID"), this), 0, 1, Qt::AlignCenter);
        grid->addWidget(new QLabel(QStringLiteral("Channel ID"), this), 0, 2, Qt::AlignCenter);
        for (int row = 1; row <= 15; ++row) {
            // The left column holds slots 1 to 15, the right column 16 to 30.
            const int k = half * 15 + row;
            grid->addWidget(new QLabel(QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0')), this), row, 0);
            for (int j = 0; j < 2; ++j) {
                auto* e = new QLineEdit(this);
                // Slot 1 gets Edit1 and Edit2 at indexes 0 and 1; slot 30 gets Edit59 and Edit60
                // at 58 and 59.
                e->setObjectName(QStringLiteral("Edit%1").arg(2 * k - 1 + j));
                Edit[2 * k - 2 + j] = e;
                grid->addWidget(e, row, 1 + j);
            }
        }
        columns->addLayout(grid);
        if (half == 0)
            columns->addSpacing(24);
    }
    // Tab order runs slot by slot, device id before channel id.
    for (int i = 1; i < int(Edit.size()); ++i)
        setTabOrder(Edit[i - 1], Edit[i]);

    QHBoxLayout* buttons = dlgstyle::settingsButtons(
        this, AdvSmoothButton1, AdvSmoothButton2, AdvSmoothButton3, &TDeviceID::AdvSmoothButton1Click,
        &TDeviceID::AdvSmoothButton2Click, &TDeviceID::AdvSmoothButton3Click);

    auto* top = new QVBoxLayout(this);
    top->addLayout(columns);
    top->addStretch();
    top->addLayout(buttons);
}

QStringList TDeviceID::texts() const {
    QStringList out;
    for (const QLineEdit* e : Edit)
        out << e->text();
    return out;
}

void TDeviceID::setTexts(const QStringList& values) {
    for (int i = 0; i < int(Edit.size()); ++i)
        Edit[i]->setText(values.value(i));
}

void TDeviceID::InitializareISDN_PRA(int N) {
    setTexts(devicemap::preset(1, N));
}

void TDeviceID::InitializareISDN_BRA(int N) {
    setTexts(devicemap::preset(2, N));
}

void TDeviceID::InitializareAnalog(int N) {
    setTexts(devicemap::preset(3, N));
}

void TDeviceID::AdvSmoothButton1Click() {
    // Without a store callback the window closes as set without storing anything.
    if (store && !store())
        return;
    done(ResultSet);
}

void TDeviceID::AdvSmoothButton2Click() {
    done(ResultCancel);
}

void TDeviceID::AdvSmoothButton3Click() {
    // With no type chosen, or type 4, the edits stay as they are.
    switch (CurrentDeviceType) {
    case 1:
        InitializareISDN_PRA(CurrentDeviceNumber);
        break;
    case 2:
        InitializareISDN_BRA(CurrentDeviceNumber);
        break;
    case 3:
        InitializareAnalog(CurrentDeviceNumber);
        break;
    default:
        break;
    }
}

void TDeviceID::reject() {
    // Returns ResultCancel rather than QDialog's Rejected, so callers see a single cancel code.
    done(ResultCancel);
}
