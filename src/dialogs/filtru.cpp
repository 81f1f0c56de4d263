/*
 * Builds the call filter dialog in code, with two calendars for the day range, two time editors,
 * three bold text fields and four call-kind check boxes, laid out top to bottom with the buttons
 * last. Each showing centres the window, locks the extension field to the context's current
 * extension when one is set, and clears the stored call-kind condition. "Filtrează" copies the
 * selected days and the condition from typeCondition into public fields and accepts. criteria()
 * then gathers those with the live control values, and the reset button restores the constructor's
 * defaults.
 */
#include "dialogs/filtru.h"

#include "core/appcontext.h"
#include "dialogs/dialogstyle.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The default time range covers a whole day down to its last second; the constructor and the reset
// button both start from it.
const QTime kDayStart(0, 0, 0);
const QTime kDayEnd(23, 59, 59);

// Sets the Qt object name and returns the same pointer, so a control is created, named and stored
// in one expression.
template <typename W> W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QCalendarWidget* makeCalendar(QWidget* parent, const char* name) {
    auto* c = named(new QCalendarWidget(parent), name);
    c->setFirstDayOfWeek(Qt::Monday);
    c->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    return c;
}

// Seconds are shown so the 23:59:59 end default is visible in full.
QTimeEdit* makeTime(QWidget* parent, const char* name) {
    auto* t = named(new QTimeEdit(parent), name);
    t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return t;
}

} // namespace

// Every control gets this dialog as parent, so Qt frees them with it; the fields are only handles.
TFiltru::TFiltru(AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("TFiltru"));
    setWindowTitle(QStringLiteral("Filtrare"));
    dlgstyle::paintDialog(this);

    Label1 = named(new QLabel(QStringLiteral("De la data"), this), "Label1");
    Label3 = named(new QLabel(QStringLiteral("La data"), this), "Label3");
    Label6 = named(new QLabel(QStringLiteral("De la ora"), this), "Label6");
    Label7 = named(new QLabel(QStringLiteral("La ora"), this), "Label7");
    Label2 = named(new QLabel(QStringLiteral("Interior"), this), "Label2");
    Label4 = named(new QLabel(QStringLiteral("Numar format / CLIP"), this), "Label4");
    Label5 = named(new QLabel(QStringLiteral("Trunchi"), this), "Label5");
    calendar1 = makeCalendar(this, "calendar1");
    Calendar2 = makeCalendar(this, "Calendar2");
    dt1 = makeTime(this, "dt1");
    dt2 = makeTime(this, "dt2");
    Edit1 = named(new QLineEdit(this), "Edit1");
    Edit2 = named(new QLineEdit(this), "Edit2");
    Edit3 = named(new QLineEdit(this), "Edit3");
    for (QLineEdit* e : {Edit1, Edit2, Edit3}) {
        QFont f = e->font();
        f.setBold(true);
        e->setFont(f);
        QPalette p = e->palette();
        p.setColor(QPalette::Text, colorFromStored(0x00800000));
        e->setPalette(p);
    }
    fcb1 = named(new QCheckBox(QStringLiteral("Apeluri intrare"), this), "fcb1");
    fcb2 = named(new QCheckBox(QStringLiteral("Apeluri iesire"), this), "fcb2");
    fcb3 = named(new QCheckBox(QStringLiteral("Apeluri interne"), this), "fcb3");
    fcb4 = named(new QCheckBox(QStringLiteral("Înregistrari"), this), "fcb4");
    AdvSmoothButton1 = named(new TAdvSmoothButton(QStringLiteral("Filtrează"), this), "AdvSmoothButton1");
    AdvSmoothButton2 = named(new TAdvSmoothButton(QStringLiteral("Închide"), this), "AdvSmoothButton2");
    AdvSmoothButton3 = named(new TAdvSmoothButton(QString(), this), "AdvSmoothButton3");
    AdvSmoothButton3->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    // The buttons take no keyboard focus; Enter anywhere in the dialog runs the filter.
    AdvSmoothButton1->setDefault(true);

    // Four rows: the day and time grid, the three text fields under their titles, the call-kind
    // boxes, then reset at the left with Filter and Close pushed right by the stretch.
    auto* top = new QVBoxLayout(this);
    auto* days = new QGridLayout;
    days->addWidget(Label1, 0, 0);
    days->addWidget(Label3, 0, 1);
    days->addWidget(calendar1, 1, 0);
    days->addWidget(Calendar2, 1, 1);
    days->addWidget(Label6, 2, 0);
    days->addWidget(Label7, 2, 1);
    days->addWidget(dt1, 3, 0);
    days->addWidget(dt2, 3, 1);
    top->addLayout(days);
    auto* texts = new QGridLayout;
    texts->addWidget(Label2, 0, 0);
    texts->addWidget(Label4, 0, 1);
    texts->addWidget(Label5, 0, 2);
    texts->addWidget(Edit1, 1, 0);
    texts->addWidget(Edit2, 1, 1);
    texts->addWidget(Edit3, 1, 2);
    top->addLayout(texts);
    auto* kinds = new QHBoxLayout;
    for (QCheckBox* b : {fcb1, fcb2, fcb3, fcb4})
        kinds->addWidget(b);
    top->addLayout(kinds);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AdvSmoothButton3);
    buttons->addStretch(1);
    buttons->addWidget(AdvSmoothButton1);
    buttons->addWidget(AdvSmoothButton2);
    top->addLayout(buttons);

    connect(AdvSmoothButton1, &QPushButton::clicked, this, &TFiltru::AdvSmoothButton1Click);
    connect(AdvSmoothButton2, &QPushButton::clicked, this, &TFiltru::AdvSmoothButton2Click);
    connect(AdvSmoothButton3, &QPushButton::clicked, this, &TFiltru::AdvSmoothButton3Click);

    dt1->setTime(kDayStart);
    dt2->setTime(kDayEnd);
    calendar1->setSelectedDate(QDate::currentDate());
    Calendar2->setSelectedDate(QDate::currentDate());
    for (QCheckBox* b : {fcb1, fcb2, fcb3, fcb4})
        b->setChecked(true);
}

