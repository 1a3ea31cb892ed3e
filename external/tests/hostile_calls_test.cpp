// Every EX_ function called through the real nbrun program the wrong way: a
// count outside its range, a wrong kind in each position, and the bad values
// its callers can send. Each call ends with its documented report, in time,
// and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "external/frame/tests/program_run.h"
#include "external/frame/tests/test_environment.h"

namespace nb::external::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How a call ends, as nbrun prints it.
struct Outcome {
    int error = 0;        // an error report's code; 0 when the call succeeds
    std::string text;     // the report's message after "Catastrophic: ", or the result as JSON
    bool worker = false;  // the result is a worker's thread id, followed by its reports
    std::vector<std::string> reports;  // JSON, one callback each
};

Outcome Fails(int code, std::string message) { return {code, std::move(message), false, {}}; }
Outcome Returns(std::string result) { return {0, std::move(result), false, {}}; }
Outcome Reports(std::vector<std::string> reports) { return {0, "", true, std::move(reports)}; }

const char* const kCount = "Bad parameters count";
const char* const kKind = "Type mismatch";

// A function's accepted arguments: one letter for each position whose kind
// is checked (s text or null, i integer, b boolean, a array, v any value),
// and a call that uses every position with a value of the right kind.
struct Signature {
    const char* function;
    unsigned min_count;
    unsigned max_count;
    const char* kinds;
    const char* widest;  // JSON array
};

