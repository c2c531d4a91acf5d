// The main of a fuzz target built without libFuzzer: each input of the corpus folders (or files)
// given is run once, as libFuzzer runs a corpus before it fuzzes, so that ctest holds every
// target to the inputs checked in beside it, with any compiler. A check that fails aborts, as
// under libFuzzer; an input that cannot be read, or a folder without inputs, fails the run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined by a target that prepares something once; libFuzzer calls it before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS...\n", argv[0]);
        return 2;
    }
    // Every input is read before the target prepares itself, which may change the working
    // folder.
    std::vector<std::pair<std::string, std::string>> inputs; // path and bytes
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> paths;
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    paths.push_back(entry.path());
            std::sort(paths.begin(), paths.end());
            if (paths.empty()) {
                std::fprintf(stderr, "no inputs in %s\n", argv[i]);
                return 1;
            }
        } else {
            paths.push_back(argv[i]);
        }
        for (const fs::path& path : paths) {
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 1;
            }
            inputs.emplace_back(path.string(), std::string(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>()));
        }
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& [path, bytes] : inputs) {
        std::fprintf(stderr, "Running: %s\n", path.c_str());
        // In storage of exactly its size, so that AddressSanitizer sees a read past its end.
        const auto data = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::fprintf(stderr, "Replayed %zu inputs\n", inputs.size());
    return 0;
}
