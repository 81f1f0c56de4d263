#pragma once

#include "core/mainstate.h"
#include "core/paramstore.h"
#include "core/storage.h"
#include "core/translations.h"

#include <QString>

#include <functional>

// What the main window owns for the whole run and every window reads: the storage with its
// connections and datasets, the parameter store, the translation lookup and the unit variables.
// Tests build one on a temporary program folder without any window.
class AppContext {
public:
    explicit AppContext(const QString& appFolder) : storage(appFolder) {}
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Storage storage;
    ParamStore params{storage.ABSDatabase1};
    Translations tr{storage.Traducere};
    MainState state;

    QString GetTranslation(const QString& id) { return tr.GetTranslation(id); }

    // Set by the main window: adds a line to the events window.
    std::function<void(const QString&)> Evenimente;
    // Set by the main window: applies the display styles and the column widths to the grid.
    std::function<void()> applyGridSettings;

    // How many times faster than real time the single-instance wait, while the main window is
    // created, and the minute check of the restart plan run: 1, their real times, unless a test
    // that starts the program asks for a fast clock.
    int waitClockRate = 1;
};
