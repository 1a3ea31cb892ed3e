#include "shell/settings/settings_store.h"

#include <glib.h>

#include <optional>

#include "platform/glib/owned.h"
#include "platform/profile/ini_document.h"
#include "platform/profile/profile.h"
#include "platform/text/code_pages.h"

namespace nb::shell {
namespace {

// One section of an INI file. Each write (or each batch of writes) reads the
// file again, edits the keys and replaces the file through the profile
// writer, so a crash never leaves half a file, other sections and lines
// survive untouched, and what a killed save staged is cleared by the next.
class IniSettingsStore final : public SettingsStore {
   public:
    explicit IniSettingsStore(std::u16string path) : m_path(std::move(path)) {
        m_document = Load();
    }

    std::u16string ReadText(std::u16string_view key, std::u16string_view fallback) override {
        return m_document.Get(kSettingsSection, key).value_or(std::u16string(fallback));
    }

    std::uint32_t ReadNumber(std::u16string_view key, std::uint32_t fallback) override {
        const std::optional<std::u16string> text = m_document.Get(kSettingsSection, key);
        if (!text) return fallback;
        return NumberFromText(*text);
    }

    bool WriteText(std::u16string_view key, std::u16string_view value) override {
        if (m_batch) {
            return m_batch->Set(kSettingsSection, key, value) != IniDocument::EditResult::kRejected;
        }
        return Store(
            [&](IniDocument& document) { return document.Set(kSettingsSection, key, value); });
    }

    void BeginBatch() override { m_batch = Load(); }

    bool EndBatch() override {
        if (!m_batch) return true;
        IniDocument batch = std::move(*m_batch);
        m_batch.reset();
        return Store([&](IniDocument& document) {
            document = std::move(batch);
            return IniDocument::EditResult::kChanged;
        });
    }

   private:
    // The file's text edited and written back; the store reads the result.
    bool Store(const ProfileEdit& edit) {
        std::optional<IniDocument> stored;
        const bool written = EditProfileFile(m_path.c_str(), [&](IniDocument& document) {
            const IniDocument::EditResult result = edit(document);
            stored = document;
            return result;
        });
        if (written) m_document = std::move(*stored);
        return written;
    }

    IniDocument Load() const {
        glib::Text contents;
        gsize length = 0;
        if (!g_file_get_contents(ToUtf8(m_path).c_str(), glib::Out(contents), &length, nullptr))
            return IniDocument::Parse("");
        return IniDocument::Parse(std::string_view(contents.get(), length));
    }

    std::u16string m_path;
    IniDocument m_document = IniDocument::Parse("");
    std::optional<IniDocument> m_batch;  // the edits of a batch not yet stored
};

}  // namespace

std::unique_ptr<SettingsStore> OpenSettingsFile(const std::u16string& path) {
    if (path.empty()) return nullptr;
    return std::make_unique<IniSettingsStore>(path);
}

std::u16string DefaultSettingsFile(const std::u16string& program_path) {
    const std::size_t slash = program_path.rfind(u'/');
    const std::size_t dot = program_path.rfind(u'.');
    const bool has_extension =
        dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
    return (has_extension ? program_path.substr(0, dot) : program_path) + u".ini";
}

}  // namespace nb::shell
