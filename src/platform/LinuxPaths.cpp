// Linux: paths made absolute, the program's folder from /proc, and file
// identities from stat.

#include "Paths.h"

#include <sys/stat.h>

namespace kelvandor::os {

std::filesystem::path AbsolutePath(const std::filesystem::path& path)
{
    // An empty path stays empty instead of becoming the current folder.
    if (path.empty() || path.is_absolute())
        return path;
    std::filesystem::path result;
    // Drops only "." steps: from /a, ./b/../c gives /a/b/../c, because cutting b/.. out could
    // change the target if b is a link.
    for (const std::filesystem::path& step : std::filesystem::current_path() / path)
        if (step != ".")
            result /= step;
    return result;
}

std::filesystem::path ExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path)
{
    struct stat st {};
    // stat follows links, so a link and its target share one identity.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::optional<FileIdentity> first = IdentityOf(a);
    // Two missing paths would compare equal as empty optionals, hence the test of first.
    return first && first == IdentityOf(b);
}

} // namespace kelvandor::os
