// A build without the tools component: no bug report services for the game to reach.
#include "app/app_bugreport.h"

void InstallBugReportServices() {}
void RemoveBugReportServices() {}
