// Moves a Wayland compositor's pointer and presses its buttons as an input
// device would, through KDE's fake-input protocol, for the tests on KWin, and
// sets the screen's scale as System Settings does, through KDE's output
// management. Its one argument names a file (a FIFO) it reads actions from,
// one a line:
//   move X Y     the pointer to (X, Y) of the compositor's space
//   click        the left button, pressed and released
//   scale S      every output to scale S (ends with 1 when it is refused)
// It connects to $WAYLAND_DISPLAY first, so that its device is there for
// as long as it runs (the seat has a pointer only while some device gives
// one), and ends when the file does: 0 then, 1 when the compositor offers
// no fake input or goes away, 2 on a line it does not know.
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include <vector>

#include "fake-input-client-protocol.h"
#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"

namespace {

constexpr std::uint32_t LeftButton = 0x110;  // BTN_LEFT
constexpr std::uint32_t AbsoluteSince = 3;   // pointer_motion_absolute

struct Globals {
    org_kde_kwin_fake_input* fake = nullptr;
    kde_output_management_v2* outputs = nullptr;
    std::vector<kde_output_device_v2*> devices;  // their events are not listened to
};

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= AbsoluteSince)
        g->fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, AbsoluteSince));
    if (std::strcmp(interface, kde_output_management_v2_interface.name) == 0)
        g->outputs = static_cast<kde_output_management_v2*>(wl_registry_bind(registry, name,
                                                                             &kde_output_management_v2_interface, 1));
    if (std::strcmp(interface, kde_output_device_v2_interface.name) == 0)
        g->devices.push_back(static_cast<kde_output_device_v2*>(wl_registry_bind(registry, name,
                                                                                 &kde_output_device_v2_interface, 1)));
}

// What the compositor made of a configuration: 0 applied, 1 failed, -1 not yet.
void Applied(void* data, kde_output_configuration_v2*) { *static_cast<int*>(data) = 0; }
void Failed(void* data, kde_output_configuration_v2*) { *static_cast<int*>(data) = 1; }
// Later versions of the protocol add events, which a configuration of
// version 1 (as made here) never gets.
kde_output_configuration_v2_listener ConfigurationListener()
{
    kde_output_configuration_v2_listener listener{};
    listener.applied = Applied;
    listener.failed = Failed;
    return listener;
}

// Every output to scale, as one configuration; 0 once the compositor applied it.
int SetScale(wl_display* display, const Globals& g, double scale)
{
    if (!g.outputs || g.devices.empty()) {
        std::fprintf(stderr, "fake-pointer: the compositor offers no output management\n");
        return 1;
    }
    kde_output_configuration_v2* config = kde_output_management_v2_create_configuration(g.outputs);
    int result = -1;
    static const kde_output_configuration_v2_listener listener = ConfigurationListener();
    kde_output_configuration_v2_add_listener(config, &listener, &result);
    for (kde_output_device_v2* device : g.devices)
        kde_output_configuration_v2_scale(config, device, wl_fixed_from_double(scale));
    kde_output_configuration_v2_apply(config);
    while (result < 0 && wl_display_dispatch(display) >= 0) {
    }
    kde_output_configuration_v2_destroy(config);
    if (result != 0) std::fprintf(stderr, "fake-pointer: the compositor refused scale %g\n", scale);
    return result == 0 ? 0 : 1;
}

void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener{Global, GlobalRemove};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake-pointer ACTIONS-FILE\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::perror("fake-pointer: no Wayland display");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &g);
    wl_display_roundtrip(display);
    if (!g.fake) {
        std::fprintf(stderr, "fake-pointer: the compositor offers no fake input (version %u or later)\n",
                     AbsoluteSince);
        wl_display_disconnect(display);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(g.fake, "miaulet tests", "moves the pointer for end-to-end tests");
    wl_display_roundtrip(display);

    std::FILE* actions = std::fopen(argv[1], "r");
    if (!actions) {
        std::perror("fake-pointer: cannot open the actions");
        return 1;
    }
    int status = 0;
    char line[256];
    while (status == 0 && std::fgets(line, sizeof line, actions)) {
        std::istringstream in(line);
        std::string action;
        double x = 0, y = 0;
        in >> action;
        if (action == "move" && in >> x >> y) {
            org_kde_kwin_fake_input_pointer_motion_absolute(g.fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else if (double scale = 0; action == "scale" && in >> scale) {
            status = SetScale(display, g, scale);
        } else if (action == "click") {
            org_kde_kwin_fake_input_button(g.fake, LeftButton, WL_POINTER_BUTTON_STATE_PRESSED);
            org_kde_kwin_fake_input_button(g.fake, LeftButton, WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            std::fprintf(stderr, "fake-pointer: unknown action: %s", line);
            status = 2;
        }
        // The compositor has handled the requests once it answers the round trip.
        if (wl_display_roundtrip(display) < 0) status = 1;
    }
    std::fclose(actions);
    for (kde_output_device_v2* device : g.devices)
        kde_output_device_v2_destroy(device);
    if (g.outputs) kde_output_management_v2_destroy(g.outputs);
    org_kde_kwin_fake_input_destroy(g.fake);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
