/*
 * Converts stored colours between BGR numbers and QColor, turns second counts into the time
 * windows of the match settings, loads those settings and the monitored line lists, and builds the
 * four display styles. Stored colours keep red in the low byte. A value with any bit of the top
 * byte set means the tooltip colour, which the replaceable systemTooltipColor supplies.
 * MatchSettings::load changes only the fields whose parameter exists, and resets a window set to
 * fixed values when its seconds cannot be converted.
 */
#include "core/mainstate.h"

#include "core/keys.h"
#include "core/logging.h"
#include "core/paramstore.h"
#include "platform/db/dataset.h"
#include "platform/formats/formats.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace {
QColor applicationTooltipColor() {
    return QGuiApplication::palette().color(QPalette::ToolTipBase);
}
} // namespace

// This pointer can be replaced; colorFromStored calls it for every stored value with top-byte bits
// set.
QColor (*systemTooltipColor)() = applicationTooltipColor;

QColor colorFromStored(quint32 bgr) {
    if (bgr & 0xFF000000u) {
        // A system colour: only the tooltip background is used by the program.
        return systemTooltipColor();
    }
    // 0x00800000 gives red 0, green 0 and blue 128.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

quint32 colorToStored(const QColor& c) {
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

namespace {
constexpr quint32 kTooltipBackground = 0xFF000018;
} // namespace

void setBackgroundFromStored(DisplayStyle& style, quint32 bgr) {
    style.background = colorFromStored(bgr);
    // The flag keeps the system colour, so backgroundToStored writes the marker back instead of
    // the palette colour it resolved to.
    style.systemBackground = (bgr & 0xFF000000u) != 0;
}

quint32 backgroundToStored(const DisplayStyle& style) {
    // Any system background is written as kTooltipBackground, whatever top-byte value it was read
    // from.
    return style.systemBackground ? kTooltipBackground : colorToStored(style.background);
}

namespace {

bool timeOfSeconds(double seconds, QTime& out) {
    // The count is rounded to the nearest second, formatted through DurataRec, then read back. A
    // text that parseTime cannot read returns false and leaves out unchanged.
    const auto t = fmt::parseTime(keys::DurataRec(int(std::nearbyint(seconds))));
    if (!t)
        return false;
    out = *t;
    return true;
}

} // namespace

// 120 s with factor 4 gives 00:02:00, 00:00:30 and 00:01:00. Factor 0 returns false before
// dividing. The outputs are assigned only when all three convert.
bool MatchSettings::windowsFor(int seconds, int factor, QTime& full, QTime& slice, QTime& doubleSlice) {
    if (factor == 0)
        return false;
    QTime f, s, d;
    const double quotient = double(seconds) / double(factor);
    if (!timeOfSeconds(seconds, f) || !timeOfSeconds(quotient, s) || !timeOfSeconds(quotient * 2, d))
        return false;
    full = f;
    slice = s;
    doubleSlice = d;
    return true;
}

void MatchSettings::load(ParamStore& store) {
    const auto has = [&](const char* key) { return store.Param_Exists(QString::fromLatin1(key)); };
    if (has("Search factor"))
        SearchFactor = store.GetParam_Integer(QStringLiteral("Search factor"), 4);
    if (has("Digits error"))
        DigitsError = store.GetParam_Integer(QStringLiteral("Digits error"), 1);
    if (has("Check digits"))
        CheckDigits = store.GetParam_Boolean(QStringLiteral("Check digits"), false);
    // A failed conversion sets the fallbacks, which equal the results for 120 s and factor 4. A
    // missing key leaves the fields as they were.
    if (has("Search P") &&
        !windowsFor(store.GetParam_Integer(QStringLiteral("Search P"), 120), SearchFactor, SearchWindowPlus,
                    SearchWindowPlusSlice, SearchWindowPlusDoubleSlice)) {
        SearchWindowPlus = QTime(0, 2, 0);
        SearchWindowPlusSlice = QTime(0, 0, 30);
        SearchWindowPlusDoubleSlice = QTime(0, 1, 0);
    }
    if (has("Search M") &&
        !windowsFor(store.GetParam_Integer(QStringLiteral("Search M"), 120), SearchFactor, SearchWindowMinus,
                    SearchWindowMinusSlice, SearchWindowMinusDoubleSlice)) {
        SearchWindowMinus = QTime(0, 2, 0);
        SearchWindowMinusSlice = QTime(0, 0, 30);
        SearchWindowMinusDoubleSlice = QTime(0, 1, 0);
    }
    // As with the windows, a failed conversion falls back to five seconds.
    if (has("Minim conversation time") &&
        !timeOfSeconds(store.GetParam_Integer(QStringLiteral("Minim conversation time"), 5),
                       MinConversationTime))
        MinConversationTime = QTime(0, 0, 5);
    if (has("Minim recording time") &&
        !timeOfSeconds(store.GetParam_Integer(QStringLiteral("Minim recording time"), 5), MinRecordingTime))
        MinRecordingTime = QTime(0, 0, 5);
    if (has("Multiple records"))
        MultipleRecords = store.GetParam_Boolean(QStringLiteral("Multiple records"), false);
    if (has("Monitor rows"))
        MonitorRows = store.GetParam_Integer(QStringLiteral("Monitor rows"), 200);
}

// Each row of Lines, in c1 order, adds its number tagged T or E by C4 to MonitoredLines, giving a
// list like "|T12|E34|". ChannelKeys and ChannelLines each get one entry per row, so the same
// index names the same line in both.
void LineLists::build(db::Query& QrCasute, ParamStore& store) {
    try {
        QrCasute.close();
        QrCasute.setSql(QStringLiteral("select * from \"Lines\"\r\nOrder by c1"));
        QrCasute.open();
        QrCasute.first();
        MonitoredLines = QStringLiteral("|");
        while (!QrCasute.eof()) {
            const QString tag =
                QrCasute.value(QStringLiteral("C4")).toBool() ? QStringLiteral("T") : QStringLiteral("E");
            const QString number = QrCasute.text(QStringLiteral("C1"));
            MonitoredLines += tag + number + QLatin1Char('|');
            const QString n = QString::number(QrCasute.value(QStringLiteral("C2")).toInt());
            const QString k = QString::number(QrCasute.value(QStringLiteral("C3")).toInt());
            // With C2 = 2 and C3 = 5, the keys are "Device2 IDDevice5" and "Device2 IDChannel5".
            // The key joins the device number, device id and channel id; it holds only the channel
            // id when the device parameter is missing, and is empty when neither exists.
            const QString deviceKey = QStringLiteral("Device") + n + QStringLiteral(" IDDevice") + k;
            const QString channelKey = QStringLiteral("Device") + n + QStringLiteral(" IDChannel") + k;
            QString key;
            if (store.Param_Exists(deviceKey))
                key = n + store.GetParam_String(deviceKey, QString());
            if (store.Param_Exists(channelKey))
                key += store.GetParam_String(channelKey, QString());
            ChannelKeys.append(key);
            ChannelLines.append(tag + number);
            QrCasute.next();
        }
        QrCasute.close();
    } catch (const db::DbError&) {
        qCWarning(lcIntake) << "Cannot read the recording lines, no line is monitored:" << currentErrorText();
        QrCasute.close();
        // MonitoredLines goes back to the empty "|" form, while ChannelKeys and ChannelLines keep
        // any rows appended before the error.
        MonitoredLines = QStringLiteral("|");
    }
}

void MainState::resetStyles() {
    const auto make = [](quint32 font, quint32 back) {
        DisplayStyle s;
        s.font = QGuiApplication::font();
        s.font.setPointSize(10);
        s.font.setBold(false);
        s.font.setItalic(false);
        s.fontColor = colorFromStored(font);
        setBackgroundFromStored(s, back);
        return s;
    };
    MessageStyle = make(0x00FF0000, 0x00FFFFFF);
    IncomingStyle = make(0x00800000, 0x0000FF00);
    OutgoingStyle = make(0x0000FFFF, 0x000000FF);
    // The internal style's background has the top-byte marker, so it follows the system tooltip
    // colour.
    InternalStyle = make(0x00FF0000, 0xFF000018);
}

DisplayStyle& MainState::style(int i) {
    // Any index other than 2, 3 or 4 gives MessageStyle.
    switch (i) {
    case 2:
        return IncomingStyle;
    case 3:
        return OutgoingStyle;
    case 4:
        return InternalStyle;
    default:
        return MessageStyle;
    }
}
