// Tag names: every filter the program inserts into a graph itself is added under "-ManIns-" + a
// tag chosen by the filter class or device category, and found again by that name. Filters the
// graph adds while connecting carry their own names and are foreign to the program.
#pragma once

#include <string>

#include "platform/com/Guid.h"

inline constexpr const char* kTagPrefix = "-ManIns-";
// A tag containing this marks a filter that ClearGraph always removes.
inline constexpr const char* kTagRemoveMark = "(REMOVE)";

// UTF-8 here (the names of the graph are UTF-8); unknown identifiers give "UNK{...}".
std::string TagName(const GUID& id);
