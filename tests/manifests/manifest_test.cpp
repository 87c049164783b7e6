// The manifests the programs carry, read back from the built files as the
// loader reads them: resource 1 of type RT_MANIFEST.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "common/win_handles.h"
#include "test_support.h"

using namespace vxtest;

namespace {

// The process manifest of an executable; empty when it has none.
std::string ManifestOf(const std::string& exe) {
    vx::UniqueLibrary module(
        LoadLibraryExW(vx::Wide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) return {};
    HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL data = resource ? LoadResource(module.get(), resource) : nullptr;
    const char* text = data ? static_cast<const char*>(LockResource(data)) : nullptr;
    return text ? std::string(text, SizeofResource(module.get(), resource)) : std::string();
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Manifests, EveryProgramRunsAsItsUserTakesLongPathsAndNamesItsSystems) {
    // The 32-bit build lies beside this one, and its files exist only once
    // that build has run.
    std::string i686 = BuildPath("");
    i686 = i686.substr(0, i686.find_last_of('\\', i686.size() - 2)) + "\\i686\\";
    std::string programs[] = {BuildPath("app\\VXMain.exe"), BuildPath("unreg\\VXUnReg.exe"),
                              BuildPath("erase\\VXErase.exe"), i686 + "app\\VXMain.exe", i686 + "unreg\\VXUnReg.exe",
                              i686 + "erase\\VXErase.exe"};
    for (const std::string& exe : programs) {
        SCOPED_TRACE(exe);
        if (Holds(exe, "\\i686\\") && !Exists(exe)) continue;
        std::string manifest = ManifestOf(exe);
        ASSERT_FALSE(manifest.empty());
        EXPECT_TRUE(Holds(manifest, "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
        EXPECT_TRUE(Holds(manifest, ">true</longPathAware>"));
        for (const char* system : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                                   "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            EXPECT_TRUE(Holds(manifest, std::string("<supportedOS Id=\"") + system + "\"/>")) << system;
    }
}
