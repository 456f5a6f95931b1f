/*
 * Draws one still picture with a built-in bitmap font and has writeVideoClip encode it as every
 * frame of the clip. The picture is painted once and copied per frame, so its layout must match
 * the YUYV frames of kWidth by kHeight that the writer asks for.
 */
#include "NoRecordingClip.h"

#include <cstring>
#include <vector>

#include "VideoClipWriter.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 5;

// 5 x 7 glyphs of the letters the clip needs, one string per row ('#' = ink).
struct Glyph {
    char letter;
    const char* rows[7];
};
// Lookup is by exact case, so new text needs a glyph for each letter form it uses.
constexpr Glyph kGlyphs[] = {
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'g', {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
};

// The picture as YUYV: dark grey with the text centred, light grey letters scaled by `scale`.
std::vector<BYTE> picture() {
    // YUYV takes two bytes a pixel: 320 * 240 * 2 = 153600.
    std::vector<BYTE> yuyv(size_t(kWidth) * kHeight * 2);
    for (size_t i = 0; i < yuyv.size(); i += 2) {
        yuyv[i] = 40;       // luma
        yuyv[i + 1] = 128;  // chroma: no colour
    }
    const char* text = "Brak nagrania";
    // A cell is 6 columns wide, 5 for the glyph and 1 as a gap, so letters start 18 pixels apart.
    const int scale = 3, advance = 6 * scale;
    // The last letter needs no gap: 13 * 18 - 3 = 231 pixels, which puts x0 at 44 and y0 at 109.
    const int textWidth = int(std::strlen(text)) * advance - scale;
    const int x0 = (kWidth - textWidth) / 2, y0 = (kHeight - 7 * scale) / 2;
    for (int c = 0; text[c]; ++c) {
        const Glyph* g = nullptr;
        for (const Glyph& candidate : kGlyphs)
            if (candidate.letter == text[c]) g = &candidate;
        if (!g) continue;  // the space
        // Each glyph dot becomes a 3 x 3 block. Only the luma byte is set, so the letters stay
        // grey.
        for (int row = 0; row < 7 * scale; ++row)
            for (int col = 0; col < 5 * scale; ++col)
                if (g->rows[row / scale][col / scale] == '#')
                    yuyv[(size_t(y0 + row) * kWidth + size_t(x0 + c * advance + col)) * 2] = 200;
    }
    return yuyv;
}

}  // namespace

HRESULT writeNoRecordingClip(const std::string& path, int seconds) {
    if (seconds < 1) return E_INVALIDARG;
    const std::vector<BYTE> frame = picture();
    VideoClipFormat format;
    format.width = kWidth;
    format.height = kHeight;
    format.framesPerSecond = kFps;
    // The default 61 seconds make 305 frames.
    format.frames = seconds * kFps;
    format.title = "Brak nagrania";
    return writeVideoClip(path, format, [&](int, BYTE* yuyv, size_t size) { std::memcpy(yuyv, frame.data(), size); });
}
