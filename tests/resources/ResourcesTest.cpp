// The embedded images: lookup by identifier hash, the name tables, and every image
// decoding at its listed size as 8-bit RGBA.

#include <gtest/gtest.h>

#include "editor/EditorLayout.h"
#include "resources/EmbeddedResources.h"
#include "resources/ResourceManifest.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>

using namespace EmbeddedResources;

namespace
{
// The naming rule, written out on its own: "-" dropped, "." to "_", "_" before a digit.
std::string identifierFromFileName (const std::string& fileName)
{
    // Worked through, "12db_over.png" loses no dashes and becomes "12db_over_png", and the leading
    // digit then adds "_", giving "_12db_over_png".
    std::string id;

    for (char c : fileName)
        if (c != '-')
            id += (c == '.' ? '_' : c);

    // Only the first character is tested, and only after dashes are dropped, so "-6db.png" also
    // ends up as "_6db_png". An empty name stays empty.
    if (! id.empty() && id[0] >= '0' && id[0] <= '9')
        id = "_" + id;

    return id;
}

// Linear search of the embedded file-name table. -1 means not embedded, and each caller asserts on
// it before using the index.
int indexOfFileName (const std::string& fileName)
{
    for (int i = 0; i < numResources; ++i)
        if (fileName == resourceFileNames[i])
            return i;

    return -1;
}

// JUCE picks the format from the bytes. Data it can't read gives an invalid image, which callers
// catch with isValid or size checks.
juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// A missing resource gives an empty image instead of decoding a null pointer, so the caller's
// validity assertion reports it.
juce::Image decode (const char* identifier)
{
    int size = 0;
    const char* data = findResource (identifier, size);
    return data != nullptr ? decode (data, size) : juce::Image();
}
} // namespace

TEST (EmbeddedResources, NamesThatAreNoIdentifierFindNothing)
{
    // Each name must miss. The list holds null and empty input, editor names with no embedded
    // file, and near-identifiers that differ from a real one only by the leading "_", case, a
    // trailing space, or being a file name.
    const char* const cases[] = {
        nullptr,
        "",
        "tzfm_off_png",         // asked for by the editor, falls back to another image
        "unison_over_png",
        "unisondelay_over_png",
        "6db_png",              // the identifier needs its leading "_"
        "6db.png",              // file names are not identifiers
        "back_panel-over.png",
        "_6DB_PNG",
        "_6db_png ",
    };

    for (const char* name : cases)
    {
        // Seeded non-zero so the test proves a miss writes 0 to the size, not just leaves it
        // alone.
        int size = 12345;
        EXPECT_EQ (findResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0) << (name != nullptr ? name : "(null)");
    }
}

TEST (EmbeddedResources, EveryListedImageIsEmbeddedUnderItsIdentifierAtItsSize)
{
    // Collects manifest file names for the comparison with the embedded table after the loop.
    std::set<std::string> listed;

    for (const auto& spec : imageManifest)
    {
        SCOPED_TRACE (spec.fileName);
        listed.insert (spec.fileName);

        // The manifest is keyed by file name. The index links it to the parallel identifier table,
        // whose entry must equal the naming rule applied locally.
        const int index = indexOfFileName (spec.fileName);
        ASSERT_GE (index, 0);
        EXPECT_EQ (std::string (resourceIdentifiers[index]), identifierFromFileName (spec.fileName));

        int size = 0;
        const char* data = findResource (resourceIdentifiers[index], size);
        ASSERT_NE (data, nullptr);
        // At least 26 bytes are needed to read the colour-type byte at offset 25 below.
        ASSERT_GE (size, 26);

        // PNG signature, then IHDR: bit depth 8, colour type 6 (RGBA).
        EXPECT_EQ (std::string (data + 1, 3), "PNG");
        EXPECT_EQ ((uint8_t) data[24], 8);
        EXPECT_EQ ((uint8_t) data[25], 6);

        // Decoding checks what the header bytes can't: that the whole image decodes at the
        // manifest's width and height with its alpha kept.
        const auto image = decode (data, size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), spec.width);
        EXPECT_EQ (image.getHeight(), spec.height);
        EXPECT_TRUE (image.hasAlphaChannel());
    }

    // Nothing embedded beyond the list, and no name twice.
    std::set<std::string> fileNames, identifiers;

    // Sets drop duplicates. Equal file-name sets show nothing is embedded beyond the manifest, and
    // an identifier set as large as numResources shows no identifier repeats.
    for (int i = 0; i < numResources; ++i)
    {
        fileNames.insert (resourceFileNames[i]);
        identifiers.insert (resourceIdentifiers[i]);
    }

    EXPECT_EQ (fileNames, listed);
    EXPECT_EQ ((int) identifiers.size(), numResources);
}

