// Every worker function stopped at every stage of its life: at once after
// the start, in the middle of its work, and after it has finished. The stop
// ends it with its stop code within two seconds, frees its slot and leaves
// no partial output; once finished, a stop changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "external/audio/tests/audio_test_support.h"
#include "external/audio/tests/private_pulse_server.h"
#include "external/bluetooth/tests/bluez_mock.h"
#include "external/bluetooth/tests/fake_phone.h"
#include "external/bluetooth/tests/push_test_support.h"
#include "external/frame/tests/test_environment.h"
#include "external/net/tests/loopback_server.h"
#include "platform/cdrip/tests/disc_image.h"
#include "platform/text/code_pages.h"
#include "platform/urlcache/url_cache.h"

namespace nb::external::testing {
namespace {

namespace fs = std::filesystem;
using audio::testing::RunTool;
using audio::testing::StartWorker;
using net_testing::Exchange;
using net_testing::LoopbackServer;

constexpr auto kStopWithin = std::chrono::milliseconds(2000);
constexpr LONG kIntervalMs = 100;
constexpr LONG kWaveFormat = 4011;

// Where a worker's setting lives: its outputs (and nothing it may leave
// behind) in work, stand-ins and disc images in scratch.
struct Folders {
    std::string work;
    std::string scratch;
};

// Sounds ffmpeg makes once for the whole program: one long enough that
// every audio worker is still busy when the stop comes, one that is over at
// once, and one that plays for some seconds.
struct Sounds {
    TemporaryFolder folder;
    std::string long_wave = Make("long.wav", 600);
    std::string short_wave = Make("short.wav", 0.5);
    std::string playing_wave = Make("playing.wav", 8);

    std::string Make(const std::string& name, double seconds) const {
        const std::string path = folder / name;
        const std::string tone = "0.5*sin(2*PI*440*t)";
        EXPECT_TRUE(RunTool("ffmpeg -v error -y -f lavfi -i 'aevalsrc=" + tone + "|" + tone +
                            ":s=44100:d=" + std::to_string(seconds) +
                            "' -c:a pcm_s16le -bitexact -f wav '" + path + "'"));
        return path;
    }
};
const Sounds& TheSounds() {
    static const Sounds sounds;
    return sounds;
}

bool HasCallback(const ShellDouble& shell, DWORD thread) {
    for (const Report& report : shell.ReportsOf(thread))
        if (report.kind == ReportKind::Callback) return true;
    return false;
}

// One worker function in its setting: the stand-ins it talks to, a call
// whose work lasts, and a call that is soon over.
class Subject {
   public:
    explicit Subject(Folders folders) : m_folders(std::move(folders)) {}
    virtual ~Subject() = default;
    virtual DWORD Start(ShellDouble& shell, bool lasting) = 0;
    // Whether the lasting call is at its work: by default once its first
    // progress callback came.
    virtual bool Working(ShellDouble& shell, DWORD thread) { return HasCallback(shell, thread); }

   protected:
    std::string Work(const std::string& name) const { return m_folders.work + "/" + name; }
    std::string Scratch(const std::string& name) const { return m_folders.scratch + "/" + name; }
    static const Sounds& sounds() { return TheSounds(); }
    std::u16string Input(bool lasting) const {
        return ToUtf16(lasting ? sounds().long_wave : sounds().short_wave);
    }

   private:
    Folders m_folders;
};

// An audio worker reading one of the sounds.
class AudioSubject final : public Subject {
   public:
    using Arguments = std::function<std::vector<TestValue>(const AudioSubject&, bool lasting)>;
    AudioSubject(Folders folders, const char* function, Arguments arguments)
        : Subject(std::move(folders)), m_function(function), m_arguments(std::move(arguments)) {}

    DWORD Start(ShellDouble& shell, bool lasting) override {
        const std::vector<TestValue> arguments = m_arguments(*this, lasting);
        const CallOutcome outcome =
            shell.Call(LoadExport(m_function), std::span<const TestValue>(arguments), u"onWork");
        EXPECT_EQ(outcome.hr, S_OK) << ToUtf8(outcome.description);
        return outcome.result.type == VT_I4 ? static_cast<DWORD>(outcome.result.number) : 0;
    }
    std::u16string InputOf(bool lasting) const { return Input(lasting); }
    std::u16string Output(const std::string& name) const { return ToUtf16(Work(name)); }

