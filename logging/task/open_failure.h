#pragma once
// Why a port did not open, as the status line says it: "Unable open port: " and the reason,
// worded so that the user knows what to do.

#include <string>

#include "serial/port_device.h"
#include "serial/port_holders.h"

// "in use by minicom (pid 1234)": another program that has the port.
std::string InUseBy(const serial::PortHolder& holder);

// Why the device did what `error` (an errno) says, in the user's words: "no such device",
// "the device refused these settings", who holds a busy port, or the system's text.
std::string PortErrorReason(int error, const serial::PortOpener& opener,
                            const std::string& portName);

// `error` is the errno the opener reported (0 when none is known); the opener tells who
// holds a busy port and which node a port is.
std::string UnableOpenPortStatus(int error, const serial::PortOpener& opener,
                                 const std::string& portName);
