#pragma once
// The engine side of bug reports that game code reaches through KRBugReportServices.

// Fills the services slot (the crash report of the previous run).
void InstallBugReportServices();
// Empties the slot and waits for a crash report still being sent.
void RemoveBugReportServices();
