#include "external/storage/tests/storage_fixture.h"

#include "platform/registry/registry_key.h"

namespace nb::external::testing {

std::optional<StoredValue> ReadStored(HKEY root, const std::u16string& key,
                                      const std::u16string& name) {
    UniqueKey opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, opened.Put()) != ERROR_SUCCESS)
        return std::nullopt;
    StoredValue value;
    DWORD size = 0;
    if (RegQueryValueExW(opened.Get(), name.c_str(), nullptr, &value.type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size + 1);
    if (RegQueryValueExW(opened.Get(), name.c_str(), nullptr, &value.type, value.bytes.data(),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    return value;
}

void WriteStored(HKEY root, const std::u16string& key, const std::u16string& name,
                 const StoredValue& value) {
    UniqueKey created;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, created.Put(),
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(created.Get(), name.c_str(), 0, value.type, value.bytes.data(),
                             static_cast<DWORD>(value.bytes.size())),
              ERROR_SUCCESS);
}

StorageFixture::StorageFixture(std::vector<std::string> left_out)
    : m_application(left_out), m_data_home("XDG_DATA_HOME", m_application.Path("data")) {}

ProgramRun StorageFixture::Nbrun(const std::string& function, const std::string& json_args) const {
    return RunProgram({NB_NBRUN_PROGRAM, function, json_args, "--app-dir", AppDirectory()});
}

nlohmann::json StorageFixture::Result(const std::string& function,
                                      const std::string& json_args) const {
    const ProgramRun run = Nbrun(function, json_args);
    EXPECT_EQ(run.exit_code, 0) << function << " " << json_args << ": " << run.output << run.errors;
    if (run.lines.size() != 1 || !run.lines[0].contains("result")) {
        ADD_FAILURE() << function << " " << json_args << " printed " << run.output;
        return nullptr;
    }
    return run.lines[0]["result"];
}

}  // namespace nb::external::testing
