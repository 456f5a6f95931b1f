// The three sections kavro-inspect prints. Each writes plain lines, indented by two spaces per
// level, in the order the media layer lists things, so that two runs on the same machine give
// the same text (it is also attached to support reports).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/media/GraphInterfaces.h"

// "== Categories ==": every filter category with its name and class id.
void printCategories(std::ostream& out);
// "== Filters ==": every filter the mapper knows (any merit, built-ins included) with merit and pins.
void printFilters(std::ostream& out);
// "== Video capture devices ==" and "== Audio capture devices ==": every device with its
// properties and, opened, its pins, media types and stream capabilities.
void printDevices(std::ostream& out);

// A string property of a moniker's property bag; nullopt when absent or not a string.
std::optional<std::string> monikerString(IMoniker* moniker, const char* name);
