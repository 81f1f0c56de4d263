/*
 * Tests the TOptiuni options dialog against the program's ParamStore, its display styles and its
 * autostart entry. Each test makes a fresh Program, builds one or more dialogs over its context
 * and changes their controls. It then presses the set button (AdvSmoothButton1Click), cancel
 * (AdvSmoothButton2Click) or initialise (AdvSmoothButton3Click). Finally it reads back the stored
 * parameters, the live styles, or a new dialog built over the same context. The pickers and the
 * modal runner are swapped for lambdas, so no real window opens.
 */
#include "support.h"

#include "core/appcontext.h"
#include "dialogs/altesetari.h"
#include "dialogs/deviceid.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/optiuni.h"
#include "platform/registry/autostart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The program with its display styles at their start values.
struct Program : support::ProgramFixture {
    // Resetting the styles gives every test the same start values, such as the width 15 and the
    // tooltip background the tests expect.
    Program() { ctx->state.resetStyles(); }

    ParamStore& params() { return ctx->params; }

    // Deleting first leaves one row per id, so calling this again replaces the text. The stored
    // text holds the value twice, separated by CR LF.
    void setTranslation(const QString& id, const QString& text) {
        db::Database& d = ctx->storage.ABSDatabase1;
        d.exec(QStringLiteral("delete from \"Translate\" where c0=?1"), {id});
        d.exec(QStringLiteral("insert into \"Translate\" (C0, C1) values (?1, ?2)"),
               {id, text + "\r\n" + text});
    }
};

