// What DllRegisterServer and DllUnregisterServer do: the class, its ProgIDs,
// the context-menu handler for every file and every folder, its approval, and
// the type library.
#pragma once

#include <windows.h>

#include <string>

namespace vx {

// `modulePath`: the DLL's own full path, which the class is registered at.
HRESULT RegisterExtension(const std::wstring& modulePath);
// Removes whatever there is of the registration; reports nothing.
void UnregisterExtension(const std::wstring& modulePath);

}  // namespace vx
