#pragma once

// Helpers shared by the benchmarks.

#include "core/storage.h"

#include <QByteArray>
#include <QDate>
#include <QRandomGenerator>
#include <QVariantList>

#include <cstdio>

namespace bench {

inline void metric(const QByteArray& name, double value, const char* unit) {
    std::printf("METRIC %s %.4f %s\n", name.constData(), value, unit);
}

// Fills the day log of day at path with n rows in one transaction; row(i, rng) gives the values of
// row i for the columns C1 .. C12 and CNP.
template <class RowValues>
void fillDayLog(Storage& st, const QString& path, const QDate& day, int n, RowValues row) {
    const QString name = Storage::dayLogName(day);
    st.pointWriter(st.Tabel1, st.ABSDatabaseLog1, path, name);
    st.Tabel1.close();
    auto* rng = QRandomGenerator::global();
    db::Transaction tx(st.ABSDatabaseLog1);
    const QString insert = QStringLiteral("INSERT INTO %1 (C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11,C12,CNP) "
                                          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)")
                               .arg(db::quoteIdent(name));
    for (int i = 0; i < n; ++i)
        st.ABSDatabaseLog1.exec(insert, row(i, *rng));
    tx.commit();
    st.ABSDatabaseLog1.close();
}

} // namespace bench
