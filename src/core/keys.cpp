/*
 * Builds record keys and recording ids from the clock plus eight random digits, formats second and
 * millisecond counts as hh:mm:ss texts, filters dial strings and line numbers, deletes files by
 * mask, and waits with the event loop running. The key builders pad each clock part to a fixed
 * width, and randomPairs makes it unlikely that two keys made in the same instant are equal.
 */
#include "core/keys.h"

#include "platform/formats/formats.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

namespace keys {

namespace {

// Four draws of 0..99, each padded to two digits: draws 7, 42, 0 and 99 give "07420099".
QString randomPairs() {
    QString out;
    for (int i = 0; i < 4; ++i)
        out += PadWithZeros(QString::number(QRandomGenerator::global()->bounded(100)), 2);
    return out;
}

// At least two digits; a negative number keeps its sign in front of them.
QString twoDigits(int v) {
    // 5 gives "05", 123 gives "123", and -5 gives "-05".
    return v < 0 ? QLatin1Char('-') + PadWithZeros(QString::number(-v), 2)
                 : PadWithZeros(QString::number(v), 2);
}

} // namespace

// It never truncates: a text already n characters or longer comes back unchanged.
QString PadWithZeros(const QString& text, int n) {
    QString s = text;
    while (s.size() < n)
        s.prepend(QLatin1Char('0'));
    return s;
}

QString CodRec() {
    // The time first, then the date, as read from the clock.
    const QTime t = QTime::currentTime();
    const QDate d = QDate::currentDate();
    return QString::number(d.year()) + twoDigits(d.month()) + twoDigits(d.day()) + twoDigits(t.hour()) +
           twoDigits(t.minute()) + twoDigits(t.second()) + PadWithZeros(QString::number(t.msec()), 3) +
           randomPairs();
}

QString CodMesaj(const QDate& dx, const QTime& tx) {
    const QString d = fmt::dateText(dx);
    const QString t = fmt::timeText(tx);
    // The positions assume the date text has year, month and day at 0, 5 and 8, and the time text
    // has hours, minutes and seconds at 0, 3 and 6; the separators between them are skipped.
    return d.mid(0, 4) + d.mid(5, 2) + d.mid(8, 2) + t.mid(0, 2) + t.mid(3, 2) + t.mid(6, 2) + randomPairs();
}

// 3725 gives 1 hour with 125 s left, then 2 minutes and 5 s, so "01:02:05". 90000 gives
// "25:00:00".
QString DurataRec(int id) {
    const int s = id;
    int h = s / 3600;
    int r = 0;
    if (h < 1) {
        h = 0;
        r = s;
    } else {
        r = s % 3600;
    }
    int m = r / 60;
    int sec = 0;
    if (m < 1) {
        m = 0;
        sec = r;
    } else {
        sec = r % 60;
    }
    return twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(sec);
}

QString Calculeazadurata(int id) {
    // Integer division drops the milliseconds: 3725999 becomes 3725 s and gives "01:02:05".
    int s = id / 1000;
    int h = s / 3600;
    if (h > 0)
        s -= h * 3600;
    int m = s / 60;
    if (m > 0)
        s -= m * 60;
    if (h < 0)
        h = 0;
    if (m < 0)
        m = 0;
    return twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s);
}

void DelFilesFromDir(const QString& dDir, const QString& Mask) {
    // An empty folder name would mean the working folder: nothing there is ours to delete.
    if (dDir.isEmpty())
        return;
    const QDir dir(dDir);
    if (!dir.exists())
        return;
    // A mask ending in ".*" also matches names without any dot, as folder searches by mask do.
    QStringList masks{Mask};
    // The mask "*.*" also tries "*", and "rec.*" also tries "rec".
    if (Mask.endsWith(QLatin1String(".*")))
        masks << Mask.chopped(2);
    const QStringList names = dir.entryList(masks, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
}

QString verificanumar(const QString& s) {
    QString out;
    for (const QChar c : s)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('#') ||
            c == QLatin1Char('*'))
            out += c;
    return out;
}

namespace {

bool unsafeChar(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/') || c == QLatin1Char('\\');
}

} // namespace

bool safeLineNumber(const QString& number) {
    // The ".." test covers the whole text, so "a..b" is refused as well.
    return !number.contains(QLatin1String("..")) && std::none_of(number.begin(), number.end(), unsafeChar);
}

QString linePathPart(const QString& number) {
    QString part = number;
    // A ".." is kept as it is, but with every separator replaced it can only be part of one folder
    // name.
    std::replace_if(part.begin(), part.end(), unsafeChar, QLatin1Char('_'));
    return part;
}

void intarziere(int x) {
    QElapsedTimer t;
    t.start();
    // Each processEvents pass may take up to 10 ms, so the wait can run slightly past x. Event
    // handlers that run here can re-enter the caller's code.
    while (t.elapsed() <= x)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace keys
