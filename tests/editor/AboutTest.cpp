// The About overlay's version line, the information text and the manual.
#include "EditorTestSupport.h"

#include "CommonBinaryData.h"

namespace
{
using EditorTest::EditorFixture;

using AboutTest = EditorFixture;

// Text, position and size are written out as literals, so a new build number has to be changed
// here and in InformationTextTest below, which spells out the same version.
TEST_F (AboutTest, VersionLineSitsBlackInTheTopRightCorner)
{
    auto& e = openEditor();
    const auto& label = e.getAbout().versionLabel;
    EXPECT_EQ (label.getText(), "VERSION 3.0.0 BUILD 336");
    EXPECT_EQ (label.getX(), 1140);
    EXPECT_EQ (label.getY(), 15);
    EXPECT_EQ (label.getHeight(), 14);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ (e.getAbout().getName(), "About");
    EXPECT_TRUE (e.getAbout().isOpaque());

    // The width is the line's width in the embedded face at 16 pixels, so the 14-pixel text fits.
    int size = 0;
    // getNamedResource stores the byte count in size. The ASSERT below ends the test before a null
    // pointer could reach createSystemTypefaceFor.
    const auto* font = CommonBinaryData::getNamedResource ("source_sans_pro_otf", size);
    ASSERT_NE (font, nullptr);
    juce::Font face (juce::Typeface::createSystemTypefaceFor (font, (size_t)size));
    // ceil rounds a fractional text width up to whole pixels, so 139.2 would become 140 and the
    // last glyph is not cut short.
    EXPECT_EQ (label.getWidth(), (int)std::ceil (face.withHeight (16.0f).getStringWidthFloat (label.getText())));
    EXPECT_LT (face.withHeight (14.0f).getStringWidthFloat (label.getText()), (float)label.getWidth());
    EXPECT_EQ (label.getFont().getTypefaceName(), face.getTypefaceName());
}

TEST_F (AboutTest, PictureLeavesTheVersionCornerLight)
{
    auto& e = openEditor();
    e.getAbout().toFront (false);
    const auto shot = e.getAbout().createComponentSnapshot (e.getAbout().getLocalBounds(), true, 1.0f);
    // Black text on the picture: the corner around the line is light, the text itself dark.
    int dark = 0, light = 0;
    // The loop visits the label's own area: rows 15 to 28 are its 14 pixels of height, and the
    // columns start at its x of 1140. The conditional picks which counter to increment, so each
    // pixel is counted once.
    for (int y = 15; y < 29; ++y)
        for (int x = 1140; x < 1140 + e.getAbout().versionLabel.getWidth(); ++x)
            (shot.getPixelAt (x, y).getBrightness() < 0.35f ? dark : light)++;
    // The first check fails if the picture is dark behind the line, the second if hardly any text
    // was drawn.
    EXPECT_GT (light, dark);
    EXPECT_GT (dark, 40);
}

struct FakeHost
{
    // Has to be set before the processor is constructed, because the base class constructor reads
    // it.
    juce::AudioProcessor::WrapperType wrapper;
    const char* format;
    // Used for input and output alike. The test maps 1 to mono and any other number to stereo, so
    // a row with 4 would expect "4-4" from a stereo layout.
    int channels;
    double sampleRate;
    int blockSize;
    // Kept as text because the report drops the fraction: 44100.9 is expected as "44100", not
    // rounded to 44101.
    const char* expectedRate;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// FakeHost.
void PrintTo (const FakeHost& host, std::ostream* os)
{
    *os << host.format << " " << host.sampleRate << " Hz";
}

class InformationTextTest : public ::testing::TestWithParam<FakeHost>
{
};

TEST_P (InformationTextTest, ReportsPluginSystemHostAndAudioSetup)
{
    const auto& host = GetParam();
    juce::AudioProcessor::setTypeOfNextNewPlugin (host.wrapper); // as the format's wrapper does
    ZTKR3Processor processor;
    // The wrapper type outlives the constructor call, so it is put back for processors built
    // later.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    const juce::String system = "\n\nOS: " + juce::SystemStats::getOperatingSystemName() + " (" +
                                juce::SystemStats::getCpuModel() + " " + juce::SystemStats::getCpuVendor() + ")";
    const juce::String head = juce::String ("Plugin: ZT-KR3\nVersion: 3.0.0 BUILD 336\nFormat: ") + host.format +
                              system + "\n\nHost: Unknown";
    // Before a layout is set and prepareToPlay is called, the report must show zeros and still be
    // complete.
    EXPECT_EQ (QVR::createInformationText (processor),
               head + "\n\nChannel Config: 0-0\nBlocksize: 0 Samples\nSamplerate: 0 Hz");

    const auto layout = host.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    ASSERT_TRUE (processor.setBusesLayout (buses));
    processor.prepareToPlay (host.sampleRate, host.blockSize);
    const juce::String channels (host.channels);
    EXPECT_EQ (QVR::createInformationText (processor), head + "\n\nChannel Config: " + channels + "-" + channels +
                                                           "\nBlocksize: " + juce::String (host.blockSize) +
                                                           " Samples\nSamplerate: " + host.expectedRate + " Hz");
}

// The lambda turns the format into the test name's suffix, such as LV2. Suffixes must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Hosts, InformationTextTest,
    ::testing::Values (FakeHost{juce::AudioProcessor::wrapperType_LV2, "LV2", 2, 44100.9, 256, "44100"},
                       FakeHost{juce::AudioProcessor::wrapperType_Standalone, "Standalone", 1, 48000.0, 512, "48000"},
                       FakeHost{juce::AudioProcessor::wrapperType_Undefined, "Undefined", 2, 96000.0, 32, "96000"}),
    [] (const auto& testInfo) { return std::string (testInfo.param.format); });

TEST_F (AboutTest, ManualOpensTheLocalFileWhenInstalledElseTheWebAddress)
{
    const auto applications =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Applications");
    // The manual does not exist yet, so this first call must take the web route.
    QVR::openProductManual ("ZT-KR3", applications);
    ASSERT_EQ (launcher.webPages.size(), 1u);
    EXPECT_TRUE (launcher.webPages[0].startsWith ("https://"));
    EXPECT_TRUE (launcher.webPages[0].endsWith ("/Quorvel_ZT-KR3_Manual.pdf"));
    EXPECT_TRUE (launcher.files.empty());

    const auto manual = applications.getChildFile ("Quorvel/Manuals/ZT-KR3.pdf");
    // create also makes the missing parent folders. The empty file it leaves is enough, as the
    // choice rests on the file being there and not on its content.
    ASSERT_TRUE (manual.create().wasOk());
    QVR::openProductManual ("ZT-KR3", applications);
    ASSERT_EQ (launcher.files.size(), 1u);
    EXPECT_EQ (launcher.files[0], manual);
    EXPECT_EQ (launcher.webPages.size(), 1u) << "no web page when the manual is installed";
}

} // namespace