TEST (EmbeddedResources, IdentifiersFollowTheNamingRule)
{
    struct Case { const char* fileName; const char* identifier; };
    // The hand-picked names cover a leading digit, dashes at the start, middle and end, a name
    // with no dash, and upper case, which must be kept.
    const Case cases[] = {
        { "6db.png", "_6db_png" },
        { "12db_over.png", "_12db_over_png" },
        { "back_panel-over.png", "back_panelover_png" },
        { "button-the_vantrel-off.png", "buttonthe_vantreloff_png" },
        { "circle_noiseon-flip.png", "circle_noiseonflip_png" },
        { "circle_triangleonflip.png", "circle_triangleonflip_png" },
        { "unison_post-last.png", "unison_postlast_png" },
        { "DONATEbutton-over.png", "DONATEbuttonover_png" },
        { "Mackie1402vlzPROwhiteTIGHT.png", "Mackie1402vlzPROwhiteTIGHT_png" },
        { "pixelFONT_BOLD.png", "pixelFONT_BOLD_png" },
    };

    for (const auto& c : cases)
    {
        const int index = indexOfFileName (c.fileName);
        ASSERT_GE (index, 0) << c.fileName;
        EXPECT_STREQ (resourceIdentifiers[index], c.identifier);
    }

    for (int i = 0; i < numResources; ++i)
    {
        const std::string id (resourceIdentifiers[i]);
        EXPECT_EQ (id, identifierFromFileName (resourceFileNames[i]));
        // The size is asserted first so substr never gets a start before the string.
        ASSERT_GE (id.size(), 4u);
        EXPECT_EQ (id.substr (id.size() - 4), "_png");
    }
}

TEST (EmbeddedResources, IdentifierHashTakesBytesAsSignedValues)
{
    // The expected values follow hash = hash * 31 + c from 0, with c read as a signed char: "ab"
    // gives 97 * 31 + 98 = 3105.
    EXPECT_EQ (identifierHash (""), 0u);
    EXPECT_EQ (identifierHash ("a"), 97u);
    EXPECT_EQ (identifierHash ("ab"), 97u * 31u + 98u);
    EXPECT_EQ (identifierHash ("\xE5"), 0xFFFFFFE5u);             // 0xE5 counts as -27
    EXPECT_EQ (identifierHash ("a\xE5"), 97u * 31u - 27u);

    // 226 identifiers, 226 different hashes: no image hides another.
    std::set<uint32_t> hashes;

    // Distinct hashes over all identifiers mean no real identifier can land on another's image. A
    // new image whose hash collides fails here.
    for (const char* id : resourceIdentifiers)
        hashes.insert (identifierHash (id));

    EXPECT_EQ ((int) hashes.size(), numResources);
}

