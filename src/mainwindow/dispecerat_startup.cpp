// The early start-up that runs while the main window is created, and the one-shot start-up step
// that runs once the window is shown and the message loop has been idle.

#include "core/appcontext.h"
#include "core/appdublu.h"
#include "core/keys.h"
#include "core/logging.h"
#include "core/smdrjournal.h"
#include "core/smdrlink.h"
#include "dialogs/optiuni.h"
#include "dialogs/restartapp.h"
#include "mainwindow/asteptati.h"
#include "mainwindow/dispecerat.h"
#include "mainwindow/forms.h"
#include "platform/files/checkedfiles.h"
#include "platform/shell/shell.h"
#include "platform/timers/timers.h"

#include <QDir>
#include <QLabel>
#include <QTableView>
#include <QTimer>

#include <memory>

namespace {

const QStringList& gridFields() {
    static const QStringList names = {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3"),
                                      QStringLiteral("C4"), QStringLiteral("C5"), QStringLiteral("C6"),
                                      QStringLiteral("C7"), QStringLiteral("C8")};
    return names;
}

// Why the main database cannot be used, as the window and the log tell it: the file and the
// system's reason where the system gave one, else the engine's own text.
QString mainDatabaseFailure(const db::DbError& e, const QString& file) {
    const QString system = e.systemReason();
    return system.isEmpty() ? e.message() : QDir::toNativeSeparators(file) + QStringLiteral(": ") + system;
}

} // namespace

// The early start-up. A main database that cannot be opened skips its settings, and the start-up
// step tries them again; the single-instance check runs all the same, so that a program that
// waits for its disk never runs beside another one.
void TDispecerat::FormCreate() {
    MainState& st = m_ctx.state;
    try {
        st.StartDone = false;
        m_ctx.tr.LanguageIndex = 0;
        st.RightAlignment = false;
        m_ctx.tr.ForceRightToLeft = false;
        st.ExportStopRequested = false;
        st.ForceClose = false;
        st.match.MultipleRecords = true;
        if (openMainDatabase())
            loadEarlySettings();

        st.IdleSeen = false;
        st.ExitRequested = false;
        st.TransferredKeys.clear();
        st.MatchedExtension.clear();

        ParamStore::FormatDT();

        const bool multiple = st.match.MultipleRecords;
        st.match = MatchSettings{};
        st.match.MultipleRecords = multiple;

        st.CurrentUser = QStringLiteral("Fara utilizator");
        st.CurrentExtension.clear();
        st.CurrentRights = QStringLiteral("Fara drepturi");

        SplashProgramName = GetTranslation(QStringLiteral("ID0024"));
        SplashVersionText = GetTranslation(QStringLiteral("ID0037")) + QStringLiteral(" 2.5");

        // Only one instance runs. The wait window asks the instance registered for this product
        // (or this one's own server, when none is) and closes itself after 6 to 12 s. Without a
        // hidden window there is nobody to ask, and only the running instance's lock tells.
        bool dublat = false;
        const bool reachable = AppDubluServer1->AppHandle() != 0;
        if (reachable) {
            const auto Asteptati = std::make_unique<TAsteptati>(SplashProgramName, SplashVersionText, this);
            Asteptati->AppDubluClient1->IDApp = QStringLiteral("Linvaro");
            Asteptati->AppDubluClient1->NumeApp = QStringLiteral("Server");
            Asteptati->ClockRate = m_ctx.waitClockRate;
            const quint32 registered = AppDubluServer1->Verifica();
            Asteptati->AppDubluClient1->Start(registered, AppDubluServer1->AppHandle());
            Asteptati->resize(250, Asteptati->height());
            Asteptati->exec();
            dublat = Asteptati->AppDubluClient1->dublat;
        }
        // Another instance runs and has come to the front: this one ends without a trace.
        if (dublat)
            st.Terminated = true;
        if (st.Terminated)
            return;
        if (!AppDubluServer1->Start()) {
            const QString lock = QDir::toNativeSeparators(AppDubluServer1->lockFileName());
            qCWarning(lcUi).noquote()
                << (reachable
                        ? QStringLiteral("Another instance of the program runs (it holds %1) but could "
                                         "not be asked to come to the front: this one ends")
                              .arg(lock)
                        : QStringLiteral("Another instance of the program runs (it holds %1), and this "
                                         "start cannot ask it to come to the front, as %2: this one ends")
                              .arg(lock, AppDubluServer1->windowProblem()));
            st.Terminated = true;
        } else if (!reachable) {
            showGuardNotice();
        }
    } catch (...) {
        qCWarning(lcUi) << "The early start-up ended:" << currentErrorText();
    }
}

