#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantList>

class AppContext;

// What the filter dialog hands to the filter run: the range it stored, the calendars' days (they
// decide whether the range is one day), the two times and the three texts typed.
struct FilterCriteria {
    QDate FilterFromDate;
    QDate FilterToDate;
    QDate firstDay; // calendar1
    QDate lastDay;  // Calendar2
    QTime timeFrom{0, 0, 0};
    QTime timeTo{23, 59, 59};
    QString extension;
    QString number;
    QString trunk;
    QString FilterTypeCondition;
};

// One SQL text with the values bound to its ?n marks.
struct SqlText {
    QStringList lines;
    QVariantList params;
    QString text() const { return lines.join(QStringLiteral("\r\n")); }
};

// The two views of the call-log grid over ClientDataSet1: the Monitor view of table Records and
// the Filter view of MEMORY "Temp", which the filter run fills from the day logs. A user with an
// extension sees only the calls of that extension.
class CallViews {
public:
    enum class View { Monitor, Filter };

    explicit CallViews(AppContext& ctx) : m_ctx(ctx) {}

    View view() const { return m_view; }

    // Shows the newest calls of Records (the last row becomes current). Errors are dropped.
    void openMonitor();
    // Reads every day of the range into MEMORY "Temp" and shows it. A day without a day log,
    // without its table, or whose file cannot be read contributes no rows.
    void runFilter(const FilterCriteria& criteria);
    // Re-queries the current view sorted by a column: ascending, then descending on the same one.
    void sortBy(const QString& fieldName);

    // The SQL of one day of the filter run, for the day table given.
    static SqlText filterDaySql(const QString& table, const FilterCriteria& criteria);
    static SqlText monitorSql(const QString& extension, const QString& orderLine);

private:
    void dropTemp();
    void appendDay(const QString& path, const QString& table, const FilterCriteria& criteria);
    void showFrom(const SqlText& sql);

    AppContext& m_ctx;
    View m_view = View::Monitor;
};
