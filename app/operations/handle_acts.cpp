#include "handle_acts.h"

namespace vx {

// FILE_BASIC_INFO treats an attribute value of 0 as "leave unchanged". So when no settable bit
// remains, for example with only FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL is written
// instead to actually clear them.
bool SetAttributes(HANDLE entry, DWORD attributes) {
    const DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = (attributes & settable) ? (attributes & settable) : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool MarkForDeletion(HANDLE entry) {
    // TRUE sets DeleteFile. It acts only through this handle.
    FILE_DISPOSITION_INFO dispose = {TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

}  // namespace vx
