/*
 * Checks the events log window and the about box. The log stamps each line and trims itself to its
 * newest lines. The main window's context feeds the log, and its events command shows it modally.
 * The about box hands its links to the desktop URL handlers and closes with result 1.
 */
#include "support_mainwindow.h"

#include "dialogs/aboutbox.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/errorlog.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QUrl>

// Receives what the about box hands to the desktop.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // Every URL the desktop was asked to open, in the order of the clicks.
    QList<QUrl> opened;
public slots:
    // Must be a slot: setUrlHandler calls it by the name open, with the URL as its one argument.
    void open(const QUrl& url) { opened.append(url); }
};

class TestEvents : public QObject {
    Q_OBJECT

private slots:
    // The log holds at most 249 lines; the line that would make 250 cuts it back to the newest
    // 200. Traced: events 0..249 leave 50..249. Events 250..298 grow it to 249 again, 299 cuts it
    // to 100..299, 349 to 150..349 and 399 to 200..399.
    void trimKeepsTheNewestLines() {
        TErrorLog log;
        for (int i = 0; i < 249; ++i)
            log.Evenimente(QStringLiteral("event %1").arg(i));
        QCOMPARE(log.lineCount(), 249);
        log.Evenimente(QStringLiteral("event 249"));
        QCOMPARE(log.lineCount(), 200);
        QVERIFY(log.lines().first().endsWith(QStringLiteral("] = event 50")));
        QVERIFY(log.lines().last().endsWith(QStringLiteral("] = event 249")));
        int most = 0;
        for (int i = 250; i < 400; ++i) {
            log.Evenimente(QStringLiteral("event %1").arg(i));
            most = qMax(most, log.lineCount());
        }
        QCOMPARE(most, 249);
        QVERIFY(log.lines().last().endsWith(QStringLiteral("] = event 399")));
        QCOMPARE(log.lineCount(), 200);
        QVERIFY(log.lines().first().endsWith(QStringLiteral("] = event 200")));
    }

    void lineFormatAndClear() {
        TErrorLog log;
        log.Evenimente(QStringLiteral("first"));
        log.Evenimente(QStringLiteral("second"));
        // Each line is the date and time in brackets, then " = " and the text, which is captured
        // as group 1.
        const QRegularExpression line(
            QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\] = (.*)$"));
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(line.match(lines.at(0)).captured(1), QStringLiteral("first"));
        QCOMPARE(line.match(lines.at(1)).captured(1), QStringLiteral("second"));
        // The first button empties the log; the log still takes new lines afterwards.
        log.AdvSmoothButton1->click();
        QCOMPARE(log.lineCount(), 0);
        log.Evenimente(QStringLiteral("again"));
        QCOMPARE(log.lineCount(), 1);
        QVERIFY(log.Memo1->isReadOnly());
    }

    // The intake reports through the context; the events command shows the window modally.
    void mainWindowFeedsAndOpensTheEventsWindow() {
        TestProgram p;
        p.create();
        p.startUp();
        p.main().Timer3Timer();
        p.ctx->Evenimente(QStringLiteral("stored"));
        QCOMPARE(Forms.ErrorLog->lineCount(), 1);
        QCOMPARE(Forms.ErrorLog->windowTitle(), QStringLiteral("Evenimente"));
        QCOMPARE(Forms.ErrorLog->AdvSmoothButton1->text(), QStringLiteral("Şterge"));
        QVERIFY(p.main().Action25->isEnabled());
        bool shownModal = false;
        // Queued before trigger, so it runs inside the modal loop that trigger starts. It records
        // whether the log is the active modal widget, then closes it with the second button so
        // that trigger returns.
        QTimer::singleShot(0, [&] {
            shownModal = QApplication::activeModalWidget() == Forms.ErrorLog;
            Forms.ErrorLog->AdvSmoothButton2->click();
        });
        p.main().Action25->trigger();
        QVERIFY(shownModal);
        QVERIFY(!Forms.ErrorLog->isVisible());
    }

    void aboutBox() {
        TestProgram p;
        p.create();
        p.startUp();
        TAboutbox* about = Forms.Aboutbox;
        QCOMPARE(about->Version->text(), QStringLiteral("Versiunea 2.5"));
        QCOMPARE(about->windowTitle(), QStringLiteral("Despre ..."));

        UrlSink sink;
        // Routes https and mailto openings to the sink so the clicks open nothing; both are unset
        // before the comparison so no later call reaches the sink.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &sink, "open");
        // Label1 and Image1 open the same web address; Label2 opens the mail address.
        QTest::mouseClick(about->Label1, Qt::LeftButton);
        QTest::mouseClick(about->Image1, Qt::LeftButton);
        QTest::mouseClick(about->Label2, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QCOMPARE(sink.opened, QList<QUrl>({QUrl(QStringLiteral("https://example.com/linvaro")),
                                           QUrl(QStringLiteral("https://example.com/linvaro")),
                                           QUrl(QStringLiteral("mailto:support@example.com"))}));

        int result = -1;
        // Clicked from the event loop that exec starts; the click ends exec with result 1.
        QTimer::singleShot(0, [&] { about->AdvSmoothButton1->click(); });
        result = about->exec();
        QCOMPARE(result, 1);
    }
};

// Gives the tests a widget application, which the modal window and the clicks need.
QTEST_MAIN(TestEvents)
#include "test_events.moc"