   private:
    const char* m_function;
    Arguments m_arguments;
};

// The worker plays on a private sound server's null sink, in real time.
class PlaybackSubject final : public Subject {
   public:
    using Subject::Subject;
    DWORD Start(ShellDouble& shell, bool lasting) override {
        EXPECT_TRUE(m_server.ready());
        const std::string& sound = lasting ? sounds().playing_wave : sounds().short_wave;
        return StartWorker(
            shell, "EX_PlayWaveFile",
            {ToUtf16(sound), LONG{100}, false, LONG{0}, LONG{0}, LONG{0}, LONG{0}, kIntervalMs});
    }

   private:
    audio::testing::PrivatePulseServer m_server;
};

// Network workers against a loopback server: one that sends (or reads)
// slowly, or one that answers at once.
class NetSubject final : public Subject {
   public:
    using Call =
        std::function<DWORD(const NetSubject&, ShellDouble&, const std::string& url, bool lasting)>;
    NetSubject(Folders folders, Call call) : Subject(std::move(folders)), m_call(std::move(call)) {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            m_no_proxy.push_back(std::make_unique<ScopedVariable>(name, std::nullopt));
        NbSetUrlCacheDirectory(Work("cache").c_str());
    }
    ~NetSubject() override { NbSetUrlCacheDirectory(nullptr); }

    DWORD Start(ShellDouble& shell, bool lasting) override {
        m_server = std::make_unique<LoopbackServer>(lasting ? Slow : Quick);
        return m_call(*this, shell, m_server->Url("/item"), lasting);
    }
    // Network workers report no progress of their own (an upload does):
    // at work once the server has the request.
    bool Working(ShellDouble& shell, DWORD thread) override {
        return HasCallback(shell, thread) || !m_server->Requests().empty();
    }
    std::u16string Destination() const { return ToUtf16(Work("song.wav")); }
    std::string Upload(bool lasting) const {
        const std::string path = Scratch("upload.bin");
        std::ofstream(path) << std::string(lasting ? 16u << 20 : 100u, 'u');
        return path;
    }