TEST (EmbeddedResources, AnyStringWithAnIdentifiersHashFindsThatImage)
{
    // Raising one byte by 1 and lowering the next by 31 keeps hash * 31 + c unchanged;
    // raising it by 4 and putting 0xE5 (-27 as a signed byte) after it for an 'a' (97)
    // does too, only because 0xE5 counts as negative: 4 * 31 = 97 - (-27).
    const char* const identifiers[] = { "_6db_png", "osc1_on_png", "the_vantrel_png", "pixelFONT1_png" };

    for (const char* id : identifiers)
    {
        SCOPED_TRACE (id);
        int expectedSize = 0;
        // The real identifier's result is the reference: the twin must return the very same
        // pointer and size.
        const char* expected = findResource (id, expectedSize);
        ASSERT_NE (expected, nullptr);

        std::string twin (id);
        // find returns the first "png", which for each listed identifier lies in its "_png"
        // suffix.
        const auto at = twin.find ("png");
        ASSERT_NE (at, std::string::npos);
        // "_6db_png" becomes "_6db_qOg": 'p' + 1 adds 31 once the next byte is folded in, and 'n'
        // - 31 = 'O' takes those 31 back.
        twin[at] = (char) (twin[at] + 1);          // 'p' -> 'q'
        twin[at + 1] = (char) (twin[at + 1] - 31); // 'n' -> 'O'
        // Proves the twin really differs, so a match shows the lookup compares only hashes.
        ASSERT_NE (twin, std::string (id));

        int size = 0;
        EXPECT_EQ (findResource (twin.c_str(), size), expected) << twin;
        EXPECT_EQ (size, expectedSize);
    }

    const char* id = "the_vantrel_png"; // "...a..." : "e_v" + 'a' -> raise 'v', then 0xE5
    std::string signedTwin (id);
    // The first 'a' in "the_vantrel_png" follows the 'v', so a - 1 indexes 'v'.
    const auto a = signedTwin.find ('a');
    // 'v' + 4 is 'z', which adds 4 * 31 = 124 once the next byte is folded in. Replacing 'a' (97)
    // with -27 takes 124 away, so the hash is unchanged.
    signedTwin[a - 1] = (char) (signedTwin[a - 1] + 4);
    signedTwin[a] = (char) 0xE5;

    int size = 0, expectedSize = 0;
    EXPECT_EQ (findResource (signedTwin.c_str(), size), findResource (id, expectedSize));
    EXPECT_EQ (size, expectedSize);
}

TEST (EmbeddedResources, ImagesWithARoleHaveTheirGeometry)
{
    struct Case { const char* identifier; int width, height; };
    const Case cases[] = {
        { "pixelFONT1_png", 6 * 53, 8 * 2 },
        { "pixelFONT2_png", 8 * 53, 8 * 2 },
        { "pixelFONT_BOLD_png", 10 * 53, 12 * 2 },
        { "Mackie1402vlzPROwhite_png", 10, 20 },
        { "Mackie1402vlzPROwhiteSMALL_png", 6, 13 },
        { "the_vantrel_png", 780, 535 },
        { "back_panel_png", 780, 535 },
        { "_6db_png", 9, 14 },
    };

    // These sizes are fixed here rather than read from the manifest, so resizing an image and its
    // manifest entry together still fails.
    for (const auto& c : cases)
    {
        int size = 0;
        const char* data = findResource (c.identifier, size);
        ASSERT_NE (data, nullptr) << c.identifier;
        const auto image = decode (data, size);
        EXPECT_EQ (image.getWidth(), c.width) << c.identifier;
        EXPECT_EQ (image.getHeight(), c.height) << c.identifier;
    }
}

TEST (EmbeddedResources, BackgroundAndBackViewCoverTheWholeEditor)
{
    // Every pixel must be fully opaque. The ASSERT ends the whole test at the first pixel that
    // isn't, so only one is reported.
    for (const char* id : { "the_vantrel_png", "back_panel_png" })
    {
        const auto image = decode (id);
        ASSERT_TRUE (image.isValid()) << id;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << id << " at " << x << "," << y;
    }
}

