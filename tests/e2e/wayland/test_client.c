/* The Wayland end-to-end tests' own client, in one of two roles:
 *
 *   test_client keys          one virtual keyboard and one virtual pointer
 *                             (wlroots' compositors), or KWin's fake input,
 *                             held for the client's life. Reads lines from
 *                             standard input: "press CODE" or "release CODE"
 *                             (Linux input key codes); with a virtual
 *                             pointer "move X Y WIDTH HEIGHT" (the pointer to
 *                             (X, Y) of the outputs' WIDTH x HEIGHT) and
 *                             "scroll AXIS NOTCHES" (a wheel's notches on axis
 *                             0, vertical, down positive, or 1, horizontal,
 *                             right positive); with KWin's fake input "touch
 *                             down ID X Y", "touch move ID X Y" and "touch up
 *                             ID" (a finger at (X, Y) of the desktop, in
 *                             logical pixels). Answers "ok" once the
 *                             compositor has handled it, "bad line" for what
 *                             it cannot do.
 *   test_client window TITLE  a plain window with that title, to take the
 *                             focus from the program under test.
 *
 * One keyboard for the whole test: a keyboard made per key (as wtype does)
 * comes and goes each time, and every coming and going is a focus change for
 * the client that has the focus.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

static struct wl_seat* seat;
static struct wl_shm* shm;
static struct wl_compositor* compositor;
static struct xdg_wm_base* wm_base;
static struct zwp_virtual_keyboard_manager_v1* keyboards;
static struct zwlr_virtual_pointer_manager_v1* pointers;
static struct org_kde_kwin_fake_input* fake_input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    (void)data;
    if (strcmp(interface, wl_seat_interface.name) == 0)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        keyboards = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        pointers = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static int fail(const char* why) {
    fprintf(stderr, "test_client: %s\n", why);
    return 1;
}

/* A file of `size` bytes in memory, for a keymap or a picture. */
static int memory_file(size_t size) {
    int fd = memfd_create("test_client", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, (off_t)size) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

/* The keys and the pointer through wlroots' virtual keyboard and pointer. */
static struct zwp_virtual_keyboard_v1* keyboard;
static struct xkb_state* key_state;
static struct zwlr_virtual_pointer_v1* pointer;
static uint32_t time_ms;

static int open_virtual_devices(void) {
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_rule_names names = {0}; /* the default layout: us */
    struct xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, 0) : NULL;
    if (keymap == NULL) return fail("no keymap");
    key_state = xkb_state_new(keymap);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = strlen(text) + 1;
    int fd = memory_file(size);
    if (fd < 0 || pwrite(fd, text, size, 0) != (ssize_t)size) return fail("cannot write the keymap");
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd, (uint32_t)size);
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, seat);
    return 0;
}