bool TDispecerat::openMainDatabase() {
    Storage& s = m_ctx.storage;
    try {
        // The program never creates the folder Data: without it there is no main database.
        if (!QDir(s.DataFolder).exists())
            throw db::DbError(db::DbError::CantOpen, QStringLiteral("no folder %1").arg(s.DataFolder));
        if (!s.ABSDatabase1.fileExists())
            s.ABSDatabase1.createDatabase();
        s.ABSDatabase1.open();
        return true;
    } catch (const db::DbError& e) {
        startupFails(lcUi(), QStringLiteral("The main database cannot be opened"),
                     mainDatabaseFailure(e, s.ABSDatabase1.fileName()), e.kind() == db::DbError::Kind::Full);
        return false;
    } catch (...) {
        startupFails(lcUi(), QStringLiteral("The main database cannot be opened"), currentErrorText(), false);
        return false;
    }
}

void TDispecerat::startupFails(const QLoggingCategory& category, const QString& what, const QString& reason,
                               bool noSpace) {
    m_startCategory = &category;
    m_startWhat = what;
    m_startFailure = reason;
    m_startNoSpace = noSpace;
}

// A failure ends it there: the start-up step goes on with what was read.
void TDispecerat::loadEarlySettings() {
    Storage& s = m_ctx.storage;
    ParamStore& params = m_ctx.params;
    try {
        if (params.Param_Exists(QStringLiteral("Language")))
            m_ctx.tr.LanguageIndex = params.GetParam_Integer(QStringLiteral("Language"), 0);
        if (params.Param_Exists(QStringLiteral("Right alignment")))
            m_ctx.state.RightAlignment = params.GetParam_Boolean(QStringLiteral("Right alignment"), false);
        if (params.Param_Exists(QStringLiteral("Force right to left")))
            m_ctx.tr.ForceRightToLeft = params.GetParam_Boolean(QStringLiteral("Force right to left"), false);

        s.Traducere.open();

        for (const QString& folder : {s.RecordsFolder, s.MessagesFolder, s.TempFolder}) {
            if (!QDir().mkpath(folder))
                break;
        }
        SetApplicationTitle(GetTranslation(QStringLiteral("ID0024")));
    } catch (...) {
        qCWarning(lcUi) << "The settings of the early start-up cannot be read:" << currentErrorText();
    }
}

// What the step needs before it starts anything: the main database, table Records (created when
// missing), and the journal of received lines in its folder, so that no line is read from the
// exchange before it can be kept.
bool TDispecerat::tryStartup() {
    Storage& s = m_ctx.storage;
    if (!s.ABSDatabase1.connected()) {
        if (!openMainDatabase())
            return false;
        loadEarlySettings();
        // The options were read from a main database that was not there: their stored values are
        // the live settings from now on.
        if (Forms.Optiuni)
            Forms.Optiuni->Citeste();
    }
    try {
        if (!s.ABSDatabase1.tableExists(s.Tabel2.tableName())) {
            s.Tabel2.createTable();
            Storage::createCallIndexes(s.ABSDatabase1, s.Tabel2.tableName());
        }
    } catch (const db::DbError& e) {
        startupFails(lcStorage(), QStringLiteral("Cannot create the table of calls"),
                     mainDatabaseFailure(e, s.ABSDatabase1.fileName()), e.kind() == db::DbError::Kind::Full);
        return false;
    }
    SmdrJournal& journal = link->PendingSmdrLines;
    if (!journal.isOpen() && !journal.open(s.MessagesFolder)) {
        const int error = journal.openError();
        startupFails(lcIntake(), QStringLiteral("The journal of received lines cannot be opened"),
                     QDir::toNativeSeparators(s.MessagesFolder + SmdrJournal::JournalFolder) +
                         QStringLiteral(": ") + checkedfiles::errorText(error),
                     checkedfiles::isNoSpace(error));
        return false;
    }
    return true;
}