// With a current extension in the context, the field shows it and is disabled, so the user cannot
// change it; with none, the field is enabled and keeps whatever was typed.
void TFiltru::lockExtension() {
    const QString& extension = m_ctx.state.CurrentExtension;
    if (!extension.isEmpty())
        Edit1->setText(extension);
    Edit1->setEnabled(extension.isEmpty());
}

void TFiltru::FormShow() {
    lockExtension();
    FilterTypeCondition.clear();
}

// The base handler runs first, then the window's centre is moved onto the centre of its screen's
// free area, skipped when it has no screen, before FormShow runs.
void TFiltru::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

// Each checked kind adds one equality term per code character, all joined with or. Example: only
// incoming and recordings checked gives ((c10='1') or (c10='4') or (c10='7') or (c10='0')).
QString TFiltru::typeCondition(bool incoming, bool outgoing, bool internal, bool recordings) {
    struct Kind {
        bool on;
        const char* codes;
    };
    const Kind kinds[] = {{incoming, "147"}, {outgoing, "258"}, {internal, "369"}, {recordings, "0"}};
    QStringList terms;
    for (const Kind& k : kinds)
        if (k.on)
            for (const char* c = k.codes; *c; ++c)
                terms << QStringLiteral("(c10='%1')").arg(QLatin1Char(*c));
    // With nothing checked there are no terms, and the result is an empty string rather than "()".
    if (terms.isEmpty())
        return {};
    return QStringLiteral("(") + terms.join(QStringLiteral(" or ")) + QStringLiteral(")");
}

// Only here are the calendars copied, so FilterFromDate and FilterToDate keep the last accepted
// range; times and texts are read live by criteria().
void TFiltru::AdvSmoothButton1Click() {
    FilterFromDate = calendar1->selectedDate();
    FilterToDate = Calendar2->selectedDate();
    FilterTypeCondition =
        typeCondition(fcb1->isChecked(), fcb2->isChecked(), fcb3->isChecked(), fcb4->isChecked());
    accept();
}

void TFiltru::AdvSmoothButton2Click() {
    reject();
}

// Edit1 is cleared before lockExtension, so with no current extension it ends empty and enabled,
// and with one it is refilled and disabled again.
void TFiltru::AdvSmoothButton3Click() {
    dt1->setTime(kDayStart);
    dt2->setTime(kDayEnd);
    calendar1->setSelectedDate(QDate::currentDate());
    Calendar2->setSelectedDate(QDate::currentDate());
    for (QCheckBox* b : {fcb1, fcb2, fcb3, fcb4})
        b->setChecked(true);
    Edit1->clear();
    lockExtension();
    Edit2->clear();
    Edit3->clear();
    FilterTypeCondition.clear();
}

// FilterFromDate and FilterToDate hold the range of the last "Filtrează", while firstDay and
// lastDay are the calendars' current selection; they differ if the calendars changed after that
// click.
FilterCriteria TFiltru::criteria() const {
    FilterCriteria c;
    c.FilterFromDate = FilterFromDate;
    c.FilterToDate = FilterToDate;
    c.firstDay = calendar1->selectedDate();
    c.lastDay = Calendar2->selectedDate();
    c.timeFrom = dt1->time();
    c.timeTo = dt2->time();
    c.extension = Edit1->text();
    c.number = Edit2->text();
    c.trunk = Edit3->text();
    c.FilterTypeCondition = FilterTypeCondition;
    return c;
}

// Replaces the built-in texts with the context's text for each identifier; the reset button has no
// text and keeps only its icon.
void TFiltru::applyTranslations() {
    const auto T = [this](const char* id) { return m_ctx.GetTranslation(QString::fromLatin1(id)); };
    setWindowTitle(T("ID0050"));
    Label1->setText(T("ID0056"));
    Label3->setText(T("ID0057"));
    Label6->setText(T("ID0058"));
    Label7->setText(T("ID0059"));
    Label2->setText(T("ID0031"));
    Label4->setText(T("ID0032"));
    Label5->setText(T("ID0033"));
    fcb1->setText(T("ID0060"));
    fcb2->setText(T("ID0061"));
    fcb3->setText(T("ID0062"));
    fcb4->setText(T("ID0063"));
    AdvSmoothButton1->setText(T("ID0066"));
    AdvSmoothButton2->setText(T("ID0067"));
}
