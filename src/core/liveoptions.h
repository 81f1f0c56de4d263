#pragma once

#include <QString>

#include <functional>

// Settings of the options dialog that the main window reads live from the dialog's controls
// whenever it needs them. The main window points the getters at the options dialog of the
// program; an unset getter, or one read while that dialog does not exist, reads as off or as an
// empty text.
struct LiveOptions {
    std::function<bool()> CloseWithPass; // "Close with pass"
    std::function<bool()> CloseInTray;   // "Close in Tray"
    std::function<bool()> StartInTray;   // "Start in Tray"
    std::function<bool()> ColorsDisplay; // "Colors display": the call log in the display styles
    std::function<QString()> KavroHost;  // host of the Kavro server
    std::function<QString()> KavroPort;  // its port, as typed

    bool closeWithPass() const { return CloseWithPass && CloseWithPass(); }
    bool closeInTray() const { return CloseInTray && CloseInTray(); }
    bool startInTray() const { return StartInTray && StartInTray(); }
    bool colorsDisplay() const { return ColorsDisplay && ColorsDisplay(); }
    QString kavroHost() const { return KavroHost ? KavroHost() : QString(); }
    QString kavroPort() const { return KavroPort ? KavroPort() : QString(); }
};
