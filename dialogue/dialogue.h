#pragma once
// Every message box the user sees, and what follows from the answer.

// Caption of every box.
extern const char *const AppTitle;

// Shows SignatureText for fileName and copies or saves it as the user
// chooses; with askUser 0 saves it without asking.
void PresentResult(const char *fileName, int askUser);

// Shows the information text; OK opens the home page.
void ShowInformation();

// Shows the system's text for the last error in a warning box. Call it right
// after the failed operation, before any other platform call.
void ReportLastError();
