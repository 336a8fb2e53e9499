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

std::unique_ptr<RunImage> CatActor::buildSprite(const unsigned char* bits, int width, int height) const
{
    // What a pixel write would store: a 24-bit pixel has no top byte. A cat in
    // the key colour itself would vanish: it is drawn one step of blue off it.
    std::uint32_t ink = static_cast<std::uint32_t>(color) & 0xFFFFFFu;
    if (ink == static_cast<std::uint32_t>(clFuchsia)) ink ^= 0x010000u;
    const SpriteDef pattern{bits, width, height};
    const int stride = pattern.Stride();
    // The bits are the map of what is drawn: row y's bytes 4 k to 4 k + 3, the
    // first in the lowest bits.
    return std::make_unique<RunImage>(width, height, static_cast<TColor>(ink), [&](int y, int k) {
        const unsigned char* line = pattern.Row(y) + 4 * k;
        if (4 * k + 4 <= stride)
            return line[0] | std::uint32_t{line[1]} << 8 | std::uint32_t{line[2]} << 16 | std::uint32_t{line[3]} << 24;
        std::uint32_t set = 0;
        for (int i = 0; 4 * k + i < stride; ++i)
            set |= std::uint32_t{line[i]} << (8 * i);
        return set;
    });
}

int CatActor::frame() const
{
    const auto pair = framePairs.find(state);
    const auto [first, second] = pair != framePairs.end() ? pair->second : std::pair<int, int>{0, 0};
    // Masks give the mathematical remainder for a counter set below zero.
    const bool firstFrame = state == CatState::Sleep ? (tickCount & 7) < 4 : (tickCount & 1) == 0;
    const int shown = firstFrame ? first : second;
    // After a rebuild that failed part-way some indices have no image.
    if (shown < 0 || static_cast<std::size_t>(shown) >= sprites.size() || !sprites[shown]) return -1;
    return shown;
}

void CatActor::draw(TCanvas& canvas) const
{
    const int shown = frame();
    if (shown >= 0) canvas.Draw(x, y, *sprites[shown], scale);
}
