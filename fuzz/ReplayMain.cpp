// The plain build of a fuzz harness: feeds every file named on the command line (directories
// are walked) to the harness once, so kept crash inputs and seeds run in the ordinary tests.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

int main (int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);

    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path path (argv[i]);
        if (fs::is_directory (path))
        {
            for (const auto& entry : fs::recursive_directory_iterator (path))
                if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                    files.push_back (entry.path());
        }
        else if (fs::exists (path))
            files.push_back (path);
    }

    for (const auto& file : files)
    {
        std::ifstream stream (file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>()};
        std::fprintf (stderr, "replaying %s (%zu bytes)\n", file.string().c_str(), bytes.size());
        LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    }
    std::fprintf (stderr, "%zu inputs replayed\n", files.size());
    return 0;
}
