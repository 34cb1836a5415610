// The status line: shortened names, cutting a line to the readout, which text wins
// for a hovered control, and how long a confirmation stays.

#include <gtest/gtest.h>

#include "ProcessorRig.h"
#include "controls/PixelFont.h"
#include "editor/StatusLine.h"
#include "resources/EmbeddedResources.h"

using namespace StatusLine;

namespace
{
// Six pixels a character: widths in the cases below are easy to count.
int sixPerCharacter (const juce::String& text) { return 6 * text.length(); }
} // namespace

// Each row pins one rewrite of shortenParamName: FREQUENCY becomes FREQ even inside a longer word
// and at every occurrence, Offset becomes Freq only with that exact capitalisation, a band in
// trailing brackets moves in after TO and replaces a lone EQ word, RELEASE becomes REL, and Pitch
// is dropped before Time but not before Amount.
TEST (StatusLineNames, ShortenedCaseSensitivelyEverywhere)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };

    const Case cases[] {
        { "OSC1 EQ1 FREQUENCY", "OSC1 EQ1 FREQ" },
        { "XFREQUENCYY", "XFREQY" },
        { "Global EQ1 Offset", "Global EQ1 Freq" },
        { "Global EQ1 offset", "Global EQ1 offset" },
        { "OFFSET", "OFFSET" },
        { "OSC1 LFO1 TO FREQ (EQ1)", "OSC1 LFO1 TO EQ1 FREQ" },
        { "OSC2 LFO2 TO EQ GAIN (EQ1)", "OSC2 LFO2 TO EQ1 GAIN" },
        { "OSC3 LFO1 TO Q (EQ1)", "OSC3 LFO1 TO EQ1 Q" },
        { "OSC1 LFO2 TO EQ GAIN (GEQ3)", "OSC1 LFO2 TO GEQ3 GAIN" },
        { "OSC2 LFO1 TO FREQ (GEQ2)", "OSC2 LFO1 TO GEQ2 FREQ" },
        { "OSC1 LFO1 TO Q (GEQ1)", "OSC1 LFO1 TO GEQ1 Q" },
        { "OSC2 RELEASE CURVE", "OSC2 REL CURVE" },
        { "KICK Pitch Time", "KICK Time" },
        { "KICK Pitch Amount", "KICK Pitch Amount" },
        { "FREQUENCY FREQUENCY", "FREQ FREQ" },
    };

    // The raw name is streamed after each check so a failure says which row broke.
    for (const auto& c : cases)
        EXPECT_EQ (shortenParamName (c.name), juce::String (c.expected)) << c.name;
}

// At six pixels a character every width is a character count: "ABCDEFGHIJ 12" is 13 characters, 78
// pixels, and at 60 only 10 characters fit, leaving 7 for the name. At 47 five name characters
// would need 48, so it drops to four, a floor kept even at width 0; the value and its space are
// never cut.
TEST (StatusLineFitting, NameCutToTheLongestPrefixThatFits)
{
    struct Case
    {
        const char* what;
        const char* name;
        const char* value;
        int width;
        const char* expected;
    };

    const Case cases[] {
        { "fits whole", "ABCDEFGHIJ", "12", 78, "ABCDEFGHIJ 12" },
        { "cut to fit", "ABCDEFGHIJ", "12", 60, "ABCDEFG 12" },
        { "cut to five", "ABCDEFGHIJ", "12", 48, "ABCDE 12" },
        { "four when five is too wide", "ABCDEFGHIJ", "12", 47, "ABCD 12" },
        { "four even when that is too wide", "ABCDEFGHIJ", "12", 0, "ABCD 12" },
        { "five-character name", "ABCDE", "12", 47, "ABCD 12" },
        { "short name never cut", "ABCD", "123456789", 10, "ABCD 123456789" },
        { "value never cut", "ABCDEFGHIJ", "a long value text", 60, "ABCD a long value text" },
        { "shortened before cutting", "OSC1 EQ1 FREQUENCY", "50", 96, "OSC1 EQ1 FREQ 50" },
        { "characters, not bytes", "\xc3\x84\xc3\x96\xc3\x9c" "DEFGH", "1", 54, "\xc3\x84\xc3\x96\xc3\x9c" "DEFG 1" },
    };

    // Name and expected both go through fromUTF8, so the last row's multi-byte letters count one
    // character each and its 9-character line measures 54 pixels.
    for (const auto& c : cases)
        EXPECT_EQ (fitNameAndValue (juce::String::fromUTF8 (c.name), c.value, sixPerCharacter, c.width),
                   juce::String::fromUTF8 (c.expected)) << c.what;
}

// Uses the real bold pixel font at a 250-pixel readout and checks properties of the result instead
// of exact strings.
TEST (StatusLineFitting, LongNamesFitTheReadoutInItsOwnFont)
{
    int size = 0;
    // findResource writes the resource's byte count into size, and ASSERT_NE ends the test at once
    // if the sheet is absent rather than loading from null.
    const char* sheet = EmbeddedResources::findResource ("pixelFONT_BOLD_png", size);
    ASSERT_NE (sheet, nullptr);
    PixelFont large;
    large.load (sheet, size, 10, 12, 53, 1, false);
    const TextWidth width = [&large] (const juce::String& t) { return large.getTextWidth (t); };
    const int readoutWidth = 250;

    for (const char* name : { "OSC1 LFO1 TO LFO2 RATE", "Unison Horizontal Flip", "OSC3 LFO2 TO EQ GAIN (GEQ3)", "KICK MODE" })
    {
        const juce::String value ("-12.345");
        const auto line = fitNameAndValue (name, value, width, readoutWidth);
        const auto shortName = shortenParamName (name);
        const auto shownName = line.dropLastCharacters (value.length() + 1);

        EXPECT_TRUE (line.endsWith (" " + value)) << line;
        // The shown name must be a prefix of the shortened name: shortening comes first and
        // cutting only takes characters off the end.
        EXPECT_TRUE (shortName.startsWith (shownName)) << line;

        // A name already at the four-character floor may overflow, so the width bound is checked
        // only above four.
        if (shownName.length() > 4)
        {
            EXPECT_LE (width (line), readoutWidth) << line;
        }
        // For a name that was cut but kept five or more characters, one character more must
        // overflow; this proves the longest fitting prefix was chosen, not just some prefix that
        // fits.
        if (shownName.length() < shortName.length() && shownName.length() >= 5)
        {
            EXPECT_GT (width (shortName.substring (0, shownName.length() + 1) + " " + value), readoutWidth) << line;
        }
    }
}

