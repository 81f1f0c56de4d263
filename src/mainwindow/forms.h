#pragma once

class TDispecerat;
class TParola;
class TAboutbox;
class TOptiuni;
class TUsers;
class TFiltru;
class TLinesMonitor;
class TAdaugaline;
class TTranslate;
class TDeviceID;
class TErrorLog;
class TAlteSetari;
class TRestartApp;

// The windows of the program, one member per window in the order the program creates them.
// Every window lives from its creation until the program ends; a member stays null while its
// window has not been created.
struct FormList {
    TDispecerat* Dispecerat = nullptr;
    TParola* Parola = nullptr;
    TAboutbox* Aboutbox = nullptr;
    TOptiuni* Optiuni = nullptr;
    TUsers* Users = nullptr;
    TFiltru* Filtru = nullptr;
    TLinesMonitor* LinesMonitor = nullptr;
    TAdaugaline* Adaugaline = nullptr;
    TTranslate* Translate = nullptr;
    TDeviceID* DeviceID = nullptr;
    TErrorLog* ErrorLog = nullptr;
    TAlteSetari* AlteSetari = nullptr;
    TRestartApp* RestartApp = nullptr;
};

extern FormList Forms;
