// Measuring aid for bench/sample-x11.sh (not a test):
//   miaulet_x11_probe first-cat PROGRAM   start PROGRAM, print the milliseconds
//                                         until its overlay shows the cat
//   miaulet_x11_probe circle SECONDS      move the pointer in a circle
//   miaulet_x11_probe move X Y            put the pointer at (X, Y)
// Both use the display named by DISPLAY.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Harness.h"

int main(int argc, char** argv)
{
    using namespace std::chrono;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s first-cat PROGRAM | circle SECONDS | move X Y\n", argv[0]);
        return 2;
    }
    const char* name = std::getenv("DISPLAY");
    x11h::Display dpy(name ? name : "");
    const std::string mode = argv[1];
    if (mode == "first-cat") {
        const auto start = steady_clock::now();
        Process program({argv[2]});
        bool shown = WaitFor(
            [&] {
                const auto w = dpy.FindByTitle("Miaulet");
                return w && !dpy.ShapeRects(w, x11h::ShapeKind::Bounding).empty();
            },
            10s, 1ms);
        const auto ms = duration<double, std::milli>(steady_clock::now() - start).count();
        if (!shown) {
            std::fprintf(stderr, "no cat within 10 s\n%s", program.Stderr().c_str());
            return 1;
        }
        std::printf("%.1f\n", ms);
        program.Signal(15);
        program.Wait(5s);
        return 0;
    }
    if (mode == "circle") {
        const auto screen = dpy.ScreenRect();
        const double cx = screen.w / 2.0, cy = screen.h / 2.0, r = std::min(screen.w, screen.h) / 3.0;
        const auto end = steady_clock::now() + duration<double>(std::atof(argv[2]));
        // One turn every 4 s, 50 moves a second: the cat never catches up and never rests.
        for (double t = 0; steady_clock::now() < end; t += 0.02) {
            const double a = t * 2 * M_PI / 4;
            dpy.MovePointer(static_cast<int>(cx + r * std::cos(a)), static_cast<int>(cy + r * std::sin(a)));
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }
    if (mode == "move" && argc > 3) {
        dpy.MovePointer(std::atoi(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
