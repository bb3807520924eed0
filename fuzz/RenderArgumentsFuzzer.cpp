// The renderer's command line from arbitrary words (the input split at zero bytes). The reader
// must answer with settings or a message, never crash (or throw), and accepted settings must
// be usable.
#include "FuzzCheck.h"

#include "RenderArguments.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments (1);
    for (std::size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back ((char)data[i]);
    }

    const auto parsed = ZTKR3Render::parseRenderArguments (arguments);
    if (parsed.error.empty() && parsed.settings.action == ZTKR3Render::RenderSettings::Action::render)
    {
        FUZZ_CHECK (parsed.settings.blockSize >= 1 && parsed.settings.blockSize <= ZTKR3Render::maxBlockSize);
        FUZZ_CHECK (!parsed.settings.outputPath.empty());
    }
    return 0;
}
