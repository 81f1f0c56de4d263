/*
 * Edits and enforces a weekly restart plan kept in the parameter store. The constructor builds the
 * controls and starts a timer that runs whether or not the window is shown. StartApp copies the
 * stored plan into the controls, and the timer reads the plan only from those controls. Showing
 * the window and "Renunţă" set a flag that makes a close load the stored plan again; "Setează"
 * clears that flag before it writes the controls back key by key. The restartApplication callback
 * is asked for a restart at most once per date and whole hour, and that moment is stored before
 * the call.
 */
#include "dialogs/restartapp.h"

#include "core/appcontext.h"
#include "core/logging.h"
#include "dialogs/dialogstyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kLastRestart = QStringLiteral("Last restart");
const QString kWorkstationLock = QStringLiteral("Workstation lock");
const QString kRestartActive = QStringLiteral("Restart active");
const QString kRestartDelay = QStringLiteral("Restart delay");

QString dayKey(int d) {
    return QStringLiteral("Restart Day%1").arg(d);
}

// The slot number comes before the day in the key: timeKey(3, 2) gives "Restart Time2Day3".
QString timeKey(int d, int h) {
    return QStringLiteral("Restart Time%1Day%2").arg(h).arg(d);
}

// The whole hour of a moment as the lists show it: "14:00:00".
QString hourText(const QDateTime& moment) {
    return moment.time().toString(QStringLiteral("hh")) + QStringLiteral(":00:00");
}

} // namespace

