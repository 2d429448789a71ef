/* A game controller for the end-to-end tests where the kernel offers no way
 * to make one (no /dev/uinput): loaded into the program under test
 * (LD_PRELOAD), it answers the evdev requests of a named pipe as the kernel
 * answers them for an Xbox-style pad, and SDL's own Linux joystick driver
 * reads the pipe as the pad's event node.
 *
 * SDL_JOYSTICK_DEVICE, SDL's own setting of the nodes it opens besides those
 * it finds, names the pipe (one path, or several separated by ':'); the test
 * writes struct input_event records into it, as the kernel would. The
 * requests of any other file go to the real ioctl(). Nothing else is
 * changed: the program, SDL's driver and its mapping are the real ones.
 *
 * The pad: the left stick ABS_X/ABS_Y and the right ABS_RX/ABS_RY
 * (-32768 to 32767, y down), the triggers ABS_Z/ABS_RZ (0 to 255), the
 * D-pad ABS_HAT0X/ABS_HAT0Y (-1 to 1), and the buttons BTN_A, BTN_B, BTN_X,
 * BTN_Y, BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL and
 * BTN_THUMBR.
 *
 * A test of the program's own that runs SDL in its process may link this
 * file in instead: its ioctl() is then the one every library calls. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/input.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

/* Whether fd is open on a pipe that SDL_JOYSTICK_DEVICE names, as it is set
 * now (a test may set it once it has started, before SDL starts). */
static int is_pad(int fd) {
    struct stat st;
    const char* list = getenv("SDL_JOYSTICK_DEVICE");
    if (list == NULL || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 0;
    char paths[4096], *rest = NULL;
    strncpy(paths, list, sizeof paths - 1);
    paths[sizeof paths - 1] = '\0';
    for (char* path = strtok_r(paths, ":", &rest); path != NULL; path = strtok_r(NULL, ":", &rest)) {
        struct stat named;
        if (stat(path, &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) return 1;
    }
    return 0;
}

static const int keys[] = {BTN_A,      BTN_B,     BTN_X,    BTN_Y,      BTN_TL,    BTN_TR,
                           BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL, BTN_THUMBR};
static const int sticks[] = {ABS_X, ABS_Y, ABS_RX, ABS_RY};
static const int triggers[] = {ABS_Z, ABS_RZ};
static const int hats[] = {ABS_HAT0X, ABS_HAT0Y};

#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

/* Fills a bit field of `size` bytes with the bits given. */
static int bits(void* out, unsigned size, const int* set, int n) {
    memset(out, 0, size);
    for (int i = 0; i < n; ++i)
        if ((unsigned)set[i] / 8 < size) ((unsigned char*)out)[set[i] / 8] |= (unsigned char)(1u << (set[i] % 8));
    return (int)size;
}

static int answer(unsigned long request, void* arg) {
    const unsigned size = _IOC_SIZE(request);
    const unsigned nr = _IOC_NR(request);
    if (_IOC_TYPE(request) != 'E') {
        errno = ENOTTY; /* a joystick node's requests (JSIOC*): this is none */
        return -1;
    }
    if (request == EVIOCGVERSION) {
        *(int*)arg = EV_VERSION;
        return 0;
    }
    if (request == EVIOCGID) {
        struct input_id* id = arg;
        memset(id, 0, sizeof *id);
        id->bustype = BUS_USB;
        id->vendor = 0x1209; /* the open-source vendor id, no product of which SDL knows */
        id->product = 0x7e57;
        id->version = 1;
        return 0;
    }
    if (_IOC_DIR(request) == _IOC_READ && nr == _IOC_NR(EVIOCGNAME(0))) {
        const char name[] = "Twindial test pad";
        memset(arg, 0, size);
        memcpy(arg, name, size < sizeof name ? size : sizeof name);
        return (int)(size < sizeof name ? size : sizeof name);
    }
    if (_IOC_DIR(request) == _IOC_READ &&
        (nr == _IOC_NR(EVIOCGPHYS(0)) || nr == _IOC_NR(EVIOCGUNIQ(0)) || nr == _IOC_NR(EVIOCGPROP(0)) ||
         nr == _IOC_NR(EVIOCGKEY(0)) || nr == _IOC_NR(EVIOCGLED(0)) || nr == _IOC_NR(EVIOCGSND(0)) ||
         nr == _IOC_NR(EVIOCGSW(0)))) {
        memset(arg, 0, size); /* nothing held, lit or switched */
        return (int)size;
    }
    if (_IOC_DIR(request) == _IOC_READ && nr >= _IOC_NR(EVIOCGBIT(0, 0)) && nr <= _IOC_NR(EVIOCGBIT(EV_MAX, 0))) {
        switch (nr - _IOC_NR(EVIOCGBIT(0, 0))) {
            case 0: {
                const int types[] = {EV_SYN, EV_KEY, EV_ABS};
                return bits(arg, size, types, COUNT(types));
            }
            case EV_KEY: return bits(arg, size, keys, COUNT(keys));
            case EV_ABS: {
                int all[COUNT(sticks) + COUNT(triggers) + COUNT(hats)], n = 0;
                for (int i = 0; i < COUNT(sticks); ++i) all[n++] = sticks[i];
                for (int i = 0; i < COUNT(triggers); ++i) all[n++] = triggers[i];
                for (int i = 0; i < COUNT(hats); ++i) all[n++] = hats[i];
                return bits(arg, size, all, n);
            }
            default: return bits(arg, size, NULL, 0); /* no relative axes, no force feedback */
        }
    }
    if (_IOC_DIR(request) == _IOC_READ && nr >= _IOC_NR(EVIOCGABS(0)) && nr < _IOC_NR(EVIOCGABS(ABS_MAX + 1))) {
        const int axis = (int)(nr - _IOC_NR(EVIOCGABS(0)));
        struct input_absinfo* info = arg;
        memset(info, 0, sizeof *info);
        for (int i = 0; i < COUNT(hats); ++i)
            if (axis == hats[i]) info->minimum = -1, info->maximum = 1;
        for (int i = 0; i < COUNT(triggers); ++i)
            if (axis == triggers[i]) info->maximum = 255;
        for (int i = 0; i < COUNT(sticks); ++i)
            if (axis == sticks[i]) info->minimum = -32768, info->maximum = 32767, info->fuzz = 16, info->flat = 128;
        return 0;
    }
    errno = EINVAL; /* grabs, force feedback, writes: refused */
    return -1;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (is_pad(fd)) return answer(request, arg);
    static int (*real)(int, unsigned long, ...);
    if (real == NULL) {
        void* found = dlsym(RTLD_NEXT, "ioctl");
        memcpy(&real, &found, sizeof real); /* a function's address, as dlsym gives it */
    }
    return real(fd, request, arg);
}
