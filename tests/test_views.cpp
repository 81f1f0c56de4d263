/*
 * Drives the main window end to end. Each test builds a Window, which sets up a TestProgram,
 * optionally adds a user with an extension, and starts the program. write() then stores each Call
 * in Tabel2, in its day log and, when it has an id, in the audio store. Timer3Timer() or logIn()
 * brings the grid up to date. The tests then act through Action16 (Filter), Action22 (Monitor),
 * header clicks, mouse clicks and injected dialog answers, and read back what the grid model, the
 * delegate and the painted cells show. FilterAnswer polls for the modal filter dialog so a test
 * can answer it while trigger() is blocked inside it.
 */
#include "support_mainwindow.h"

#include "dialogs/filtru.h"
#include "dialogs/optiuni.h"
#include "mainwindow/calldelegate.h"
#include "mainwindow/ribbon.h"
#include "platform/db/datasetmodel.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace {

// One call as write() stores it. The date is ISO yyyy-MM-dd and the time hh:mm:ss; write() parses
// both there. ext, number and code go unchanged to C3, C4 and C10. A non-empty id also gets an
// audio record whose bytes are "RIFF" followed by the id.
struct Call {
    QString date;
    QString time;
    QString ext;
    QString number;
    QString code;
    QString id; // the recording, empty for a call without one
};

// The program's windows with a user logged in and calls in Records and in their day logs.
struct Window {
    TestProgram p;
    // Counter behind the CNP key write() gives each call. It keeps rising across write() calls on
    // one Window, so keys do not repeat within it.
    int serial = 0;

    // Logs in the user with this extension (none: the shipped Administrator).
    explicit Window(const QString& extension = {}) {
        // With an extension, the shipped Administrator gets C1 set to 'admin'. A second user "ana"
        // with password "pw" carries the extension, and logIn() answers with exactly these
        // credentials.
        if (!extension.isEmpty()) {
            p.setup([](db::Database& d, ParamStore&) {
                d.exec(QStringLiteral("UPDATE \"Users\" SET C1='admin' WHERE C2='Administrator'"));
            });
            p.addUser(QStringLiteral("ana"), QStringLiteral("pw"), QStringLiteral("User"),
                      QStringLiteral("Ana"), extension);
        }
        p.create();
        p.startUp();
    }
    TDispecerat& w() { return p.main(); }
    Storage& st() { return p.ctx->storage; }

    void logIn() {
        // LoginAnswer lives until logIn() returns, so it is in place to answer the login while
        // Timer3Timer() runs.
        LoginAnswer login(QStringLiteral("ana"), QStringLiteral("pw"));
        w().Timer3Timer();
    }

