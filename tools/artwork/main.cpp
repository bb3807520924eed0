// Draws every bitmap of the ZT-KR3 editor: the rack faceplate, the About plate, the knob, switch
// and lamp film strips, the footer buttons and the standalone program's desktop icon.
//
// Usage: ztkr3_artwork <resources folder>   (writes plugin/*.png, common/*.png and desktop/com.quorvel.zt-kr3.png)

#include "Artwork.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

using namespace Artwork;

namespace
{
// Any failure ends the program with status 1; images written before it stay on disk and later ones
// are not attempted.
void writePng (const Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so without this a second run would add the new
    // image behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        std::exit (1);
    }
    std::cout << file.getFileName() << " " << image.getWidth() << "x" << image.getHeight() << "\n";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ztkr3_artwork <resources folder>\n";
        return 2;
    }
    // Has to exist before fonts and images are used, and lives until main returns.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is taken from the working directory; an absolute one is used as it is.
    const juce::File resources (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File fonts (QVR_ARTWORK_FONT_DIR);
    // The faces are shared by the drawing functions and must be loaded before the first of them
    // runs. The semibold one comes from the resources folder, so common must already exist there,
    // while plugin and desktop are created on demand.
    faces.bold = loadFace (fonts.getChildFile ("SourceSansPro-Bold.otf"));
    faces.semibold = loadFace (resources.getChildFile ("common/source_sans_pro.otf"));
    faces.regular = loadFace (fonts.getChildFile ("SourceSansPro-Regular.otf"));

    const auto plugin = resources.getChildFile ("plugin"), common = resources.getChildFile ("common");
    plugin.createDirectory();
    writePng (makePanel(), plugin.getChildFile ("Background.png"));
    writePng (makeAbout(), plugin.getChildFile ("About.png"));
    writePng (makeKnobStrip(), plugin.getChildFile ("Knob.png"));
    // Frame heights and order must suit makePanel: three positions in 18 by 60, two in 18 by 40,
    // each with the lever up first.
    writePng (makeSwitchStrip ({-1, 0, 1}, 60, 20.0f), plugin.getChildFile ("SwitchB.png"));
    writePng (makeSwitchStrip ({-1, 1}, 40, 13.5f), plugin.getChildFile ("SwitchA.png"));
    writePng (makeLampStrip(), plugin.getChildFile ("LED.png"));
    writePng (makeBanner(), common.getChildFile ("banner.png"));
    writePng (makeGear(), common.getChildFile ("settings.png"));
    resources.getChildFile ("desktop").createDirectory();
    writePng (makeIcon(), resources.getChildFile ("desktop/com.quorvel.zt-kr3.png"));
    return 0;
}
