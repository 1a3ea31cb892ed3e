// The table's limit with real workers: 64 run at once, and the extension
// library gives up on a 65th after its ten seconds of looking for a slot.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/code_pages.h"
#include "shell/bridge/tests/bridge_fixture.h"

namespace nb::bridge::testing {
namespace {

TEST_F(BridgeTest, SixtyFifthWorkerCannotGetAThreadContext) {
    std::set<DWORD> ids;
    for (int i = 0; i < NB_WORKER_SLOTS; ++i) ids.insert(StartProgram(u"sleep 30", true));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(NB_WORKER_SLOTS));
    ASSERT_EQ(m_bridge->RegisteredWorkers(), NB_WORKER_SLOTS);

    const auto start = std::chrono::steady_clock::now();
    const Outcome refused = Execute(
        *m_bridge,
        Args().Str(u"RunExecutable").Array(Args().Str(u"sleep 30").Bool(true)).Str(u"callback"));
    EXPECT_GE(SecondsSince(start), 9.5);
    EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(refused.code, 2102);
    EXPECT_EQ(refused.source, u"External::RunExecutable");
    EXPECT_EQ(refused.description, u"Catastrophic: Cannot get thread context");
    EXPECT_EQ(m_bridge->RegisteredWorkers(), NB_WORKER_SLOTS);

    EXPECT_EQ(Terminate(*m_bridge, Args().Int(0)), S_OK);
    EXPECT_EQ(m_bridge->RegisteredWorkers(), 0);
    EXPECT_EQ(m_page.calls.size(), static_cast<std::size_t>(NB_WORKER_SLOTS));
    EXPECT_TRUE(WaitForWorkersToEnd());
}

// When the 64 end by themselves their slots come back: each reports its
// completion and a new worker starts and runs to its end.
TEST_F(BridgeTest, SlotsComeBackWhenTheSixtyFourEnd) {
    char folder[] = "/tmp/nb_capacity_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string go = std::string(folder) + "/go";
    const std::u16string waiting =
        nb::ToUtf16("sh -c 'while [ ! -e " + go + " ]; do sleep 0.05; done'");
    for (int i = 0; i < NB_WORKER_SLOTS; ++i) StartProgram(waiting, true);
    ASSERT_EQ(m_bridge->RegisteredWorkers(), NB_WORKER_SLOTS);
    const Outcome refused = Execute(
        *m_bridge,
        Args().Str(u"RunExecutable").Array(Args().Str(u"true").Bool(true)).Str(u"callback"));
    EXPECT_EQ(refused.code, 2102);
    EXPECT_TRUE(m_page.calls.empty());

    std::ofstream{go};
    EXPECT_TRUE(WaitForWorkersToEnd(30000));
    ASSERT_EQ(m_page.calls.size(), static_cast<std::size_t>(NB_WORKER_SLOTS));
    for (const PageCall& call : m_page.calls) {
        ASSERT_EQ(call.arguments.size(), 3u);
        EXPECT_EQ(call.arguments[0].number, 3303);  // completed
        EXPECT_EQ(call.arguments[1].number, 0);     // the program's exit code
    }

    StartProgram(u"true", true);
    EXPECT_TRUE(WaitForWorkersToEnd());
    ASSERT_EQ(m_page.calls.size(), static_cast<std::size_t>(NB_WORKER_SLOTS) + 1);
    EXPECT_EQ(m_page.calls.back().arguments[0].number, 3303);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace nb::bridge::testing
