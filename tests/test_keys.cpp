/*
 * Tests the keys helpers: clock-based record keys, date-time recording ids, zero padding, duration
 * text, deleting files by mask, cleaning phone numbers and a delay that keeps events running.
 * Data-driven slots pair a `_data` table with a body that fetches each row and compares the
 * helper's result to the expected text.
 */
#include "core/keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestKeys : public QObject {
    Q_OBJECT

private slots:
    // The key must be 25 digits whose first 17 read back as yyyyMMddhhmmsszzz, within 5 s of the
    // moment before the call.
    void recordKeyFollowsTheClock() {
        const QDateTime before = QDateTime::currentDateTime();
        const QString k = keys::CodRec();
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{25}$")).match(k).hasMatch());
        const QDateTime at = QDateTime::fromString(k.left(17), QStringLiteral("yyyyMMddhhmmsszzz"));
        QVERIFY(at.isValid());
        QVERIFY(qAbs(at.msecsTo(before)) < 5000);
        // Keys made later sort after keys made earlier.
        QTest::qWait(5);
        // Both keys are 25 digits long, so comparing them as strings orders them the same way as
        // numbers do.
        QVERIFY(keys::CodRec() > k);
    }

    void recordingIdFromDateAndTime() {
        const QString id = keys::CodMesaj(QDate(2012, 3, 5), QTime(9, 7, 2));
        QCOMPARE(id.size(), 22);
        // The first 14 digits are the date and time as yyyyMMddhhmmss, so 5 March 2012 at 09:07:02
        // gives 20120305090702, followed by 8 more digits.
        QVERIFY(id.startsWith(QStringLiteral("20120305090702")));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{22}$")).match(id).hasMatch());
    }

    void padWithZeros_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << "7" << 3 << "007";
        QTest::newRow("exact") << "42" << 2 << "42";
        // Padding only adds zeros on the left and never cuts: "1234" at width 2 stays whole.
        QTest::newRow("longer") << "1234" << 2 << "1234";
        QTest::newRow("empty") << "" << 2 << "00";
    }
    void padWithZeros() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(keys::PadWithZeros(text, width), expected);
    }

    void durations_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << "00:00:00";
        QTest::newRow("59") << 59 << "00:00:59";
        QTest::newRow("60") << 60 << "00:01:00";
        QTest::newRow("3661") << 3661 << "01:01:01";
        // Hours do not wrap at 24 and may grow past two digits, as 360000 s gives 100:00:00.
        QTest::newRow("86400") << 86400 << "24:00:00";
        QTest::newRow("360000") << 360000 << "100:00:00";
        // For -5 the hours and minutes are zero and the sign stays in the seconds field.
        QTest::newRow("negative") << -5 << "00:00:-05";
    }
    void durations() {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        QCOMPARE(keys::DurataRec(seconds), expected);
    }

    void millisecondDurations_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("expected");
        // Milliseconds are cut down to whole seconds, not rounded: 61999 ms is 61 s, which is one
        // minute and one second.
        QTest::newRow("cut off") << 61999 << "00:01:01";
        QTest::newRow("zero") << 0 << "00:00:00";
        QTest::newRow("hour") << 3600000 << "01:00:00";
        QTest::newRow("below a second") << 999 << "00:00:00";
    }
    void millisecondDurations() {
        QFETCH(int, ms);
        QFETCH(QString, expected);
        QCOMPARE(keys::Calculeazadurata(ms), expected);
    }

    void deleteFilesByMask() {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + QDir::separator();
        for (const char* name :
             {"Temp_1.wav", "Temp_2.wav", "Temp_x", ".Temp_hidden.wav", "Keep.wav", "Temp"}) {
            QFile f(dir + QString::fromLatin1(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QDir().mkdir(dir + QStringLiteral("Temp_folder"));
        // The mask matches "Temp_x" even though it has no dot, but not the bare "Temp", the hidden
        // ".Temp_hidden.wav" or the folder "Temp_folder".
        keys::DelFilesFromDir(dir, QStringLiteral("Temp_*.*"));
        QVERIFY(!QFile::exists(dir + QStringLiteral("Temp_1.wav")));
        QVERIFY(!QFile::exists(dir + QStringLiteral("Temp_2.wav")));
        QVERIFY(!QFile::exists(dir + QStringLiteral("Temp_x")));
        QVERIFY(QFile::exists(dir + QStringLiteral("Temp")));
        QVERIFY(QFile::exists(dir + QStringLiteral(".Temp_hidden.wav")));
        QVERIFY(QFile::exists(dir + QStringLiteral("Keep.wav")));
        QVERIFY(QDir(dir + QStringLiteral("Temp_folder")).exists());

        // A folder that is not there is not made, and no file around it goes.
        const QString missing = dir + QStringLiteral("missing") + QDir::separator();
        keys::DelFilesFromDir(missing, QStringLiteral("*.*"));
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral(".Temp_hidden.wav"), QStringLiteral("Keep.wav"),
                              QStringLiteral("Temp")}));

        // An empty folder name leaves the working folder alone.
        const QString working = QDir::currentPath();
        // The working folder is switched to the test folder and put back before the checks, so
        // that a failing deletion shows up here and later slots still run in the folder they
        // started in.
        QVERIFY(QDir::setCurrent(dir));
        keys::DelFilesFromDir(QString(), QStringLiteral("*.*"));
        QVERIFY(QDir::setCurrent(working));
        QVERIFY(QFile::exists(dir + QStringLiteral("Keep.wav")));
    }

    void numberCharacters() {
        // Only digits, '*' and '#' survive; '+', spaces, brackets, '-' and letters are dropped.
        QCOMPARE(keys::verificanumar(QStringLiteral("+40 (21) 555-12*3#x")), QStringLiteral("402155512*3#"));
        QCOMPARE(keys::verificanumar(QString()), QString());
    }

    void delayKeepsEventsMoving() {
        bool fired = false;
        // The 10 ms timer can only fire during the 50 ms delay if the delay processes events while
        // it waits.
        QTimer::singleShot(10, this, [&] { fired = true; });
        keys::intarziere(50);
        QVERIFY(fired);
    }
};

QTEST_MAIN(TestKeys)
#include "test_keys.moc"
