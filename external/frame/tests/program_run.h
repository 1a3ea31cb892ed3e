// Running a built program (nbrun, nbreg) to its end as a person or a script
// would, and a private application directory for the extension library.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "external/frame/tests/test_environment.h"

namespace nb::external::testing {

struct ProgramRun {
    int exit_code = -1;  // -1 when it did not exit by itself
    bool timed_out = false;
    std::vector<nlohmann::json> lines;  // standard output, one JSON value a line
    std::string output;                 // standard output as it came
    std::string errors;                 // standard error
};

// Runs a program with these arguments (no shell in between) in the current
// folder, or in `folder` when one is given. A program still running after
// `timeout` is killed together with every process it started.
ProgramRun RunProgram(const std::vector<std::string>& command,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60),
                      const std::string& folder = {});

// A temporary application directory whose internals/ links to the built
// modules, so a call writes only beside those links (the jar) and never
// into the build.
class PrivateApplication {
   public:
    // Modules left out of internals/.
    explicit PrivateApplication(const std::vector<std::string>& left_out = {});

    std::string Directory() const { return m_folder / "app"; }
    std::string Internals() const { return m_folder / "app/internals"; }
    // A place for anything else the test needs, removed with the rest.
    std::string Path(const std::string& name) const { return m_folder / name; }

   private:
    TemporaryFolder m_folder;
};

}  // namespace nb::external::testing