   private:
    // Reads a body at 3 MB a second, then sends its answer a little at a time.
    static void Slow(Exchange& exchange) {
        exchange.ReadBodySlowly(30000, std::chrono::milliseconds(10));
        if (!exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")) return;
        while (exchange.Send(std::string(100, 'x')))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    static void Quick(Exchange& exchange) {
        exchange.ReadBody();
        exchange.Send(net_testing::HttpAnswer(200, "a short answer"));
    }

    Call m_call;
    std::vector<std::unique_ptr<ScopedVariable>> m_no_proxy;
    std::unique_ptr<LoopbackServer> m_server;
};

// An object pushed over TCP to the fake phone: two megabytes in packets of
// a kilobyte, or a few bytes.
class SendSubject final : public Subject {
   public:
    using Subject::Subject;
    DWORD Start(ShellDouble& shell, bool lasting) override {
        bluetooth::testing::PhoneBehaviour behaviour;
        if (lasting) behaviour = {.packet_bytes = 1024, .cut_answers = true};
        m_phone = std::make_unique<bluetooth::testing::PhoneListener>(behaviour);
        const std::string object = Scratch("object");
        bluetooth::testing::WriteFile(object,
                                      bluetooth::testing::RandomBytes(lasting ? 2'000'000 : 10, 1));
        return StartWorker(shell, "EX_BTSend",
                           {ToUtf16(m_phone->Target()), ToUtf16(object), u"a", kIntervalMs});
    }

   private:
    std::unique_ptr<bluetooth::testing::PhoneListener> m_phone;
};

// A discovery on the bluez stand-in: at work once it reported a device;
// soon over when the adapter's inquiry ends.
class DiscoverSubject final : public Subject {
   public:
    explicit DiscoverSubject(Folders folders) : Subject(std::move(folders)) {
        EXPECT_TRUE(m_bus.ready() && m_bluez.ready());
        m_bluez.AddAdapter("hci0");
    }
    DWORD Start(ShellDouble& shell, bool lasting) override {
        const DWORD thread = StartWorker(shell, "EX_BTDiscover", {});
        if (!lasting) {
            EXPECT_TRUE(shell.PumpUntil([&] { return m_bluez.Discovering("hci0"); }, 10000));
            m_bluez.StopDiscovery("hci0");
        }
        return thread;
    }
    bool Working(ShellDouble& shell, DWORD thread) override {
        if (!m_device_added && m_bluez.Discovering("hci0")) {
            m_bluez.AddDevice("hci0", "AA:BB:CC:DD:EE:01", "Phone");
            m_device_added = true;
        }
        return HasCallback(shell, thread);
    }

   private:
    bluetooth::testing::PrivateSystemBus m_bus;
    bluetooth::testing::BluezMock m_bluez{m_bus};
    bool m_device_added = false;
};

// A program waited for: one that sleeps (at work once it has started), or
// one that is over at once.
class ProgramSubject final : public Subject {
   public:
    using Subject::Subject;
    DWORD Start(ShellDouble& shell, bool lasting) override {
        const std::u16string command =
            lasting ? ToUtf16("sh -c \"echo > " + Scratch("started") + "; sleep 30\"") : u"true";
        return StartWorker(shell, "EX_RunExecutable", {command, true});
    }
    bool Working(ShellDouble&, DWORD) override { return fs::exists(Scratch("started")); }
};

// A rip from a disc image standing as the first drive: twenty minutes of
// silence, or two seconds of tones.
class RipSubject final : public Subject {
   public:
    using Subject::Subject;
    DWORD Start(ShellDouble& shell, bool lasting) override {
        const cdrip::testing::TrackSpec track =
            lasting ? cdrip::testing::TrackSpec{true, 75 * 60 * 20, "", 0}
                    : cdrip::testing::TrackSpec{true, 150, cdrip::testing::Tones(440, 1000), 0};
        const auto image = cdrip::testing::MakeDiscImage(Scratch(""), "album", {track});
        EXPECT_TRUE(image) << "ffmpeg could not make the image";
        m_image.emplace("NIMBRA_CD_IMAGE", image ? image->cue_path : "");
        return StartWorker(shell, "EX_RipAudioCdTrack",
                           {LONG{0}, LONG{0}, ToUtf16(Work("track.wav")), kIntervalMs});
    }

   private:
    std::optional<ScopedVariable> m_image;
};

struct Row {
    const char* name;
    std::function<std::unique_ptr<Subject>(const Folders&)> make;
    LONG stop_code;
    LONG completion_code;
};

template <typename Type>
std::function<std::unique_ptr<Subject>(const Folders&)> Made() {
    return [](const Folders& folders) { return std::make_unique<Type>(folders); };
}

std::function<std::unique_ptr<Subject>(const Folders&)> Audio(const char* function,
                                                              AudioSubject::Arguments arguments) {
    return [=](const Folders& folders) {
        return std::make_unique<AudioSubject>(folders, function, arguments);
    };
}

std::function<std::unique_ptr<Subject>(const Folders&)> Net(NetSubject::Call call) {
    return [=](const Folders& folders) { return std::make_unique<NetSubject>(folders, call); };
}

const Row kRows[] = {
    {"UploadFiles",
     Net([](const NetSubject& net, ShellDouble& shell, const std::string& url, bool lasting) {
         return StartWorker(shell, "EX_UploadFiles",
                            {ToUtf16(url), TestArray{{ToUtf16(net.Upload(lasting))}}, kIntervalMs});
     }),
     3300, 3303},
    {"RequestURL", Net([](const NetSubject&, ShellDouble& shell, const std::string& url, bool) {
         return StartWorker(shell, "EX_RequestURL", {ToUtf16(url)});
     }),
     3300, 3303},
    {"DownloadToFile",
     Net([](const NetSubject& net, ShellDouble& shell, const std::string& url, bool) {
         return StartWorker(shell, "EX_DownloadToFile", {ToUtf16(url), net.Destination()});
     }),
     3300, 3302},
    {"BTSend", Made<SendSubject>(), 3301, 3302},
    {"BTDiscover", Made<DiscoverSubject>(), 3301, 3302},
    {"Transcode",
     Audio("EX_Transcode",
           [](const AudioSubject& audio, bool lasting) -> std::vector<TestValue> {
               return {audio.InputOf(lasting), audio.Output("out.wav"), false, kIntervalMs};
           }),
     3300, 3303},
    {"PlayWaveFile", Made<PlaybackSubject>(), 3303, 3303},
    {"MakeRingtone",
     Audio("EX_MakeRingtone",
           [](const AudioSubject& audio, bool lasting) -> std::vector<TestValue> {
               return {audio.InputOf(lasting),
                       audio.Output("ring.wav"),
                       kWaveFormat,
                       LONG{0},
                       LONG{0},
                       LONG{100},
                       LONG{0},
                       LONG{0},
                       kIntervalMs};
           }),
     3300, 3303},
    {"WaveMix",
     Audio("EX_WaveMix",
           [](const AudioSubject& audio, bool lasting) -> std::vector<TestValue> {
               return {audio.InputOf(lasting), audio.InputOf(false), audio.Output("mix.wav"),
                       kIntervalMs};
           }),
     3300, 3302},
    {"MakeMP3",
     Audio("EX_MakeMP3",
           [](const AudioSubject& audio, bool lasting) -> std::vector<TestValue> {
               return {audio.InputOf(lasting), audio.Output("out.mp3"), LONG{128}, kIntervalMs};
           }),
     3300, 3302},
    {"BuildWaveforms",
     Audio(
         "EX_BuildWaveforms",
         [](const AudioSubject& audio, bool lasting) -> std::vector<TestValue> {
             return {audio.InputOf(lasting), TestArray{{audio.Output("level0.png")}}, kIntervalMs};
         }),
     3300, 3303},
    {"RunExecutable", Made<ProgramSubject>(), 3300, 3303},
    {"RipAudioCdTrack", Made<RipSubject>(), 3300, 3302},
};

enum class Stage { AtOnce, During, Finished };

struct Case {
    Row row;
    Stage stage;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.row.name; }

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Row& row : kRows)
        for (Stage stage : {Stage::AtOnce, Stage::During, Stage::Finished})
            cases.push_back({row, stage});
    return cases;
}

// Every name under the folder, its subfolders' included.
std::set<std::string> NamesUnder(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

LONGLONG FirstNumber(const Report& report) {
    return report.arguments.empty() ? -1 : report.arguments[0].number;
}

class WorkerStop : public ::testing::TestWithParam<Case> {
   protected:
    static void SetUpTestSuite() { TheSounds(); }

    WorkerStop() {
        fs::create_directories(m_folders.work + "/cache");
        fs::create_directories(m_folders.scratch);
        m_subject = GetParam().row.make(m_folders);
    }

    // Sends the stop, and waits up to two seconds for the worker to end.
    bool StopAndWait(DWORD thread) {
        m_shell.SendCommand(thread, NB_COMMAND_STOP);
        const bool in_time =
            m_shell.PumpUntil([&] { return m_shell.HasFinished(thread); }, kStopWithin.count());
        if (!in_time) m_shell.WaitUntilFinished(thread);
        return in_time;
    }

    TemporaryFolder m_folder;
    Folders m_folders{m_folder / "work", m_folder / "scratch"};
    ScopedVariable m_temporary{"TMPDIR", m_folders.scratch};
    std::unique_ptr<Subject> m_subject;
    ShellDouble m_shell;
};

TEST_P(WorkerStop, EndsWithItsCodeInTimeAndLeavesNothing) {
    const Row& row = GetParam().row;
    const Stage stage = GetParam().stage;
    const std::set<std::string> before = NamesUnder(m_folders.work);
    const DWORD thread = m_subject->Start(m_shell, stage != Stage::Finished);
    ASSERT_NE(thread, 0u);

    if (stage == Stage::Finished) {
        ASSERT_TRUE(m_shell.WaitUntilFinished(thread, 60000));
        const std::vector<Report> reports = m_shell.ReportsOf(thread);
        const std::set<std::string> written = NamesUnder(m_folders.work);
        EXPECT_TRUE(StopAndWait(thread));
        m_shell.PumpFor(300);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(FirstNumber(reports.back()), row.completion_code);
        EXPECT_EQ(m_shell.ReportsOf(thread).size(), reports.size());
        EXPECT_EQ(NamesUnder(m_folders.work), written);
    } else {
        if (stage == Stage::During) {
            ASSERT_TRUE(
                m_shell.PumpUntil([&] { return m_subject->Working(m_shell, thread); }, 20000));
            ASSERT_FALSE(m_shell.HasFinished(thread)) << "the work was over before the stop";
        }
        EXPECT_TRUE(StopAndWait(thread)) << "no end within 2 s of the stop";
        const std::vector<Report> reports = m_shell.ReportsOf(thread);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().kind, ReportKind::Notify);
        EXPECT_EQ(FirstNumber(reports.back()), row.stop_code);
        EXPECT_EQ(NamesUnder(m_folders.work), before);
    }
    ASSERT_TRUE(m_shell.HasFinished(thread));
    EXPECT_EQ(m_shell.ExitCodeOf(thread), NB_WORKER_EXIT_NORMAL);
    EXPECT_EQ(m_shell.RegisteredWorkers(), 0);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& param_info) {
    static const char* const kStages[] = {"at_once", "during", "after_finishing"};
    return std::string(param_info.param.row.name) + "_" +
           kStages[static_cast<int>(param_info.param.stage)];
}

INSTANTIATE_TEST_SUITE_P(Functions, WorkerStop, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace nb::external::testing
