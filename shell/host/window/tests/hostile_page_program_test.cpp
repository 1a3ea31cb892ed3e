// Pages and processes that treat the shell badly: huge, deep and endless
// values, calls by the thousand, a stranger on the page channel, and the
// page's web process killed under it. The real program under Xvfb.
#include <gtest/gtest.h>

#include "shell/host/tests/shell_app.h"

namespace nb::shell::test {
namespace {

// Each run gets a registry and a runtime directory of its own.
std::string PrivateDirectories(const ShellApp& app) {
    const std::string dir = app.Dir().string();
    return "export XDG_DATA_HOME='" + dir + "/data' XDG_RUNTIME_DIR='" + dir +
           "/run'; mkdir -p -m 700 \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\"";
}

TEST(HostilePage, HugeDeepAndEndlessValuesManyCallsAndAStranger) {
    ShellApp app("hostile_calls");
    fs::copy_file(NB_INTRUDER, app.Dir() / "channel_intruder");
    app.Settings(StartPage("x-mrs://ui/hostile_calls.html"));
    const RunResult run = app.Run(120, PrivateDirectories(app));
    ExpectPagePassed(run);
    for (const char* attempt : {"garbage: closed", "oversized length: closed",
                                "hello with a wrong token: closed", "call without a hello: closed"})
        EXPECT_NE(run.actions.find(std::string("intruder ") + attempt), std::string::npos)
            << run.actions;
    // Root can be another user; anyone else skips that attempt.
    EXPECT_EQ(run.actions.find("intruder another user: answered"), std::string::npos)
        << run.actions;
    EXPECT_EQ(run.actions.find("intruder another user: closed"), std::string::npos) << run.actions;
    // The rates and times the page measured.
    for (std::size_t at = run.output.find("INFO "); at != std::string::npos;
         at = run.output.find("INFO ", at + 1))
        std::printf("%s\n", run.output.substr(at, run.output.find('\n', at) - at).c_str());
}

TEST(HostilePage, AKilledWebProcessLeavesAPageSayingSoAndStopsItsWorkers) {
    ShellApp app("lost_process");
    app.Settings(StartPage("x-mrs://ui/lost_process.html"));
    const RunResult run = app.Run(60, PrivateDirectories(app));
    EXPECT_NE(run.actions.find("killing web processes: "), std::string::npos) << run.actions;
    EXPECT_NE(run.errors.find("ended unexpectedly; the page's workers are stopped"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.actions.find("worker program stopped"), std::string::npos) << run.actions;
    // The page shown in its place reloads it, and it works as before.
    ExpectPagePassed(run);
}

}  // namespace
}  // namespace nb::shell::test
