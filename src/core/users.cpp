/*
 * Maps a user type to its rights flags, and finds a user's row by name and password through a
 * parameterised query that is closed on every way out.
 */
#include "core/users.h"

#include "platform/db/dataset.h"

// Each level includes the ones below it: a supervisor also has user rights, an administrator all
// three.
Rights Rights::ofType(const QString& type) {
    if (type == QLatin1String("Administrator"))
        return {true, true, true};
    if (type == QLatin1String("Supervisor"))
        return {false, true, true};
    if (type == QLatin1String("User"))
        return {false, false, true};
    return {};
}

std::optional<UserRow> findUser(db::Query& QrUsers, const QString& name, const QString& password) {
    // Closes the query when the function is left, whether by a return or by an exception from open
    // or first.
    struct Closer {
        db::Query& q;
        ~Closer() { q.close(); }
    } closer{QrUsers};
    QrUsers.close();
    // An empty text is stored as no value, so both sides compare as texts with none as empty.
    QrUsers.setSql(QStringLiteral("Select * from \"Users\" where (ifnull(c0,'')=ifnull(?1,'')) and "
                                  "(ifnull(c1,'')=ifnull(?2,''))"),
                   {name, password});
    QrUsers.open();
    QrUsers.first();
    if (QrUsers.eof())
        return std::nullopt;
    return UserRow{QrUsers.text(QStringLiteral("C3")), QrUsers.text(QStringLiteral("C2")),
                   QrUsers.text(QStringLiteral("C4"))};
}
