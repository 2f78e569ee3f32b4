// Writes the 1024 x 1024 run-length sprites of the drawing benchmark into a
// folder, for the page's timing script to draw the same bytes in
// WebAssembly:
//   kelvandor_bench_sprites FOLDER
//     -> FOLDER/runlength-opaque-1024.ypf, FOLDER/runlength-mixed-1024.ypf

#include "SpriteFixtures.h"

#include "archive/FileWriter.h"

#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: kelvandor_bench_sprites FOLDER\n";
        return 2;
    }
    try {
        using namespace kelvandor;
        const std::filesystem::path folder = argv[1];
        WriteNamedFile(folder / "runlength-opaque-1024.ypf", writers::YpfBytes(bench::RunLengthOpaque1024()));
        WriteNamedFile(folder / "runlength-mixed-1024.ypf", writers::YpfBytes(bench::RunLengthMixedAlpha1024()));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
