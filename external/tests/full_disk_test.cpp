// Every kind of file the library and the shell write, written to a disk that
// is full: the call reports its write failure, an earlier complete file is
// kept as it was, and nothing half written or staged is left on the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "external/audio/tests/audio_test_support.h"
#include "external/frame/tests/small_disk.h"
#include "external/frame/tests/test_environment.h"
#include "external/net/tests/loopback_server.h"
#include "external/storage/tests/storage_fixture.h"
#include "platform/automation/com.h"
#include "platform/cdrip/tests/disc_image.h"
#include "platform/profile/profile.h"
#include "platform/text/code_pages.h"
#include "platform/urlcache/url_cache.h"
#include "shell/settings/settings_store.h"

namespace nb::external::testing {
namespace {

namespace fs = std::filesystem;
using audio::testing::Numbers;
using audio::testing::RunWorker;
using audio::testing::WorkerRun;

enum class Kind { Rip, Png, Ini, WindowSettings, Jar, Registry, Download, DownloadCache };

struct Row {
    const char* name;
    Kind kind;
    // The failure the call reports: a status call's code, an exception's
    // code, or 0 for the profile calls' FALSE.
    LONG status;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The failure code a storage call printed; 0 when it succeeded.
LONG StorageStatus(const ProgramRun& run) {
    if (run.lines.size() != 1) return -1;
    if (run.lines[0].contains("result")) return 0;
    return run.lines[0]["error"]["code"].get<LONG>();
}

class FullDisk : public ::testing::TestWithParam<Row> {
   protected:
    FullDisk() { EXPECT_TRUE(NbSetApplicationDirectory(NB_TEST_APP_DIR)); }
    ~FullDisk() override { NbSetUrlCacheDirectory(nullptr); }

    Kind kind() const { return GetParam().kind; }

    // The jar lives beside the library: there the disk is the application's
    // internals folder.
    std::string DiskPath() const {
        return kind() == Kind::Jar ? m_folder / "app/internals" : m_folder / "disk";
    }
    // The complete file from before, that the failed write must not touch.
    std::string Kept() const {
        switch (kind()) {
            case Kind::Rip:
                return DiskPath() + "/track.wav";
            case Kind::Png:
                return DiskPath() + "/level0.png";
            case Kind::Ini:
                return DiskPath() + "/profile.ini";
            case Kind::WindowSettings:
                return DiskPath() + "/NbBrowser.ini";
            case Kind::Jar:
                return DiskPath() + "/NbExternal.jar";
            case Kind::Registry:
                return "";
            case Kind::Download:
                return DiskPath() + "/song.wav";
            case Kind::DownloadCache:
                return m_folder / "song.wav";
        }
        return "";
    }

    // Everything the call needs, and the earlier file, while there is room.
    void Prepare() {
        switch (kind()) {
            case Kind::Rip: {
                const auto image = cdrip::testing::MakeDiscImage(
                    m_folder.path(), "album", {{true, 150, cdrip::testing::Tones(440, 1000), 0}});
                ASSERT_TRUE(image) << "ffmpeg could not make the image";
                m_image.emplace("NIMBRA_CD_IMAGE", image->cue_path);
                std::ofstream(Kept()) << "an earlier rip";
                break;
            }
            case Kind::Png:
                audio::testing::WriteWave(m_folder / "input.wav",
                                          audio::testing::Samples(2 * 44100, 9000));
                std::ofstream(Kept()) << "an earlier picture";
                break;
            case Kind::Ini:
                std::ofstream(Kept()) << "[Profile]\nname=earlier\n";
                break;
            case Kind::WindowSettings:
                ASSERT_TRUE(
                    shell::SaveSettings(m_settings, *shell::OpenSettingsFile(ToUtf16(Kept()))));
                break;
            case Kind::Jar:
                LinkModules(DiskPath());
                ASSERT_EQ(StorageStatus(Nbrun("SetJarVal", R"(["Profile", "name", "earlier"])")),
                          0);
                break;
            case Kind::Registry:
                m_data_home.emplace("XDG_DATA_HOME", DiskPath());
                fs::create_directories(m_folder / "app/internals");
                LinkModules(m_folder / "app/internals");
                ASSERT_EQ(
                    StorageStatus(Nbrun("SetRegVal",
                                        R"([4002, "Software\\Faults", "name", "earlier", 4011])")),
                    0);
                break;
            case Kind::Download:
                NbSetUrlCacheDirectory((m_folder / "cache").c_str());
                std::ofstream(Kept()) << "an earlier download";
                break;
            case Kind::DownloadCache:
                NbSetUrlCacheDirectory(DiskPath().c_str());
                std::ofstream(Kept()) << "an earlier download";
                break;
        }
    }

