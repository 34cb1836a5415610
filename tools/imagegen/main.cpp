// Draws every image of the interface from the sources in this folder and writes them
// into resources/, or checks the committed ones against the sources, or lays them out
// for review.
//
//   vantrel_imagegen --write <resources dir>          draw and write every PNG
//   vantrel_imagegen --check <resources dir>          the committed PNGs match the sources
//   vantrel_imagegen --contact-sheet <file.png> [--scale N] [--only text]
//   vantrel_imagegen --font-sample <file.png> [--scale N]
//   (each review sheet takes --crop x,y,w,h to keep a part of it)
//
// The editor as it looks, every control on the background, comes from the editor
// itself: vantrel_snapshot --out <file.png> [--zoom N] [--back].

#include "ArtSet.h"
#include "Review.h"

#include "resources/ResourceManifest.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <set>

namespace
{
juce::MemoryBlock encodePng (const Canvas& canvas)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (canvas.toImage(), out);
    return out.getMemoryBlock();
}

// Bytes 24 and 25 of a PNG: bit depth and colour type (6 = RGBA).
bool isEightBitRgba (const juce::MemoryBlock& png)
{
    return png.getSize() > 26 && (uint8_t) png[24] == 8 && (uint8_t) png[25] == 6;
}

// Pixels as the framework decodes them, so that two encodings of the same art compare equal.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;

    return true;
}

struct Drawn
{
    std::string fileName;
    Canvas canvas;
};

// Draws the whole set and checks it against the manifest.
std::vector<Drawn> drawAll (int& problems)
{
    const auto art = buildArtSet();
    std::vector<Drawn> drawn;
    std::set<std::string> listed;

    for (const auto& spec : EmbeddedResources::imageManifest)
    {
        listed.insert (spec.fileName);
        const auto maker = art.makers().find (spec.fileName);

        if (maker == art.makers().end())
        {
            std::cerr << "no drawing for " << spec.fileName << "\n";
            ++problems;
            continue;
        }

        auto canvas = maker->second();

        if (canvas.width != spec.width || canvas.height != spec.height)
        {
            std::cerr << spec.fileName << " is drawn " << canvas.width << "x" << canvas.height << ", listed "
                      << spec.width << "x" << spec.height << "\n";
            ++problems;
        }

        drawn.push_back ({ spec.fileName, std::move (canvas) });
    }

    for (const auto& [name, maker] : art.makers())
        if (listed.count (name) == 0)
        {
            std::cerr << "drawing for an unlisted image: " << name << "\n";
            ++problems;
        }

    return drawn;
}

int writeAll (const juce::File& dir)
{
    int problems = 0;
    const auto drawn = drawAll (problems);

    if (problems > 0)
        return 1;

    dir.createDirectory();
    int written = 0;

    for (const auto& d : drawn)
    {
        const auto file = dir.getChildFile (d.fileName);
        const auto png = encodePng (d.canvas);

        // Leave a file alone when its pixels are already right, whatever encoder wrote it.
        if (file.existsAsFile())
        {
            const auto existing = juce::ImageFileFormat::loadFrom (file);

            if (existing.isValid() && samePixels (existing, juce::ImageFileFormat::loadFrom (png.getData(), png.getSize())))
                continue;
        }

        if (! file.replaceWithData (png.getData(), png.getSize()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        ++written;
    }

    std::cout << written << " of " << drawn.size() << " images written to " << dir.getFullPathName() << "\n";
    return 0;
}

int checkAll (const juce::File& dir)
{
    int problems = 0;
    const auto drawn = drawAll (problems);

    for (const auto& d : drawn)
    {
        const auto file = dir.getChildFile (d.fileName);
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
        {
            std::cerr << "missing: " << d.fileName << "\n";
            ++problems;
            continue;
        }

        if (! isEightBitRgba (bytes))
        {
            std::cerr << "not an 8-bit RGBA PNG: " << d.fileName << "\n";
            ++problems;
        }

        const auto committed = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        const auto png = encodePng (d.canvas);

        if (! committed.isValid() || ! samePixels (committed, juce::ImageFileFormat::loadFrom (png.getData(), png.getSize())))
        {
            std::cerr << "out of date (run --write): " << d.fileName << "\n";
            ++problems;
        }
    }

    for (const auto& file : dir.findChildFiles (juce::File::findFiles, false, "*.png"))
    {
        const bool known = std::any_of (drawn.begin(), drawn.end(),
                                        [&] (const Drawn& d) { return file.getFileName() == juce::String (d.fileName); });

        if (! known)
        {
            std::cerr << "not one of the interface's images: " << file.getFileName() << "\n";
            ++problems;
        }
    }

    if (problems > 0)
    {
        std::cerr << problems << " problem(s)\n";
        return 1;
    }

    std::cout << drawn.size() << " images match their sources\n";
    return 0;
}

int saveReview (const juce::File& file, const Canvas& whole, const juce::String& crop)
{
    // --crop x,y,w,h: a part of the sheet, in its own pixels
    auto sheet = whole;
    const auto parts = juce::StringArray::fromTokens (crop, ",", {});

    if (parts.size() == 4)
        sheet = whole.region (parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue());

    const auto png = encodePng (sheet);

    if (! file.replaceWithData (png.getData(), png.getSize()))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << file.getFullPathName() << " (" << sheet.width << "x" << sheet.height << ")\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    auto valueOf = [&] (const juce::String& flag, const juce::String& fallback = {})
    {
        const int i = args.indexOf (flag);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };

    auto pathOf = [] (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    };

    try
    {
        if (args.contains ("--write"))
            return writeAll (pathOf (valueOf ("--write")));

        if (args.contains ("--check"))
            return checkAll (pathOf (valueOf ("--check")));

        const int scale = juce::jlimit (1, 8, valueOf ("--scale", "4").getIntValue());

        if (args.contains ("--contact-sheet"))
        {
            int problems = 0;
            const auto drawn = drawAll (problems);
            std::vector<std::pair<std::string, Canvas>> images;

            for (const auto& d : drawn)
                if (valueOf ("--only").isEmpty() || juce::String (d.fileName).contains (valueOf ("--only")))
                    images.emplace_back (d.fileName, d.canvas);

            return saveReview (pathOf (valueOf ("--contact-sheet")), contactSheet (images, scale), valueOf ("--crop"));
        }

        if (args.contains ("--font-sample"))
            return saveReview (pathOf (valueOf ("--font-sample")), fontSample (scale), valueOf ("--crop"));
    }
    catch (const std::exception& e)
    {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }

    std::cerr << "usage: vantrel_imagegen --write <dir> | --check <dir> | --contact-sheet <file> [--scale N] [--only text]"
                 " | --font-sample <file> [--scale N]\n";
    return 2;
}