QString entryText() {
    // Gives an empty string when the entry file is missing or cannot be opened.
    QFile f(autostartEntryPath(TOptiuni::RunValueName));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestOptions : public QObject {
    Q_OBJECT
    QTemporaryDir env;

private slots:
    void initTestCase() {
        // Both variables are set before any Program is made, so the registry file and the
        // autostart entry land under env. The QTemporaryDir removes them when the test object is
        // destroyed.
        qputenv("LINVARO_REGISTRY", env.filePath(QStringLiteral("registry.json")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", env.filePath(QStringLiteral("config")).toLocal8Bit());
    }

    // Each test starts without an autostart entry;
    // logonEntryWrittenOnlyWhenMissingAndDeletedWhenOff checks for that at its start.
    void init() { QFile::remove(autostartEntryPath(TOptiuni::RunValueName)); }

    void freshStoreShowsTheDefaults() {
        Program p;
        TOptiuni o(*p.ctx);
        QVERIFY(o.automaticStart());
        QVERIFY(o.logIncoming());
        QVERIFY(o.logOutgoing());
        QVERIFY(o.logInternal());
        QVERIFY(!o.closeWithPassword());
        QVERIFY(!o.closeInTray());
        QVERIFY(!o.startInTray());
        QVERIFY(!o.colorsDisplay());
        QCOMPARE(o.delay(), 30);
        QCOMPARE(o.kavroPort(), QStringLiteral("1352"));
        QCOMPARE(o.kavroHost(), QStringLiteral("127.0.0.1"));
        for (int n = 1; n <= 8; ++n) {
            // DeviceModel and DeviceType count devices from 1, while CmDev and RecorderFolders are
            // indexed from 0.
            QCOMPARE(o.DeviceModel(n), -1);
            QCOMPARE(o.DeviceType(n), 2);
            QCOMPARE(o.CmDev[n - 1]->count(), 7); // the seven translated models
            QVERIFY(o.RecorderFolders[n - 1].isEmpty());
        }
        // Nothing is stored by merely creating the dialog.
        QVERIFY(!p.params().Param_Exists(QStringLiteral("Automatic")));
    }

    void storedSettingsComeBackInTheNextDialog() {
        Program p;
        {
            // The first dialog lives only in this block, so the store is read after it is gone and
            // the next dialog reads only what was stored.
            TOptiuni o(*p.ctx);
            o.CheckBox1->setChecked(false);
            o.CheckBox2->setChecked(false);
            o.CheckBox4->setChecked(false);
            o.CheckBox5->setChecked(true);
            o.CheckBox6->setChecked(true);
            o.CheckBox10->setChecked(true);
            o.CheckBox7->setChecked(true);
            o.SpinEdit1->setValue(120);
            o.Ed2->setText(QStringLiteral("4000"));
            o.Ed3->setText(QStringLiteral("10.1.2.3"));
            // CmDev[1] is device 2 and CmDev[7] is device 8. These are the values checked through
            // DeviceModel(2) and DeviceModel(8) below.
            o.CmDev[1]->setCurrentIndex(1);
            o.CmDev[7]->setCurrentIndex(6);
            o.CmTip[1]->setCurrentIndex(0);
            o.CmTip[7]->setCurrentIndex(3);
            o.RecorderFolders[1] = QStringLiteral("/srv/rec2/");
            o.AdvSmoothButton1Click();
            QCOMPARE(o.result(), int(QDialog::Accepted));
        }
        ParamStore& s = p.params();
        // Device 1 never had a model chosen: -1 is stored, and an empty folder as empty text.
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Name device 1"), 99), -1);
        QVERIFY(s.Param_Exists(QStringLiteral("Audio files device 1")));
        QCOMPARE(s.GetParam_String(QStringLiteral("Audio files device 1"), QStringLiteral("x")), QString());
        QCOMPARE(s.GetParam_String(QStringLiteral("Port Kavro"), {}), QStringLiteral("4000"));
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Delay"), 0), 120);

        TOptiuni again(*p.ctx);
        QVERIFY(!again.automaticStart());
        QVERIFY(!again.logIncoming());
        QVERIFY(again.logOutgoing());
        QVERIFY(!again.logInternal());
        QVERIFY(again.closeWithPassword());
        QVERIFY(again.closeInTray());
        QVERIFY(again.startInTray());
        QVERIFY(again.colorsDisplay());
        QCOMPARE(again.delay(), 120);
        QCOMPARE(again.kavroPort(), QStringLiteral("4000"));
        QCOMPARE(again.kavroHost(), QStringLiteral("10.1.2.3"));
        QCOMPARE(again.DeviceModel(1), -1);
        QCOMPARE(again.DeviceModel(2), 1);
        QCOMPARE(again.DeviceModel(8), 6);
        QCOMPARE(again.DeviceType(1), 2);
        QCOMPARE(again.DeviceType(2), 0);
        QCOMPARE(again.DeviceType(8), 3);
        QCOMPARE(again.RecorderFolders[1], QStringLiteral("/srv/rec2/"));
        QVERIFY(again.RecorderFolders[0].isEmpty());
    }

    void storedIndexOutsideItsListSelectsNothing() {
        Program p;
        // Model 9 lies past the 7 models, and type 4 lies past the 4 types that CmTip holds. Both,
        // like -1, come back as no selection.
        p.params().SetParam_Integer(QStringLiteral("Name device 3"), 9);
        p.params().SetParam_Integer(QStringLiteral("Type device 3"), 4);
        p.params().SetParam_Integer(QStringLiteral("Type device 4"), -1);
        TOptiuni o(*p.ctx);
        QCOMPARE(o.DeviceModel(3), -1);
        QCOMPARE(o.DeviceType(3), -1);
        QCOMPARE(o.DeviceType(4), -1);
    }

    void emptyHostAndPortAreStoredAsEmptyTexts() {
        Program p;
        TOptiuni o(*p.ctx);
        o.Ed2->clear();
        // keyClicks types each character, and Ed2 keeps only the digits: "12a-3" becomes "123".
        QTest::keyClicks(o.Ed2, QStringLiteral("12a-3"));
        QCOMPARE(o.kavroPort(), QStringLiteral("123")); // digits only
        o.Ed2->clear();
        o.Ed3->clear();
        o.AdvSmoothButton1Click();
        // Cleared fields are still stored, as empty texts, and a new dialog reads them back empty.
        QVERIFY(p.params().Param_Exists(QStringLiteral("Port Kavro")));
        QCOMPARE(p.params().GetParam_String(QStringLiteral("Port Kavro"), QStringLiteral("x")), QString());
        QCOMPARE(p.params().GetParam_String(QStringLiteral("Kavro IP address"), QStringLiteral("x")),
                 QString());
        TOptiuni again(*p.ctx);
        QCOMPARE(again.kavroPort(), QString());
        QCOMPARE(again.kavroHost(), QString());
    }

    void stylesAndWidthsAreStoredAndAppliedAtOnce() {
        Program p;
        int applied = 0;
        // Counts the calls, so the test can check that one press of the set button applies the
        // grid settings exactly once.
        p.ctx->applyGridSettings = [&] { ++applied; };
        TOptiuni o(*p.ctx);
        o.FormShow();
        // The previews show the styles in effect.
        QCOMPARE(o.preview(3).fontColor, p.ctx->state.OutgoingStyle.fontColor);

        QFont chosen(QStringLiteral("DejaVu Serif"));
        chosen.setPointSize(14);
        chosen.setBold(true);
        chosen.setItalic(true);
        o.pickFont = [&](QFont& f, QColor& c) {
            f = chosen;
            c = QColor(0x11, 0x22, 0x33);
            return true;
        };
        o.pickColor = [](QColor& c) {
            c = QColor(0x44, 0x55, 0x66);
            return true;
        };
        o.pickStyleFont(3);
        o.pickStyleBackground(3);
        // A cancelled picker changes nothing.
        o.pickColor = [](QColor&) { return false; };
        o.pickStyleBackground(1);
        // The cancelled pick leaves preview 1 at its start colour, which is stored as 0xFFFFFF
        // below.
        QCOMPARE(o.preview(1).background, colorFromStored(0x00FFFFFF));
        // The style itself changes only on "Setează".
        QVERIFY(p.ctx->state.OutgoingStyle.fontColor != QColor(0x11, 0x22, 0x33));
        o.UpDown[3]->setValue(40);

        o.AdvSmoothButton1Click();
        ParamStore& s = p.params();
        QCOMPARE(s.GetParam_String(QStringLiteral("Font name3"), {}), QStringLiteral("DejaVu Serif"));
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Font size3"), 0), 14);
        // The colour is stored with red in the lowest byte: QColor(0x11, 0x22, 0x33) becomes
        // 0x332211, and the background 0x44, 0x55, 0x66 becomes 0x665544.
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Font color3"), 0), 0x332211);
        QCOMPARE(s.GetParam_Boolean(QStringLiteral("Font bold3"), false), true);
        QCOMPARE(s.GetParam_Boolean(QStringLiteral("Font italic3"), false), true);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Background color3"), 0), 0x665544);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Background color1"), 0), 0xFFFFFF);
        // UpDown[3] sets column 4: it is stored as Field4 and becomes the display width of grid
        // field C4. Field1 keeps its start width of 15.
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Field4"), 0), 40);
        QCOMPARE(s.GetParam_Integer(QStringLiteral("Field1"), 0), 15);
        const DisplayStyle& out = p.ctx->state.OutgoingStyle;
        QCOMPARE(out.font.family(), QStringLiteral("DejaVu Serif"));
        QVERIFY(out.font.bold() && out.font.italic());
        QCOMPARE(out.fontColor, QColor(0x11, 0x22, 0x33));
        QCOMPARE(out.background, QColor(0x44, 0x55, 0x66));
        db::Query& grid = p.ctx->storage.ClientDataSet1;
        QCOMPARE(grid.field(QStringLiteral("C4")).displayWidth, 40);
        QCOMPARE(applied, 1);
    }

    // The internal-call background is the system's tooltip colour: it is stored as that system
    // colour, read back as it, and only a colour the user picks replaces it by a fixed one.
    void systemColourIsStoredAsTheSystemColour() {
        Program p;
        // The cast keeps the bit pattern, so it compares equal to the integer GetParam_Integer
        // returns for this value.
        const int tooltip = int(0xFF000018u);
        {
            TOptiuni o(*p.ctx);
            o.FormShow();
            o.AdvSmoothButton1Click();
        }
        QCOMPARE(p.params().GetParam_Integer(QStringLiteral("Background color4"), 0), tooltip);
        p.ctx->state.resetStyles();
        // The flag is cleared by hand, so the next step must set it again from the stored value
        // alone.
        p.ctx->state.InternalStyle.systemBackground = false;
        setBackgroundFromStored(p.ctx->state.InternalStyle,
                                quint32(p.params().GetParam_Integer(QStringLiteral("Background color4"), 0)));
        QVERIFY(p.ctx->state.InternalStyle.systemBackground);
        {
            TOptiuni o(*p.ctx);
            o.FormShow();
            o.AdvSmoothButton1Click();
            // Pressing set again without a pick stores the system colour once more, not the fixed
            // colour it currently shows.
            QCOMPARE(p.params().GetParam_Integer(QStringLiteral("Background color4"), 0), tooltip);
            o.pickColor = [](QColor& c) {
                c = QColor(0x10, 0x20, 0x30);
                return true;
            };
            o.pickStyleBackground(4);
            o.AdvSmoothButton1Click();
        }
        QCOMPARE(p.params().GetParam_Integer(QStringLiteral("Background color4"), 0), 0x302010);
        // Storing a picked colour replaces the system colour for good: the fixed value is stored
        // and the flag is cleared.
        QVERIFY(!p.ctx->state.InternalStyle.systemBackground);
    }

    void cancelRestoresStoredValuesAndKeepsTheRest() {
        Program p;
        // Only "Incoming" is stored. Cancel restores the stored values, so that box returns to
        // checked, while the unstored outgoing box keeps the user's change.
        p.params().SetParam_Boolean(QStringLiteral("Incoming"), true);
        TOptiuni o(*p.ctx);
        o.CheckBox2->setChecked(false); // stored: comes back
        o.CheckBox3->setChecked(false); // not stored: the user's change stays
        o.RecorderFolders[0] = QStringLiteral("/x/");
        o.UpDown[0]->setValue(44);
        o.AdvSmoothButton2Click();
        QCOMPARE(o.result(), int(QDialog::Rejected));
        QVERIFY(o.logIncoming());
        QVERIFY(!o.logOutgoing());
        QCOMPARE(o.RecorderFolders[0], QStringLiteral("/x/"));
        // Cancel resets the width control to the grid's current width but leaves the recorder
        // folders as edited, and it stores nothing.
        QCOMPARE(o.UpDown[0]->value(), 15); // the grid's width
        QVERIFY(!p.params().Param_Exists(QStringLiteral("Outgoing")));
    }

    void closeBoxLeavesLiveChangesUnstored() {
        Program p;
        TOptiuni o(*p.ctx);
        o.CheckBox3->setChecked(false);
        // Closing through reject leaves the change on this dialog but stores nothing, so the next
        // dialog shows the default again.
        o.reject();
        QVERIFY(!o.logOutgoing());
        QVERIFY(!p.params().Param_Exists(QStringLiteral("Outgoing")));
        TOptiuni next(*p.ctx);
        QVERIFY(next.logOutgoing());
    }

    void initialisationResetsTheActivePageOnly() {
        Program p;
        TOptiuni o(*p.ctx);
        o.CheckBox1->setChecked(false);
        o.CheckBox5->setChecked(true);
        o.CheckBox10->setChecked(true);
        o.SpinEdit1->setValue(99);
        o.Ed2->setText(QStringLiteral("1"));
        o.Ed3->setText(QStringLiteral("h"));
        o.UpDown[4]->setValue(1);
        o.CmDev[0]->setCurrentIndex(3);

        // Initialising page3 restores its start values, but the start-in-tray box keeps its state
        // and page2's width control keeps 1. Nothing is stored.
        o.AdvSmoothTabPager1->setCurrentWidget(o.page3);
        o.AdvSmoothButton3Click();
        QVERIFY(o.automaticStart());
        QVERIFY(!o.closeWithPassword());
        QVERIFY(o.startInTray()); // keeps its state
        QCOMPARE(o.delay(), 30);
        QCOMPARE(o.kavroPort(), QStringLiteral("1352"));
        QCOMPARE(o.kavroHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(o.UpDown[4]->value(), 1);
        QVERIFY(!p.params().Param_Exists(QStringLiteral("Automatic")));

        o.AdvSmoothTabPager1->setCurrentWidget(o.page2);
        o.AdvSmoothButton3Click();
        // The start width of each of the eight columns, checked in both the spin box and its text
        // field.
        const int widths[8] = {15, 12, 15, 30, 15, 20, 20, 12};
        for (int n = 0; n < 8; ++n) {
            QCOMPARE(o.UpDown[n]->value(), widths[n]);
            QCOMPARE(o.Edit[n]->text(), QString::number(widths[n]));
        }

        o.AdvSmoothTabPager1->setCurrentWidget(o.page1);
        // The preview is first set to the message style, so that initialising page1 must visibly
        // bring back its start font and colours.
        o.setPreview(2, p.ctx->state.MessageStyle);
        o.AdvSmoothButton3Click();
        QVERIFY(o.colorsDisplay());
        QCOMPARE(o.preview(2).fontColor, colorFromStored(0x00008000));
        QCOMPARE(o.preview(2).background, colorFromStored(0x00AEFFAE));
        QCOMPARE(o.preview(2).font.family(), QStringLiteral("Tahoma"));
        QCOMPARE(o.preview(2).font.pointSize(), 11);

        o.AdvSmoothTabPager1->setCurrentWidget(o.page4);
        o.AdvSmoothButton3Click();
        // Initialising page4 leaves device 1's chosen model as it is.
        QCOMPARE(o.DeviceModel(1), 3);
    }

    void folderPicker_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("result");
        // An empty stored folder starts the picker at the root. A chosen folder gets a trailing
        // separator unless it is the root itself, and a cancelled pick (empty text) keeps the
        // stored folder.
        QTest::newRow("separator appended") << ""
                                            << "/srv/rec" << QDir::rootPath() << "/srv/rec/";
        QTest::newRow("root unchanged") << ""
                                        << "/" << QDir::rootPath() << "/";
        QTest::newRow("starts in the stored folder") << "/srv/a/"
                                                     << "/srv/b/"
                                                     << "/srv/a/"
                                                     << "/srv/b/";
        QTest::newRow("cancelled") << "/srv/a/"
                                   << ""
                                   << "/srv/a/"
                                   << "/srv/a/";
    }

    void folderPicker() {
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        QFETCH(QString, start);
        QFETCH(QString, result);
        Program p;
        p.setTranslation(QStringLiteral("ID0106"), QStringLiteral("Dosar"));
        TOptiuni o(*p.ctx);
        o.RecorderFolders[4] = stored;
        QString seenCaption, seenStart;
        o.pickFolder = [&](const QString& caption, const QString& from) {
            seenCaption = caption;
            seenStart = from;
            return chosen;
        };
        o.pickDeviceFolder(5);
        // The caption is the ID0106 translation followed by the device number, which counts from
        // 1.
        QCOMPARE(seenCaption, QStringLiteral("Dosar 5"));
        QCOMPARE(seenStart, start);
        // Device 5 is RecorderFolders[4]. The new folder is in force in the dialog, but it is
        // stored only on the set button.
        QCOMPARE(o.RecorderFolders[4], result); // in force before anything is stored
        QVERIFY(!p.params().Param_Exists(QStringLiteral("Audio files device 5")));
    }

    void logonEntryWrittenOnlyWhenMissingAndDeletedWhenOff() {
        Program p;
        TOptiuni o(*p.ctx);
        QVERIFY(!autostartEntryExists(TOptiuni::RunValueName));
        // With automatic start on and no entry present, set writes an entry that names AppFolder +
        // "Start".
        o.AdvSmoothButton1Click();
        QVERIFY(autostartEntryExists(TOptiuni::RunValueName));
        QVERIFY(entryText().contains(p.ctx->storage.AppFolder + QStringLiteral("Start")));

        // An entry that points elsewhere is left untouched.
        QVERIFY(writeAutostartEntry(TOptiuni::RunValueName, QStringLiteral("/opt/other/Start")));
        const QString other = entryText();
        o.AdvSmoothButton1Click();
        QCOMPARE(entryText(), other);

        // Turning automatic start off deletes the entry and stores false. Pressing set again with
        // no entry present still succeeds.
        o.CheckBox1->setChecked(false);
        o.AdvSmoothButton1Click();
        QVERIFY(!autostartEntryExists(TOptiuni::RunValueName));
        QCOMPARE(p.params().GetParam_Boolean(QStringLiteral("Automatic"), true), false);
        // Off and no entry: nothing to do, nothing fails.
        o.AdvSmoothButton1Click();
        QVERIFY(!autostartEntryExists(TOptiuni::RunValueName));
    }

    void buttonsHoverAndTakeNoFocus() {
        Program p;
        TOptiuni o(*p.ctx);
        const auto buttons =
            o.findChildren<TAdvSmoothButton*>(QRegularExpression(QStringLiteral("^AdvSmoothButton")));
        QStringList names;
        for (TAdvSmoothButton* b : buttons)
            if (b->window() == &o)
                names << b->objectName();
        QCOMPARE(names.size(), 13);
        for (TAdvSmoothButton* b : buttons) {
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            QCOMPARE(b->color(), colorFromStored(14983267));
        }
        QCOMPARE(o.AdvSmoothTabPager1->focusPolicy(), Qt::NoFocus);
        TAdvSmoothButton* b = o.AdvSmoothButton12;
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(b, &enter);
        // Entering the button changes its colour, and leaving it sets a different one.
        QCOMPARE(b->color(), QColor(0xFF, 0xA4, 0x48));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(b, &leave);
        QCOMPARE(b->color(), QColor(0x63, 0xA0, 0xE4));
    }

    void otherWindowsAreShownModally() {
        Program p;
        TOptiuni o(*p.ctx);
        QList<QDialog*> shown;
        o.execModal = [&](QDialog& w) {
            shown << &w;
            return int(QDialog::Rejected);
        };
        QDialog restart;
        // Button 13 does nothing until a restart window is given. Afterwards, buttons 12 and 13
        // open the other-settings window and the restart window, in the order pressed, through
        // execModal.
        o.AdvSmoothButton13Click(); // no restart window yet: nothing happens
        o.setRestartWindow(&restart);
        o.AdvSmoothButton12Click();
        o.AdvSmoothButton13Click();
        QCOMPARE(shown, (QList<QDialog*>{o.otherSettingsWindow(), &restart}));
    }

    void translationsKeepTheSelectedIndexes() {
        Program p;
        p.setTranslation(QStringLiteral("ID0073"), QStringLiteral("Dispozitiv"));
        p.setTranslation(QStringLiteral("ID0102"), QStringLiteral("Tip"));
        p.setTranslation(QStringLiteral("ID0107"), QStringLiteral("Fără"));
        p.setTranslation(QStringLiteral("ID0108"), QStringLiteral("Model 1"));
        p.setTranslation(QStringLiteral("ID0165"), QStringLiteral("Analogic"));
        p.setTranslation(QStringLiteral("ID0117"), QStringLiteral("Setează"));
        // With ID0042 removed, the control that uses it has no text to show, and applyTranslations
        // empties it.
        p.ctx->storage.ABSDatabase1.exec(QStringLiteral("delete from \"Translate\" where c0=?1"),
                                         {QStringLiteral("ID0042")});
        TOptiuni o(*p.ctx);
        // Selections made before retranslating must survive applyTranslations. An unselected box
        // (CmDev[0]) stays at -1, and CmTip still holds 4 entries.
        o.CmDev[1]->setCurrentIndex(1);
        o.CmTip[1]->setCurrentIndex(0);
        o.AdvSmoothButton2->setText(QStringLiteral("design"));
        o.applyTranslations();
        // Labels append the device number counted from 1: Lbdev[1] reads "Dispozitiv 2".
        QCOMPARE(o.Lbdev[1]->text(), QStringLiteral("Dispozitiv 2"));
        QCOMPARE(o.Lbtip[7]->text(), QStringLiteral("Tip 8"));
        QCOMPARE(o.AdvSmoothButton1->text(), QStringLiteral("Setează"));
        QCOMPARE(o.AdvSmoothButton2->text(), QString()); // a missing text empties its control
        QCOMPARE(o.CmDev[1]->currentIndex(), 1);
        QCOMPARE(o.CmDev[1]->currentText(), QStringLiteral("Model 1"));
        QCOMPARE(o.CmDev[0]->currentIndex(), -1);
        QCOMPARE(o.CmDev[5]->itemText(0), QStringLiteral("Fără"));
        QCOMPARE(o.CmTip[1]->currentIndex(), 0);
        QCOMPARE(o.CmTip[1]->count(), 4);
        QCOMPARE(o.CmTip[4]->currentText(), QStringLiteral("Analogic"));
    }
};

QTEST_MAIN(TestOptions)
#include "test_options.moc"
