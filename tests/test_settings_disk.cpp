// Saves on a full disk: with the main database on a small file system of its own that is full,
// "Setează" of each window that stores settings or rows tells the engine's reason in a box, keeps
// the window open and leaves the store as it was.

#include "support.h"

#include "core/appcontext.h"
#include "dialogs/adaugaline.h"
#include "dialogs/altesetari.h"
#include "dialogs/deviceid.h"
#include "dialogs/fieldeditor.h"
#include "dialogs/linesmonitor.h"
#include "dialogs/optiuni.h"
#include "dialogs/translate.h"
#include "dialogs/users.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// 4 << 20 is 4194304 bytes, the size of the small file system.
constexpr qint64 kMountBytes = 4 << 20;

// The values of the first column of what sql reads, over a connection of its own.
QString readBack(const QString& file, const QString& sql) {
    db::Database d;
    d.setFileName(file);
    d.open();
    QStringList values;
    for (const QVariantList& row : d.select(sql))
        values << row.first().toString();
    return values.join(QLatin1Char('|'));
}

// A window shown over the program, the change a user makes in it and its save button.
struct Shown {
    // Keeps the top window alive. window may be a child of it, such as the device map or the line
    // dialog.
    std::unique_ptr<QDialog> owner;
    QDialog* window = nullptr;
    std::function<void()> change;
    QAbstractButton* save = nullptr;
};

// Builds the named window with its change and save button. An unknown name leaves window null,
// which the test rejects.
Shown show(const QString& name, AppContext& ctx) {
    Shown s;
    if (name == QLatin1String("options")) {
        auto* o = new TOptiuni(ctx);
        s.owner.reset(o);
        s.window = o;
        s.change = [o] { o->CheckBox7->setChecked(true); };
        s.save = o->AdvSmoothButton1;
    } else if (name == QLatin1String("channel map")) {
        auto* o = new TOptiuni(ctx);
        s.owner.reset(o);
        // Device 1 needs a choice before its map can be opened.
        o->CmDev[0]->setCurrentIndex(1);
        // Replaces the modal run with a plain show returning at once, so openDeviceMap does not
        // block the test.
        o->execModal = [](QDialog& d) {
            d.show();
            return 0;
        };
        o->openDeviceMap(1);
        TDeviceID* map = o->deviceWindow();
        s.window = map;
        s.change = [map] { map->Edit[0]->setText(QStringLiteral("9")); };
        s.save = map->AdvSmoothButton1;
    } else if (name == QLatin1String("other settings")) {
        auto* w = new TAlteSetari(ctx);
        s.owner.reset(w);
        s.window = w;
        s.change = [w] { w->AdvTrackBar1->setValue(200); };
        s.save = w->AdvSmoothButton1;
    } else if (name == QLatin1String("line")) {
        auto* w = new TLinesMonitor(ctx);
        s.owner.reset(w);
        // Loads the lines, then appending a row opens the dialog that edits it.
        w->FormShow();
        w->ClientDataSet1.append();
        TAdaugaline* d = w->lineDialog();
        s.window = d;
        s.change = [d] { d->DBEdit2->setText(QStringLiteral("101")); };
        s.save = d->AdvSmoothButton1;
    } else if (name == QLatin1String("language") || name == QLatin1String("language text")) {
        auto* w = new TTranslate(ctx);
        s.owner.reset(w);
        s.window = w;
        if (name == QLatin1String("language"))
            s.change = [w] { w->ComboBox1->setCurrentIndex(1); };
        else
            s.change = [w] { w->DBMemo1->setPlainText(QStringLiteral("Română\nEnglish\nFrançais")); };
        s.save = w->AdvSmoothButton1;
    } else if (name == QLatin1String("user")) {
        auto* w = new TUsers(ctx);
        s.owner.reset(w);
        s.window = w;
        // Appends " 2" to the user's name in the editor's c3camp field.
        s.change = [w] {
            QTest::keyClicks(w->FieldEditor1->findChild<QLineEdit*>(QStringLiteral("c3camp")),
                             QStringLiteral(" 2"));
        };
        s.save = w->AdvSmoothButton1;
    }
    // Windows already shown by the execModal hook are left as they are.
    if (s.window && !s.window->isVisible())
        s.window->show();
    return s;
}

} // namespace

