// Reading one registry value whole, however long it is.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vx {

// The type and bytes of value `name` of an open key. False when it is
// missing or cannot be read.
bool ReadRegistryValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& data);

// A text value's characters up to its first NUL (a value need not end with
// one).
std::wstring RegistryText(const std::vector<BYTE>& data);

}  // namespace vx
