/*
 * Builds the SQL of the two call-log views and runs it on ClientDataSet1. The Monitor view selects
 * from Records, narrowed to the current extension when there is one. The Filter view drops and
 * recreates the in-memory Temp table, copies into it the matching rows of each day log in the date
 * range, then selects from Temp. Typed values reach the SQL as bound ?n parameters, while
 * FilterTypeCondition is pasted in as text. sortBy reads the last query's SQL text back to choose
 * between ascending and descending.
 */
#include "core/callviews.h"

#include "core/appcontext.h"
#include "core/logging.h"
#include "platform/formats/formats.h"

#include <QFileInfo>

namespace {

// Both the filter run and a sort of the Filter view select from this text, each appending its own
// order clause.
const QString kTempView = QStringLiteral("Select * from \"MEMORY\".\"Temp\"");

// The number is a part of the dialled number or caller id: a LIKE pattern that takes every
// character typed literally, '%' and '_' included.
QString containsPattern(const QString& text) {
    // Example: 12_3 becomes %12\_3%, so with the escape '\' clause of filterDaySql the underscore
    // matches only itself.
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

SqlText CallViews::monitorSql(const QString& extension, const QString& orderLine) {
    SqlText s;
    s.lines << QStringLiteral("Select * from \"Records\"");
    // An empty extension means no restriction; otherwise ?1 is the only parameter, and the order
    // line is appended as it is.
    if (!extension.isEmpty()) {
        s.lines << QStringLiteral("Where c3=?1");
        s.params << extension;
    }
    s.lines << orderLine;
    return s;
}

SqlText CallViews::filterDaySql(const QString& table, const FilterCriteria& c) {
    SqlText s;
    // mark appends a value and answers its 1-based mark, so marks are numbered in the order the
    // pieces are built, and a repeated date still gets a mark of its own. Example: one day from
    // 08:00:00 to 23:59:59 gives "Where (c2>=?1) and (c1=?2)" then "and (c1=?3)".
    const auto mark = [&s](const QVariant& v) {
        s.params << v;
        return QStringLiteral("?%1").arg(s.params.size());
    };
    const QString S = Storage::sqldate(c.FilterFromDate);
    const QString E = Storage::sqldate(c.FilterToDate);
    const QString t1 = fmt::timeText(c.timeFrom);
    const QString t2 = fmt::timeText(c.timeTo);
    // Whole-day bounds are recognised by their text, so a full-day bound puts no condition on c2.
    const bool fromStart = t1 == QLatin1String("00:00:00");
    const bool toEnd = t2 == QLatin1String("23:59:59");

    s.lines << QStringLiteral("Select * From ") + db::quoteIdent(table);
    // One calendar day: the start and end conditions are joined with and.
    if (c.firstDay == c.lastDay) {
        s.lines << (fromStart ? QStringLiteral("Where (c1=%1)").arg(mark(S))
                              : QStringLiteral("Where (c2>=%1) and (c1=%2)").arg(mark(t1), mark(S)));
        s.lines << (toEnd ? QStringLiteral("and (c1=%1)").arg(mark(E))
                          : QStringLiteral("and (c2<=%1) and (c1=%2)").arg(mark(t2), mark(E)));
    } else {
        // Several days: rows of the first day from the start time, of the last day up to the end
        // time, or of any day strictly between; the parenthesis opened here closes on the between
        // line, so the conditions below apply to the whole range.
        s.lines << (fromStart ? QStringLiteral("Where ((c1=%1)").arg(mark(S))
                              : QStringLiteral("Where (((c2>=%1) and (c1=%2))").arg(mark(t1), mark(S)));
        s.lines << (toEnd ? QStringLiteral("or (c1=%1)").arg(mark(E))
                          : QStringLiteral("or ((c2<=%1) and (c1=%2))").arg(mark(t2), mark(E)));
        s.lines << QStringLiteral("or ((c1>%1) and (c1<%2)))").arg(mark(S), mark(E));
    }
    if (!c.extension.isEmpty())
        s.lines << QStringLiteral("and (c3=%1)").arg(mark(c.extension));
    if (!c.number.isEmpty())
        s.lines << QStringLiteral("and (c4 like %1 escape '\\')").arg(mark(containsPattern(c.number)));
    if (!c.trunk.isEmpty())
        s.lines << QStringLiteral("and (c5=%1)").arg(mark(c.trunk));
    // The type condition is inserted as SQL text, not bound.
    if (!c.FilterTypeCondition.isEmpty())
        s.lines << QStringLiteral("and (") + c.FilterTypeCondition + QLatin1Char(')');
    return s;
}

void CallViews::dropTemp() {
    // Opens the main database and attaches the memory database before looking for Temp, which
    // lives in MEMORY; the table is closed first so it can be deleted.
    Storage& st = m_ctx.storage;
    st.TBTemporar.close();
    st.ABSDatabase1.open();
    st.ABSDatabase1.attachMemory();
    if (st.TBTemporar.exists())
        st.TBTemporar.deleteTable();
}

void CallViews::showFrom(const SqlText& sql) {
    db::Query& q = m_ctx.storage.ClientDataSet1;
    try {
        q.close();
        q.setSql(sql.text(), sql.params);
        q.open();
        // last() makes the final row of the order current.
        q.last();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot open the calls of the view:" << currentErrorText();
        // the grid shows nothing until the next view command
    }
}

void CallViews::openMonitor() {
    m_view = View::Monitor;
    try {
        // The grid's query is closed first, so without a connection the grid is left empty rather
        // than on the previous view's rows.
        m_ctx.storage.ClientDataSet1.close();
        // Without the main database, which the start-up step waits for, there is nothing to show.
        if (!m_ctx.storage.ABSDatabase1.connected())
            return;
        dropTemp();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot drop the Temp table:" << currentErrorText();
        // Temp goes with the connection at the latest
    }
    // Ordered by CNP ascending, so last() makes the row with the greatest key current.
    showFrom(monitorSql(m_ctx.state.CurrentExtension, QStringLiteral("Order by CNP ASC")));
}

// The day's rows are copied with their stored values, column by column of the same name.
void CallViews::appendDay(const QString& path, const QString& table, const FilterCriteria& criteria) {
    Storage& st = m_ctx.storage;
    db::Database& day = st.ABSDatabaseRaport;
    // One report connection serves every day: it is pointed at this day's file and opened only
    // when not already connected.
    day.setFileName(path);
    if (!day.connected())
        day.open();
    if (!day.tableExists(table))
        return;
    const SqlText sql = filterDaySql(table, criteria);
    QStringList columns;
    const QList<QVariantList> rows = day.select(sql.text(), sql.params, &columns);
    if (rows.isEmpty())
        return;

    // Only result columns that Temp also has are copied; from holds each kept column's index in a
    // result row. Example: result columns C1, X, C2 give from = 0, 2 and marks ?1, ?2.
    QList<int> from;
    QStringList cols, marks;
    for (int i = 0; i < columns.size(); ++i) {
        const int f = st.TBTemporar.fieldIndex(columns.at(i));
        if (f < 0)
            continue;
        from << i;
        // The column name is written with Temp's own spelling from its field definition.
        cols << db::quoteIdent(st.TBTemporar.fieldDefs().at(f).name);
        marks << QStringLiteral("?%1").arg(cols.size());
    }
    if (cols.isEmpty())
        return;
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(st.TBTemporar.qualifiedName(), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    // A day's rows go in under one transaction, and commit is reached only after every insert of
    // the day succeeded.
    db::Transaction tx(st.ABSDatabase1);
    // values is reused across rows; each of its slots is overwritten for every row.
    QVariantList values(from.size());
    for (const QVariantList& r : rows) {
        for (int i = 0; i < from.size(); ++i)
            values[i] = r.at(from.at(i));
        st.ABSDatabase1.exec(insert, values);
    }
    tx.commit();
}

void CallViews::runFilter(const FilterCriteria& criteria) {
    m_view = View::Filter;
    FilterCriteria c = criteria;
    // The dialog locks the extension of such a user; the run holds to it as well.
    if (!m_ctx.state.CurrentExtension.isEmpty())
        c.extension = m_ctx.state.CurrentExtension;
    Storage& st = m_ctx.storage;
    try {
        // Temp is dropped and created anew, so a run never keeps the previous run's rows; if that
        // fails the run stops without re-querying the grid.
        dropTemp();
        st.TBTemporar.createTable();
    } catch (const db::DbError&) {
        qCWarning(lcStorage) << "Cannot create the Temp table for the filter:" << currentErrorText();
        return;
    }
    // An invalid bound on either side skips the day loop, leaving Temp empty.
    if (c.FilterFromDate.isValid() && c.FilterToDate.isValid()) {
        for (QDate d = c.FilterFromDate; d <= c.FilterToDate; d = d.addDays(1)) {
            const QString table = Storage::dayLogName(d);
            const QString path = st.dirrecord(Storage::sqldate(d)) + table + QStringLiteral(".dbe");
            // A day with no file is skipped before any connection is made.
            if (!QFileInfo(path).isFile())
                continue;
            try {
                appendDay(path, table, c);
            } catch (const db::DbError&) {
                qCWarning(lcStorage) << "Cannot read day log" << path << "-" << currentErrorText();
                // this day contributes no rows
            }
        }
    }
    // The report connection is closed once, after the last day.
    st.ABSDatabaseRaport.close();
    // Filter results show ordered by date, time and extension.
    showFrom({{kTempView + QStringLiteral(" Order by c1,c2,c3")}, {}});
}

void CallViews::sortBy(const QString& fieldName) {
    QString name;
    // Any casing of a call-log field name is accepted and the field's own spelling is used; an
    // unknown name leaves the view unchanged.
    for (const db::FieldDef& f : Storage::callLogFields())
        if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0)
            name = f.name;
    if (name.isEmpty())
        return;
    db::Query& q = m_ctx.storage.ClientDataSet1;
    // Sorting on C1 orders by CNP instead.
    const QString field = name == QLatin1String("C1") ? QStringLiteral("CNP") : name;
    q.close();
    const QString remembered = q.sql();
    // The direction flips on finding field + " ASC" in the current SQL: a first sort on C3 gives
    // C3 ASC, the next C3 DESC. The Monitor view starts with "Order by CNP ASC", so the first C1
    // sort there gives descending.
    const QString order =
        field + (remembered.contains(field + QStringLiteral(" ASC")) ? QStringLiteral(" DESC")
                                                                     : QStringLiteral(" ASC"));
    if (m_view == View::Filter)
        showFrom({{kTempView + QStringLiteral(" order by ") + order}, {}});
    else
        showFrom(monitorSql(m_ctx.state.CurrentExtension, QStringLiteral("order by ") + order));
}
