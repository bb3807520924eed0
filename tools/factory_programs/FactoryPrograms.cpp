#include "FactoryPrograms.h"

#include "qvr_base_processor/QVRBaseProcessor.h"

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace ZTKR3Programs
{

std::vector<Program> factoryPrograms()
{
    const std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    auto& processor = dynamic_cast<QVR::BaseProcessor&> (*plugin);
    // The plug-in drops the first program change before it has played (a host's stray call while
    // loading it); this one is it.
    processor.setCurrentProgram (0);
    std::vector<Program> programs;
    for (int p = 0; p < processor.getNumPrograms(); ++p)
    {
        processor.setCurrentProgram (p);
        Program program{processor.getProgramName (p).toStdString(), {}};
        for (int i = 0; i < processor.getParameters().size(); ++i)
            program.values.push_back (processor.getRawParameterValue (i));
        programs.push_back (program);
    }
    return programs;
}

} // namespace ZTKR3Programs