// Order of precedence: a non-empty whole line wins; otherwise the parameter's shortened name plus
// any suffix, then a non-empty custom value text or else the parameter's own.
TEST (StatusLineHover, WholeLineThenParameterNameAndValue)
{
    QuillfenAudioProcessor processor;
    ProcessorRig::resetAll (processor);
    ProcessorRig::setPlain (processor, "osc1_lfo1freq", 12.5f);
    const auto* lfoToFreq = processor.parameters.getParameter ("osc1_lfo1freq");
    const auto* q = processor.parameters.getParameter ("eq1_q");

    HoverEntry copyButton;
    copyButton.wholeLine = [] { return juce::String ("COPY OSC1"); };
    EXPECT_EQ (hoverLine (copyButton, sixPerCharacter, 1500), "COPY OSC1");

    HoverEntry silentButton;
    silentButton.wholeLine = [] { return juce::String(); };
    EXPECT_EQ (hoverLine (silentButton, sixPerCharacter, 1500), "");

    HoverEntry fader;
    fader.parameter = lfoToFreq;
    fader.nameSuffix = [] { return juce::String (" (EQ1)"); };
    // The suffix is shortened together with the name, so " (EQ1)" moves in after TO as in the name
    // table.
    EXPECT_EQ (hoverLine (fader, sixPerCharacter, 1500), "OSC1 LFO1 TO EQ1 FREQ 12.50");

    fader.valueText = [] { return juce::String ("special"); };
    EXPECT_EQ (hoverLine (fader, sixPerCharacter, 1500), "OSC1 LFO1 TO EQ1 FREQ special");

    // An empty whole line or value text falls back to the parameter's own.
    HoverEntry qFader;
    qFader.parameter = q;
    qFader.wholeLine = [] { return juce::String(); };
    qFader.valueText = [] { return juce::String(); };
    // Both callbacks return empty, so the line falls back to the parameter's shortened name and
    // its own value text at reset.
    EXPECT_EQ (hoverLine (qFader, sixPerCharacter, 1500), "OSC1 EQ1 Q 1.00");

    EXPECT_EQ (hoverLine (HoverEntry {}, sixPerCharacter, 1500), "");
}

// take shows the text only while the source is hovered and under 1500 ms have passed: 1499 shows,
// 1500 does not. Hovering anything else, even for one poll, ends the message, so coming back to
// the source shows nothing.
TEST (StatusLineMessage, ShowsWhileItsSourceStaysHoveredFor1500Ms)
{
    juce::Component button, other;

    struct Step
    {
        const char* what;
        const juce::Component* hovered;
        juce::uint32 after; // ms since the message was raised
        const char* expected;
    };

    // Each sequence starts with a fresh message.
    const std::vector<std::vector<Step>> sequences {
        { { "at once", &button, 0, "COPIED" }, { "just before the end", &button, 1499, "COPIED" }, { "at the end", &button, 1500, "" } },
        { { "left for one poll", &other, 10, "" }, { "back on the source", &button, 20, "" } },
        { { "nothing hovered", nullptr, 0, "" } },
    };

    // 0xFFFFFF00 plus 1500 passes the 32-bit maximum, so these expectations hold only if elapsed
    // time is taken as a wrapping unsigned difference.
    for (const juce::uint32 raisedAt : { 1000u, 0xFFFFFF00u }) // also across the counter's wrap
    {
        for (const auto& sequence : sequences)
        {
            // A fresh message per sequence, since a step that ends a message would otherwise leave
            // every later sequence empty.
            StatusMessage message;
            message.show (&button, "COPIED", raisedAt);

            for (const auto& step : sequence)
                EXPECT_EQ (message.take (step.hovered, raisedAt + step.after), juce::String (step.expected))
                    << step.what << " raised at " << raisedAt;
        }
    }
}

TEST (StatusLineMessage, ANewMessageReplacesTheOldAndRestartsTheTime)
{
    juce::Component button, reset;
    StatusMessage message;

    message.show (&button, "FIRST", 0);
    // Showing again restarts the clock: 2400 is 1400 ms after the second show, so SECOND is still
    // up; at 2500 the full 1500 ms have passed.
    message.show (&button, "SECOND", 1000);
    EXPECT_EQ (message.take (&button, 2400), "SECOND");
    EXPECT_EQ (message.take (&button, 2500), "");

    // The reset button drops only its own message's text, keeping the source.
    message.show (&reset, "OSC1 RESET TO DEFAULTS", 3000);
    message.clearTextFrom (&button);
    EXPECT_EQ (message.getText(), "OSC1 RESET TO DEFAULTS");
    message.clearTextFrom (&reset);
    EXPECT_EQ (message.getText(), "");
    // Clearing empties the text but keeps the source, so take then gives an empty line even while
    // that source is hovered.
    EXPECT_EQ (message.getSource(), &reset);
    EXPECT_EQ (message.take (&reset, 3010), "");
}
