/*
 * Decides how a call-log grid cell is drawn from what the grid knows about it. paintCell starts
 * from the grid's own look and applies one colouring in priority order: the selection, the display
 * style of the row's call-type code, or alternating row backgrounds. The recording icon is chosen
 * last, whatever colouring applied.
 */
#include "core/callviewspaint.h"

#include "core/mainstate.h"

namespace {

const DisplayStyle* styleOfCode(const QString& code, const MainState& s) {
    // Only the exact codes 0 to 9 match; any other code, the empty one included, answers nullptr
    // and the cell keeps the grid's look.
    if (code == QLatin1String("0"))
        return &s.MessageStyle;
    if (code == QLatin1String("1") || code == QLatin1String("4") || code == QLatin1String("7"))
        return &s.IncomingStyle;
    if (code == QLatin1String("2") || code == QLatin1String("5") || code == QLatin1String("8"))
        return &s.OutgoingStyle;
    if (code == QLatin1String("3") || code == QLatin1String("6") || code == QLatin1String("9"))
        return &s.InternalStyle;
    return nullptr;
}

} // namespace

CellLook gridCellLook(const QFont& gridFont) {
    CellLook look;
    look.font = gridFont;
    look.fontColor = colorFromStored(0x00800000);
    look.background = colorFromStored(0x00F9E9DB);
    return look;
}

CellLook paintCell(const CellFacts& facts, const MainState& styles, const CellLook& grid) {
    CellLook look = grid;
    look.icon = CellLook::Icon::None;
    if (facts.selected) {
        look.background = colorFromStored(0x00A9EBFE);
        look.fontColor = colorFromStored(0x00800000);
        look.font.setBold(true);
    } else if (facts.colorsDisplay) {
        if (const DisplayStyle* style = styleOfCode(facts.code, styles)) {
            look.background = style->background;
            look.font = style->font;
            look.fontColor = style->fontColor;
        }
    } else {
        // rowNumber is 1-based, so the first row takes the odd-row colour.
        look.background = colorFromStored(facts.rowNumber % 2 != 0 ? 0x00EDDAC9 : 0x00F5EBE2);
    }
    // The icon is set after the colouring, so a selected cell of a row with a recording shows it
    // too.
    if (facts.callTypeField && !facts.recordingId.isEmpty())
        look.icon = facts.recordingId == facts.playingRecordingId ? CellLook::Icon::Playing
                                                                  : CellLook::Icon::Recording;
    return look;
}
