/*
 * A compile-time table of every embedded image's file name with its width and height in pixels,
 * grouped by size, with a "width x height" comment above each group. imageManifestSize is taken
 * from the array's own length, and a static_assert stops the build if that count is not 226. That
 * number equals EmbeddedResources::numResources, but nothing here links the two, so adding or
 * removing an image means changing both. findResource does not read this table; it looks images up
 * through resourceIdentifiers and their hashes.
 */
#pragma once

// Every image the plug-in embeds: its file name under resources/ and its pixel size.
// The image generator writes exactly these files, the build embeds them, and the
// tests check the embedded set against this list.

namespace EmbeddedResources
{
// One embedded image as the manifest records it: a bare file name and the pixel size the image is
// expected to have.
struct ImageSpec
{
    // The name from which the image's identifier is derived by the rule in EmbeddedResources.h,
    // for example "12db_over.png" gives "_12db_over_png". Dropping "-" can make two names share an
    // identifier, as "unison_post-last.png" and a hypothetical "unison_postlast.png" would. So a
    // new name must still give an identifier and hash that no other entry has.
    const char* fileName;
    // Pixels across. It comes first, matching the group comments, so the entries under "57 x 11"
    // are 57 wide and 11 tall.
    int width;
    // Pixels down.
    int height;
};

inline constexpr ImageSpec imageManifest[] = {
    // 30 x 30
    { "all_off.png", 30, 30 }, { "all_on.png", 30, 30 }, { "axfm_off.png", 30, 30 },
    { "axfm_on.png", 30, 30 }, { "bp_hs.png", 30, 30 }, { "bp_ls.png", 30, 30 }, { "bp_off.png", 30, 30 },
    { "bp_on.png", 30, 30 }, { "button_choruskt.png", 30, 30 }, { "button_choruslfo.png", 30, 30 },
    { "button_chorusoff.png", 30, 30 }, { "button_choruson.png", 30, 30 }, { "button_fmlastoff.png", 30, 30 },
    { "button_fmlaston.png", 30, 30 }, { "button_ringleft.png", 30, 30 }, { "button_ringright.png", 30, 30 },
    { "button_rollover.png", 30, 30 }, { "clip909.png", 30, 30 }, { "clip_off.png", 30, 30 },
    { "clip_on.png", 30, 30 }, { "clipcomp.png", 30, 30 }, { "clipsoft.png", 30, 30 },
    { "copy_off.png", 30, 30 }, { "copy_on.png", 30, 30 }, { "dx7_off.png", 30, 30 },
    { "dx7_on.png", 30, 30 }, { "flip_off.png", 30, 30 }, { "flip_on.png", 30, 30 }, { "fm_off.png", 30, 30 },
    { "fm_on.png", 30, 30 }, { "hp_off.png", 30, 30 }, { "hp_on.png", 30, 30 }, { "invert_off.png", 30, 30 },
    { "invert_on.png", 30, 30 }, { "lp_off.png", 30, 30 }, { "lp_on.png", 30, 30 },
    { "noise_off.png", 30, 30 }, { "noise_on.png", 30, 30 }, { "off_off.png", 30, 30 },
    { "off_on.png", 30, 30 }, { "osc1_off.png", 30, 30 }, { "osc1_on.png", 30, 30 },
    { "osc2_off.png", 30, 30 }, { "osc2_on.png", 30, 30 }, { "osc3_off.png", 30, 30 },
    { "osc3_on.png", 30, 30 }, { "paste_off.png", 30, 30 }, { "paste_on.png", 30, 30 },
    { "portamentoauto_off.png", 30, 30 }, { "portamentoauto_on.png", 30, 30 },
    { "portamentolegato_off.png", 30, 30 }, { "portamentolegato_on.png", 30, 30 },
    { "portamentopoly_off.png", 30, 30 }, { "portamentopoly_on.png", 30, 30 }, { "posteq_even.png", 30, 30 },
    { "posteq_fold.png", 30, 30 }, { "posteq_off.png", 30, 30 }, { "posteq_on.png", 30, 30 },
    { "ring_off.png", 30, 30 }, { "ring_on.png", 30, 30 }, { "sawjuno_off.png", 30, 30 },
    { "sawjuno_on.png", 30, 30 }, { "sawpwmquad_off.png", 30, 30 }, { "sawpwmquad_on.png", 30, 30 },
    { "sawpwmsingle_off.png", 30, 30 }, { "sawpwmsingle_on.png", 30, 30 }, { "sine_off.png", 30, 30 },
    { "sine_on.png", 30, 30 }, { "square_off.png", 30, 30 }, { "square_on.png", 30, 30 },
    { "squarewide_off.png", 30, 30 }, { "squarewide_on.png", 30, 30 }, { "superpwm_left.png", 30, 30 },
    { "superpwm_off.png", 30, 30 }, { "superpwm_on.png", 30, 30 }, { "superpwm_right.png", 30, 30 },
    { "triangle_off.png", 30, 30 }, { "triangle_on.png", 30, 30 }, { "tzfm_on.png", 30, 30 },
    { "unison_off.png", 30, 30 }, { "unison_on.png", 30, 30 }, { "x16_off.png", 30, 30 },
    { "x16_on.png", 30, 30 }, { "x2_off.png", 30, 30 }, { "x2_on.png", 30, 30 }, { "x4_off.png", 30, 30 },
    { "x4_on.png", 30, 30 }, { "x8_off.png", 30, 30 }, { "x8_on.png", 30, 30 },
    // 17 x 17
    { "button_dcadjustoff.png", 17, 17 }, { "button_dcadjuston.png", 17, 17 },
    { "button_dcadjuston2.png", 17, 17 }, { "button_dcadjuston3.png", 17, 17 },
    { "button_monooutoff.png", 17, 17 }, { "button_monoouton.png", 17, 17 },
    { "button_osc1truephaseoff.png", 17, 17 }, { "button_osc1truephaseon.png", 17, 17 },
    { "button_osc2truephaseoff.png", 17, 17 }, { "button_osc2truephaseon.png", 17, 17 },
    { "button_osc3truephaseoff.png", 17, 17 }, { "button_osc3truephaseon.png", 17, 17 },
    { "button_preampoff.png", 17, 17 }, { "button_preampon.png", 17, 17 }, { "button_preampon2.png", 17, 17 },
    { "button_preampon3.png", 17, 17 }, { "button_preamprollover.png", 17, 17 },
    { "button_rollovercircle.png", 17, 17 }, { "bypass_off.png", 17, 17 }, { "bypass_offsmall.png", 17, 17 },
    { "bypass_on.png", 17, 17 }, { "bypass_onsmall.png", 17, 17 }, { "panic_off.png", 17, 17 },
    { "panic_on.png", 17, 17 },
    // 11 x 11
    { "circle_noiseoff.png", 11, 11 }, { "circle_noiseon-flip.png", 11, 11 },
    { "circle_noiseon.png", 11, 11 }, { "circle_rollover.png", 11, 11 }, { "circle_sawoff.png", 11, 11 },
    { "circle_sawon-flip.png", 11, 11 }, { "circle_sawon.png", 11, 11 }, { "circle_sineoff.png", 11, 11 },
    { "circle_sineon-flip.png", 11, 11 }, { "circle_sineon.png", 11, 11 }, { "circle_squareoff.png", 11, 11 },
    { "circle_squareon-flip.png", 11, 11 }, { "circle_squareon.png", 11, 11 },
    { "circle_triangleoff.png", 11, 11 }, { "circle_triangleon.png", 11, 11 },
    { "circle_triangleonflip.png", 11, 11 }, { "reset_off.png", 11, 11 }, { "reset_on.png", 11, 11 },
    { "reset_rollover.png", 11, 11 },
    // 38 x 16
    { "unison_post-last.png", 38, 16 }, { "unison_post-off.png", 38, 16 }, { "unison_post-on.png", 38, 16 },
    { "unisonstack.png", 38, 16 }, { "unisonstack_off.png", 38, 16 }, { "unisonstep.png", 38, 16 },
    { "unisonstep_off.png", 38, 16 }, { "unisontype_over.png", 38, 16 },
    // 9 x 9
    { "copyoffsmall.png", 9, 9 }, { "copyoffsmall_over.png", 9, 9 }, { "copyonsmall.png", 9, 9 },
    { "pasteoffsmall.png", 9, 9 }, { "pasteoffsmall_over.png", 9, 9 }, { "pasteonsmall.png", 9, 9 },
    // 9 x 14
    { "12db.png", 9, 14 }, { "12db_over.png", 9, 14 }, { "24db.png", 9, 14 }, { "24db_over.png", 9, 14 },
    { "6db.png", 9, 14 }, { "6db_over.png", 9, 14 },
    // 15 x 15
    { "lfo1.png", 15, 15 }, { "lfo1pressed.png", 15, 15 }, { "lfo2.png", 15, 15 },
    { "lfo2pressed.png", 15, 15 }, { "lforollover.png", 15, 15 },
    // 38 x 30
    { "button_rolloverxl.png", 38, 30 }, { "portamentomonoxl_off.png", 38, 30 },
    { "portamentomonoxl_on.png", 38, 30 }, { "zoomxl_off.png", 38, 30 }, { "zoomxl_on.png", 38, 30 },
    // 57 x 11
    { "eqswap_off.png", 57, 11 }, { "eqswap_on.png", 57, 11 }, { "lforetrig_off.png", 57, 11 },
    { "lforetrig_on.png", 57, 11 }, { "lforetrig_rollover.png", 57, 11 },
    // 59 x 30
    { "button_rolloverxxl.png", 59, 30 }, { "portamentolegatoxxl_off.png", 59, 30 },
    { "portamentolegatoxxl_on.png", 59, 30 }, { "unisonxxl_off.png", 59, 30 }, { "unisonxxl_on.png", 59, 30 },
    // 10 x 20
    { "Mackie1402vlzPROazure.png", 10, 20 }, { "Mackie1402vlzPROblack.png", 10, 20 },
    { "Mackie1402vlzPROwhite.png", 10, 20 }, { "Mackie1402vlzPROwhiteTIGHT.png", 10, 20 },
    // 10 x 31
    { "eq1.png", 10, 31 }, { "eq2.png", 10, 31 }, { "eq3.png", 10, 31 }, { "eq_over.png", 10, 31 },
    // 11 x 29
    { "sync_kt.png", 11, 29 }, { "sync_off.png", 11, 29 }, { "sync_on.png", 11, 29 },
    { "sync_rollover.png", 11, 29 },
    // 6 x 6
    { "unisonbypass_off.png", 6, 6 }, { "unisonbypass_on.png", 6, 6 }, { "unisonbypass_over.png", 6, 6 },
    // 9 x 15
    { "kt_hoover_off.png", 9, 15 }, { "kt_hoover_on.png", 9, 15 }, { "kt_hoover_over.png", 9, 15 },
    // 11 x 40
    { "retrig_off.png", 11, 40 }, { "retrig_on.png", 11, 40 }, { "retrig_rollover.png", 11, 40 },
    // 15 x 9
    { "kt_kick_off.png", 15, 9 }, { "kt_kick_on.png", 15, 9 }, { "kt_kick_over.png", 15, 9 },
    // 26 x 7
    { "postdc_off.png", 26, 7 }, { "postdc_on.png", 26, 7 }, { "postdc_over.png", 26, 7 },
    // 26 x 9
    { "kt_posteq_off.png", 26, 9 }, { "kt_posteq_on.png", 26, 9 }, { "kt_posteq_over.png", 26, 9 },
    // 277 x 159
    { "button-the_vantrel-off.png", 277, 159 }, { "button-the_vantrel-on.png", 277, 159 },
    { "button-the_vantrel-over.png", 277, 159 },
    // 8 x 10
    { "detune_double.png", 8, 10 }, { "detune_triple.png", 8, 10 },
    // 35 x 16
    { "unisondelay_off.png", 35, 16 }, { "unisondelay_on.png", 35, 16 },
    // 57 x 16
    { "unisonxl_off.png", 57, 16 }, { "unisonxl_on.png", 57, 16 },
    // 59 x 16
    { "unisonwide_off.png", 59, 16 }, { "unisonwide_on.png", 59, 16 },
    // 68 x 14
    { "kickmode_off.png", 68, 14 }, { "kickmode_on.png", 68, 14 },
    // 91 x 28
    { "DONATEbutton-over.png", 91, 28 }, { "DONATEbutton.png", 91, 28 },
    // 780 x 535
    { "back_panel.png", 780, 535 }, { "the_vantrel.png", 780, 535 },
    // 6 x 13
    { "Mackie1402vlzPROwhiteSMALL.png", 6, 13 },
    // 18 x 23
    { "back_panel-over.png", 18, 23 },
    // 23 x 7
    { "lfoatt.png", 23, 7 },
    // 47 x 7
    { "delaytext.png", 47, 7 },
    // 318 x 16
    { "pixelFONT1.png", 318, 16 },
    // 424 x 16
    { "pixelFONT2.png", 424, 16 },
    // 530 x 24
    { "pixelFONT_BOLD.png", 530, 24 },
};

// The whole array's size divided by one element's size gives the entry count as a constant
// expression. The cast to int makes it comparable with numResources without sign warnings.
inline constexpr int imageManifestSize = (int) (sizeof (imageManifest) / sizeof (imageManifest[0]));
// Adding or removing an entry without updating this number fails the build here instead of leaving
// the manifest and the embedded tables of numResources entries with different lengths.
static_assert (imageManifestSize == 226, "the interface is built from 226 images");
} // namespace EmbeddedResources
