#pragma once

#include <QString>

#include <optional>

namespace db {
class Query;
}

// The rights flags that a user type gives: administrator, supervisor, user.
struct Rights {
    bool administrator = false;
    bool supervisor = false;
    bool user = false;

    // "Administrator", "Supervisor" and "User"; any other text gives no rights.
    static Rights ofType(const QString& type);
};

// The row of table Users that a name and password matched.
struct UserRow {
    QString displayName; // C3
    QString type;        // C2
    QString extension;   // C4
};

// Looks the typed name and password up in table Users through the query and closes it again.
// Both are bound as values, so nothing typed can change the statement; an empty name or password
// matches a row that stores none. The first matching row is taken. A failing query throws.
std::optional<UserRow> findUser(db::Query& QrUsers, const QString& name, const QString& password);
