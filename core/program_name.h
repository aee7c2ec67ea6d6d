// The name the user types to run this program, as every console hint names it:
// velmora-charts on Linux, VelmoraCharts.exe on Windows (a setting of the build).
// A macro, so that fixed sentences take it in at compile time: "Run " VC_PROGRAM " login".
#pragma once

#include "build_settings.h"

#define VC_PROGRAM VC_BUILD_PROGRAM_NAME
