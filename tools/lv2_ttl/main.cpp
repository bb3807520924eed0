// qvr-lv2-ttl: writes the LV2 bundle's Turtle (manifest, plug-ins with their ports, presets, panel)
// from the product's own parameters and programs.
//
//   qvr-lv2-ttl --uri URI --binary FILE --maker NAME --homepage URL --email ADDRESS --version X.Y.Z
//               [--class CURIE]... [--unit PARAMETER=CURIE]... BUNDLE_FOLDER

#include "qvr_lv2/QVRLv2Description.h"

#include <iostream>

int main (int argc, char* argv[])
{
    QVR::Lv2::BundleInfo info;
    std::string folder, version;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::runtime_error (option + " needs a value");
            return argv[++i];
        };
        try
        {
            if (option == "--uri")
                info.uri = value();
            else if (option == "--binary")
                info.binary = value();
            else if (option == "--maker")
                info.maker = value();
            else if (option == "--homepage")
                info.homepage = value();
            else if (option == "--email")
                info.email = value();
            else if (option == "--version")
                version = value();
            else if (option == "--class")
                info.classes.push_back (value());
            else if (option == "--unit")
            {
                const auto assignment = value();
                const auto equals = assignment.find ('=');
                if (equals == std::string::npos)
                    throw std::runtime_error ("--unit takes PARAMETER=UNIT");
                info.units[assignment.substr (0, equals)] = assignment.substr (equals + 1);
            }
            else if (folder.empty() && option.rfind ("--", 0) != 0)
                folder = option;
            else
                throw std::runtime_error ("unexpected argument " + option);
        }
        catch (const std::exception& e)
        {
            std::cerr << "qvr-lv2-ttl: " << e.what() << "\n";
            return 2;
        }
    }
    if (folder.empty() || info.uri.empty() || info.binary.empty())
    {
        std::cerr << "usage: qvr-lv2-ttl --uri URI --binary FILE [...] BUNDLE_FOLDER\n";
        return 2;
    }

    // LV2 has no major version beside the URI: the minor number, even for a release, counts both.
    const auto parts = juce::StringArray::fromTokens (version, ".", "");
    info.minorVersion = parts.size() > 1 ? 2 * (100 * parts[0].getIntValue() + parts[1].getIntValue()) : 0;
    info.microVersion = parts.size() > 2 ? parts[2].getIntValue() : 0;

    auto processor = QVR::Lv2::createProcessor();
    if (processor == nullptr)
    {
        std::cerr << "qvr-lv2-ttl: the product makes no processor\n";
        return 1;
    }
    try
    {
        QVR::Lv2::writeBundle (folder, info, *processor);
    }
    catch (const std::exception& e)
    {
        std::cerr << "qvr-lv2-ttl: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
