#pragma once

#include "core/callviews.h"

#include <QDate>
#include <QDialog>
#include <QString>

class AppContext;
class QCalendarWidget;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTimeEdit;
class TAdvSmoothButton;

// The criteria of the Filter view: a range of days, a time from and to, an extension, a part of
// the number, a trunk and the call kinds. The window lives for the whole run, so its controls
// keep their values from one showing to the next; "Filtrează" stores the range and the call-kind
// condition and closes with OK, and the filter run reads them with the controls.
class TFiltru : public QDialog {
    Q_OBJECT
public:
    explicit TFiltru(AppContext& ctx, QWidget* parent = nullptr);

    // Set by "Filtrează" only.
    QDate FilterFromDate;
    QDate FilterToDate;
    // A condition on column c10, or empty for every call kind; cleared at every showing.
    QString FilterTypeCondition;

    QLabel* Label1; // "De la data"
    QLabel* Label2; // "Interior"
    QLabel* Label3; // "La data"
    QLabel* Label4; // "Numar format / CLIP"
    QLabel* Label5; // "Trunchi"
    QLabel* Label6; // "De la ora"
    QLabel* Label7; // "La ora"
    QCalendarWidget* calendar1;
    QCalendarWidget* Calendar2;
    QTimeEdit* dt1;
    QTimeEdit* dt2;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QCheckBox* fcb1;                    // incoming
    QCheckBox* fcb2;                    // outgoing
    QCheckBox* fcb3;                    // internal
    QCheckBox* fcb4;                    // recordings of unspecified type
    TAdvSmoothButton* AdvSmoothButton1; // "Filtrează"
    TAdvSmoothButton* AdvSmoothButton2; // "Închide"
    TAdvSmoothButton* AdvSmoothButton3; // reset

    // What the filter run reads after OK.
    FilterCriteria criteria() const;
    // The condition on c10 for the checked call kinds, in the order incoming, outgoing,
    // internal, recordings; empty when none is checked.
    static QString typeCondition(bool incoming, bool outgoing, bool internal, bool recordings);

    void FormShow();
    void applyTranslations();

public slots:
    void AdvSmoothButton1Click();
    void AdvSmoothButton2Click();
    void AdvSmoothButton3Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void lockExtension();

    AppContext& m_ctx;
};