class TestSettingsDisk : public QObject {
    Q_OBJECT
    QTemporaryDir env;

private slots:
    // "Setează" of the options writes the logon entry of the launcher.
    void initTestCase() {
        // Both the launcher's registry file and the config folder point into the temporary folder,
        // so the logon entry that the options save writes lands there.
        qputenv("LINVARO_REGISTRY", QFile::encodeName(env.filePath(QStringLiteral("registry.json"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(env.filePath(QStringLiteral("config"))));
    }

    void failedSave_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("sql");
        // The value as read before the failed save.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        // What is stored once "Setează" is pressed again with room on the disk.
        QTest::addColumn<QString>("saved");
        const QString settings = QStringLiteral("Setările nu au putut fi salvate");
        const QString changes = QStringLiteral("Modificările nu au putut fi salvate");
        // A query for one column of the "Parameters" row whose cxn is key.
        const auto param = [](const char* column, const char* key) {
            return QStringLiteral("select %1 from \"Parameters\" where cxn='%2'")
                .arg(QLatin1String(column), QLatin1String(key));
        };
        // CheckBox7 turns "Colors display" from 0 to 1.
        QTest::newRow("options") << "options" << param("cx4", "Colors display") << "0" << settings << "1";
        // The key is devicemap::deviceKey(1, 1), seeded below as "1"; the map edit sets it to 9.
        QTest::newRow("channel map") << "channel map" << param("cx1", "Device1 IDDevice1") << "1" << settings
                                     << "9";
        QTest::newRow("other settings")
            << "other settings" << param("cx2", "Search P") << "150" << settings << "200";
        // The "Lines" table starts empty, so nothing is read before the new line is saved.
        QTest::newRow("line") << "line"
                              << "select C1 from \"Lines\""
                              << "" << changes << "101";
        // The language chosen holds for the run: the box already speaks it.
        QTest::newRow("language") << "language" << param("cx2", "Language") << "0"
                                  << "The settings could not be saved"
                                  << "1";
        // In these two a row whose post failed was cancelled: there is nothing left to save.
        QTest::newRow("language text") << "language text"
                                       << "select C1 from \"Translate\" where C0='ID0000'"
                                       << "Română\r\nEnglish" << changes << "Română\r\nEnglish";
        QTest::newRow("user") << "user"
                              << "select C3 from \"Users\""
                              << "Administrator" << changes << "Administrator";
    }
    // The store and the box are checked twice: once with the disk full, then again after the
    // filler is removed.
    void failedSave() {
        QFETCH(QString, window);
        QFETCH(QString, sql);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        QFETCH(QString, saved);
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        support::SmallDisk disk(mountPoint.path(), kMountBytes);
        // SMALL_DISK_OR_RUN_AGAIN is applied to the small disk before the program fixture is built
        // on it.
        SMALL_DISK_OR_RUN_AGAIN(disk)
        support::ProgramFixture p(mountPoint.path());
        const QString file = p.ctx->storage.ABSDatabase1.fileName();
        // Only a database on the small disk can run out of room.
        QVERIFY(file.startsWith(mountPoint.path()));
        ParamStore& params = p.ctx->params;
        // Seeds the keys read by the Parameters rows, so that each has a known value before the
        // save.
        QVERIFY(params.SetParam_Boolean(QStringLiteral("Colors display"), false));
        QVERIFY(params.SetParam_String(devicemap::deviceKey(1, 1), QStringLiteral("1")));
        QVERIFY(params.SetParam_Integer(QStringLiteral("Search P"), 150));
        QVERIFY(params.SetParam_Integer(QStringLiteral("Language"), 0));

        Shown shown = show(window, *p.ctx);
        QVERIFY(shown.window);
        QCOMPARE(readBack(file, sql), stored);
        // The disk is filled only after the window is shown, so opening it is not affected.
        const QString filler = mountPoint.filePath(QStringLiteral("filler"));
        QVERIFY(support::fillDisk(filler) > 0);
        shown.change();
        // Collects the text of each message box shown from here on.
        support::MessageBoxes boxes;
        shown.save->click();
        // The window's own message plus the engine's reason, on a second line.
        QCOMPARE(boxes.texts, QStringList{message + QStringLiteral("\ndatabase or disk is full")});
        QVERIFY(shown.window->isVisible());
        QCOMPARE(readBack(file, sql), stored);

        QVERIFY(QFile::remove(filler));
        shown.save->click();
        // The second save adds no box, so it succeeded.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(!shown.window->isVisible());
        // After the successful save the window closes and the query reads the saved value.
        QCOMPARE(readBack(file, sql), saved);
    }
};

LINVARO_TEST_MAIN(TestSettingsDisk)
#include "test_settings_disk.moc"
