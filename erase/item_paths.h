// The paths VXErase is given, as it turns them into items: made absolute
// without touching the names (a "trailing." keeps its dot), wildcards in
// the last part matched against the names in that folder, never entering
// a subfolder or following a link; and what it says of an item that stayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx::cli {

struct NamedPath {
    std::string path;          // absolute, with "." and ".." taken out
    bool namedAsRoot = false;  // given as a root ("Q:\", "\\server\share")
    std::string pattern;       // the last part when it holds "*" or "?"; `path` is then its folder
};

// False, with `error` saying why, for a path that names nothing VXErase
// can take: a wildcard before the last part, a device or "\\?\" path.
bool ResolvePath(const std::string& argument, NamedPath& named, std::string& error);

// Whether a name matches a pattern of "*" and "?", letter case aside, as
// the command prompt matches: "*.*" matches every name and "name.*" a name
// without an extension too. A name's short form never matches.
bool MatchesPattern(const std::string& name, const std::string& pattern);

struct Match {
    std::string path;
    bool folder = false;  // a folder, or a link to one (removed, never entered)
};

// The entries of `folder` whose names match, in listing order; false when
// the folder cannot be listed. A name that is no whole UTF-16 goes to
// `unnamed` as the user would read it, since no item can name it.
bool MatchEntries(const std::string& folder, const std::string& pattern, std::vector<Match>& matches,
                  std::vector<std::string>& unnamed);

// Why an item that the erase left stays: "in use", "access denied", "not
// found", "no longer the item named" (a file where a folder was, or the
// other way round), a link that cannot be removed without reaching what it
// leads to, or "could not be erased".
std::string StayReason(const std::string& path, bool folder);

// The files and bytes an item holds (a folder's tree, links not entered).
struct Size {
    uint64_t files = 0;
    uint64_t bytes = 0;
};
void AddSize(const std::string& path, bool folder, Size& size);

}  // namespace vx::cli