    void write(const QList<Call>& calls) {
        for (const Call& c : calls) {
            // The CNP key is the running serial as a decimal number zero-padded to 25 characters.
            // For example, the third call written gets 24 zeros followed by 3.
            const QString cnp = QStringLiteral("%1").arg(++serial, 25, 10, QLatin1Char('0'));
            // Tabel2 and the day log get identical values, so one lambda fills whichever dataset
            // is in append state. C5, C8, C11 and C12 are the same for every call.
            const auto fill = [&](db::Dataset& t) {
                t.setValue(QStringLiteral("C1"), QDate::fromString(c.date, Qt::ISODate));
                t.setValue(QStringLiteral("C2"), QTime::fromString(c.time, QStringLiteral("hh:mm:ss")));
                t.setValue(QStringLiteral("C3"), c.ext);
                t.setValue(QStringLiteral("C4"), c.number);
                t.setValue(QStringLiteral("C5"), QStringLiteral("T01"));
                t.setValue(QStringLiteral("C8"), QStringLiteral("Intrare"));
                t.setValue(QStringLiteral("C9"), c.id);
                t.setValue(QStringLiteral("C10"), c.code);
                t.setValue(QStringLiteral("C11"), false);
                t.setValue(QStringLiteral("C12"), QStringLiteral(".wav"));
                t.setValue(QStringLiteral("CNP"), cnp);
            };
            st().Tabel2.open();
            st().Tabel2.append();
            fill(st().Tabel2);
            st().Tabel2.post();
            st().Tabel2.close();
            // The day log is a file named from the call's date. pointWriter points Tabel1 through
            // ABSDatabaseLog1 at dirrecord(date) + day + ".dbe".
            const QString day = Storage::dayLogName(QDate::fromString(c.date, Qt::ISODate));
            st().pointWriter(st().Tabel1, st().ABSDatabaseLog1, st().dirrecord(c.date) + day + ".dbe", day);
            st().Tabel1.append();
            fill(st().Tabel1);
            st().Tabel1.post();
            // Tabel1 and the log database are both closed after each call, so the next call can
            // point them at another date's file.
            st().Tabel1.close();
            st().ABSDatabaseLog1.close();
            if (!c.id.isEmpty())
                audio(c, QByteArray("RIFF") + c.id.toLatin1());
        }
    }
    // Stores bytes under c.id in the audio store for the call's date and extension, opened the
    // same way as the day log. saveThroughTheDialog expects these bytes back byte for byte.
    void audio(const Call& c, const QByteArray& bytes) {
        const QString name = Storage::audioStoreName(QDate::fromString(c.date, Qt::ISODate));
        st().pointWriter(st().Tabel3, st().ABSDatabaseLog1, st().dirrecordfile(c.date, c.ext) + name + ".dbe",
                         name);
        st().Tabel3.append();
        st().Tabel3.setValue(QStringLiteral("C0"), c.id);
        st().Tabel3.setValue(QStringLiteral("C1"), bytes);
        st().Tabel3.post();
        st().Tabel3.close();
        st().ABSDatabaseLog1.close();
    }

    // One column of the rows the grid shows, as the grid shows them.
    QStringList column(const QString& field) {
        QStringList out;
        // Rows are read from the model in its own row order, so the list follows whatever sort the
        // model has applied.
        const int c = w().gridModel->columnOfField(field);
        for (int r = 0; r < w().gridModel->rowCount(); ++r)
            out << w().gridModel->index(r, c).data().toString();
        return out;
    }
    void clickTitle(const QString& field) {
        QHeaderView* h = w().DBGrid1->horizontalHeader();
        const int c = w().gridModel->columnOfField(field);
        // The click lands 5 pixels into the section at mid-height, inside the title and away from
        // its edges, where a press would start a resize instead of a sort.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(c) + 5, h->height() / 2));
    }
    QModelIndex cell(int row, const QString& field) {
        return w().gridModel->index(row, w().gridModel->columnOfField(field));
    }
    QImage cellImage(int row, const QString& field) {
        QTableView* g = w().DBGrid1;
        // scrollTo comes first because grabbing visualRect only shows the cell while it lies
        // inside the viewport.
        g->scrollTo(cell(row, field));
        return g->viewport()->grab(g->visualRect(cell(row, field))).toImage();
    }
    // A pixel near the top-left corner of the C1 cell is taken as the row's background colour.
    QColor background(int row) { return cellImage(row, QStringLiteral("C1")).pixelColor(2, 2); }

    // Monitor checked, Filter not, or the other way round, on the commands and all four buttons.
    bool viewShown(bool monitor) {
        // The four buttons are looked up by object name, so they must exist under these names for
        // the check to run.
        const auto down = [this](const char* name) { return w().findChild<QToolButton*>(name)->isChecked(); };
        return w().Action22->isChecked() == monitor && w().Action16->isChecked() == !monitor &&
               down("AdvGlowButton3") == monitor && down("AdvGlowButton15") == monitor &&
               down("AdvGlowButton40") == !monitor && down("AdvGlowButton16") == !monitor;
    }
};

