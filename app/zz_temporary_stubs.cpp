// TEMPORARY: stand-ins for the preparing window and the erase window, whose
// real code lives on other branches. Only here so that the hand-off run
// links on this branch; delete this file when those branches come in.
#include "form8.h"

TForm8* Form8 = nullptr;

bool RunItemBatch(HWND, const std::string&, size_t count, const std::function<std::string(size_t)>& nameOf,
                  const std::function<void(size_t)>& work) {
    for (size_t i = 0; i < count; ++i) {
        nameOf(i);
        work(i);
    }
    return true;
}

