/*
 * Tests the device-map dialog (TDeviceID) alone and as the options dialog (TOptiuni) opens it per
 * device. Each slot is a pair of line edits, a device id and a channel id, stored under deviceKey
 * and channelKey of the device number and slot. The options dialog's execModal hook replaces the
 * modal loop, so each test drives the dialog's buttons from inside it while it is shown and
 * returns its result. The tests check which keys reach the ParamStore: all of them when the map is
 * confirmed, none when it is cancelled, closed or has no device.
 */
#include "support.h"

#include "core/appcontext.h"
#include "dialogs/deviceid.h"
#include "dialogs/optiuni.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

using Program = support::ProgramFixture;

// Counts up to two keys per slot, device id and channel id; 60 means every slot of device n was
// written.
int storedKeysOf(ParamStore& s, int n) {
    int count = 0;
    for (int k = 1; k <= devicemap::Slots; ++k)
        count += int(s.Param_Exists(devicemap::deviceKey(n, k))) +
                 int(s.Param_Exists(devicemap::channelKey(n, k)));
    return count;
}

} // namespace

class TestDeviceMap : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Pins the key text: device number first, then slot number.
        QCOMPARE(devicemap::deviceKey(1, 1), QStringLiteral("Device1 IDDevice1"));
        QCOMPARE(devicemap::channelKey(8, 30), QStringLiteral("Device8 IDChannel30"));
    }

    // Rows for the preset button per device type. PRA (1) gives the device number and B<slot>. BRA
    // (2) gives four letters over two slots each: slot 4 gives letter (4-1)/2 = 1, "2B", and
    // channel (4-1)%2+1 = 2, "B2". Analog (3) gives one letter per slot with channel B1. Both
    // clear slots past 8, while types 4 and 0 leave the edits as they were.
    void presets_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("channelId");
        QTest::newRow("PRA device 2 slot 5") << 1 << 2 << 5 << "2"
                                             << "B5";
        QTest::newRow("PRA device 8 slot 30") << 1 << 8 << 30 << "8"
                                              << "B30";
        QTest::newRow("BRA device 2 slot 1") << 2 << 2 << 1 << "2A"
                                             << "B1";
        QTest::newRow("BRA device 2 slot 4") << 2 << 2 << 4 << "2B"
                                             << "B2";
        QTest::newRow("BRA device 2 slot 8") << 2 << 2 << 8 << "2D"
                                             << "B2";
        QTest::newRow("BRA empties slot 9") << 2 << 2 << 9 << ""
                                            << "";
        QTest::newRow("analog device 1 slot 3") << 3 << 1 << 3 << "1C"
                                                << "B1";
        QTest::newRow("analog device 2 slot 8") << 3 << 2 << 8 << "2H"
                                                << "B1";
        QTest::newRow("analog device 8 slot 1") << 3 << 8 << 1 << "8A"
                                                << "B1";
        QTest::newRow("analog empties slot 30") << 3 << 8 << 30 << ""
                                                << "";
        QTest::newRow("IP changes nothing") << 4 << 3 << 1 << "old"
                                            << "old";
        QTest::newRow("no type changes nothing") << 0 << 3 << 20 << "old"
                                                 << "old";
    }

    void presets() {
        QFETCH(int, type);
        QFETCH(int, device);
        QFETCH(int, slot);
        QFETCH(QString, deviceId);
        QFETCH(QString, channelId);
        // Every edit is filled with "old" first, so an "old" result proves the preset wrote
        // nothing there, and an empty one proves it cleared the edit.
        TDeviceID w;
        for (QLineEdit* e : w.Edit)
            e->setText(QStringLiteral("old"));
        w.CurrentDeviceNumber = device;
        w.CurrentDeviceType = type;
        w.AdvSmoothButton3Click();
        // Slot s uses edits 2s-2 and 2s-1, so slot 30 uses Edit[58] and Edit[59].
        QCOMPARE(w.Edit[2 * slot - 2]->text(), deviceId);
        QCOMPARE(w.Edit[2 * slot - 1]->text(), channelId);
        // Object names count from 1: Edit[58] is "Edit59".
        QCOMPARE(w.Edit[2 * slot - 2]->objectName(), QStringLiteral("Edit%1").arg(2 * slot - 1));
    }

    void deviceWithoutModelOpensNothing() {
        Program p;
        TOptiuni o(*p.ctx);
        int shown = 0;
        // Counts each dialog shown; the test expects the count to stay 0.
        o.execModal = [&](QDialog&) { return ++shown, int(TDeviceID::ResultSet); };
        o.openDeviceMap(1); // nothing selected
        o.CmDev[0]->setCurrentIndex(0);
        o.CmTip[0]->setCurrentIndex(0);
        o.openDeviceMap(1); // "no device"
        QCOMPARE(shown, 0);
        QCOMPARE(storedKeysOf(p.ctx->params, 1), 0);
    }

    void confirmingStoresAllSixtyKeysAtOnce() {
        Program p;
        TOptiuni o(*p.ctx);
        o.CmDev[0]->setCurrentIndex(1);
        o.CmTip[0]->setCurrentIndex(2); // Analog
        o.Lbdev[0]->setText(QStringLiteral("Device 1"));
        // Kept to check at the end that reopening reuses the same window.
        TDeviceID* w = o.deviceWindow();
        QStringList shownTexts;
        QString title;
        int number = 0, type = 0;
        o.execModal = [&](QDialog& d) {
            auto& map = static_cast<TDeviceID&>(d);
            shownTexts = map.texts();
            title = map.windowTitle();
            number = map.CurrentDeviceNumber;
            type = map.CurrentDeviceType;
            map.AdvSmoothButton3Click();
            map.Edit[58]->setText(QStringLiteral("X'9"));
            map.AdvSmoothButton1Click();
            return map.result();
        };
        o.openDeviceMap(1);
        // QStringList(60) holds 60 empty strings, so nothing stale was shown.
        QCOMPARE(shownTexts, QStringList(60)); // never stored: 60 empty edits
        QCOMPARE(title, QStringLiteral("Device 1"));
        QCOMPARE(number, 1);
        // Type combo index 2 arrives as type 3, the analog preset.
        QCOMPARE(type, 3);
        ParamStore& s = p.ctx->params;
        QCOMPARE(storedKeysOf(s, 1), 60);
        QCOMPARE(s.GetParam_String(devicemap::deviceKey(1, 3), {}), QStringLiteral("1C"));
        QCOMPARE(s.GetParam_String(devicemap::channelKey(1, 3), {}), QStringLiteral("B1"));
        QCOMPARE(s.GetParam_String(devicemap::deviceKey(1, 30), {}), QStringLiteral("X'9"));
        // Slot 12 lies past analog's eight slots, so it is stored as an empty value; the key
        // exists and the "x" default is not returned.
        QVERIFY(s.Param_Exists(devicemap::channelKey(1, 12)));
        QCOMPARE(s.GetParam_String(devicemap::channelKey(1, 12), QStringLiteral("x")), QString());
        // Neither "Renunţă" of the options dialog nor anything else takes the map back.
        o.AdvSmoothButton2Click();
        // The options dialog's cancel button keeps the 60 stored keys.
        QCOMPARE(storedKeysOf(s, 1), 60);

        // Another device whose keys were never stored opens empty, right after device 1.
        o.CmDev[1]->setCurrentIndex(2);
        o.execModal = [&](QDialog& d) {
            shownTexts = static_cast<TDeviceID&>(d).texts();
            return int(TDeviceID::ResultCancel);
        };
        // Opened right after device 1, the reused window must not carry device 1's texts over.
        o.openDeviceMap(2);
        QCOMPARE(shownTexts, QStringList(60));
        QCOMPARE(storedKeysOf(s, 2), 0);

        // Reopening device 1 shows its stored map.
        o.openDeviceMap(1);
        // Index 4 is slot 3's device id.
        QCOMPARE(shownTexts.at(4), QStringLiteral("1C"));
        QCOMPARE(shownTexts.at(58), QStringLiteral("X'9"));
        QCOMPARE(w, o.deviceWindow());
    }

    void cancelOrCloseBoxStoresNothing() {
        Program p;
        TOptiuni o(*p.ctx);
        o.CmDev[2]->setCurrentIndex(1);
        o.CmTip[2]->setCurrentIndex(0);
        o.execModal = [](QDialog& d) {
            auto& map = static_cast<TDeviceID&>(d);
            map.AdvSmoothButton3Click();
            map.AdvSmoothButton2Click();
            return map.result();
        };
        o.openDeviceMap(3);
        o.execModal = [](QDialog& d) {
            // Rejecting the dialog has the same effect as its close box.
            d.reject(); // the close box
            return d.result();
        };
        o.openDeviceMap(3);
        QCOMPARE(o.deviceWindow()->result(), int(TDeviceID::ResultCancel));
        QCOMPARE(storedKeysOf(p.ctx->params, 3), 0);
    }

    void presetFollowsTheTypeListNotTheStore() {
        Program p;
        // The stored type is BRA, but the combo is changed to PRA before opening; the preset must
        // follow the combo.
        p.ctx->params.SetParam_Integer(QStringLiteral("Type device 4"), 2);
        TOptiuni o(*p.ctx);
        o.CmDev[3]->setCurrentIndex(1);
        o.CmTip[3]->setCurrentIndex(0); // changed, not stored
        QString slot30;
        o.execModal = [&](QDialog& d) {
            auto& map = static_cast<TDeviceID&>(d);
            map.AdvSmoothButton3Click();
            slot30 = map.Edit[59]->text();
            return int(TDeviceID::ResultCancel);
        };
        o.openDeviceMap(4);
        // "B30" is the PRA pattern; BRA would have cleared slot 30.
        QCOMPARE(slot30, QStringLiteral("B30"));
        // Index -1 means no type, so CurrentDeviceType is 0.
        o.CmTip[3]->setCurrentIndex(-1);
        o.openDeviceMap(4);
        QCOMPARE(o.deviceWindow()->CurrentDeviceType, 0);
        QCOMPARE(slot30, QString()); // no type: the emptied edits stay empty
    }
};

QTEST_MAIN(TestDeviceMap)
#include "test_devicemap.moc"
