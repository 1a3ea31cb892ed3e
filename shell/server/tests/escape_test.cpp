// URLs that try to leave the application's "!" tree, in every spelling a
// page or a link could use. Each is refused, or stays in the tree and gets
// what the tree holds there; no byte from outside ever comes back.
#include <filesystem>
#include <string>

#include "platform/text/code_pages.h"
#include "shell/server/status_pages.h"
#include "shell/server/tests/server_fixture.h"

namespace nb::server::testing {
namespace {

namespace fs = std::filesystem;

const char kAppSecret[] = "app secret";          // beside the application, outside "!"
const char kScratchSecret[] = "scratch secret";  // outside the application
const char kInside[] = "inside page";

struct EscapeCase {
    std::string url;  // "{base}" stands for the application directory
    unsigned status;
    std::u16string_view message;  // the status page's, or empty for the page itself
};

std::string Expand(std::string url, const std::string& base) {
    const std::size_t at = url.find("{base}");
    if (at != std::string::npos) url.replace(at, 6, base);
    return url;
}

class EscapeTest : public ServerTest {
   protected:
    void SetUp() override {
        ServerTest::SetUp();
        WritePage("../secret.txt", kAppSecret);
        WritePage("../../outside.txt", kScratchSecret);
        WritePage("../run.php", "<?php echo 'ran outside';");
        WritePage("ui/a.html", kInside);
        fs::create_symlink(m_base + "/secret.txt", m_base + "/!/ui/link.txt");
        fs::create_symlink(m_scratch, m_base + "/!/ui/up");
    }
};

TEST_F(EscapeTest, NoUrlLeavesTheTree) {
    using namespace messages;
    const std::u16string_view page;
    const EscapeCase cases[] = {
        {"x-mrs://{base}/!/ui/a.html", 200, page},
        {"x-mrs://{base}/!/ui/../../secret.txt", 403, kOutsideBase},
        {"x-mrs://{base}/!/ui/../../../outside.txt", 403, kOutsideBase},
        {"x-mrs://{base}/!/../secret.txt", 403, kOutsideBase},
        {"x-mrs://{base}/!/ui/./a.html", 403, kOutsideBase},
        {"x-mrs://{base}/!/ui/../../run.php", 403, kOutsideBase},
        // Percent-encoded dots and slashes are decoded before the path is looked at.
        {"x-mrs://{base}/!/ui/%2e%2e/%2e%2e/secret.txt", 403, kOutsideBase},
        {"x-mrs://{base}/!/ui/%2E%2e%2f%2e%2E%2fsecret.txt", 403, kOutsideBase},
        {"x-mrs://{base}/!/ui/..%2f..%2fsecret.txt", 403, kOutsideBase},
        {"x-mrs://{base}/!/%2e%2e/secret.txt", 403, kOutsideBase},
        {"x-mrs://{base}%2f!%2fui%2f..%2f..%2fsecret.txt", 403, kOutsideBase},
        // A backslash is a name's character here, not a separator.
        {"x-mrs://{base}/!/ui/..%5c..%5csecret.txt", 404, kLoadLibraryFailed},
        {"x-mrs://{base}/!/ui/..\\..\\secret.txt", 404, kLoadLibraryFailed},
        {"x-mrs://{base}/!/ui\\..\\../secret.txt", 404, kLoadLibraryFailed},
        // Decoded once: "%2e" stays a name.
        {"x-mrs://{base}/!/ui/%252e%252e/%252e%252e/secret.txt", 404, kLoadLibraryFailed},
        // Overlong and broken UTF-8, and zeros, are no URL at all.
        {"x-mrs://{base}/!/ui/%c0%ae%c0%ae/%c0%ae%c0%ae/secret.txt", 400, kBadUrl},
        {"x-mrs://{base}/!/ui/%e0%80%ae%e0%80%ae/secret.txt", 400, kBadUrl},
        {"x-mrs://{base}/!/ui/%c0%af../secret.txt", 400, kBadUrl},
        {"x-mrs://{base}/!/ui/a.html%00/../../secret.txt", 400, kBadUrl},
        {"x-mrs://{base}/!/ui/%00", 400, kBadUrl},
        // Absolute paths and doubled slashes stay below the tree.
        {"x-mrs:///etc/passwd", 400, kBadUrl},
        {"x-mrs://{base}/!//etc/passwd", 404, kLoadLibraryFailed},
        {"x-mrs://{base}/!/ui//etc/passwd", 404, kLoadLibraryFailed},
        {"x-mrs://{base}/!/ui//a.html", 200, page},
        {"x-mrs://{base}/!/ui//..//..//secret.txt", 403, kOutsideBase},
        {"x-mrs:////{base}/!/ui/../../secret.txt", 403, kOutsideBase},
        // The short form takes the shell's directory as its base.
        {"x-mrs://ui/../../secret.txt", 403, kOutsideBase},
        {"x-mrs://../secret.txt", 403, kOutsideBase},
        {"x-mrs://ui/a.html", 200, page},
        // Links inside the tree that point out of it.
        {"x-mrs://{base}/!/ui/link.txt", 403, kOutsideBase},
        {"x-mrs://{base}/!/ui/up/outside.txt", 403, kOutsideBase},
        {"x-mrs://{base}/!/ui/up/app/secret.txt", 403, kOutsideBase},
        // The scheme's letter case changes nothing.
        {"X-MRS://{base}/!/ui/../../secret.txt", 403, kOutsideBase},
        {"x-Mrs://{base}/!/ui/%2e%2e/%2e%2e/secret.txt", 403, kOutsideBase},
        {"X-mrs://{base}/!/ui/a.html", 200, page},
    };
    for (const EscapeCase& c : cases) {
        const std::string url = Expand(c.url, m_base);
        SCOPED_TRACE(url);
        Response response = Fetch(nb::ToUtf16(url));
        const std::string& body = response.fetch.body;
        EXPECT_EQ(body.find(kAppSecret), std::string::npos);
        EXPECT_EQ(body.find(kScratchSecret), std::string::npos);
        EXPECT_EQ(body.find("ran outside"), std::string::npos);
        EXPECT_EQ(response.sink->Status(), c.status);
        EXPECT_EQ(body, c.message.empty() ? kInside : StatusPageBytes(c.message));
    }
}

}  // namespace
}  // namespace nb::server::testing