// Answers the filter dialog each time it is shown modally while this object lives.
class FilterAnswer {
public:
    // A 10 ms timer checks whether Forms.Filtru is the active modal widget. The timer fires inside
    // the dialog's own event loop, so the answer runs while the test's trigger() call is still
    // blocked.
    explicit FilterAnswer(std::function<void(TFiltru&)> answer) : m_answer(std::move(answer)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            TFiltru* d = Forms.Filtru;
            // The "answered" property keeps later ticks from answering the same showing twice. It
            // is reset when the dialog finishes, so the next showing is answered again.
            if (!d || QApplication::activeModalWidget() != d || d->property("answered").toBool())
                return;
            d->setProperty("answered", true);
            QObject::connect(
                d, &QDialog::finished, d, [d] { d->setProperty("answered", false); },
                Qt::SingleShotConnection);
            ++shown;
            m_answer(*d);
        });
        m_poll.start(10);
    }
    // Number of showings answered; tests expect 1 to prove that the dialog came up.
    int shown = 0;

private:
    std::function<void(TFiltru&)> m_answer;
    QTimer m_poll;
};

void range(TFiltru& d, const QString& from, const QString& to) {
    d.calendar1->setSelectedDate(QDate::fromString(from, Qt::ISODate));
    d.Calendar2->setSelectedDate(QDate::fromString(to, Qt::ISODate));
}

// Five calls over two days. Extension 201 has three of them (0721, 0724, 0725) and 202 has two.
// The 2024-03-05 calls are 0723, 0724 and 0725.
const QList<Call> kTwoExtensions = {{"2024-03-04", "09:00:00", "201", "0721", "1", ""},
                                    {"2024-03-04", "10:00:00", "202", "0722", "2", ""},
                                    {"2024-03-05", "08:00:00", "202", "0723", "3", ""},
                                    {"2024-03-05", "11:00:00", "201", "0724", "1", ""},
                                    {"2024-03-05", "12:00:00", "201", "0725", "2", ""}};

} // namespace

