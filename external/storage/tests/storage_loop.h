// What the durability test's writer stores: value i of a loop, recognisable
// whole, so a torn or mixed-up value shows.
// The shell's window settings of the loop are kept in this file of the
// application directory.

#pragma once

#include <string>

namespace nb::external::testing {

constexpr char kLoopRegistryKey[] = "Software\\Loop";
constexpr char kLoopJarSection[] = "loop";
constexpr char kLoopSettingsFile[] = "NbBrowser.ini";

inline std::string LoopName(long i) { return "v" + std::to_string(i); }
// The page a settings save of the loop names, beside LoopValue(i) as the
// application's name: a save mixed from two rounds shows.
inline std::string LoopPage(long i) { return "x-mrs://loop/" + std::to_string(i) + ".html"; }
inline std::string LoopValue(long i) {
    return "value-" + std::to_string(i) + "-" + std::string(200, 'x') + "-end";
}

}  // namespace nb::external::testing
