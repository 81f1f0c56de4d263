/*
 * Turns dates, times and numbers into the fixed texts and back, without using the user's locale.
 * Parsing first checks the text's shape with a regular expression, then lets Qt reject impossible
 * values. parseDateTime is built from parseDate and parseTime.
 */
#include "platform/formats/formats.h"

#include <QLocale>
#include <QRegularExpression>

namespace fmt {

QString dateText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString timeText(const QTime& t) {
    return t.toString(QStringLiteral("hh:mm:ss"));
}

QString dateTimeText(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

std::optional<QDate> parseDate(const QString& s) {
    // The pattern pins the shape, so "2024-1-5" fails here. fromString then rejects dates that do
    // not exist, such as "2023-02-30".
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!re.match(s).hasMatch())
        return std::nullopt;
    const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

std::optional<QTime> parseTime(const QString& s) {
    // Hours may have one digit ("9:05:07"), as the time format's own parser accepts.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = re.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    // QTime rejects out-of-range parts, so "24:00:00" or "9:60:00" give nothing.
    const QTime t(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!t.isValid())
        return std::nullopt;
    return t;
}

std::optional<QDateTime> parseDateTime(const QString& s) {
    // A text with no blank is a date alone, taken at midnight. Otherwise the text splits at the
    // first blank, so any second blank ends up in the time and fails it.
    const int blank = int(s.indexOf(QLatin1Char(' ')));
    if (blank < 0) {
        const auto d = parseDate(s);
        if (!d)
            return std::nullopt;
        return QDateTime(*d, QTime(0, 0));
    }
    const auto d = parseDate(s.left(blank));
    const auto t = parseTime(s.mid(blank + 1));
    if (!d || !t)
        return std::nullopt;
    return QDateTime(*d, *t);
}

QString decimalText(double v, int decimals) {
    // 'f' format with the given decimals: 3.14159 with 2 gives "3.14".
    return QString::number(v, 'f', decimals);
}

QString groupedText(qint64 v) {
    QLocale c(QLocale::C);
    // The C locale omits group separators by default; resetting the options turns them on, so
    // 1234567 gives "1,234,567".
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(v);
}

void applyFixedFormats() {
    // Only locales made after this call take the new default.
    QLocale::setDefault(QLocale::c());
}

} // namespace fmt
