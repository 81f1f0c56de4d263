#pragma once

#include "platform/db/dataset.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>

// The settings of the system: one named value per row of table "Parameters" in the main
// database, one value column per kind. Keys compare without regard to the case of a to z.
// Every operation stands alone (no cache); a failure answers False or the caller's read default.
// The store never opens the connection, whose owner opens it and says why it could not: on a
// closed connection every key reads as missing, without a look-up, and every write answers False.
class ParamStore {
public:
    // A reader only (the launcher's) creates nothing either: without the table every key reads as
    // missing, and every write answers False.
    enum class Access { ReadWrite, ReadOnly };
    explicit ParamStore(db::Database& database, Access access = Access::ReadWrite)
        : m_db(database), m_readOnly(access == Access::ReadOnly) {}

    static const QString TableName;
    static QList<db::FieldDef> fields();

    bool Param_Exists(const QString& sxn);

    QString GetParam_String(const QString& sxn, const QString& sxr);
    int GetParam_Integer(const QString& sxn, int sxr);
    double GetParam_Float(const QString& sxn, double sxr);
    bool GetParam_Boolean(const QString& sxn, bool sxr);
    QDate GetParam_Date(const QString& sxn, const QDate& sxr);
    QTime GetParam_Time(const QString& sxn, const QTime& sxr);
    QDateTime GetParam_DateTime(const QString& sxn, const QDateTime& sxr);
    QString GetParam_Memo(const QString& sxn, const QString& sxr);

    bool SetParam_String(const QString& sxn, const QString& sxv);
    bool SetParam_Integer(const QString& sxn, int sxv);
    bool SetParam_Float(const QString& sxn, double sxv);
    bool SetParam_Boolean(const QString& sxn, bool sxv);
    bool SetParam_Date(const QString& sxn, const QDate& sxv);
    bool SetParam_Time(const QString& sxn, const QTime& sxv);
    bool SetParam_DateTime(const QString& sxn, const QDateTime& sxv);
    bool SetParam_Memo(const QString& sxn, const QString& sxv);

    // Runs writes, the writes of one save, in one transaction that is committed only when every
    // write succeeded: a save that fails leaves the store as it was, and once a write failed the
    // rest are not tried. Answers the engine's text of the failure, empty when all was stored.
    QString storeTogether(const std::function<void()>& writes);

    // Fixes the process-wide date, time and number formats.
    static void FormatDT();

private:
    void ensureTable();
    QVariant get(const QString& sxn, int kind, const QVariant& sxr);
    bool set(const QString& sxn, int kind, const QVariant& sxv);

    db::Database& m_db;
    bool m_readOnly;
    bool m_together = false;
    QString m_failure; // the engine's text of the last write that failed
};
