#pragma once

#include <QColor>
#include <QFont>
#include <QString>

struct MainState;

// How one data cell of the call-log grid is drawn: its font, font colour, background, and the
// recording icon drawn over the whole cell after the text.
struct CellLook {
    enum class Icon { None, Recording, Playing };
    QFont font;
    QColor fontColor;
    QColor background;
    Icon icon = Icon::None;
};

// What the grid knows about the cell it draws.
struct CellFacts {
    bool colorsDisplay = false; // the option "Colors display"
    QString code;               // the row's C10
    int rowNumber = 1;          // 1-based position of the row in the query
    bool selected = false;
    bool callTypeField = false; // the cell shows C8
    QString recordingId;        // the row's C9
    QString playingRecordingId; // the recording being played, empty when none
};

// The grid's own look: background 0x00F9E9DB and navy text in the grid's font.
CellLook gridCellLook(const QFont& gridFont);

// The painting rules of the call-log grid: the selected cell is light yellow with bold navy text;
// otherwise, with "Colors display" on, the row takes the display style of its call-type code,
// and with it off the rows alternate two blues. A row with a recording shows its icon in the
// call-type cell, the playing icon while that recording plays.
CellLook paintCell(const CellFacts& facts, const MainState& styles, const CellLook& grid);
