// A small file system of its own, for full-disk cases: a tmpfs of bytes
// mounted at path (made if missing) while it lives. Mounting needs root;
// mounted() says whether it worked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nb::external::testing {

class SmallDisk {
   public:
    SmallDisk(const std::string& path, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

    // Takes every free byte with the file "filler", so that the next write
    // needing space fails; true when the disk was found full.
    bool FillUp() const;
    // The paths of everything on the disk, relative to its top, sorted.
    std::vector<std::string> Names() const;

   private:
    std::string m_path;
    bool m_mounted = false;
};

}  // namespace nb::external::testing
