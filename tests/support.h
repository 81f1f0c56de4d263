#pragma once

#include <QString>

namespace support {

// The shipped main database of the built program folder.
QString shippedMainDatabase();
// Makes dir a program folder like the built one: Data/MainDatabase.dbe copied from it (only the
// folder Data without withMainDatabase, nothing at all without withData). Returns the folder's
// path, ending with '/'.
QString makeProgramFolder(const QString& dir, bool withData = true, bool withMainDatabase = true);

} // namespace support
