#pragma once
// corvessa-logger doctor: the core's checks of the machine for the ports named, or every port
// found, each finding printed with what to do about it.

#include <ostream>

#include "logging/doctor/doctor.h"
#include "service/command_line.h"
#include "service/logger_commands.h"
#include "service/logger_places.h"

namespace service {

// 0 when nothing is found, kExitFailure when something is. The ports' log files and time
// index come from the settings, as a run would take them.
int Doctor(const Command& command, const LoggerPlaces& places, const doctor::User& user,
           const doctor::DoctorPlaces& machine, std::ostream& out);

}  // namespace service
