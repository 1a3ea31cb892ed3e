#include "external/frame/tests/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/kernel/unique_fd.h"

namespace nb::external::testing {

SmallDisk::SmallDisk(const std::string& path, std::size_t bytes) : m_path(path) {
    std::filesystem::create_directory(path);
    const std::string size = "size=" + std::to_string(bytes);
    m_mounted = mount("nbtest", path.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
}

bool SmallDisk::FillUp() const {
    const nb::UniqueFd fd(
        ::open((m_path + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) return false;
    // Whole pages first, then single bytes into the last partial page.
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{1}}) {
        const std::string bytes(piece, 'f');
        while (::write(fd.Get(), bytes.data(), bytes.size()) > 0) {
        }
        if (errno != ENOSPC) return false;
    }
    return true;
}

std::vector<std::string> SmallDisk::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path))
        names.push_back(std::filesystem::relative(entry.path(), m_path).string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace nb::external::testing
