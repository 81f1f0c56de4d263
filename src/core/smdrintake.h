#pragma once

#include "core/callrow.h"
#include "core/intakesettings.h"
#include "core/smdrjournal.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

class AppContext;

// The SMDR intake: one call record from the Kavro server joined with the recording of its line
// in the day's log, or added as a transfer copy or as a call without a recording; every write
// goes to table Records first and to the day log second.
class SmdrIntake {
public:
    SmdrIntake(AppContext& ctx, const IntakeSettings& settings) : m_ctx(ctx), m_settings(settings) {}
    const IntakeSettings& settings() const { return m_settings; }

    // Takes one SMDR line. Retry when storage failed: the line is to be offered again, and the
    // next offer of the same text finishes the writes of this one without repeating any.
    IntakeOutcome adaugaapel(const QString& s);
    // The same with the decision kept for the line: its key is the key of a row the line adds,
    // a decided search is not run again, and a resumed decision first looks whether a row is
    // already written. keep is called with the decision before the first write and returns 0 once
    // the decision is kept; else the system's error code of the write that failed, nothing is
    // written and the line is to be offered again.
    IntakeOutcome adaugaapel(const QString& s, SmdrDecision& decision,
                             const std::function<int(const SmdrDecision&)>& keep);

    // Field a of the line b: the text between the tags "|a@|" and "|a+1@|"; empty when either
    // tag is missing or they stand in the wrong order.
    static QString substr(int a, const QString& b);
    // How many characters of the number sx do not match sy, compared from the right with one
    // skipped character allowed on either side; 0 means the same number.
    static int VerificaNrTel(const QString& sx, const QString& sy);

private:
    struct Direction {
        std::function<bool()> IntakeSettings::*logged;
        int extField;
        int numberField;
        QStringList recordingCodes; // recordings this call may complete
        int label;                  // MessageText slot
        QString joinedCode;
        QString callCode; // call-only row and transfer copy
    };
    struct Match {
        QString C9;
        qint64 dayRowId = 0;
    };
    // What one line decided; kept while its writes wait for storage, so that a retry writes
    // the same rows once.
    struct Plan {
        QString line;
        QDate D;
        QTime T;
        int talk = 0;
        QString ext, number, trunk;
        bool extRecorded = false;
        const Direction* dir = nullptr;
        bool planned = false; // the search has decided what to write
        QList<Match> matches; // recording rows to complete
        bool appendRow = false;
        CallRow row; // transfer copy or call-only row
        bool recordsDone = false;
        bool dayDone = false;
        bool attempted = false;
        bool trim = false;
        QString key; // CNP of an added row
    };

    static const Direction* direction(const QString& code);
    bool parse(const QString& s, Plan& p);
    void search(Plan& p);
    void callOnlyRow(Plan& p) const;
    bool rowMatches(const Plan& p, qint64 S, qint64 L, const QString& C4) const;
    void transferSearch(Plan& p, const QString& table);
    void completeRecords(Plan& p);
    void completeDay(Plan& p);
    void appendRecords(Plan& p);
    void appendDay(Plan& p);
    void applyJoin(db::Dataset& ds, const Plan& p) const;
    void trimTest(Plan& p);
    void closeAll();

    AppContext& m_ctx;
    const IntakeSettings& m_settings;
    std::optional<Plan> m_waiting;
};