static void virtual_key(unsigned code, int down) {
    zwp_virtual_keyboard_v1_key(keyboard, time_ms += 10, code, down);
    /* The compositor takes the modifiers from the keyboard's own word. */
    xkb_state_update_key(key_state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(key_state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(key_state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(key_state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(key_state, XKB_STATE_LAYOUT_EFFECTIVE));
}

/* A line about the pointer; 0 when it is none. */
static int virtual_pointer(const char* line) {
    unsigned axis, x, y, width, height;
    int notches;
    if (sscanf(line, "move %u %u %u %u", &x, &y, &width, &height) == 4) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer, time_ms += 10, x, y, width, height);
        zwlr_virtual_pointer_v1_frame(pointer);
        return 1;
    }
    if (sscanf(line, "scroll %u %d", &axis, &notches) == 2 && axis <= 1) {
        /* One frame a notch, as a wheel turned by hand sends them. */
        for (int i = 0; i < abs(notches); ++i) {
            const int sign = notches > 0 ? 1 : -1;
            zwlr_virtual_pointer_v1_axis_source(pointer, 0 /* a wheel */);
            zwlr_virtual_pointer_v1_axis_discrete(pointer, time_ms += 10, axis, wl_fixed_from_int(15 * sign), sign);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        return 1;
    }
    return 0;
}

/* The keys and touches through KWin's fake input. */
static void fake_key(unsigned code, int down) { org_kde_kwin_fake_input_keyboard_key(fake_input, code, down); }

/* A line about a finger; 0 when it is none. */
static int fake_touch(const char* line) {
    char what[8];
    unsigned id;
    double x, y;
    const int fields = sscanf(line, "touch %7s %u %lf %lf", what, &id, &x, &y);
    if (fields == 4 && strcmp(what, "down") == 0)
        org_kde_kwin_fake_input_touch_down(fake_input, id, wl_fixed_from_double(x), wl_fixed_from_double(y));
    else if (fields == 4 && strcmp(what, "move") == 0)
        org_kde_kwin_fake_input_touch_motion(fake_input, id, wl_fixed_from_double(x), wl_fixed_from_double(y));
    else if (fields >= 2 && strcmp(what, "up") == 0)
        org_kde_kwin_fake_input_touch_up(fake_input, id);
    else
        return 0;
    org_kde_kwin_fake_input_touch_frame(fake_input);
    return 1;
}

static int keys(struct wl_display* display) {
    void (*key)(unsigned, int) = fake_key;
    int (*other)(const char*) = fake_touch;
    if (seat != NULL && keyboards != NULL && pointers != NULL) {
        if (open_virtual_devices() != 0) return 1;
        key = virtual_key, other = virtual_pointer;
    } else if (fake_input != NULL) {
        org_kde_kwin_fake_input_authenticate(fake_input, "test_client", "the end-to-end tests' keys and touches");
    } else {
        return fail("the compositor offers neither virtual keyboards and pointers nor KWin's fake input");
    }
    if (wl_display_roundtrip(display) < 0) return fail("the compositor refused the keyboard");
    printf("ready\n");
    fflush(stdout);

    char line[96], verb[16];
    unsigned code;
    while (fgets(line, sizeof line, stdin) != NULL) {
        if (sscanf(line, "%15s %u", verb, &code) == 2 && (strcmp(verb, "press") == 0 || strcmp(verb, "release") == 0)) {
            key(code, strcmp(verb, "press") == 0);
        } else if (!other(line)) {
            printf("bad line\n");
            fflush(stdout);
            continue;
        }
        if (wl_display_roundtrip(display) < 0) return fail("lost the compositor");
        printf("ok\n");
        fflush(stdout);
    }
    return 0;
}

/* --- the window ----------------------------------------------------------- */

static struct wl_surface* surface;
static struct wl_buffer* buffer;
static int configured;

static void ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {ping};

static void surface_configure(void* data, struct xdg_surface* xdg_surface, uint32_t serial) {
    (void)data;
    xdg_surface_ack_configure(xdg_surface, serial);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface);
    configured = 1;
}

static const struct xdg_surface_listener surface_listener = {surface_configure};

static void toplevel_configure(void* data, struct xdg_toplevel* toplevel, int32_t w, int32_t h,
                               struct wl_array* states) {
    (void)data, (void)toplevel, (void)w, (void)h, (void)states;
}

static void toplevel_close(void* data, struct xdg_toplevel* toplevel) {
    (void)data, (void)toplevel;
    exit(0);
}

static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                               .close = toplevel_close};

static int window(struct wl_display* display, const char* title) {
    if (compositor == NULL || shm == NULL || wm_base == NULL) return fail("the compositor offers no xdg-shell");
    enum { W = 320, H = 200 };
    const size_t size = (size_t)W * H * 4;
    int fd = memory_file(size);
    if (fd < 0) return fail("no memory for the picture");
    uint32_t* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return fail("no memory for the picture");
    for (size_t i = 0; i < (size_t)W * H; ++i) pixels[i] = 0xFF808080u; /* grey */
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)size);
    buffer = wl_shm_pool_create_buffer(pool, 0, W, H, W * 4, WL_SHM_FORMAT_XRGB8888);
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xdg_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg_surface, &surface_listener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, title);
    wl_surface_commit(surface);
    while (wl_display_dispatch(display) >= 0) {}
    return 0;
}

int main(int argc, char** argv) {
    const int is_keys = argc == 2 && strcmp(argv[1], "keys") == 0;
    const int is_window = argc == 3 && strcmp(argv[1], "window") == 0;
    if (!is_keys && !is_window) return fail("usage: test_client keys | test_client window TITLE");
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) return fail("cannot connect to the Wayland display");
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    return is_keys ? keys(display) : window(display, argv[2]);
}
