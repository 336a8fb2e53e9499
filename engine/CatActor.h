#pragma once
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/CatState.h"
#include "engine/PlayArea.h"
#include "platform/graphics.h"

// The whole state of the one cat. Plain data: the shell and the tests read the
// fields directly. step() and bounds()/setScale() are the behaviour; the sprite
// operations (rebuildSprites, setColor, buildSprite, draw) live in sprites/.
class CatActor {
public:
    CatActor(int areaWidth, int areaHeight, int zoom);
    ~CatActor();
    CatActor(const CatActor&) = delete;
    CatActor& operator=(const CatActor&) = delete;

    TRect bounds() const;
    void setScale(int zoom);
    // The play area became width x height (the screen changed): the cat stays
    // where it is if it still fits and is otherwise brought inside, the way a
    // zoom change brings it inside.
    void setPlayArea(int width, int height);
    // The play area is these monitors (in play-area coordinates) rather than
    // all of areaWidth x areaHeight; none: all of it. The cat stays where it
    // is if it is wholly on them and is otherwise brought onto the nearest.
    void setMonitors(std::vector<TRect> monitorRects);
    void step(int pointerX, int pointerY);

    void rebuildSprites();
    void setColor(TColor newColor);
    std::unique_ptr<RunImage> buildSprite(const unsigned char* bits, int width, int height) const;
    void draw(TCanvas& canvas) const;
    // The sprite that draw shows now; -1 when there is no image for it.
    int frame() const;

    CatState state = CatState::Sit;
    int tickCount = 0;
    int stateCount = 0;
    int x = 0;
    int y = 0;
    int moveDx = 0;
    int moveDy = 0;
    int prevMouseX = 0;
    int prevMouseY = 0;
    int mouseX = 0;
    int mouseY = 0;
    int areaWidth = 0;
    int areaHeight = 0;
    int scale = 1;
    double speed = 16.0;
    TColor color = clBlack;
    double steepLimit;            // bit pattern 0x3FED906BCF30C7E4
    double shallowLimit;          // bit pattern 0x3FD87DE2A6ABCFAE
    std::vector<TRect> monitors;  // empty: the play area is one rectangle
    PlayArea roam;                // where on the monitors the square may be, at this zoom
    PlayArea::Leg leg{};          // this step's way across the monitors
    std::vector<std::unique_ptr<RunImage>> sprites;
    std::map<CatState, std::pair<int, int>> framePairs;
};
