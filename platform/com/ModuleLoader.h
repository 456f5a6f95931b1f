// Loading of module files for the COM runtime (used by ComRuntime.cpp and ModuleLoader.cpp only).
#pragma once

#include <string>

#include "HResult.h"

namespace com::detail {

// Loads the module at `path` (once per file; it stays loaded for the life of the process) and
// looks up `exportName` in it. On failure returns HRESULT_MOD_NOT_FOUND (no such file, or a
// library it needs is missing), HRESULT_BAD_EXE_FORMAT (not a loadable shared object) or
// HRESULT_PROC_NOT_FOUND (no such export), and records the reason for lastModuleError().
HRESULT moduleExport(const std::string& path, const char* exportName, void** fn);

void setLastModuleError(std::string text);

}  // namespace com::detail