// The reserve's space serves only a disk that is full.
bool TDispecerat::startupReady() {
    if (tryStartup())
        return true;
    return m_startNoSpace && link->PendingSmdrLines.giveUpReserve(m_ctx.storage.MessagesFolder) &&
           tryStartup();
}

// The texts of the window cannot come from the main database when that is what cannot be opened:
// this one is the program's own, in the language chosen last (Romanian until one could be read).
void TDispecerat::showStartupNotice() {
    const QString folder = QDir::toNativeSeparators(m_ctx.storage.AppFolder);
    const QString text =
        m_ctx.tr.LanguageIndex == 1
            ? QStringLiteral(
                  "The call log cannot start: %1\nProgram folder: %2\nFree space on its disk, or make "
                  "it writable: the program tries again every 30 seconds and starts by itself.")
            : QStringLiteral(
                  "Registrul de apeluri nu poate porni: %1\nDosarul programului: %2\nEliberaţi spaţiu pe "
                  "discul lui sau faceţi-l scriibil: programul încearcă din nou la fiecare 30 de secunde şi "
                  "porneşte singur.");
    if (!StartupNotice->isHidden() && StartupNotice->text() == text.arg(m_startFailure, folder))
        return;
    StartupNotice->setText(text.arg(m_startFailure, folder));
    StartupNotice->show();
}

// The texts are the program's own, as the start-up notice's are.
void TDispecerat::showGuardNotice() {
    qCWarning(lcUi).noquote()
        << QStringLiteral("Other starts of the program cannot reach this one: %1; a second start still ends, "
                          "without bringing this window to the front")
               .arg(AppDubluServer1->windowProblem());
    GuardNotice->setText(
        m_ctx.tr.LanguageIndex == 1
            ? QStringLiteral("Other starts of the program cannot reach this one: no folder can "
                             "hold its local sockets (XDG_RUNTIME_DIR, /run/user/<uid>, TMPDIR, "
                             "/tmp; see the log). A second start still ends, without bringing this window "
                             "to the front.")
            : QStringLiteral(
                  "Alte porniri ale programului nu pot ajunge la acesta: niciun dosar "
                  "nu poate păstra socketurile lui locale (XDG_RUNTIME_DIR, "
                  "/run/user/<uid>, TMPDIR, /tmp; vedeţi jurnalul). O a doua pornire tot se încheie, fără să "
                  "aducă această fereastră în faţă."));
    GuardNotice->show();
}

