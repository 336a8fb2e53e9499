#include <bit>
#include <cstdint>

#include "engine/CatActor.h"
#include "sprites/FramePairs.h"
#include "sprites/SpriteTable.h"

void CatActor::rebuildSprites()
{
    for (auto& sprite : sprites)
        sprite.reset();
    sprites.clear();
    // A failure part-way leaves the images built so far and the old frame pairs.
    sprites.reserve(SpriteTable.size());
    for (const SpriteDef& def : SpriteTable)
        sprites.push_back(buildSprite(def.bits, def.width, def.height));
    for (int s = 0; s < CatStateCount; ++s)
        framePairs[static_cast<CatState>(s)] = FramePairs[s];
}

void CatActor::setColor(TColor newColor)
{
    color = newColor;
    rebuildSprites();
}

std::unique_ptr<TBitmap> CatActor::buildSprite(const unsigned char* bits, int width, int height) const
{
    auto image = std::make_unique<TBitmap>();
    image->PixelFormat = pf24bit;
    image->SetWidth(width);
    image->SetHeight(height);
    TCanvas& canvas = image->Canvas();
    canvas.Brush.Color = clFuchsia;
    canvas.FillRect({0, 0, width, height});
    const SpriteDef pattern{bits, width, height};
    const int stride = pattern.Stride();
    // What a pixel write would store: a 24-bit pixel has no top byte. A cat in
    // the key colour itself would vanish: it is drawn one step of blue off it.
    std::uint32_t ink = static_cast<std::uint32_t>(color) & 0xFFFFFFu;
    if (ink == static_cast<std::uint32_t>(clFuchsia)) ink ^= 0x010000u;
    // Line art is mostly background: the pattern is read four bytes at a time,
    // and only set bits cost a write, straight into the row.
    for (int row = 0; row < height; ++row) {
        const unsigned char* line = pattern.Row(row);
        std::uint32_t* pixels = image->ScanLine(row);
        for (int byte = 0; byte < stride; byte += 4) {
            std::uint32_t set = 0;
            if (byte + 4 <= stride)
                set = line[byte] | std::uint32_t{line[byte + 1]} << 8 | std::uint32_t{line[byte + 2]} << 16 |
                      std::uint32_t{line[byte + 3]} << 24;
            else
                for (int k = 0; byte + k < stride; ++k)
                    set |= std::uint32_t{line[byte + k]} << (8 * k);
            // Bits past the width are padding.
            if (width - byte * 8 < 32)
                set &= (std::uint32_t{1} << (width - byte * 8)) - 1;
            std::uint32_t* out = pixels + byte * 8;
            while (set != 0) {
                out[std::countr_zero(set)] = ink;
                set &= set - 1;
            }
        }
    }
    image->Transparent = true;
    image->TransparentColor = clFuchsia;
    return image;
}

void CatActor::draw(TCanvas& canvas) const
{
    const auto pair = framePairs.find(state);
    const auto [first, second] = pair != framePairs.end() ? pair->second : std::pair<int, int>{0, 0};
    // Masks give the mathematical remainder for a counter set below zero.
    const bool firstFrame = state == CatState::Sleep ? (tickCount & 7) < 4 : (tickCount & 1) == 0;
    const int frame = firstFrame ? first : second;
    // After a rebuild that failed part-way some indices have no image: draw nothing.
    if (frame < 0 || static_cast<std::size_t>(frame) >= sprites.size() || !sprites[frame])
        return;
    const TBitmap& image = *sprites[frame];
    if (scale == 1) {
        canvas.Draw(x, y, image);
        return;
    }
    const std::int64_t edge = std::int64_t{scale} * SpriteSize;
    canvas.StretchDraw({x, y, saturate(x + edge), saturate(y + edge)}, image);
}