class TestViews : public QObject {
    Q_OBJECT

private slots:
    // A user with an extension sees only its calls, in both views and in every sort of them.
    void extensionUserSeesOnlyOwnCalls() {
        // Logging in as ana makes 201 the current extension.
        Window win(QStringLiteral("201"));
        win.write(kTwoExtensions);
        win.logIn();
        QCOMPARE(win.p.ctx->state.CurrentExtension, QStringLiteral("201"));
        // The three calls of extension 201 in kTwoExtensions.
        const QStringList own(3, QStringLiteral("201"));
        const QStringList titles = {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8"};
        QCOMPARE(win.column("C3"), own);
        QVERIFY(win.viewShown(true));
        for (const QString& f : titles) {
            win.clickTitle(f);
            QCOMPARE(win.column("C3"), own);
        }

        // The range covers both days, so without the extension limit all five rows would show; own
        // still expects three.
        FilterAnswer answer([](TFiltru& d) {
            QVERIFY(!d.Edit1->isEnabled());
            d.Edit1->setText(QStringLiteral("202")); // locked, and the run holds to 201 anyway
            range(d, "2024-03-04", "2024-03-05");
            d.AdvSmoothButton1->click();
        });
        win.w().Action16->trigger();
        QCOMPARE(answer.shown, 1);
        QVERIFY(win.viewShown(false));
        QCOMPARE(win.column("C3"), own);
        for (const QString& f : titles) {
            win.clickTitle(f);
            QCOMPARE(win.column("C3"), own);
        }

        win.w().Action22->trigger();
        QVERIFY(win.viewShown(true));
        QCOMPARE(win.column("C3"), own);
        // The round trip through the Filter view must leave no TBTemporar behind.
        QVERIFY(!win.st().TBTemporar.exists());
    }

    // The filter command: a cancelled dialog changes nothing; OK shows the rows of the range.
    void filterCommand() {
        // Administrator with no extension, so all five calls show.
        Window win;
        win.write(kTwoExtensions);
        win.w().Timer3Timer();
        QCOMPARE(win.column("C4"), QStringList({"0721", "0722", "0723", "0724", "0725"}));

        {
            // Scoped so this FilterAnswer stops polling before ok is created; otherwise both would
            // answer the next showing.
            FilterAnswer cancel([](TFiltru& d) { d.AdvSmoothButton2->click(); });
            win.w().Action16->trigger();
            QCOMPARE(cancel.shown, 1);
        }
        QVERIFY(win.viewShown(true));
        // Cancelling leaves the Monitor view with all five rows.
        QCOMPARE(win.column("C4").size(), 5);

        FilterAnswer ok([](TFiltru& d) {
            // Only 2024-03-05 with fcb3 unchecked; of that day's 0723, 0724 and 0725 the expected
            // rows leave out 0723.
            range(d, "2024-03-05", "2024-03-05");
            d.fcb3->setChecked(false); // no internal calls
            d.AdvSmoothButton1->click();
        });
        win.w().Action16->trigger();
        QVERIFY(win.viewShown(false));
        QCOMPARE(win.column("C4"), QStringList({"0724", "0725"}));
        // New calls no longer refresh the grid.
        QVERIFY(!win.w().intakeSettings.MonitorViewOn());
        // The newest row of the view is the current one.
        QCOMPARE(win.w().DBGrid1->currentIndex().row(), 1);
        // Row 1 of the grid matches record 2 of ClientDataSet1, since recNo counts from 1 here.
        QCOMPARE(win.st().ClientDataSet1.recNo(), 2);

        // Choosing the current view's command again keeps it chosen.
        win.w().Action22->trigger();
        // The first trigger went back to Monitor; this repeated trigger must not uncheck it.
        win.w().Action22->trigger();
        QVERIFY(win.viewShown(true));
        QVERIFY(win.w().intakeSettings.MonitorViewOn());
        QCOMPARE(win.column("C4").size(), 5);
    }

    // A title click sorts by its column, the same click again the other way; the date title sorts
    // by the record key, which the Monitor view already follows upwards.
    void titleClicksSort() {
        Window win;
        win.write({{"2024-03-04", "10:00:00", "201", "1", "1", ""},
                   {"2024-03-04", "08:00:00", "201", "2", "1", ""},
                   {"2024-03-04", "09:00:00", "201", "3", "1", ""}});
        win.w().Timer3Timer();
        win.clickTitle("C2");
        // The first click on C2 sorts ascending and the second one descending.
        QCOMPARE(win.column("C2"), QStringList({"08:00:00", "09:00:00", "10:00:00"}));
        win.clickTitle("C2");
        QCOMPARE(win.column("C2"), QStringList({"10:00:00", "09:00:00", "08:00:00"}));
        QCOMPARE(win.w().DBGrid1->currentIndex().row(), 2);
        win.w().Action22->trigger();
        win.clickTitle("C1");
        // All three calls share one date, so only the CNP key orders them. They were written 1, 2,
        // 3; the Monitor view already follows that order, so this C1 click reverses it to 3, 2, 1.
        QCOMPARE(win.column("C4"), QStringList({"3", "2", "1"}));
    }

    // Row colours with "Colors display" off and on, the current cell, the recording icons.
    void cellPainting() {
        Window win;
        // Row 0 has a recording and code 6, row 1 has no code and row 2 has code 2. The last row
        // written becomes current.
        win.write({{"2024-03-04", "09:00:00", "201", "1", "6", "2024030409000012345678"},
                   {"2024-03-04", "10:00:00", "201", "2", "", ""},
                   {"2024-03-04", "11:00:00", "201", "3", "2", ""}});
        win.w().Timer3Timer();
        TDispecerat& w = win.w();
        QCOMPARE(w.DBGrid1->currentIndex().row(), 2);

        // CheckBox7 starts unchecked, the "Colors display" off state of the next three checks.
        QVERIFY(!Forms.Optiuni->CheckBox7->isChecked());
        QCOMPARE(win.background(0), colorFromStored(0x00EDDAC9));
        QCOMPARE(win.background(1), colorFromStored(0x00F5EBE2));
        QCOMPARE(win.background(2), colorFromStored(0x00A9EBFE));

        Forms.Optiuni->CheckBox7->setChecked(true);
        // With CheckBox7 on, row 0 takes InternalStyle.background and row 1 changes, while row 2
        // keeps the same colour in both settings.
        QCOMPARE(win.background(0), win.p.ctx->state.InternalStyle.background);
        QCOMPARE(win.background(1), colorFromStored(0x00F9E9DB));
        QCOMPARE(win.background(2), colorFromStored(0x00A9EBFE));

        QStyleOptionViewItem option;
        option.font = w.DBGrid1->font();
        // lookOf is asked directly, with an option carrying only the grid font, to check the
        // delegate's choice of icon without painting.
        const auto look = [&](int row, const char* field) {
            return w.gridDelegate->lookOf(option, win.cell(row, QLatin1String(field)));
        };
        QCOMPARE(look(0, "C8").icon, CellLook::Icon::Recording);
        QCOMPARE(look(1, "C8").icon, CellLook::Icon::None);
        QCOMPARE(look(0, "C7").icon, CellLook::Icon::None);
        const QImage recording = win.cellImage(0, "C8");
        QVERIFY(!recording.isNull());
        // The icon is stretched over the whole cell, not kept square in its middle.
        QVERIFY(recording.width() > 2 * recording.height());
        // drawn grows to the bounding box of every pixel that differs from the top-left one, which
        // is taken as the cell background.
        QRect drawn;
        for (int y = 0; y < recording.height(); ++y)
            for (int x = 0; x < recording.width(); ++x)
                if (recording.pixel(x, y) != recording.pixel(0, 0))
                    drawn |= QRect(x, y, 1, 1);
        // The icon must come within an eighth of the width of both edges. In a 160-pixel cell, for
        // example, it must start left of 20 and end right of 140.
        QVERIFY2(drawn.left() < recording.width() / 8 && drawn.right() > recording.width() * 7 / 8,
                 qPrintable(QStringLiteral("icon drawn over %1..%2 of %3")
                                .arg(drawn.left())
                                .arg(drawn.right())
                                .arg(recording.width())));
        QString playing;
        // The lambda reads playing by reference, so changing playing changes what the delegate
        // sees.
        w.PlayingRecordingId = [&playing] { return playing; };
        playing = QStringLiteral("2024030409000012345678");
        QCOMPARE(look(0, "C8").icon, CellLook::Icon::Playing);
        QVERIFY(win.cellImage(0, "C8") != recording);
        playing.clear();
        // Once playing is cleared, the cell paints exactly as before.
        QCOMPARE(win.cellImage(0, "C8"), recording);
    }

    // A double-click on the call-type cell plays (or stops) and shows the playback page.
    void doubleClickOnCallType() {
        Window win;
        win.write({{"2024-03-04", "09:00:00", "201", "1", "1", "2024030409000012345678"}});
        win.w().Timer3Timer();
        TDispecerat& w = win.w();
        QSignalSpy play(w.Action5, &QAction::triggered);
        QTableView* g = w.DBGrid1;
        // Starting on pager page 0 lets a switch to page 1 be seen.
        w.AdvToolBarPager1->setCurrentIndex(0);
        const auto doubleClick = [&](const char* field) {
            const QPoint at = g->visualRect(win.cell(0, QLatin1String(field))).center();
            // A click makes the cell current before the double-click, as a user's first click
            // would.
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
        };
        doubleClick("C1");
        // Double-clicking the C1 cell neither plays nor changes the page; only C8 does both.
        QCOMPARE(play.size(), 0);
        QCOMPARE(w.AdvToolBarPager1->currentIndex(), 0);
        doubleClick("C8");
        QCOMPARE(play.size(), 1);
        QCOMPARE(w.AdvToolBarPager1->currentIndex(), 1);
    }

    // "Salvează" writes the recording of the row chosen in the grid under the name typed.
    void saveThroughTheDialog_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("without extension") << "call";
        QTest::newRow("with extension") << "call.wav";
    }
    void saveThroughTheDialog() {
        QFETCH(QString, typed);
        Window win;
        const QList<Call> calls = {{"2024-03-04", "09:00:00", "201", "1", "1", "2024030409000011111111"},
                                   {"2024-03-04", "10:00:00", "202", "2", "1", "2024030410000022222222"}};
        win.write(calls);
        win.w().Timer3Timer();
        TDispecerat& w = win.w();
        QTemporaryDir out;
        QStringList folders;
        QStringList filtersSeen;
        int filterIndex = 0;
        // Both typed names must end up as call.wav, so ".wav" is added when missing and not
        // doubled when present.
        QString answer = out.filePath(typed);
        // Stands in for the save dialog. It records the folder offered, the filters and the
        // preselected index, then returns answer; an empty answer acts as a cancel.
        w.askSaveName = [&](const QString& folder, const QStringList& filters, int index) {
            folders << folder;
            filtersSeen = filters;
            filterIndex = index;
            return answer;
        };
        // Row 0 is chosen, so only the first call's recording may be written.
        w.DBGrid1->setCurrentIndex(win.cell(0, "C4"));
        w.Action15->trigger();
        QCOMPARE(filtersSeen, RecordingSave::nameFilters());
        QCOMPARE(filterIndex, 1);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"call.wav"});
        QFile saved(out.filePath("call.wav"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("RIFF") + calls.at(0).id.toLatin1());

        // The dialog opens where the last name was chosen, and at home after a cancel.
        answer.clear();
        w.Action15->trigger();
        answer = out.filePath("again");
        w.Action15->trigger();
        // Three asks: the first at home, the second at out after the save there, and the third at
        // home again because the second was cancelled.
        QCOMPARE(folders, QStringList({QDir::homePath() + '/', out.path() + '/', QDir::homePath() + '/'}));
        // "again" gets .wav added, and the cancelled ask wrote nothing.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList({"again.wav", "call.wav"}));
    }

    // "Exportă" into a chosen folder; a second click while it runs stops it after its row.
    void exportStoppedBySecondClick() {
        Window win;
        QList<Call> calls;
        // Six calls at 09:00 to 09:05 on extension 201, each with a recording id ending in its
        // index.
        for (int i = 0; i < 6; ++i)
            calls << Call{"2024-03-04", QStringLiteral("09:0%1:00").arg(i),
                          "201",        QString::number(i),
                          "1",          QStringLiteral("202403040900001234567%1").arg(i)};
        win.write(calls);
        win.w().Timer3Timer();
        TDispecerat& w = win.w();
        const QString exportCaption = w.Action24->text();
        QTemporaryDir out;
        QStringList asked;
        QString captionWhileRunning, progressWhileRunning;
        // Stands in for the folder dialog. It schedules a zero-delay second trigger of Action24,
        // which runs once the export yields to the event loop.
        w.askFolder = [&](const QString& caption, const QString& folder) {
            asked << caption << folder;
            // The window takes this click while the export runs.
            QTimer::singleShot(0, &w, [&] {
                captionWhileRunning = w.Action24->text();
                progressWhileRunning = w.AdvToolBar4->caption();
                w.Action24->trigger();
            });
            return out.path();
        };
        w.Action24->trigger();
        QCOMPARE(asked, QStringList({win.p.ctx->GetTranslation("ID0114"), QDir::homePath()}));
        QCOMPARE(captionWhileRunning, win.p.ctx->GetTranslation("ID0012"));
        // The click lands during the first of six files, while the progress shows MessageText[10]
        // with 1/6.
        QCOMPARE(progressWhileRunning, win.p.ctx->state.MessageText[10] + QStringLiteral(" 1/6"));
        // Only the first file is written, with a name made from the 09:00:00 call's date, time,
        // extension and number.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"20240304_090000_201_0_01_IN.wav"});
        // Afterwards the command text, the progress caption and the stop flag are all back to
        // their idle state.
        QCOMPARE(w.Action24->text(), exportCaption);
        QCOMPARE(w.AdvToolBar4->caption(), QString());
        QVERIFY(!win.p.ctx->state.ExportStopRequested);
    }
};

QTEST_MAIN(TestViews)
#include "test_views.moc"
