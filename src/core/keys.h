#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// Record keys, recording ids and duration texts.
namespace keys {

// A new 25-digit record key from the local clock: yyyyMMddhhmmsszzz and four random 00..99.
QString CodRec();
// A new 22-digit recording id for a recording's date and time: yyyyMMddhhmmss and four random 00..99.
QString CodMesaj(const QDate& dx, const QTime& tx);
QString PadWithZeros(const QString& text, int n);
// Whole seconds as "hh:mm:ss"; hours are not limited.
QString DurataRec(int id);
// Milliseconds as "hh:mm:ss", the milliseconds cut off.
QString Calculeazadurata(int id);
// Deletes the plain files of a folder that match a mask; files that cannot be deleted are skipped.
void DelFilesFromDir(const QString& dDir, const QString& Mask);
// The text with every character removed that is not a digit, '#' or '*'.
QString verificanumar(const QString& s);
// A line number that may be stored: no path separator, no "..", no control character.
bool safeLineNumber(const QString& number);
// The line number as a part of a folder name: separators and control characters become "_", so
// a stored number never leads out of its day folder.
QString linePathPart(const QString& number);
// Waits x milliseconds while the event loop keeps running.
void intarziere(int x);

} // namespace keys