TEST (EmbeddedResources, MarkersHideTheLabelsBeneathThem)
{
    // The editor paints these over the background while a control edits its second
    // parameter: each is a solid patch, placed where the background has a label, with
    // plain panel all round it so that it blends in.
    const auto background = decode ("the_vantrel_png");
    // Each case pairs a marker image with the box where the editor draws it. The three LFO attack
    // cases share one image at three places.
    struct Case { const char* identifier; EditorLayout::Box at; };
    const Case cases[] = {
        { "lfoatt_png", EditorLayout::lfoAttackMarker (0) },
        { "lfoatt_png", EditorLayout::lfoAttackMarker (1) },
        { "lfoatt_png", EditorLayout::lfoAttackMarker (2) },
        { "delaytext_png", EditorLayout::delayMarker },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.identifier) + " at " + std::to_string (c.at.x));
        const auto marker = decode (c.identifier);
        // The image must fill its box exactly, because offsets inside the image are reused as
        // offsets from the box's corner in the background.
        ASSERT_EQ (marker.getWidth(), c.at.w);
        ASSERT_EQ (marker.getHeight(), c.at.h);

        // The patch: the bounds of the marker's opaque pixels.
        int left = c.at.w, top = c.at.h, right = -1, bottom = -1;

        // The box starts empty (left = width, right = -1) and grows over every pixel with any
        // alpha. right >= left afterwards proves at least one was found.
        for (int y = 0; y < c.at.h; ++y)
            for (int x = 0; x < c.at.w; ++x)
                if (marker.getPixelAt (x, y).getAlpha() > 0)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }

        ASSERT_GE (right, left);
        std::set<juce::uint32> beneath;
        std::map<juce::uint32, int> patchColours;

        // Every pixel inside those bounds must be opaque, so the patch is a solid rectangle. The
        // background colours it covers are gathered for the label check.
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
            {
                ASSERT_EQ (marker.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;
                ++patchColours[marker.getPixelAt (x, y).getARGB()];
                beneath.insert (background.getPixelAt (c.at.x + x, c.at.y + y).getARGB());
            }

        // The patch's own colour is the commonest one; its word is drawn on it.
        const auto fill = std::max_element (patchColours.begin(), patchColours.end(),
                                            [] (const auto& a, const auto& b) { return a.second < b.second; })->first;

        // More than one colour beneath means the patch covers something besides plain panel. The
        // fill must also be among those colours, since it matches the panel around the label.
        EXPECT_GT (beneath.size(), 1u) << "no label under the marker";
        EXPECT_EQ (beneath.count (fill), 1u);

        // The one-pixel ring around the patch, corners included in these rows, must be exactly the
        // fill colour in the background.
        for (int x = left - 1; x <= right + 1; ++x)
            for (int y : { top - 1, bottom + 1 })
                EXPECT_EQ (background.getPixelAt (c.at.x + x, c.at.y + y).getARGB(), fill) << x << "," << y;

        // Left and right columns of the ring; the corners were already checked by the rows above.
        for (int y = top; y <= bottom; ++y)
            for (int x : { left - 1, right + 1 })
                EXPECT_EQ (background.getPixelAt (c.at.x + x, c.at.y + y).getARGB(), fill) << x << "," << y;
    }
}

TEST (EmbeddedResources, LogoLeavesTheControlsAroundItClear)
{
    // The squeeze button spans the lower left corner behind a dozen other controls;
    // its logo is drawn only where none of them sits.
    using namespace EditorLayout;
    // Boxes of the controls near the squeeze button. eqSwapButton is taken at its fallback size,
    // and the back-view area only as an 18 by 23 box at its origin.
    std::vector<Box> neighbours { scopeView, preampButton, dcAdjustButton, retrigButton, lfoRetrigButton,
                                  magmaPostDcButton, eqSwapButton (eqSwapFallbackW, eqSwapFallbackH),
                                  backViewArea.withSize (18, 23), uniVolumeFader, copyUnisonButton, pasteUnisonButton };
    for (int k = 0; k < 3; ++k)
    {
        neighbours.push_back (chorusRateKnob (k));
        neighbours.push_back (truePhaseButton (k));
        neighbours.push_back (uniBypassButton (k));
    }

    // All three button states are checked, so each state's logo must keep clear.
    for (const char* id : { "buttonthe_vantreloff_png", "buttonthe_vantrelon_png", "buttonthe_vantrelover_png" })
    {
        const auto logo = decode (id);
        // Only the width is pinned to the button; the logo's own height decides how far down
        // pixels are tested.
        ASSERT_EQ (logo.getWidth(), squeezeButton.w) << id;
        int inked = 0;

        for (int y = 0; y < logo.getHeight(); ++y)
            for (int x = 0; x < logo.getWidth(); ++x)
            {
                // Fully transparent pixels draw nothing, so only inked ones must avoid the
                // neighbours.
                if (logo.getPixelAt (x, y).getAlpha() == 0)
                    continue;

                ++inked;
                // Moves the pixel into editor space by the button's origin, then tests it against
                // each half-open box [x, right) by [y, bottom).
                const int ex = squeezeButton.x + x, ey = squeezeButton.y + y;

                for (const auto& b : neighbours)
                    ASSERT_FALSE (ex >= b.x && ex < b.right() && ey >= b.y && ey < b.bottom())
                        << id << " draws under a control at " << ex << "," << ey;
            }

        // More than 1000 inked pixels keeps a blank or almost empty logo from passing trivially.
        EXPECT_GT (inked, 1000) << id;
    }
}