// Functions that check neither count nor kind (the directories, the
// tooltip's removal, discovery, the playback commands) have rows below only.
const Signature kSignatures[] = {
    {"BTSend", 3, 4, "sssi", R"(["00:11:22:33:44:55", "in.wav", "ring.wav", 500])"},
    {"BuildWaveforms", 2, 3, "sai", R"(["in.wav", ["w0.png"], 500])"},
    {"DelJarVal", 2, 2, "ss", R"(["section", "key"])"},
    {"DelRegVal", 3, 3, "iss", R"([4002, "Software\\Hostile", "v"])"},
    {"DownloadToFile", 2, 2, "ss", R"(["http://127.0.0.1:9/x", "out.bin"])"},
    {"ExpandEnvVariable", 1, 1, "s", R"(["%HOME%"])"},
    {"FileSize", 1, 1, "s", R"(["in.wav"])"},
    {"GetDiskId", 1, 1, "i", R"([0])"},
    {"GetDrivesInfo", 0, 0, "", R"([])"},
    {"GetJarVal", 2, 2, "ss", R"(["section", "key"])"},
    {"GetKeyStatus", 1, 1, "i", R"([4151])"},
    {"GetRegVal", 3, 3, "iss", R"([4002, "Software\\Hostile", "v"])"},
    {"GetSpecialFolderPath", 1, 1, "s", R"(["Desktop"])"},
    {"GetTracksInfo", 1, 1, "i", R"([0])"},
    {"MakeMP3", 3, 4, "ssii", R"(["in.wav", "out.mp3", 128, 500])"},
    {"MakeRingtone", 3, 9, "ssiiiiiii", R"(["in.wav", "out.wav", 4011, 0, 500, 100, 0, 0, 500])"},
    {"MsgBox", 3, 3, "ssi", R"(["text", "title", 0])"},
    {"OpenFileName", 2, 4, "sabs", R"(["Open", [["All", "*"]], false, "."])"},
    {"PlayWaveFile", 1, 8, "sibiiiii", R"(["in.wav", 100, false, 0, 500, 0, 0, 500])"},
    {"RequestURL", 1, 3, "sss", R"(["http://127.0.0.1:9/", "a=1", "agent"])"},
    {"RipAudioCdTrack", 3, 4, "iisi", R"([0, 1, "track.wav", 500])"},
    {"RunExecutable", 1, 2, "sb", R"(["touch ran", true])"},
    {"SaveFileName", 3, 3, "sas", R"(["Save", [], "tone.wav"])"},
    {"SetJarVal", 3, 3, "sss", R"(["section", "key", "value"])"},
    {"SetRegVal", 5, 5, "issvi", R"([4002, "Software\\Hostile", "v", 5, 4010])"},
    {"ShowTooltip", 3, 8, "siiiisbb", R"(["tip", 10, 10, 200, 4002, "title", true, false])"},
    {"Transcode", 2, 4, "ssbi", R"(["in.wav", "out.wav", true, 500])"},
    {"UploadFiles", 2, 4, "saib", R"(["http://127.0.0.1:9/up", ["in.wav"], 500, false])"},
    {"WaveMix", 3, 4, "sssi", R"(["in.wav", "back.wav", "out.wav", 500])"},
};

// Values of every other kind, for each kind a position accepts.
std::vector<json> WrongKinds(char kind) {
    const json text = "7", integer = 7, array = json::array({7}), null = nullptr, boolean = true,
               real = 1.5;
    switch (kind) {
        case 's':
            return {integer, array, boolean, real};
        case 'i':
            return {text, array, null, boolean, real};
        case 'b':
            return {integer, text, array, null, real};
        case 'a':
            return {integer, text, null, boolean, real};
        default:
            return {};
    }
}

struct Row {
    std::string function;
    std::string args;  // JSON
    Outcome outcome;
};

// The count and kind rows a signature stands for.
std::vector<Row> RowsOf(const Signature& signature) {
    const json widest = json::parse(signature.widest);
    std::vector<Row> rows;
    const auto add = [&](const json& args, int code, const char* message) {
        rows.push_back({signature.function, args.dump(), Fails(code, message)});
    };
    if (signature.min_count > 0) {
        add(json::array(), 2100, kCount);
        if (signature.min_count > 1)
            add(json(widest.begin(), widest.begin() + signature.min_count - 1), 2100, kCount);
    }
    json too_many = widest;
    too_many.push_back(1);
    add(too_many, 2100, kCount);
    for (std::size_t position = 0; signature.kinds[position]; ++position) {
        for (const json& wrong : WrongKinds(signature.kinds[position])) {
            json args = widest;
            args[position] = wrong;
            add(args, 2101, kKind);
        }
    }
    return rows;
}

const std::string kLongText(16001, 'x');  // one character more than an expansion takes

// The values each function refuses, and the calls that must do nothing.
const std::vector<Row> kValueRows = {
    {"BTDiscover", R"([[1], null, "x"])", Reports({"[3202]"})},  // no Bluetooth here
    {"BTSend", R"(["", "in.wav", ""])", Reports({"[3205]"})},
    {"BTSend", R"(["00:11:22:33:44:55", "", ""])", Reports({"[3200]"})},
    {"BTSend", R"([null, null, null, -1])", Reports({"[3200]"})},

    {"BuildWaveforms", R"(["in.wav", []])", Fails(3100, "Empty target array")},
    {"BuildWaveforms", R"(["missing.wav", [""], -1])", Reports({"[3200]"})},

    {"DelJarVal", R"(["", "key"])", Fails(3100, "Jar section name cannot be empty")},
    {"DelJarVal", R"(["section", null])", Fails(3101, "Jar key name cannot be empty")},
    {"DelRegVal", R"([4000, "Software", "v"])", Fails(2104, "Invalid RootKey")},
    {"DelRegVal", R"([-1, "Software", "v"])", Fails(2104, "Invalid RootKey")},
    {"DelRegVal", R"([4002, "", "v"])", Fails(2104, "SubKey is empty")},

    {"DownloadToFile", R"(["", "out.bin"])", Reports({"[3300]"})},
    {"DownloadToFile", R"(["http://127.0.0.1:9/x", ""])", Reports({"[3300]"})},
    {"DownloadToFile", R"([null, null])", Reports({"[3300]"})},

    {"ExpandEnvVariable", R"([null])", Returns(R"("")")},
    {"ExpandEnvVariable", R"(["%NB_HOSTILE_UNSET%"])", Returns(R"("%NB_HOSTILE_UNSET%")")},
    {"ExpandEnvVariable", "[\"" + kLongText + "\"]",
     Fails(2105, "Input string too long (max 32k)")},

    {"FileSize", R"([""])", Fails(2105, "File not found")},
    {"FileSize", R"([null])", Fails(2105, "File not found")},
    {"FileSize", R"(["/"])", Fails(2105, "File not found")},

    {"GetApplicationDir", R"([1, [2], null])", Returns("null")},  // replaced in Check
    {"GetTempDir", R"([1, [2], null])", Returns("null")},         // replaced in Check

    // No drive here: every index is out of range, the negative ones too.
    {"GetDrivesInfo", R"([])", Returns("[]")},
    {"GetDiskId", R"([-1])", Fails(3100, "Drive not found")},
    {"GetDiskId", R"([2147483647])", Fails(3100, "Drive not found")},
    {"GetTracksInfo", R"([-2147483648])", Fails(3100, "Drive not found")},
    {"GetTracksInfo", R"([99])", Fails(3100, "Drive not found")},

    {"GetJarVal", R"(["", "key"])", Fails(3100, "Jar section name cannot be empty")},
    {"GetJarVal", R"(["section", ""])", Fails(3101, "Jar key name cannot be empty")},

    {"GetKeyStatus", R"([4150])", Fails(3100, "Invalid GetKeyStatus() parameter")},
    {"GetKeyStatus", R"([4161])", Fails(3100, "Invalid GetKeyStatus() parameter")},
    {"GetKeyStatus", R"([-4151])", Fails(3100, "Invalid GetKeyStatus() parameter")},

    {"GetRegVal", R"([4005, "Software", "v"])", Fails(2104, "Invalid RootKey")},
    {"GetRegVal", R"([4002, null, "v"])", Fails(2104, "SubKey is empty")},
    {"GetRegVal", R"([4002, "Software\\Missing", "v"])", Fails(3101, "Cannot open SubKey")},

    {"GetSpecialFolderPath", R"(["desktop"])", Fails(2105, "Invalid CSIDL; Not found!")},
    {"GetSpecialFolderPath", R"([""])", Fails(2105, "Invalid CSIDL; Not found!")},
    {"GetSpecialFolderPath", R"([null])", Fails(2105, "Invalid CSIDL; Not found!")},

    {"HideTooltip", R"([1, [2], null])", Returns("null")},

    {"MakeMP3", R"(["in.wav", "out.mp3", 160])",
     Fails(2104, "Bitrate must be set to 32, 64, 96, 128, 192 or 256 (kbps)")},
    {"MakeMP3", R"(["in.wav", "out.mp3", -128])",
     Fails(2104, "Bitrate must be set to 32, 64, 96, 128, 192 or 256 (kbps)")},
    {"MakeMP3", R"(["missing.wav", "out.mp3", 128, -1])", Reports({"[3202]"})},

    {"MakeRingtone", R"(["in.wav", "out.wav", 4009])", Fails(2104, "Unknown output format")},
    {"MakeRingtone", R"(["in.wav", "out.wav", -4011])", Fails(2104, "Unknown output format")},
    // A negative start is taken unsigned: far beyond the end of the sound.
    {"MakeRingtone", R"(["in.wav", "out.wav", 4011, -1, -1, -1, -1, -1, -1])", Reports({"[3202]"})},
    {"MakeRingtone", R"(["", "", 4010])", Reports({"[3201]"})},

    {"MsgBox", R"([null, null, -1])", Returns("1")},  // no window: the first button

    {"OpenFileName", R"(["Open", ["x"]])", Fails(2105, "Bad filter definition (2)")},
    {"OpenFileName", R"(["Open", [[]]])", Fails(2105, "Bad filter definition (4)")},
    {"OpenFileName", R"(["Open", [["All"]]])", Fails(2105, "Bad filter definition (5)")},
    {"OpenFileName", R"(["Open", [["All", 1]]])", Fails(2105, "Bad filter definition (5)")},

    {"PlayWaveFile", R"([""])", Reports({"[3200, 0, 0, 0]"})},
    {"PlayWaveFile", R"([null, -1, true, 0, -1, -1, -1, -1])", Reports({"[3200, 0, 0, 0]"})},
    {"PlayWaveFile", R"(["in.wav", 100, false, -1])", Reports({"[3203, 0, 0, 0]"})},

    {"RequestURL", R"([""])", Reports({"[3200]"})},
    {"RequestURL", R"([null])", Reports({"[3200]"})},
    {"RequestURL", R"(["ftp://127.0.0.1:9/"])", Reports({"[3205]"})},

    {"RipAudioCdTrack", R"([-1, -1, "track.wav"])", Reports({"[3200]"})},
    {"RipAudioCdTrack", R"([0, 1, ""])", Reports({"[3200]"})},

    {"RunExecutable", R"([""])", Reports({"[3203]"})},
    {"RunExecutable", R"([null, true])", Reports({"[3203]"})},

    {"SaveFileName", R"(["Save", ["x"], "a"])", Fails(2105, "Bad filter definition (2)")},

    {"SetJarVal", R"(["", "key", "value"])", Fails(3100, "Jar section name cannot be empty")},
    {"SetJarVal", R"(["section", "", "value"])", Fails(3101, "Jar key name cannot be empty")},
    {"SetRegVal", R"([4002, "Software\\Hostile", "v", 5, 4013])", Fails(2104, "Invalid ValType")},
    {"SetRegVal", R"([4002, "Software\\Hostile", "v", "5", 4010])", Fails(2101, kKind)},
    {"SetRegVal", R"([4002, "Software\\Hostile", "v", [1], 4012])", Fails(2101, kKind)},
    {"SetRegVal", R"([4999, "Software\\Hostile", "v", 5, 4010])", Fails(2104, "Invalid RootKey")},
    {"SetRegVal", R"([4002, "", "v", 5, 4010])", Fails(2104, "SubKey is empty")},

    // Off the screen, no size and an unknown icon are drawn as well as they go.
    {"ShowTooltip", R"(["tip", -5, -5, -1, 9999])", Returns("null")},

    // The playback commands never fail; a call that does not match does nothing.
    {"PauseWaveFile", R"([])", Returns("null")},
    {"PauseWaveFile", R"([1, 2])", Returns("null")},
    {"ResumeWaveFile", R"(["1"])", Returns("null")},
    {"ResumeWaveFile", R"([null])", Returns("null")},
    {"SetWaveFileVolume", R"([0, 50])", Returns("null")},
    {"SetWaveFileVolume", R"([1, -1])", Returns("null")},
    {"SetWaveFileVolume", R"([1])", Returns("null")},
    {"SetWaveFileVolume", R"([1, true])", Returns("null")},
    {"StopWaveFile", R"([0])", Returns("null")},
    {"StopWaveFile", R"([1.5])", Returns("null")},
    {"StopWaveFile", R"([[1]])", Returns("null")},

    {"Transcode", R"(["", ""])", Reports({"[3200]"})},
    {"Transcode", R"([null, null, false, -1])", Reports({"[3200]"})},
    {"Transcode", R"(["in.wav", "in.wav"])", Reports({"[3206]"})},  // the output is its input

    {"UploadFiles", R"(["http://127.0.0.1:9/", []])",
     Fails(3100, "Empty array: No files to upload")},
    {"UploadFiles", R"(["", ["in.wav"]])", Fails(3101, "Cannot parse target URL")},
    {"UploadFiles", R"(["https://127.0.0.1:9/", ["in.wav"]])",
     Fails(3101, "Incorrect scheme (only http supported)")},
    {"UploadFiles", R"(["http://127.0.0.1:9/", [1], -1])",
     Reports({R"([3202, 0, 1, "N/A", 0, 0, 0, 0, 0])"})},

    {"WaveMix", R"(["", "", ""])", Reports({"[3200]"})},
    {"WaveMix", R"(["in.wav", "missing.wav", "out.wav", -1])", Reports({"[3203]"})},
};

std::string Source(const std::string& function) {
    // The jar reader has always reported under this spelling.
    return "External::" + (function == "GetJarVal" ? std::string("GetJatVal") : function);
}

std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) files.push_back(entry.path().string());
    return files;
}

class HostileCalls : public ::testing::Test {
   protected:
    HostileCalls() {
        for (const char* folder : {"work", "home", "tmp", "data", "config", "cache"})
            fs::create_directory(m_application.Path(folder));
        // The only input there is: a canonical wave file of one second.
        const std::string made =
            "ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=1 "
            "-ac 2 -ar 44100 -c:a pcm_s16le -bitexact -map_metadata -1 " +
            m_application.Path("work/in.wav");
        EXPECT_EQ(std::system(made.c_str()), 0);
        m_before = FilesUnder(m_application.Path(""));
    }

    void Check(const Row& row) {
        SCOPED_TRACE(row.function + " " + row.args.substr(0, 100));
        const ProgramRun run = RunProgram(
            {NB_NBRUN_PROGRAM, row.function, row.args, "--app-dir", m_application.Directory()},
            std::chrono::seconds(20), m_application.Path("work"));
        ASSERT_FALSE(run.timed_out) << run.output;
        const Outcome& outcome = row.outcome;
        if (outcome.error) {
            EXPECT_EQ(run.exit_code, 1) << run.errors;
            const json expected = {{"error",
                                    {{"code", outcome.error},
                                     {"source", Source(row.function)},
                                     {"description", "Catastrophic: " + outcome.text}}}};
            EXPECT_EQ(run.lines, std::vector<json>{expected}) << run.output;
            return;
        }
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        std::vector<json> expected{json{{"result", ExpectedResult(row)}}};
        if (outcome.worker) {
            ASSERT_FALSE(run.lines.empty());
            ASSERT_TRUE(run.lines[0].contains("result")) << run.output;
            EXPECT_TRUE(run.lines[0]["result"].is_number_integer()) << run.output;
            expected[0]["result"] = run.lines[0]["result"];  // the thread id
            for (const std::string& report : outcome.reports)
                expected.push_back(json::parse(report));
        }
        EXPECT_EQ(run.lines, expected) << run.output;
    }

    // Functions whose answer is a folder of this run.
    json ExpectedResult(const Row& row) const {
        if (row.function == "GetTempDir") return m_application.Path("tmp");
        if (row.function == "GetApplicationDir") return m_application.Directory();
        return row.outcome.worker ? json() : json::parse(row.outcome.text);
    }

    // Files no call should have left. The CD layer keeps its settings in the
    // temporary folder, and a read of the registry opens (so creates) the
    // user's empty store (with its kept log and index), as a system registry
    // would already exist.
    std::vector<std::string> NewFiles() const {
        const std::string store = m_application.Path("data/nimbra/registry/HKEY_CURRENT_USER.db");
        const std::vector<std::string> expected = {m_application.Path("tmp/s2mcr.ini"), store,
                                                   store + "-wal", store + "-shm"};
        std::vector<std::string> added;
        for (const std::string& file : FilesUnder(m_application.Path("")))
            if (std::find(m_before.begin(), m_before.end(), file) == m_before.end() &&
                std::find(expected.begin(), expected.end(), file) == expected.end())
                added.push_back(file);
        return added;
    }

    PrivateApplication m_application;
    // Everything a call could write to is in the private folder, and no
    // service is reachable: discovery finds no bus, playback no sound server.
    ScopedVariable m_home{"HOME", m_application.Path("home")};
    ScopedVariable m_temp{"TMPDIR", m_application.Path("tmp")};
    ScopedVariable m_data{"XDG_DATA_HOME", m_application.Path("data")};
    ScopedVariable m_config{"XDG_CONFIG_HOME", m_application.Path("config")};
    ScopedVariable m_cache{"XDG_CACHE_HOME", m_application.Path("cache")};
    ScopedVariable m_bus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_application.Path("no-bus")};
    ScopedVariable m_pulse{"PULSE_SERVER", "unix:" + m_application.Path("no-pulse")};
    ScopedVariable m_disc{"NIMBRA_CD_IMAGE", std::nullopt};
    std::vector<std::string> m_before;
};

TEST_F(HostileCalls, EveryFunctionRefusesBadCallsAndWritesNothing) {
    std::set<std::string> covered;
    for (const Signature& signature : kSignatures)
        for (const Row& row : RowsOf(signature)) {
            covered.insert(row.function);
            Check(row);
        }
    for (const Row& row : kValueRows) {
        covered.insert(row.function);
        Check(row);
    }
    EXPECT_EQ(NewFiles(), std::vector<std::string>{});

    std::set<std::string> exported;
    std::istringstream names(NB_EXTERNAL_FUNCTIONS);
    for (std::string name; std::getline(names, name, ',');) exported.insert(name.substr(3));
    EXPECT_EQ(covered, exported);
}

}  // namespace
}  // namespace nb::external::testing
