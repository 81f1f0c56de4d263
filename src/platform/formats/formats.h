#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

// The fixed formats of every date, time and number text the system writes or reads:
// dates "yyyy-MM-dd", times "hh:mm:ss" (24-hour), decimals '.', thousands ','.
// Nothing here depends on the user's locale.
namespace fmt {

QString dateText(const QDate& d);
QString timeText(const QTime& t);
QString dateTimeText(const QDateTime& dt);

// Strict parsing: the whole text must have the fixed form, or nothing comes back.
std::optional<QDate> parseDate(const QString& s);
std::optional<QTime> parseTime(const QString& s);
std::optional<QDateTime> parseDateTime(const QString& s);

// A number with '.' as decimal separator and the given number of decimals.
QString decimalText(double v, int decimals);
// A whole number with ',' between groups of three digits.
QString groupedText(qint64 v);

// Makes the process's default formats the fixed ones (C locale for number conversions).
void applyFixedFormats();

} // namespace fmt
