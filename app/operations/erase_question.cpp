/*
 * Builds the text shown before an erase: how drive and share roots are named, the confirmation
 * question for one item or several, and the reason a system folder is refused. EraseQuestion uses
 * RootNames, which uses RootName for each root.
 */
#include "erase_question.h"

#include <algorithm>

#include "common/path_parts.h"
#include "common/text.h"

namespace vx {
namespace {

// The roots a question about several items names; more are counted.
const size_t kNamedRoots = 5;

// "all files and folders on drive Q:, drive R: and \\server\share".
std::string EverythingOn(const std::vector<std::string>& roots) { return "all files and folders on " + RootNames(roots); }

}  // namespace

// Only a two-character root without its backslash, such as "q:", is a drive letter: it becomes
// "drive Q:". A share such as "\\server\share\" loses its backslash and is returned as written.
std::string RootName(std::string root) {
    if (root.back() == '\\') root.pop_back();
    if (root.size() != 2) return root;
    if (root[0] >= 'a' && root[0] <= 'z') root[0] = static_cast<char>(root[0] - 'a' + 'A');
    return "drive " + root;
}

std::string RootNames(const std::vector<std::string>& roots) {
    size_t named = std::min(roots.size(), kNamedRoots);
    std::string text;
    for (size_t i = 0; i < named; ++i) {
        // " and " goes only before the last name, and only when every root is named. Three roots
        // give "A, B and C"; seven give five names separated by commas, then " and 2 more drives
        // or shares".
        if (i > 0) text += i + 1 == named && roots.size() == named ? " and " : ", ";
        text += RootName(roots[i]);
    }
    if (roots.size() > named) text += " and " + std::to_string(roots.size() - named) + " more drives or shares";
    return text;
}

std::string EraseQuestion(size_t count, const Row& single, const std::vector<std::string>& roots,
                          const std::string& tail, size_t units) {
    if (count > 1) {
        std::string question = "Are you sure you want to delete these " + std::to_string(count) + " items";
        if (!roots.empty()) question += ", among them " + EverythingOn(roots);
        return question + "?" + tail;
    }
    if (IsRootPath(single.path)) {
        // A root has no name of its own: the question says what goes.
        return FormatWithName("Are you sure you want to remove %s?%s", EverythingOn({single.path}), units, tail);
    }
    if (single.IsFolder()) {
        std::string folder = single.path;
        // A folder row's path ends in a backslash; dropping it lets FileNamePart return the
        // folder's own name.
        if (!folder.empty()) folder.pop_back();
        return FormatWithName("Are you sure you want to remove the folder '%s' and all its contents?%s",
                              FileNamePart(folder), units, tail);
    }
    return FormatWithName("Are you sure you want to delete '%s'?%s", FileNamePart(single.path), units, tail);
}

const char* SystemFolderReason(SystemFolder folder) {
    switch (folder) {
    case SystemFolder::WindowsDrive: return "it is the drive Windows runs from";
    case SystemFolder::WindowsFolder: return "it is the Windows folder";
    // Any value other than the two above gets this reason.
    default: return "it holds the Windows folder";
    }
}

}  // namespace vx