void TDispecerat::TMStartTimer() {
    MainState& st = m_ctx.state;
    Storage& s = m_ctx.storage;
    if (!st.IdleSeen)
        return;
    TMStart->stop();
    if (st.StartDone)
        return;
    // While the program folder's disk takes no writes the commands stay locked, the window says
    // why (the log too, once for each reason), and the step is tried again until it can start.
    if (!startupReady()) {
        if (StartupNotice->isHidden())
            Activare(false, false, false);
        showStartupNotice();
        // Told once for each reason, not at every try.
        if (m_startFailure != m_startLogged)
            qCWarning(*m_startCategory).noquote()
                << QStringLiteral("%1: %2; the start-up waits for the program folder %3")
                       .arg(m_startWhat, m_startFailure, QDir::toNativeSeparators(s.AppFolder));
        m_startLogged = m_startFailure;
        StartRetry->start();
        return;
    }
    StartRetry->stop();
    StartupNotice->hide();
    if (!m_startLogged.isEmpty())
        qCWarning(lcUi).noquote() << QStringLiteral(
                                         "The start-up goes on: the program folder %1 can be used again")
                                         .arg(QDir::toNativeSeparators(s.AppFolder));
    st.StartDone = true;
    try {
        Activare(false, false, false);

        keys::DelFilesFromDir(s.TempFolder, QStringLiteral("Temp_*.*"));

        st.lines = LineLists{};
        st.RecordingMessageLines.clear();

        st.MessageText.fill(QString());
        SchimbaLimba();

        st.resetStyles();
        ParamStore::FormatDT();

        s.QrCasute.close();
        s.Tabel2.close();
        s.ClientDataSet1.close();

        try {
            s.ClientDataSet1.setSql(QStringLiteral("Select * from \"Records\""));
            s.ClientDataSet1.open();
            s.ClientDataSet1.last();
        } catch (...) {
            qCWarning(lcStorage) << "Cannot open the calls:" << currentErrorText();
        }
        try {
            st.lines.build(s.QrCasute, m_ctx.params);
        } catch (...) {
            qCWarning(lcIntake) << "Cannot read the recording lines:" << currentErrorText();
        }
        try {
            loadDisplayStyles();
        } catch (...) {
            qCWarning(lcUi) << "Cannot read the display styles:" << currentErrorText();
        }
        try {
            loadColumnWidths();
        } catch (...) {
            qCWarning(lcUi) << "Cannot read the column widths:" << currentErrorText();
        }
        st.match.load(m_ctx.params);
        s.MonitorRows = st.match.MonitorRows;

        applyGridFont();

        try {
            setPanelText(3, st.MessageText[3] + QLatin1Char(' ') + liveOptions.kavroHost() +
                                QLatin1Char(':') + liveOptions.kavroPort());
            TMVerifica->start();
            TMCautaMes->start();
            // Lines kept from the last run are taken as if they had just arrived.
            if (!link->PendingSmdrLines.isEmpty())
                setIntervalRule(*TMVerifica, 1000);
        } catch (...) {
            qCWarning(lcIntake) << "Cannot start the intake timers:" << currentErrorText();
        }

        ParamStore::FormatDT();
        link->StartLink();

        Timer3->start();
        link->Timer5->start();
        if (Forms.RestartApp)
            Forms.RestartApp->StartApp();
    } catch (...) {
        qCWarning(lcUi) << "The start-up step ended:" << currentErrorText();
    }
}

// The six keys of each display style, style 1 to 4; a key that is missing keeps what is there.
void TDispecerat::loadDisplayStyles() {
    ParamStore& p = m_ctx.params;
    static const quint32 fontColors[4] = {0x00FF0000, 0x00800000, 0x0000FFFF, 0x00FF0000};
    static const quint32 backColors[4] = {0x00FFFFFF, 0x0000FF00, 0x000000FF, 0xFF000018};
    for (int i = 1; i <= 4; ++i) {
        DisplayStyle& style = m_ctx.state.style(i);
        const QString n = QString::number(i);
        const auto key = [&](const char* name) { return QLatin1String(name) + n; };
        if (p.Param_Exists(key("Font name")))
            style.font.setFamily(p.GetParam_String(key("Font name"), QStringLiteral("Tahoma")));
        if (p.Param_Exists(key("Font size")))
            style.font.setPointSize(qMax(1, p.GetParam_Integer(key("Font size"), 11)));
        if (p.Param_Exists(key("Font color")))
            style.fontColor =
                colorFromStored(quint32(p.GetParam_Integer(key("Font color"), int(fontColors[i - 1]))));
        if (p.Param_Exists(key("Font bold")) && p.GetParam_Boolean(key("Font bold"), false))
            style.font.setBold(true);
        if (p.Param_Exists(key("Font italic")) && p.GetParam_Boolean(key("Font italic"), false))
            style.font.setItalic(true);
        if (p.Param_Exists(key("Background color")))
            setBackgroundFromStored(
                style, quint32(p.GetParam_Integer(key("Background color"), int(backColors[i - 1]))));
    }
}

// "Field1" .. "Field8": the display widths, in characters, of the grid's fields C1 .. C8.
void TDispecerat::loadColumnWidths() {
    ParamStore& p = m_ctx.params;
    static const int defaults[8] = {15, 12, 15, 30, 10, 25, 25, 15};
    QList<db::FieldDef>& fields = m_ctx.storage.ClientDataSet1.fieldDefs();
    for (int i = 0; i < 8; ++i) {
        const QString key = QStringLiteral("Field") + QString::number(i + 1);
        if (!p.Param_Exists(key))
            continue;
        const int index = m_ctx.storage.ClientDataSet1.fieldIndex(gridFields().at(i));
        if (index >= 0)
            fields[index].displayWidth = p.GetParam_Integer(key, defaults[i]);
    }
}
