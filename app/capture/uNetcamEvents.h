// The event-log texts of a network camera's faults (EC_NETCAM_LOST / EC_NETCAM_RESTORED).
#pragma once

#include <string>

// "Utracono połączenie z kamerą sieciową: <reason>." with the HTTP status when there is one.
std::string netcamLostText(int fault, long httpStatus);
