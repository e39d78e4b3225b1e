#include "client_interface.h"

IKRClient* g_pKRClient = nullptr;
