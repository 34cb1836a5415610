// States written by the versions 1 and 2 of the format read as they sounded then.

#include <gtest/gtest.h>

#include "StateTestSupport.h"

using namespace StateTest;

namespace
{
juce::String document (const juce::String& rootAttributes, const juce::String& children)
{
    return "<PARAMETERS " + rootAttributes + ">" + children + "</PARAMETERS>";
}

juce::String param (const char* id, const char* value)
{
    return "<PARAM id=\"" + juce::String (id) + "\" value=\"" + value + "\"/>";
}
} // namespace

TEST (StateMigration, VersionOneDoublesTheEqualiserQ)
{
    struct Case { const char* root; const char* id; const char* stored; float loaded; };
    const Case cases[] = {
        { "vantrelStateVersion=\"1\"", "eq2_q", "3.0", 6.0f },
        { "vantrelStateVersion=\"1\"", "eq2_q", "12.0", 20.0f }, // limited to the range
        { "vantrelStateVersion=\"1\"", "geq_q", "0.04", 0.1f },
        { "vantrelStateVersion=\"1\"", "eq1_q", "0.25", 0.5f },
        { "", "eq3_q", "3.0", 6.0f },                           // no version: version 1
        { "vantrelStateVersion=\"2\"", "eq2_q", "3.0", 3.0f },
        { "vantrelStateVersion=\"3\"", "eq2_q", "3.0", 3.0f },
        { "vantrelStateVersion=\"1\"", "geq_2_q", "3.0", 3.0f }, // only band 1 changed scale
    };

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        load (p, chunkOf (document (c.root, param (c.id, c.stored))));
        EXPECT_NEAR (raw (p, c.id), c.loaded, 1.0e-4f) << c.root << " " << c.id << "=" << c.stored;
    }

    // A version 1 "PARAM" without a value stood for Q 1.
    QuillfenAudioProcessor p;
    load (p, chunkOf (document ("vantrelStateVersion=\"1\"", "<PARAM id=\"eq1_q\"/>")));
    EXPECT_NEAR (raw (p, "eq1_q"), 2.0f, 1.0e-4f);
}

TEST (StateMigration, VersionOneAlsoSplitsTheDecay)
{
    QuillfenAudioProcessor p;
    load (p, chunkOf (document ("vantrelStateVersion=\"1\"", param ("eq2_q", "3.0") + param ("osc1_env_d", "2.0"))));
    EXPECT_NEAR (raw (p, "eq2_q"), 6.0f, 1.0e-4f);
    EXPECT_NEAR (raw (p, "osc1_env_hd"), 2.0f, 1.0e-4f);
    EXPECT_NEAR (raw (p, "osc1_env_d"), 2.0f, 1.0e-4f);
}

TEST (StateMigration, VersionTwoSplitsTheDecayIntoDecayAndHoldDecay)
{
    {
        QuillfenAudioProcessor p;
        setRaw (p, "osc3_env_d", 1.0f);
        setRaw (p, "osc3_env_hd", 9.0f);
        load (p, chunkOf (document ("vantrelStateVersion=\"2\"", param ("kick_mode", "0.0") + param ("osc1_env_d", "60.0"))));

        EXPECT_FLOAT_EQ (raw (p, "osc1_env_hd"), 60.0f);
        EXPECT_FLOAT_EQ (raw (p, "osc1_env_d"), 0.0f); // the top of the range meant "hold"
        EXPECT_FLOAT_EQ (raw (p, "osc3_env_hd"), 5.0f); // missing decay: 5 s, in both
        EXPECT_FLOAT_EQ (raw (p, "osc3_env_d"), 5.0f);
    }
    {
        QuillfenAudioProcessor p;
        load (p, chunkOf (document ("vantrelStateVersion=\"2\"",
                                    param ("kick_mode", "1.0") + param ("osc2_env_d", "2.5") + param ("osc1_env_d", "59.94"))));

        EXPECT_NEAR (raw (p, "osc2_env_hd"), 2.5f, 1.0e-4f);
        EXPECT_FLOAT_EQ (raw (p, "osc2_env_d"), 0.0f); // kick mode had no decay of its own
        EXPECT_NEAR (raw (p, "osc1_env_hd"), 59.94f, 1.0e-3f);
        EXPECT_FLOAT_EQ (raw (p, "osc1_env_d"), 0.0f);
    }
    {
        QuillfenAudioProcessor p;
        load (p, chunkOf (document ("vantrelStateVersion=\"2\"", param ("osc1_env_d", "59.94"))));
        EXPECT_NEAR (raw (p, "osc1_env_d"), 59.94f, 1.0e-3f); // below the hold threshold it stays
        EXPECT_NEAR (raw (p, "osc1_env_hd"), 59.94f, 1.0e-3f);
    }
}

