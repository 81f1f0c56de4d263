#pragma once

#include "platform/db/dataset.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Where the main program keeps its data and in what shape: the database connections and
// datasets of the main window, the table layouts, the folder tree of day logs and audio stores,
// and the routines that build those paths and move recordings in and out of the audio stores.
class Storage : public QObject {
    Q_OBJECT
public:
    // appFolder ends with a separator; the folders below it are derived from it.
    explicit Storage(const QString& appFolder, QObject* parent = nullptr);
    ~Storage() override;

    // Table layouts.
    static QList<db::FieldDef> callLogFields(); // CallLogEntry
    static QList<db::FieldDef> usersFields();
    static QList<db::FieldDef> linesFields();
    static QList<db::FieldDef> mailboxFields();
    static QList<db::FieldDef> audioFields(); // AudioStore
    static QList<db::FieldDef> translateFields();
    static const QStringList MonthName;

    // Folders, each ending with a separator.
    QString AppFolder;
    QString DataFolder;
    QString RecordsFolder;
    QString MessagesFolder;
    QString TempFolder;

    int MonitorRows = 200;

    // Connections.
    db::Database ABSDatabase1{QStringLiteral("VomaroDatabase")};
    db::Database ABSDatabaseLog1{QStringLiteral("VomaroLog1")};
    db::Database ABSDatabaseLog2{QStringLiteral("VomaroLog2")};
    db::Database ABSDatabaseLog3{QStringLiteral("VomaroLog3")};
    db::Database ABSDatabaseRaport{QStringLiteral("VomaroRaport")};

    // Datasets of the main database.
    db::Table Parametri;
    db::Table Traducere;
    db::Query QrUsers;
    db::Query QrCasute;
    db::Table Tabel2;
    db::Query ClientDataSet1;
    db::Query GolireTabel;
    db::Table Tabel5;
    db::Table Tabel6;
    // Datasets of the day logs and audio stores.
    db::Table Tabel1;
    db::Table Tabel3;
    db::Table Tabel4;
    db::Query QrCauta;
    db::Query QrCautaEx;
    db::Query QrRaport;
    db::Table TBTemporar;

    // Opens the main database when its file is there. When nothing of it can be read (made with
    // another database password, or not a database of this program) the file is left as it is
    // and the answer is the message that says so; empty otherwise.
    QString openMainDatabase();

    // The folder of a day ("yyyy-MM-dd"), empty for a month outside 1..12.
    QString dirrecord(const QString& s) const;
    // The folder of a line's audio store for a day; a line "201 (202)" or "(202)" means line 202.
    QString dirrecordfile(const QString& s, const QString& m) const;
    static QString dayLogName(const QDate& d);     // "Rec_yyyyMMdd"
    static QString audioStoreName(const QDate& d); // "Msg_yyyyMMdd"

    // Points a table at a day log or audio store for writing: the folder, the file and the
    // table are created when missing, and the table is opened.
    void pointWriter(db::Table& table, db::Database& database, const QString& path, const QString& tableName);
    // The indexes of a day table (and of Records): they speed up the searches by line and time
    // and the trims by key without changing any result.
    static void createCallIndexes(db::Database& database, const QString& table);
    // Points a table at an existing file for reading; false (nothing opened) when the file or
    // the table is missing.
    bool pointReader(db::Table& table, db::Database& database, const QString& path, const QString& tableName);
    // Points a connection at an existing day log (no creation); false when the file is missing.
    bool pointDatabase(db::Database& database, const QString& path);

    // The stored audio of a recording written to a new file in Temp; its path, or empty.
    QString get_file(const QString& IDr, const QString& IDm, const QString& ext);
    // The stored audio written to fis + Ext; an existing file is replaced only by a complete one and
    // is left as it was when nothing is written (answer false).
    bool save_file(const QString& IDr, const QString& IDm, const QString& Ext, const QString& fis);
    // Trims table Records to the newest MonitorRows rows once it has grown to 1.5 times that.
    void PackTable();
    // Appends the rows that the SQL lines select from the day log of QrRaport to MEMORY "Temp".
    void Adaugadate(const QStringList& sl, const QVariantList& params = {});
    static QString sqldate(const QDate& d);

    // Routines that nothing calls, kept with the layout they belong to.
    static double Dimensiunefisier(const QString& sf);
    static int Vernum(const QString& s);
    static QString Verluna(const QString& s);
    static int IDLinie(const QString& s);
    static QString luna(const QString& s);
    static QString calcluna(const QString& s);

private:
    bool readAudio(const QString& IDr, const QString& IDm, const QString& target);
};