    // The built modules, linked into a private internals folder, as nbrun
    // loads them from its application directory.
    static void LinkModules(const std::string& internals) {
        for (const auto& entry : fs::directory_iterator(fs::path(NB_TEST_APP_DIR) / "internals")) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with(".jar")) fs::create_symlink(entry.path(), internals + "/" + name);
        }
    }

    // The write on the full disk; its failure code.
    LONG Write() {
        switch (kind()) {
            case Kind::Rip:
                return LastStatus(RunWorker(m_shell, "EX_RipAudioCdTrack",
                                            {LONG{0}, LONG{0}, ToUtf16(Kept()), LONG{100}}));
            case Kind::Png:
                return LastStatus(
                    RunWorker(m_shell, "EX_BuildWaveforms",
                              {ToUtf16(m_folder / "input.wav"), TestArray{{ToUtf16(Kept())}}}));
            case Kind::Ini:
                return WritePrivateProfileStringW(u"Profile", u"name", u"later",
                                                  ToUtf16(Kept()).c_str());
            case Kind::WindowSettings: {
                shell::WindowSettings later = m_settings;
                later.application_name = u"Later";
                return shell::SaveSettings(later, *shell::OpenSettingsFile(ToUtf16(Kept())));
            }
            case Kind::Jar:
                return StorageStatus(Nbrun("SetJarVal", R"(["Profile", "name", "later"])"));
            case Kind::Registry:
                // More than any room the store's files may still hold (and less than
                // the longest argument a program may be given).
                return StorageStatus(Nbrun("SetRegVal", R"([4002, "Software\\Faults", "name", ")" +
                                                            std::string(120 * 1024, 'x') +
                                                            R"(", 4011])"));
            case Kind::Download:
            case Kind::DownloadCache: {
                net_testing::LoopbackServer server(
                    net_testing::Answer(200, std::string(64 * 1024, 'd')));
                return LastStatus(RunWorker(m_shell, "EX_DownloadToFile",
                                            {ToUtf16(server.Url("/song.wav")), ToUtf16(Kept())}));
            }
        }
        return -1;
    }

    // What the earlier file held, or for the registry its value.
    std::string Earlier() {
        if (kind() != Kind::Registry) return Bytes(Kept());
        const ProgramRun run = Nbrun("GetRegVal", R"([4002, "Software\\Faults", "name"])");
        return run.lines.size() == 1 ? run.lines[0].dump() : run.output;
    }

    static LONG LastStatus(const WorkerRun& run) {
        if (run.reports.empty()) return -1;
        EXPECT_EQ(run.reports.back().kind, ReportKind::Notify);
        return static_cast<LONG>(Numbers(run.reports.back()).at(0));
    }

    ProgramRun Nbrun(const std::string& function, const std::string& json_args) const {
        return RunProgram({NB_NBRUN_PROGRAM, function, json_args, "--app-dir", m_folder / "app"});
    }

    TemporaryFolder m_folder;
    ScopedVariable m_temporary{"TMPDIR", m_folder.path()};
    std::optional<ScopedVariable> m_image;
    std::optional<ScopedVariable> m_data_home;
    shell::WindowSettings m_settings;
    ShellDouble m_shell;
};

TEST_P(FullDisk, ReportsTheFailureAndKeepsTheEarlierFile) {
    fs::create_directories(m_folder / "app");
    SmallDisk disk(DiskPath(), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const std::string earlier = Earlier();
    ASSERT_TRUE(disk.FillUp());
    const std::vector<std::string> names = disk.Names();

    EXPECT_EQ(Write(), GetParam().status);
    EXPECT_EQ(Earlier(), earlier);
    EXPECT_EQ(disk.Names(), names);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullDisk,
                         ::testing::Values(Row{"rip", Kind::Rip, 3209}, Row{"png", Kind::Png, 3204},
                                           Row{"ini", Kind::Ini, 0},
                                           Row{"window_settings", Kind::WindowSettings, 0},
                                           Row{"jar", Kind::Jar, 3102},
                                           Row{"registry", Kind::Registry, 3104},
                                           Row{"download", Kind::Download, 3301},
                                           Row{"download_cache", Kind::DownloadCache, 3300}),
                         [](const ::testing::TestParamInfo<Row>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace nb::external::testing