TEST (StateMigration, VersionTwoKickMemory)
{
    QuillfenAudioProcessor p;
    load (p, chunkOf (document ("vantrelStateVersion=\"2\"",
                                "<KICK_MEMORY initialized=\"1\" nrm3=\"60.0\" kck3=\"0.2\" nrm9=\"1.5\" kck9=\"4.0\"/>")));

    const auto& m = p.kickMemory;
    EXPECT_TRUE (m.initialized);
    // Oscillator 1: decay index 3, hold-decay index 18.
    EXPECT_FLOAT_EQ (m.normal[18], 60.0f);
    EXPECT_FLOAT_EQ (m.kick[18], 0.2f);
    EXPECT_FLOAT_EQ (m.normal[3], 0.0f);
    EXPECT_FLOAT_EQ (m.kick[3], 0.0f);
    // Oscillator 2: index 9 and 19; a normal decay below the threshold stays.
    EXPECT_FLOAT_EQ (m.normal[19], 1.5f);
    EXPECT_FLOAT_EQ (m.kick[19], 4.0f);
    EXPECT_FLOAT_EQ (m.normal[9], 1.5f);
    EXPECT_FLOAT_EQ (m.kick[9], 0.0f);
    // Oscillator 3 had no entries: 5 s moves into the hold-decay.
    EXPECT_FLOAT_EQ (m.normal[20], 5.0f);
    EXPECT_FLOAT_EQ (m.kick[20], 5.0f);
    EXPECT_FLOAT_EQ (m.normal[15], 5.0f);
    EXPECT_FLOAT_EQ (m.kick[15], 0.0f);
    // Entries the migration does not touch read 0 when absent.
    EXPECT_FLOAT_EQ (m.normal[4], 0.0f);
}

TEST (StateMigration, ACurrentStateIsNotConverted)
{
    QuillfenAudioProcessor p;
    load (p, chunkOf (document ("vantrelStateVersion=\"3\"",
                                param ("osc1_env_d", "60.0") + param ("osc1_env_hd", "2.0") + param ("kick_mode", "1.0")
                                    + "<KICK_MEMORY initialized=\"1\" nrm3=\"60.0\" kck3=\"0.2\"/>")));
    EXPECT_FLOAT_EQ (raw (p, "osc1_env_d"), 60.0f);
    EXPECT_FLOAT_EQ (raw (p, "osc1_env_hd"), 2.0f);
    EXPECT_FLOAT_EQ (p.kickMemory.normal[3], 60.0f);
    EXPECT_FLOAT_EQ (p.kickMemory.kick[3], 0.2f);
    EXPECT_FLOAT_EQ (p.kickMemory.normal[18], 0.0f);

    // Loaded old states save as the current version.
    EXPECT_EQ (documentOf (save (p))->getStringAttribute ("vantrelStateVersion"), "3");
    load (p, chunkOf (document ("vantrelStateVersion=\"1\"", "")));
    EXPECT_EQ (documentOf (save (p))->getStringAttribute ("vantrelStateVersion"), "3");
}
