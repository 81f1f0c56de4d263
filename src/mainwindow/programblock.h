#pragma once

class AppContext;

// Creates the program's windows in their order into Forms; each lives until destroyForms.
void createForms(AppContext& ctx);
// Destroys the windows, the last created first, and empties Forms.
void destroyForms();
// The program: the windows, the main window shown, the message loop until the main window has
// closed (or the process is asked to end with SIGTERM or SIGINT), then the windows destroyed.
int runProgram(AppContext& ctx);