TRestartApp::TRestartApp(AppContext& ctx, QWidget* parent) : TFormDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TRestartApp"));
    setWindowTitle(QStringLiteral("Restartare aplicatie"));
    dlgstyle::paintDialog(this);

    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);

    Restart_activ = new QCheckBox(QStringLiteral("Restartare aplicatie activa"), this);
    Restart_activ->setObjectName(QStringLiteral("Restart_activ"));
    Restart_time = new QSpinBox(this);
    Restart_time->setObjectName(QStringLiteral("Restart_time"));
    // The countdown runs from 10 to 90 seconds in steps of 5, and the editor takes at most two
    // digits, which is enough for 90.
    Restart_time->setRange(10, 90);
    Restart_time->setSingleStep(5);
    Restart_time->setValue(30);
    Restart_time->findChild<QLineEdit*>()->setMaxLength(2);
    auto* switchRow = new QHBoxLayout;
    switchRow->addWidget(Restart_activ);
    switchRow->addStretch();
    switchRow->addWidget(Restart_time);
    top->addLayout(switchRow);

    calculator_lock = new QCheckBox(QStringLiteral("Blocare calculator"), this);
    calculator_lock->setObjectName(QStringLiteral("calculator_lock"));
    top->addWidget(calculator_lock);

    Label1 = new QLabel(QStringLiteral("Programare restartare aplicaţie"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont heading = Label1->font();
    heading.setBold(true);
    Label1->setFont(heading);
    top->addSpacing(6);
    top->addWidget(Label1);

    // Monday comes first to match QDate::dayOfWeek, which gives 1 for Monday through 7 for Sunday,
    // so Ziua[d - 1] is the box of day d.
    static const char* const days[] = {"Luni", "Marţi", "Miercuri", "Joi", "Vineri", "Sâmbata", "Duminică"};
    // Item 0 is empty and means no hour; item h + 1 is hour h, so index 15 shows "14:00:00". The
    // store keeps these indexes.
    QStringList hours{QString()};
    for (int h = 0; h < 24; ++h)
        hours << QStringLiteral("%1:00:00").arg(h, 2, 10, QLatin1Char('0'));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    for (int d = 0; d < 7; ++d) {
        QCheckBox* day = new QCheckBox(QString::fromUtf8(days[d]), this);
        day->setObjectName(QStringLiteral("Ziua%1").arg(d + 1));
        // Day boxes and lists start disabled; Restart_activClick enables them together with the
        // master switch.
        day->setEnabled(false);
        Ziua[size_t(d)] = day;
        grid->addWidget(day, d, 0);
        for (int h = 0; h < 4; ++h) {
            auto* list = new QComboBox(this);
            list->setObjectName(QStringLiteral("Restart%1%2").arg(d + 1).arg(h + 1));
            list->addItems(hours);
            list->setCurrentIndex(0);
            list->setEnabled(false);
            Restart[size_t(d)][size_t(h)] = list;
            grid->addWidget(list, d, h + 1);
        }
    }
    top->addLayout(grid);
    top->addSpacing(6);

    AdvSmoothButton1 = new TAdvSmoothButton(QStringLiteral("Setează"), this);
    AdvSmoothButton1->setObjectName(QStringLiteral("AdvSmoothButton1"));
    AdvSmoothButton2 = new TAdvSmoothButton(QStringLiteral("Renunţă"), this);
    AdvSmoothButton2->setObjectName(QStringLiteral("AdvSmoothButton2"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AdvSmoothButton1);
    buttons->addWidget(AdvSmoothButton2);
    buttons->addStretch();
    top->addLayout(buttons);
    connect(AdvSmoothButton1, &QPushButton::clicked, this, &TRestartApp::AdvSmoothButton1Click);
    connect(AdvSmoothButton2, &QPushButton::clicked, this, &TRestartApp::AdvSmoothButton2Click);
    connect(Restart_activ, &QCheckBox::toggled, this, &TRestartApp::Restart_activClick);

    TMRestart = new QTimer(this);
    TMRestart->setObjectName(QStringLiteral("TMRestart"));
    // One minute of the program's clock: a waitClockRate of 1 runs the check every 60000 ms and a
    // rate of 60 runs it every second. qMax keeps a zero or negative rate from dividing by zero.
    TMRestart->setInterval(60000 / qMax(1, ctx.waitClockRate));
    connect(TMRestart, &QTimer::timeout, this, &TRestartApp::TMRestartTimer);

    now = [] { return QDateTime::currentDateTime(); };

    FormCreate();
}

void TRestartApp::FormCreate() {
    // This runs from the constructor, so the check is active from construction on, even before the
    // window is first shown.
    TMRestart->start();
    AdvSmoothButton1->setFocusPolicy(Qt::NoFocus);
    AdvSmoothButton2->setFocusPolicy(Qt::NoFocus);
}

void TRestartApp::FormShow() {
    // Showing the window arms the reload, so closing without "Setează" puts the stored plan back
    // into the controls.
    ReloadOnClose = true;
}

// Every way of closing the window (the buttons, the close box, Escape) ends here.
void TRestartApp::done(int result) {
    QDialog::done(result);
    FormClose();
}

void TRestartApp::FormClose() {
    if (ReloadOnClose)
        StartApp();
}

void TRestartApp::StartApp() {
    ParamStore& p = m_ctx.params;
    try {
        // With no stored moment, the current time counts as the last restart, so a plan loaded
        // during a planned hour does not restart in that same hour.
        LastRestart = p.Param_Exists(kLastRestart) ? p.GetParam_DateTime(kLastRestart, now()) : now();
        for (int d = 1; d <= 7; ++d)
            Ziua[size_t(d - 1)]->setChecked(p.GetParam_Boolean(dayKey(d), false));
        // An index outside the list leaves it without a selected hour.
        for (int d = 1; d <= 7; ++d)
            for (int h = 1; h <= 4; ++h)
                Restart[size_t(d - 1)][size_t(h - 1)]->setCurrentIndex(p.GetParam_Integer(timeKey(d, h), 0));
        calculator_lock->setChecked(p.GetParam_Boolean(kWorkstationLock, false));
        Restart_activ->setChecked(p.GetParam_Boolean(kRestartActive, false));
        Restart_time->setValue(p.GetParam_Integer(kRestartDelay, 30));
        // setChecked emits toggled only when the state changes, so this direct call sets the
        // enabled state even when the stored value equals the current one.
        Restart_activClick();
    } catch (...) {
        // A failure leaves the controls loaded up to the step that threw.
        qCWarning(lcUi) << "Cannot read the restart plan:" << currentErrorText();
    }
}

// An hour is planned when its day is ticked and one of the day's four lists shows that hour;
// an empty list plans nothing.
bool TRestartApp::VerificaRestart(int ix, const QString& x1) {
    // ix is QDate::dayOfWeek (1 for Monday through 7 for Sunday). Only the day box and the lists'
    // text are looked at, not whether the lists are enabled.
    if (ix < 1 || ix > 7 || x1.isEmpty() || !Ziua[size_t(ix - 1)]->isChecked())
        return false;
    for (const QComboBox* list : Restart[size_t(ix - 1)])
        if (list->currentText() == x1)
            return true;
    return false;
}

void TRestartApp::TMRestartTimer() {
    try {
        if (!Restart_activ->isChecked())
            return;
        ParamStore::FormatDT();
        const QDateTime moment = now();
        const QString hour = hourText(moment);
        // Once per date and hour: after a restart at 14:05, the checks from 14:06 to 14:59 of that
        // date stop here, while 14:00 of the next date may restart again.
        if (moment.date() == LastRestart.date() && hour == hourText(LastRestart))
            return;
        if (!VerificaRestart(moment.date().dayOfWeek(), hour))
            return;
        // Without the moment stored, the restarted program would restart again in this hour,
        // and again after that: no restart then.
        if (!m_ctx.params.SetParam_DateTime(kLastRestart, moment))
            return;
        LastRestart = moment;
        bool ok = false;
        // The countdown is read from the editor's text. Text that is not a number falls back to 10
        // seconds, the lower end of the range.
        const int seconds = Restart_time->text().toInt(&ok);
        // LastRestart is already stored, so when no callback is set the hour passes without a
        // restart.
        if (restartApplication)
            restartApplication(ok ? seconds : 10);
    } catch (...) {
        qCWarning(lcUi) << "The restart check failed:" << currentErrorText();
    }
}

void TRestartApp::Restart_activClick() {
    // calculator_lock stays enabled either way; only the countdown, the days and the lists follow
    // the switch.
    const bool on = Restart_activ->isChecked();
    Restart_time->setEnabled(on);
    for (size_t d = 0; d < 7; ++d) {
        Ziua[d]->setEnabled(on);
        for (QComboBox* list : Restart[d])
            list->setEnabled(on);
    }
}

// The first key that cannot be written ends the store; the window then stays open.
void TRestartApp::AdvSmoothButton1Click() {
    ParamStore& p = m_ctx.params;
    // The flag is cleared first, so the accept below closes the window without reloading the plan
    // just written.
    ReloadOnClose = false;
    // This commits text typed but not yet confirmed in the countdown's editor, so value() below
    // returns what the user sees.
    Restart_time->interpretText();
    // Keys are written one at a time, so when one fails, the keys written before it stay stored.
    for (int d = 1; d <= 7; ++d)
        if (!p.SetParam_Boolean(dayKey(d), Ziua[size_t(d - 1)]->isChecked()))
            return;
    for (int d = 1; d <= 7; ++d)
        for (int h = 1; h <= 4; ++h)
            if (!p.SetParam_Integer(timeKey(d, h), Restart[size_t(d - 1)][size_t(h - 1)]->currentIndex()))
                return;
    if (!p.SetParam_Boolean(kWorkstationLock, calculator_lock->isChecked()) ||
        !p.SetParam_Boolean(kRestartActive, Restart_activ->isChecked()) ||
        !p.SetParam_Integer(kRestartDelay, Restart_time->value()))
        return;
    accept();
}

void TRestartApp::AdvSmoothButton2Click() {
    // The flag is armed again so that the close loads the stored plan over the edits.
    ReloadOnClose = true;
    reject();
}

void TRestartApp::applyTranslations() {
    const auto T = [this](const char* id) { return m_ctx.GetTranslation(QString::fromLatin1(id)); };
    setWindowTitle(T("ID0168"));
    Restart_activ->setText(T("ID0169"));
    calculator_lock->setText(T("ID0170"));
    Label1->setText(T("ID0171"));
    // Day labels use the ids ID0172 for Monday through ID0178 for Sunday, with the number padded
    // to four digits.
    for (int d = 0; d < 7; ++d)
        Ziua[size_t(d)]->setText(
            m_ctx.GetTranslation(QStringLiteral("ID%1").arg(172 + d, 4, 10, QLatin1Char('0'))));
    AdvSmoothButton1->setText(T("ID0117"));
    AdvSmoothButton2->setText(T("ID0042"));
}
