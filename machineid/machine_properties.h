#pragma once
// Reads the properties that identify one Windows installation: they survive reboots and
// differ between installations. None of them is passed on in clear.
#include <vector>

#include "machineid/machine_facts.h"

std::vector<MachineFact> ReadMachineFacts();
