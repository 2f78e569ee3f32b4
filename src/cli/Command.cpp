#include "Command.h"

#include "archive/Platform.h"

namespace kelvandor::cli {

CLI::Option* AbsolutePath(CLI::Option* option)
{
    return option->transform(
        [](std::string path) {
            return kelvandor::os::AbsolutePath(std::filesystem::path(path)).string();
        },
        "", "ABSOLUTE");
}

} // namespace kelvandor::cli
